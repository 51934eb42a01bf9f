/*
 * Answers the device's parameter queries and writes. Each message has a row (ParamMessage) with
 * read and write callbacks; paramRows gathers every row once and takes its sizes and shape from
 * the shared wire table. queryParam decodes the request, checks the user and injected faults
 * inside store.read, chooses the channels from the request's mask and lets the row's read fill a
 * ParamRead; writeParam checks sizes and shape, then runs the row's write inside store.modify.
 * Most rows use readKept and writeKept, which store raw record bytes in Device::params keyed by
 * (message, index), while the time message is answered from the device's clock.
 */
#include "session/param_messages.h"

#include "common/hex.h"
#include "common/json.h"
#include "model/log.h"
#include "model/records.h"
#include "session/request_checks.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace devsim
{

// Appends one record of recordSize zero bytes and writes its size into the first word when it has
// room for one. For example, with recordSize 44 and two records already present, `records` grows
// from 88 to 132 bytes and the pointer is data() + 88. The pointer is only valid until the next
// addRecord, which may reallocate.
std::uint8_t* ParamRead::addRecord()
{
    const std::size_t at = records.size();
    records.resize(at + recordSize);
    if (recordSize >= 4)
        vlwire::putU32(records.data() + at, recordSize);
    return records.data() + at;
}

namespace
{

// ---- The device's time zones and clock ----

constexpr int kZoneMinutes[kTimeZoneCount]
    = { -720, -660, -600, -540, -480, -420, -360, -300, -270, -240, -210, -180, -120, -60, 0, 60, 120, 180,
          210, 240, 270, 300, 330, 345, 360, 390, 420, 480, 540, 570, 600, 660, 720, 780 };

// Gregorian rule: 2000 is a leap year, 2100 is not.
bool leapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Month is 1-based; writeTime checks it is within 1..12 before it calls this, so the table is
// never indexed out of range there.
int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// ---- 524: date, time, time zone and the system settings ----

// The clock's fields of the structure are the device's clock (Device::time);
// every other byte is what the last write gave, kept in the parameter store
// (none before a write, and none in the factory copy).
constexpr std::int32_t kClockBlockSize = 44;
constexpr std::int32_t kNtpBlockSize = 20;

// Starts from the bytes the last write kept, when their size matches, then overwrites the size
// words and every clock field with the current local time. Local time is system time plus the
// device's offset plus its zone's minutes. A factory answer keeps the device's offset but default
// zone and modes, so it still shows the running clock.
std::int32_t readTime(const Device& d, ParamRead& r)
{
    // The factory settings run on the device's clock (a restore keeps it).
    TimeSettings factory;
    factory.offsetMs = d.time.offsetMs;
    const TimeSettings& ts = r.defaults ? factory : d.time;
    VLNET_TIME_PARAM t;
    std::memset(&t, 0, sizeof t);
    if (!r.defaults) {
        const auto kept = d.params.find({ VLNET_PARAM_TIME, 0 });
        if (kept != d.params.end() && kept->second.size() == sizeof t)
            std::memcpy(&t, kept->second.data(), sizeof t);
    }
    t.size = sizeof t;
    t.clock_size = kClockBlockSize;
    t.ntp_size = kNtpBlockSize;
    // For example, zone index 16 is +120 minutes in kZoneMinutes, so with offsetMs 0 the local
    // time is UTC plus 7,200,000 ms.
    const std::int64_t localMs = unixTimeMs() + ts.offsetMs + std::int64_t(timeZoneMinutes(ts.zone)) * 60000;
    std::time_t seconds = std::time_t(localMs / 1000);
    std::tm tm {};
    gmtime_r(&seconds, &tm);
    // tm_year counts from 1900 and the record counts from 2000, so tm_year 125 is sent as 25.
    t.year = std::uint16_t(tm.tm_year + 1900 - 2000);
    t.month = std::uint8_t(tm.tm_mon + 1);
    t.day = std::uint8_t(tm.tm_mday);
    t.hour = std::uint8_t(tm.tm_hour);
    t.minute = std::uint8_t(tm.tm_min);
    t.second = std::uint8_t(tm.tm_sec);
    t.time_mode = std::uint8_t(ts.timeMode);
    t.date_mode = std::uint8_t(ts.dateMode);
    t.use_ntp = ts.ntp ? 1 : 0;
    t.time_zone = std::uint8_t(ts.zone);
    // Answered as 0 whatever the last write kept in this field.
    t.ie_change_time = 0;
    std::memcpy(r.addRecord(), &t, sizeof t);
    r.note["zone"] = ts.zone;
    r.note["ntp"] = ts.ntp;
    return vlwire::kOk;
}

// Every written field is noted before anything is checked, so a refused write still shows what was
// sent. On success the zone, NTP flag and display modes always change. The clock's offset changes
// only when ie_change_time is 1. The whole written structure is then kept, so readTime can return
// its other bytes.
std::int32_t writeTime(Device& d, ParamWrite& w)
{
    VLNET_TIME_PARAM t;
    std::memcpy(&t, w.record(0), sizeof t);
    const int year = 2000 + t.year;
    w.note["use_ntp"] = t.use_ntp;
    w.note["time_zone"] = t.time_zone;
    w.note["ie_change_time"] = t.ie_change_time;
    w.note["date"] = std::to_string(year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) + " "
        + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
    // strnlen bounds the read to the field when the text has no terminator.
    w.note["ntp_server"]
        = vljson::valid_utf8(std::string(t.ntp_server, strnlen(t.ntp_server, sizeof t.ntp_server)));
    // The zone is checked before any field of the device changes, so an unknown zone leaves the
    // device as it was.
    if (t.time_zone >= kTimeZoneCount) {
        w.note["error"] = "no such time zone";
        return vlwire::kBadRequest;
    }
    std::int64_t offsetMs = d.time.offsetMs;
    // Only the value 1 sets the clock; any other value keeps the current offset.
    if (t.ie_change_time == 1) {
        // The day is checked against the month's real length, e.g. day 29 of month 2 passes only
        // in a leap year.
        if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(year, t.month) || t.hour > 23
            || t.minute > 59 || t.second > 59) {
            w.note["error"] = "not a valid date and time";
            return vlwire::kBadRequest;
        }
        std::tm tm {};
        tm.tm_year = year - 1900;
        tm.tm_mon = t.month - 1;
        tm.tm_mday = t.day;
        tm.tm_hour = t.hour;
        tm.tm_min = t.minute;
        tm.tm_sec = t.second;
        // The given time is the device's local time in the zone it is given.
        const std::int64_t localMs = std::int64_t(timegm(&tm)) * 1000;
        // timegm reads the fields as UTC; subtracting the zone's minutes gives true UTC, and the
        // offset is what readTime must add to system time to get there. For example, with zone 15
        // (+60) and a written local time one hour ahead of system UTC, the offset is 0.
        offsetMs = localMs - std::int64_t(timeZoneMinutes(t.time_zone)) * 60000 - unixTimeMs();
    }
    d.time.ntp = t.use_ntp != 0;
    d.time.zone = t.time_zone;
    d.time.timeMode = t.time_mode;
    d.time.dateMode = t.date_mode;
    d.time.offsetMs = offsetMs;
    // The rest of the structure is kept as written; the clock's fields are
    // answered from the clock.
    const auto* bytes = w.record(0);
    // Kept under index 0, where readTime looks for it, and only when its size matches sizeof t.
    d.params[{ VLNET_PARAM_TIME, 0 }] = std::vector<std::uint8_t>(bytes, bytes + sizeof t);
    return vlwire::kOk;
}

// The factory copy of record `index` (-1: the header) of the row.
std::vector<std::uint8_t> factoryRecord(const Device& d, const ParamMessage& row, int index, std::size_t size)
{
    // The header carries no size word, so only records get one; the row's filler may then
    // overwrite any byte, the size word included.
    std::vector<std::uint8_t> rec(size, 0);
    if (index != kHeaderChannel && size >= 4)
        vlwire::putU32(rec.data(), std::uint32_t(size));
    if (row.filler)
        row.filler(d, index, rec.data(), size);
    return rec;
}

// The stored record of (message, index) when it has the size, else what
// the device reports before any write; the factory copy when asked.
std::vector<std::uint8_t> keptRecord(
    const Device& d, const ParamMessage& row, bool defaults, int index, std::size_t size)
{
    // A stored record of another size, for example one loaded through applyParamStoreJson, is
    // ignored and the device answers as it does before any write.
    if (!defaults) {
        const auto it = d.params.find({ row.message, index });
        if (it != d.params.end() && it->second.size() == size)
            return it->second;
    }
    std::vector<std::uint8_t> rec = factoryRecord(d, row, index, size);
    // `current` lays the device's own values over the factory copy, and only for ordinary reads.
    if (!defaults && row.current)
        row.current(d, index, rec.data(), rec.size());
    return rec;
}

// The indices under which a row keeps its records (the header's too).
std::vector<int> keptIndices(const Device& d, const ParamMessage& row)
{
    std::vector<int> out;
    // A header-only row keeps its header under index 0, matching where readKept looks for it.
    if (row.shape == ParamShape::HeaderOnly)
        return { 0 };
    // For example, a PerChannel row with a header on a device of 4 channels gives kHeaderChannel,
    // 0, 1, 2, 3; a Structure row with a header gives kHeaderChannel, 0.
    if (row.headerSize)
        out.push_back(kHeaderChannel);
    if (row.shape == ParamShape::Structure) {
        out.push_back(0);
        return out;
    }
    for (int i = 0; i < paramCountOf(d, row.count); ++i)
        out.push_back(i);
    return out;
}

// ---- Central checks ----

bool selected(const std::uint32_t (&mask)[8], int channel)
{
    // The mask is 8 words of 32 bits, with channel c at bit c % 32 of word c / 32; e.g. channel 33
    // is bit 1 of word 1. Channels from 256 up are never selected.
    return channel < 256 && (mask[channel / 32] >> (channel % 32)) & 1u;
}

} // namespace

int paramCountOf(const Device& d, ParamCount source)
{
    switch (source) {
    case ParamCount::Channels:
        return int(d.channels.size());
    case ParamCount::AlarmInputs:
        return d.alarmIn;
    case ParamCount::AlarmInputGroups:
        // Alarm inputs in groups of three, rounded up: 7 inputs give 3 groups.
        return (d.alarmIn + 2) / 3;
    case ParamCount::Disks:
        return d.disks;
    case ParamCount::Users:
        return int(d.users.size());
    case ParamCount::IpChannels:
        // The channels beyond the analog ones, never fewer than 0; a Kind::Ipc device has none.
        return d.kind == Kind::Ipc ? 0 : std::max(0, int(d.channels.size()) - d.analogChannels);
    }
    // Reached only for a value outside the enum's cases.
    return 0;
}

// Fills the ParamRead from stored bytes, or from factory copies where none are stored: the header
// first, then one Structure record at index 0, or else one record for each index in r.channels.
// queryParam fills r.channels from the mask for PerChannel and SelectedStructure rows, and with
// every index for List rows.
std::int32_t readKept(const Device& d, ParamRead& r)
{
    const ParamMessage& row = *r.row;
    // A message of a header alone keeps it where its write (one structure)
    // put it, under channel 0.
    if (row.headerSize)
        r.header = keptRecord(
            d, row, r.defaults, row.shape == ParamShape::HeaderOnly ? 0 : kHeaderChannel, row.headerSize);
    if (row.shape == ParamShape::HeaderOnly)
        return vlwire::kOk;
    if (row.shape == ParamShape::Structure) {
        const auto rec = keptRecord(d, row, r.defaults, 0, row.recordSize);
        std::memcpy(r.addRecord(), rec.data(), rec.size());
        return vlwire::kOk;
    }
    // PerChannel and List: every selected index; SelectedStructure: the one.
    for (int index : r.channels) {
        const auto rec = keptRecord(d, row, r.defaults, index, row.recordSize);
        std::memcpy(r.addRecord(), rec.data(), rec.size());
    }
    return vlwire::kOk;
}

// Stores each record's bytes under (message, index), and a sent header under kHeaderChannel. The
// header is stored before any record is checked. For PerChannel rows, a record's index is the
// channel its mask word names, falling back to its position.
std::int32_t writeKept(Device& d, ParamWrite& w)
{
    const ParamMessage& row = *w.row;
    if (!w.header.empty())
        d.params[{ w.message, kHeaderChannel }] = w.header;
    if (row.shape == ParamShape::SelectedStructure) {
        // The structure names its channel; nothing else says which it is.
        const int named = w.recordSize >= 8 ? vlwire::maskWordChannel(vlwire::getU32(w.record(0) + 4))
                                            : vlwire::kNoSingleChannel;
        if (named == vlwire::kNoSingleChannel || named >= paramCountOf(d, row.count)) {
            w.note["error"] = "a structure whose mask word names no channel of the device";
            return vlwire::kBadRequest;
        }
        d.params[{ w.message, named }] = std::vector<std::uint8_t>(w.record(0), w.record(0) + w.recordSize);
        w.note["stored"].append(named);
        return vlwire::kOk;
    }
    // Structure and HeaderOnly rows keep the record under index 0.
    if (row.shape != ParamShape::PerChannel && row.shape != ParamShape::List) {
        d.params[{ w.message, 0 }] = std::vector<std::uint8_t>(w.records, w.records + w.recordSize);
        return vlwire::kOk;
    }
    const int count = paramCountOf(d, row.count);
    Json::Value stored(Json::arrayValue);
    for (std::size_t i = 0; i < w.count; ++i) {
        int index = int(i);
        // For example, two PerChannel records whose mask words name channels 5 and 2 are stored
        // under 5 and 2, not under 0 and 1.
        if (row.shape == ParamShape::PerChannel && w.recordSize >= 8) {
            const int named = vlwire::maskWordChannel(vlwire::getU32(w.record(i) + 4));
            if (named != vlwire::kNoSingleChannel)
                index = named;
        }
        // A write-only row keeps whatever it is sent.
        if (row.read && index >= count) {
            // For example, index 4 on a device of 4 channels is refused.
            w.note["error"]
                = "a record for channel " + std::to_string(index) + " of " + std::to_string(count);
            return vlwire::kBadRequest;
        }
        stored.append(index);
    }
    // Reached only when every index passed, so a refused write stores none of its records.
    for (std::size_t i = 0; i < w.count; ++i)
        d.params[{ w.message, stored[Json::ArrayIndex(i)].asInt() }]
            = std::vector<std::uint8_t>(w.record(i), w.record(i) + w.recordSize);
    w.note["stored"] = stored;
    return vlwire::kOk;
}

// Erases every stored record of the message. For rows with a `current` callback it then stores the
// factory copy under each kept index, so keptRecord returns that copy and the device's own values
// no longer show through. Returns whether anything was stored before.
bool restoreFactoryCopy(Device& d, int message)
{
    bool held = false;
    for (auto it = d.params.begin(); it != d.params.end();) {
        if (it->first.first == message) {
            it = d.params.erase(it);
            held = true;
        } else {
            ++it;
        }
    }
    const ParamMessage* row = findParamMessage(message);
    if (row && row->current)
        for (int index : keptIndices(d, *row)) {
            // A HeaderOnly row keeps its header under index 0, so that index takes the header's
            // size.
            const bool header = index == kHeaderChannel || row->shape == ParamShape::HeaderOnly;
            d.params[{ message, index }]
                = factoryRecord(d, *row, index, header ? row->headerSize : row->recordSize);
        }
    return held;
}

// One entry {msg, channel, hex} for each stored record; applyParamStoreJson reads the same form
// back.
Json::Value paramStoreToJson(const Device& d)
{
    Json::Value params(Json::arrayValue);
    for (const auto& [key, bytes] : d.params) {
        Json::Value e(Json::objectValue);
        e["msg"] = key.first;
        e["channel"] = key.second;
        e["hex"] = vlhex::to_hex(bytes.data(), bytes.size());
        params.append(e);
    }
    return params;
}

// Adds entries over the existing store without clearing it. The first bad entry stops the load,
// and the entries before it stay applied.
bool applyParamStoreJson(Device& d, const Json::Value& params, std::string* error)
{
    auto failed = [&](const char* want) {
        if (error)
            *error = std::string("params must be ") + want;
        return false;
    };
    if (!params.isArray())
        return failed("an array");
    for (const auto& p : params) {
        // A hex member that is not a string, or hex that fails to decode, leaves `bytes` empty and
        // fails the entry.
        auto bytes = p["hex"].isString() ? vlhex::from_hex(p["hex"].asString()) : std::nullopt;
        if (!p["msg"].isIntegral() || !p["channel"].isIntegral() || !bytes)
            return failed("objects {msg, channel, hex}");
        d.params[{ p["msg"].asInt(), p["channel"].asInt() }] = *bytes;
    }
    return true;
}

// A zone outside the table counts as 0 minutes.
int timeZoneMinutes(int zone)
{
    return zone >= 0 && zone < kTimeZoneCount ? kZoneMinutes[zone] : 0;
}

// The time message has its own logic and belongs to the System restore category.
ParamRows coreParamRows()
{
    return {
        { VLNET_PARAM_TIME, RestoreCategory::System, readTime, writeTime },
    };
}

const char* restoreCategoryName(RestoreCategory category)
{
    switch (category) {
    case RestoreCategory::Channel:
        return "channel";
    case RestoreCategory::Record:
        return "record";
    case RestoreCategory::Network:
        return "network";
    case RestoreCategory::Alarm:
        return "alarm";
    case RestoreCategory::Device:
        return "device";
    case RestoreCategory::System:
        return "system";
    case RestoreCategory::Event:
        return "event";
    case RestoreCategory::Ai:
        return "ai";
    case RestoreCategory::Pairing:
        return "pairing";
    case RestoreCategory::None:
        break;
    }
    // None, and any value outside the enum, give an empty name.
    return "";
}

const ParamRows& paramRows()
{
    // The groups of rows, one line each.
    static constexpr ParamRows (*kGroups[])() = {
        coreParamRows,
        deviceInfoParamRows,
        networkParamRows,
        factoryParamRows,
        streamOsdParamRows,
        userParamRows,
        resetParamRows,
        keptParamRows,
        encodeParamRows,
        recordingParamRows,
        ipChannelParamRows,
        alarmParamRows,
        deterrenceScheduleParamRows,
        setupCloudParamRows,
        viewParamRows,
        emailParamRows,
    };
    // Built once, on the first call. Each row's sizes and shape are taken from the shared table
    // and replace whatever its group set. A message missing from the table stops the process at
    // that first call.
    static const ParamRows rows = [] {
        ParamRows all;
        for (auto group : kGroups)
            for (ParamMessage row : group()) {
                const vlwire::ParamSizes* sizes = vlwire::paramSizes(row.message);
                if (!sizes) {
                    std::fprintf(
                        stderr, "devsim: parameter message %d is not in the shared table\n", row.message);
                    std::abort();
                }
                row.recordSize = sizes->recordSize;
                row.headerSize = sizes->headerSize;
                row.shape = sizes->form;
                all.push_back(row);
            }
        return all;
    }();
    return rows;
}

// A linear search; for a message listed twice, the first row in group order wins.
const ParamMessage* findParamMessage(int message)
{
    for (const ParamMessage& row : paramRows())
        if (row.message == message)
            return &row;
    return nullptr;
}

// The outcome is decided after the store callback, in this order: injected fault, no right,
// refusal, any other failure, empty answer, then the shape check. A successful reply is the header
// followed by the records.
std::int32_t queryParam(DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, Json::Value& note, std::vector<std::uint8_t>& data,
    bool defaults)
{
    const auto q = vlwire::decodeQueryParam(payload.data(), payload.size());
    if (!q)
        return noted(note, vlwire::kBadRequest, "a request of " + std::to_string(payload.size()) + " bytes");
    note["msg"] = q->message;
    note["size"] = q->recordSize;
    note["header_size"] = q->headerSize;
    Json::Value mask(Json::arrayValue);
    for (std::uint32_t word : q->mask)
        mask.append(word);
    note["mask"] = mask;
    if (defaults)
        note["defaults"] = true;
    const ParamMessage* row = findParamMessage(q->message);
    // Rows with a write and no read are unsupported for queries.
    if (!row || !row->read)
        return noted(note, vlwire::kUnsupported, "a parameter the device does not read");
    // Both sizes must match the row exactly; the mask is only checked later, against the device.
    if (q->recordSize != row->recordSize || q->headerSize != row->headerSize)
        return noted(note, vlwire::kBadRequest, "not the parameter's sizes");
    ParamRead r(note);
    r.message = q->message;
    r.row = row;
    r.defaults = defaults;
    r.user = user;
    r.recordSize = row->recordSize;
    // The header starts as zeros of the row's size. A row's read may fill it, and the empty answer
    // sends it as it is.
    r.header.assign(row->headerSize, 0);
    std::int32_t result = vlwire::kOk;
    bool empty = false;
    std::string refusal;
    store.read(id, [&](const Device& d) {
        if (!accessOf(d, user).user) {
            result = vlwire::kNoRight;
            return;
        }
        const auto fault = d.faults.params.find(q->message);
        // A fault code of 0 means no fault, so default reads and ordinary reads can fault
        // separately.
        if (fault != d.faults.params.end() && (defaults ? fault->second.defaults : fault->second.query)) {
            result = defaults ? fault->second.defaults : fault->second.query;
            note["fault"] = true;
            return;
        }
        // Either the device-wide switch or the message's own `empty` fault gives the empty answer.
        empty = d.faults.emptyParams || (fault != d.faults.params.end() && fault->second.empty);
        if (empty)
            return;
        const int count = paramCountOf(d, row->count);
        // A recorder that sends no record of a channel whose camera is
        // offline leaves it out of every per-channel answer.
        const bool skipOffline
            = row->shape == ParamShape::PerChannel && row->count == ParamCount::Channels && !d.offlineRecords;
        // For example, with channels 0 to 3 selected and channel 2 offline, records come for
        // channels 0, 1 and 3.
        if (row->shape == ParamShape::PerChannel || row->shape == ParamShape::SelectedStructure)
            for (int c = 0; c < count; ++c)
                if (selected(q->mask, c) && !(skipOffline && !d.channels[std::size_t(c)].online))
                    r.channels.push_back(c);
        // Exactly one existing channel must remain; a mask with bits 0 and 1 is refused, and so is
        // a mask naming only a channel beyond the count.
        if (row->shape == ParamShape::SelectedStructure && r.channels.size() != 1) {
            result = vlwire::kBadRequest;
            refusal = "a selector that names no single channel of the device";
            return;
        }
        // List rows ignore the mask and give every index.
        if (row->shape == ParamShape::List)
            for (int c = 0; c < count; ++c)
                r.channels.push_back(c);
        result = row->read(d, r);
    });
    // A fault set inside the callback wins over every other result.
    if (note.isMember("fault"))
        return noted(note, result, "the device's fault for this message");
    if (result == vlwire::kNoRight)
        return noted(note, result, "no such user");
    if (!refusal.empty())
        return noted(note, result, refusal);
    if (result != vlwire::kOk)
        return noted(note, result);
    if (empty) {
        // The fault `empty_params`: success, the header (zeros) and no record.
        note["count"] = 0;
        note["empty"] = true;
        if (row->shape == ParamShape::PerChannel || row->shape == ParamShape::SelectedStructure)
            note["channels"] = Json::Value(Json::arrayValue);
        data = std::move(r.header);
        return noted(note, vlwire::kOk);
    }
    // A row that gives other records than its shape says is a fault of the
    // simulator; refuse rather than send what no client could read.
    const bool shapeOk = r.header.size() == row->headerSize
        && (row->recordSize ? r.records.size() % row->recordSize == 0 : r.records.empty())
        && (row->shape != ParamShape::Structure || r.count() == 1)
        && ((row->shape != ParamShape::PerChannel && row->shape != ParamShape::SelectedStructure)
            || r.count() == r.channels.size());
    // For example, a PerChannel read that added 3 records for 4 chosen channels fails the last
    // test.
    if (!shapeOk)
        return noted(note, vlwire::kUnsupported, "the device built records of another shape");
    // Every per-channel record (and a channel's structure) carries its
    // channel's mask word at offset 4, whatever the row put there (as every
    // record carries its size), unless the row writes the words itself.
    const bool perChannel
        = row->shape == ParamShape::PerChannel || row->shape == ParamShape::SelectedStructure;
    // Records pair with r.channels by position, which is why their counts must match above.
    if (perChannel && row->recordSize >= 8 && !row->ownMaskWords)
        for (std::size_t i = 0; i < r.count(); ++i)
            vlwire::putU32(
                r.records.data() + i * row->recordSize + 4, vlwire::channelMaskWord(r.channels[i]));
    note["count"] = Json::UInt(r.count());
    if (perChannel) {
        // The channels the records are of, for tests that pair them.
        Json::Value channels(Json::arrayValue);
        for (int c : r.channels)
            channels.append(c);
        note["channels"] = channels;
    }
    // The header first, then the records back to back.
    data = std::move(r.header);
    data.insert(data.end(), r.records.begin(), r.records.end());
    return noted(note, vlwire::kOk);
}

// Only the LAN camera list is built. The request's user key must equal the one deviceInfoRecord
// gives for the same user. The list is built by lanCameraRecords after the read callback has
// ended.
std::int32_t queryTemporaryParam(DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, Json::Value& note, std::vector<std::uint8_t>& data)
{
    const auto t = vlwire::decodeTemporaryParam(payload.data(), payload.size());
    if (!t)
        return noted(note, vlwire::kBadRequest, "a request of " + std::to_string(payload.size()) + " bytes");
    note["command"] = t->command;
    note["size"] = t->recordSize;
    note["key"] = t->userKey;
    if (t->command != VLNET_TEMP_PARAM_LAN_CAMERAS)
        return noted(note, vlwire::kUnsupported, "a temporary list the device does not build");
    if (t->recordSize != VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE)
        return noted(note, vlwire::kBadRequest, "not the list's record size");
    std::int32_t result = vlwire::kOk;
    store.read(id, [&](const Device& d) {
        const Access a = accessOf(d, user);
        if (!a.user)
            result = vlwire::kNoRight;
        else if (d.kind == Kind::Ipc)
            result = vlwire::kUnsupported;
        else if (t->userKey != deviceInfoRecord(d, d.findUser(user)).user_key)
            result = vlwire::kRefused;
    });
    if (result != vlwire::kOk)
        return noted(note, result);
    data = lanCameraRecords(store, id, note);
    return noted(note, vlwire::kOk);
}

// The payload begins with six 32-bit words (message, channel, record size, count, header size, and
// one noted as word16), then the header, then `count` records. Everything is noted before it is
// checked, so a refusal still shows the request. After a successful write, w.then runs at once;
// w.whenQuiet goes to the caller when it gives a slot, and runs at once otherwise.
std::int32_t writeParam(DeviceStore& store, int id, const std::string& user,
    const std::vector<std::uint8_t>& payload, Json::Value& note, QuietStep* whenQuiet)
{
    constexpr std::size_t kHead = vlwire::kSetParamHeadSize;
    if (payload.size() < kHead)
        return noted(note, vlwire::kBadRequest, "a request of " + std::to_string(payload.size()) + " bytes");
    const int message = std::int32_t(vlwire::getU32(payload.data()));
    const int channel = std::int32_t(vlwire::getU32(payload.data() + 4));
    const std::uint32_t size = vlwire::getU32(payload.data() + 8);
    const std::uint32_t count = vlwire::getU32(payload.data() + 12);
    const std::uint32_t headerSize = vlwire::getU32(payload.data() + 16);
    note["msg"] = message;
    note["channel"] = channel;
    note["size"] = size;
    note["count"] = count;
    note["header_size"] = headerSize;
    note["word16"] = std::int32_t(vlwire::getU32(payload.data() + 20));
    // The header is checked against the remaining bytes first, so the subtraction after it cannot
    // wrap, and size * count is computed in 64 bits. For example, 100 bytes after the head with a
    // 20-byte header and size 40 need count 2.
    if (headerSize > payload.size() - kHead
        || std::uint64_t(size) * count != payload.size() - kHead - headerSize)
        return noted(note, vlwire::kBadRequest, "records and their size disagree");
    const std::uint8_t* records = payload.data() + kHead + headerSize;
    // Records that carry passwords are never noted.
    if (!vlwire::sealedParam(message)) {
        if (headerSize)
            note["header_hex"] = vlhex::to_hex(payload.data() + kHead, headerSize);
        note["hex"] = vlhex::to_hex(records, std::size_t(size) * count);
    }
    const ParamMessage* row = findParamMessage(message);
    if (!row || !row->write)
        return noted(note, vlwire::kUnsupported, "a parameter the device does not keep");
    // A missing header is accepted for any row; a sent one must have the row's size.
    if (headerSize && headerSize != row->headerSize)
        return noted(note, vlwire::kBadRequest, "not the parameter's header size");
    // A structure is the whole device's, one at a time; a channel's
    // structure one at a time too (its mask word names the channel).
    const bool structure = row->shape == ParamShape::Structure || row->shape == ParamShape::HeaderOnly;
    const bool one = structure || row->shape == ParamShape::SelectedStructure;
    // A row that takes its header alone may get no record.
    const bool headerAlone = row->headerAlone && headerSize && count == 0;
    // paramSizes finds every row's message, since paramRows stopped the process on any it could
    // not find. Count 0 passes only for a header-alone write, and device-wide structures must name
    // channel 0.
    if (size != vlwire::writeRecordSize(*vlwire::paramSizes(message)) || (count < 1 && !headerAlone)
        || (one && count != 1) || (structure && channel != 0))
        return noted(note, vlwire::kBadRequest, "not one record of the parameter's size for the device");
    ParamWrite w(note);
    w.message = message;
    w.row = row;
    w.user = user;
    w.channel = channel;
    w.records = records;
    w.header.assign(payload.data() + kHead, payload.data() + kHead + headerSize);
    w.count = count;
    w.recordSize = size;
    std::int32_t result = vlwire::kOk;
    store.modify(id, [&](Device& d) {
        const Access a = accessOf(d, user);
        // Writing needs the settings right, while querying needs only a known user.
        if (!a.user || !a.rights.settings) {
            result = vlwire::kNoRight;
            return;
        }
        const auto fault = d.faults.params.find(message);
        if (fault != d.faults.params.end() && fault->second.set) {
            result = fault->second.set;
            note["fault"] = true;
            return;
        }
        result = row->write(d, w);
    });
    if (note.isMember("fault"))
        return noted(note, result, "the device's fault for this message");
    if (result == vlwire::kNoRight)
        return noted(note, result, "the user may not change settings");
    // Both follow-ups run outside the modify callback, and only after a successful write.
    if (result == vlwire::kOk && w.then)
        w.then(store, id);
    if (result == vlwire::kOk && w.whenQuiet) {
        if (whenQuiet)
            *whenQuiet = std::move(w.whenQuiet);
        else
            w.whenQuiet(store, id);
    }
    return noted(note, result);
}

} // namespace devsim
