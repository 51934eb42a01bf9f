// Sets the library refuses, judged from the device: a page's own answer
// with one value of the wrong type, a text longer than its field or
// holding a NUL, or a whole real beyond its field, makes
// vl_set_param answer vl_fail while the simulator notes no SET_PARAM and
// keeps its state as it was. The same set with a value the field takes (a
// text of its full length) goes out, and the device answers it back: the
// refusal is the value's, not the rest of the data's.
#include "param_lab.h"
#include "params/ParamRegistry.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <iterator>
#include <json/json.h>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace refused_set_lab_test
{

namespace refused_set_lab_test
{

using Path = std::vector<std::string>;

// A JSON text of `n` bytes of `c`.
std::string text_of(size_t n, char c = 'n')
{
    return "\"" + std::string(n, c) + "\"";
}

// A JSON text of `before`, a NUL, then `after`: a field would keep it cut.
std::string text_with_nul(const char* before, const char* after)
{
    return std::string("\"") + before + "\\u0000" + after + "\"";
}

// The value at `path` of `v`: a segment of digits indexes an array.
Json::Value& at(Json::Value& v, const Path& path)
{
    Json::Value* p = &v;
    for (const std::string& key : path) {
        const bool index = !key.empty() && std::isdigit(static_cast<unsigned char>(key[0])) && p->isArray();
        p = index ? &(*p)[Json::ArrayIndex(std::stoul(key))] : &(*p)[key];
    }
    return *p;
}

std::string path_text(const Path& path)
{
    std::string out;
    for (const std::string& key : path)
        out += "/" + key;
    return out;
}

struct Row {
    const char* page; // the class and its field kind
    int message;
    int query_type; // 0: a set-only page, edited from `base`
    const char* query_data;
    int set_type;
    Path path; // the value edited
    std::vector<std::string> bad; // JSON texts of values the set refuses
    std::string good; // a JSON text the set takes ("": the answer's own value)
    Path back_path; // where the page answers it again (empty: not read back)
    std::string back; // the answer there (a JSON text)
    std::vector<std::pair<Path, std::string>> also = {}; // edits of every variant
    const char* base = nullptr; // the data edited, in place of the answer (after the query)
    const char* note = "SET_PARAM"; // what the device notes of the set
    int command = 0; // the message the device notes (0: the row's)
};

// A good value of "-": no set that the device takes (a restore of
// defaults would reset the device under the rows after it).
const char* const kNoGoodSet = "-";

const char* const kPush = R"({"msg type": 1, "device type": 2, "push flag": 1, "push type": 2, "status": 0,
    "device token": "t", "channel id": "c", "api key": "a", "secret key": "s", "deviece name": "d",
    "phone name": "p", "phone type": "android", "time out": 30})";

// One row or more per set class, across the kinds of field its records
// hold: texts (the full width taken; one byte more, or a number, refused),
// numbers, switches, arrays and nested objects.
std::vector<Row> rows()
{
    const std::vector<std::string> not_a_number = { R"("5")", "[5]", "{}" };
    return {
        // Texts.
        { "820 LiveChannelSet ChName", VLNET_PARAM_LIVE_CHANNEL, 4, "", 4, { "ChName" },
            { "5", R"(["Porch"])", text_of(128), text_of(200), text_with_nul("Hof", "Nord") }, text_of(127),
            { "ChName" }, text_of(127) },
        { "582 KeyIDBoardID BoardID", VLNET_PARAM_PRODUCT_INFO, 1000, "", 2000, { "BoardID" },
            { "7", text_of(16, 'B'), text_of(20, 'B'), text_with_nul("B", "1") }, text_of(15, 'B'),
            { "BoardID" }, text_of(15, 'B') },
        { "720 BootWizard cityName", VLNET_PARAM_WIZARD, 1000, "", 2000, { "cityName" },
            { "5", "{}", text_of(128, 'c') }, text_of(127, 'c'), { "cityName" }, text_of(127, 'c') },
        { "502 CSysInfBase DeviceName", VLNET_PARAM_VERSION, 900, "{}", 2000, { "DeviceName" },
            { "5", text_of(37, 'd') }, text_of(36, 'd'), { "DeviceName" }, text_of(36, 'd') },
        { "514 NetEmail SMTP", VLNET_PARAM_EMAIL, 1000, "", 2000, { "SMTP" },
            { "25", text_of(37, 's'), text_with_nul("mail", "relay.example") }, text_of(36, 's'), { "SMTP" },
            text_of(36, 's') },
        { "813 NewNetEmail SMTP", VLNET_PARAM_EMAIL2, 1000, "", 2000, { "SMTP" }, { text_of(129, 's') },
            text_of(128, 's'), { "SMTP" }, text_of(128, 's') },
        { "524 SysParamDst NtpServAddr", VLNET_PARAM_TIME, 1000, "", 2000, { "NtpServAddr" },
            { "true", text_of(65, 'p') }, text_of(64, 'p'), { "NtpServAddr" }, text_of(64, 'p') },
        // (The device takes a user's name as a rename: the good set sends
        // the name as it is.)
        { "505 SysParamUSer UserName2", VLNET_PARAM_USERS, 1000, "", 2000, { "0", "UserName2" },
            { "5", text_of(33, 'u') }, "", {}, "" },
        { "505 SysParamUSer UserName", VLNET_PARAM_USERS, 1000, "", 2000, { "0", "UserName" },
            { "[]", text_of(11, 'u'), text_with_nul("ad", "min") }, "", {}, "" },
        { "573 ChLive ChnName", VLNET_PARAM_OSD, 1000, "", 2000, { "1", "ChnName" }, { "5", text_of(41) },
            text_of(40), { "1", "ChnName" }, text_of(40) },
        { "573 ChLive MulitRowOsdContent", VLNET_PARAM_OSD, 1000, "", 2000,
            { "0", "MulitRowOsdContent", "2" }, { "3", text_of(65, 'r') }, text_of(64, 'r'),
            { "0", "MulitRowOsdContent", "2" }, text_of(64, 'r') },
        { "805 MerinCloSto Dropboxtoken", VLNET_PARAM_CLOUD_STORAGE, 1000, "", 2000, { "0", "Dropboxtoken" },
            { "[]", text_of(129, 't') }, text_of(128, 't'), { "3", "Dropboxtoken" }, text_of(128, 't') },
        { "805 MerinCloSto DriveName", VLNET_PARAM_CLOUD_STORAGE, 1000, "", 2000, { "1", "DriveName" },
            { text_of(65, 'v') }, text_of(64, 'v'), { "1", "DriveName" }, text_of(64, 'v') },
        { "828 DropBoxParam token", VLNET_PARAM_DROPBOX, 0, "", 2000, { "token" }, { "5", text_of(257, 'k') },
            text_of(256, 'k'), {}, "", {}, R"({"token": "access", "refreshToken": "refresh"})" },
        { "596 VLPush device token", VLNET_PARAM_PUSH, 0, "", 2000, { "device token" },
            { "{}", text_of(257, 'k') }, text_of(256, 'k'), {}, "", {}, kPush },
        { "511 NetBase PPPOEuser", VLNET_PARAM_NETWORK, 1000, "", 2000, { "PPPOEuser" },
            { "1", text_of(37, 'x') }, text_of(36, 'x'), { "PPPOEuser" }, text_of(36, 'x'),
            { { { "curPage" }, "1" } } },
        // Numbers.
        { "715 LiveParam FlashLight", VLNET_PARAM_LIVE, 1, "", 1, { "FlashLight" }, not_a_number, "1",
            { "FlashLight" }, "1", { { { "chn" }, "null" } } },
        { "570 MainEncode Fps", VLNET_PARAM_MAIN_STREAM, 1000, "", 2000, { "0", "Fps" }, not_a_number, "", {},
            "" },
        { "524 SysParamDst AutoLogout", VLNET_PARAM_TIME, 1000, "", 2000, { "AutoLogout" },
            { R"("5")", "[5]", "{}", "4294967296.0", "1e10" }, "5", { "AutoLogout" }, "5" },
        { "508 VideoSet Brightness", VLNET_PARAM_IMAGE, 2, "", 2, { "Brightness" }, not_a_number, "77",
            { "Brightness" }, "77", { { { "key" }, "1" } } },
        { "508 VideoSet key", VLNET_PARAM_IMAGE, 2, "", 2, { "key" }, { R"("1")", "[1]" }, "1", {}, "" },
        // A whole real is the number it stands for: beyond the field it is
        // refused as that integer is.
        { "582 KeyIDBoardID KeyID", VLNET_PARAM_PRODUCT_INFO, 1000, "", 2000, { "KeyID" },
            { R"("1")", "4294967296", "4294967296.0", "-2147483649.0" }, "4294967295", { "KeyID" },
            "4294967295" },
        // Switches: true is read as 1, a text or an object is refused.
        { "820 LiveChannelSet enSiren", VLNET_PARAM_LIVE_CHANNEL, 4, "", 4, { "enSiren" },
            { R"("true")", "{}" }, "true", { "enSiren" }, "1" },
        { "505 SysParamUSer bChangedPsw", VLNET_PARAM_USERS, 1000, "", 2000, { "1", "bChangedPsw" },
            { R"("no")", "[0]" }, "0", {}, "" },
        // Arrays: another value in their place, or an element of another
        // type.
        { "820 LiveChannelSet recortime", VLNET_PARAM_LIVE_CHANNEL, 4, "", 4, { "recortime" },
            { "{}", "5", R"(["a"])" }, "[30, 45]", { "recortime", "1" }, "45" },
        { "728 VLPushSubscription personAlarm", VLNET_PARAM_PUSH_SUBSCRIPTION, 1000, "", 2000,
            { "personAlarm" }, { "5", R"(["a"])", "[[1]]" }, "[1, 2, 3]", { "personAlarm", "2" }, "3" },
        { "518 AlarmIO RecordChannel_EX", VLNET_PARAM_ALARM_IN, 1000, "", 2000, { "0", "RecordChannel_EX" },
            { "5", R"(["a"])" }, "[5]", { "0", "RecordChannel_EX", "0" }, "5" },
        { "511 NetBase IPAddr", VLNET_PARAM_NETWORK, 1000, "", 2000, { "IPAddr" },
            { "[1, 2, 3, 4]", R"([{"item": "10"}])" }, "", {}, "" },
        { "573 ChLive ColorArr", VLNET_PARAM_OSD, 1000, "", 2000, { "0", "ColorArr" },
            { "{}", "[5]", R"([[1, 2, 3, "x"]])" }, "[[1, 2, 3, 4]]", { "0", "ColorArr", "0", "3" }, "4" },
        // Nested objects.
        { "720 BootWizard time", VLNET_PARAM_WIZARD, 1000, "", 2000, { "time" },
            { "5", "[]", R"({"Year": "2024"})" }, "", {}, "" },
        { "524 SysParamDst DSTSet", VLNET_PARAM_TIME, 1000, "", 2000, { "DSTSet" },
            { "5", "[]", R"({"StartDate": "x"})" }, "", {}, "" },
        { "508 VideoSet SunRiseTime", VLNET_PARAM_IMAGE, 2, "", 2, { "SunRiseTime" },
            { "5", R"({"Hour": "6"})" }, R"({"Hour": 6, "Minute": 30})", {}, "", { { { "key" }, "1" } } },
        { "820 LiveChannelSet solution", VLNET_PARAM_LIVE_CHANNEL, 4, "", 4, { "solution" },
            { "{}", "[5]", R"([{"solutionWidth": "x"}])" }, R"([{"solutionWidth": 640}])",
            { "solution", "0", "solutionWidth" }, "640" },
        // The other set classes, by the kinds their records hold.
        { "571 SubEncode Bitrate", VLNET_PARAM_SUB_STREAM, 1000, "", 2000, { "1", "Bitrate" }, not_a_number,
            "", {}, "" },
        { "572 MobileEncode Fps", VLNET_PARAM_MOBILE_STREAM, 1000, "", 2000, { "0", "Fps" }, not_a_number, "",
            {}, "" },
        { "815 AlarmEncode AlarmStream", VLNET_PARAM_ALARM_STREAM, 1000, "", 2000, { "0", "AlarmStream" },
            { "5", "[]" }, "", {}, "" },
        { "815 AlarmEncode AlarmStream Fps", VLNET_PARAM_ALARM_STREAM, 1000, "", 2000,
            { "0", "AlarmStream", "Fps" }, not_a_number, "", {}, "" },
        { "530 IPCSet devalias", VLNET_PARAM_IP_CHANNELS, 1000, "", 2000, { "data", "devalias" },
            { "7", text_of(37, 'a') }, text_of(36, 'a'), { "0", "DevAlias" }, text_of(36, 'a'), {},
            R"({"type": 1, "data": {"boundchannel": 0, "ip": "192.168.1.64", "port": 9000,
                "username": "admin", "password": "Admin_123", "netmask_0": 255, "netmask_1": 255,
                "netmask_2": 255}})" },
        { "516 AlarmMotion Sensitivity", VLNET_PARAM_MOTION, 1000, "", 2000, { "0", "Sensitivity" },
            not_a_number, "", {}, "" },
        { "516 AlarmMotion RegionSetting", VLNET_PARAM_MOTION, 1000, "", 2000, { "0", "RegionSetting" },
            { "5", R"(["a"])" }, "", {}, "" },
        { "808 AlarmNewIO LinkagePtzMode", VLNET_PARAM_ALARM_IN_GROUPS, 1000, "", 2000,
            { "0", "LinkagePtzMode" }, { "{}", R"(["a"])" }, "", {}, "" },
        { "808 AlarmNewIO AlarmOutManager", VLNET_PARAM_ALARM_IN_GROUPS, 1000, "", 2000,
            { "0", "AlarmOutManager" }, { "5", "[5]", R"([["a"]])" }, "", {}, "" },
        { "503 SysInfHdd OverWrite", VLNET_PARAM_STORAGE, 1000, "", 2000, { "0", "OverWrite" }, not_a_number,
            "", {}, "" },
        { "520 RecPlan Normal", VLNET_PARAM_RECORD_PLAN, 1000, "", 2000, { "0", "Normal" },
            { "5", "[5]", R"([{"NormalLo": "x"}])" }, "", {}, "" },
        { "160825 RecPlanIPC NormalLo", 160825, 1000, "", 2000, { "0", "NormalLo" }, { "5", R"(["x"])" }, "",
            {}, "", {}, nullptr, "SET_PARAM", VLNET_PARAM_RECORD_PLAN },
        { "519 RecConfig curCh", VLNET_PARAM_RECORD_CONFIG, 1000, "", 2000, { "0", "curCh" },
            { R"("1")", "[0]" }, "0", {}, "" },
        { "519 RecConfig PreRecSwitch", VLNET_PARAM_RECORD_CONFIG, 1000, "", 2000, { "2", "PreRecSwitch" },
            not_a_number, "", {}, "" },
        { "723 AlarmPIR Sensitivity", VLNET_PARAM_PIR, 1000, "", 2000, { "0", "Sensitivity" }, not_a_number,
            "", {}, "" },
        { "723 AlarmPIR AlarmOutManagerEx", VLNET_PARAM_PIR, 1000, "", 2000, { "0", "AlarmOutManagerEx" },
            { "5", "[5]" }, "", {}, "" },
        { "838 FloodLight Flood", VLNET_PARAM_FLOOD_LIGHT, 1000, "", 2000, { "0", "Flood" },
            { "{}", R"([{"FloodLo": "x"}])" }, "", {}, "" },
        { "429 JsonPage Async", VLNET_PARAM_JSON_PAGE, 0, "", 2000, { "Async" }, { R"("yes")", "{}" },
            "false", {}, "", {}, R"({"page": "wifi", "data": {"ssid": "lab"}})", "JSON_SET" },
        { "521 Defaultparam DisplaySet_flag", VLNET_PARAM_RESET, 0, "", 2000, { "DisplaySet_flag" },
            not_a_number, kNoGoodSet, {}, "", {}, "{}" },
    };
}

// Every class of the library that writes has rows above: a class added
// to the registry without them fails here.
TEST(RefusedSetRows, CoverEverySetClass)
{
    const int read_only[] = { VLNET_PARAM_RECORD_STATUS, 160608 };
    for (const ParamRegistryEntry& entry : DefaultParamTable()) {
        if (std::find(std::begin(read_only), std::end(read_only), entry.message) != std::end(read_only))
            continue;
        bool covered = false;
        for (const Row& row : rows())
            covered = covered || row.message == entry.message;
        EXPECT_TRUE(covered) << entry.class_name;
    }
}

class RefusedSetLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(2, 29);
        Json::Value s = recorder_state(kChannels);
        s["alarm_in"] = 4;
        s["disks"] = 2;
        set(kDevice, s);
    }
    void SetUp() override { log_in(l, kDevice); }

    static Json::Value parsed(const std::string& text) { return lab_session::parse(text); }

    // The page's answer to edit (its query's), or the row's own data
    // (after the query, which a set of the page may need first).
    Json::Value base_of(const Row& row)
    {
        Json::Value answer;
        if (row.query_type != 0) {
            int result = vl_fail;
            std::tie(result, answer) = query(l.dev, row.message, row.query_type, row.query_data);
            EXPECT_EQ(result, vl_success) << row.page;
        }
        return row.base ? parsed(row.base) : answer;
    }
    // The page's answer, for what a set left.
    Json::Value answer_of(const Row& row)
    {
        return query(l.dev, row.message, row.query_type, row.query_data).second;
    }

    // The row's data with `value` at its path.
    Json::Value edited(const Row& row, const std::string& value)
    {
        Json::Value data = base_of(row);
        for (const auto& [path, v] : row.also) {
            if (v == "null")
                at(data, Path(path.begin(), path.end() - 1)).removeMember(path.back());
            else
                at(data, path) = parsed(v);
        }
        if (!value.empty())
            at(data, row.path) = parsed(value);
        return data;
    }

    static constexpr int kDevice = 0;
    static constexpr int kChannels = 8;
    Login l;
};

TEST_F(RefusedSetLab, AWrongTypeOrATooLongTextRefusesTheSetAndTheDeviceKeepsWhatItHad)
{
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.page);
        for (const std::string& value : row.bad) {
            SCOPED_TRACE(path_text(row.path) + " = " + value.substr(0, 40));
            const Json::Value data = edited(row, value);
            takeReceived(kDevice, row.note);
            takeReceived(kDevice, "SET_PARAM");
            const Json::Value before = state(kDevice);
            EXPECT_EQ(set_page(l.dev, row.message, data, row.set_type), vl_fail);
            EXPECT_TRUE(takeReceived(kDevice, row.note).empty()) << "nothing sent";
            EXPECT_TRUE(takeReceived(kDevice, "SET_PARAM").empty()) << "nothing sent";
            EXPECT_TRUE(state(kDevice) == before) << "the device as it was";
        }
        if (row.good == kNoGoodSet)
            continue;

        // The same data with a value the field takes goes out.
        const Json::Value data = edited(row, row.good);
        takeReceived(kDevice, row.note);
        ASSERT_EQ(set_page(l.dev, row.message, data, row.set_type), vl_success) << path_text(row.path);
        bool sent = false;
        for (const Json::Value& note : takeReceived(kDevice, row.note))
            sent = sent || row.note != std::string("SET_PARAM")
                || note["msg"].asInt() == (row.command ? row.command : row.message);
        EXPECT_TRUE(sent) << path_text(row.path);
        if (!row.back_path.empty()) {
            Json::Value answer = answer_of(row);
            EXPECT_EQ(at(answer, row.back_path), parsed(row.back)) << path_text(row.back_path);
        }
    }
}

TEST_F(RefusedSetLab, APasswordLongerThanItsFieldGoesNowhere)
{
    // 800 takes the password as plain text; 801 a name and password.
    const std::string p33(33, 'p');
    const std::pair<int, std::string> refused[] = {
        { 800, p33 },
        { 801, R"({"UserName": "admin", "Password": ")" + p33 + "\"}" },
        { 801, R"({"UserName": "ad\u0000min", "Password": "Admin_123"})" },
        { 801, R"({"UserName": ")" + p33 + R"(", "Password": "Admin_123"})" },
        { 801, R"({"UserName": "admin", "Password": 123})" },
    };
    for (const auto& [type, data] : refused) {
        SCOPED_TRACE(data);
        takeReceived(kDevice, "SET_PARAM");
        takeReceived(kDevice, "QUERY_PARAM");
        const Json::Value before = state(kDevice);
        const std::string json = R"({"message": 505, "type": )" + std::to_string(type) + "}";
        EXPECT_EQ(vl_set_param(l.dev, json.c_str(), data.c_str()), vl_fail);
        EXPECT_TRUE(takeReceived(kDevice, "SET_PARAM").empty());
        EXPECT_TRUE(takeReceived(kDevice, "QUERY_PARAM").empty()) << "not even the slot's query";
        EXPECT_TRUE(state(kDevice) == before);
    }
    // The login's own password, set again, goes out.
    ASSERT_EQ(vl_set_param(l.dev, R"({"message": 505, "type": 800})", lab_session::kPassword), vl_success);
    EXPECT_EQ(takeReceived(kDevice, "SET_PARAM").size(), 1u);
}

} // namespace refused_set_lab_test

} // namespace refused_set_lab_test
