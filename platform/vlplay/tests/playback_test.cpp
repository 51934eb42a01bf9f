// Playing recording files through the render thread, local recording into
// such files, and synchronised groups paced by one clock: all on the
// players' clock the test moves.
#include "frame.h"
#include "image_file.h"
#include "picture.h"
#include "record_file.h"
#include "recordings.h"
#include "seen.h"
#include "support/lab.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace playback_test
{

namespace
{

using namespace vlplay_tests;

// Gives the stamp of frame number `frame` in a stream that begins at kStart, with frames kFrameUs
// apart: at(0) is kStart and at(9) is kStart + 9 * kFrameUs. Every expected played time below is
// built with it.
uint64_t at(uint32_t frame)
{
    return kStart + frame * kFrameUs;
}

// Describes a stream shared by the written recordings and the fed frames: 320 by 180 pictures,
// frame 0 stamped `start`, and a key frame every `gop` frames as the tests count them. With the
// default 10 the key frames are 0, 10, 20 and so on.
vlmedia::stream_params stream(uint16_t channel = 2, int gop = 10, uint64_t start = kStart)
{
    vlmedia::stream_params s;
    s.channel = channel;
    s.width = 320;
    s.height = 180;
    s.gop = gop;
    s.start_us = start;
    return s;
}

// Gives the expected stamps from frame first to frame last, both included, counting down when
// first is above last. For example, frames(2, 4) is at(2), at(3), at(4), and frames(24, 0) runs
// from at(24) down to at(0).
std::vector<uint64_t> frames(uint32_t first, uint32_t last)
{
    std::vector<uint64_t> out;
    // The downward loop tests i before decrementing it and starts from first + 1, so it stops
    // right after pushing at(last), even when last is 0, and the unsigned counter never wraps. For
    // frames(2, 0) it pushes at(2), at(1) and at(0), then stops when i is 0.
    if (first <= last)
        for (uint32_t i = first; i <= last; ++i)
            out.push_back(at(i));
    else
        for (uint32_t i = first + 1; i-- > last;)
            out.push_back(at(i));
    return out;
}

// Returns a with b appended. Because a is taken by value, nested calls such as concat(concat(x,
// y), z) chain without touching their arguments.
std::vector<uint64_t> concat(std::vector<uint64_t> a, const std::vector<uint64_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each test starts and ends from a reset library and runs on the manual clock, so time passes only
// through advance and every expected frame follows from the microseconds given. The three Seen
// collectors take the messages and pictures of up to three players, and dir holds the recordings
// written.
class Playback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VLPlayTestReset();
        VLPlayTestUseManualClock(1);
    }
    void TearDown() override
    {
        VLPlayTestReset();
        // TearDown puts the real clock back, so whatever runs after this suite does not inherit
        // the manual one.
        VLPlayTestUseManualClock(0);
    }

    Seen seen;
    Seen seen2;
    Seen seen3;
    vltest::TempDir dir;

    // A player of the kind whose handlers report to `to`, not started.
    int32_t make(Seen& to, int kind)
    {
        // The handlers get &to as their user value, so `to` must outlive the player; the fixture's
        // Seen members do. EXPECT rather than ASSERT lets the helper still return the handle when
        // a step fails, so the test goes on to report what follows.
        const int32_t h = VLPlayCreatePlayInstance(kind);
        EXPECT_GT(h, 0);
        EXPECT_EQ(VLPlaySetCallbackMessageEx(h, on_message, &to), 0);
        VLPLAY_PICTURE_CALLBACK_RECORD pictures {};
        pictures.picture = on_picture;
        pictures.user = &to;
        EXPECT_EQ(VLPlayRegisterPictureCallback(h, &pictures), 0);
        return h;
    }

    // A file player of the recording at path, started.
    int32_t play_file(Seen& to, const std::string& path)
    {
        // The file is opened before VLPlayStartPlay, the order every file test here keeps. The
        // open's answer is compared with VLPLAY_OPEN_OK, which the first test pins to 0.
        const int32_t h = make(to, VLPLAY_KIND_FILE);
        EXPECT_EQ(VLPlayOpenPlayFile(h, path.c_str()), VLPLAY_OPEN_OK);
        EXPECT_EQ(VLPlayStartPlay(h), 0);
        return h;
    }

    // Encodes frames first to first + n - 1 of stream s, each from the generator's video header
    // for that index, and hands each to the player as a network frame. The answers come back in
    // feeding order, so feed(h, s, 5, 25) feeds frames 5 to 29.
    std::vector<int> feed(int32_t h, const vlmedia::stream_params& s, uint32_t first, uint32_t n)
    {
        vlmedia::frame_generator gen(s);
        std::vector<int> answers;
        for (uint32_t i = first; i < first + n; ++i) {
            const std::vector<uint8_t> f = vlmedia::encode_frame(gen.video_header(i));
            answers.push_back(VLPlayInputNetFrame(h, f.data(), int32_t(f.size())));
        }
        return answers;
    }

    // Waits up to kIdleMs for each player in turn to have nothing left to do now, naming the
    // failing handle in the message. An ASSERT in this void helper returns only from settle, so
    // the test keeps running after a timeout while gtest still marks it failed.
    void settle(std::initializer_list<int32_t> handles)
    {
        for (int32_t h : handles)
            ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0) << h;
    }

    // Every player first does what it can now, then the clock moves.
    void advance(std::initializer_list<int32_t> handles, uint64_t us)
    {
        // Settling first lets each player finish what the old time allows before the clock moves.
        // Settling again afterwards makes sure the frames due at the new time are shown before the
        // test reads the played time.
        settle(handles);
        VLPlayTestAdvanceClock(us);
        settle(handles);
    }
};

} // namespace

TEST_F(Playback, AnOpenedFilePlaysAtItsPaceToItsEnd)
{
    const std::string path = dir.file("a.vlr");
    vlmedia::stream_params s = stream();
    s.audio = true;
    // Thirty frames, 0 to 29, with audio on; the player is later expected to have taken 30 audio
    // frames.
    write_recording(path, s, 0, 30);
    // Local playback takes any other answer than 0 for a failed open.
    static_assert(VLPLAY_OPEN_OK == 0, "an opened file answers 0");
    const int32_t h = play_file(seen, path);
    settle({ h });
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(0)) << "the first frame at once";
    // Nine periods after frame 0 was shown, frames 1 to 9 fall due, so the played time is at(9).
    advance({ h }, 9 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(9));
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 0);
    // Dropping what was read ahead leaves no gap: it is read again.
    ASSERT_EQ(VLPlayClearFrameBuffer(h), 0);
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_FAST2, 0), 0);
    // At FAST2, five periods cover ten frames, 10 to 19, all read again after the buffer was
    // dropped.
    advance({ h }, 5 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(19)) << "twice the pace";
    // This is far past the end: playing stops on the last frame, 29, and the end is reported once.
    advance({ h }, 60 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(29));
    EXPECT_EQ(seen.times(), frames(0, 29)) << "every frame once, in order, with its stamp";
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 1);
    // The first-picture and normal-frame messages come once per file, not once per frame; the
    // locked file below raises the picture count to 2.
    EXPECT_EQ(seen.count(VLPLAY_MSG_RENDER_PICTURE), 1);
    EXPECT_EQ(seen.count(VLPLAY_MSG_NORMAL_FRAME), 1);
    const VLPLAY_TEST_PLAYER t = player_of(h);
    EXPECT_EQ(t.audio, 30u);
    // The read-ahead queue must stay small while the whole 30-frame file plays.
    EXPECT_LE(t.peak_queued, 16) << "the file is read a few frames ahead, not whole";
    int32_t w = 0;
    int32_t ht = 0;
    // Picture size and frame information are answered from the opened stream: 320 wide at 25
    // frames a second.
    ASSERT_EQ(VLPlayGetPlayPicSize(h, &w, &ht), 0);
    EXPECT_EQ(w, 320);
    VLPLAY_FRAME_INFO info {};
    ASSERT_EQ(VLPlayGetFrameInfo(h, &info), 0);
    EXPECT_EQ(info.frame_rate, 25);

    // A protected file opens with its password only; a closed file plays no
    // more.
    const std::string locked = dir.file("locked.vlr");
    write_recording(locked, stream(), 0, 5, "pw");
    // Opened by name alone, a protected file is refused. The one-entry list below is the form of
    // open that carries a password.
    EXPECT_EQ(VLPlayOpenPlayFile(h, locked.c_str()), VLPLAY_OPEN_NEED_PASSWORD);
    VLPLAY_PLAY_FILE entry {};
    // snprintf cuts the path to the fixed field and always ends it with a terminator.
    std::snprintf(entry.file_name, sizeof entry.file_name, "%s", locked.c_str());
    std::snprintf(entry.password, sizeof entry.password, "pw");
    VLPLAY_PLAY_FILE_LIST list {};
    list.entries = &entry;
    list.count = 1;
    EXPECT_EQ(VLPlayNewOpenPlayFileListExV1(h, &list), VLPLAY_OPEN_OK);
    advance({ h }, 10 * kFrameUs);
    // That is 30 frames of the first file plus all five of the locked one, since ten periods at
    // twice the pace cover more than its frames 0 to 4; playing the locked file to its end makes
    // the second FILE_END.
    EXPECT_EQ(seen.times().size(), 35u);
    EXPECT_EQ(seen.count(VLPLAY_MSG_RENDER_PICTURE), 2) << "a new file shows a first picture again";
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 2);

    // Stopped and started again: from the start, still at twice the pace.
    ASSERT_EQ(VLPlayStopPlay(h), 0);
    // After the restart, frame 0 shows at once and one period at twice the pace brings 1 and 2.
    // That adds three stamps, 38 in all, with the played time at(2).
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    advance({ h }, kFrameUs);
    EXPECT_EQ(seen.times().size(), 38u);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(2));
}

TEST_F(Playback, SeeksPassOverTheFramesBeforeTheirTime)
{
    const std::string path = dir.file("a.vlr");
    write_recording(path, stream(), 0, 50);
    const int32_t h = play_file(seen, path);
    settle({ h });
    // The player is paused right after frame 0 was shown, so a seek alone changes nothing on
    // screen until a step is asked for.
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_PAUSE, 0), 0);

    // By time: the key frame before (20) is decoded, 23 is shown.
    ASSERT_EQ(VLPlaySetCurPlayedTimeEX(h, uint32_t(at(23)), uint32_t(at(23) >> 32)), 0);
    // The seek above passes the 64-bit time as its low and high 32-bit halves.
    settle({ h });
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(0)) << "paused: nothing shown yet";
    // A single step shows exactly the frame sought, once decoding has run from the key frame
    // before it.
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_SINGLE_FRAME, 0), 0);
    settle({ h });
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(23));
    EXPECT_EQ(seen.count(VLPLAY_MSG_RENDER_PICTURE), 2) << "40 after the seek";
    // Back at normal pace, two periods take the picture from 23 to 25.
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_NORMAL, 0), 0);
    advance({ h }, 2 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(25));

    // Each row holds a seek, its expected answer and, on success, the frame then shown. A refused
    // seek must leave the shown frame where it was.
    struct Row {
        const char* what;
        std::function<int()> seek;
        int result;
        uint64_t shown;
    };
    // Index -1 lets the record's time choose the file. Index 1 names a second file, which a player
    // with one file does not have.
    VLPLAY_SEEK record {};
    record.time_us = at(41);
    record.index = -1;
    VLPLAY_SEEK other_file = record;
    other_file.index = 1;
    // The rows run in order while the player plays, but the clock is never advanced, so each
    // settle shows the frame sought and nothing falls due after it. With fifty frames and a key
    // frame every 10, key frames 0 to 4 exist, so index 3 is at(30) and 5 is out of range. Times
    // before or past the file are held to its first or last frame.
    const std::vector<Row> rows {
        { "milliseconds", [&] { return VLPlaySetCurPlayedTime(h, at(12) / 1000); }, 0, at(12) },
        { "record", [&] { return VLPlaySetCurPlayedTimeV1(h, &record); }, 0, at(41) },
        { "key frame 3", [&] { return VLPlaySeekByKeyFrameIndex(h, 3); }, 0, at(30) },
        { "before the start", [&] { return VLPlaySetCurPlayedTime(h, 1000); }, 0, at(0) },
        { "past the end: the last frame", [&] { return VLPlaySetCurPlayedTime(h, at(900) / 1000); }, 0,
            at(49) },
        { "key frame out of range", [&] { return VLPlaySeekByKeyFrameIndex(h, 5); }, -1, 0 },
        { "negative key frame", [&] { return VLPlaySeekByKeyFrameIndex(h, -1); }, -1, 0 },
        { "another file of the list", [&] { return VLPlaySetCurPlayedTimeV1(h, &other_file); }, -1, 0 },
        { "no record", [&] { return VLPlaySetCurPlayedTimeV1(h, nullptr); }, -1, 0 },
    };
    for (const Row& row : rows) {
        // This is read before each seek so that a refused row can be checked against it.
        const uint64_t before = VLPlayGetCurPlayedTime(h);
        ASSERT_EQ(row.seek(), row.result) << row.what;
        settle({ h });
        EXPECT_EQ(VLPlayGetCurPlayedTime(h), row.result == 0 ? row.shown : before) << row.what;
    }

    // A player without a file has nothing to seek in.
    const int32_t live = make(seen2, VLPLAY_KIND_LIVE);
    EXPECT_EQ(VLPlaySetCurPlayedTime(live, at(1) / 1000), -1);
    EXPECT_EQ(VLPlaySeekByKeyFrameIndex(live, 0), -1);
    // Handle 0 names no player at all.
    EXPECT_EQ(VLPlaySetCurPlayedTimeEX(0, 1, 0), -1);
}

TEST_F(Playback, ReversePlaysTheFileBackToItsStartAndForwardsAgain)
{
    const std::string path = dir.file("a.vlr");
    // A key frame every 7 frames (0, 7, 14, 21, 28, 35), so the way back from 25 crosses four
    // groups of pictures.
    vlmedia::stream_params s = stream(2, 7);
    s.audio = true;
    write_recording(path, s, 0, 40);
    const int32_t h = play_file(seen, path);
    advance({ h }, 25 * kFrameUs);
    ASSERT_EQ(VLPlayGetCurPlayedTime(h), at(25));
    // Reverse takes over at frame 25: three periods show 24, 23 and 22.
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_REVERSE, 0), 0);
    advance({ h }, 3 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(22));
    // Through several groups of pictures to the first frame, then the end.
    advance({ h }, 30 * kFrameUs);
    // Thirty periods are more than the 22 frames left, so playing stops on frame 0, and the start
    // counts as the file's end.
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(0));
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 1) << "the start reached backwards";
    // Forward again from frame 0 at normal pace, four periods show 1 to 4.
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_FORWARD, 0), 0);
    advance({ h }, 4 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(4));
    // Neither turning point is shown twice: the reverse run starts at 24 and the forward run at 1.
    EXPECT_EQ(seen.times(), concat(concat(frames(0, 25), frames(24, 0)), frames(1, 4)));

    // Turning at once after a seek, before a picture: backwards from the
    // frame sought.
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_REVERSE, 0), 0);
    // The direction is set before the seek, so playing from 30 already runs backwards: two periods
    // end at 28.
    ASSERT_EQ(VLPlaySetCurPlayedTime(h, at(30) / 1000), 0);
    advance({ h }, 2 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(28));
}

TEST_F(Playback, AFileDamagedAfterItsOpenEndsWhereTheDamageIs)
{
    const std::string path = dir.file("a.vlr");
    write_recording(path, stream(), 0, 20);
    const int32_t h = make(seen, VLPLAY_KIND_FILE);
    // The file is opened while whole, so the open's checks pass, and the cut is met only while
    // reading.
    ASSERT_EQ(VLPlayOpenPlayFile(h, path.c_str()), VLPLAY_OPEN_OK);
    // Cut in the middle of frame 10.
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size / 2);
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    // Forty periods are well past twenty frames, so playing has stopped by the time the frames are
    // checked.
    advance({ h }, 40 * kFrameUs);
    const std::vector<uint64_t> times = seen.times();
    ASSERT_FALSE(times.empty());
    // Only a gapless run from frame 0 is required, of whatever length comes before the damage:
    // frames(0, n - 1) for n frames shown.
    EXPECT_EQ(times, frames(0, uint32_t(times.size() - 1)));
    EXPECT_LT(times.size(), 20u);
    // The damage is reported once and the end once, not once per unread frame.
    EXPECT_EQ(seen.count(VLPLAY_MSG_UNREADABLE_FRAME), 1);
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 1);
}

TEST_F(Playback, LocalRecordingWritesWhatArrivesAndSwitchesWithoutLosingAFrame)
{
    const int32_t h = make(seen, VLPLAY_KIND_LIVE);
    // The player is started before the recording, as in the other recording tests.
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    const std::string first = dir.file("first.vlr");
    const std::string second = dir.file("second.vlr");
    const std::string picture = dir.file("first.png");
    VLPLAY_LOCAL_RECORD rec {};
    rec.file_name = first.c_str();
    rec.picture_name = picture.c_str();
    // The picture file is written from the first frame the recording keeps, and is checked at the
    // end.
    ASSERT_EQ(VLPlayStartlocalrecordFileEx(h, &rec), 0);
    VLPLAY_TEST_STATE state {};
    ASSERT_EQ(VLPlayTestGetState(h, &state), 0);
    EXPECT_EQ(state.recording, 1);
    EXPECT_EQ(VLPlayStartlocalrecordFileEx(h, &rec), -1) << "one recording at a time";
    // VLPlayTestFailCall makes the named call fail until it is called again with 0. The recording
    // keeps running through the failed switch, as the later switch and span show.
    VLPlayTestFailCall("VLPlaySwitchRecordFileV1", 1);
    VLPLAY_RECORD_SWITCH failing {};
    failing.file_name = second.c_str();
    EXPECT_EQ(VLPlaySwitchRecordFileV1(h, &failing), -1) << "switched to fail";
    VLPlayTestFailCall("VLPlaySwitchRecordFileV1", 0);

    const vlmedia::stream_params s = stream(4, 25);
    // With a key frame every 25 frames, 25 is the only key frame among 5 to 29, and nothing before
    // it is kept.
    feed(h, s, 5, 25); // 5 .. 29: the key frame is 25
    settle({ h });
    // While it is being written, the recording lives under a name containing .part.
    EXPECT_FALSE(std::filesystem::exists(first)) << "nothing under the name while it is written";
    // A separate file player tries each partial file; it is never started.
    const int32_t reader = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
    int partial = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().string().find(".part") == std::string::npos)
            continue;
        ++partial;
        EXPECT_EQ(VLPlayOpenPlayFile(reader, entry.path().c_str()), VLPLAY_OPEN_BAD_CHECKSUM)
            << "a file being written does not open";
    }
    // Exactly one partial file exists for the one recording running.
    EXPECT_EQ(partial, 1);

    // Switched between key frames: the current file takes the frames up to
    // the next key frame (50), the new one begins there.
    VLPLAY_RECORD_SWITCH sw {};
    sw.file_name = second.c_str();
    // The switch takes effect at the next key frame, 50: frames 30 to 49 still go to first, and
    // second begins at 50.
    ASSERT_EQ(VLPlaySwitchRecordFileV1(h, &sw), 0);
    feed(h, s, 30, 30); // 30 .. 59
    uint64_t begin = 0;
    uint64_t end = 0;
    // Stopping reports the span of the whole recording across both files, from the first key
    // frame, 25, to the last frame fed, 59.
    ASSERT_EQ(VLPlayStoplocalrecord(h, &begin, &end), 0);
    EXPECT_EQ(begin, at(25));
    EXPECT_EQ(end, at(59));
    EXPECT_EQ(VLPlayStoplocalrecord(h, &begin, &end), -1) << "it ended";
    EXPECT_EQ(VLPlaySwitchRecordFileV1(h, &sw), -1) << "no recording runs";

    // Both files play; together they hold every frame from the first key
    // frame on, once.
    const int32_t a = play_file(seen2, first);
    // A hundred periods play each file to its end.
    advance({ a }, 100 * kFrameUs);
    // The first file holds 25 to 49: nothing before the first key frame and nothing past the
    // switch point.
    EXPECT_EQ(seen2.times(), frames(25, 49));
    const int32_t b = play_file(seen3, second);
    advance({ b }, 100 * kFrameUs);
    EXPECT_EQ(seen3.times(), frames(50, 59));

    // The picture is of the first frame recorded.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(vlmedia::read_file(picture, &bytes));
    vlmedia::picture pic;
    // The stamp read from the decoded picture names the channel of stream(4, 25) and the time of
    // frame 25.
    ASSERT_TRUE(vlmedia::decode_image(bytes.data(), bytes.size(), &pic));
    vlmedia::stamp stamp;
    ASSERT_TRUE(vlmedia::read_stamp(pic, &stamp));
    EXPECT_EQ(stamp.channel, 4);
    EXPECT_EQ(stamp.timestamp_us, at(25));
    // Once the recording has stopped, no partial file is left in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path() << " left behind";
}

TEST_F(Playback, LocalRecordingSplitsAtTheSizeKeepsItsPasswordAndRefusesBadRequests)
{
    const int32_t h = make(seen, VLPLAY_KIND_REMOTE);
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    const vlmedia::stream_params s = stream(1, 5);
    const std::string name = dir.file("cut.vlr");
    // These are the stored sizes of one key frame and one predicted frame: frame header plus
    // payload at 320 by 180.
    const uint64_t key
        = vlmedia::kFrameHeaderSize + vlmedia::payload_length_for(vlmedia::frame_kind::key, 320, 180);
    const uint64_t p
        = vlmedia::kFrameHeaderSize + vlmedia::payload_length_for(vlmedia::frame_kind::predicted, 320, 180);
    // Room for two groups of five frames, not three.
    const uint64_t group = 2 * 20 + key + 4 * (p + 20);
    VLPLAY_LOCAL_RECORD rec {};
    rec.file_name = name.c_str();
    rec.password = "secret";
    // One group is 5 * 20 + key + 4 * p bytes: a key frame and four predicted frames, each with 20
    // bytes on top. The limit is the record header plus two and a half groups, so a third group
    // never fits and every file holds two.
    rec.max_file_size = int32_t(vlplay::kRecordHeaderSize + 2 * group + group / 2);
    ASSERT_EQ(VLPlayStartlocalrecordFileEx(h, &rec), 0);
    // Frames 0 to 22 with key frames at 0, 5, 10, 15 and 20: two groups per file leave only 20 to
    // 22 for the third file.
    feed(h, s, 0, 23);
    ASSERT_EQ(VLPlayStopPlay(h), 0) << "the recording ends with the playing";
    uint64_t begin = 0;
    uint64_t end = 0;
    // Stopping the playing already ended the recording, so there is none left to stop.
    EXPECT_EQ(VLPlayStoplocalrecord(h, &begin, &end), -1);

    // Each later part takes the first name with _1, then _2, added. Each spans its own frames and
    // keeps the password.
    const std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> parts {
        { name, { at(0), at(9) } },
        { dir.file("cut_1.vlr"), { at(10), at(19) } },
        { dir.file("cut_2.vlr"), { at(20), at(22) } },
    };
    for (const auto& part : parts) {
        const int32_t f = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
        EXPECT_EQ(VLPlayOpenPlayFile(f, part.first.c_str()), VLPLAY_OPEN_NEED_PASSWORD) << part.first;
        VLPLAY_PLAY_FILE entry {};
        std::snprintf(entry.file_name, sizeof entry.file_name, "%s", part.first.c_str());
        std::snprintf(entry.password, sizeof entry.password, "secret");
        VLPLAY_PLAY_FILE_LIST list {};
        list.entries = &entry;
        list.count = 1;
        ASSERT_EQ(VLPlayNewOpenPlayFileListExV1(f, &list), VLPLAY_OPEN_OK) << part.first;
        // The range call answers 1 here, with the stamps of the part's first and last frame.
        ASSERT_EQ(VLPlayGetPlayFileTimeRange(f, &begin, &end), 1);
        EXPECT_EQ(begin, part.second.first) << part.first;
        EXPECT_EQ(end, part.second.second) << part.first;
        // Every part stays within the size limit given.
        EXPECT_LE(std::filesystem::file_size(part.first), uint64_t(rec.max_file_size));
        VLPlayDestroyPlayInstance(f);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("cut_3.vlr")));

    // The row for this password calls its 64 characters too long.
    const std::string long_password(64, 'x');
    const std::string good = dir.file("good.vlr");
    const std::string nowhere = dir.file("missing/x.vlr");
    struct Row {
        const char* what;
        int32_t handle;
        const char* file;
        const char* password;
        bool null_record;
    };
    // Each bad request is tried both as a start and as a switch. h was stopped above and records
    // nothing, so the switch rows would answer -1 even for a good record; the start rows are the
    // ones that exercise the argument checks.
    const std::vector<Row> rows {
        { "no record", h, good.c_str(), nullptr, true },
        { "no name", h, nullptr, nullptr, false },
        { "an empty name", h, "", nullptr, false },
        { "a password too long", h, good.c_str(), long_password.c_str(), false },
        { "a folder that is not there", h, nowhere.c_str(), nullptr, false },
        { "no handle", 0, good.c_str(), nullptr, false },
    };
    for (const Row& row : rows) {
        VLPLAY_LOCAL_RECORD r {};
        r.file_name = row.file;
        r.password = row.password;
        EXPECT_EQ(VLPlayStartlocalrecordFileEx(row.handle, row.null_record ? nullptr : &r), -1) << row.what;
        VLPLAY_RECORD_SWITCH sw {};
        sw.file_name = row.file;
        sw.password = row.password;
        EXPECT_EQ(VLPlaySwitchRecordFileV1(row.handle, row.null_record ? nullptr : &sw), -1) << row.what;
    }
    // A refused request leaves no partial file behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path() << " left behind";

    // A recording that never saw a key frame leaves no file; the test
    // control's recording still answers with what the test set.
    VLPLAY_LOCAL_RECORD r {};
    r.file_name = good.c_str();
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    ASSERT_EQ(VLPlayStartlocalrecordFileEx(h, &r), 0);
    // These are frames 1 to 3 of a stream with a key frame every 5, so none of them is a key
    // frame.
    feed(h, s, 1, 3);
    // Stopping a recording that kept nothing succeeds, with begin left 0 and no file made.
    ASSERT_EQ(VLPlayStoplocalrecord(h, &begin, &end), 0);
    EXPECT_EQ(begin, 0u);
    EXPECT_FALSE(std::filesystem::exists(good));
    // The test control marks h as recording with span 7 to 8, which blocks a second start and is
    // what stop then reports.
    ASSERT_EQ(VLPlayTestStartRecording(h, 7, 8), 0);
    EXPECT_EQ(VLPlayStartlocalrecordFileEx(h, &r), -1);
    ASSERT_EQ(VLPlayStoplocalrecord(h, &begin, &end), 0);
    EXPECT_EQ(begin, 7u);
    EXPECT_EQ(end, 8u);
}

TEST_F(Playback, AGroupPacesItsMembersByOneClock)
{
    const int32_t group = make(seen, VLPLAY_KIND_GROUP);
    const int32_t a = make(seen2, VLPLAY_KIND_REMOTE);
    const int32_t b = make(seen3, VLPLAY_KIND_REMOTE);
    ASSERT_EQ(VLPlayAddSyncPlayInstance(group, a), 0);
    ASSERT_EQ(VLPlayAddSyncPlayInstance(group, b), 0);
    EXPECT_EQ(VLPlayAddSyncPlayInstance(group, b), 0) << "already a member";
    EXPECT_EQ(player_of(a).playing, 0) << "members wait for their group";
    // Starting the group starts each member it holds.
    ASSERT_EQ(VLPlayStartPlay(group), 0);
    EXPECT_EQ(player_of(a).playing, 1);
    EXPECT_EQ(player_of(b).playing, 1);
    EXPECT_EQ(VLPlayInputNetFrame(group, "x", 1), -1) << "a group plays no frames of its own";

    // a's recording starts 200 ms before b's; the clock starts once both
    // have frames, from a's first (b wakes a as it takes its frames).
    feed(a, stream(1), 0, 100);
    // Only a holds frames, and it must not start the group's clock before b has any.
    settle({ a });
    EXPECT_EQ(VLPlayGetCurPlayedTime(a), 0u) << "a waits for b's first frame";
    // b's frame i carries at(5 + i), so b's stream begins five frames after a's.
    feed(b, stream(2, 25, at(5)), 0, 100);
    // b is settled first: taking its frames wakes a, and only then does waiting on a see that
    // work.
    settle({ b, a });
    EXPECT_EQ(VLPlayGetCurPlayedTime(a), at(0));
    EXPECT_EQ(VLPlayGetCurPlayedTime(b), 0u) << "b's first frame is 200 ms ahead of the clock";
    // Five periods bring a to 5, and b's first frame, at(5), falls due at that same moment.
    advance({ a, b }, 5 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(a), at(5));
    EXPECT_EQ(VLPlayGetCurPlayedTime(b), at(5));
    EXPECT_EQ(VLPlayGetCurPlayedTime(group), at(5));

    struct Row {
        int32_t mode;
        uint64_t advance_us;
        uint32_t shown; // the frame both members show after
    };
    // Starting from frame 5: NORMAL for ten periods reaches 15, and FAST2 covers ten frames in
    // five periods to reach 25. SLOW2 covers five frames in ten periods to reach 30, and PAUSE
    // holds 30 however long. Each SINGLE_FRAME setting steps one frame whether or not time passes,
    // giving 31 and 32, and NORMAL for three periods reaches 35.
    const std::vector<Row> rows {
        { VLPLAY_MODE_NORMAL, 10 * kFrameUs, 15 },
        { VLPLAY_MODE_FAST2, 5 * kFrameUs, 25 },
        { VLPLAY_MODE_SLOW2, 10 * kFrameUs, 30 },
        { VLPLAY_MODE_PAUSE, 50 * kFrameUs, 30 },
        { VLPLAY_MODE_SINGLE_FRAME, 0, 31 },
        { VLPLAY_MODE_SINGLE_FRAME, 50 * kFrameUs, 32 },
        { VLPLAY_MODE_NORMAL, 3 * kFrameUs, 35 },
    };
    for (const Row& row : rows) {
        // The mode is set on the group only, and both members follow it on the shared clock.
        ASSERT_EQ(VLPlaySetPlayMode(group, row.mode, 0), 0) << row.mode;
        advance({ a, b }, row.advance_us);
        EXPECT_EQ(VLPlayGetCurPlayedTime(a), at(row.shown)) << row.mode;
        EXPECT_EQ(VLPlayGetCurPlayedTime(b), at(row.shown)) << row.mode;
    }
    EXPECT_EQ(VLPlaySetPlayMode(group, VLPLAY_MODE_REVERSE, 0), -1) << "a group plays forwards only";
    EXPECT_EQ(VLPlaySetPlayMode(group, VLPLAY_MODE_FORWARD, 0), -1);
    // The members' own mode counts stay untouched, and the group keeps the last mode that
    // succeeded, NORMAL, after the refused ones.
    EXPECT_EQ(player_of(a).modes_set, 0) << "the members' own modes are not touched";
    EXPECT_EQ(player_of(group).last_mode, VLPLAY_MODE_NORMAL);

    // Membership: a group is no member, a member belongs to one group.
    const int32_t other = VLPlayCreatePlayInstance(VLPLAY_KIND_GROUP);
    // other serves as a second group and live as a plain player for the membership checks.
    const int32_t live = VLPlayCreatePlayInstance(VLPLAY_KIND_LIVE);
    struct Bad {
        const char* what;
        int32_t group;
        int32_t member;
    };
    // a is still a member of group here, which is why it cannot join other.
    for (const Bad& bad : std::vector<Bad> { { "a group into a group", group, other },
             { "into a player that is no group", live, a }, { "into itself", group, group },
             { "a member of another group", other, a }, { "no member", group, 0 }, { "no group", 0, a } }) {
        EXPECT_EQ(VLPlayAddSyncPlayInstance(bad.group, bad.member), -1) << bad.what;
    }
    // In the first round the add is made to fail, so live never joins and the delete fails too. In
    // the second round the add succeeds and the forced delete fails, which leaves live in other
    // for the delete after the loop.
    for (const char* call : { "VLPlayAddSyncPlayInstance", "VLPlayDelSyncPlayInstance" }) {
        VLPlayTestFailCall(call, 1);
        EXPECT_EQ(VLPlayAddSyncPlayInstance(other, live),
            call == std::string("VLPlayAddSyncPlayInstance") ? -1 : 0);
        EXPECT_EQ(VLPlayDelSyncPlayInstance(other, live), -1) << call;
        VLPlayTestFailCall(call, 0);
    }
    EXPECT_EQ(VLPlayDelSyncPlayInstance(other, live), 0);
    // a belongs to group, not other, and live belongs to other, not group.
    EXPECT_EQ(VLPlayDelSyncPlayInstance(other, a), -1) << "not its member";
    EXPECT_EQ(VLPlayDelSyncPlayInstance(group, live), -1);

    // A stopped group holds its members; one taken out plays on by itself.
    ASSERT_EQ(VLPlayStopPlay(group), 0);
    // The stopped group no longer moves its members: a stays at 35 through ten periods.
    advance({ a, b }, 10 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(a), at(35));
    // Once taken out, b is no longer held: four periods show 36 at once, then 37 to 40.
    ASSERT_EQ(VLPlayDelSyncPlayInstance(group, b), 0);
    // A second removal finds b already gone.
    EXPECT_EQ(VLPlayDelSyncPlayInstance(group, b), -1);
    advance({ a, b }, 4 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(a), at(35));
    EXPECT_EQ(VLPlayGetCurPlayedTime(b), at(40));
    // A destroyed group lets its members go on alone.
    ASSERT_EQ(VLPlayDestroyPlayInstance(group), 1);
    // After the destroy, a goes on alone: 36 at once, then 37 and 38 in two periods.
    advance({ a, b }, 2 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(a), at(38)) << "the next frame at once, then its own pace";
    ASSERT_EQ(VLPlayAddSyncPlayInstance(other, a), 0) << "free to join another";
    // a neither repeated nor skipped a frame through all the mode changes and membership changes.
    EXPECT_EQ(seen2.times(), frames(0, 38)) << "every frame once, in order";
}

TEST_F(Playback, AGroupWaitsForANetworkMembersFramesWithinItsBound)
{
    // This is the bound on how long a group waits for a late member, in microseconds.
    constexpr uint64_t kWaitUs = uint64_t(VLPLAY_SYNC_WAIT_MS) * 1000u;
    const int32_t group = make(seen, VLPLAY_KIND_GROUP);
    const int32_t a = make(seen2, VLPLAY_KIND_REMOTE);
    const int32_t b = make(seen3, VLPLAY_KIND_REMOTE);
    ASSERT_EQ(VLPlayAddSyncPlayInstance(group, a), 0);
    ASSERT_EQ(VLPlayAddSyncPlayInstance(group, b), 0);
    ASSERT_EQ(VLPlayStartPlay(group), 0);
    const auto played = [](int32_t h) { return VLPlayGetCurPlayedTime(h); };

    // b's first frame has not come: the clock does not start.
    feed(a, stream(1), 0, 100);
    // Half the bound passes with a's frames ready and none of b's, and a shows nothing.
    advance({ a, b }, kWaitUs / 2);
    EXPECT_EQ(played(a), 0u) << "a waits for b";
    EXPECT_EQ(played(group), 0u);
    // It comes: both start from the earliest frame.
    // (b first: it wakes a as it takes the frames.)
    feed(b, stream(2), 0, 11);
    // b is settled first, as taking its frames wakes a.
    settle({ b, a });
    EXPECT_EQ(played(a), at(0));
    EXPECT_EQ(played(b), at(0));

    // b holds frames up to 10: the clock stands there and a does not run
    // ahead, within the bound.
    advance({ a, b }, 20 * kFrameUs);
    // Twenty periods would reach frame 20, but b holds nothing past 10, so the clock stops there
    // and a waits with it.
    EXPECT_EQ(played(a), at(10));
    EXPECT_EQ(played(b), at(10));
    EXPECT_EQ(played(group), at(10));
    // The waiting goes on while the bound has not run out.
    advance({ a, b }, kWaitUs / 2);
    EXPECT_EQ(played(a), at(10)) << "still waiting";
    // More of b: the clock goes on from where it stood.
    feed(b, stream(2), 11, 30);
    settle({ b, a });
    // Now that b has frames up to 40, the clock resumes from 10, and five periods give 15.
    advance({ a, b }, 5 * kFrameUs);
    EXPECT_EQ(played(a), at(15));
    EXPECT_EQ(played(b), at(15));

    // Nothing more of b past 40: once the bound is over, the others play on.
    advance({ a, b }, 35 * kFrameUs);
    // b's frames end at 40, so the 35 periods from 15 leave the clock standing there.
    EXPECT_EQ(played(a), at(40));
    advance({ a, b }, kWaitUs);
    EXPECT_EQ(played(a), at(40)) << "the clock goes on from where it stood, not from where it would be";
    // After the bound, a goes on alone from 40: ten periods give 50, while b stays on its last
    // frame.
    advance({ a, b }, 10 * kFrameUs);
    EXPECT_EQ(played(a), at(50));
    EXPECT_EQ(played(b), at(40));
    EXPECT_EQ(played(group), at(50));

    // b catches up (its late frames at once) and is waited for again.
    feed(b, stream(2), 41, 20);
    // b's frames 41 to 50 are already late and are shown at once; 51 to 60 wait for the clock.
    settle({ b, a });
    EXPECT_EQ(played(b), at(50));
    // Twenty periods from 50 would reach 70, but b's frames end at 60, so the group waits for b
    // again and a stops at 60.
    advance({ a, b }, 20 * kFrameUs);
    EXPECT_EQ(played(a), at(60));
    EXPECT_EQ(played(b), at(60)) << "waited for again";

    // A member that no longer plays is not waited for.
    ASSERT_EQ(VLPlayStopPlay(b), 0);
    // Once b is stopped it is not waited for, and a goes on to 65.
    advance({ a }, 5 * kFrameUs);
    EXPECT_EQ(played(a), at(65));
    // Neither member skipped or repeated a frame through the waits.
    EXPECT_EQ(seen2.times(), frames(0, 65)) << "every frame once, in order";
    EXPECT_EQ(seen3.times(), frames(0, 60));
}

TEST_F(Playback, AGroupStartedWithFramesWaitingStillWaitsForItsLastMember)
{
    // The first members hold frames before the group starts, the last none
    // (its device is slow). The group starts its members one by one: the
    // first ones' render threads run while the later ones do not play yet,
    // and the clock must not start without the last. The race is widest
    // with many members, and more likely hit over many rounds.
    constexpr int kMembers = 6;
    // Each round builds a fresh group. HasFailure at the end stops after the first failing round,
    // so one fault is not reported forty times.
    for (int round = 0; round < 40; ++round) {
        const int32_t group = VLPlayCreatePlayInstance(VLPLAY_KIND_GROUP);
        std::vector<int32_t> members;
        for (int i = 0; i < kMembers; ++i) {
            // Members made without make carry no handlers; only their played times are checked.
            members.push_back(VLPlayCreatePlayInstance(VLPLAY_KIND_REMOTE));
            ASSERT_EQ(VLPlayAddSyncPlayInstance(group, members.back()), 0);
        }
        // Every member except the last gets ten frames before the group starts.
        for (int i = 0; i + 1 < kMembers; ++i)
            feed(members[i], stream(uint16_t(i)), 0, 10);
        ASSERT_EQ(VLPlayStartPlay(group), 0);
        // Every member settles after the start, so any member that would start the clock early has
        // had the chance to.
        for (int32_t m : members)
            ASSERT_EQ(VLPlayTestWaitIdle(m, kIdleMs), 0);
        for (int i = 0; i < kMembers; ++i)
            EXPECT_EQ(VLPlayGetCurPlayedTime(members[i]), 0u)
                << "round " << round << ": member " << i << " waits for the last one's first frame";
        EXPECT_EQ(VLPlayGetCurPlayedTime(group), 0u) << round;

        // Its first frame: all start together from the earliest.
        feed(members.back(), stream(uint16_t(kMembers)), 0, 10);
        // Two passes are made because a member settled early in the first pass may be woken later
        // by another member taking its frames, and the second pass waits for that work.
        for (int turn = 0; turn < 2; ++turn)
            for (int32_t m : members)
                ASSERT_EQ(VLPlayTestWaitIdle(m, kIdleMs), 0);
        for (int i = 0; i < kMembers; ++i)
            EXPECT_EQ(VLPlayGetCurPlayedTime(members[i]), at(0)) << "round " << round << ": member " << i;
        // Members and group are destroyed each round, so the next round starts with none.
        for (int32_t m : members)
            VLPlayDestroyPlayInstance(m);
        VLPlayDestroyPlayInstance(group);
        if (HasFailure())
            break;
    }
}

TEST_F(Playback, AGroupOfFilesSeeksTogetherAndEndsWhenEveryFileEnded)
{
    const std::string first = dir.file("a.vlr");
    const std::string second = dir.file("b.vlr");
    // a holds frames 0 to 19 and b holds 0 to 29, both from kStart.
    write_recording(first, stream(1), 0, 20);
    write_recording(second, stream(2), 0, 30);
    const int32_t group = make(seen, VLPLAY_KIND_GROUP);
    const int32_t a = make(seen2, VLPLAY_KIND_FILE);
    const int32_t b = make(seen3, VLPLAY_KIND_FILE);
    ASSERT_EQ(VLPlayOpenPlayFile(a, first.c_str()), VLPLAY_OPEN_OK);
    ASSERT_EQ(VLPlayOpenPlayFile(b, second.c_str()), VLPLAY_OPEN_OK);
    ASSERT_EQ(VLPlayAddSyncPlayInstance(group, a), 0);
    ASSERT_EQ(VLPlayAddSyncPlayInstance(group, b), 0);
    // Starting the group starts both of the opened files.
    ASSERT_EQ(VLPlayStartPlay(group), 0);
    advance({ a, b }, 4 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(a), at(4));
    EXPECT_EQ(VLPlayGetCurPlayedTime(b), at(4));

    // Each member seeks, as the group's owner seeks them one by one.
    ASSERT_EQ(VLPlaySetCurPlayedTime(a, at(12) / 1000), 0);
    ASSERT_EQ(VLPlaySetCurPlayedTime(b, at(12) / 1000), 0);
    // Once both have sought to 12, the shared clock brings them together to 15 in three periods.
    advance({ a, b }, 3 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(a), at(15));
    EXPECT_EQ(VLPlayGetCurPlayedTime(b), at(15));
    // Ten more periods: a stops on its last frame, 19, and b reaches 25 on the same clock.
    advance({ a, b }, 10 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(a), at(19));
    EXPECT_EQ(VLPlayGetCurPlayedTime(b), at(25));
    // The group is also waited on before its messages are counted.
    ASSERT_EQ(VLPlayTestWaitIdle(group, kIdleMs), 0);
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 0) << "b plays on";
    // b reaches its end, 29, within these ten periods; only then does the group report its single
    // end, and a has reported its own.
    advance({ a, b }, 10 * kFrameUs);
    ASSERT_EQ(VLPlayTestWaitIdle(group, kIdleMs), 0);
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 1);
    EXPECT_EQ(seen2.count(VLPLAY_MSG_FILE_END), 1);
}

TEST_F(Playback, GroupsAndRecordingsSurviveDestroysFromOtherThreads)
{
    // This test runs on the real clock, so threads feed and destroy at their own speed.
    VLPlayTestUseManualClock(0);
    for (int round = 0; round < 20; ++round) {
        const int32_t group = VLPlayCreatePlayInstance(VLPLAY_KIND_GROUP);
        std::vector<int32_t> members;
        for (int i = 0; i < 3; ++i) {
            members.push_back(VLPlayCreatePlayInstance(VLPLAY_KIND_REMOTE));
            ASSERT_EQ(VLPlayAddSyncPlayInstance(group, members.back()), 0);
        }
        ASSERT_EQ(VLPlayStartPlay(group), 0);
        const std::string name = dir.file("r" + std::to_string(round) + ".vlr");
        VLPLAY_LOCAL_RECORD rec {};
        rec.file_name = name.c_str();
        // This recording on the first member is the one the destroy must complete.
        ASSERT_EQ(VLPlayStartlocalrecordFileEx(members[0], &rec), 0);
        std::atomic<bool> go { true };
        std::vector<std::thread> feeders;
        // One thread per member feeds frames until go is cleared, yielding whenever a frame is
        // refused.
        for (size_t i = 0; i < members.size(); ++i)
            feeders.emplace_back([&, i] {
                vlmedia::frame_generator gen(stream(uint16_t(i), 5));
                while (go) {
                    const std::vector<uint8_t> f = gen.next();
                    if (VLPlayInputNetFrame(members[i], f.data(), int32_t(f.size())) == -1)
                        std::this_thread::yield();
                }
            });
        // The first frame, a key frame, is recorded as it is taken.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // This waits, for at most 30 seconds, until the first member has taken a frame, so the
        // recording holds its first key frame before any destroy.
        while (player_of(members[0]).accepted == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // On odd rounds the group is destroyed too, before the member, racing the mode change and
        // the removal below.
        std::thread killer([&] {
            if (round % 2)
                VLPlayDestroyPlayInstance(group);
            VLPlayDestroyPlayInstance(members[0]);
        });
        // Answers are not checked, because these calls race the destroys and may meet an instance
        // already gone.
        VLPlaySetPlayMode(group, VLPLAY_MODE_FAST16, 0);
        VLPlayDelSyncPlayInstance(group, members[1]);
        killer.join();
        go = false;
        for (auto& t : feeders)
            t.join();
        // Every instance is destroyed again, whatever the other thread already destroyed, and the
        // answers are not checked.
        for (int32_t m : members)
            VLPlayDestroyPlayInstance(m);
        VLPlayDestroyPlayInstance(group);
        // The destroy completed the recording: it opens.
        const int32_t f = VLPlayCreatePlayInstance(VLPLAY_KIND_FILE);
        EXPECT_EQ(VLPlayOpenPlayFile(f, name.c_str()), VLPLAY_OPEN_OK) << round;
        VLPlayDestroyPlayInstance(f);
    }
}

namespace
{

// Builds one list entry, with its name cut to the fixed field. Begin and end left at 0 make the
// lists below play the whole file.
VLPLAY_PLAY_FILE list_entry(const std::string& path, uint64_t begin = 0, uint64_t end = 0)
{
    VLPLAY_PLAY_FILE e {};
    std::snprintf(e.file_name, sizeof e.file_name, "%s", path.c_str());
    e.begin_time = begin;
    e.end_time = end;
    return e;
}

// Opens the entries as one list. auto_next false sets disable_auto_goto_next_file, so each file
// ends on its own instead of leading into the next. The list points into the caller's vector
// during the call.
int open_list(int32_t h, const std::vector<VLPLAY_PLAY_FILE>& entries, bool auto_next = true)
{
    VLPLAY_PLAY_FILE_LIST list {};
    list.entries = entries.data();
    list.count = int32_t(entries.size());
    list.disable_auto_goto_next_file = auto_next ? 0 : 1;
    return VLPlayNewOpenPlayFileListExV1(h, &list);
}

} // namespace

TEST_F(Playback, AListPlaysItsFilesOneAfterTheOtherAtOnePace)
{
    // Two recordings of one stream that follow each other, and a third whose
    // part (times past its end) holds nothing.
    const std::string first = dir.file("a.vlr");
    const std::string second = dir.file("b.vlr");
    write_recording(first, stream(), 0, 20);
    write_recording(second, stream(), 20, 20);
    // The middle entry starts at at(100), past the first file's last frame, so its part holds no
    // frame.
    std::vector<VLPLAY_PLAY_FILE> entries { list_entry(first), list_entry(first, at(100)),
        list_entry(second) };
    const int32_t h = make(seen, VLPLAY_KIND_FILE);
    ASSERT_EQ(open_list(h, entries), VLPLAY_OPEN_OK);
    // The entries were copied: the caller's may change at once.
    std::memset(entries.data(), 0, entries.size() * sizeof entries[0]);
    uint64_t begin = 0;
    uint64_t end = 0;
    // The range spans both files, 0 to 39. The four key frames are 0 and 10 of the first file and
    // 20 and 30 of the second, and the empty part adds none.
    ASSERT_EQ(VLPlayGetPlayFileTimeRange(h, &begin, &end), 1);
    EXPECT_EQ(begin, at(0));
    EXPECT_EQ(end, at(39));
    EXPECT_EQ(VLPlayGetKeyFrameCount(h), 4);
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    // Nineteen periods reach the first file's last frame. The player has already passed through
    // the empty part to the second file, but frame 20 is not due yet.
    advance({ h }, 19 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(19));
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_NEXT), 2) << "past the empty part too";
    EXPECT_EQ(seen.times(), frames(0, 19)) << "the next file waits for its frame's time";
    advance({ h }, kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(20));
    advance({ h }, 30 * kFrameUs);
    EXPECT_EQ(seen.times(), frames(0, 39)) << "every frame once, in order, paced through both";
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 1) << "at the list's end only";
    // The whole list shows one first picture, not one per file.
    EXPECT_EQ(seen.count(VLPLAY_MSG_RENDER_PICTURE), 1);

    struct Row {
        const char* what;
        std::function<int()> seek;
        int result;
        uint64_t shown;
    };
    // Index 0 names the first file, -1 lets the time choose, 3 is past the three entries, and 1 is
    // the empty part.
    VLPLAY_SEEK in_first {};
    in_first.time_us = at(25);
    in_first.index = 0;
    VLPLAY_SEEK in_list = in_first;
    in_list.index = -1;
    VLPLAY_SEEK past_list = in_first;
    past_list.index = 3;
    VLPLAY_SEEK empty_part = in_first;
    empty_part.index = 1;
    // The rows run paused, and each is followed by one single-frame step, so a successful seek
    // shows its frame and a refused one moves one frame on. After 25, the three refused rows show
    // 26, 27 and 28.
    const std::vector<Row> rows {
        { "a time of the second file", [&] { return VLPlaySetCurPlayedTime(h, at(33) / 1000); }, 0, at(33) },
        { "key frame 1, the first file's", [&] { return VLPlaySeekByKeyFrameIndex(h, 1); }, 0, at(10) },
        { "key frame 2, the second file's first", [&] { return VLPlaySeekByKeyFrameIndex(h, 2); }, 0,
            at(20) },
        { "the first file by its index: held to its end",
            [&] { return VLPlaySetCurPlayedTimeV1(h, &in_first); }, 0, at(19) },
        { "index -1: the file that holds the time", [&] { return VLPlaySetCurPlayedTimeV1(h, &in_list); }, 0,
            at(25) },
        { "key frame 4: past the list", [&] { return VLPlaySeekByKeyFrameIndex(h, 4); }, -1, 0 },
        { "an index past the list", [&] { return VLPlaySetCurPlayedTimeV1(h, &past_list); }, -1, 0 },
        { "the file whose part is empty", [&] { return VLPlaySetCurPlayedTimeV1(h, &empty_part); }, -1, 0 },
    };
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_PAUSE, 0), 0);
    for (const Row& row : rows) {
        const uint64_t before = VLPlayGetCurPlayedTime(h);
        ASSERT_EQ(row.seek(), row.result) << row.what;
        ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_SINGLE_FRAME, 0), 0);
        settle({ h });
        EXPECT_EQ(VLPlayGetCurPlayedTime(h), row.result == 0 ? row.shown : before + kFrameUs) << row.what;
    }

    // Backwards from the second file into the first, to the list's start.
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_REVERSE, 0), 0);
    // The seek to 22 lands in the second file, and playing backwards then crosses the empty part
    // into the first file.
    ASSERT_EQ(VLPlaySetCurPlayedTime(h, at(22) / 1000), 0);
    settle({ h });
    const int next_before = seen.count(VLPLAY_MSG_FILE_NEXT);
    const size_t shown_before = seen.times().size();
    // Normal pace here keeps the backward direction, as the frames from 22 down to 0 show.
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_NORMAL, 0), 0);
    advance({ h }, 30 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(0));
    const std::vector<uint64_t> times = seen.times();
    EXPECT_EQ(std::vector<uint64_t>(times.begin() + long(shown_before), times.end()), frames(22, 0));
    // Two file changes happen on the way back.
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_NEXT), next_before + 2);
    // Reaching the list's start backwards counts as a second end.
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 2);
}

TEST_F(Playback, EachFilesTimesSelectItsPartAndWithoutAutoNextEachFileEnds)
{
    const std::string first = dir.file("a.vlr");
    const std::string second = dir.file("b.vlr");
    write_recording(first, stream(), 0, 20);
    write_recording(second, stream(), 20, 20);
    const int32_t h = make(seen, VLPLAY_KIND_FILE);
    // The first entry plays 3 to 15 of the first file. The second begins at 0, which plays from
    // its file's start, and ends at 30.
    ASSERT_EQ(open_list(h, { list_entry(first, at(3), at(15)), list_entry(second, 0, at(30)) }, false),
        VLPLAY_OPEN_OK);
    uint64_t begin = 0;
    uint64_t end = 0;
    ASSERT_EQ(VLPlayGetPlayFileTimeRange(h, &begin, &end), 1);
    EXPECT_EQ(begin, at(3));
    EXPECT_EQ(end, at(30));
    EXPECT_EQ(VLPlayGetKeyFrameCount(h), 4) << "0 and 10 reach into the first part, 20 and 30 the second";
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    advance({ h }, 30 * kFrameUs);
    // Without auto-next, playing ends after 15 and reports an end, not a move to the next file.
    EXPECT_EQ(seen.times(), frames(3, 15));
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 1);
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_NEXT), 0) << "playing waits after the file";

    // The caller goes on with the next file.
    VLPLAY_SEEK next {};
    // time_us stays 0, so the second part is played from its start.
    next.index = 1;
    ASSERT_EQ(VLPlaySetCurPlayedTimeV1(h, &next), 0);
    advance({ h }, 30 * kFrameUs);
    // The second part plays 20 to 30, and then a second end is reported.
    EXPECT_EQ(seen.times(), concat(frames(3, 15), frames(20, 30)));
    EXPECT_EQ(seen.count(VLPLAY_MSG_FILE_END), 2);
    // A time between the parts goes on at the next part's start.
    ASSERT_EQ(VLPlaySetCurPlayedTime(h, at(17) / 1000), 0);
    settle({ h });
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(20));

    // Stopped and started again: the list from its first part.
    ASSERT_EQ(VLPlayStopPlay(h), 0);
    // Playing restarts from the first entry's begin time, at(3), not from the first file's frame
    // 0.
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    settle({ h });
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), at(3));
}

TEST_F(Playback, AListOpensWholeOrNotAtAll)
{
    const std::string good = dir.file("good.vlr");
    const std::string locked = dir.file("locked.vlr");
    write_recording(good, stream(), 0, 10);
    // The locked file follows the good one in time, with frames 10 to 19.
    write_recording(locked, stream(), 10, 10, "pw");
    const int32_t h = make(seen, VLPLAY_KIND_FILE);
    VLPLAY_PLAY_FILE with_password = list_entry(locked);
    std::snprintf(with_password.password, sizeof with_password.password, "pw");
    const VLPLAY_PLAY_FILE missing = list_entry(dir.file("missing.vlr"));
    ASSERT_EQ(open_list(h, { list_entry(good), with_password }), VLPLAY_OPEN_OK);
    // There is one key frame per file: 0 and 10.
    EXPECT_EQ(VLPlayGetKeyFrameCount(h), 2);
    EXPECT_EQ(open_list(h, { list_entry(good), list_entry(locked) }), VLPLAY_OPEN_NEED_PASSWORD)
        << "the first file that fails gives the result";
    EXPECT_EQ(VLPlayGetKeyFrameCount(h), 0) << "and the player holds no file";
    // The missing file comes before the locked one, so its result is the one given.
    EXPECT_EQ(open_list(h, { list_entry(good), missing, list_entry(locked) }), VLPLAY_OPEN_MISSING);

    // Counts outside 1 to the most a list holds.
    const std::vector<VLPLAY_PLAY_FILE> many(VLPLAY_MAX_PLAY_FILES + 1, list_entry(good));
    // This list is one entry longer than VLPLAY_MAX_PLAY_FILES allows.
    EXPECT_EQ(open_list(h, many), -1);
    // An empty vector gives a count of 0.
    EXPECT_EQ(open_list(h, {}), -1);
    VLPLAY_PLAY_FILE_LIST no_entries {};
    // A count of 1 with no entries behind it is refused.
    no_entries.count = 1;
    EXPECT_EQ(VLPlayNewOpenPlayFileListExV1(h, &no_entries), -1);
    EXPECT_EQ(VLPlayNewOpenPlayFileListExV1(h, nullptr), -1);

    // The recorder shows the list decoded.
    std::vector<char> calls(1 << 20);
    // The first take drains the calls recorded so far into the 1 MB buffer, so the next take holds
    // only the open below.
    ASSERT_GT(VLPlayTestTakeCalls(calls.data(), int(calls.size())), 0);
    VLPLAY_PLAY_FILE shown = list_entry(good, 5, 6);
    shown.comv_index = 7;
    // Begin 5, end 6, comv_index 7 and auto-next off make every field of the recorded line
    // distinct.
    ASSERT_EQ(open_list(h, { shown }, false), VLPLAY_OPEN_OK);
    ASSERT_GT(VLPlayTestTakeCalls(calls.data(), int(calls.size())), 0);
    // The line holds the call name, the handle, count 1 and disable flag 1, followed by the
    // entry's quoted name, its begin and end, its empty password in quotes and comv_index 7.
    EXPECT_EQ(std::string(calls.data()),
        "VLPlayNewOpenPlayFileListExV1 " + std::to_string(h) + " 1 1 \"" + good + "\" 5 6 \"\" 7\n");
}

} // namespace playback_test
