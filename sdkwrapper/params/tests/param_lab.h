#pragma once
// What the parameter pages' lab tests share: simulated devices logged in
// through the library, their pages read with vl_query_param and written
// with vl_set_param.
#include "common/hex.h"
#include "common/json.h"
#include "core/device.h"
#include "params/ParamRegistry.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <cstring>
#include <gtest/gtest.h>
#include <json/json.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The devsim state of a recorder of `channels` IP channels, CH1 on.
inline Json::Value recorder_state(int channels)
{
    Json::Value s(Json::objectValue);
    s["kind"] = "nvr";
    s["analog_channels"] = 0;
    for (int c = 0; c < channels; ++c)
        s["channels"][c]["name"] = "CH" + std::to_string(c + 1);
    return s;
}

// The devsim state of a recorder of four IP channels (CH1 on) with four
// alarm inputs and two disks, and of a camera.
inline Json::Value full_recorder_state()
{
    Json::Value s = recorder_state(4);
    s["alarm_in"] = 4;
    s["disks"] = 2;
    return s;
}
inline Json::Value camera_state()
{
    Json::Value s(Json::objectValue);
    s["kind"] = "ipc";
    return s;
}

// The members of two values that differ, one line each, as a text for a
// failure.
inline std::string differences(const Json::Value& got, const Json::Value& want, const std::string& at = "")
{
    if (got == want)
        return std::string();
    if (!got.isObject() || !want.isObject()) {
        if (got.isArray() && want.isArray() && got.size() == want.size()) {
            std::string out;
            for (Json::ArrayIndex i = 0; i < got.size(); ++i)
                out += differences(got[i], want[i], at + "/" + std::to_string(i));
            return out;
        }
        return at + ": " + vljson::write_compact(got).substr(0, 400) + " where "
            + vljson::write_compact(want).substr(0, 400) + "\n";
    }
    std::set<std::string> keys;
    for (const std::string& k : got.getMemberNames())
        keys.insert(k);
    for (const std::string& k : want.getMemberNames())
        keys.insert(k);
    std::string out;
    for (const std::string& k : keys)
        out += differences(got[k], want[k], at + "/" + k);
    return out;
}

class ParamLab : public lab_session::DeviceLab
{
protected:
    // The lab with `devices` generated devices of `seed`, all of them
    // active, with devsim's `extra` arguments, and the library's parameter
    // table.
    static void startParamLab(int devices, int seed, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = { "--generate", std::to_string(devices), "--seed",
            std::to_string(seed), "--inactive-percent", "0" };
        args.insert(args.end(), extra.begin(), extra.end());
        startLab(vltest::kPatientTimes, args);
        param_registry().SetTable(DefaultParamTable());
    }

    struct Login {
        device* dev = vl_create_device();
        lab_session::Session session;
        ~Login() { vl_destroy_device(dev); }
    };
    // The nth login of the session object (a login again reports anew).
    static void log_in(Login& l, int n, int nth = 1)
    {
        ASSERT_EQ(login(l.dev, l.session, n), vl_success);
        ASSERT_TRUE(l.session.wait_status("success", nth)) << l.session.status_list();
    }

    // A page's answer, parsed when the call succeeded; "data" goes with the
    // request when not empty.
    static std::pair<int, Json::Value> query(
        device* d, int message, int type = 1000, const std::string& data = "")
    {
        Json::Value request(Json::objectValue);
        request["message"] = message;
        request["type"] = type;
        if (!data.empty())
            request["data"] = data;
        std::vector<char> out(1 << 20);
        const int r = vl_query_param(d, vljson::write_compact(request).c_str(), out.data(), int(out.size()));
        return { r, r == vl_success ? lab_session::parse(out.data()) : Json::Value() };
    }
    static int set_page(device* d, int message, const Json::Value& data, int type = 2000)
    {
        const std::string json
            = R"({"message": )" + std::to_string(message) + R"(, "type": )" + std::to_string(type) + "}";
        return vl_set_param(d, json.c_str(), vljson::write_compact(data).c_str());
    }

    // Device n's results of its parameter requests in place of its
    // answers (devsim's `param_faults`; "{}" clears them).
    static void param_faults(int n, const std::string& faults)
    {
        sim->must(R"({"cmd":"fault","device":)" + std::to_string(n) + R"(,"param_faults":)" + faults + "}");
    }

    using Bytes = std::vector<uint8_t>;
    // The device stores a page of one structure under a key of its own:
    // any key of the message will do.
    static constexpr int kAnyKey = -100;
    static constexpr int kHeader = -1; // the header of a page with records

    // The record device n stores of `message` under `key` (a channel,
    // kHeader, or kAnyKey for a page of one structure); empty when it has
    // none.
    static Bytes stored(int n, int message, int key)
    {
        const Json::Value device = state(n);
        for (const Json::Value& p : device["params"]) {
            if (p["msg"].asInt() == message && (key == kAnyKey || p["channel"].asInt() == key))
                return vlhex::from_hex(p["hex"].asString()).value_or(Bytes());
        }
        return {};
    }
    // Device n's record of `message` under `key` replaced by `bytes`, as
    // the device's own: through the control channel, as another client's
    // set would leave it.
    static void store(int n, int message, int key, const Bytes& bytes)
    {
        Json::Value record(Json::objectValue);
        record["msg"] = message;
        record["channel"] = key;
        record["hex"] = vlhex::to_hex(bytes.data(), bytes.size());
        Json::Value s(Json::objectValue);
        s["params"].append(record);
        set(n, s);
    }

    // The records of `command` and its header (`header_size` bytes, none
    // for 0) as the program's own reads ask for them: every channel,
    // straight from the network SDK. False when the query failed.
    static bool raw_read(
        device* d, int command, int size, int header_size, std::vector<Bytes>& records, Bytes& header)
    {
        struct Collect {
            size_t size;
            size_t header_size;
            std::vector<Bytes> records;
            Bytes header;
            static int VLNET_CALL append(const void* record, void* user)
            {
                auto* c = static_cast<Collect*>(user);
                const auto* b = static_cast<const uint8_t*>(record);
                c->records.emplace_back(b, b + c->size);
                return 0;
            }
            static void VLNET_CALL copy_header(const void* h, void* user)
            {
                auto* c = static_cast<Collect*>(user);
                const auto* b = static_cast<const uint8_t*>(h);
                c->header.assign(b, b + c->header_size);
            }
        } collect { size_t(size), size_t(header_size), {}, {} };
        VLNET_CHANNEL_MASK all;
        all.size = sizeof all;
        for (uint32_t& w : all.mask)
            w = 0xFFFFFFFFu;
        VLNET_QUERY_PARAM q;
        std::memset(&q, 0, sizeof q);
        q.command = command;
        q.channels = &all;
        q.header_size = header_size;
        q.header_callback = header_size ? &Collect::copy_header : nullptr;
        q.record_size = size;
        q.record_callback = &Collect::append;
        q.user = &collect;
        if (VLNetQueryParam(d->login_handle(), &q) != 1)
            return false;
        records = std::move(collect.records);
        header = std::move(collect.header);
        return true;
    }
    // The records of `command` of a message without a header.
    static std::vector<Bytes> raw_records(device* d, int command, int size)
    {
        std::vector<Bytes> records;
        Bytes header;
        EXPECT_TRUE(raw_read(d, command, size, 0, records, header));
        return records;
    }

    // The message of every page of the library's table, in its order.
    static std::vector<int> registry_messages()
    {
        std::vector<int> out;
        for (const ParamRegistryEntry& entry : DefaultParamTable())
            out.push_back(entry.message);
        return out;
    }

    // Everything device n received since its list was last emptied, oldest
    // first; the list is emptied.
    static Json::Value take_all_received(int n)
    {
        Json::Value r(Json::objectValue);
        r["cmd"] = "received";
        r["device"] = n;
        r["clear"] = true;
        return sim->must(r)["received"];
    }
};
