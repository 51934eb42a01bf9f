// The talk of a player of kind 3: the record's checks and the test switch's
// start result, the capture paced by the players' clock (driven by hand
// here), level reports every VLPLAY_TALK_LEVEL_FRAMES frames, the caller's
// blocks handed on in order and bounded, the device's audio counted as
// played, and a stop from inside the dual handler.
#include "frame.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Collects what the talk's handlers report. The handlers run on the talk's own thread while the
// test reads, so every field is touched only under the lock.
struct Heard {
    std::mutex lock;
    std::vector<std::string> blocks; // as the dual handler got them
    std::vector<std::pair<int, int>> levels;
    // Taken once by swapping it out under the lock, so only the first block received starts a
    // stop.
    int32_t* stop_inside = nullptr; // a handle to stop from inside, once
    int inside_result = 1;

    static int32_t VLPLAY_CALL on_dual(uintptr_t first, uintptr_t second, void* context)
    {
        auto* h = static_cast<Heard*>(context);
        int32_t* stop = nullptr;
        {
            std::lock_guard<std::mutex> hold(h->lock);
            // second is the block's address and first its length. The bytes are copied because
            // they are valid only during the call.
            h->blocks.emplace_back(reinterpret_cast<const char*>(second), size_t(first));
            std::swap(stop, h->stop_inside);
        }
        // The stop runs after the lock is released, so a test thread reading under the same lock
        // is not held up by it.
        if (stop) {
            const int r = VLPlayStopDualTalk(*stop);
            std::lock_guard<std::mutex> hold(h->lock);
            // Starts at 1, so the test can wait for the 0 that a good stop returns.
            h->inside_result = r;
        }
        return 0;
    }
    static void VLPLAY_CALL on_db(int32_t record_db, int32_t play_db, void* context)
    {
        auto* h = static_cast<Heard*>(context);
        std::lock_guard<std::mutex> hold(h->lock);
        h->levels.emplace_back(record_db, play_db);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return blocks.size();
    }
};

// Builds a record inside every range the header gives (16 bits, encoding 38, word_x 1, word_z 2),
// at 8000 Hz unless a rate is given.
VLPLAY_TALK_RECORD record(int rate = 8000)
{
    VLPLAY_TALK_RECORD r {};
    r.sample_rate = rate;
    r.sample_bits = 16;
    r.audio_format = 38;
    r.word_x = 1;
    r.word_z = 2;
    return r;
}

// A dual handler that waits for the gate (a mutex) it is given.
int32_t VLPLAY_CALL held_handler(uintptr_t, uintptr_t, void* context)
{
    // Blocks until the test releases the gate, so the talk's blocks pile up behind it.
    std::lock_guard<std::mutex> wait(*static_cast<std::mutex*>(context));
    return 0;
}

// Polls every millisecond on the real clock, not the players' manual one, and gives up after 20
// seconds so a hang fails the test instead of stalling it.
template <class Pred> bool eventually(Pred pred)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class TalkPlayer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VLPlayInitPlayLib(0, 0, nullptr);
        VLPlayTestReset();
        // With the manual clock, capture moves only with VLPlayTestAdvanceClock, which makes the
        // frame counts below exact.
        VLPlayTestUseManualClock(1);
        play = VLPlayCreatePlayInstance(VLPLAY_KIND_TALK);
        ASSERT_NE(play, 0);
        // The handlers are registered before any start, so the first captured frame is already
        // heard.
        VLPlayRegisterSetDualCallback(play, &Heard::on_dual, &heard);
        VLPlayRegisterSetAudioDbCallback(play, &Heard::on_db, &heard);
    }
    void TearDown() override
    {
        VLPlayTestReset();
        VLPlayTestUseManualClock(0);
        // Pairs with the init in SetUp, so the library's reference count falls back.
        VLPlayDeinitPlayLib();
    }
    VLPLAY_TEST_TALK talk()
    {
        VLPLAY_TEST_TALK t {};
        EXPECT_EQ(VLPlayTestGetTalk(play, &t), 0);
        return t;
    }

    int32_t play = 0;
    Heard heard;
};

} // namespace

TEST_F(TalkPlayer, TheRecordIsCheckedAndTheSwitchAnswersTheStart)
{
    // Copies a good record and changes one field, so each entry below is refused for that field
    // alone.
    const auto bad = [](auto change) {
        VLPLAY_TALK_RECORD r = record();
        change(r);
        return r;
    };
    const VLPLAY_TALK_RECORD refused[] = {
        bad([](VLPLAY_TALK_RECORD& r) { r.sample_rate = 0; }),
        bad([](VLPLAY_TALK_RECORD& r) { r.sample_rate = -5; }),
        bad([](VLPLAY_TALK_RECORD& r) { r.sample_bits = 8; }),
        bad([](VLPLAY_TALK_RECORD& r) { r.audio_format = 2; }),
        bad([](VLPLAY_TALK_RECORD& r) { r.word_x = 2; }),
        bad([](VLPLAY_TALK_RECORD& r) { r.word_z = 3; }),
        bad([](VLPLAY_TALK_RECORD& r) { r.echo_cancel = 3; }),
        bad([](VLPLAY_TALK_RECORD& r) { r.reserved[247] = 1; }),
    };
    for (const auto& r : refused)
        EXPECT_EQ(VLPlayStartDualTalk_V1(play, &r), -1);
    EXPECT_EQ(VLPlayStartDualTalk_V1(play, nullptr), -1);
    const VLPLAY_TALK_RECORD good = record();
    const int32_t live = VLPlayCreatePlayInstance(VLPLAY_KIND_LIVE);
    EXPECT_EQ(VLPlayStartDualTalk_V1(live, &good), -1) << "not a talk player";
    // The test switch makes the start fail as a device that cannot be opened would, and the talk
    // must not be left running.
    VLPlayTestSetTalkStartResult(VLPLAY_TALK_START_FAILED);
    EXPECT_EQ(VLPlayStartDualTalk_V1(play, &good), VLPLAY_TALK_START_FAILED);
    EXPECT_EQ(talk().talking, 0);
    VLPlayTestSetTalkStartResult(0);
    EXPECT_EQ(VLPlayStartDualTalk_V1(play, &good), 0);
    EXPECT_EQ(VLPlayStartDualTalk_V1(play, &good), -1) << "it runs already";
    EXPECT_EQ(talk().talking, 1);
    EXPECT_EQ(talk().record.audio_format, 38);
    EXPECT_EQ(VLPlayStopDualTalk(play), 0);
    EXPECT_EQ(talk().talking, 0);
    // Stopping with no talk running still answers 0.
    EXPECT_EQ(VLPlayStopDualTalk(play), 0);
}

TEST_F(TalkPlayer, CaptureFollowsTheClockWithLevelsAndTheCallersBlocksInOrder)
{
    const VLPLAY_TALK_RECORD r = record(16000); // a frame every 10 ms
    ASSERT_EQ(VLPlayStartDualTalk_V1(play, &r), 0);
    // Frame 0 comes at once, and each 10000-microsecond step below brings exactly one more, so
    // there are ten frames after nine steps.
    ASSERT_TRUE(eventually([&] { return heard.count() == 1; })) << "frame 0 is due at once";
    for (int i = 0; i < 9; ++i) {
        VLPlayTestAdvanceClock(10000);
        ASSERT_TRUE(eventually([&] { return heard.count() == size_t(i + 2); }));
    }
    VLPlayTestAdvanceClock(5000); // half a frame: nothing
    const std::string mine = "caller";
    // Sent after frame 9, the caller's block reaches the handler as the eleventh block.
    ASSERT_EQ(VLPlaySendDualTalkData(play, mine.data(), int(mine.size())), 0);
    ASSERT_TRUE(eventually([&] { return heard.count() == 11; }));
    // Null data, a length of 0 and a negative length are all refused; these three sends make
    // fed_refused 3.
    EXPECT_EQ(VLPlaySendDualTalkData(play, nullptr, 4), -1);
    EXPECT_EQ(VLPlaySendDualTalkData(play, mine.data(), 0), -1);
    EXPECT_EQ(VLPlaySendDualTalkData(play, mine.data(), -1), -1);
    {
        std::lock_guard<std::mutex> hold(heard.lock);
        for (size_t i = 0; i < 10; ++i) {
            vlmedia::frame_header h;
            ASSERT_EQ(vlmedia::check_frame(heard.blocks[i].data(), heard.blocks[i].size(), &h),
                vlmedia::frame_check::ok);
            EXPECT_EQ(h.kind, vlmedia::frame_kind::audio);
            EXPECT_EQ(h.sequence, i);
        }
        EXPECT_EQ(heard.blocks[10], mine);
        // With a report every 5 captured frames, ten frames give two reports.
        ASSERT_EQ(heard.levels.size(), 2u) << "after frames 5 and 10";
        EXPECT_GE(heard.levels[0].first, -90);
        EXPECT_LE(heard.levels[0].first, 0);
        EXPECT_EQ(heard.levels[0].second, -90) << "nothing played";
    }
    const VLPLAY_TEST_TALK t = talk();
    EXPECT_EQ(t.captured, 10u);
    EXPECT_EQ(t.fed, 1u);
    EXPECT_EQ(t.fed_refused, 3u);
    EXPECT_EQ(t.levels, 2u);

    // The device's audio plays through the player and shows in the next
    // level report.
    vlmedia::frame_header a;
    a.kind = vlmedia::frame_kind::audio;
    a.payload_length = 320;
    const auto frame = vlmedia::encode_frame(a);
    // The device's audio frame goes in as a network frame, and the wait below ends once the player
    // has counted it as played.
    ASSERT_EQ(VLPlayInputNetFrame(play, frame.data(), int(frame.size())), 0);
    ASSERT_TRUE(eventually([&] {
        VLPLAY_TEST_PLAYER p {};
        VLPlayTestGetPlayer(play, &p);
        return p.audio == 1;
    }));
    // Five more frames at 10 ms each bring the third report, which now carries the played audio's
    // level instead of -90.
    VLPlayTestAdvanceClock(50000);
    ASSERT_TRUE(eventually([&] { return talk().levels == 3; }));
    std::lock_guard<std::mutex> hold(heard.lock);
    EXPECT_EQ(heard.levels.back().second, -20);
}

TEST_F(TalkPlayer, TheCallersBlocksAreBoundedAndAStopInsideTheHandlerEndsTheTalk)
{
    // A handler that stops its own talk: nothing after it.
    {
        std::lock_guard<std::mutex> hold(heard.lock);
        // Set before the start, so the first block triggers the stop from inside the handler.
        heard.stop_inside = &play;
    }
    const VLPLAY_TALK_RECORD r = record();
    ASSERT_EQ(VLPlayStartDualTalk_V1(play, &r), 0);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> hold(heard.lock);
        return heard.inside_result == 0;
    }));
    EXPECT_EQ(talk().talking, 0);
    const char block[] = "x";
    EXPECT_EQ(VLPlaySendDualTalkData(play, block, 1), -1) << "no talk runs";
    // A full second more on the players' clock brings no block after the stop; the short real
    // sleep gives any stray block time to show.
    VLPlayTestAdvanceClock(1000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(heard.count(), 1u);

    // While the handler is held, at most 32 blocks wait.
    std::mutex gate;
    std::unique_lock<std::mutex> held(gate);
    // The test holds the gate, so the new handler blocks on the first block it gets.
    VLPlayRegisterSetDualCallback(play, &held_handler, &gate);
    ASSERT_EQ(VLPlayStartDualTalk_V1(play, &r), 0);
    int taken = 0;
    // Each accepted send adds 1; once 32 blocks wait, the rest are dropped.
    for (int i = 0; i < 100; ++i)
        taken += VLPlaySendDualTalkData(play, block, 1) == 0;
    EXPECT_GE(taken, 32);
    EXPECT_LE(taken, 33) << "one may have left for the held handler";
    // Released before the stop, which waits for the handler to return and would otherwise wait on
    // the gate forever.
    held.unlock();
    EXPECT_EQ(VLPlayStopDualTalk(play), 0);
}
