/*
 * Generates a simulated device's recording catalogue from a schedule instead of storing it, and
 * plays chosen records back as frame headers. A RecordingSchedule holds a number of days,
 * continuous segments with daily gaps, daily events and optional edge cases, and it is read from
 * and written to JSON. recordsOfDay expands one day into records whose ids derive from the day's
 * index. catalogue gathers the days that can touch a time range, filters by overlap and type mask,
 * fills sizes and type words from the channel, stream and RecordingShape, and sorts; findRecording
 * and recordedDays are built on it. RecordingFrames walks a record list along one time line, one
 * key frame per second, keeping its position between calls to next.
 */
#include "model/recordings.h"

#include "common/json.h"
#include "frame.h"

#include <algorithm>
#include <cstdio>

namespace devsim
{

namespace
{

// Seconds per day. Times are seconds since 1970-01-01 with no offset, so a time's day is
// floorDiv(t, kDay).
constexpr std::int64_t kDay = 86400;
// Days a schedule may span: enough for any test, small enough that a range
// query stays cheap.
constexpr int kMaxDays = 3660;

// Rounds toward negative infinity. floorDiv(-1, 86400) is -1 where plain division gives 0, so a
// time just before 1970 falls on the day before.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counting years from March puts 29 February at the end of a year; for example, 2024-02-10 is
    // counted in year 2023.
    y -= m <= 2;
    // Splits the year into 400-year eras of 146097 days, rounding down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // The day of the March-based year, with 1 March as 0. January is month 10 there, so 1 January
    // gives (1530 + 2) / 5 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    // Adds one leap day every 4 years, less one every 100, within the era.
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The offset makes 1970-01-01 day 0: era 4, yoe 369, doy 306 and doe 135080 give 4 * 146097 +
    // 135080 = 719468.
    return era * 146097 + std::int64_t(doe) - 719468;
}

// The inverse of daysFromCivil: day 0 gives 1970, 1, 1.
void civilFromDays(std::int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Removing the era's leap days before dividing by 365 gives the year within the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so mp 10 and 11 are January and February, which belong to the
    // next calendar year; hence the + (m <= 2) below.
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(std::int64_t(yoe) + era * 400 + (m <= 2));
}

// Formats "YYYY-MM-DD", which is what first_day uses.
std::string dayText(std::int64_t day)
{
    int y = 0, m = 0, d = 0;
    civilFromDays(day, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return text;
}

// The trailing %c makes any extra text produce a fourth conversion, so "2024-01-05x" fails. A
// one-digit month or day such as "2024-1-5" passes.
bool parseDay(const std::string& text, std::int64_t* day)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 || y < 1970 || y > 2100 || m < 1
        || m > 12 || d < 1 || d > 31)
        return false;
    *day = daysFromCivil(y, unsigned(m), unsigned(d));
    // The round trip rejects days past a month's end: 2024-02-30 counts as the day of 2024-03-01,
    // which does not read back the same.
    int y2 = 0, m2 = 0, d2 = 0;
    civilFromDays(*day, y2, m2, d2);
    return y2 == y && m2 == m && d2 == d; // 2024-02-30 is no day
}

// 86400 seconds gives "24:00:00", the form a gap ending at midnight is written in.
std::string clockText(int seconds)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// "hh:mm:ss" within a day; "24:00:00" only where `end` allows it.
bool parseClock(const std::string& text, int* seconds, bool end = false)
{
    // The hour is not bounded by the scan; the return below allows 24 only for an end at exactly
    // 24:00:00, so "24:00:01" and "25:00:00" fail.
    int h = 0, m = 0, s = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &h, &m, &s, &tail) != 3 || h < 0 || m < 0 || m > 59
        || s < 0 || s > 59)
        return false;
    *seconds = h * 3600 + m * 60 + s;
    return h < 24 || (end && *seconds == 24 * 3600);
}

// One table serves both directions: recordTypeText maps a type to a name, with "other" when no row
// matches, and typeOfName maps a name back and rejects unknown names.
struct TypeName {
    std::uint32_t type;
    const char* name;
};
constexpr TypeName kTypes[] = {
    { kRecordContinuous, "normal" },
    { kRecordMotion, "motion" },
    { kRecordAlarm, "alarm" },
    { kRecordManual, "manual" },
    { kRecordSmart, "smart" },
};

// An exact, case-sensitive match; `*type` is left untouched on failure.
bool typeOfName(const std::string& name, std::uint32_t* type)
{
    for (const auto& t : kTypes)
        if (name == t.name) {
            *type = t.type;
            return true;
        }
    return false;
}

// A fixed first day, or else a window that ends today. With days = 7 and now on day 19800, the
// first day is 19794 and the last is 19800.
std::int64_t firstDayOf(const RecordingSchedule& s, std::int64_t now)
{
    return s.firstDay ? *s.firstDay : floorDiv(now, kDay) - (s.days - 1);
}

// The records that begin on day `day` (their own order), for any channel
// and stream: sizes and type words are filled in later.
void recordsOfDay(
    const RecordingSchedule& s, std::int64_t day, std::int64_t dayIndex, std::vector<Recording>& out)
{
    // The day's start in seconds; every clock offset below is added to it.
    const std::int64_t base = day * kDay;
    // The per-day counter behind the ids: dayIndex * 1000 + n, starting from 1. The third record
    // of day index 2 gets id 2003, and as an event also disk event id 102003. sameAsLast reuses n,
    // so the identical edge-case pair shares an id.
    std::int32_t n = 0;
    auto add = [&](int from, int to, std::uint32_t type, bool locked, bool event, bool sameAsLast) {
        Recording r;
        r.begin = base + from;
        r.end = base + to;
        r.recordType = type;
        r.locked = locked;
        r.dst = s.dst;
        r.typeText = recordTypeText(type);
        if (!sameAsLast)
            ++n;
        r.recordId = std::int32_t(dayIndex * 1000 + n);
        r.diskEventId = event ? std::int32_t(100000 + dayIndex * 1000 + n) : 0;
        out.push_back(r);
    };
    // With segmentMinutes 0 there are no continuous records, only events. Segments start at
    // midnight, and the last one is cut at the end of the day: 25-minute segments give 57 full
    // ones and one of 15 minutes.
    if (s.segmentMinutes > 0) {
        const int seg = s.segmentMinutes * 60;
        for (int from = 0; from < int(kDay); from += seg) {
            // The segment without the gaps, in pieces.
            int at = from;
            const int to = std::min(int(kDay), from + seg);
            // If `at` lies in a gap it jumps to the gap's end, clipped to the segment; otherwise
            // the piece ends at the nearest gap start ahead. A segment 08:00 to 09:00 with gap
            // 08:20 to 08:30 gives 08:00 to 08:20 and 08:30 to 09:00.
            while (at < to) {
                int pieceEnd = to;
                bool inGap = false;
                for (const auto& [g0, g1] : s.gaps) {
                    if (at >= g0 && at < g1) {
                        at = std::min(to, g1);
                        inGap = true;
                        break;
                    }
                    if (g0 > at && g0 < pieceEnd)
                        pieceEnd = g0;
                }
                if (inGap)
                    continue;
                add(at, pieceEnd, kRecordContinuous, false, false, false);
                at = pieceEnd;
            }
        }
    }
    // Every day repeats the same events at the same clock times. An event may run past midnight,
    // since its seconds reach up to two days.
    for (const auto& e : s.events)
        add(e.at, e.at + e.seconds, e.type, e.locked, true, false);
    // The edge cases appear on the schedule's first day only, as its index-0 records.
    if (s.edgeCases && dayIndex == 0) {
        add(10 * 3600, 10 * 3600 + 30, kRecordMotion, false, true, false);
        add(10 * 3600, 10 * 3600 + 30, kRecordMotion, false, true, true); // identical
        add(11 * 3600, 11 * 3600 + 20, kRecordMotion, false, true, false);
        add(11 * 3600, 11 * 3600 + 40, kRecordAlarm, false, true, false); // same begin second
        add(12 * 3600, 12 * 3600, kRecordMotion, false, true, false); // no length
        add(23 * 3600 + 55 * 60, 24 * 3600 + 5 * 60, kRecordAlarm, true, true, false); // across midnight
    }
}

// A group of one second (fps frames) carries kbps * 1000 / 8 bytes, split so that the key frame
// weighs 4 parts and each predicted frame 1. At 2000 kbps and 25 fps the group is 250000 bytes and
// a part is 250000 / 28, so the key frame gets 35714 bytes and each predicted frame 8928.
std::uint32_t framePayloadOf(const RecordingShape& shape, bool key)
{
    const int fps = std::max(1, shape.fps);
    const int gop = fps;
    const double group = double(std::max(1, shape.kbps)) * 1000.0 / 8.0 * gop / fps;
    const double part = group / (4 + gop - 1);
    const double bytes = key ? 4 * part : part;
    return std::uint32_t(std::clamp(bytes, 16.0, double(vlmedia::kMaxPayload)));
}

} // namespace

// Used both for JSON names and for the typeText of records.
const char* recordTypeText(std::uint32_t type)
{
    for (const auto& t : kTypes)
        if (type == t.type)
            return t.name;
    return "other";
}

// No field is range-checked; the date goes through daysFromCivil as given.
std::int64_t secondsOf(const RecordTime& t)
{
    return daysFromCivil(t.year, unsigned(t.month), unsigned(t.day)) * kDay + t.hour * 3600 + t.minute * 60
        + t.second;
}

// floorDiv keeps the time of day within 0 to 86399 for negative times too. 90061 gives day 1 with
// 3661 seconds left over, that is 1970-01-02 01:01:01.
RecordTime recordTimeOf(std::int64_t seconds)
{
    RecordTime t;
    const std::int64_t day = floorDiv(seconds, kDay);
    const std::int64_t rest = seconds - day * kDay;
    civilFromDays(day, t.year, t.month, t.day);
    t.hour = int(rest / 3600);
    t.minute = int(rest / 60 % 60);
    t.second = int(rest % 60);
    return t;
}

// Adds three events on every day, one of them locked; every other member keeps its declared
// default.
RecordingSchedule defaultRecordingSchedule()
{
    RecordingSchedule s;
    s.events = {
        { 8 * 3600 + 15 * 60, 90, kRecordMotion, false },
        { 13 * 3600 + 30 * 60, 60, kRecordAlarm, true },
        { 19 * 3600 + 45 * 60 + 30, 120, kRecordMotion, false },
    };
    return s;
}

// Writes every member under the names and formats applyScheduleJson reads, with first_day null
// when it is unset.
Json::Value scheduleToJson(const RecordingSchedule& s)
{
    Json::Value o(Json::objectValue);
    o["enabled"] = s.enabled;
    o["first_day"] = s.firstDay ? Json::Value(dayText(*s.firstDay)) : Json::Value();
    o["days"] = s.days;
    o["segment_minutes"] = s.segmentMinutes;
    Json::Value gaps(Json::arrayValue);
    for (const auto& [from, to] : s.gaps) {
        Json::Value g(Json::arrayValue);
        g.append(clockText(from));
        g.append(clockText(to));
        gaps.append(g);
    }
    o["gaps"] = gaps;
    Json::Value events(Json::arrayValue);
    for (const auto& e : s.events) {
        Json::Value v(Json::objectValue);
        v["at"] = clockText(e.at);
        v["seconds"] = e.seconds;
        v["type"] = recordTypeText(e.type);
        v["locked"] = e.locked;
        events.append(v);
    }
    o["events"] = events;
    o["edge_cases"] = s.edgeCases;
    o["dst"] = s.dst;
    return o;
}

// Builds the result in a copy, so s changes only at the end and any error leaves it as it was.
// Absent members keep their current values, while a present "gaps" or "events" replaces its whole
// list, so an empty array clears it.
bool applyScheduleJson(RecordingSchedule& s, const Json::Value& v, std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error)
            *error = "recordings." + what;
        return false;
    };
    if (!v.isObject())
        return fail(" must be an object");
    RecordingSchedule next = s;
    vljson::reader r(v, vljson::policy::exact, "recordings.");
    r.read("enabled", next.enabled);
    r.read("days", next.days, 1, kMaxDays);
    r.read("segment_minutes", next.segmentMinutes, 0, 24 * 60);
    r.read("edge_cases", next.edgeCases);
    r.read("dst", next.dst);
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return false;
    }
    // null returns to the window that ends on the current day.
    if (v.isMember("first_day")) {
        const Json::Value& f = v["first_day"];
        std::int64_t day = 0;
        if (f.isNull())
            next.firstDay.reset();
        else if (f.isString() && parseDay(f.asString(), &day))
            next.firstDay = day;
        else
            return fail("first_day must be a date \"YYYY-MM-DD\" (1970 to 2100) or null");
    }
    if (v.isMember("gaps")) {
        const Json::Value& g = v["gaps"];
        if (!g.isArray())
            return fail("gaps must be a list of [\"hh:mm:ss\", \"hh:mm:ss\"]");
        next.gaps.clear();
        for (const auto& item : g) {
            int from = 0, to = 0;
            // The end may be "24:00:00" but the start may not, and the end must come after the
            // start; for example, ["22:00:00", "24:00:00"] passes.
            if (!item.isArray() || item.size() != 2 || !item[0].isString() || !item[1].isString()
                || !parseClock(item[0].asString(), &from) || !parseClock(item[1].asString(), &to, true)
                || to <= from)
                return fail(
                    "gaps must be a list of [\"hh:mm:ss\", \"hh:mm:ss\"], each ending after it begins");
            next.gaps.emplace_back(from, to);
        }
    }
    if (v.isMember("events")) {
        const Json::Value& list = v["events"];
        // The count is capped so that one day's expansion stays bounded.
        if (!list.isArray() || list.size() > 1000)
            return fail("events must be a list of at most 1000 events");
        next.events.clear();
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
            const Json::Value& e = list[i];
            const std::string where = "events[" + std::to_string(i) + "]";
            if (!e.isObject())
                return fail(where + " must be an object");
            RecordingEvent ev;
            std::string at, type = "motion";
            vljson::reader er(e, vljson::policy::exact, "recordings." + where + ".");
            er.read("at", at);
            er.read("seconds", ev.seconds, 0, 2 * kDay);
            er.read("type", type);
            er.read("locked", ev.locked);
            if (!er.ok()) {
                if (error)
                    *error = er.error();
                return false;
            }
            // Without the end flag, "24:00:00" is refused as a start time.
            if (!parseClock(at, &ev.at))
                return fail(where + ".at must be \"hh:mm:ss\"");
            if (!typeOfName(type, &ev.type))
                return fail(where + ".type must be normal, motion, alarm, manual or smart");
            next.events.push_back(ev);
        }
    }
    s = std::move(next);
    return true;
}

// Returns records that overlap the inclusive range [from, to], sorted by begin then id, and cut to
// `limit`. A disabled schedule or a reversed range gives an empty list.
std::vector<Recording> catalogue(const RecordingSchedule& s, const RecordingShape& shape,
    std::uint32_t channel, std::uint8_t stream, std::int64_t from, std::int64_t to, std::uint32_t typeMask,
    std::int64_t now, std::size_t limit)
{
    std::vector<Recording> out;
    if (!s.enabled || to < from)
        return out;
    const std::int64_t first = firstDayOf(s, now);
    const std::int64_t last = first + s.days - 1;
    // A record of the day before may reach into the range (across midnight,
    // or an event longer than the rest of its day).
    const std::int64_t dayFrom = std::max(first, floorDiv(from, kDay) - 2);
    // Records begin no earlier than their own day, so days after `to` cannot contribute.
    const std::int64_t dayTo = std::min(last, floorDiv(to, kDay));
    // Sizes scale with length: at 2000 kbps this is 250000 bytes per second, so a 60-second record
    // is 15000000 bytes.
    const std::uint64_t bytesPerSecond = std::uint64_t(std::max(1, shape.kbps)) * 1000u / 8u;
    std::vector<Recording> day;
    for (std::int64_t d = dayFrom; d <= dayTo; ++d) {
        day.clear();
        recordsOfDay(s, d, d - first, day);
        for (Recording& r : day) {
            // A record that ends where the range begins is the earlier
            // range's; one of no length counts where it stands.
            const bool overlaps = r.begin <= to && (r.end > from || (r.end == r.begin && r.begin >= from));
            // A typeMask of 0 takes every type; otherwise the record's type must share a bit with
            // the mask.
            if (!overlaps || (typeMask && !(r.recordType & typeMask)))
                continue;
            // The four words are type, channel, stream and id. findRecording compares all four, so
            // a client must send back the words it was given.
            r.typeWords[0] = r.recordType;
            r.typeWords[1] = channel;
            r.typeWords[2] = stream;
            r.typeWords[3] = std::uint32_t(r.recordId);
            r.bytes = bytesPerSecond * std::uint64_t(r.end - r.begin);
            out.push_back(r);
        }
    }
    // Ties in begin are ordered by id. The identical edge-case pair shares an id and keeps its day
    // order because the sort is stable.
    std::stable_sort(out.begin(), out.end(), [](const Recording& a, const Recording& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.recordId < b.recordId;
    });
    // The cut comes after the sort, so the earliest records are the ones kept.
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

// Searches the exact range with no type filter and returns the first record matching begin, end,
// type and all four type words.
std::optional<Recording> findRecording(const RecordingSchedule& s, const RecordingShape& shape,
    std::uint32_t channel, std::uint8_t stream, std::int64_t begin, std::int64_t end,
    std::uint32_t recordType, const std::uint32_t (&typeWords)[4], std::int64_t now)
{
    for (const Recording& r : catalogue(s, shape, channel, stream, begin, end, 0, now))
        if (r.begin == begin && r.end == end && r.recordType == recordType
            && std::equal(std::begin(r.typeWords), std::end(r.typeWords), std::begin(typeWords)))
            return r;
    return std::nullopt;
}

// Bit d stands for day d + 1 of the month: records on the 1st and 3rd give 0b101 = 5. A month
// outside 1 to 12 gives 0.
std::uint32_t recordedDays(
    const RecordingSchedule& s, int year, int month, std::uint32_t typeMask, std::int64_t now)
{
    if (month < 1 || month > 12)
        return 0;
    std::uint32_t mask = 0;
    const std::int64_t first = daysFromCivil(year, unsigned(month), 1);
    for (int d = 0; d < 31; ++d) {
        int y = 0, m = 0, dd = 0;
        civilFromDays(first + d, y, m, dd);
        // Stops at the month's end, so February 2023 checks 28 days.
        if (m != month)
            break;
        const std::int64_t begin = (first + d) * kDay;
        // A limit of 1 is enough because only whether a record exists matters. The default shape
        // and channel 0 suffice because sizes and type words are not looked at.
        if (!catalogue(s, RecordingShape {}, 0, 0, begin, begin + kDay - 1, typeMask, now, 1).empty())
            mask |= 1u << d;
    }
    return mask;
}

// Builds the list with catalogue, using its default limit, and hands it to the list constructor.
RecordingFrames::RecordingFrames(const RecordingSchedule& s, const RecordingShape& shape,
    std::uint32_t channel, std::uint8_t stream, std::int64_t from, std::int64_t to, std::uint32_t typeMask,
    std::int64_t now)
    : RecordingFrames(
        catalogue(s, shape, channel, stream, from, to, typeMask, now), shape, channel, stream, from, to)
{
}

// Moves to the next record still ahead of the line (m_lineUs, in microseconds) and sets the frame
// index of its first key frame. Returns false once the records are used up.
bool RecordingFrames::enterNext()
{
    const std::uint64_t interval = 1000000u / std::uint64_t(m_shape.fps);
    // Truncation can make this slightly under a second: at 30 fps the interval is 33333
    // microseconds and a key step is 999990.
    const std::uint64_t perKey = interval * std::uint64_t(m_shape.fps); // one second, in whole frames
    while (m_next < m_records.size()) {
        const Recording& r = m_records[m_next++];
        const std::uint64_t begin = std::uint64_t(r.begin) * 1000000u;
        const std::uint64_t end = std::uint64_t(r.end) * 1000000u;
        if (end <= m_lineUs)
            continue; // played already along the line
        std::uint64_t keyIndex = 0;
        if (m_lineUs > begin) {
            const std::uint64_t into = m_lineUs - begin;
            // The first record starts at the key frame at or before the
            // asked time; later ones at the first at or after the line.
            keyIndex = m_sequence == 0 ? into / perKey : (into + perKey - 1) / perKey;
        }
        const std::uint64_t start = begin + keyIndex * perKey;
        // A record whose first key frame falls at or past its end or the range's end is skipped.
        if (start >= end || start >= m_toUs)
            continue;
        m_inRecord = true;
        m_recordBeginUs = begin;
        m_recordEndUs = end;
        // The index counts frames from the record's begin; whole seconds times fps makes it a key
        // frame.
        m_index = keyIndex * std::uint64_t(m_shape.fps);
        return true;
    }
    return false;
}

// The range is kept in microseconds, with negative times raised to 0, and the line starts at
// `from`.
RecordingFrames::RecordingFrames(std::vector<Recording> records, const RecordingShape& shape,
    std::uint32_t channel, std::uint8_t stream, std::int64_t from, std::int64_t to)
    : m_shape(shape)
    , m_channel(channel)
    , m_stream(stream)
    , m_toUs(std::uint64_t(std::max<std::int64_t>(0, to)) * 1000000u)
    , m_lineUs(std::uint64_t(std::max<std::int64_t>(0, from)) * 1000000u)
{
    // The fps limit keeps the interval at 1000 microseconds or more and never divides by zero.
    m_shape.fps = std::clamp(m_shape.fps, 1, 1000);
    for (Recording& r : records)
        if (r.end > r.begin) // a record of no length has no frames
            m_records.push_back(r);
}

// Walks a copy, so this object's position is untouched; each frame counts its header size plus its
// payload. The cost grows with the frames left.
RecordingFrames::Remaining RecordingFrames::remaining() const
{
    RecordingFrames walk = *this;
    Remaining out;
    vlmedia::frame_header h;
    while (walk.step(h)) {
        ++out.frames;
        out.bytes += vlmedia::kFrameHeaderSize + h.payload_length;
    }
    return out;
}

// On success the frame vector is replaced with the encoded header. When playback is done it
// returns false and leaves `frame` alone.
bool RecordingFrames::next(std::vector<std::uint8_t>& frame, std::uint64_t* timestampUs)
{
    vlmedia::frame_header h;
    if (!step(h))
        return false;
    frame = vlmedia::encode_frame(h);
    if (timestampUs)
        *timestampUs = h.timestamp_us;
    return true;
}

// Produces one frame header per call, moving through records until a frame lies inside both the
// record and the range.
bool RecordingFrames::step(vlmedia::frame_header& h)
{
    const std::uint64_t interval = 1000000u / std::uint64_t(m_shape.fps);
    for (;;) {
        if (!m_inRecord && !enterNext())
            return false;
        const std::uint64_t t = m_recordBeginUs + m_index * interval;
        // Past the record's end, playback moves to the next record. Past the range's end, every
        // record is marked used, so later calls return false at once.
        if (t >= m_recordEndUs || t >= m_toUs) {
            m_inRecord = false;
            if (t >= m_toUs) {
                m_next = m_records.size();
                return false;
            }
            continue;
        }
        // A key frame comes every fps frames, at whole seconds from the record's begin.
        const bool key = m_index % std::uint64_t(m_shape.fps) == 0;
        h = vlmedia::frame_header {};
        h.channel = std::uint16_t(m_channel);
        h.stream = m_stream;
        h.kind = key ? vlmedia::frame_kind::key : vlmedia::frame_kind::predicted;
        // The sequence runs on across records and is never reset. enterNext reads it as zero only
        // before the first frame.
        h.sequence = m_sequence++;
        h.timestamp_us = t;
        h.width = m_shape.width;
        h.height = m_shape.height;
        h.payload_length = framePayloadOf(m_shape, key);
        ++m_index;
        // Advancing the line lets enterNext skip records already covered and start an overlapping
        // later record at its first key frame at or after this point.
        m_lineUs = t + interval;
        return true;
    }
}

} // namespace devsim
