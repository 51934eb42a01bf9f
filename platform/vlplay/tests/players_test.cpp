// The players of the VLPlay stand-in: one table of handles, play messages,
// back-pressure, pacing and play modes on a clock the test moves, captures,
// and handlers that never run after a stop or destroy returned.
#include "frame.h"
#include "image_file.h"
#include "picture.h"
#include "seen.h"
#include "support/lab.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using namespace vlplay_tests;

// Waits (generously) for a condition of another thread.
bool eventually(const std::function<bool()>& done)
{
    // Polls every millisecond on the steady clock, not the player's manual clock, so real time
    // always passes. It returns false only when the condition still fails after 30 seconds, which
    // lets callers wrap it in ASSERT_TRUE rather than hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Builds the generator's stream description. Only channel, size and start are set here, and the
// other fields keep their defaults. Because the start is kStart, frame i of a stream carries the
// stamp kStart + i * kFrameUs, which the tests below compare against.
vlmedia::stream_params stream(uint16_t channel = 3, uint16_t width = 320, uint16_t height = 180)
{
    vlmedia::stream_params s;
    s.channel = channel;
    s.width = width;
    s.height = height;
    s.start_us = kStart;
    return s;
}

void VLPLAY_CALL on_text(const char* text, void* context)
{
    // The context is whatever the text record was given, here a Seen. Handlers may run on a thread
    // other than the test's, so each one appends under the Seen's lock.
    auto* seen = static_cast<Seen*>(context);
    std::lock_guard<std::mutex> hold(seen->lock);
    seen->texts.push_back(text);
}

void VLPLAY_CALL on_pass(const char* text, void* context)
{
    auto* seen = static_cast<Seen*>(context);
    std::lock_guard<std::mutex> hold(seen->lock);
    seen->passed.push_back(text);
}

void VLPLAY_CALL on_zoom(const VLPLAY_ZOOM_REPORT* report, void* context)
{
    auto* seen = static_cast<Seen*>(context);
    std::lock_guard<std::mutex> hold(seen->lock);
    // Stores a copy of the report, so the test never keeps the pointer after the call returns.
    seen->zooms.push_back(*report);
}

void VLPLAY_CALL on_copy(int32_t, int32_t code, void* user)
{
    // The handle argument is ignored. Only the code is kept, so the list can be compared one for
    // one with the codes the message handler saw.
    auto* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> hold(seen->lock);
    seen->copies.push_back(code);
}

void VLPLAY_CALL on_stream(int32_t, int32_t width, int32_t height, int32_t fisheye, void* user)
{
    auto* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> hold(seen->lock);
    // Each stream description becomes one triple of width, height and fisheye flag. The tests read
    // index 0 as the width and index 2 as the flag.
    seen->streams.push_back({ width, height, fisheye });
}

// Paints a white square at the top left of the picture, under the stamp.
void VLPLAY_CALL on_draw(int32_t, void* surface, void*)
{
    // The surface is three bytes per pixel with `stride` bytes per row. Rows 20 to 39 at columns
    // 200 to 219 are set to white, and the row loop stops at the surface height. The capture test
    // reads row 30, column 210 from this square.
    auto* s = static_cast<VLPLAY_SURFACE*>(surface);
    for (int y = 20; y < 40 && y < s->height; ++y)
        std::memset(s->rgb + y * s->stride + 200 * 3, 255, 20 * 3);
}

// Each test starts from a reset table and a manual clock, so frames are paced only by
// VLPlayTestAdvanceClock and the counts asserted below are exact.
class Players : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VLPlayTestReset();
        VLPlayTestUseManualClock(1);
    }
    // The reset comes before the real clock is restored, and it runs before the members `seen` and
    // `seen2` are destroyed. Any player left by a test is therefore gone while its handlers'
    // targets still exist.
    void TearDown() override
    {
        VLPlayTestReset();
        VLPlayTestUseManualClock(0);
    }

    // Handlers report here; these outlive every player (TearDown destroys
    // them first).
    Seen seen;
    // Used by tests that need a second player, or a second round, whose counts must not mix with
    // the first.
    Seen seen2;

    // A started player of kind 2 whose handlers report to `seen`.
    int32_t start(Seen& seen, int kind = VLPLAY_KIND_LIVE)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void. The message and picture handlers are registered before the start call,
        // and a handle of 0 is still returned when creation fails.
        const int32_t h = VLPlayCreatePlayInstance(kind);
        EXPECT_GT(h, 0);
        EXPECT_EQ(VLPlaySetCallbackMessageEx(h, on_message, &seen), 0);
        VLPLAY_PICTURE_CALLBACK_RECORD pictures {};
        pictures.picture = on_picture;
        pictures.user = &seen;
        EXPECT_EQ(VLPlayRegisterPictureCallback(h, &pictures), 0);
        EXPECT_EQ(VLPlayStartPlay(h), 0);
        return h;
    }

    // Feeds video frames first .. first + n - 1 of the stream; the answers.
    std::vector<int> feed(int32_t h, const vlmedia::stream_params& s, uint32_t first, uint32_t n)
    {
        // A fresh generator per call, so a frame's stamp depends only on its index. For example,
        // feed(h, s, 100, 3) sends frames 100, 101 and 102, stamped kStart + 100, 101 and 102
        // frame periods. The answers keep the input's order.
        vlmedia::frame_generator gen(s);
        std::vector<int> answers;
        for (uint32_t i = first; i < first + n; ++i) {
            const std::vector<uint8_t> f = vlmedia::encode_frame(gen.video_header(i));
            answers.push_back(VLPlayInputNetFrame(h, f.data(), int32_t(f.size())));
        }
        return answers;
    }

    // The player first does what it can now (a first frame is shown when
    // it comes), then the clock moves.
    void advance_and_settle(int32_t h, uint64_t us)
    {
        // Waiting for idle first lets work due at the current instant finish before time moves,
        // such as showing the first frame at once. An ASSERT failure here returns from this helper
        // only, while gtest still marks the test failed.
        ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
        VLPlayTestAdvanceClock(us);
        ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
    }
};

} // namespace

TEST_F(Players, ZeroAndStaleHandlesAreHarmlessAndValuesNeverComeBack)
{
    // Test handles and players come from one counter, so the player made second has the larger
    // value.
    const int32_t test_handle = VLPlayTestCreateHandle();
    const int32_t player = VLPlayCreatePlayInstance(VLPLAY_KIND_REMOTE);
    ASSERT_GT(test_handle, 0);
    ASSERT_GT(player, test_handle) << "one counter for both";
    // One table: the handle calls work on a player, the play calls on a
    // handle of the test control.
    EXPECT_EQ(VLPlayGetPlayVolume_s(player), 50);
    EXPECT_EQ(VLPlayStartPlay(test_handle), 0);
    EXPECT_EQ(player_of(test_handle).playing, 1);
    EXPECT_EQ(player_of(player).kind, VLPLAY_KIND_REMOTE);
    // Each entry is removed by the destroy call of the other family, and the play destroy reports
    // success as 1. Both values are stale from here on.
    EXPECT_EQ(VLPlayDestroyPlayInstance(test_handle), 1);
    EXPECT_EQ(VLPlayTestDestroyHandle(player), 0);

    const std::vector<uint8_t> frame
        = vlmedia::encode_frame(vlmedia::frame_generator(stream()).video_header(0));
    VLPLAY_PLAY_WND wnd {};
    VLPLAY_TEXT_CALLBACK_RECORD text {};
    VLPLAY_ZOOM_CALLBACK_RECORD zoom {};
    VLPLAY_MANY_CALLBACKS many {};
    VLPLAY_PICTURE_CALLBACK_RECORD picture {};
    int32_t length = 0;
    char buffer[16];
    // Zero, the two just-destroyed values and a negative value all get each call's failure answer.
    // That is -1 for status calls, and 0 for the played time and for destroy, which answers 1 only
    // when it removed something.
    for (int32_t h : { 0, test_handle, player, -5 }) {
        EXPECT_EQ(VLPlaySetPlayWndEx(h, nullptr, &wnd), -1) << h;
        EXPECT_EQ(VLPlaySetCallbackMessageEx(h, on_message, nullptr), -1) << h;
        EXPECT_EQ(VLPlaySetCallbackMessageV1(h, &text), -1) << h;
        EXPECT_EQ(VLPlaySetZoomCallback(h, &zoom), -1) << h;
        EXPECT_EQ(VLPlayRegisterManyCallbacks(h, &many), -1) << h;
        EXPECT_EQ(VLPlayRegisterSdkwrapperDrawCallback(h, on_draw, nullptr), -1) << h;
        EXPECT_EQ(VLPlayRegisterPictureCallback(h, &picture), -1) << h;
        EXPECT_EQ(VLPlaySetCushionRange(h, 1, 200), -1) << h;
        EXPECT_EQ(VLPlayStartPlay(h), -1) << h;
        EXPECT_EQ(VLPlayInputNetFrame(h, frame.data(), int32_t(frame.size())), -1) << h;
        EXPECT_EQ(VLPlayClearFrameBuffer(h), -1) << h;
        EXPECT_EQ(VLPlayClearFlagEx(h, 1), -1) << h;
        EXPECT_EQ(VLPlayClearTime(h), -1) << h;
        EXPECT_EQ(VLPlaySetPlayModeEx(h, 3, 0), -1) << h;
        EXPECT_EQ(VLPlaySetPlayMode(h, 1, 0), -1) << h;
        EXPECT_EQ(VLPlayCapturePicture(h, "x.jpg"), -1) << h;
        EXPECT_EQ(VLPlayCapturePictureToBuf(h, sizeof buffer, uintptr_t(&length), uintptr_t(buffer)), -1)
            << h;
        EXPECT_EQ(VLPlayGetCurPlayedTime(h), 0u) << h;
        EXPECT_EQ(VLPlayStopPlay(h), -1) << h;
        EXPECT_EQ(VLPlayDestroyPlayInstance(h), 0) << h;
        EXPECT_EQ(VLPlayTestInjectMessage(h, 1), -1) << h;
    }
    // Values are never given again.
    std::vector<int32_t> made;
    // Fifty create and destroy pairs: each new value is above the destroyed player and above the
    // one before, so a freed value is never handed out again.
    for (int i = 0; i < 50; ++i) {
        made.push_back(VLPlayCreatePlayInstance(VLPLAY_KIND_FILE));
        ASSERT_GT(made.back(), player);
        if (i) {
            ASSERT_GT(made.back(), made[size_t(i) - 1]);
        }
        VLPlayDestroyPlayInstance(made.back());
    }
    // Kinds, and a create or start switched to fail.
    for (int kind : { 0, 1, 2, 3, 4, 7 }) {
        const int32_t h = VLPlayCreatePlayInstance(kind);
        EXPECT_GT(h, 0) << kind;
        VLPlayDestroyPlayInstance(h);
    }
    for (int kind : { -1, 5, 6, 8 })
        EXPECT_EQ(VLPlayCreatePlayInstance(kind), 0) << kind;
    // A named call switched to fail stays failing until switched back with 0. A failed start
    // answers -1 and leaves the player not playing, and the same handle then starts normally.
    VLPlayTestFailCall("VLPlayCreatePlayInstance", 1);
    EXPECT_EQ(VLPlayCreatePlayInstance(2), 0);
    VLPlayTestFailCall("VLPlayCreatePlayInstance", 0);
    const int32_t h = VLPlayCreatePlayInstance(2);
    VLPlayTestFailCall("VLPlayStartPlay", 1);
    EXPECT_EQ(VLPlayStartPlay(h), -1);
    EXPECT_EQ(player_of(h).playing, 0);
    VLPlayTestFailCall("VLPlayStartPlay", 0);
    EXPECT_EQ(VLPlayStartPlay(h), 0);
}

TEST_F(Players, MessagesComeOncePerStreamKindAndOncePerStartOrSeek)
{
    const int32_t h = start(seen);
    VLPLAY_MANY_CALLBACKS many {};
    many.user = &seen;
    // Both handlers are cast to the array's element type. Slot 0 receives a copy of every message
    // code and slot 1 every stream description, both with `seen` as their user pointer.
    many.callbacks[0] = reinterpret_cast<VLPLAY_CALLBACK>(on_copy);
    many.callbacks[1] = reinterpret_cast<VLPLAY_CALLBACK>(on_stream);
    ASSERT_EQ(VLPlayRegisterManyCallbacks(h, &many), 0);
    // Three frames and three periods give three pictures, yet the normal-frame and render-picture
    // messages each come only once.
    feed(h, stream(), 0, 3);
    advance_and_settle(h, 3 * kFrameUs);
    EXPECT_EQ(seen.times().size(), 3u);
    EXPECT_EQ(seen.count(VLPLAY_MSG_NORMAL_FRAME), 1);
    EXPECT_EQ(seen.count(VLPLAY_MSG_RENDER_PICTURE), 1);

    // A seek, as the callers make it: 40 again, 35 not (the kind is known).
    ASSERT_EQ(VLPlayClearFrameBuffer(h), 0);
    ASSERT_EQ(VLPlayClearFlagEx(h, 1), 0);
    ASSERT_EQ(VLPlayClearTime(h), 0);
    // After the clear, nothing counts as played until a new frame is shown.
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), 0u);
    feed(h, stream(), 100, 3);
    advance_and_settle(h, 3 * kFrameUs);
    EXPECT_EQ(seen.count(VLPLAY_MSG_NORMAL_FRAME), 1);
    EXPECT_EQ(seen.count(VLPLAY_MSG_RENDER_PICTURE), 2);
    // Frames 100 to 102 play over three periods, so the last one shown is frame 102. The render
    // message is counted a second time, while the normal-frame message stays at one.
    EXPECT_EQ(VLPlayGetCurPlayedTime(h), kStart + 102 * kFrameUs);

    // The kind changes to fisheye and back: 34, then 35.
    vlmedia::stream_params fish = stream();
    fish.fisheye = true;
    feed(h, fish, 103, 2);
    feed(h, stream(), 105, 1);
    advance_and_settle(h, 3 * kFrameUs);
    EXPECT_EQ(seen.count(VLPLAY_MSG_FISHEYE_FRAME), 1);
    EXPECT_EQ(seen.count(VLPLAY_MSG_NORMAL_FRAME), 2);

    // Stop and start: both again.
    ASSERT_EQ(VLPlayStopPlay(h), 0);
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    feed(h, stream(), 200, 1);
    ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
    EXPECT_EQ(seen.count(VLPLAY_MSG_NORMAL_FRAME), 3);
    EXPECT_EQ(seen.count(VLPLAY_MSG_RENDER_PICTURE), 3);
    // The lock is held for the rest of the test while the vectors are read directly.
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.copies, seen.messages) << "the callback record gets a copy of each message";
    // The four descriptions are the first normal stream, the fisheye one, normal again, and the
    // stream after the restart. So entry 1 carries fisheye flag 1, and entry 0 the width 320.
    ASSERT_EQ(seen.streams.size(), 4u) << "first known, fisheye, normal, after the start";
    EXPECT_EQ(seen.streams[1][2], 1);
    EXPECT_EQ(seen.streams[0][0], 320);
    for (uint64_t t : seen.pictures)
        EXPECT_NE(t, 0u) << "every picture carries its frame's stamp";
}

TEST_F(Players, BackPressureTakesFramesToTheHardCapAndAsksForMoreAfterTheDrain)
{
    const int32_t h = start(seen, VLPLAY_KIND_REMOTE);
    // A cushion of 1 to 10 with the player paused means nothing drains. The hard cap is read from
    // the test view before feeding, and one frame more than the cap is sent.
    ASSERT_EQ(VLPlaySetCushionRange(h, 1, 10), 0);
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_PAUSE, 0), 0);
    const VLPLAY_TEST_PLAYER before = player_of(h);
    const std::vector<int> answers = feed(h, stream(), 0, uint32_t(before.hard_cap) + 1);
    for (size_t i = 0; i < answers.size(); ++i) {
        // With cap H, frames 0 to 8 answer 0 and frames 9 to H-1 answer VLPLAY_E_QUEUE_FULL while
        // still being taken. Frame H alone is refused with -1, giving H accepted and one refused.
        // With H = 20 that is nine zeros, eleven full answers and one -1.
        const int expected = i < 9 ? 0 : i < size_t(before.hard_cap) ? VLPLAY_E_QUEUE_FULL : -1;
        ASSERT_EQ(answers[i], expected) << "frame " << i;
    }
    VLPLAY_TEST_PLAYER t = player_of(h);
    EXPECT_EQ(t.accepted, uint64_t(before.hard_cap));
    EXPECT_EQ(t.refused, 1u);
    EXPECT_EQ(t.peak_queued, before.hard_cap);
    EXPECT_EQ(seen.count(VLPLAY_MSG_MORE_DATA), 0) << "nothing drained yet";

    // Sixteen times the pace: everything taken is played, in order.
    ASSERT_EQ(VLPlaySetPlayModeEx(h, VLPLAY_MODE_FAST16, 0), 0);
    advance_and_settle(h, uint64_t(before.hard_cap) * kFrameUs);
    const std::vector<uint64_t> times = seen.times();
    t = player_of(h);
    ASSERT_EQ(times.size(), size_t(before.hard_cap));
    for (size_t i = 0; i < times.size(); ++i)
        ASSERT_EQ(times[i], kStart + i * kFrameUs) << "picture " << i;
    EXPECT_EQ(seen.count(VLPLAY_MSG_MORE_DATA), 1);
    // Below the mark again: plain answers, no message.
    EXPECT_EQ(feed(h, stream(), 5000, 1)[0], 0);

    // Lengths outside the format are refused; so is no data.
    std::vector<uint8_t> big(vlmedia::kMaxFrameSize + 1);
    // One byte over the format's largest frame, a zero or negative length, and a null pointer are
    // each refused at input.
    EXPECT_EQ(VLPlayInputNetFrame(h, big.data(), int32_t(big.size())), -1);
    EXPECT_EQ(VLPlayInputNetFrame(h, big.data(), 0), -1);
    EXPECT_EQ(VLPlayInputNetFrame(h, big.data(), -1), -1);
    EXPECT_EQ(VLPlayInputNetFrame(h, nullptr, 100), -1);
}

TEST_F(Players, DamagedFramesAreDroppedWithTheirMessage)
{
    const int32_t h = start(seen);
    std::vector<uint8_t> crc = vlmedia::encode_frame(vlmedia::frame_generator(stream()).video_header(0));
    // Flipping the lowest bit of the last byte damages the frame; the test expects the checksum
    // message for it. The 100 bytes of 0x42 are expected to give the unreadable-frame message.
    crc[crc.size() - 1] ^= 1;
    const std::vector<uint8_t> garbage(100, 0x42);
    // Both damaged inputs are answered 0: they are taken, and then dropped by the player with a
    // message each, counted in `bad`.
    ASSERT_EQ(VLPlayInputNetFrame(h, crc.data(), int32_t(crc.size())), 0);
    ASSERT_EQ(VLPlayInputNetFrame(h, garbage.data(), int32_t(garbage.size())), 0);
    feed(h, stream(), 1, 1);
    ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
    EXPECT_EQ(seen.count(VLPLAY_MSG_BAD_CHECKSUM), 1);
    EXPECT_EQ(seen.count(VLPLAY_MSG_UNREADABLE_FRAME), 1);
    EXPECT_EQ(player_of(h).bad, 2u);
    EXPECT_EQ(seen.times(), std::vector<uint64_t> { kStart + kFrameUs }) << "the good frame after them plays";
}

TEST_F(Players, PlayedTimeFollowsTheClockAndThePlayModes)
{
    Seen& normal_seen = seen;
    Seen& fast_seen = seen2;
    // Two live players fed the same 40 frames; only `fast` runs at twice the pace.
    const int32_t normal = start(normal_seen);
    const int32_t fast = start(fast_seen);
    EXPECT_EQ(VLPlayGetCurPlayedTime(normal), 0u) << "nothing played yet";
    ASSERT_EQ(VLPlaySetPlayModeEx(fast, VLPLAY_MODE_FAST2, 0), 0);
    feed(normal, stream(), 0, 40);
    feed(fast, stream(), 0, 40);
    ASSERT_EQ(VLPlayTestWaitIdle(normal, kIdleMs), 0);
    ASSERT_EQ(VLPlayTestWaitIdle(fast, kIdleMs), 0);
    // The first frame is shown on arrival, before any clock movement.
    EXPECT_EQ(VLPlayGetCurPlayedTime(normal), kStart) << "the first frame is shown at once";
    VLPlayTestAdvanceClock(200000);
    ASSERT_EQ(VLPlayTestWaitIdle(normal, kIdleMs), 0);
    ASSERT_EQ(VLPlayTestWaitIdle(fast, kIdleMs), 0);
    // With these counts, 200000 microseconds covers five frame periods. The normal player shows
    // the first frame plus five more, reaching frame 5, and the fast one covers ten periods,
    // reaching frame 10 with eleven pictures.
    EXPECT_EQ(normal_seen.times().size(), 6u);
    EXPECT_EQ(fast_seen.times().size(), 11u) << "twice the pace";
    EXPECT_EQ(VLPlayGetCurPlayedTime(normal), kStart + 5 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(fast), kStart + 10 * kFrameUs);

    // Four times slower: one frame in 160 ms.
    ASSERT_EQ(VLPlaySetPlayMode(normal, 5, 0), 0);
    // At a quarter of the pace 160 ms is one frame period, so the played frame moves from 5 to 6.
    advance_and_settle(normal, 160000);
    EXPECT_EQ(VLPlayGetCurPlayedTime(normal), kStart + 6 * kFrameUs);

    // Pause stops the clock; single frame steps one frame per call.
    ASSERT_EQ(VLPlaySetPlayModeEx(normal, VLPLAY_MODE_PAUSE, 0), 0);
    // Five seconds of clock while paused leave frame 6 in place. Each single-frame call then shows
    // the next frame without any clock movement: 7, 8, 9.
    advance_and_settle(normal, 5000000);
    EXPECT_EQ(VLPlayGetCurPlayedTime(normal), kStart + 6 * kFrameUs);
    for (uint64_t i = 7; i <= 9; ++i) {
        ASSERT_EQ(VLPlaySetPlayModeEx(normal, VLPLAY_MODE_SINGLE_FRAME, 0), 0);
        ASSERT_EQ(VLPlayTestWaitIdle(normal, kIdleMs), 0);
        EXPECT_EQ(VLPlayGetCurPlayedTime(normal), kStart + i * kFrameUs);
    }

    // Reverse plays back through the frames shown; 2 turns forwards again.
    ASSERT_EQ(VLPlaySetPlayModeEx(normal, VLPLAY_MODE_NORMAL, 0), 0);
    // Reverse for two periods from frame 9 shows 8 and then 7. Forward for four periods shows 8,
    // 9, 10 and 11, which are the last six pictures checked below.
    ASSERT_EQ(VLPlaySetPlayModeEx(normal, VLPLAY_MODE_REVERSE, 0), 0);
    advance_and_settle(normal, 2 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(normal), kStart + 7 * kFrameUs);
    ASSERT_EQ(VLPlaySetPlayModeEx(normal, VLPLAY_MODE_FORWARD, 0), 0);
    advance_and_settle(normal, 4 * kFrameUs);
    EXPECT_EQ(VLPlayGetCurPlayedTime(normal), kStart + 11 * kFrameUs);
    const std::vector<uint64_t> times = normal_seen.times();
    const std::vector<uint64_t> tail(times.end() - 6, times.end());
    const std::vector<uint64_t> expected { 8, 7, 8, 9, 10, 11 };
    for (size_t i = 0; i < tail.size(); ++i)
        EXPECT_EQ(tail[i], kStart + expected[i] * kFrameUs) << i;

    const VLPLAY_TEST_PLAYER t = player_of(normal);
    EXPECT_EQ(t.last_mode, VLPLAY_MODE_FORWARD);
    // Eight mode calls on `normal`: the quarter-pace call, pause, three single frames, normal,
    // reverse and forward. The final refused mode 99 is made after this count is read.
    EXPECT_EQ(t.modes_set, 8);
    EXPECT_EQ(VLPlaySetPlayModeEx(normal, 99, 0), -1) << "not a mode";
}

TEST_F(Players, CapturesShowTheFramePlayedAndNeverOverrunTheBuffer)
{
    vltest::TempDir dir;
    const int32_t h = start(seen);
    // Capturing before any picture fails and leaves no file behind.
    EXPECT_EQ(VLPlayCapturePicture(h, dir.file("none.jpg").c_str()), -1) << "no picture yet";
    EXPECT_FALSE(std::ifstream(dir.file("none.jpg")).good());
    ASSERT_EQ(VLPlayRegisterSdkwrapperDrawCallback(h, on_draw, nullptr), 0);
    // Channel 9 at 1280x720 is used so the stamp and size checked later differ from the defaults.
    // After two periods frame 2 is the one shown.
    feed(h, stream(9, 1280, 720), 0, 3);
    advance_and_settle(h, 2 * kFrameUs);
    const uint64_t played = VLPlayGetCurPlayedTime(h);
    ASSERT_EQ(played, kStart + 2 * kFrameUs);
    int32_t w = 0;
    int32_t ht = 0;
    ASSERT_EQ(VLPlayGetPlayPicSize(h, &w, &ht), 0);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(ht, 720);

    // The same capture is written as JPEG and as PNG, chosen by the name. Both must decode, carry
    // the played frame's channel and stamp, and include the square from on_draw: byte 210 * 3 + 1
    // of row 30 is that pixel's second colour byte.
    for (const char* name : { "shot.jpg", "shot.png" }) {
        ASSERT_EQ(VLPlayCapturePicture(h, dir.file(name).c_str()), 0) << name;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(vlmedia::read_file(dir.file(name), &bytes));
        vlmedia::picture pic;
        ASSERT_TRUE(vlmedia::decode_image(bytes.data(), bytes.size(), &pic)) << name;
        vlmedia::stamp s;
        ASSERT_TRUE(vlmedia::read_stamp(pic, &s)) << name;
        EXPECT_EQ(s.channel, 9);
        EXPECT_EQ(s.timestamp_us, played);
        EXPECT_GT(pic.row(30)[210 * 3 + 1], 200) << "what the draw callback drew is captured";
    }
    // A file in a directory that does not exist, and a null name, both fail.
    EXPECT_EQ(VLPlayCapturePicture(h, dir.file("missing/shot.jpg").c_str()), -1);
    EXPECT_EQ(VLPlayCapturePicture(h, nullptr), -1);

    int32_t need = 0;
    // A zero size with a null buffer fails but still writes the needed length through the length
    // pointer.
    EXPECT_EQ(VLPlayCapturePictureToBuf(h, 0, uintptr_t(&need), 0), -1);
    ASSERT_GT(need, 0) << "the length a picture needs is told";
    // Sixteen guard bytes of 0xAB past the needed length detect any write outside the allowed
    // range.
    std::vector<uint8_t> buffer(size_t(need) + 16, 0xAB);
    int32_t length = 0;
    EXPECT_EQ(
        VLPlayCapturePictureToBuf(h, uintptr_t(need - 1), uintptr_t(&length), uintptr_t(buffer.data())), -1);
    for (uint8_t b : buffer)
        ASSERT_EQ(b, 0xAB) << "nothing written into a buffer one byte too small";
    ASSERT_EQ(VLPlayCapturePictureToBuf(h, uintptr_t(need), uintptr_t(&length), uintptr_t(buffer.data())), 0);
    EXPECT_EQ(length, need);
    EXPECT_EQ(buffer[size_t(need)], 0xAB) << "nothing past the length";
    vlmedia::picture pic;
    // The buffer form gives JPEG data stamped with the played frame.
    ASSERT_TRUE(vlmedia::decode_jpeg(buffer.data(), size_t(need), &pic));
    vlmedia::stamp s;
    ASSERT_TRUE(vlmedia::read_stamp(pic, &s));
    EXPECT_EQ(s.timestamp_us, played);
}

TEST_F(Players, SizeAndRatesAreMeasuredFromTheStream)
{
    const int32_t h = start(seen);
    vlmedia::stream_params s = stream(1, 640, 360);
    s.audio = true;
    vlmedia::frame_generator gen(s);
    // gen.next() mixes audio into the stream; of these 80 frames the player later counts 40 as
    // audio.
    for (int i = 0; i < 80; ++i) {
        const std::vector<uint8_t> f = gen.next();
        ASSERT_EQ(VLPlayInputNetFrame(h, f.data(), int32_t(f.size())), 0);
    }
    VLPLAY_FRAME_INFO net {};
    ASSERT_EQ(VLPlayGetNetFrameInfo(h, &net), 0);
    EXPECT_EQ(net.frame_rate, 25);
    // Per second: a key frame, 24 predicted frames and 25 audio frames.
    const uint64_t bytes = vlmedia::kFrameHeaderSize * 50
        + vlmedia::payload_length_for(vlmedia::frame_kind::key, 640, 360)
        + 24 * vlmedia::payload_length_for(vlmedia::frame_kind::predicted, 640, 360) + 25 * 320;
    EXPECT_NEAR(net.bit_rate, double(bytes * 8 / 1000), double(bytes * 8 / 1000) / 10);
    // Forty periods let the decoded side report its own rate and the picture size.
    advance_and_settle(h, 40 * kFrameUs);
    VLPLAY_FRAME_INFO decoded {};
    ASSERT_EQ(VLPlayGetFrameInfo(h, &decoded), 0);
    EXPECT_EQ(decoded.frame_rate, 25);
    EXPECT_GT(decoded.bit_rate, 0);
    int32_t w = 0;
    int32_t ht = 0;
    ASSERT_EQ(VLPlayGetPlayPicSize(h, &w, &ht), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(ht, 360);
    EXPECT_EQ(player_of(h).audio, 40u);
}

TEST_F(Players, WindowTextsAndZoomReports)
{
    const int32_t h = start(seen);
    int window = 0;
    VLPLAY_PLAY_WND wnd {};
    wnd.channel = 12;
    wnd.disable_hardware_decode = 1;
    // The window is the address of a local int; the player keeps it as a number, compared below,
    // along with the channel and the decode flag.
    ASSERT_EQ(VLPlaySetPlayWndEx(h, &window, &wnd), 0);
    VLPLAY_TEXT_CALLBACK_RECORD text {};
    text.handler = on_text;
    text.context = &seen;
    ASSERT_EQ(VLPlaySetCallbackMessageV1(h, &text), 0);
    VLPLAY_MANY_CALLBACKS many {};
    many.pass_through = on_pass;
    many.context = &seen;
    ASSERT_EQ(VLPlayRegisterManyCallbacks(h, &many), 0);
    VLPLAY_ZOOM_CALLBACK_RECORD zoom {};
    zoom.handler = on_zoom;
    zoom.context = &seen;
    ASSERT_EQ(VLPlaySetZoomCallback(h, &zoom), 0);
    // A frame is shown first so the zoom report has a picture size of 320x180.
    feed(h, stream(), 0, 1);
    ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
    // Text kind 0 goes to the text handler and kind 1 to the pass-through handler of the
    // many-callbacks record.
    ASSERT_EQ(VLPlayTestInjectText(h, 0, "to the text handler"), 0);
    ASSERT_EQ(VLPlayTestInjectText(h, 1, "{\"passed\":1}"), 0);
    ASSERT_EQ(VLPlayTestInjectMessage(h, 41), 0);
    // A view of 10 to 110 across and 20 to 70 down is reported as left 10, width 100 and height
    // 50.
    ASSERT_EQ(VLPlayAdjustViewArea(h, 10, 110, 20, 70), 0);
    ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
    const VLPLAY_TEST_PLAYER t = player_of(h);
    EXPECT_EQ(t.window, uint64_t(uintptr_t(&window)));
    EXPECT_EQ(t.channel, 12u);
    EXPECT_EQ(t.disable_hardware_decode, 1);
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.texts, std::vector<std::string> { "to the text handler" });
    EXPECT_EQ(seen.passed, std::vector<std::string> { "{\"passed\":1}" });
    EXPECT_EQ(std::count(seen.messages.begin(), seen.messages.end(), 41), 1);
    ASSERT_EQ(seen.zooms.size(), 1u);
    EXPECT_EQ(seen.zooms[0].picture_width, 320);
    EXPECT_EQ(seen.zooms[0].picture_height, 180);
    EXPECT_EQ(seen.zooms[0].zoom_left, 10);
    EXPECT_EQ(seen.zooms[0].zoom_width, 100);
    EXPECT_EQ(seen.zooms[0].zoom_height, 50);
}

// Remote playback ends its player inside play message 33.
TEST_F(Players, StopAndDestroyWorkFromInsideTheHandlersOwnMessage)
{
    // The destroy round uses `seen` and the stop round `seen2`, so each round's counts start
    // empty. The -7 in `answer` marks a call not yet made.
    for (bool destroy : { true, false }) {
        Seen& seen = destroy ? this->seen : seen2;
        const int32_t h = start(seen);
        std::atomic<int> answer { -7 };
        std::atomic<bool> both_queued { false };
        // The handler for 33 blocks until 34 is queued, so a later message is pending when it ends
        // the player from inside its own call. The test thread sets both_queued only after the
        // inject call returns, so that call must not wait for the handler.
        seen.on_message = [&](int code) {
            if (code != 33)
                return;
            // 34 is queued behind this message before the player ends.
            eventually([&] { return both_queued.load(); });
            answer = destroy ? VLPlayDestroyPlayInstance(h) : VLPlayStopPlay(h);
        };
        feed(h, stream(), 0, 2);
        ASSERT_EQ(VLPlayTestInjectMessage(h, 33), 0);
        const int queued34 = VLPlayTestInjectMessage(h, 34);
        both_queued = true;
        ASSERT_EQ(queued34, 0);
        ASSERT_TRUE(eventually([&] { return answer != -7; }));
        // Destroy answers 1. A stop answers 0 and leaves a handle that is not playing, which the
        // test then destroys itself.
        EXPECT_EQ(answer, destroy ? 1 : 0);
        if (!destroy) {
            EXPECT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
            EXPECT_EQ(player_of(h).playing, 0);
            EXPECT_EQ(VLPlayDestroyPlayInstance(h), 1);
        }
        EXPECT_EQ(VLPlayGetCurPlayedTime(h), 0u) << "the handle is gone";
        EXPECT_EQ(seen.count(34), 0) << "nothing after the handler that ended the player";
    }
}

TEST_F(Players, NoHandlerRunsAfterStopOrDestroyReturned)
{
    // Watch counts every handler call and, once `ended` is set right after stop or destroy
    // returned, every late call. The lambdas capture nothing, so they convert to the plain
    // function pointers the records hold.
    VLPlayTestUseManualClock(0); // the real pace: frames render while the test works
    struct Watch {
        std::atomic<bool> ended { false };
        std::atomic<int> late { 0 };
        std::atomic<int> calls { 0 };
    };
    auto message = [](int32_t, void* context) {
        auto* w = static_cast<Watch*>(context);
        ++w->calls;
        if (w->ended)
            ++w->late;
    };
    // The yield widens the time a picture handler spends in flight.
    auto picture = [](int32_t, const void*, int32_t, int32_t, uint64_t, void* user) {
        auto* w = static_cast<Watch*>(user);
        ++w->calls;
        if (w->ended)
            ++w->late;
        std::this_thread::yield();
    };
    // Forty rounds alternate stop (even) and destroy (odd). Waiting for more than round % 5 calls
    // moves the point of ending between 1 and 5 handler calls in.
    for (int round = 0; round < 40; ++round) {
        Watch watch;
        const int32_t h = VLPlayCreatePlayInstance(VLPLAY_KIND_LIVE);
        ASSERT_GT(h, 0);
        VLPlaySetCallbackMessageEx(h, message, &watch);
        VLPLAY_PICTURE_CALLBACK_RECORD pictures {};
        pictures.picture = picture;
        pictures.user = &watch;
        VLPlayRegisterPictureCallback(h, &pictures);
        ASSERT_EQ(VLPlayStartPlay(h), 0);
        // Frames of one instant: all due at once, rendered back to back.
        vlmedia::stream_params s = stream();
        // At 1000 fps the frames are stamped one millisecond apart, and the feeder thread keeps
        // adding frames and message 11 until after the end, so handlers are likely running when
        // the player is ended.
        s.fps = 1000;
        std::atomic<bool> feeding { true };
        std::thread feeder([&] {
            vlmedia::frame_generator gen(s);
            while (feeding) {
                const std::vector<uint8_t> f = gen.next();
                VLPlayInputNetFrame(h, f.data(), int32_t(f.size()));
                VLPlayTestInjectMessage(h, 11);
            }
        });
        ASSERT_TRUE(eventually([&] { return watch.calls > round % 5; }));
        if (round % 2)
            EXPECT_EQ(VLPlayDestroyPlayInstance(h), 1);
        else
            EXPECT_EQ(VLPlayStopPlay(h), 0);
        watch.ended = true;
        feeding = false;
        feeder.join();
        // The feeder is joined and a millisecond passes so a late handler has time to show. The
        // last destroy frees a stopped player, and after a destroy it meets a stale handle, which
        // the first test shows is harmless.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(watch.late, 0) << "round " << round;
        VLPlayDestroyPlayInstance(h);
    }
}
