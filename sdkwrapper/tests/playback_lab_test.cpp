// Remote playback end to end: vl_start_remote_playback against devsim's
// recordings through the VLNet and VLPlay stand-ins. Ten minutes of a
// recording play (devsim sends as fast as the client reads; the player's
// clock is driven by hand), every frame reaches the player in order under
// flow control, a seek moves the played time, a stream switch keeps it,
// the stop and a logout end it; play modes that restart the device's
// stream faster or backwards.
#include "player_lab.h"
#include "support/poll.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace playback_lab_test
{

using lab_session::Session;

namespace
{

// 2024-05-01 12:00:00 UTC in microseconds.
constexpr uint64_t kNoonUs = 1714564800ull * 1000000ull;
constexpr uint64_t kSecond = 1000000ull;
// How long (real time) a played time may stand still before a test gives up
// on it.
constexpr int kStillMs = 120000;

std::mutex g_log_lock;
std::vector<std::string> g_log;

void VL_CALL collect_log(const char* line, void*)
{
    std::lock_guard<std::mutex> hold(g_log_lock);
    g_log.emplace_back(line);
}

bool logged(const std::string& part)
{
    std::lock_guard<std::mutex> hold(g_log_lock);
    for (const auto& line : g_log)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

struct Watcher {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> statuses;
    uint32_t frames = 0;
    uint32_t out_of_order = 0; // frames whose sequence was not the next
    uint32_t next_sequence = 0;
    std::atomic<bool> stopped { false };
    std::atomic<int> after_stop { 0 };

    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* w = static_cast<Watcher*>(user);
        if (w->stopped.load())
            ++w->after_stop;
        {
            std::lock_guard<std::mutex> hold(w->lock);
            w->statuses.emplace_back(json);
        }
        w->changed.notify_all();
    }
    // Sees every frame before the player: a sequence that is not the next
    // one means a frame was lost. Each stream the device opens (a seek and
    // a switch open a new one) counts from 0: its first frame follows
    // whatever the old stream's last was. (Marking the restart from the
    // test's thread instead raced with the old stream's last frames, which
    // may still arrive until the restart stops it.)
    static int VL_CALL on_frame(const void* data, int length, void* user)
    {
        auto* w = static_cast<Watcher*>(user);
        if (length < 12)
            return 1;
        uint32_t sequence = 0;
        std::memcpy(&sequence, static_cast<const uint8_t*>(data) + 8, 4);
        std::lock_guard<std::mutex> hold(w->lock);
        if (sequence != 0 && sequence != w->next_sequence)
            ++w->out_of_order;
        w->next_sequence = sequence + 1;
        ++w->frames;
        return 1;
    }
    bool wait_status(const std::string& json)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] {
            for (const auto& s : statuses)
                if (s == json)
                    return true;
            return false;
        });
    }
};

class PlaybackLab : public lab_session::PlayerLab
{
protected:
    static void SetUpTestSuite()
    {
        startPlayerLab(
            { "--generate", "4", "--seed", "5", "--inactive-percent", "0", "--onvif-percent", "0" });
        vl_log_param log { "{}", &collect_log };
        vl_init_log_ex(&log);
    }
    static void TearDownTestSuite()
    {
        vl_log_param log { "{}", nullptr };
        vl_init_log_ex(&log);
        PlayerLab::TearDownTestSuite();
    }
    void SetUp() override
    {
        n = first("nvr");
        Json::Value set(Json::objectValue);
        set["cmd"] = "set";
        set["device"] = n;
        set["state"]["recordings"]["first_day"] = "2024-05-01";
        set["state"]["recordings"]["days"] = 1;
        set["state"]["record"]["PlaybackCapability"] = 2;
        set["state"]["record"]["ControlBit2"] = 2; // reverse playback
        sim->must(set);
        Json::Value pace(Json::objectValue);
        pace["cmd"] = "playback";
        pace["device"] = n;
        pace["pace"] = "client";
        sim->must(pace);
        // The players' clock moves only when the test moves it.
        VLPlayTestUseManualClock(1);
        ASSERT_NO_FATAL_FAILURE(open_session(dev, session, n));
    }
    void TearDown() override
    {
        vl_destroy_device(dev);
        VLPlayTestUseManualClock(0);
        PlayerLab::TearDown();
    }
    base_instance* start(Watcher& watcher, const char* json)
    {
        vl_remote_playback_param p {};
        p.dev = dev;
        p.json = json;
        p.window = reinterpret_cast<void*>(0x77);
        p.status_callback = &Watcher::on_status;
        p.frame_callback = &Watcher::on_frame;
        p.user = &watcher;
        return vl_start_remote_playback(&p);
    }
    // Moves the players' clock in steps until the played time of `play`
    // satisfies `pred`; gives up when the played time has not moved for a
    // generous real time (a loaded machine plays ten minutes slowly, but
    // keeps playing). The clock moves only while the player holds frames
    // (or after a generous wait for them): a clock run ahead of a stream
    // that a loaded machine delivers late would show the late frames all
    // at once.
    template <class Pred> static bool play_until(int play, Pred pred)
    {
        return vltest::pollWhileProgressing(
            [&] {
                if (pred(VLPlayGetCurPlayedTime(play)))
                    return true;
                wait_for_frames(play);
                VLPlayTestAdvanceClock(2 * kSecond);
                VLPlayTestWaitIdle(play, 2000);
                return false;
            },
            [play] { return static_cast<long long>(VLPlayGetCurPlayedTime(play)); }, kStillMs);
    }
    static void wait_for_frames(int play)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        VLPLAY_TEST_PLAYER player {};
        while (VLPlayTestGetPlayer(play, &player) == 0 && player.queued == 0
            && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Channel 0's sub stream from 12:00 to 12:30, played past `seconds`
    // after noon; its player in `play`.
    base_instance* start_half_hour(Watcher& watcher, int seconds, int* play)
    {
        base_instance* p = start(watcher, R"({"channel": 0, "stream type": "sub stream",
            "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 12:30:00"})");
        if (!p)
            return nullptr;
        *play = vl_get_play_handle(p);
        const uint64_t at = kNoonUs + uint64_t(seconds) * kSecond;
        EXPECT_TRUE(play_until(*play, [&](uint64_t t) { return t >= at; }));
        return p;
    }
    // The play-from text of a played position in the hour after noon,
    // rounded to the nearest second as the restarts round it.
    static std::string rounded_text(uint64_t played)
    {
        const uint64_t rounded = (played + 500000) / kSecond;
        char text[32];
        std::snprintf(
            text, sizeof text, "2024-05-01 12:%02d:%02d", int(rounded % 3600 / 60), int(rounded % 60));
        return text;
    }

    // The PLAY_OPEN requests the device got since the last look; waits for
    // the first (the stand-in opens its stream after the start call).
    std::vector<Json::Value> wait_opens()
    {
        std::vector<Json::Value> opens;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (opens.empty() && std::chrono::steady_clock::now() < until) {
            for (auto& o : takeReceived(n, "PLAY_OPEN"))
                opens.push_back(o);
            if (opens.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return opens;
    }

    int n = 0;
    device* dev = nullptr;
    Session session;
};

} // namespace

TEST_F(PlaybackLab, TenMinutesPlayInOrderThroughFlowControl)
{
    Watcher watcher;
    base_instance* p = start(watcher, R"({"channel": 1, "stream type": "sub stream",
        "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 12:10:00"})");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(watcher.wait_status(R"({"channel":1,"status":"open stream success"})"));
    {
        std::lock_guard<std::mutex> hold(watcher.lock);
        EXPECT_EQ(watcher.statuses.front(), R"({"channel":1,"status":"start open stream"})");
    }
    const int play = vl_get_play_handle(p);
    ASSERT_NE(play, 0);
    uint64_t last = 0;
    int moves = 0;
    ASSERT_TRUE(play_until(play,
        [&](uint64_t t) {
            if (t > last) {
                EXPECT_GE(t, kNoonUs);
                ++moves;
                last = t;
            }
            return t >= kNoonUs + 599 * kSecond;
        }))
        << "played to " << last;
    EXPECT_GT(moves, 100) << "the played time advances through the range";
    ASSERT_TRUE(watcher.wait_status(R"({"channel":1,"status":"record I frame end"})"));

    VLPLAY_TEST_PLAYER player {};
    ASSERT_EQ(VLPlayTestGetPlayer(play, &player), 0);
    {
        std::lock_guard<std::mutex> hold(watcher.lock);
        EXPECT_EQ(watcher.out_of_order, 0u) << "nothing lost under flow control";
        EXPECT_EQ(player.accepted, watcher.frames);
        EXPECT_EQ(watcher.frames % 600, 0u) << "whole seconds of frames: " << watcher.frames;
        EXPECT_GE(player.peak_queued, player.high_water) << "the player was filled, and held the stream";
    }
    EXPECT_EQ(player.bad, 0u);

    EXPECT_EQ(vl_stop_playback(p), vl_success);
    watcher.stopped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(watcher.after_stop.load(), 0);
}

TEST_F(PlaybackLab, ASeekMovesThePlayedTimeAndASwitchKeepsIt)
{
    Watcher watcher;
    int play = 0;
    base_instance* p = start_half_hour(watcher, 20, &play);
    ASSERT_NE(p, nullptr);

    takeReceived(n, "PLAY_OPEN");
    ASSERT_EQ(vl_seek_by_time(p, "2024-05-01 12:20:00"), vl_success);
    EXPECT_TRUE(logged("<remote_seek>, need_change_net, cap:2, speed:0, time:2024-05-01 12:20:00"))
        << "the capability of the device's record";
    auto opens = wait_opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["from"].asString(), "2024-05-01 12:20:00");
    EXPECT_EQ(opens[0]["reposition"].asInt(), 1);
    ASSERT_TRUE(play_until(play, [](uint64_t t) { return t >= kNoonUs + 20 * 60 * kSecond; }));
    EXPECT_LT(VLPlayGetCurPlayedTime(play), kNoonUs + 21 * 60 * kSecond);

    // The main stream from where the sub stream was.
    ASSERT_TRUE(play_until(play, [](uint64_t t) { return t >= kNoonUs + (20 * 60 + 10) * kSecond; }));
    const uint64_t before = VLPlayGetCurPlayedTime(play);
    ASSERT_EQ(vl_switch_stream_type(p, R"({"stream type": "main stream"})"), vl_success);
    opens = wait_opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["stream"].asInt(), 0);
    EXPECT_EQ(opens[0]["from"].asString(), rounded_text(before));
    ASSERT_TRUE(play_until(play, [&](uint64_t t) { return t > before; }));
    EXPECT_LT(VLPlayGetCurPlayedTime(play), before + 60 * kSecond);
    {
        std::lock_guard<std::mutex> hold(watcher.lock);
        EXPECT_EQ(watcher.out_of_order, 0u);
    }
    EXPECT_EQ(vl_stop_playback(p), vl_success);
}

TEST_F(PlaybackLab, ALogoutStopsARunningPlaybackAndRefusalsReachTheCaller)
{
    Json::Value deny(Json::objectValue);
    deny["cmd"] = "playback";
    deny["device"] = n;
    deny["no_authority"] = true;
    sim->must(deny);
    Watcher refused;
    base_instance* r = start(refused, R"({"channel": 0, "begin time": "2024-05-01 12:00:00",
        "end time": "2024-05-01 12:01:00"})");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(refused.wait_status(R"({"channel":0,"status":"no authority"})"));
    EXPECT_EQ(vl_stop_playback(r), vl_success);
    deny["no_authority"] = false;
    sim->must(deny);

    // The record-type array reaches the device as its compact text; a value
    // that is not an array does not reach it at all.
    takeReceived(n, "PLAY_OPEN");
    Watcher empty;
    r = start(empty, R"({"channel": 0, "begin time": "2024-06-01 12:00:00", "end time": "2024-06-01 12:01:00",
        "record type arr": [1, "motion"], "dst flag": false})");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(empty.wait_status(R"({"channel":0,"status":"record no data"})"));
    auto opens = wait_opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["record_types"].asString(), R"([1,"motion"])");
    EXPECT_EQ(opens[0]["dst_flag"].asInt(), 2);
    EXPECT_EQ(vl_stop_playback(r), vl_success);
    Watcher other;
    r = start(other, R"({"channel": 0, "begin time": "2024-06-01 12:00:00", "end time": "2024-06-01 12:01:00",
        "record type arr": "1,2"})");
    ASSERT_NE(r, nullptr);
    opens = wait_opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_FALSE(opens[0].isMember("record_types"));
    EXPECT_EQ(opens[0]["dst_flag"].asInt(), 0);
    EXPECT_EQ(vl_stop_playback(r), vl_success);

    Watcher watcher;
    base_instance* p = start(watcher, R"({"channel": 0, "stream type": "sub stream",
        "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 12:10:00"})");
    ASSERT_NE(p, nullptr);
    const int play = vl_get_play_handle(p);
    ASSERT_TRUE(play_until(play, [](uint64_t t) { return t >= kNoonUs + 5 * kSecond; }));
    EXPECT_EQ(vl_device_logout(dev), vl_success);
    watcher.stopped = true;
    VLPLAY_TEST_PLAYER player {};
    EXPECT_EQ(VLPlayTestGetPlayer(play, &player), -1) << "the player is gone";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(watcher.after_stop.load(), 0);
    EXPECT_TRUE(logged("call <logout_clear_instance> name:remote_playback"));
}

TEST_F(PlaybackLab, ThePlayersMessage33ClosesTheStreamFromThePlayersThread)
{
    Watcher watcher;
    base_instance* p = start(watcher, R"({"channel": 0, "stream type": "sub stream",
        "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 12:10:00"})");
    ASSERT_NE(p, nullptr);
    const int play = vl_get_play_handle(p);
    ASSERT_TRUE(play_until(play, [](uint64_t t) { return t >= kNoonUs + 3 * kSecond; }));
    const size_t reports = [&] {
        std::lock_guard<std::mutex> hold(watcher.lock);
        return watcher.statuses.size();
    }();
    ASSERT_EQ(VLPlayTestInjectMessage(play, 33), 0);
    // The stream ends on the device's side, and the player is gone. The
    // player's thread stops the stream first and destroys the player after:
    // the device may see the end while the player still is, so each is
    // waited for on its own.
    Json::Value ask(Json::objectValue);
    ask["cmd"] = "playback";
    ask["device"] = n;
    EXPECT_TRUE(vltest::pollUntil([&] { return sim->must(ask)["touched"].asInt() == 0; }))
        << "the device's stream ended";
    VLPLAY_TEST_PLAYER player {};
    EXPECT_TRUE(vltest::pollUntil([&] { return VLPlayTestGetPlayer(play, &player) == -1; }))
        << "the player is gone";
    EXPECT_EQ(vl_get_play_handle(p), 0);
    EXPECT_EQ(vl_seek_by_time(p, "2024-05-01 12:05:00"), vl_fail) << "nothing left to seek";
    {
        std::lock_guard<std::mutex> hold(watcher.lock);
        EXPECT_EQ(watcher.statuses.size(), reports) << "message 33 reports nothing";
    }
    EXPECT_EQ(vl_stop_playback(p), vl_success);
}

TEST_F(PlaybackLab, EightTimesFasterRestartsFasterAndReversePlaysBackwards)
{
    Watcher watcher;
    int play = 0;
    base_instance* p = start_half_hour(watcher, 60, &play);
    ASSERT_NE(p, nullptr);

    // Eight times faster: the device sends at net speed 4 from the played
    // position, and the played time runs eight times the clock.
    takeReceived(n, "PLAY_OPEN");
    const uint64_t t0 = VLPlayGetCurPlayedTime(play);
    ASSERT_EQ(vl_set_play_mode(p, R"({"operation type": "8 times faster"})"), vl_success);
    EXPECT_TRUE(logged("<remote_set_mode>, need_change_net, cap:2, speed:4"));
    auto opens = wait_opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["net_speed"].asInt(), 4);
    EXPECT_EQ(opens[0]["mode_change"].asInt(), 1);
    EXPECT_EQ(opens[0]["from"].asString(), rounded_text(t0));
    // Ten seconds of the clock, in small steps.
    for (int step = 0; step < 40; ++step) {
        wait_for_frames(play);
        VLPlayTestAdvanceClock(kSecond / 4);
        VLPlayTestWaitIdle(play, 2000);
    }
    const uint64_t target = (t0 + 500000) / kSecond * kSecond + 80 * kSecond;
    vltest::pollWhileProgressing(
        [&] {
            VLPlayTestWaitIdle(play, 200);
            return VLPlayGetCurPlayedTime(play) + 3 * kSecond >= target;
        },
        [play] { return static_cast<long long>(VLPlayGetCurPlayedTime(play)); }, kStillMs);
    const uint64_t fast = VLPlayGetCurPlayedTime(play);
    EXPECT_GE(fast + 3 * kSecond, target) << "eighty seconds played in ten";
    EXPECT_LE(fast, target + 2 * kSecond);

    // Two times reverse: key frames newest first, the played time goes
    // back.
    takeReceived(n, "PLAY_OPEN");
    const uint64_t back_from = VLPlayGetCurPlayedTime(play);
    ASSERT_EQ(vl_set_play_mode(p, R"({"operation type": "2 times reverse"})"), vl_success);
    opens = wait_opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["net_speed"].asInt(), 20);
    ASSERT_TRUE(play_until(play, [&](uint64_t t) { return t > 0 && t + 20 * kSecond <= back_from; }))
        << "played back to " << VLPlayGetCurPlayedTime(play) << " from " << back_from;
    Json::Value look(Json::objectValue);
    look["cmd"] = "playback";
    look["device"] = n;
    const Json::Value listed = sim->must(look)["playbacks"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0]["backwards"].asBool());

    // Forwards again at the normal pace: restarted, the time goes up.
    takeReceived(n, "PLAY_OPEN");
    ASSERT_EQ(vl_set_play_mode(p, R"({"operation type": "normal"})"), vl_success);
    opens = wait_opens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["net_speed"].asInt(), 0);
    const uint64_t turned = VLPlayGetCurPlayedTime(play);
    ASSERT_TRUE(play_until(play, [&](uint64_t t) { return t >= turned + 5 * kSecond; }));
    EXPECT_EQ(vl_stop_playback(p), vl_success);
}

} // namespace playback_lab_test
