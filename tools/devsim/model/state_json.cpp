/*
 * Converts simulated devices to and from JSON for the state file and for partial updates. Each
 * *ToJson function writes one section of a device, and each apply* function reads only the keys
 * present, using an exact-policy vljson::reader whose first failure becomes the caller's error
 * through stateReport. applyDeviceJson goes through the sections in a fixed order: the top-level
 * scalars, dev_id, channels, users, network, record, faults, upgrade plan and password rules, then
 * each StatePart's load. loadDevices starts every listed device from a generated one and applies
 * its object on top. saveDevices writes the non-runtime JSON of every device through a temporary
 * file.
 */
#include "model/state_json.h"

#include "common/hex.h"
#include "common/json.h"
#include "model/generate.h"
#include "model/record_fields.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace devsim
{

namespace
{

// Writes the five right flags under the same keys that applyUser reads back from a user's "rights"
// object.
Json::Value rightsToJson(const Rights& r)
{
    Json::Value o(Json::objectValue);
    o["preview"] = r.preview;
    o["playback"] = r.playback;
    o["backup"] = r.backup;
    o["ptz"] = r.ptz;
    o["settings"] = r.settings;
    return o;
}

// Writes straight into `u`, with no copy. "password_hex" is read after "password", so when both
// are given the hex bytes win. The nested rights are touched only once every top-level member has
// read cleanly.
bool applyUser(User& u, const Json::Value& v, std::string* error, const std::string& where)
{
    vljson::reader r = stateReader(v, where);
    r.read("password", u.password);
    // A password that is no UTF-8 (Latin-1 bytes from 0x80 up) is kept as hex.
    std::string hex;
    // The hex is applied only when the read succeeds and the member was found. Bad hex marks the
    // reader as failed, and `u.password` keeps whatever "password" gave it.
    if (r.read("password_hex", hex) && r.found()) {
        auto bytes = vlhex::from_hex(hex);
        if (!bytes)
            r.fail("password_hex", "hex");
        else
            u.password.assign(bytes->begin(), bytes->end());
    }
    r.read("admin", u.admin);
    r.read("enabled", u.enabled);
    // Top-level errors are reported before the rights are read, so a bad "admin" leaves the rights
    // unchanged.
    if (!stateReport(r, error))
        return false;
    // The failure is recorded on the outer reader, so the error names "<where>rights". A second
    // reader with the prefix "<where>rights." then names nested keys, such as
    // "users[0].rights.ptz".
    if (r.has("rights")) {
        if (!v["rights"].isObject()) {
            r.fail("rights", "an object");
            return stateReport(r, error);
        }
        vljson::reader rr = stateReader(v["rights"], where + "rights.");
        rr.read("preview", u.rights.preview);
        rr.read("playback", u.rights.playback);
        rr.read("backup", u.rights.backup);
        rr.read("ptz", u.rights.ptz);
        rr.read("settings", u.rights.settings);
        return stateReport(rr, error);
    }
    return true;
}

} // namespace

vljson::reader stateReader(const Json::Value& v, std::string where)
{
    // Device state is read member by member in its own type; the first
    // member that is not names itself in the error.
    return vljson::reader(v, vljson::policy::exact, std::move(where));
}

// On success `error` is left untouched. A null `error` only drops the message, and the reader's
// state still decides the result.
bool stateReport(const vljson::reader& r, std::string* error)
{
    if (!r.ok() && error)
        *error = r.error();
    return r.ok();
}

// Both `where` and `key` prefix the message, in that order.
bool readStateHex(const Json::Value& v, const char* key, std::uint8_t* out, std::size_t size,
    std::string* error, const std::string& where)
{
    // An absent key counts as success, and `out` is not written.
    if (!vljson::has(v, key))
        return true;
    // A non-string value, bad hex and a wrong length all end in the same message. For example,
    // with `size` 6, the string "0a0b0c" decodes to 3 bytes and fails. `out` is written only after
    // the length matches.
    auto bytes = v[key].isString() ? vlhex::from_hex(v[key].asString()) : std::nullopt;
    if (!bytes || bytes->size() != size) {
        if (error)
            *error = where + key + " must be " + std::to_string(size) + " bytes in hex";
        return false;
    }
    std::copy(bytes->begin(), bytes->end(), out);
    return true;
}

// Writes every member. The keys match those that applyNetworkJson reads.
Json::Value networkToJson(const Network& n)
{
    Json::Value o(Json::objectValue);
    o["ip"] = n.ip;
    o["mask"] = n.mask;
    o["gateway"] = n.gateway;
    o["dns1"] = n.dns1;
    o["dns2"] = n.dns2;
    o["dhcp"] = n.dhcp;
    o["pppoe"] = n.pppoe;
    o["media_port"] = n.mediaPort;
    o["web_port"] = n.webPort;
    o["https_port"] = n.httpsPort;
    o["rtsp_port"] = n.rtspPort;
    o["ipv6"] = n.ipv6;
    return o;
}

bool applyNetworkJson(Network& n, const Json::Value& v, std::string* error)
{
    if (!v.isObject()) {
        if (error)
            *error = "network must be an object";
        return false;
    }
    // Read into a copy: a bad member leaves the network as it was.
    Network copy = n;
    vljson::reader r = stateReader(v, "network.");
    r.read("ip", copy.ip);
    r.read("mask", copy.mask);
    r.read("gateway", copy.gateway);
    r.read("dns1", copy.dns1);
    r.read("dns2", copy.dns2);
    r.read("dhcp", copy.dhcp);
    r.read("pppoe", copy.pppoe);
    // The media and web ports must be 1 to 65535, while the https and rtsp ports also accept 0.
    r.read("media_port", copy.mediaPort, 1, 65535);
    r.read("web_port", copy.webPort, 1, 65535);
    r.read("https_port", copy.httpsPort, 0, 65535);
    r.read("rtsp_port", copy.rtspPort, 0, 65535);
    r.read("ipv6", copy.ipv6);
    if (!stateReport(r, error))
        return false;
    // Commits only after every member has passed.
    n = std::move(copy);
    return true;
}

// The five base members are always written. Every other member is written only when it differs
// from its default.
Json::Value faultsToJson(const Faults& f)
{
    Json::Value o(Json::objectValue);
    o["refuse_login"] = f.refuseLogin;
    o["drop"] = f.dropReplies;
    o["delay_ms"] = f.delayMs;
    o["offline"] = f.offline;
    o["empty_params"] = f.emptyParams;
    // Written only when on, so that files of earlier runs save back the same.
    if (f.wideAlarmRecords)
        o["wide_alarm_records"] = true;
    // An optional code: when it is unset, no key is written, and loading null resets it.
    if (f.savePasswordCode)
        o["save_password_code"] = *f.savePasswordCode;
    // Files of earlier runs have none: written only when there are some.
    if (!f.params.empty()) {
        Json::Value params(Json::objectValue);
        for (const auto& [message, p] : f.params) {
            Json::Value e(Json::objectValue);
            e["query"] = p.query;
            e["defaults"] = p.defaults;
            e["set"] = p.set;
            // Files of earlier runs have neither: written only when set.
            if (!p.setAnswer.empty())
                e["set_answer"] = p.setAnswer;
            if (p.setAnswerDelayMs)
                e["set_answer_delay_ms"] = p.setAnswerDelayMs;
            if (p.empty)
                e["empty"] = true;
            if (!p.queryAnswer.empty())
                e["query_answer"] = p.queryAnswer;
            // Message numbers become decimal string keys, which applyFaultsJson parses back with
            // strtol.
            params[std::to_string(message)] = e;
        }
        o["param_faults"] = params;
    }
    if (!f.afterWrite.empty())
        o["after_write"] = f.afterWrite;
    if (!f.commands.empty()) {
        Json::Value commands(Json::objectValue);
        for (const auto& [name, c] : f.commands) {
            Json::Value e(Json::objectValue);
            if (!c.answer.empty())
                e["answer"] = c.answer;
            if (c.delayMs)
                e["answer_delay_ms"] = c.delayMs;
            // A command whose answer and delay are both at their defaults is still written as {},
            // so it stays listed.
            commands[name] = e;
        }
        o["command_faults"] = commands;
    }
    return o;
}

// Everything is read into `copy`, and `f` is assigned only at the end. Any failure therefore
// leaves the device's faults unchanged.
bool applyFaultsJson(Faults& f, const Json::Value& v, std::string* error)
{
    Faults copy = f;
    vljson::reader r = stateReader(v, "faults.");
    // Limits refuse_login to 0 to 999.
    r.read("refuse_login", copy.refuseLogin, 0, 999);
    r.read("drop", copy.dropReplies);
    r.read("delay_ms", copy.delayMs, 0, 600000);
    r.read("offline", copy.offline);
    r.read("empty_params", copy.emptyParams);
    r.read("wide_alarm_records", copy.wideAlarmRecords);
    // null: the device's own codes again.
    std::int32_t code = 0;
    // An explicit null resets the code. Otherwise an integer, when it is present and read cleanly,
    // sets it.
    if (v.isMember("save_password_code") && v["save_password_code"].isNull())
        copy.savePasswordCode.reset();
    else if (r.read("save_password_code", code) && r.found())
        copy.savePasswordCode = code;
    // Reader errors stop the call here, before the nested maps are parsed.
    if (!stateReport(r, error))
        return false;
    // {"<message>": {"query", "defaults", "set"}}: results -1 to -6, 0 none,
    // the fate of the set's answer ("set_answer", "set_answer_delay_ms") and
    // of a query's ("query_answer"), and whether its queries succeed with no
    // record ("empty"); an empty object clears them.
    if (v.isMember("param_faults")) {
        // Each of the two lambdas prefixes its message with its own section, "faults.param_faults:
        // " and "faults.command_faults: ".
        const Json::Value& pf = v["param_faults"];
        auto bad = [&](const std::string& why) {
            if (error)
                *error = "faults.param_faults: " + why;
            return false;
        };
        if (!pf.isObject())
            return bad("an object by message number");
        // The whole map is replaced: it is cleared, then refilled from the given names. Messages
        // that are not listed lose their faults, and an empty object clears them all.
        copy.params.clear();
        for (const auto& name : pf.getMemberNames()) {
            char* end = nullptr;
            // The name must parse completely as a decimal number. "12a" leaves `end` on "a" and is
            // rejected, and "" is rejected outright.
            const long message = std::strtol(name.c_str(), &end, 10);
            const Json::Value& e = pf[name];
            if (name.empty() || *end || !e.isObject())
                return bad("\"" + name + "\" is not a message with an object");
            // A fresh ParamFault, so fields not given take their defaults rather than the
            // message's earlier values.
            Faults::ParamFault p;
            // The three result fields share one check through pointer slots: each must be an int
            // from -6 to 0. For example, -7 fails, and so does 1.
            for (auto [key, slot] : { std::pair<const char*, int*> { "query", &p.query },
                     { "defaults", &p.defaults }, { "set", &p.set } }) {
                if (!e.isMember(key))
                    continue;
                if (!e[key].isInt() || e[key].asInt() < -6 || e[key].asInt() > 0)
                    return bad(name + "." + key + " must be a result from -6 to 0");
                *slot = e[key].asInt();
            }
            // set_answer takes "", "drop", "reset" or "hold". The query_answer below does not take
            // "reset".
            if (e.isMember("set_answer")) {
                const Json::Value& a = e["set_answer"];
                if (!a.isString()
                    || (a.asString() != "" && a.asString() != "drop" && a.asString() != "reset"
                        && a.asString() != "hold"))
                    return bad(name + ".set_answer must be \"\", \"drop\", \"reset\" or \"hold\"");
                p.setAnswer = a.asString();
            }
            if (e.isMember("query_answer")) {
                const Json::Value& a = e["query_answer"];
                if (!a.isString() || (a.asString() != "" && a.asString() != "drop" && a.asString() != "hold"))
                    return bad(name + ".query_answer must be \"\", \"drop\" or \"hold\"");
                p.queryAnswer = a.asString();
            }
            if (e.isMember("set_answer_delay_ms")) {
                const Json::Value& ms = e["set_answer_delay_ms"];
                // The same 0 to 600000 ms limit as the other delays in this file.
                if (!ms.isInt() || ms.asInt() < 0 || ms.asInt() > 600000)
                    return bad(name + ".set_answer_delay_ms must be 0 to 600000");
                p.setAnswerDelayMs = ms.asInt();
            }
            if (e.isMember("empty")) {
                if (!e["empty"].isBool())
                    return bad(name + ".empty must be true or false");
                p.empty = e["empty"].asBool();
            }
            // Two names that parse to the same number, such as "7" and "07", share one entry. The
            // later name in getMemberNames order wins.
            copy.params[int(message)] = p;
        }
    }
    // {"REMOTE_TEST": {"answer", "answer_delay_ms"}}: the fate of a
    // command's answer once the device acted on it; {} clears them.
    if (v.isMember("command_faults")) {
        const Json::Value& cf = v["command_faults"];
        auto bad = [&](const std::string& why) {
            if (error)
                *error = "faults.command_faults: " + why;
            return false;
        };
        if (!cf.isObject())
            return bad("an object by command name");
        // Replaced whole, exactly like param_faults.
        copy.commands.clear();
        for (const auto& name : cf.getMemberNames()) {
            const Json::Value& e = cf[name];
            if (name.empty() || !e.isObject())
                return bad("\"" + name + "\" is not a command with an object");
            // Starts from a default AnswerFault, not from the command's earlier one.
            Faults::AnswerFault c;
            if (e.isMember("answer")) {
                const Json::Value& a = e["answer"];
                if (!a.isString()
                    || (a.asString() != "" && a.asString() != "drop" && a.asString() != "reset"
                        && a.asString() != "hold"))
                    return bad(name + ".answer must be \"\", \"drop\", \"reset\" or \"hold\"");
                c.answer = a.asString();
            }
            if (e.isMember("answer_delay_ms")) {
                const Json::Value& ms = e["answer_delay_ms"];
                if (!ms.isInt() || ms.asInt() < 0 || ms.asInt() > 600000)
                    return bad(name + ".answer_delay_ms must be 0 to 600000");
                c.delayMs = ms.asInt();
            }
            // Keyed by the command name exactly as it is written.
            copy.commands[name] = c;
        }
    }
    // "after_write": the fate of the logins ("login") or the parameter
    // queries ("query") that come once the device took a write; set anew,
    // it waits for the next write.
    if (v.isMember("after_write")) {
        const Json::Value& a = v["after_write"];
        // The value "" is accepted and leaves afterWrite empty.
        if (!a.isString() || (a.asString() != "" && a.asString() != "login" && a.asString() != "query")) {
            if (error)
                *error = "faults.after_write must be \"\", \"login\" or \"query\"";
            return false;
        }
        copy.afterWrite = a.asString();
        copy.wroteSince = false;
    }
    // Commits the whole copy, including the reader's scalars and both maps.
    f = copy;
    return true;
}

// Always writes every member. deviceToJson also calls it on a default plan to decide whether to
// save the plan at all.
Json::Value upgradePlanToJson(const UpgradePlan& u)
{
    Json::Value o(Json::objectValue);
    o["version"] = u.version;
    o["same_version"] = u.sameVersion;
    o["flash_ms"] = u.flashMs;
    o["flash_hold"] = u.flashHold;
    o["reboot_ms"] = u.rebootMs;
    o["never_back"] = u.neverBack;
    o["back_inactive"] = u.backInactive;
    // The two size fields are written as Json::Int64, since their range reaches 1ll << 40
    // (1099511627776).
    o["drop_after"] = Json::Int64(u.dropAfter);
    o["vlnet_result"] = u.vlnetResult;
    o["max_size"] = Json::Int64(u.maxSize);
    o["require_head"] = u.requireHead;
    Json::Value percents(Json::arrayValue);
    for (int p : u.ipcPercents)
        percents.append(p);
    o["ipc_percents"] = percents;
    Json::Value states(Json::objectValue);
    for (const auto& [channel, state] : u.ipcStates)
        states[std::to_string(channel)] = state;
    o["ipc_states"] = states;
    return o;
}

bool applyUpgradePlanJson(UpgradePlan& u, const Json::Value& v, std::string* error)
{
    // Read into a copy and committed only at the end, so a failure leaves `u` as it was.
    UpgradePlan copy = u;
    vljson::reader r = stateReader(v, "upgrade_plan.");
    r.read("version", copy.version);
    r.read("same_version", copy.sameVersion);
    r.read("flash_ms", copy.flashMs, 0, 600000);
    r.read("flash_hold", copy.flashHold);
    r.read("reboot_ms", copy.rebootMs, 0, 600000);
    r.read("never_back", copy.neverBack);
    r.read("back_inactive", copy.backInactive);
    r.read("drop_after", copy.dropAfter, 0, 1ll << 40);
    r.read("vlnet_result", copy.vlnetResult, 0, 999);
    // max_size must be at least 1, while drop_after may be 0.
    r.read("max_size", copy.maxSize, 1, 1ll << 40);
    r.read("require_head", copy.requireHead);
    if (!stateReport(r, error))
        return false;
    // 400 and 401: codes the client does not know.
    if (copy.vlnetResult != 0 && copy.vlnetResult != 390
        && !(copy.vlnetResult >= 392 && copy.vlnetResult <= 401 && copy.vlnetResult != 394)
        && copy.vlnetResult != 764) {
        *error = "upgrade_plan.vlnet_result must be 0, 390, 392, 393, 395 to 401 or 764";
        // Reached for values such as 391 or 394: they pass the read's 0 to 999 range but are not
        // in the list. The range 392 to 401 skips only 394, so 395 and 400 pass.
        return false;
    }
    // Replaces the whole list. An empty array is accepted and clears it.
    if (r.has("ipc_percents")) {
        const Json::Value& list = v["ipc_percents"];
        // A list may hold up to 256 entries, each from 0 to 255. The first bad entry stops the
        // loop, and the partial list is dropped.
        bool ok = list.isArray() && list.size() <= 256;
        std::vector<int> percents;
        for (Json::ArrayIndex i = 0; ok && i < list.size(); ++i) {
            ok = list[i].isInt() && list[i].asInt() >= 0 && list[i].asInt() <= 255;
            if (ok)
                percents.push_back(list[i].asInt());
        }
        if (!ok) {
            *error = "upgrade_plan.ipc_percents must be an array of up to 256 bytes (0 to 255)";
            return false;
        }
        copy.ipcPercents = percents;
    }
    if (r.has("ipc_states")) {
        const Json::Value& states = v["ipc_states"];
        bool ok = states.isObject();
        std::map<int, int> out;
        // When the value is not an object, the loop runs over an empty list, so `ok` stays false
        // and the error follows.
        for (const auto& name : ok ? states.getMemberNames() : std::vector<std::string> {}) {
            char* end = nullptr;
            const long channel = std::strtol(name.c_str(), &end, 10);
            const Json::Value& state = states[name];
            // A channel must be 0 to 543 and a state 0 to 255. One bad pair rejects the whole
            // object. An empty object passes and clears the map.
            ok = ok && !name.empty() && !*end && channel >= 0 && channel <= 543 && state.isInt()
                && state.asInt() >= 0 && state.asInt() <= 255;
            if (ok)
                out[int(channel)] = state.asInt();
        }
        if (!ok) {
            *error = "upgrade_plan.ipc_states must map channels (0 to 543) to states (0 to 255)";
            return false;
        }
        copy.ipcStates = out;
    }
    u = copy;
    return true;
}

// Writes straight into `ch`. applyDeviceJson passes a per-element copy and commits the channel
// list only when every element succeeds. The steps run in order: scalars, abilities_arr, alarms,
// then each part's loadChannel. The first failure ends the call.
bool applyChannelJson(
    Channel& ch, const Json::Value& v, const StateParts& parts, std::string* error, const std::string& where)
{
    vljson::reader r = stateReader(v, where);
    r.read("name", ch.name);
    r.read("online", ch.online);
    r.read("abilities", ch.abilities);
    r.read("abilities_ex", ch.abilitiesEx);
    if (!stateReport(r, error))
        return false;
    if (r.has("abilities_arr")) {
        const Json::Value& words = v["abilities_arr"];
        // The array replaces all 8 words instead of merging them. For example, [5] yields
        // {5,0,0,0,0,0,0,0}, and an empty array zeroes all eight.
        std::array<std::uint32_t, 8> out {};
        bool ok = words.isArray() && words.size() <= 8;
        for (Json::ArrayIndex k = 0; ok && k < words.size(); ++k) {
            ok = words[k].isUInt();
            if (ok)
                out[k] = words[k].asUInt();
        }
        if (!ok) {
            r.fail("abilities_arr", "an array of up to 8 words");
            return stateReport(r, error);
        }
        ch.abilitiesArr = out;
    }
    if (r.has("alarms")) {
        if (!v["alarms"].isObject()) {
            r.fail("alarms", "an object");
            return stateReport(r, error);
        }
        vljson::reader ar = stateReader(v["alarms"], where + "alarms.");
        // Each alarm type named in kAlarmTypes is read through alarmFlag into the channel's
        // alarms.
        for (const char* type : kAlarmTypes)
            ar.read(type, *alarmFlag(ch.alarms, type));
        ar.read("smart_type", ch.alarms.smartType);
        if (!stateReport(ar, error))
            return false;
    }
    // A part that has no loadChannel is skipped.
    for (const StatePart* part : parts)
        if (part->loadChannel && !part->loadChannel(ch, v, error, where))
            return false;
    return true;
}

// Writes the full saved state. Some keys are left out at their defaults, so that older files save
// back unchanged.
Json::Value deviceToJson(const Device& d, bool runtime, const StateParts& parts)
{
    Json::Value o(Json::objectValue);
    o["index"] = d.index;
    o["kind"] = kindName(d.kind);
    o["device_type"] = d.deviceType;
    o["model"] = d.model;
    o["manufacturer"] = d.manufacturer;
    o["product_code"] = d.productCode;
    // A name that is no UTF-8 (a device that keeps it in a code page) is
    // kept as hex.
    if (vljson::is_valid_utf8(d.name))
        o["name"] = d.name;
    else
        o["name_hex"] = vlhex::to_hex(d.name);
    o["mac"] = d.mac;
    o["serial"] = d.serial;
    // The whole fixed-size dev_id array is written as hex. applyDeviceJson reads it back with
    // readStateHex at exactly that size.
    o["dev_id"] = vlhex::to_hex(d.devId.data(), d.devId.size());
    o["device_id"] = d.deviceId;
    o["firmware"] = d.firmware;
    o["hardware"] = d.hardware;
    o["p2p_id"] = d.p2pId;
    // Every channel is written with every field, which is the array form that applyDeviceJson
    // reads.
    Json::Value ch(Json::arrayValue);
    for (const auto& c : d.channels) {
        Json::Value e(Json::objectValue);
        e["name"] = c.name;
        e["online"] = c.online;
        e["abilities"] = c.abilities;
        e["abilities_ex"] = c.abilitiesEx;
        Json::Value words(Json::arrayValue);
        for (std::uint32_t w : c.abilitiesArr)
            words.append(w);
        e["abilities_arr"] = words;
        Json::Value alarms(Json::objectValue);
        ChannelAlarms a = c.alarms;
        for (const char* type : kAlarmTypes)
            alarms[type] = *alarmFlag(a, type);
        alarms["smart_type"] = c.alarms.smartType;
        e["alarms"] = alarms;
        // Each part adds its own keys to the channel object after the frame's keys.
        for (const StatePart* part : parts)
            if (part->saveChannel)
                part->saveChannel(c, e);
        ch.append(e);
    }
    o["channels"] = ch;
    o["analog_channels"] = d.analogChannels;
    o["alarm_in"] = d.alarmIn;
    o["alarm_out"] = d.alarmOut;
    // Files of earlier runs have no disk count: one disk is not written.
    if (d.disks != 1)
        o["disks"] = d.disks;
    o["video_format"] = d.videoFormat;
    // Files of earlier runs have no such key: a device that sends them is
    // not written.
    if (!d.offlineRecords)
        o["offline_records"] = false;
    o["max_sessions"] = d.maxSessions;
    o["onvif"] = d.onvif;
    o["activated"] = d.activated;
    Json::Value users(Json::arrayValue);
    for (const auto& u : d.users) {
        Json::Value e(Json::objectValue);
        e["name"] = u.name;
        // The same UTF-8 test as for the name. applyUser turns "password_hex" back into bytes.
        if (vljson::is_valid_utf8(u.password))
            e["password"] = u.password;
        else
            e["password_hex"] = vlhex::to_hex(u.password);
        e["admin"] = u.admin;
        e["enabled"] = u.enabled;
        e["rights"] = rightsToJson(u.rights);
        users.append(e);
    }
    o["users"] = users;
    // Left out while standard, so that files of earlier runs save back the same.
    if (d.passwordRules != passwordRules())
        o["password_rules"] = passwordRulesToJson(d.passwordRules);
    o["network"] = networkToJson(d.net);
    // The record fields are copied as they are. On load they are checked by checkRecordField.
    Json::Value record(Json::objectValue);
    for (const auto& [key, value] : d.recordFields)
        record[key] = value;
    o["record"] = record;
    o["faults"] = faultsToJson(d.faults);
    // Left out while it is the default, so that files of earlier runs save
    // back the same.
    if (Json::Value plan = upgradePlanToJson(d.upgrade); plan != upgradePlanToJson(UpgradePlan {}))
        o["upgrade_plan"] = plan;
    // Parts run after every frame key, so a part that writes a key of the same name replaces the
    // frame's value.
    for (const StatePart* part : parts)
        if (part->save)
            part->save(d, o);
    // Runtime-only fields. applyDeviceJson itself reads none of them back.
    if (runtime) {
        o["online"] = d.online();
        o["rebooting"] = d.rebooting;
        o["boots"] = d.boots;
        o["sessions"] = d.sessions;
        Json::Value web(Json::arrayValue);
        for (const auto& w : d.webSessions) {
            Json::Value e(Json::objectValue);
            e["cookie"] = w.cookie;
            e["token"] = w.token;
            e["user"] = w.user;
            e["https"] = w.https;
            web.append(e);
        }
        o["web_sessions"] = web;
    }
    return o;
}

// Changes `d` in place, section by section. A failure in a later section leaves the earlier
// sections applied.
bool applyDeviceJson(Device& d, const Json::Value& v, const StateParts& parts, std::string* error)
{
    if (!v.isObject()) {
        if (error)
            *error = "a device must be an object";
        return false;
    }
    vljson::reader r = stateReader(v, "");
    // Records the failure on the top-level reader, so the error names the key with no prefix.
    auto failed = [&](const char* key, const char* want) {
        r.fail(key, want);
        return stateReport(r, error);
    };
    // A new kind resets device_type to that kind's default unless the same object gives one, which
    // the read below then applies.
    if (r.has("kind")) {
        if (!v["kind"].isString() || !kindFromName(v["kind"].asString(), &d.kind))
            return failed("kind", "\"ipc\", \"nvr\" or \"dvr\"");
        if (!r.has("device_type"))
            d.deviceType = defaultDeviceType(d.kind);
    }
    // device_type must be 0 to 15.
    r.read("device_type", d.deviceType, 0, 15);
    r.read("model", d.model);
    r.read("manufacturer", d.manufacturer);
    r.read("product_code", d.productCode);
    r.read("name", d.name);
    std::string nameHex;
    // As with passwords, "name_hex" is read after "name", so the hex bytes win when both are
    // present.
    if (r.read("name_hex", nameHex) && r.found()) {
        auto bytes = vlhex::from_hex(nameHex);
        if (!bytes)
            r.fail("name_hex", "hex");
        else
            d.name.assign(bytes->begin(), bytes->end());
    }
    r.read("mac", d.mac);
    r.read("serial", d.serial);
    // Limits device_id to the 32-bit unsigned range.
    r.read("device_id", d.deviceId, 0, 0xFFFFFFFFll);
    r.read("firmware", d.firmware);
    r.read("hardware", d.hardware);
    r.read("p2p_id", d.p2pId);
    r.read("analog_channels", d.analogChannels, 0, 255);
    r.read("alarm_in", d.alarmIn, 0, 255);
    r.read("alarm_out", d.alarmOut, 0, 255);
    r.read("disks", d.disks, 0, 16);
    r.read("video_format", d.videoFormat, 0, 1);
    r.read("offline_records", d.offlineRecords);
    r.read("max_sessions", d.maxSessions, 1, 1000);
    r.read("activated", d.activated);
    r.read("onvif", d.onvif);
    // dev_id is read only after the reader is clean. The empty `where` makes its error "dev_id
    // must be N bytes in hex".
    if (!stateReport(r, error) || !readStateHex(v, "dev_id", d.devId.data(), d.devId.size(), error, ""))
        return false;
    if (v.isMember("channels")) {
        const auto& c = v["channels"];
        // A count resizes the list and keeps the existing channels. Channels whose name is empty
        // get "CH<i+1>". For example, with 2 channels, a count of 4 adds "CH3" and "CH4", and a
        // count of 1 drops the second.
        if (c.isIntegral()) {
            int n = c.asInt();
            if (n < 1 || n > 256)
                return failed("channels", "a count from 1 to 256 or an array");
            d.channels.resize(size_t(n));
            for (int i = 0; i < n; ++i)
                if (d.channels[size_t(i)].name.empty())
                    d.channels[size_t(i)].name = "CH" + std::to_string(i + 1);
        } else if (c.isArray() && !c.empty() && c.size() <= 256) {
            // Channel i starts from the device's channel i: keys left out
            // keep their values.
            std::vector<Channel> out;
            // The array sets the channel count. Elements past the device's old count start as a
            // default Channel named "CH<i+1>", and channels past the array's end are dropped.
            for (Json::ArrayIndex i = 0; i < c.size(); ++i) {
                Channel ch;
                if (i < d.channels.size())
                    ch = d.channels[i];
                else
                    ch.name = "CH" + std::to_string(i + 1);
                // Checked after seeding `ch`, but nothing is written to `d` before the check.
                if (!c[i].isObject())
                    return failed("channels", "objects {name, online, ...}");
                if (!applyChannelJson(ch, c[i], parts, error, "channels[" + std::to_string(i) + "]."))
                    return false;
                out.push_back(ch);
            }
            // Assigned only after every element has passed, so a bad element leaves d.channels
            // unchanged.
            d.channels = out;
        } else {
            return failed("channels", "a count from 1 to 256 or an array of 1 to 256 channels");
        }
    }
    if (v.isMember("users")) {
        const auto& us = v["users"];
        if (!us.isArray())
            return failed("users", "an array");
        // Users are merged by name. An entry with "remove" set erases the first user of that name,
        // and a removal of an unknown name does nothing. Any other unknown name appends a default
        // User.
        for (Json::ArrayIndex i = 0; i < us.size(); ++i) {
            std::string where = "users[" + std::to_string(i) + "].";
            if (!us[i].isObject() || !us[i]["name"].isString() || us[i]["name"].asString().empty())
                return failed("users", "objects with a non-empty \"name\"");
            std::string name = us[i]["name"].asString();
            if (stateReader(us[i], where).flag("remove")) {
                for (auto it = d.users.begin(); it != d.users.end(); ++it)
                    if (it->name == name) {
                        d.users.erase(it);
                        break;
                    }
                continue;
            }
            // `u` is taken after any push_back, so no later growth of the vector can leave it
            // dangling.
            User* u = d.findUser(name);
            if (!u) {
                d.users.push_back(User {});
                u = &d.users.back();
                u->name = name;
            }
            if (!applyUser(*u, us[i], error, where))
                return false;
        }
    }
    // Its own copy keeps d.net intact if a member is bad.
    if (v.isMember("network") && !applyNetworkJson(d.net, v["network"], error))
        return false;
    if (v.isMember("record")) {
        // Merged key by key; null removes a key's override.
        const auto& rec = v["record"];
        if (!rec.isObject())
            return failed("record", "an object of device-information fields");
        for (const auto& key : rec.getMemberNames()) {
            // A null value erases the key's override. Any other value must pass checkRecordField
            // before it is stored.
            if (rec[key].isNull()) {
                d.recordFields.erase(key);
                continue;
            }
            if (!checkRecordField(key, rec[key], error))
                return false;
            d.recordFields[key] = rec[key];
        }
    }
    // These three sections each validate in full before they commit, so a failure leaves their own
    // section unchanged.
    if (v.isMember("faults") && !applyFaultsJson(d.faults, v["faults"], error))
        return false;
    if (v.isMember("upgrade_plan") && !applyUpgradePlanJson(d.upgrade, v["upgrade_plan"], error))
        return false;
    if (v.isMember("password_rules") && !applyPasswordRulesJson(d.passwordRules, v["password_rules"], error))
        return false;
    // Parts load last, after the frame, and a part without load is skipped.
    for (const StatePart* part : parts)
        if (part->load && !part->load(d, v, error))
            return false;
    return true;
}

// Reads the whole file in binary and parses it with lenient syntax. The "version" key is not
// checked.
std::vector<Device> loadDevices(const std::string& path, const StateParts& parts)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    Json::Value root;
    std::string errs;
    if (!vljson::parse(text.str(), root, vljson::syntax::lenient, &errs))
        throw std::runtime_error(path + ": not JSON: " + errs);
    // The root may be a bare array of devices or an object holding a "devices" array.
    const Json::Value& list = root.isArray() ? root : root["devices"];
    if (!list.isArray())
        throw std::runtime_error(path + ": no \"devices\" array");
    GenerateOptions defaults;
    // Generated defaults for file devices use zero percentages, so that generation does not make a
    // device inactive or enable ONVIF.
    defaults.inactivePercent = 0;
    defaults.onvifPercent = 0;
    std::vector<Device> out;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        Device d = generateDevice(int(i), defaults);
        // A file lists a device's whole set of users; the defaults' own
        // accounts must not slip in beside them.
        if (list[i].isObject() && list[i].isMember("users"))
            d.users.clear();
        std::string error;
        // The error names the device by its index in the array.
        if (!applyDeviceJson(d, list[i], parts, &error))
            throw std::runtime_error(path + ": device " + std::to_string(i) + ": " + error);
        out.push_back(std::move(d));
    }
    return out;
}

// Saves only the non-runtime state, inside {"version": 1, "devices": [...]}.
void saveDevices(const std::string& path, const std::vector<Device>& devices, const StateParts& parts)
{
    Json::Value root(Json::objectValue);
    root["version"] = 1;
    Json::Value list(Json::arrayValue);
    for (const auto& d : devices)
        list.append(deviceToJson(d, false, parts));
    root["devices"] = list;
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out)
            throw std::runtime_error(tmp + ": cannot be written");
        out << vljson::write_indented(root, " ") << "\n";
        // The flush comes before the check, so write errors buffered in the stream are caught
        // here.
        out.flush();
        if (!out)
            throw std::runtime_error(tmp + ": write failed");
    }
    // The ".tmp" file sits next to `path`, so the rename stays within one directory. On failure
    // the old file is left in place.
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        throw std::runtime_error(path + ": cannot replace");
}

} // namespace devsim
