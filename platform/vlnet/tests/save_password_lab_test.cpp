// The first password through the stand-in against simulated devices: a
// device that waits for one takes it for its default user (sealed to its
// key), a password against its rules leaves it waiting, an activated device
// refuses, the one callback never comes before the start returned, the
// device's web interface tells on port 80 that it no longer waits, a code
// the device makes up reaches the caller as one the header names, and an
// answer lost after the device took the password reaches it as no usable
// answer.
#include "events.h"
#include "support/vlnet_lab.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <string>

namespace save_password_lab_test
{

using vltest::Events;
using vltest::startV1;

namespace
{

class SavePassword : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        curl_global_init(CURL_GLOBAL_ALL);
        startLab(vltest::kPatientTimes,
            { "--generate", "4", "--seed", "9", "--inactive-percent", "0", "--user", "tavik" });
    }
    static void TearDownTestSuite()
    {
        VlnetLabSuite::TearDownTestSuite();
        curl_global_cleanup();
    }
    static std::string ip(int n) { return state(n)["network"]["ip"].asString(); }
};

size_t append(char* data, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// What the device's port 80 says of its first password.
std::string mediaport(const std::string& address)
{
    std::string body;
    CURL* c = curl_easy_init();
    const std::string url = "http://" + address + "/new-cgi-bin/mediaport.cgi";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(c);
    curl_easy_cleanup(c);
    return code == CURLE_OK ? body : std::string("failed: ") + curl_easy_strerror(code);
}

// The caller holds its lock across the start and marks the start returned
// under it, as a caller that stores its handle for the callback does: a
// callback may come as soon as the start has opened its gate, but it must
// never run inside the start on the caller's thread, nor find the start
// unmarked once it holds the lock. (A mark set after the start without the
// lock could not tell "before the return" from "just after it".)
struct Outcome {
    std::recursive_mutex lock;
    std::condition_variable_any changed;
    bool started = false;
    int calls = 0, early = 0, code = 0;

    static void VLNET_CALL onCode(std::int32_t code, void* user)
    {
        auto* o = static_cast<Outcome*>(user);
        std::lock_guard<std::recursive_mutex> hold(o->lock);
        if (!o->started)
            ++o->early;
        ++o->calls;
        o->code = code;
        o->changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock<std::recursive_mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), [&] { return calls > 0; });
    }
};

VLNET_PASSWORD_BLOCK block(const std::string& password)
{
    VLNET_PASSWORD_BLOCK b {};
    b.size = sizeof b;
    std::memcpy(b.password, password.data(), password.size());
    return b;
}

int save(Outcome& o, const std::string& address, std::uint32_t port, const VLNET_PASSWORD_BLOCK& b)
{
    VLNET_SAVE_PASSWORD r {};
    r.ip = address.c_str();
    r.port = port;
    r.user = &o;
    r.callback = &Outcome::onCode;
    r.block = &b;
    std::lock_guard<std::recursive_mutex> hold(o.lock);
    const int h = VLNetStartSavePasword(&r);
    o.started = true;
    return h;
}

} // namespace

TEST_F(SavePassword, AWaitingDeviceTakesAGoodPasswordForItsDefaultUserOnly)
{
    sim->must(R"({"cmd":"set","device":0,"state":{"activated":false}})");
    const std::string address = ip(0);
    const std::uint32_t port = state(0)["network"]["media_port"].asUInt();
    EXPECT_NE(mediaport(address).find("FirstLoginFlag=1"), std::string::npos) << mediaport(address);

    struct Case {
        const char* password;
        int code;
    };
    // Against the rules first (the device keeps waiting), then a good one,
    // then any other (the device has its password now).
    const Case cases[] = {
        { "short", VLNET_SAVE_PASSWORD_WAITING },
        { "tavik", VLNET_SAVE_PASSWORD_WAITING },
        { "First_pass1", VLNET_SAVE_PASSWORD_SET },
        { "Other_pass2", VLNET_SAVE_PASSWORD_REFUSED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        Outcome o;
        const auto b = block(c.password);
        ASSERT_NE(save(o, address, port, b), 0);
        ASSERT_TRUE(o.wait());
        EXPECT_EQ(o.code, c.code);
        EXPECT_EQ(o.early, 0);
        EXPECT_EQ(o.calls, 1);
    }
    const auto notes = takeReceived(0, "SAVE_PASSWORD");
    ASSERT_EQ(notes.size(), 4u);
    for (const auto& n : notes)
        EXPECT_TRUE(n["sealed"].asBool());
    EXPECT_TRUE(state(0)["activated"].asBool());
    EXPECT_NE(mediaport(address).find("FirstLoginFlag=0"), std::string::npos) << mediaport(address);

    Events ev;
    int h = startV1(ev, address, "tavik", "First_pass1", VLNET_PROTOCOL_MEDIA);
    EXPECT_TRUE(ev.waitStatus(VLNET_STATUS_LOGIN_SUCCESS));
    VLNetConnectionStop(&h);
}

TEST_F(SavePassword, ACodeTheDeviceMakesUpReachesTheCallerAsNoUsableAnswer)
{
    const int n = 2;
    sim->must(R"({"cmd":"set","device":2,"state":{"activated":false}})");
    const std::string address = ip(n);
    const std::uint32_t port = state(n)["network"]["media_port"].asUInt();
    struct Case {
        std::int32_t device; // what the device answers
        int caller; // what the callback gets
    };
    // Codes outside the header's four, the program's own session states
    // among them, and the four themselves, which pass unchanged.
    const Case cases[] = {
        { 999, VLNET_SAVE_PASSWORD_UNREACHABLE },
        { -7, VLNET_SAVE_PASSWORD_UNREACHABLE },
        { 125, VLNET_SAVE_PASSWORD_UNREACHABLE },
        { 0, VLNET_SAVE_PASSWORD_UNREACHABLE },
        { 103, VLNET_SAVE_PASSWORD_UNREACHABLE },
        { VLNET_SAVE_PASSWORD_REFUSED, VLNET_SAVE_PASSWORD_REFUSED },
        { VLNET_SAVE_PASSWORD_WAITING, VLNET_SAVE_PASSWORD_WAITING },
        { VLNET_SAVE_PASSWORD_UNREACHABLE, VLNET_SAVE_PASSWORD_UNREACHABLE },
        { VLNET_SAVE_PASSWORD_SET, VLNET_SAVE_PASSWORD_SET },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        sim->must(R"({"cmd":"fault","device":2,"save_password_code":)" + std::to_string(c.device) + "}");
        Outcome o;
        const auto b = block("First_pass1");
        ASSERT_NE(save(o, address, port, b), 0);
        ASSERT_TRUE(o.wait());
        EXPECT_EQ(o.code, c.caller);
        EXPECT_EQ(o.calls, 1);
        // The device did answer that code, and took nothing.
        const auto notes = takeReceived(n, "SAVE_PASSWORD");
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0]["code"].asInt(), c.device);
        EXPECT_TRUE(notes[0]["faulted"].asBool());
    }
    EXPECT_FALSE(state(n)["activated"].asBool());

    // Its own code again: the password is taken.
    sim->must(R"({"cmd":"fault","device":2,"save_password_code":null})");
    Outcome o;
    const auto b = block("First_pass1");
    ASSERT_NE(save(o, address, port, b), 0);
    ASSERT_TRUE(o.wait());
    EXPECT_EQ(o.code, VLNET_SAVE_PASSWORD_SET);
    EXPECT_TRUE(state(n)["activated"].asBool());
}

// A device that takes the password and whose answer is then lost (cut with
// a reset, or never sent): the caller hears that no usable answer came,
// while the device holds the password, which a login then proves.
TEST_F(SavePassword, AnAnswerLostAfterTheDeviceTookThePasswordIsNoUsableAnswer)
{
    const int n = 3;
    const std::string address = ip(n);
    const std::uint32_t port = state(n)["network"]["media_port"].asUInt();
    for (const char* fault : { "reset", "drop" }) {
        SCOPED_TRACE(fault);
        const std::string password = std::string("Lost_") + fault + "1";
        sim->must(R"({"cmd":"set","device":3,"state":{"activated":false}})");
        sim->must(std::string(R"({"cmd":"fault","device":3,"command_faults":{"SAVE_PASSWORD":{"answer":")")
            + fault + "\"}}}");
        takeReceived(n, "");
        Outcome o;
        const auto b = block(password);
        ASSERT_NE(save(o, address, port, b), 0);
        ASSERT_TRUE(o.wait());
        EXPECT_EQ(o.code, VLNET_SAVE_PASSWORD_UNREACHABLE);
        EXPECT_EQ(o.calls, 1);
        const auto notes = takeReceived(n, "SAVE_PASSWORD");
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0]["code"].asInt(), VLNET_SAVE_PASSWORD_SET);
        EXPECT_EQ(notes[0]["answer_fault"].asString(), fault);
        EXPECT_TRUE(state(n)["activated"].asBool());

        Events ev;
        int h = startV1(ev, address, "tavik", password.c_str(), VLNET_PROTOCOL_MEDIA);
        EXPECT_TRUE(ev.waitStatus(VLNET_STATUS_LOGIN_SUCCESS));
        VLNetConnectionStop(&h);
    }
    sim->must(R"({"cmd":"fault","device":3,"command_faults":{}})");
    // Anything else is no answer of the device's.
    const char* late = R"({"cmd":"fault","device":3,"command_faults":{"SAVE_PASSWORD":{"answer":"late"}}})";
    EXPECT_FALSE(sim->command(late)["ok"].asBool());
}

TEST_F(SavePassword, NoDeviceThereIsReportedAndBadRecordsAreRefused)
{
    Outcome o;
    const auto good = block("First_pass1");
    ASSERT_NE(save(o, ip(1), 9, good), 0) << "a port where nothing listens";
    ASSERT_TRUE(o.wait());
    EXPECT_EQ(o.code, VLNET_SAVE_PASSWORD_UNREACHABLE);

    Outcome none;
    EXPECT_EQ(VLNetStartSavePasword(nullptr), 0);
    auto bad = good;
    bad.size = 512;
    EXPECT_EQ(save(none, ip(1), 9000, bad), 0);
    bad = block("");
    EXPECT_EQ(save(none, ip(1), 9000, bad), 0);
    bad = good;
    std::memset(bad.password, 'a', sizeof bad.password);
    EXPECT_EQ(save(none, ip(1), 9000, bad), 0) << "no NUL";
    EXPECT_EQ(save(none, "not an address", 9000, good), 0);
    EXPECT_EQ(save(none, ip(1), 70000, good), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(none.calls, 0);
}

} // namespace save_password_lab_test
