/*
 * Answers the two record searches and the control switch that refuses them. attach registers
 * RECORD_MONTH and RECORD_DAY: each handler decodes its query, copies the device's SearchLimits,
 * then, under the store's read lock, calls monthAnswer or dayAnswer, which fill the reply data and
 * a note of what was asked. The handler then builds its log line from that note. Both answers
 * write the note before checking the right, so a refused search still records its query. The
 * control command "record_search" sets or reads the per-device no_authority switch in m_limits,
 * and both handlers read it on every request.
 */
#include "media/record_search.h"

#include "common/json.h"
#include "control/control_table.h"
#include "media/record_play.h"
#include "media/session_control.h"
#include "model/recordings.h"
#include "session/session_server.h"
#include "vlnet.h"

#include <algorithm>
#include <cstdio>

namespace devsim
{

namespace
{

// The reply data is the text's bytes, without a terminating zero.
std::vector<std::uint8_t> textPayload(const char* t)
{
    const std::string s(t);
    return { s.begin(), s.end() };
}

// No right to search: the right of playback, or the control switch.
bool refused(const Device& d, const std::string& user, const SearchLimits& limits)
{
    // The switch is tested first, so when it is on the user is not looked up at all.
    return limits.noAuthority || !mayPlayBack(d, user);
}

// The caller keeps month within 1 to 12. Leap years follow the Gregorian rule: February 1900 has
// 28 days and February 2000 has 29.
int daysIn(int year, int month)
{
    static const int kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

} // namespace

// Returns only kOk or kNoRight. An answer that finds nothing is still kOk, with an empty list of
// days.
std::int32_t monthAnswer(const Device& d, const std::string& user, const vlwire::RecordMonthQuery& q,
    const SearchLimits& limits, std::int64_t now, std::vector<std::uint8_t>& data, Json::Value& note)
{
    note["month"] = vlwire::timeText(q.begin).substr(0, 7);
    note["record_type"] = q.recordType;
    note["stream"] = q.stream;
    Json::Value channels(Json::arrayValue);
    bool any = false;
    for (std::uint32_t c = 0; c < 256; ++c) {
        // Channel c is bit c % 32 of word c / 32. Channel 33, for example, is bit 1 of word 1.
        if (!(q.mask[c / 32] & (1u << (c % 32))))
            continue;
        // The channels only decide whether any asked channel exists: recordedDays is given no
        // channel, so the days answered are the same whichever of the device's channels are
        // masked.
        if (c < d.channels.size())
            any = true;
        // Only the note is capped at 16 channels. The scan still reads all 256 bits.
        if (channels.size() < 16)
            channels.append(c);
    }
    note["channels"] = channels;
    // This check comes after the note is filled, so the log of a refused search still shows the
    // month, stream and channels.
    if (refused(d, user, limits)) {
        data = textPayload("no authority");
        return vlwire::kNoRight;
    }
    std::vector<vlwire::PlayTime> days;
    // A missing channel, an unrecorded stream, a month outside 1 to 12 or disabled recordings
    // gives an OK reply with no days, not an error.
    if (any && recordedStream(q.stream) && q.begin.month >= 1 && q.begin.month <= 12
        && d.recordings.enabled) {
        const int last = daysIn(q.begin.year, q.begin.month);
        // The days of the begin's month up to the end (its day when the end
        // lies in that month too).
        const bool sameMonth = q.end.year == q.begin.year && q.end.month == q.begin.month;
        // Example: a begin of day 10 in February 2023 with an end in March runs from 10 to 28. An
        // end day of 40 in the same month is held to the month's last day.
        const int from = std::clamp<int>(q.begin.day, 1, last);
        const int to = sameMonth ? std::clamp<int>(q.end.day, 1, last) : last;
        // Bit day - 1 stands for day day, as the loop below reads it.
        const std::uint32_t bits
            = recordedDays(d.recordings, q.begin.year, q.begin.month, recordTypeMask(q.recordType), now);
        for (int day = from; day <= to; ++day) {
            if (!(bits & (1u << (day - 1))))
                continue;
            vlwire::PlayTime t;
            t.year = q.begin.year;
            t.month = q.begin.month;
            t.day = std::uint8_t(day);
            days.push_back(t);
        }
    }
    note["days"] = Json::UInt(days.size());
    data = vlwire::encodeMonthDays(days);
    return vlwire::kOk;
}

// Notes the query, checks the right, then turns the catalogue's recordings that overlap the range
// into wire records in the requested form. Returns only kOk or kNoRight.
std::int32_t dayAnswer(const Device& d, const std::string& user, const vlwire::RecordDayQuery& q,
    const SearchLimits& limits, std::int64_t now, std::vector<std::uint8_t>& data, Json::Value& note)
{
    note["channel"] = q.channel;
    note["form"] = q.form;
    note["stream"] = q.stream;
    note["record_type"] = q.recordType;
    note["from"] = vlwire::timeText(q.begin);
    note["to"] = vlwire::timeText(q.end);
    if (q.count)
        note["count"] = q.count;
    if (q.smart)
        note["smart"] = true;
    // The optional fields are noted only when present, so the log stays short for plain queries.
    if (!q.recordTypes.empty())
        note["record_types"] = q.recordTypes;
    if (!q.position.empty())
        note["position"] = q.position;
    if (refused(d, user, limits)) {
        data = textPayload("no authority");
        return vlwire::kNoRight;
    }
    std::vector<vlwire::DayRecord> records;
    if (q.channel < d.channels.size() && recordedStream(q.stream) && d.recordings.enabled) {
        // A count of 0 means the full bound, and larger counts are held to it: a count of 20000
        // asks for 16000 records.
        const std::size_t limit
            = q.count ? std::min<std::size_t>(q.count, kMaxAnswerRecords) : kMaxAnswerRecords;
        const auto found = catalogue(d.recordings, recordingShape(d, q.channel, q.stream), q.channel,
            q.stream, playSeconds(q.begin), playSeconds(q.end), recordTypeMask(q.recordType), now, limit);
        records.reserve(found.size());
        for (const Recording& r : found) {
            vlwire::DayRecord w;
            w.begin = playTime(r.begin);
            w.end = playTime(r.end);
            w.recordType = r.recordType;
            // Sizes that do not fit 32 bits saturate: a 5 GiB file reports 4294967295.
            w.fileSize = std::uint32_t(std::min<std::uint64_t>(r.bytes, 0xFFFFFFFFu));
            w.recordId = r.recordId;
            w.diskEventId = r.diskEventId;
            w.dst = r.dst ? 1 : 0;
            std::copy(std::begin(r.typeWords), std::end(r.typeWords), w.typeWords);
            w.typeText = r.typeText;
            w.lock = r.locked ? 1 : 0;
            // Form 5 also carries three texts: compact JSON objects that each hold a one-element
            // array, and a sequence text "seq-" followed by the record id, so record 42 gives
            // "seq-42".
            if (q.form == 5) {
                Json::Value types(Json::objectValue);
                types["record_type_arr"].append(r.typeText);
                w.recordTypeJson = vljson::write_compact(types);
                Json::Value events(Json::objectValue);
                events["new_event_id_arr"].append(r.diskEventId);
                w.eventIdJson = vljson::write_compact(events);
                w.eventSeq = "seq-" + std::to_string(r.recordId);
            }
            records.push_back(std::move(w));
        }
    }
    note["records"] = Json::UInt(records.size());
    data = vlwire::encodeDayRecords(q.form, records);
    return vlwire::kOk;
}

void RecordSearchModule::attach(Servers& servers)
{
    servers.sessions.addCommand(vlwire::kRecordMonth, true, [this](SessionRequest& r) {
        const auto q = vlwire::decodeRecordMonthQuery(r.payload.data(), r.payload.size());
        if (!q) {
            r.log = "month search unreadable";
            return std::int32_t(vlwire::kBadRequest);
        }
        // operator[] creates a default entry, with the switch off, for a device not yet seen. The
        // copy is taken before the lock is held.
        const SearchLimits limits = m_limits[r.device];
        std::int32_t result = vlwire::kOk;
        r.store.read(r.device, [&](const Device& d) {
            result = monthAnswer(d, r.user, *q, limits, wallSeconds(), r.data, r.note);
        });
        // Any result other than kOk is logged as "no authority", since that is the only refusal
        // monthAnswer returns.
        r.log = "month search " + r.note["month"].asString() + ": "
            + (result == vlwire::kOk ? std::to_string(r.note["days"].asUInt()) + " days" : "no authority");
        return result;
    });
    servers.sessions.addCommand(vlwire::kRecordDay, true, [this](SessionRequest& r) {
        const auto q = vlwire::decodeRecordDayQuery(r.payload.data(), r.payload.size());
        if (!q) {
            r.log = "day search unreadable";
            return std::int32_t(vlwire::kBadRequest);
        }
        const SearchLimits limits = m_limits[r.device];
        std::int32_t result = vlwire::kOk;
        r.store.read(r.device, [&](const Device& d) {
            result = dayAnswer(d, r.user, *q, limits, wallSeconds(), r.data, r.note);
        });
        r.log = "day search ch " + std::to_string(q->channel) + " form " + std::to_string(q->form) + " "
            + vlwire::timeText(q->begin) + " - " + vlwire::timeText(q->end) + ": "
            + (result == vlwire::kOk ? std::to_string(r.note["records"].asUInt()) + " records"
                                     : "no authority");
        return result;
    });
}

void RecordSearchModule::addCommands(ControlTable& commands)
{
    // A request without no_authority changes nothing and only reads the switch. A value that is
    // not a boolean fails, and leaves the switch as it was.
    commands.addForDevice(
        "record_search", [this](int device, const Json::Value& request, Json::Value answer) {
            SearchLimits& limits = m_limits[device];
            const Json::Value& v = request["no_authority"];
            if (!v.isNull()) {
                if (!v.isBool())
                    return ControlTable::fail(answer, "no_authority must be true or false");
                limits.noAuthority = v.asBool();
            }
            answer["no_authority"] = limits.noAuthority;
            return answer;
        });
}

} // namespace devsim
