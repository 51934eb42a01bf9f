// Pages whose query or set is several device requests, judged from the
// simulator's side.
//
// The walk: every page of the registry is called as a caller calls it, on
// each kind of device the simulator plays (a recorder of IP channels, a
// camera, a recorder of analog and IP channels with several alarm outputs)
// and for each case of query the registry dispatches (1000, 1200, 900 with
// and without its data, 1100, 1300, one channel: the first, the last, the
// first IP channel; by index: the first, the last), each answer set back on
// a fresh handle (which queries the page first); the simulator's `received`
// tells which device requests each call made. The walk counts requests, not
// messages: a call of two queries or two sets is a page of several
// requests. Each of its messages must be a part the page declared to
// CParamBase, each request is asked once, and each query message, refused
// (-6) or failed (-2) by the simulator, must make the call answer that
// part's code (vl_no_right, vl_fail) with no answer, while the device
// receives no set and keeps its state. Pages planted in a test table, one
// that asks two requests without declaring them, one that declares them but
// answers around the base, and one that asks its one message twice, prove
// that the walk finds each.
//
// The round trip: each such page queried and set back, unchanged and with
// one value changed, leaves every other key as it was, in the answer and
// in the device (its IPv6 address among them).
//
// A set racing the logout of its own handle answers what the device did
// with it: every round's answer is compared with the device's record.
#include "param_lab.h"
#include "params/CParamRecords.h"
#include "params/ParamRegistry.h"
#include "params/param_structs.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace several_requests_lab_test
{

namespace several_requests_lab_test
{

constexpr int kRecorder = 0; // four IP channels, four alarm inputs, two disks
constexpr int kCamera = 1;
constexpr int kRaceDevice = 2;
// Four analog channels before four IP channels, eight alarm inputs, two
// alarm outputs, a disk.
constexpr int kMixedRecorder = 3;

// One call a caller makes of a page: a query of `type` (with "data" for
// 900), or a set of `data` on a fresh handle (`set`: type 2000 or a
// channel).
struct Call {
    int message;
    int type;
    std::string data;
    bool set = false;

    std::string name() const
    {
        return std::to_string(message) + (set ? " set " : " query ") + std::to_string(type)
            + (set || data.empty() ? "" : " " + data);
    }
};

// One device request of a page as the simulator received it: its command
// ("QUERY_PARAM", "QUERY_DEFAULT_PARAM", "SET_PARAM", ...), message, and
// what it selects (a query's channel mask, a set's channel).
struct Request {
    std::string what;
    int msg;
    std::string selects;
    bool operator<(const Request& o) const { return std::tie(what, msg) < std::tie(o.what, o.msg); }
    bool operator==(const Request& o) const { return what == o.what && msg == o.msg; }
    bool set() const { return what.rfind("SET", 0) == 0; }
};

// A call as it went: its result and the requests it made, in order.
struct Made {
    Call call;
    int result = 0;
    std::vector<Request> requests;

    std::set<int> messages() const
    {
        std::set<int> out;
        for (const Request& r : requests)
            out.insert(r.msg);
        return out;
    }
    // A call of two queries or two sets (the query a set on a fresh handle
    // asks of a page of one request, and that set, are one each).
    bool several() const
    {
        int sets = 0;
        for (const Request& r : requests)
            sets += r.set() ? 1 : 0;
        return sets >= 2 || int(requests.size()) - sets >= 2;
    }
    // The requests it made more than once, each with its count.
    std::map<std::string, int> repeated() const
    {
        std::map<std::string, int> count;
        for (const Request& r : requests)
            ++count[r.what + " " + std::to_string(r.msg) + (r.selects.empty() ? "" : " " + r.selects)];
        for (auto it = count.begin(); it != count.end();)
            it = it->second > 1 ? std::next(it) : count.erase(it);
        return count;
    }
};

// The simulator's fault key for a request of a query: the one a refusal or
// failure of it is played with; empty for a request that is no query.
std::string fault_key(const Request& r)
{
    if (r.what == "QUERY_DEFAULT_PARAM")
        return "defaults";
    if (r.what == "QUERY_PARAM")
        return "query";
    return std::string();
}

// The queries of every type a caller may make of a page on a device of
// `channels` channels, the first `analog` of them analog: the page's, its
// defaults', with data and without, its list, its cache; one channel (the
// first, the first IP channel, the last); one by index (the first, the
// last).
std::vector<std::pair<int, std::string>> query_kinds(int channels, int analog)
{
    std::vector<std::pair<int, std::string>> kinds = {
        { 1000, "" },
        { 1200, "" },
        { 900, "{}" },
        { 900, R"({"bQuerySecondParam": true})" },
        { 1100, "" },
        { 1300, "" },
    };
    std::set<int> cases = { 0, channels - 1 };
    if (analog > 0 && analog < channels)
        cases.insert(analog);
    for (int c : cases)
        kinds.push_back({ c, "" });
    for (int c : std::set<int> { 0, channels - 1 })
        kinds.push_back({ 300 + c, "" });
    return kinds;
}

// A recorder of four analog channels before four IP channels, with eight
// alarm inputs, two alarm outputs and a disk: the cases of channel, alarm
// output and device kind the other two lack.
Json::Value mixed_recorder_state()
{
    Json::Value s = recorder_state(8);
    s["kind"] = "dvr";
    s["analog_channels"] = 4;
    s["alarm_in"] = 8;
    s["alarm_out"] = 2;
    s["disks"] = 1;
    return s;
}

// A page of two device requests that declares none of them: its query asks
// the network structure and the IPv6 structure itself, and answers success
// whatever the second did.
class UndeclaredTwoRequests : public CParamBase
{
public:
    std::string QueryParam(device* dev, bool) override
    {
        std::vector<uint8_t> net = SizedStructure(VLNET_PARAM_NETWORK_SIZE);
        if (!StructureAnswered(QueryStructure(dev, VLNET_PARAM_NETWORK, net, false)))
            return kParamAnswerErr;
        std::vector<uint8_t> ipv6 = SizedStructure(VLNET_PARAM_IPV6_SIZE);
        QueryStructure(dev, VLNET_PARAM_IPV6, ipv6, false);
        return "{}\n";
    }
};

// The same requests declared as parts, asked around the base's rule.
class DeclaredAroundTheBase : public UndeclaredTwoRequests
{
public:
    DeclaredAroundTheBase()
    {
        DeclareParts({ { VLNET_PARAM_NETWORK, false, VLNET_PARAM_NETWORK_SIZE, false },
            { VLNET_PARAM_IPV6, false, VLNET_PARAM_IPV6_SIZE, false } });
    }
};

// A page that declares its one part and asks it twice, answering whatever
// the second did: one message, two requests.
class AskedTwice : public CParamBase
{
public:
    AskedTwice() { DeclareParts({ { VLNET_PARAM_NETWORK, false, VLNET_PARAM_NETWORK_SIZE, false } }); }
    std::string QueryParam(device* dev, bool) override
    {
        std::vector<uint8_t> net = SizedStructure(VLNET_PARAM_NETWORK_SIZE);
        if (!StructureAnswered(QueryStructure(dev, VLNET_PARAM_NETWORK, net, false)))
            return kParamAnswerErr;
        QueryStructure(dev, VLNET_PARAM_NETWORK, net, false);
        return "{}\n";
    }
};

constexpr int kUndeclared = 90001;
constexpr int kAroundTheBase = 90002;
constexpr int kAskedTwice = 90003;

class SeveralRequestsLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(4, 53);
        set(kRecorder, full_recorder_state());
        set(kCamera, camera_state());
        set(kRaceDevice, camera_state());
        set(kMixedRecorder, mixed_recorder_state());
    }
    void TearDown() override
    {
        param_registry().SetTable(DefaultParamTable());
        for (int n : { kRecorder, kCamera, kRaceDevice, kMixedRecorder })
            param_faults(n, "{}");
        ParamLab::TearDown();
    }

    // What device n holds, without its count of open sessions (each handle
    // has one).
    static Json::Value held(int n)
    {
        Json::Value s = state(n);
        s.removeMember("sessions");
        return s;
    }
    // The parameter requests device n received since its list was last
    // emptied, in order; the list is emptied.
    static std::vector<Request> take_requests(int n)
    {
        const Json::Value got = take_all_received(n);
        std::vector<Request> out;
        for (const Json::Value& e : got) {
            const std::string what = e["what"].asString();
            if (what.find("PARAM") != std::string::npos && e["msg"].isIntegral())
                out.push_back({ what, e["msg"].asInt(),
                    e.isMember("mask")          ? vljson::write_compact(e["mask"])
                        : e.isMember("channel") ? std::to_string(e["channel"].asInt())
                                                : std::string() });
        }
        return out;
    }

    // Runs `call` against device n: a query on `on` (logged in), a set on a
    // fresh handle. The answer of a query that succeeded in *answer.
    static Made make(const Call& call, int n, device* on, std::string* answer = nullptr)
    {
        Made made { call, 0, {} };
        if (call.set) {
            Login fresh;
            log_in(fresh, n);
            take_requests(n);
            const std::string json = R"({"message": )" + std::to_string(call.message) + R"(, "type": )"
                + std::to_string(call.type) + "}";
            made.result = vl_set_param(fresh.dev, json.c_str(), call.data.c_str());
        } else {
            take_requests(n);
            Json::Value request(Json::objectValue);
            request["message"] = call.message;
            request["type"] = call.type;
            if (!call.data.empty())
                request["data"] = call.data;
            std::vector<char> out(1 << 20);
            made.result
                = vl_query_param(on, vljson::write_compact(request).c_str(), out.data(), int(out.size()));
            if (answer)
                *answer = made.result == vl_success ? std::string(out.data()) : std::string();
        }
        made.requests = take_requests(n);
        return made;
    }

    // Every call a caller makes of `messages` on device n: each query kind,
    // then each query's answer set back on a fresh handle (a channel's to
    // its channel).
    static std::vector<Made> walk(int n, const std::vector<int>& messages)
    {
        Login on;
        log_in(on, n);
        const Json::Value device = state(n);
        const int channels = int(device["channels"].size());
        const int analog = device["kind"].asString() == "ipc" ? 0 : device["analog_channels"].asInt();
        std::vector<Made> out;
        std::vector<Call> sets;
        for (int message : messages) {
            for (const auto& [type, data] : query_kinds(channels, analog)) {
                std::string answer;
                out.push_back(make({ message, type, data }, n, on.dev, &answer));
                const bool channel = type >= 0 && type <= 254;
                if (answer.empty() || (type != 1000 && type != 900 && !channel))
                    continue;
                sets.push_back({ message, channel ? type : 2000, answer, true });
            }
        }
        for (const Call& call : sets)
            out.push_back(make(call, n, on.dev));
        return out;
    }

    // What the walk of `messages` on device n finds against the rule, one
    // line each: a call of several requests with a message its page did not
    // declare, a request asked twice, or one that, with a query request
    // refused or failed, answered other than that request's code, sent a
    // set, or changed the device.
    static std::vector<std::string> faults_found(
        int n, const std::vector<int>& messages, int* several = nullptr)
    {
        std::vector<std::string> found;
        int calls = 0;
        for (const Made& made : walk(n, messages)) {
            if (!made.several())
                continue;
            ++calls;
            const std::set<int> used = made.messages();
            for (const auto& [request, count] : made.repeated())
                found.push_back(made.call.name() + ": asks " + request + " " + std::to_string(count)
                    + " times; each part once");
            const CParamBase* page = param_registry().Find(made.call.message);
            std::set<int> declared;
            for (const PagePart& part : page->Parts())
                declared.insert(part.command);
            for (int msg : used) {
                if (!declared.count(msg))
                    found.push_back(
                        made.call.name() + ": message " + std::to_string(msg) + " is no declared part");
            }
            if (made.result != vl_success) {
                found.push_back(made.call.name() + ": answers " + std::to_string(made.result) + " unfaulted");
                continue;
            }
            std::set<Request> faulted;
            for (const Request& request : made.requests) {
                const std::string key = fault_key(request);
                if (key.empty() || !faulted.insert(request).second)
                    continue;
                for (const auto& [code, answered] :
                    { std::pair<int, int> { -6, vl_no_right }, { -2, vl_fail } }) {
                    const std::string what = made.call.name() + " with " + request.what + " "
                        + std::to_string(request.msg) + " answered " + std::to_string(code);
                    Login on;
                    if (!made.call.set)
                        log_in(on, n);
                    const Json::Value before = held(n);
                    param_faults(n,
                        R"({")" + std::to_string(request.msg) + R"(": {")" + key + R"(": )"
                            + std::to_string(code) + "}}");
                    const Made again = make(made.call, n, on.dev);
                    param_faults(n, "{}");
                    if (again.result != answered)
                        found.push_back(what + ": answers " + std::to_string(again.result));
                    for (const Request& sent : again.requests) {
                        if (sent.what == "SET_PARAM") {
                            found.push_back(what + ": sent " + std::to_string(sent.msg));
                            break;
                        }
                    }
                    if (held(n) != before)
                        found.push_back(what + ": the device changed");
                }
            }
        }
        if (several)
            *several = calls;
        return found;
    }
};

// The walk of each device a test of its own: each takes about half the
// program's time, which its shards then share.
class SeveralRequestsWalk : public SeveralRequestsLab, public testing::WithParamInterface<int>
{
};

TEST_P(SeveralRequestsWalk, EveryPageOfSeveralRequestsAnswersWholeOrItsPartsCodeAndSendsNothingUnread)
{
    const int n = GetParam();
    int several = 0;
    const std::vector<std::string> found = faults_found(n, registry_messages(), &several);
    std::string text;
    for (const std::string& line : found)
        text += line + "\n";
    EXPECT_TRUE(found.empty()) << text;
    // 511 (1000, 1200, its set), 502 with its second part (900, its set),
    // 815 (1000, 1200, its set): the walk sees them.
    EXPECT_GE(several, 8);
}
INSTANTIATE_TEST_SUITE_P(OnEach, SeveralRequestsWalk, testing::Values(kRecorder, kCamera, kMixedRecorder),
    [](const testing::TestParamInfo<int>& info) {
        return info.param == kRecorder ? "Recorder" : info.param == kCamera ? "Camera" : "MixedRecorder";
    });

TEST_F(SeveralRequestsLab, TheWalkFindsAPageThatAsksTwoRequestsOutsideTheRule)
{
    std::vector<ParamRegistryEntry> table = DefaultParamTable();
    table.push_back({ kUndeclared, "UndeclaredTwoRequests", MakeParam<UndeclaredTwoRequests> });
    table.push_back({ kAroundTheBase, "DeclaredAroundTheBase", MakeParam<DeclaredAroundTheBase> });
    table.push_back({ kAskedTwice, "AskedTwice", MakeParam<AskedTwice> });
    param_registry().SetTable(table);
    int several = 0;
    const std::vector<std::string> found
        = faults_found(kCamera, { kUndeclared, kAroundTheBase, kAskedTwice }, &several);
    // Each asks its two requests on queries 1000 and 1200.
    EXPECT_EQ(several, 6);
    auto finds = [&](int message, const std::string& words) {
        return std::any_of(found.begin(), found.end(), [&](const std::string& line) {
            return line.rfind(std::to_string(message) + " query 1000", 0) == 0
                && line.find(words) != std::string::npos;
        });
    };
    std::string text;
    for (const std::string& line : found)
        text += line + "\n";
    EXPECT_TRUE(finds(kUndeclared, "is no declared part")) << text;
    EXPECT_TRUE(finds(kUndeclared, "answered -6: answers 0")) << text;
    EXPECT_FALSE(finds(kAroundTheBase, "is no declared part")) << text;
    EXPECT_TRUE(finds(kAroundTheBase, "answered -2: answers 0")) << text;
    // One message asked twice: a declared part, refused or failed as the
    // first ask answers, yet asked twice.
    EXPECT_FALSE(finds(kAskedTwice, "is no declared part")) << text;
    EXPECT_TRUE(finds(kAskedTwice, "asks QUERY_PARAM 511")) << text;
    EXPECT_TRUE(finds(kAskedTwice, " 2 times; each part once")) << text;
}

// The pages of several requests set back as they were queried, and with one
// value changed: every other key stays, in the answer and in the device.
TEST_F(SeveralRequestsLab, ASetBackChangesNoKeyTheCallerDidNotChange)
{
    struct Case {
        int message;
        int device;
        std::string query_data; // 900's
        // The change, made on the answer, the part it is of, and what it
        // does to the device's state (nothing for a key the state does not
        // show).
        std::function<void(Json::Value&)> change;
        int part;
        std::function<void(Json::Value&)> held_change;
    };
    auto toggle = [](const char* key) { return [key](Json::Value& a) { a[key] = 1 - a[key].asInt(); }; };
    // Keys whose change does not move the device: one of each part.
    const Case cases[] = {
        { VLNET_PARAM_NETWORK, kCamera, "", toggle("UseUPNP"), VLNET_PARAM_NETWORK, nullptr },
        { VLNET_PARAM_NETWORK, kCamera, "", toggle("IpEyeEnable"), VLNET_PARAM_RTSP, nullptr },
        { VLNET_PARAM_NETWORK, kCamera, "", [](Json::Value& a) { a["prefixlen"] = 48; }, VLNET_PARAM_IPV6,
            nullptr },
        { VLNET_PARAM_VERSION, kRecorder, R"({"bQuerySecondParam": true})",
            [](Json::Value& a) { a["DeviceName"] = "Hall"; }, VLNET_PARAM_VERSION,
            [](Json::Value& s) { s["name"] = "Hall"; } },
        // The device shows its switch in 502's "P2PSwitchFlag" too.
        { VLNET_PARAM_VERSION, kRecorder, R"({"bQuerySecondParam": true})",
            [](Json::Value& a) { a["P2PSwitch"] = 0, a["P2PSwitchFlag"] = 0; }, VLNET_PARAM_DEVICE_INFO2,
            // The device shows its information once it is not its default:
            // the default's other members beside the switch.
            [](Json::Value& s) {
                s["info"] = lab_session::parse(R"({"ddns_code": 0, "ddns_code_form": false,
                    "ddns_status": "offline", "disk_bytes": [], "p2p_switch": false})");
            } },
        { VLNET_PARAM_ALARM_STREAM, kRecorder, "", [](Json::Value& a) { a[0]["AlarmStream"]["Fps"] = 7; },
            VLNET_PARAM_ALARM_STREAM, nullptr },
    };
    // The records device n stores, by message and key, but those of `part`.
    auto stored_but = [](int n, int part) {
        std::map<std::pair<int, int>, std::string> out;
        for (const Json::Value& p : state(n)["params"]) {
            if (p["msg"].asInt() != part)
                out[{ p["msg"].asInt(), p["channel"].asInt() }] = p["hex"].asString();
        }
        return out;
    };
    for (const Case& c : cases) {
        const int type = c.query_data.empty() ? 1000 : 900;
        SCOPED_TRACE(std::to_string(c.message));
        Login on;
        log_in(on, c.device);
        const auto [first, answer] = query(on.dev, c.message, type, c.query_data);
        ASSERT_EQ(first, vl_success);
        const Json::Value before = held(c.device);
        if (c.message == VLNET_PARAM_NETWORK) {
            ASSERT_FALSE(answer["Global_ipv6_addr"].asString().empty()) << "the device has an IPv6 address";
        }

        // Unchanged: the device and the answer stay as they were.
        ASSERT_EQ(set_page(on.dev, c.message, answer), vl_success);
        Json::Value now = held(c.device);
        now["params"] = before["params"];
        EXPECT_TRUE(now == before) << differences(now, before);
        const Json::Value again = query(on.dev, c.message, type, c.query_data).second;
        EXPECT_TRUE(again == answer) << differences(again, answer);
        const auto records = stored_but(c.device, c.part);

        // One value changed: that value alone.
        Json::Value changed = answer;
        c.change(changed);
        Json::Value expected = before;
        if (c.held_change)
            c.held_change(expected);
        ASSERT_EQ(set_page(on.dev, c.message, changed), vl_success);
        now = held(c.device);
        now["params"] = expected["params"];
        EXPECT_TRUE(now == expected) << differences(now, expected);
        const Json::Value changed_again = query(on.dev, c.message, type, c.query_data).second;
        EXPECT_TRUE(changed_again == changed) << differences(changed_again, changed);
        EXPECT_TRUE(stored_but(c.device, c.part) == records) << "a record of another part changed";
        // Back as it was, for the next case.
        ASSERT_EQ(set_page(on.dev, c.message, answer), vl_success);
    }
}

// A set and the logout of its handle from two threads: whichever comes
// first, the set's answer is what the device did with it. The device holds
// its answer back a while, so that the logout often comes while the set
// waits for it; in every other round the logout waits until the device has
// the set. The verdict is each round's answer against the device's record,
// whatever the order was.
TEST_F(SeveralRequestsLab, ASetRacingTheLogoutOfItsHandleAnswersWhatTheDeviceDid)
{
    constexpr int kRounds = 24;
    const int n = kRaceDevice;
    // The SMTP server text of 514 (36 bytes at byte 4).
    auto holds = [&](const std::string& server) {
        const Bytes record = stored(n, VLNET_PARAM_EMAIL, kAnyKey);
        return record.size() > 40
            && std::string(reinterpret_cast<const char*>(record.data()) + 4, server.size()) == server
            && record[4 + server.size()] == 0;
    };
    int taken = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Login l;
        log_in(l, n);
        auto [queried, answer] = query(l.dev, VLNET_PARAM_EMAIL);
        ASSERT_EQ(queried, vl_success);
        const std::string server = "smtp-" + std::to_string(round) + ".example";
        answer["SMTP"] = server;
        param_faults(n, R"({"514": {"set_answer_delay_ms": 300}})");
        takeReceived(n, "");

        std::atomic<bool> go { false };
        std::atomic<int> result { 1 };
        std::thread setting([&] {
            while (!go.load())
                std::this_thread::yield();
            result = set_page(l.dev, VLNET_PARAM_EMAIL, answer);
        });
        std::thread logging_out([&] {
            while (!go.load())
                std::this_thread::yield();
            if (round % 2) {
                // Once the device has the set: the logout comes while the
                // set waits for its answer, or after it.
                for (int i = 0; i < 2000 && received(n, "SET_PARAM", VLNET_PARAM_EMAIL).empty(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            vl_device_logout(l.dev);
        });
        go = true;
        setting.join();
        logging_out.join();
        param_faults(n, "{}");

        const bool held_now = holds(server);
        EXPECT_EQ(result.load() == vl_success, held_now)
            << "answer " << result.load() << ", the device " << (held_now ? "took" : "did not take") << " it";
        taken += held_now ? 1 : 0;
    }
    // The rounds where the logout waited for the device to have the set.
    EXPECT_GE(taken, kRounds / 2);
}

} // namespace several_requests_lab_test

} // namespace several_requests_lab_test
