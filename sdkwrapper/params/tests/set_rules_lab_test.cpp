// What a set writes of the keys its data leaves out, judged from the
// simulator's side: its stored records after a set that left one key out
// (written as 0 or "", kept, never written, or the whole set refused); the
// network page's three structures when the device refuses or fails one of
// them (what it received, what the set answered, what it holds after); and
// a one-channel set after the device's channel changed behind the
// library's back.
#include "param_lab.h"
#include "vlnet.h"

#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace set_rules_lab_test
{

namespace set_rules_lab_test
{

using Bytes = std::vector<uint8_t>;

constexpr int kRecorder = 0; // four channels
constexpr int kCamera = 1; // the network page's

class SetRulesLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(2, 41);
        Json::Value recorder = recorder_state(4);
        set(kRecorder, recorder);
        Json::Value camera(Json::objectValue);
        camera["kind"] = "ipc";
        set(kCamera, camera);
    }

    Json::Value ask(device* d, int message, int type = 1000, const std::string& data = "")
    {
        auto [result, answer] = query(d, message, type, data);
        EXPECT_EQ(result, vl_success) << message << " type " << type;
        return answer;
    }

    static Bytes span(const Bytes& b, size_t at, size_t n)
    {
        return b.size() >= at + n ? Bytes(b.begin() + long(at), b.begin() + long(at + n)) : Bytes();
    }
    // What device n received since the last look, by kind.
    static std::map<std::string, int> received_kinds(int n)
    {
        Json::Value r(Json::objectValue);
        r["cmd"] = "received";
        r["device"] = n;
        r["clear"] = true;
        std::map<std::string, int> out;
        const Json::Value answer = sim->must(r);
        for (const Json::Value& entry : answer["received"])
            ++out[entry["what"].asString()];
        return out;
    }
    // The messages and results of device n's parameter sets since the
    // last look.
    static std::vector<std::pair<int, int>> sets_of(int n)
    {
        std::vector<std::pair<int, int>> out;
        for (const Json::Value& e : takeReceived(n, "SET_PARAM"))
            out.emplace_back(e["msg"].asInt(), e["result"].asInt());
        return out;
    }
};

// One key left out of a page's answer (or given another value, for a key
// that is never written), set, and the device's stored field after.
struct LeftOut {
    const char* rule;
    int message;
    int type; // the query's; the set's is 2000, or the same channel
    int key; // where the device stores the page (a channel, kHeader or kAnyKey)
    // The answer as the set that seeds the device's record sends it, and
    // as the measured set sends it.
    std::function<void(Json::Value&)> seed;
    std::function<void(Json::Value&)> change;
    std::vector<std::pair<size_t, size_t>> fields; // bytes of the stored record
    bool zeroed; // the fields are 0 after the set; else as before it
};

TEST_F(SetRulesLab, AKeyLeftOutIsWrittenAsItsRuleSaysInTheDevicesRecord)
{
    Login l;
    log_in(l, kRecorder);
    auto element = [](const char* key, const Json::Value& v) {
        return [key, v](Json::Value& answer) { answer[0][key] = v; };
    };
    auto drop = [](std::initializer_list<const char*> keys) {
        std::vector<std::string> names(keys.begin(), keys.end());
        return [names](Json::Value& answer) {
            Json::Value& object = answer.isArray() ? answer[0] : answer;
            for (const std::string& k : names)
                object.removeMember(k);
        };
    };
    auto none = [](Json::Value&) {};
    const LeftOut cases[] = {
        // 0 or "": the e-mail page set with its port alone.
        { "0 or \"\"", VLNET_PARAM_EMAIL, 1000, kAnyKey, none,
            [](Json::Value& answer) {
                Json::Value port(Json::objectValue);
                port["Port"] = 2601;
                answer = port;
            },
            { { 4, 36 }, { 40, 36 }, { 112, 36 }, { 226, 1 }, { 228, 36 } }, true },
        { "0 or \"\"", VLNET_PARAM_WIZARD, 1000, kAnyKey, none, drop({ "cityName" }), { { 56, 128 } }, true },
        { "0 or \"\"", VLNET_PARAM_EMAIL2, 1000, kAnyKey, none, drop({ "StreamType" }), { { 7, 1 } }, true },
        { "0 or \"\"", VLNET_PARAM_OSD, 1000, 0, element("FlickerCtrl", 1), drop({ "FlickerCtrl" }),
            { { 59, 1 } }, true },
        // kept: written only when given.
        { "kept", VLNET_PARAM_PRODUCT_INFO, 1000, kAnyKey, none, drop({ "BoardID" }), { { 8, 16 } }, false },
        { "kept", VLNET_PARAM_LIVE_CHANNEL, 2, 2, none, drop({ "ChName", "enAudio" }),
            { { 96, 128 }, { 224, 1 } }, false },
        // not written: whatever the data says.
        { "not written", VLNET_PARAM_TIME, 1000, kAnyKey, none,
            [](Json::Value& answer) { answer["hybirdEnable"] = answer["hybirdEnable"].asInt() ? 0 : 1; },
            { { 80, 1 } }, false },
        { "not written", VLNET_PARAM_CLOUD_STORAGE, 1000, kHeader, none,
            [](Json::Value& answer) { answer[0]["HttpsEnable"] = answer[0]["HttpsEnable"].asInt() ? 0 : 1; },
            { { 134, 1 } }, false },
    };
    for (const LeftOut& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + ", " + c.rule);
        const int set_type = c.type == 1000 ? 2000 : c.type;
        Json::Value answer = ask(l.dev, c.message, c.type);
        c.seed(answer);
        ASSERT_EQ(set_page(l.dev, c.message, answer, set_type), vl_success);
        const Bytes before = stored(kRecorder, c.message, c.key);
        ASSERT_FALSE(before.empty());
        // A field left out must hold something that a 0 would not.
        for (const auto& [at, n] : c.fields) {
            if (std::string(c.rule) != "not written") {
                ASSERT_NE(span(before, at, n), Bytes(n, 0)) << "byte " << at << ": nothing to tell 0 from";
            }
        }

        Json::Value data = ask(l.dev, c.message, c.type);
        c.change(data);
        takeReceived(kRecorder, "SET_PARAM");
        ASSERT_EQ(set_page(l.dev, c.message, data, set_type), vl_success) << vljson::write_compact(data);
        EXPECT_EQ(sets_of(kRecorder).size(), 1u);
        const Bytes after = stored(kRecorder, c.message, c.key);
        for (const auto& [at, n] : c.fields)
            EXPECT_EQ(span(after, at, n), c.zeroed ? Bytes(n, 0) : span(before, at, n)) << "byte " << at;
    }

    // refused: the set cannot do without the key; the device gets nothing.
    Json::Value push = lab_session::parse(R"({"msg type": 1, "device type": 2, "push flag": 3, "push type": 4,
        "status": 5, "channel id": "c", "api key": "a", "secret key": "s", "deviece name": "d",
        "phone name": "p", "phone type": "y", "time out": 30})");
    takeReceived(kRecorder, "SET_PARAM");
    EXPECT_EQ(set_page(l.dev, VLNET_PARAM_PUSH, push), vl_fail) << "no \"device token\"";
    push["device token"] = "t";
    EXPECT_TRUE(sets_of(kRecorder).empty());
    Json::Value motion = ask(l.dev, VLNET_PARAM_MOTION);
    ASSERT_TRUE(motion.isArray() && motion.size() > 0);
    for (const char* region : { "BlockRegion", "RectRegion", "DetectArea" })
        motion[0].removeMember(region);
    EXPECT_EQ(set_page(l.dev, VLNET_PARAM_MOTION, motion), vl_fail) << "channel 0 without its region";
    EXPECT_TRUE(sets_of(kRecorder).empty());
    EXPECT_EQ(set_page(l.dev, VLNET_PARAM_PUSH, push), vl_success) << "all seven texts";
    EXPECT_EQ(sets_of(kRecorder), (std::vector<std::pair<int, int>> { { VLNET_PARAM_PUSH, 0 } }));
}

TEST_F(SetRulesLab, TheNetworkPageSendsItsThreeStructuresAndAnswersForTheirFailures)
{
    Login l;
    log_in(l, kCamera);
    const Json::Value first = ask(l.dev, VLNET_PARAM_NETWORK);
    ASSERT_EQ(first["UseIPV6"], 1) << "the 600 structure goes with every set";
    const std::string address = state(kCamera)["network"]["ip"].asString();

    struct Case {
        const char* name;
        const char* faults; // param_faults, or "" for none
        std::function<void(Json::Value&)> bad; // a value the device does not take, or none
        int result;
        std::vector<std::pair<int, int>> received;
    };
    const Case cases[] = {
        { "548 refused", R"({"548": {"set": -6}})", nullptr, vl_no_right, { { VLNET_PARAM_RTSP, -6 } } },
        { "548 failed", R"({"548": {"set": -2}})", nullptr, vl_fail,
            { { VLNET_PARAM_RTSP, -2 }, { VLNET_PARAM_NETWORK, 0 }, { VLNET_PARAM_IPV6, 0 } } },
        { "600 refused", R"({"600": {"set": -6}})", nullptr, vl_no_right,
            { { VLNET_PARAM_RTSP, 0 }, { VLNET_PARAM_NETWORK, 0 }, { VLNET_PARAM_IPV6, -6 } } },
        { "600 failed", R"({"600": {"set": -2}})", nullptr, vl_fail,
            { { VLNET_PARAM_RTSP, 0 }, { VLNET_PARAM_NETWORK, 0 }, { VLNET_PARAM_IPV6, -2 } } },
        { "RtspPort 0", "", [](Json::Value& data) { data["RtspPort"] = 0; }, vl_fail,
            { { VLNET_PARAM_RTSP, -2 }, { VLNET_PARAM_NETWORK, 0 }, { VLNET_PARAM_IPV6, 0 } } },
        { "an IPv6 text that is no address", "",
            [](Json::Value& data) { data["Global_ipv6_addr"] = "no address"; }, vl_fail,
            { { VLNET_PARAM_RTSP, 0 }, { VLNET_PARAM_NETWORK, 0 }, { VLNET_PARAM_IPV6, -2 } } },
        { "all taken", "", nullptr, vl_success,
            { { VLNET_PARAM_RTSP, 0 }, { VLNET_PARAM_NETWORK, 0 }, { VLNET_PARAM_IPV6, 0 } } },
    };
    const std::string device = std::to_string(kCamera);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One value of each structure that moves nothing: 548's "IpEyeEnable",
        // 511's "EncodeFlag", 600's "prefixlen".
        const Json::Value before = ask(l.dev, VLNET_PARAM_NETWORK);
        Json::Value data = before;
        data["IpEyeEnable"] = before["IpEyeEnable"].asUInt() ? 0 : 1;
        data["EncodeFlag"] = (before["EncodeFlag"].asUInt() + 1) % 200;
        data["prefixlen"] = before["prefixlen"].asUInt() == 64 ? 48 : 64;
        if (c.bad)
            c.bad(data);
        if (*c.faults)
            sim->must(R"({"cmd":"fault","device":)" + device + R"(,"param_faults":)" + c.faults + "}");
        takeReceived(kCamera, "SET_PARAM");
        EXPECT_EQ(set_page(l.dev, VLNET_PARAM_NETWORK, data), c.result);
        EXPECT_EQ(sets_of(kCamera), c.received);
        sim->must(R"({"cmd":"fault","device":)" + device + R"(,"param_faults":{}})");

        // What the device holds: each structure it took, changed; the
        // others as they were.
        auto took = [&](int command) {
            for (const auto& [message, result] : c.received) {
                if (message == command)
                    return result == 0;
            }
            return false;
        };
        const Json::Value after = ask(l.dev, VLNET_PARAM_NETWORK);
        auto held = [&](const char* key, int command) {
            EXPECT_EQ(after[key].asUInt(), (took(command) ? data : before)[key].asUInt()) << key;
        };
        held("IpEyeEnable", VLNET_PARAM_RTSP);
        held("EncodeFlag", VLNET_PARAM_NETWORK);
        held("prefixlen", VLNET_PARAM_IPV6);
        EXPECT_EQ(after["RtspPort"], before["RtspPort"]);
        EXPECT_EQ(after["Global_ipv6_addr"], before["Global_ipv6_addr"]);
        EXPECT_EQ(state(kCamera)["network"]["ip"], address) << "the device stays where it is";
    }
}

TEST_F(SetRulesLab, AOneChannelSetSendsTheChannelAsTheLibraryLastReadOrWroteIt)
{
    constexpr int kChannel = 1;
    Login l;
    log_in(l, kRecorder);
    Json::Value answer = ask(l.dev, VLNET_PARAM_LIVE_CHANNEL, kChannel);
    answer["ChName"] = "Gate";
    answer["enAudio"] = 1;
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_LIVE_CHANNEL, answer, kChannel), vl_success);
    const Bytes written = stored(kRecorder, VLNET_PARAM_LIVE_CHANNEL, kChannel);
    ASSERT_EQ(written.size(), size_t(VLNET_PARAM_LIVE_CHANNEL_SIZE));

    // Another client renames the channel and turns its audio off.
    Bytes renamed = written;
    std::fill(renamed.begin() + 96, renamed.begin() + 224, 0);
    const std::string yard = "Yard";
    std::copy(yard.begin(), yard.end(), renamed.begin() + 96);
    renamed[224] = 0;
    store(kRecorder, VLNET_PARAM_LIVE_CHANNEL, kChannel, renamed);

    // The siren alone: the channel goes back as the library last wrote it,
    // without a query first.
    received_kinds(kRecorder);
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_LIVE_CHANNEL, lab_session::parse(R"({"enSiren": 1})"), kChannel),
        vl_success);
    const std::map<std::string, int> got = received_kinds(kRecorder);
    EXPECT_EQ(got.count("QUERY_PARAM"), 0u) << "no query before the set";
    EXPECT_EQ(got.count("SET_PARAM") ? got.at("SET_PARAM") : 0, 1);
    Bytes want = written;
    want[226] = 1;
    EXPECT_EQ(stored(kRecorder, VLNET_PARAM_LIVE_CHANNEL, kChannel), want)
        << "the old name and audio written back over the other client's";

    // Queried first, the channel goes back as the device has it.
    store(kRecorder, VLNET_PARAM_LIVE_CHANNEL, kChannel, renamed);
    EXPECT_EQ(ask(l.dev, VLNET_PARAM_LIVE_CHANNEL, kChannel)["ChName"], "Yard");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_LIVE_CHANNEL, lab_session::parse(R"({"enSiren": 1})"), kChannel),
        vl_success);
    want = renamed;
    want[226] = 1;
    EXPECT_EQ(stored(kRecorder, VLNET_PARAM_LIVE_CHANNEL, kChannel), want)
        << "the other client's name and audio kept";
}

} // namespace set_rules_lab_test

} // namespace set_rules_lab_test
