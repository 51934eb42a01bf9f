// The user and system settings pages end to end: cameras of the simulator
// answer messages 505 and 524 through the VLNet stand-in, read and written
// through vl_query_param and vl_set_param; a changed password is the one
// the next login needs.
#include "core/device.h"
#include "core/log.h"
#include "param_lab.h"
#include "params/ParamRegistry.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <cstring>
#include <gtest/gtest.h>
#include <json/json.h>
#include <mutex>
#include <string>
#include <vector>

namespace users_settings_lab_test
{

using lab_session::Session;

namespace
{

// The lines hold every log line the wrapper reports through collect. Both collect and log_holds
// take the lock before touching them.
std::mutex g_lines_lock;
std::vector<std::string> g_lines;

void VL_CALL collect(const char* line, void*)
{
    std::lock_guard<std::mutex> hold(g_lines_lock);
    g_lines.emplace_back(line);
}

// The search is a substring search over every line logged so far, so it finds a password anywhere
// in any line.
bool log_holds(const std::string& part)
{
    std::lock_guard<std::mutex> hold(g_lines_lock);
    for (const auto& line : g_lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

class UsersSettingsLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(6, 11);
        // The log callback is installed once for the whole suite, so the log checks see lines from
        // every test in it.
        vlsdk::log_set_callback(collect);
    }
    static void TearDownTestSuite()
    {
        // The callback is cleared before the base suite's teardown runs.
        vlsdk::log_set_callback(nullptr);
        VlnetLabSuite::TearDownTestSuite();
    }

    // The last status of a login to device n with `password`.
    static std::string login_outcome(int n, const char* password)
    {
        // The wait ends at the first status that settles the login, either success or a password
        // error. The last status text is returned, or "(none)" if there was none.
        Login l;
        EXPECT_EQ(login(l.dev, l.session, n, {}, password), vl_success);
        EXPECT_TRUE(l.session.wait([&] {
            const int done
                = l.session.count_status("success") + l.session.count_status("user or password error");
            return done > 0;
        })) << l.session.status_list();
        const auto texts = l.session.status_texts();
        return texts.empty() ? std::string("(none)") : texts.back();
    }
    static void log_in(Login& l, int n, const char* password = lab_session::kPassword)
    {
        ASSERT_EQ(login(l.dev, l.session, n, {}, password), vl_success);
        ASSERT_TRUE(l.session.wait_status("success")) << l.session.status_list();
    }
    static std::pair<int, std::string> query(
        device* d, int message, int type = 1000, const char* data = nullptr)
    {
        Json::Value request(Json::objectValue);
        request["message"] = message;
        request["type"] = type;
        if (data)
            request["data"] = data;
        // The buffer is 1 << 18 = 262144 bytes, and the answer is empty unless the result is
        // vl_success.
        std::vector<char> out(1 << 18);
        const int r = vl_query_param(d, vljson::write_compact(request).c_str(), out.data(), int(out.size()));
        return { r, r == vl_success ? std::string(out.data()) : std::string() };
    }
    static int set(device* d, int message, const std::string& data, int type = 2000)
    {
        // The request is built by hand with the message and type. Type 2000 is the default.
        const std::string json
            = R"({"message": )" + std::to_string(message) + R"(, "type": )" + std::to_string(type) + "}";
        return vl_set_param(d, json.c_str(), data.c_str());
    }
};

TEST_F(UsersSettingsLab, TheAdminsPasswordChangedByThePasswordSlotIsTheOneTheNextLoginNeeds)
{
    const int n = 1;
    // The password slot writes the first user, so that user must be admin for the later logins to
    // test the change.
    ASSERT_EQ(state(n)["users"][0]["name"].asString(), "admin");
    Login l;
    log_in(l, n);

    // A masking client sees no password, and neither does the log.
    const auto [masked_result, masked] = query(l.dev, VLNET_PARAM_USERS, 900, R"({"nClient": 165})");
    ASSERT_EQ(masked_result, vl_success);
    const Json::Value users = lab_session::parse(masked);
    ASSERT_GE(users.size(), 1u);
    EXPECT_EQ(users[0]["c32Password"], "*************");
    EXPECT_EQ(users[0]["IsHavePsw"], 1);
    // Neither the masked c32Password nor any other field of the answer may contain the login
    // password.
    EXPECT_EQ(masked.find(lab_session::kPassword), std::string::npos) << masked;
    // Passed back unchanged, it changes nobody.
    const Json::Value before = state(n)["users"];
    // The masked answer sent back unchanged must leave every user on the device as it was.
    ASSERT_EQ(set(l.dev, VLNET_PARAM_USERS, masked), vl_success);
    EXPECT_EQ(state(n)["users"], before);

    const char* fresh = "Fresh_pass_77";
    // Type 800 writes the first user's password, and the log must show neither the old text nor
    // the new one.
    ASSERT_EQ(set(l.dev, VLNET_PARAM_USERS, fresh, 800), vl_success);
    EXPECT_FALSE(log_holds(lab_session::kPassword));
    EXPECT_FALSE(log_holds(fresh));
    // After the change, the old password is refused and the new one logs in.
    EXPECT_EQ(login_outcome(n, lab_session::kPassword), "user or password error");
    EXPECT_EQ(login_outcome(n, fresh), "success");
    for (Json::ArrayIndex i = 1; i < before.size(); ++i)
        EXPECT_EQ(state(n)["users"][i], before[i]) << "user " << i << " as it was";
}

TEST_F(UsersSettingsLab, AShortPasswordLayoutKeepsEightBytes)
{
    const int n = 2;
    // With c32PasswordFlag 0 the device uses the short layout, so "Abcdefgh1234" is stored as its
    // first 8 bytes and only "Abcdefgh" logs in.
    sim->must(
        R"({"cmd":"set","device":)" + std::to_string(n) + R"(,"state":{"record":{"c32PasswordFlag":0}}})");
    Login l;
    log_in(l, n);
    ASSERT_EQ(set(l.dev, VLNET_PARAM_USERS, "Abcdefgh1234", 800), vl_success);
    EXPECT_EQ(login_outcome(n, "Abcdefgh1234"), "user or password error");
    EXPECT_EQ(login_outcome(n, "Abcdefgh"), "success");
}

TEST_F(UsersSettingsLab, TheNtpServerReadsBackAndTheProgramsClockSetKeepsIt)
{
    const int n = 3;
    Login l;
    log_in(l, n);
    auto [result, answer] = query(l.dev, VLNET_PARAM_TIME);
    ASSERT_EQ(result, vl_success);
    Json::Value settings = lab_session::parse(answer);
    EXPECT_EQ(settings["NtpServAddr"], "");
    settings["NtpServAddr"] = "ntp.lab.example";
    settings["NtpSet"]["SyncPeriod"] = 3600;
    settings["NtpSet"]["UseNtp"] = 1;
    settings["Language"] = 3;
    ASSERT_EQ(set(l.dev, VLNET_PARAM_TIME, vljson::write_compact(settings)), vl_success);
    Json::Value back = lab_session::parse(query(l.dev, VLNET_PARAM_TIME).second);
    EXPECT_EQ(back["NtpServAddr"], "ntp.lab.example");
    EXPECT_EQ(back["NtpSet"]["SyncPeriod"], 3600);
    EXPECT_EQ(back["NtpSet"]["UseNtp"], 1);
    EXPECT_EQ(back["Language"], 3);

    // The program's clock set: the device's own structure read, the date
    // written with the flag that sets it, sent back.
    const int handle = l.dev->login_handle();
    VLNET_TIME_PARAM t;
    std::memset(&t, 0, sizeof t);
    t.size = sizeof t;
    VLNET_QUERY_PARAM_EX q;
    std::memset(&q, 0, sizeof q);
    q.command = VLNET_PARAM_TIME;
    q.buffer = &t;
    q.buffer_size = sizeof t;
    // The device's own time structure is read first, so the set below changes only the date fields
    // and the flag.
    ASSERT_EQ(VLNetQueryParamEx(handle, &q), 1);
    t.year = 31;
    t.month = 7;
    t.day = 4;
    t.hour = 12;
    t.minute = 0;
    t.second = 0;
    t.ie_change_time = 1;
    VLNET_SET_PARAM s;
    std::memset(&s, 0, sizeof s);
    s.command = VLNET_PARAM_TIME;
    s.record = &t;
    ASSERT_EQ(VLNetSetParam(handle, &s), 1);
    // After the raw set, the NTP server written earlier through the wrapper must still be there.
    back = lab_session::parse(query(l.dev, VLNET_PARAM_TIME).second);
    EXPECT_EQ(back["DSTSet"]["Year"], 31);
    EXPECT_EQ(back["DSTSet"]["Month"], 7);
    EXPECT_EQ(back["NtpServAddr"], "ntp.lab.example");
}

} // namespace

} // namespace users_settings_lab_test
