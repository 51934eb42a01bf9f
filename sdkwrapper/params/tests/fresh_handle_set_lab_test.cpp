// A set on a device handle that never read its page, judged from the
// simulator's side. For every set whose rows in the integrator's table
// "What a set writes of each key" (docs/INTEGRATING.md) keep a key or never
// write it, a fresh handle sets the page with those keys left out, and the
// device holds exactly what the same set from a handle that queried the
// page first leaves: its own bytes for the keys left out, never zeros the
// library made up. Where the fresh handle's first query is refused or
// fails, nothing is sent and the set answers as the query did. The cases
// come from the table's rows: a set that gains such a key without a case
// here fails.
#include "integrating_tables.h"
#include "param_lab.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fresh_handle_set_lab_test
{

namespace fresh_handle_set_lab_test
{

constexpr int kRecorder = 0; // four IP channels, four alarm inputs, two disks
constexpr int kCamera = 1;
constexpr int kChannel = 1; // the channel of the one-channel sets

// One set of the table: how its data is made from the page's answer.
struct Case {
    int message;
    std::string set; // the table's "set" column
    int device;
    int query_type; // the query whose answer the data is made from
    std::string query_data; // its "data" (900)
    int set_type;
    // The data as the set reads it, made from the answer, every key the set
    // reads there (the row's keys are left out of it afterwards); by
    // default the answer itself.
    std::function<Json::Value(const Json::Value& answer)> data = nullptr;
    // Keys of the rows given all the same, so that the set has something
    // to send.
    std::vector<std::string> given = {};
    // The messages the device keeps the page under (default: `message`).
    std::vector<int> stored = {};
    // Bytes put into the device's record (of channel 0, or its structure)
    // where it holds zeros for the row's keys, so that zeros written would
    // show.
    std::vector<std::pair<size_t, uint8_t>> seed = {};
};

// 530's answer of channel kChannel as the set of `type` (0 or 1) reads
// it: each key the set reads from the answer's key of the same value.
Json::Value ip_channel(const Json::Value& answer, int type)
{
    using Keys = std::vector<std::pair<const char*, const char*>>;
    const Keys both = { { "ip", "sIPAddr" }, { "port", "Port" }, { "username", "UserName" },
        { "password", "UserPW" }, { "protocol", "Protocol" }, { "chnmax", "ChnMax" }, { "mac", "macAddr" },
        { "Ipv6Addr", "Ipv6Addr" } };
    const Keys add = { { "Version", "Version" }, { "devtype", "DevType2" },
        { "manufacturer", "Manufacturer" }, { "softversion", "SoftVersion" },
        { "DevTypeULLlo", "u64devType_Low" }, { "DevTypeULLhi", "u64devType_High" } };
    const Keys alias = { { "ChnNo", "ChnNo" }, { "devalias", "DevAlias" }, { "aliaspos", "AliasPos" },
        { "poeflag", "poeflag" }, { "poePhyMode", "poePhyMode" } };
    const Json::Value& ch = answer[kChannel];
    Json::Value e(Json::objectValue);
    e["boundchannel"] = kChannel;
    for (const Keys* keys : { &both, type == 0 ? &add : &alias }) {
        for (const auto& [set_key, answer_key] : *keys)
            e[set_key] = ch[answer_key];
    }
    Json::Value wrapped(Json::objectValue);
    wrapped["type"] = type;
    if (type == 0) {
        wrapped["data"].append(e);
        return wrapped;
    }
    // The mask is answered as "a.b.c.d" and set octet by octet.
    unsigned octets[4] = {};
    std::sscanf(ch["mask"].asCString(), "%u.%u.%u.%u", &octets[0], &octets[1], &octets[2], &octets[3]);
    for (int i = 0; i < 4; ++i)
        e["netmask_" + std::to_string(i)] = octets[i];
    wrapped["data"] = e;
    return wrapped;
}

std::vector<Case> cases()
{
    auto with_key = [](const Json::Value& answer) {
        Json::Value data = answer;
        data["key"] = 1;
        return data;
    };
    const std::vector<int> network = { VLNET_PARAM_NETWORK, VLNET_PARAM_IPV6, VLNET_PARAM_RTSP };
    return {
        { VLNET_PARAM_VERSION, "2000", kRecorder, 900, "{}", 2000, nullptr, { "DeviceID" } },
        { VLNET_PARAM_STORAGE, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_USERS, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_IMAGE, "0..254", kRecorder, kChannel, "", kChannel, with_key },
        { VLNET_PARAM_IMAGE, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_NETWORK, "2000", kCamera, 1000, "", 2000, nullptr, {}, network },
        { VLNET_PARAM_MOTION, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_ALARM_IN, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_RECORD_CONFIG, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_RECORD_PLAN, "2000", kRecorder, 1000, "", 2000 },
        // "hybirdEnable" and "ExtendLanguageMask".
        { VLNET_PARAM_TIME, "2000", kRecorder, 1000, "", 2000, nullptr, {}, {},
            { { 80, 1 }, { 84, 0x44 }, { 85, 0x33 }, { 86, 0x22 }, { 87, 0x11 } } },
        { VLNET_PARAM_IP_CHANNELS, "2000, type 0", kRecorder, 1000, "", 2000,
            [](const Json::Value& a) { return ip_channel(a, 0); } },
        { VLNET_PARAM_IP_CHANNELS, "2000, type 1", kRecorder, 1000, "", 2000,
            [](const Json::Value& a) { return ip_channel(a, 1); } },
        { VLNET_PARAM_MAIN_STREAM, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_SUB_STREAM, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_MOBILE_STREAM, "2000", kRecorder, 1000, "", 2000 },
        // "ShowLiveFpsFlag" and "signalStrength" of channel 0.
        { VLNET_PARAM_OSD, "2000", kRecorder, 1000, "", 2000, nullptr, {}, {}, { { 70, 1 }, { 71, 3 } } },
        { VLNET_PARAM_PRODUCT_INFO, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_LIVE, "0..254", kRecorder, kChannel, "", kChannel },
        { VLNET_PARAM_PIR, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_CLOUD_STORAGE, "2000", kRecorder, 1000, "", 2000 },
        { VLNET_PARAM_ALARM_STREAM, "2000", kRecorder, 1000, "", 2000, nullptr, {},
            { VLNET_PARAM_ALARM_STREAM, VLNET_PARAM_MAIN_STREAM } },
        { VLNET_PARAM_LIVE_CHANNEL, "0..254", kRecorder, kChannel, "", kChannel },
        { VLNET_PARAM_FLOOD_LIGHT, "2000", kRecorder, 1000, "", 2000 },
    };
}

// The table's rows that keep a key or never write it, by set: those keys.
using SetName = std::pair<int, std::string>;
std::map<SetName, std::vector<std::string>> kept_keys()
{
    std::map<SetName, std::vector<std::string>> out;
    for (const integrating_tables::Row& row : integrating_tables::key_rules(VL_INTEGRATING_DOC)) {
        if (row.rule.rfind("kept", 0) != 0 && row.rule.rfind("not written", 0) != 0)
            continue;
        auto& keys = out[{ row.message, row.set }];
        keys.insert(keys.end(), row.keys.begin(), row.keys.end());
    }
    return out;
}

// `keys` taken out of `data`: of an object, of every element of an array,
// of the object or array under "data" (530); "a.b" is member b of object a.
void leave_out(Json::Value& data, const std::vector<std::string>& keys)
{
    if (data.isArray()) {
        for (Json::Value& element : data)
            leave_out(element, keys);
        return;
    }
    if (!data.isObject())
        return;
    if (data.isMember("type") && data.isMember("data"))
        return leave_out(data["data"], keys);
    for (const std::string& key : keys) {
        const size_t dot = key.find('.');
        if (dot == std::string::npos)
            data.removeMember(key);
        else if (data[key.substr(0, dot)].isObject())
            data[key.substr(0, dot)].removeMember(key.substr(dot + 1));
    }
}

// How many of `keys` `data` holds with a value a set of zeros would not
// leave (not 0, "", false or all zeros), anywhere in it.
int telling(const Json::Value& data, const std::vector<std::string>& keys)
{
    std::function<bool(const Json::Value&)> nonzero = [&](const Json::Value& v) {
        if (v.isArray() || v.isObject()) {
            for (const Json::Value& m : v)
                if (nonzero(m))
                    return true;
            return false;
        }
        if (v.isString())
            return !v.asString().empty();
        if (v.isBool())
            return v.asBool();
        return v.isNumeric() && v.asDouble() != 0.0;
    };
    if (data.isArray()) {
        int n = 0;
        for (const Json::Value& element : data)
            n += telling(element, keys);
        return n;
    }
    if (!data.isObject())
        return 0;
    if (data.isMember("type") && data.isMember("data"))
        return telling(data["data"], keys);
    int n = 0;
    for (const std::string& key : keys) {
        const size_t dot = key.find('.');
        const Json::Value& v = dot == std::string::npos
            ? data[key]
            : vljson::member(data[key.substr(0, dot)], key.substr(dot + 1).c_str());
        n += nonzero(v) ? 1 : 0;
    }
    return n;
}

class FreshHandleSetLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(2, 47);
        set(kRecorder, full_recorder_state());
        set(kCamera, camera_state());
    }

    // What device n holds of the page: its state, the records of the
    // page's messages alone, without its count of open sessions (each
    // handle has one).
    static Json::Value held(int n, const std::vector<int>& messages)
    {
        Json::Value s = state(n);
        s.removeMember("sessions");
        Json::Value params(Json::arrayValue);
        for (const Json::Value& p : s["params"]) {
            if (std::find(messages.begin(), messages.end(), p["msg"].asInt()) != messages.end())
                params.append(p);
        }
        s["params"] = params;
        return s;
    }
    // The messages of device n's parameter requests of `what` since its
    // list was last emptied (takeReceived).
    static std::vector<int> messages_of(int n, const char* what)
    {
        std::vector<int> out;
        for (const Json::Value& e : received(n, what))
            out.push_back(e["msg"].asInt());
        return out;
    }
};

TEST_F(FreshHandleSetLab, EverySetThatKeepsAKeyHasACase)
{
    std::set<SetName> covered;
    for (const Case& c : cases())
        covered.insert({ c.message, c.set });
    for (const auto& [set, keys] : kept_keys())
        EXPECT_TRUE(covered.count(set))
            << set.first << " (" << set.second << ") keeps \"" << keys.front() << "\" and has no case";
    for (const SetName& set : covered)
        EXPECT_TRUE(kept_keys().count(set)) << set.first << " (" << set.second << ") keeps no key";
}

TEST_F(FreshHandleSetLab, AFreshHandleSetsOverWhatTheDeviceHoldsOrSendsNothing)
{
    const auto table = kept_keys();
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::to_string(c.message) + " (" + c.set + ")");
        const auto row = table.find({ c.message, c.set });
        if (row == table.end())
            continue; // EverySetThatKeepsAKeyHasACase says so
        std::vector<std::string> left_out;
        for (const std::string& key : row->second) {
            if (std::find(c.given.begin(), c.given.end(), key) == c.given.end())
                left_out.push_back(key);
        }
        const std::vector<int> pages = c.stored.empty() ? std::vector<int> { c.message } : c.stored;

        // A handle that queried the page sets it with the row's keys left
        // out: what the device then holds is the reference.
        Login queried;
        log_in(queried, c.device);
        if (!c.seed.empty()) {
            // The device keeps its record from a first write on.
            const Json::Value first = query(queried.dev, c.message, c.query_type, c.query_data).second;
            ASSERT_EQ(set_page(queried.dev, c.message, first, c.set_type), vl_success);
            Bytes record = stored(c.device, c.message, 0);
            ASSERT_FALSE(record.empty());
            for (const auto& [at, value] : c.seed)
                record.at(at) = value;
            store(c.device, c.message, 0, record);
        }
        auto [result, answer] = query(queried.dev, c.message, c.query_type, c.query_data);
        ASSERT_EQ(result, vl_success);
        Json::Value data = c.data ? c.data(answer) : answer;
        EXPECT_GT(telling(data, left_out), 0) << "the device holds nothing to tell from zeros";
        leave_out(data, left_out);
        ASSERT_EQ(set_page(queried.dev, c.message, data, c.set_type), vl_success)
            << vljson::write_compact(data).substr(0, 300);
        const Json::Value reference = held(c.device, pages);

        // A fresh handle: it queries the page first and leaves the device
        // as the queried handle did.
        {
            Login fresh;
            log_in(fresh, c.device);
            takeReceived(c.device, "");
            EXPECT_EQ(set_page(fresh.dev, c.message, data, c.set_type), vl_success);
            const std::vector<int> queries = messages_of(c.device, "QUERY_PARAM");
            EXPECT_NE(std::find(queries.begin(), queries.end(), c.message), queries.end()) << "queried first";
            EXPECT_FALSE(messages_of(c.device, "SET_PARAM").empty());
            takeReceived(c.device, "");
            const Json::Value now = held(c.device, pages);
            EXPECT_TRUE(now == reference) << differences(now, reference);
        }

        // A fresh handle whose first query the device refuses, or fails:
        // the set answers so, and the device gets nothing.
        const std::pair<int, int> refusals[] = { { -6, vl_no_right }, { -2, vl_fail } };
        for (const auto& [code, answered] : refusals) {
            SCOPED_TRACE(code);
            Login refused;
            log_in(refused, c.device);
            param_faults(c.device,
                R"({")" + std::to_string(c.message) + R"(": {"query": )" + std::to_string(code) + "}}");
            takeReceived(c.device, "");
            EXPECT_EQ(set_page(refused.dev, c.message, data, c.set_type), answered);
            param_faults(c.device, "{}");
            EXPECT_TRUE(messages_of(c.device, "SET_PARAM").empty()) << "nothing sent";
            const Json::Value now = held(c.device, pages);
            EXPECT_TRUE(now == reference) << "the device as it was\n" << differences(now, reference);
        }
    }
}

} // namespace fresh_handle_set_lab_test

} // namespace fresh_handle_set_lab_test
