// A record play backwards (media/reverse_frames.h): key frames only,
// newest first, each time once where records overlap, as large as the
// forward play's key frames.
#include "frame.h"
#include "media/reverse_frames.h"
#include "model/recordings.h"

#include <gtest/gtest.h>

namespace reverse_frames_test
{

using namespace devsim;

namespace
{

// Builds the seconds value of a time of day on one fixed date, so every time in these tests falls
// on the same day and differences between calls are plain second counts.
std::int64_t at(int h, int mi, int s)
{
    RecordTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 1;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return secondsOf(t);
}

// Frame timestamps are in microseconds, so expected times are scaled by one million before
// comparing.
std::uint64_t us(std::int64_t seconds)
{
    return std::uint64_t(seconds) * 1000000u;
}

// Drains `frames` until `next` reports no more, checking that each frame passes `check_frame` and
// that its header timestamp equals the time `next` returned alongside it.
std::vector<vlmedia::frame_header> all(ReverseKeyFrames& frames)
{
    std::vector<vlmedia::frame_header> out;
    std::vector<std::uint8_t> bytes;
    std::uint64_t t = 0;
    while (frames.next(bytes, &t)) {
        vlmedia::frame_header h;
        EXPECT_EQ(vlmedia::check_frame(bytes.data(), bytes.size(), &h), vlmedia::frame_check::ok);
        EXPECT_EQ(h.timestamp_us, t);
        out.push_back(h);
    }
    return out;
}

} // namespace

TEST(ReverseKeyFrames, NewestFirstAcrossFilesOnceWhereRecordsOverlap)
{
    RecordingSchedule s = defaultRecordingSchedule();
    // Day number of the test date, so the schedule's two days start on the day every `at` value
    // falls on.
    s.firstDay = at(0, 0, 0) / 86400;
    s.days = 2;
    RecordingShape shape;
    shape.width = 320;
    shape.height = 180;
    shape.fps = 10;
    shape.kbps = 256;

    // 13:00:02.0 down to 12:59:58 across two hourly files.
    ReverseKeyFrames back(s, shape, 2, 1, at(13, 0, 2), at(12, 59, 58), 0, 0);
    ASSERT_TRUE(back.any());
    const std::vector<vlmedia::frame_header> seen = all(back);
    // One key frame per second with both ends included: 13:00:02, 13:00:01, 13:00:00, 12:59:59,
    // 12:59:58, crossing from one hourly file into the previous one.
    ASSERT_EQ(seen.size(), 5u);
    // A one-second forward play from 13:00:00 yields a reference key frame whose payload length
    // each reversed frame must match.
    RecordingFrames forward(s, shape, 2, 1, at(13, 0, 0), at(13, 0, 1), 0, 0);
    std::vector<std::uint8_t> key;
    ASSERT_TRUE(forward.next(key));
    vlmedia::frame_header keyHead;
    ASSERT_TRUE(vlmedia::peek_frame(key.data(), key.size(), &keyHead));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].timestamp_us, us(at(13, 0, 2) - std::int64_t(i))) << i;
        EXPECT_EQ(seen[i].kind, vlmedia::frame_kind::key);
        // Sequence counts up from 0 in sending order even though the times count down.
        EXPECT_EQ(seen[i].sequence, i);
        EXPECT_EQ(seen[i].channel, 2);
        EXPECT_EQ(seen[i].stream, 1);
        EXPECT_EQ(seen[i].payload_length, keyHead.payload_length) << "as large as forwards";
    }

    // An event inside the continuous recording adds no second copy: the
    // times only go down.
    ReverseKeyFrames overlapping(s, shape, 0, 0, at(8, 16, 10), at(8, 14, 50), 0, 0);
    const std::vector<vlmedia::frame_header> once = all(overlapping);
    // 8:16:10 down to 8:14:50 is 80 seconds, so 81 frames with both ends included: one per second
    // even where an event overlaps the continuous recording.
    ASSERT_EQ(once.size(), 81u);
    for (std::size_t i = 1; i < once.size(); ++i)
        EXPECT_LT(once[i].timestamp_us, once[i - 1].timestamp_us) << i;

    // Nothing recorded: nothing to send.
    RecordingSchedule off = s;
    off.enabled = false;
    ReverseKeyFrames none(off, shape, 0, 0, at(13, 0, 0), at(12, 0, 0), 0, 0);
    // With recording disabled, `any` is false and the first `next` already fails.
    EXPECT_FALSE(none.any());
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(none.next(bytes));
}

} // namespace reverse_frames_test
