// The recordings model (model/recordings.h) and the record-play request's
// checks (media/record_play.h), without a network: what a schedule makes,
// the cases it holds on its first day, its JSON, and the frames of a range.
#include "frame.h"
#include "media/record_play.h"
#include "model/generate.h"
#include "model/recordings.h"
#include "vlnet.h"

#include <gtest/gtest.h>
#include <set>

using namespace devsim;

namespace
{

// Builds a Unix second count from calendar fields through secondsOf, with the time of day
// defaulting to midnight; the first test pins it to the epoch and to 2024-05-01 12:00 =
// 1714564800.
std::int64_t at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    RecordTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return secondsOf(t);
}

// A schedule pinned to May 1 to 3, 2024, so no result depends on the clock; firstDay is a day
// number, seconds divided by 86400, which for May 1 is 1714521600 / 86400 = 19844.
RecordingSchedule fixed()
{
    RecordingSchedule s = defaultRecordingSchedule();
    s.firstDay = at(2024, 5, 1) / 86400;
    s.days = 3;
    return s;
}

} // namespace

TEST(Recordings, TimesConvertBothWays)
{
    EXPECT_EQ(at(1970, 1, 1), 0);
    EXPECT_EQ(at(2024, 5, 1, 12), 1714564800);
    // The last second of February 29, 2000 lies one second before March 1, so secondsOf counts
    // 2000 as a leap year.
    EXPECT_EQ(at(2000, 3, 1) - at(2000, 2, 29, 23, 59, 59), 1);
    // 3661 seconds are 1 h 1 min 1 s, so from 12:00:00 the fields read 13:01:01 on the same day.
    const RecordTime t = recordTimeOf(1714564800 + 3661);
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 5);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 1);
    EXPECT_EQ(t.second, 1);
}

TEST(Recordings, TheFirstDayHoldsTheCasesAClientMustCopeWith)
{
    const RecordingSchedule s = fixed();
    RecordingShape shape;
    shape.kbps = 1024;
    // Channel 1, stream 0, the whole of May 1; with 0 as the type argument every type is listed,
    // while the alarm call below passes kRecordAlarm there to filter.
    const auto day = catalogue(s, shape, 1, 0, at(2024, 5, 1), at(2024, 5, 1, 23, 59, 59), 0, 0);
    // 24 hourly files, 3 daily events, 6 cases.
    EXPECT_EQ(day.size(), 33u);
    for (std::size_t i = 1; i < day.size(); ++i)
        EXPECT_LE(day[i - 1].begin, day[i].begin) << "in order of begin";

    // Finds the non-continuous records by their start time alone, so each edge case is checked
    // without relying on its place in the sorted list.
    auto events_at = [&](std::int64_t begin) {
        std::vector<Recording> out;
        for (const auto& r : day)
            if (r.begin == begin && r.recordType != kRecordContinuous)
                out.push_back(r);
        return out;
    };
    // At 10:00 two records agree on id, end and size: a duplicate the client must fold into one.
    const auto twins = events_at(at(2024, 5, 1, 10));
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0].recordId, twins[1].recordId);
    EXPECT_EQ(twins[0].end, twins[1].end);
    EXPECT_EQ(twins[0].bytes, twins[1].bytes);
    // At 11:00 two distinct records begin together but end at different times.
    const auto same_begin = events_at(at(2024, 5, 1, 11));
    ASSERT_EQ(same_begin.size(), 2u);
    EXPECT_NE(same_begin[0].end, same_begin[1].end);
    EXPECT_NE(same_begin[0].recordId, same_begin[1].recordId);
    // At 12:00 a record of no length and zero bytes.
    const auto empty = events_at(at(2024, 5, 1, 12));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].begin, empty[0].end);
    EXPECT_EQ(empty[0].bytes, 0u);
    // The 23:55 alarm runs ten minutes into May 2, is locked, and carries a nonzero disk event id,
    // unlike the hourly files.
    const auto midnight = events_at(at(2024, 5, 1, 23, 55));
    ASSERT_EQ(midnight.size(), 1u);
    EXPECT_EQ(midnight[0].end, at(2024, 5, 2, 0, 5));
    EXPECT_TRUE(midnight[0].locked);
    EXPECT_EQ(midnight[0].typeText, "alarm");

    // The record across midnight is one of the next day's too; the next
    // day has no other case.
    const auto next = catalogue(s, shape, 1, 0, at(2024, 5, 2), at(2024, 5, 2, 23, 59, 59), 0, 0);
    EXPECT_EQ(next.size(), 24u + 3u + 1u);
    // The carried-over record sorts first because it began the day before.
    EXPECT_EQ(next.front().begin, at(2024, 5, 1, 23, 55));

    // Sizes from the bit rate, type words, ids, texts.
    const Recording& hour = day.front();
    EXPECT_EQ(hour.recordType, kRecordContinuous);
    EXPECT_EQ(hour.typeText, "normal");
    // 1024 kbps × 1000 / 8 = 128000 bytes a second, so one hourly file is 460800000 bytes.
    EXPECT_EQ(hour.bytes, 1024u * 1000u / 8u * 3600u);
    EXPECT_EQ(hour.typeWords[1], 1u);
    EXPECT_EQ(hour.diskEventId, 0);
    EXPECT_NE(midnight[0].diskEventId, 0);

    // The type filter, and ranges outside the days.
    const auto alarms
        = catalogue(s, shape, 0, 0, at(2024, 5, 1), at(2024, 5, 3, 23, 59, 59), kRecordAlarm, 0);
    EXPECT_EQ(alarms.size(), 3u + 2u) << "one a day, the same-begin case and the midnight case";
    // Days before firstDay give nothing; May 4 from 00:10 is also empty because the last day's
    // 23:55 record ended at 00:05.
    EXPECT_TRUE(catalogue(s, shape, 0, 0, at(2024, 4, 29), at(2024, 4, 30, 23, 59, 59), 0, 0).empty());
    EXPECT_TRUE(catalogue(s, shape, 0, 0, at(2024, 5, 4, 0, 10), at(2024, 5, 5), 0, 0).empty());
    // recordedDays answers a bit mask where bit k stands for day k + 1 of the month: 0x7 marks May
    // 1 to 3, and April has none.
    EXPECT_EQ(recordedDays(s, 2024, 5, 0, 0), 0x7u);
    EXPECT_EQ(recordedDays(s, 2024, 4, 0, 0), 0u);
}

TEST(Recordings, GapsAndTheDefaultDaysUpToToday)
{
    RecordingSchedule s = fixed();
    // Gaps are seconds of the day: 9000 to 10800 is 02:30 to 03:00; with the events cleared and
    // edge cases off only the hourly files are left.
    s.gaps = { { 2 * 3600 + 1800, 3 * 3600 } };
    s.events.clear();
    s.edgeCases = false;
    const auto day = catalogue(s, RecordingShape {}, 0, 0, at(2024, 5, 1), at(2024, 5, 1, 23, 59, 59), 0, 0);
    // The gap shortens hour 2 instead of removing it, so there are still 24 files and hour 3
    // starts on the hour.
    ASSERT_EQ(day.size(), 24u) << "hour 2 is cut short";
    EXPECT_EQ(day[2].begin, at(2024, 5, 1, 2));
    EXPECT_EQ(day[2].end, at(2024, 5, 1, 2, 30));
    EXPECT_EQ(day[3].begin, at(2024, 5, 1, 3));

    RecordingSchedule recent = defaultRecordingSchedule();
    const std::int64_t now = at(2026, 3, 10, 15);
    // The default schedule counts back from now: at 2026-03-10 15:00 the mask has bits 3 to 9 set,
    // seven days ending on the 10th.
    EXPECT_EQ(recordedDays(recent, 2026, 3, 0, now), 0x3F8u) << "days 4 to 10";
}

TEST(Recordings, TheScheduleRoundTripsAndRefusesWhatItCannotTake)
{
    RecordingSchedule s = fixed();
    s.gaps = { { 60, 120 } };
    s.dst = true;
    const Json::Value j = scheduleToJson(s);
    EXPECT_EQ(j["first_day"].asString(), "2024-05-01");
    RecordingSchedule back = defaultRecordingSchedule();
    std::string error;
    ASSERT_TRUE(applyScheduleJson(back, j, &error)) << error;
    EXPECT_EQ(scheduleToJson(back), j);

    const char* bad[] = {
        R"({"days": 0})",
        R"({"first_day": "2024-02-30"})",
        R"({"gaps": [["03:00:00", "02:00:00"]]})",
        R"({"events": [{"at": "25:00:00"}]})",
        R"({"events": [{"at": "01:00:00", "type": "party"}]})",
        R"({"segment_minutes": "60"})",
        R"([1])",
    };
    for (const char* text : bad) {
        Json::Value v;
        ASSERT_TRUE(vljson::parse(text, v)) << text;
        RecordingSchedule keep = s;
        error.clear();
        EXPECT_FALSE(applyScheduleJson(keep, v, &error)) << text;
        EXPECT_NE(error.find("recordings."), std::string::npos) << text << ": " << error;
        EXPECT_EQ(scheduleToJson(keep), scheduleToJson(s)) << "nothing changes: " << text;
    }
}

TEST(Recordings, FramesFollowOneTimeLineWithConsecutiveSequences)
{
    RecordingSchedule s = fixed();
    RecordingShape shape;
    shape.width = 320;
    shape.height = 180;
    shape.fps = 10;
    shape.kbps = 256;
    // 12:59:58.5 to 13:00:03 across two hourly files: the first frame is the
    // key frame at or before the start.
    RecordingFrames frames(s, shape, 2, 1, at(2024, 5, 1, 12, 59, 58), at(2024, 5, 1, 13, 0, 3), 0, 0);
    ASSERT_TRUE(frames.any());
    std::vector<std::uint8_t> bytes;
    std::uint64_t t = 0;
    std::vector<vlmedia::frame_header> seen;
    // Each frame must pass check_frame, and its header's timestamp must equal the time next()
    // reports beside it.
    while (frames.next(bytes, &t)) {
        vlmedia::frame_header h;
        ASSERT_EQ(vlmedia::check_frame(bytes.data(), bytes.size(), &h), vlmedia::frame_check::ok);
        EXPECT_EQ(h.timestamp_us, t);
        seen.push_back(h);
    }
    ASSERT_EQ(seen.size(), 50u) << "five seconds at 10 frames a second";
    EXPECT_EQ(seen.front().timestamp_us, std::uint64_t(at(2024, 5, 1, 12, 59, 58)) * 1000000u);
    EXPECT_EQ(seen.front().kind, vlmedia::frame_kind::key);
    // Sequence numbers run 0 to 49 with no restart where the second hourly file begins, a key
    // frame falls on every tenth, and frames are 100000 µs apart.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].sequence, i);
        EXPECT_EQ(seen[i].channel, 2);
        EXPECT_EQ(seen[i].stream, 1);
        EXPECT_EQ(seen[i].kind == vlmedia::frame_kind::key, i % 10 == 0) << i;
        if (i) {
            EXPECT_EQ(seen[i].timestamp_us - seen[i - 1].timestamp_us, 100000u);
        }
    }

    // Overlapping records play once: an event inside the hour adds nothing.
    RecordingFrames event(s, shape, 0, 0, at(2024, 5, 1, 8, 15), at(2024, 5, 1, 8, 16), 0, 0);
    std::set<std::uint64_t> times;
    int n = 0;
    while (event.next(bytes, &t)) {
        times.insert(t);
        ++n;
    }
    EXPECT_EQ(n, 600);
    EXPECT_EQ(times.size(), 600u);

    // Only a record of no length in the range: nothing to play.
    RecordingSchedule only = fixed();
    // With segmentMinutes 0 and no events, only the zero-length 12:00 record falls in the range,
    // so any() is already false before next() is called.
    only.segmentMinutes = 0;
    only.events.clear();
    RecordingFrames none(only, shape, 0, 0, at(2024, 5, 1, 12), at(2024, 5, 1, 12, 0, 1), 0, 0);
    EXPECT_FALSE(none.any());
}

TEST(RecordPlayRequests, RefusalsAndTheWireForm)
{
    GenerateOptions options;
    options.inactivePercent = 0;
    Device d = generateDevice(0, options);
    vlwire::PlayOpen r;
    r.channel = 0;
    r.from = { 2024, 5, 1, 12, 0, 0 };
    r.to = { 2024, 5, 1, 12, 10, 0 };
    // The record-type text "[1,2]" is five bytes that follow the fixed head on the wire, hence
    // kPlayOpenHead + 5.
    r.recordTypes = R"([1,2])";
    r.typeWords[2] = 9;
    r.reposition = 1;
    const auto wire = vlwire::encodePlayOpen(r);
    EXPECT_EQ(wire.size(), vlwire::kPlayOpenHead + 5);
    const auto back = vlwire::decodePlayOpen(wire.data(), wire.size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->from == r.from);
    EXPECT_TRUE(back->to == r.to);
    EXPECT_EQ(back->recordTypes, r.recordTypes);
    EXPECT_EQ(back->typeWords[2], 9u);
    EXPECT_EQ(back->reposition, 1);
    EXPECT_EQ(playSeconds(back->from), at(2024, 5, 1, 12));
    EXPECT_FALSE(vlwire::decodePlayOpen(wire.data(), wire.size() - 1)) << "a text shorter than its length";
    auto reserved = wire;
    // A nonzero byte at offset 62 makes decodePlayOpen refuse the whole request.
    reserved[62] = 1;
    EXPECT_FALSE(vlwire::decodePlayOpen(reserved.data(), reserved.size()));

    // The first generated user is the account every check below passes for, until its playback
    // right is taken away.
    const std::string admin = d.users.front().name;
    PlayLimits limits;
    EXPECT_EQ(playRefusal(d, admin, r, 0, limits), 0);
    vlwire::PlayOpen far = r;
    // A channel equal to the channel count is one past the last.
    far.channel = std::uint32_t(d.channels.size());
    EXPECT_EQ(playRefusal(d, admin, far, 0, limits), VLNET_PLAYBACK_OPEN_FAILED);
    vlwire::PlayOpen zero = r;
    zero.stream = VLNET_STREAM_ZERO_CHANNEL;
    EXPECT_EQ(playRefusal(d, admin, zero, 0, limits), VLNET_PLAYBACK_OPEN_FAILED) << "not recorded";
    EXPECT_EQ(playRefusal(d, "nobody", r, 0, limits), VLNET_PLAYBACK_NO_AUTHORITY);
    // With 16 as the fourth argument the refusal is VLNET_PLAYBACK_MAX, though the request itself
    // is fine.
    EXPECT_EQ(playRefusal(d, admin, r, 16, limits), VLNET_PLAYBACK_MAX);
    limits.failOpen = true;
    EXPECT_EQ(playRefusal(d, admin, r, 0, limits), VLNET_PLAYBACK_OPEN_FAILED);
    // failOpen is turned off again so that only the missing playback right decides the last check.
    limits.failOpen = false;
    d.users.front().rights.playback = false;
    EXPECT_EQ(playRefusal(d, admin, r, 0, limits), VLNET_PLAYBACK_NO_AUTHORITY);
}
