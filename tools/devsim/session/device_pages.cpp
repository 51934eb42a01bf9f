/*
 * Keeps, for each device, a set of fault switches and a store of JSON pages, and makes up a device
 * log on demand. The session commands for JSON page queries, sets, asynchronous sets, stops and
 * log searches reach that per-device state through `m_states[r.device]`. The control commands
 * `json_page` and `device_log` change the same state. An asynchronous set that succeeds schedules
 * its completion frame after `completeMs` unless `neverComplete` is set. The log is rebuilt on
 * each search from the device's local clock, so the same ten-minute slot always yields the same
 * entry.
 */
#include "session/device_pages.h"

#include "common/json.h"
#include "control/control_table.h"
#include "session/param_messages.h"
#include "session/session_server.h"
#include "wire.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <utility>

namespace devsim
{

namespace
{

// One log entry per 600 seconds over 24 hours gives 24 * 3600 / 600 = 144 entries.
constexpr int kEntryEverySeconds = 600;
constexpr int kLogHours = 24;
// The main types an entry cycles through, indexed by the entry's slot number modulo 8.
constexpr std::uint8_t kMainTypes[] = { 0, 1, 2, 3, 4, 5, 6, 9 };
// Sent in place of JSON when the `non_json` switch is on.
const char kNotJson[] = "<html>busy</html>";

// Gives "" when the root is not an object or its "page" is not a string.
std::string pageName(const Json::Value& root)
{
    const Json::Value& page = root.isObject() ? root["page"] : Json::Value::nullSingleton();
    return page.isString() ? page.asString() : std::string();
}

// The seconds are already shifted to the device's local time, so `gmtime_r` only splits them into
// fields. It adds 1 to `tm_mon` and 1900 to `tm_year` to get the calendar month and year.
VLNET_LOG_TIME logTime(std::int64_t seconds)
{
    const std::time_t t = std::time_t(seconds);
    std::tm tm {};
    gmtime_r(&t, &tm);
    VLNET_LOG_TIME out {};
    out.second = std::uint8_t(tm.tm_sec);
    out.minute = std::uint8_t(tm.tm_min);
    out.hour = std::uint8_t(tm.tm_hour);
    out.day = std::uint8_t(tm.tm_mday);
    out.month = std::uint8_t(tm.tm_mon + 1);
    out.year = std::uint16_t(tm.tm_year + 1900);
    return out;
}

// A time as one comparable number: year, month, day, hour, minute, second.
std::uint64_t timeKey(const VLNET_LOG_TIME& t)
{
    // Each field takes two decimal digits above the year, so comparing keys compares times. For
    // example, month 3, day 7, 12:05:09 contributes 0307120509 after the year's digits.
    return ((((std::uint64_t(t.year) * 100 + t.month) * 100 + t.day) * 100 + t.hour) * 100 + t.minute) * 100
        + t.second;
}

void putPageText(VLNET_LOG_ENTRY& e, std::size_t offset, const std::string& text)
{
    // Copies at most `room - 1` bytes, so the last byte of the entry stays as zeroed by the caller
    // and a text reaching the end still ends in NUL.
    const std::size_t room = sizeof e - offset;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&e) + offset, text.data(), std::min(room - 1, text.size()));
}

void putLogTime(VLNET_LOG_ENTRY& e, std::size_t offset, const VLNET_LOG_TIME& t)
{
    std::memcpy(reinterpret_cast<std::uint8_t*>(&e) + offset, &t, sizeof t);
}

Json::Value timeJson(const VLNET_LOG_TIME& t)
{
    char text[32];
    // Formatted as YYYY-MM-DD hh:mm:ss for the notes and the control answers.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned(t.year), unsigned(t.month),
        unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
    return text;
}

// A reply as the switch `reply_fault` garbles it.
std::string garbled(const JsonPageSwitches& s, std::string reply)
{
    // "cut" keeps the first half, rounded down: a 41-byte reply becomes 20 bytes.
    if (s.replyFault == "empty")
        return std::string();
    if (s.replyFault == "cut")
        return reply.substr(0, reply.size() / 2);
    if (s.replyFault == "not_utf8") {
        // A name the device keeps in its own code page: é as Latin-1.
        const std::string key = "\"page\":\"";
        const std::size_t at = reply.find(key);
        // The byte goes right after the opening quote of the page name, or at the end when the
        // reply has no `"page":"`.
        reply.insert(at == std::string::npos ? reply.size() : at + key.size(), 1, '\xE9');
    }
    return reply;
}

} // namespace

// The empty string means no fault; `garbled` passes the reply through unchanged for it.
bool replyFaultKnown(const std::string& fault)
{
    return fault.empty() || fault == "empty" || fault == "cut" || fault == "not_utf8";
}

std::int32_t jsonQueryAnswer(
    const PagesLogState& state, const vlwire::JsonPageRequest& request, std::string& reply, Json::Value& note)
{
    note["page_no"] = request.page;
    Json::Value root;
    // Only the JSON page number with a body that parses is accepted; anything else is kBadRequest
    // with an error note.
    if (request.page != VLNET_PARAM_JSON_PAGE || !vljson::parse(request.json, root)) {
        note["error"] = "not a JSON page request";
        return vlwire::kBadRequest;
    }
    const std::string name = pageName(root);
    note["page"] = name;
    // `non_json` answers before any lookup or garbling, still with kOk.
    if (state.pages.nonJson) {
        reply = kNotJson;
        return vlwire::kOk;
    }
    Json::Value answer(Json::objectValue);
    auto it = state.stored.find(name);
    // An unknown page name answers with an empty object as its data, not an error.
    answer["data"] = it != state.stored.end() ? it->second : Json::Value(Json::objectValue);
    answer["page"] = name;
    answer["result"] = 0;
    reply = garbled(state.pages, vljson::write_compact(answer));
    return vlwire::kOk;
}

std::int32_t jsonSetAnswer(
    PagesLogState& state, const vlwire::JsonPageRequest& request, std::string& reply, Json::Value& note)
{
    note["page_no"] = request.page;
    Json::Value root;
    if (request.page != VLNET_PARAM_JSON_PAGE || !vljson::parse(request.json, root)) {
        note["error"] = "not a JSON page request";
        return vlwire::kBadRequest;
    }
    const std::string name = pageName(root);
    note["page"] = name;
    Json::Value answer(Json::objectValue);
    answer["page"] = name;
    // A refused set returns before storing, so the stored page keeps its old value and the reply
    // stays empty.
    if (state.pages.refuseSet) {
        note["refused"] = true;
        return vlwire::kRefused;
    }
    const Json::Value& data = root.isObject() ? root["data"] : Json::Value::nullSingleton();
    // A missing or null "data" stores an empty object, so a later query of this page finds an
    // object.
    state.stored[name] = data.isNull() ? Json::Value(Json::objectValue) : data;
    answer["data"]["result"] = 0;
    // `non_json` wins over `reply_fault` here as in the query.
    reply = state.pages.nonJson ? std::string(kNotJson) : garbled(state.pages, vljson::write_compact(answer));
    return vlwire::kOk;
}

std::int64_t deviceLocalNow(const Device& d)
{
    // Milliseconds are added before dividing, so an offset below one second can still move the
    // result by one second. For example, an offset of 1500 ms and a zone of 60 minutes add 1
    // second (or 2) and then 3600 seconds.
    const std::int64_t utcMs = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    return (utcMs + d.time.offsetMs) / 1000 + std::int64_t(timeZoneMinutes(d.time.zone)) * 60;
}

std::vector<VLNET_LOG_ENTRY> deviceLog(const Device& d, std::int64_t localNow)
{
    std::vector<VLNET_LOG_ENTRY> out;
    // Rounds down to the slot boundary: a local time of 1000 seconds gives a last entry at 600.
    const std::int64_t last = localNow - localNow % kEntryEverySeconds;
    const int count = kLogHours * 3600 / kEntryEverySeconds;
    // The first user's name signs the entries; "admin" stands in when the device has no users.
    const std::string user = d.users.empty() ? std::string("admin") : d.users.front().name;
    for (int i = 0; i < count; ++i) {
        // Numbered from the start of the day's count, so an entry keeps its
        // type as time moves on.
        const std::int64_t when = last - std::int64_t(count - 1 - i) * kEntryEverySeconds;
        const std::int64_t n = when / kEntryEverySeconds;
        VLNET_LOG_ENTRY e;
        std::memset(&e, 0, sizeof e);
        e.time = logTime(when);
        // Slot number n = 10 gives kMainTypes[2] = 2 (a recording), level 1 + 10 % 3 = 2 and
        // operation 1 + 10 % 4 = 3.
        e.main_type = kMainTypes[n % std::size(kMainTypes)];
        e.level = std::uint8_t(1 + n % 3);
        e.operation = std::uint16_t(1 + n % 4);
        // The last octet runs from 100 to 149 with the slot number.
        const std::string ip = "192.168.1." + std::to_string(100 + n % 50);
        switch (e.main_type) {
        case 0: // the clock set
            putPageText(e, 16, user);
            putLogTime(e, 28, logTime(when - 3600));
            putLogTime(e, 36, logTime(when));
            putPageText(e, 44, ip);
            break;
        case 1: // a login
            putPageText(e, 16, user);
            putPageText(e, 32, ip);
            break;
        case 2: { // a recording
            // At least one channel is assumed, so a device without channels still takes the modulo
            // safely and reports channel 0.
            const std::uint32_t channel = std::uint32_t(n % std::max<std::size_t>(1, d.channels.size()));
            std::memcpy(e.details, &channel, 4);
            e.details[4] = 1;
            break;
        }
        case 3: // a user changed
            putPageText(e, 16, user);
            putPageText(e, 28, "guest");
            putPageText(e, 40, ip);
            break;
        case 4: // a playback
            putPageText(e, 16, user);
            putLogTime(e, 32, logTime(when - 1800));
            putLogTime(e, 40, logTime(when - 600));
            putPageText(e, 48, ip);
            break;
        case 5: { // a disk
            putPageText(e, 16, user);
            const std::uint32_t disk = std::uint32_t(n % 2);
            std::memcpy(e.details + 12, &disk, 4);
            putPageText(e, 32, "SN" + std::to_string(1000 + n % 9000));
            // Odd slots write 0; even slots write 0xFF.
            e.details[31] = std::uint8_t(n % 2 ? 0 : 0xFF); // -1: failed
            putPageText(e, 48, ip);
            break;
        }
        case 6: // a backup
            putPageText(e, 16, user);
            e.details[16] = std::uint8_t(n % 2);
            putPageText(e, 48, ip);
            break;
        default: // a type of its own: the details hold a size text
            putPageText(e, 16, "64MB");
            break;
        }
        out.push_back(e);
    }
    return out;
}

std::int32_t logAnswer(const Device& d, const LogSwitches& switches, const std::vector<std::uint8_t>& payload,
    std::int64_t localNow, std::vector<std::uint8_t>& data, Json::Value& note)
{
    // The condition must be exactly the wire size before it is copied into the structure.
    if (payload.size() != vlwire::kLogConditionSize) {
        note["error"] = "a condition of " + std::to_string(payload.size()) + " bytes";
        return vlwire::kBadRequest;
    }
    VLNET_LOG_CONDITION c;
    std::memcpy(&c, payload.data(), sizeof c);
    note["from"] = timeJson(c.start);
    note["to"] = timeJson(c.end);
    note["main_type"] = c.main_type;
    note["sub_type"] = c.sub_type;
    // With `no_reply` the data stays empty; the session command logs that as "no reply".
    if (switches.noReply) {
        note["reply"] = false;
        return vlwire::kOk;
    }
    vlwire::LogReply reply;
    reply.size = std::int32_t(sizeof(VLNET_LOG_ENTRY));
    // With `zero_count` the reply carries no entries and a count of 0, while the entry size is
    // still set.
    if (!switches.zeroCount) {
        const std::uint64_t from = timeKey(c.start), to = timeKey(c.end);
        for (const VLNET_LOG_ENTRY& e : deviceLog(d, localNow)) {
            const std::uint64_t t = timeKey(e.time);
            // Both ends of the range are inclusive.
            if (t < from || t > to)
                continue;
            // `VLNET_LOG_ALL_TYPES` matches every main type, and a sub type of 0 matches every
            // operation.
            if (c.main_type != VLNET_LOG_ALL_TYPES && c.main_type != e.main_type)
                continue;
            if (c.sub_type != 0 && c.sub_type != e.operation)
                continue;
            const auto* b = reinterpret_cast<const std::uint8_t*>(&e);
            // Each entry is copied as its raw bytes, one after another, in the order `deviceLog`
            // made them.
            reply.entries.insert(reply.entries.end(), b, b + sizeof e);
            ++reply.count;
        }
    }
    note["entries"] = reply.count;
    data = vlwire::encodeLogReply(reply);
    return vlwire::kOk;
}

PagesLogModule::PagesLogModule(const ModuleContext& context)
    : m_store(context.store)
{
}

void PagesLogModule::attach(Servers& servers)
{
    servers.sessions.addCommand(vlwire::kJsonQuery, true, [this](SessionRequest& r) {
        // The last argument tells the decoder whether the request carries a set number; only the
        // asynchronous set passes true.
        const auto q = vlwire::decodeJsonPage(r.payload.data(), r.payload.size(), false);
        if (!q) {
            r.log = "JSON page query unreadable";
            return std::int32_t(vlwire::kBadRequest);
        }
        std::string reply;
        // The reply text is returned as the frame's data bytes, whatever the result.
        const std::int32_t result = jsonQueryAnswer(m_states[r.device], *q, reply, r.note);
        r.data.assign(reply.begin(), reply.end());
        r.log = "JSON page query \"" + r.note["page"].asString() + "\"";
        return result;
    });
    servers.sessions.addCommand(vlwire::kJsonSet, true, [this](SessionRequest& r) {
        const auto q = vlwire::decodeJsonPage(r.payload.data(), r.payload.size(), false);
        if (!q) {
            r.log = "JSON page set unreadable";
            return std::int32_t(vlwire::kBadRequest);
        }
        std::string reply;
        const std::int32_t result = jsonSetAnswer(m_states[r.device], *q, reply, r.note);
        r.data.assign(reply.begin(), reply.end());
        r.log = "JSON page set \"" + r.note["page"].asString() + "\"";
        return result;
    });
    servers.sessions.addCommand(vlwire::kJsonSetAsync, true, [this](SessionRequest& r) {
        const auto q = vlwire::decodeJsonPage(r.payload.data(), r.payload.size(), true);
        if (!q) {
            r.log = "asynchronous JSON page set unreadable";
            return std::int32_t(vlwire::kBadRequest);
        }
        PagesLogState& state = m_states[r.device];
        std::string reply;
        const std::int32_t result = jsonSetAnswer(state, *q, reply, r.note);
        r.note["set"] = q->set;
        r.log = "asynchronous JSON page set " + std::to_string(q->set) + " \"" + r.note["page"].asString()
            + "\"";
        // A refused set or `never_complete` leaves no completion frame; the immediate reply is
        // still sent.
        if (result != vlwire::kOk || state.pages.neverComplete)
            return result;
        LaterFrame done;
        done.command = vlwire::kJsonSetDone;
        done.payload = vlwire::encodeJsonSetDone({ q->set, reply });
        done.delayMs = state.pages.completeMs;
        // Keyed by the set number, the same number a stop request puts into `r.cancel`.
        done.key = q->set;
        r.later.push_back(std::move(done));
        return result;
    });
    servers.sessions.addCommand(vlwire::kJsonSetStop, true, [](SessionRequest& r) {
        // A stop carries only the 4-byte set number.
        if (r.payload.size() != 4) {
            r.log = "JSON page set stop unreadable";
            return std::int32_t(vlwire::kBadRequest);
        }
        const std::uint32_t set = vlwire::getU32(r.payload.data());
        r.note["set"] = set;
        r.cancel.push_back(set);
        r.log = "asynchronous JSON page set " + std::to_string(set) + " stopped";
        return std::int32_t(vlwire::kOk);
    });
    servers.sessions.addCommand(vlwire::kQueryLog, true, [this](SessionRequest& r) {
        // The switches are copied before the store is read, so the search runs with the values
        // current at this request.
        const LogSwitches switches = m_states[r.device].log;
        std::int32_t result = vlwire::kOk;
        r.store.read(r.device, [&](const Device& d) {
            result = logAnswer(d, switches, r.payload, deviceLocalNow(d), r.data, r.note);
        });
        // Empty data means the search was refused as malformed or suppressed by `no_reply`.
        r.log = "log search: "
            + (r.data.empty() ? std::string("no reply") : r.note["entries"].asString() + " entries");
        return result;
    });
}

void PagesLogModule::addCommands(ControlTable& commands)
{
    commands.addForDevice("json_page", [this](int device, const Json::Value& request, Json::Value answer) {
        PagesLogState& state = m_states[device];
        // With "clear" the switches start from their defaults; otherwise keys missing from the
        // request keep their present values.
        JsonPageSwitches s = request.get("clear", false).asBool() ? JsonPageSwitches() : state.pages;
        vljson::reader r(request, vljson::policy::exact);
        r.read("non_json", s.nonJson);
        r.read("reply_fault", s.replyFault);
        r.read("refuse_set", s.refuseSet);
        r.read("never_complete", s.neverComplete);
        // `complete_ms` is limited to 0 through 600000 by the reader.
        r.read("complete_ms", s.completeMs, 0, 600000);
        // Every check runs before `state` is touched, so a request that fails changes nothing.
        if (!r.ok())
            return ControlTable::fail(answer, r.error());
        if (!replyFaultKnown(s.replyFault))
            return ControlTable::fail(
                answer, "\"reply_fault\" must be \"\", \"empty\", \"cut\" or \"not_utf8\"");
        const Json::Value& pages = request["pages"];
        if (!pages.isNull() && !pages.isObject())
            return ControlTable::fail(answer, "\"pages\" must be an object of pages by name");
        state.pages = s;
        // "clear" also drops every stored page before the given "pages" are stored.
        if (request.get("clear", false).asBool())
            state.stored.clear();
        for (const std::string& name : pages.getMemberNames())
            state.stored[name] = pages[name];
        answer["non_json"] = s.nonJson;
        answer["reply_fault"] = s.replyFault;
        answer["refuse_set"] = s.refuseSet;
        answer["never_complete"] = s.neverComplete;
        answer["complete_ms"] = s.completeMs;
        // The answer echoes the switches and all stored pages, so a caller sees the state as it
        // now stands.
        answer["pages"] = Json::Value(Json::objectValue);
        for (const auto& [name, page] : state.stored)
            answer["pages"][name] = page;
        return answer;
    });
    commands.addForDevice("device_log", [this](int device, const Json::Value& request, Json::Value answer) {
        // As with `json_page`, "clear" resets the switches and the state is written only after the
        // reader accepts the request.
        LogSwitches s = request.get("clear", false).asBool() ? LogSwitches() : m_states[device].log;
        vljson::reader r(request, vljson::policy::exact);
        r.read("no_reply", s.noReply);
        r.read("zero_count", s.zeroCount);
        if (!r.ok())
            return ControlTable::fail(answer, r.error());
        m_states[device].log = s;
        answer["no_reply"] = s.noReply;
        answer["zero_count"] = s.zeroCount;
        // Reports the device's local time as the log would see it, for choosing a search range.
        m_store.read(device, [&](const Device& d) { answer["now"] = timeJson(logTime(deviceLocalNow(d))); });
        return answer;
    });
}

} // namespace devsim
