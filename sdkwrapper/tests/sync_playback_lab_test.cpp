// Synchronised playback end to end: a group of two remote playbacks of two
// devsim devices (one of them slowed through its control channel) and one
// local recording, played in step through the VLNet and VLPlay stand-ins
// on a players' clock the test moves. Every member's played time stays
// within one frame interval of the group's clock; a group seek moves all
// three; "2 times faster" doubles the pace of all of them; after one
// member's device logs out, the others play on.
#include "frame.h"
#include "player_lab.h"
#include "recordings.h"
#include "support/lab.h"
#include "support/poll.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace sync_playback_lab_test
{

namespace sync_playback_lab_test
{

using lab_session::Session;

namespace
{

// 2024-05-01 12:00:00 UTC in microseconds.
constexpr uint64_t kNoonUs = 1714564800ull * 1000000ull;
constexpr uint64_t kSecond = 1000000ull;

// The local member: 12:00:00 to 12:02:00 at 25 frames a second.
void write_recording(const std::string& path)
{
    vlmedia::stream_params s;
    s.width = 320;
    s.height = 180;
    s.fps = 25;
    s.gop = 25;
    s.start_us = kNoonUs;
    vlplay_tests::write_recording(path, s, 0, 120 * 25);
}

VLPLAY_TEST_PLAYER player_of(int play)
{
    VLPLAY_TEST_PLAYER p {};
    VLPlayTestGetPlayer(play, &p);
    return p;
}

class SyncPlaybackLab : public lab_session::PlayerLab
{
protected:
    static void SetUpTestSuite()
    {
        startPlayerLab(
            { "--generate", "2", "--seed", "7", "--inactive-percent", "0", "--onvif-percent", "0" });
    }
    void SetUp() override
    {
        PlayerLab::SetUp();
        const Json::Value list = sim->must(R"({"cmd":"list"})")["devices"];
        ASSERT_GE(list.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            n[i] = list[i]["index"].asInt();
            Json::Value s(Json::objectValue);
            s["recordings"]["first_day"] = "2024-05-01";
            s["recordings"]["days"] = 1;
            set(n[i], s);
            // As fast as the players read: the players' clock alone paces.
            Json::Value pace(Json::objectValue);
            pace["cmd"] = "playback";
            pace["device"] = n[i];
            pace["pace"] = "client";
            sim->must(pace);
        }
        file = dir.file("local.vlrf");
        write_recording(file);
        VLPlayTestUseManualClock(1);
        for (int i = 0; i < 2; ++i) {
            ASSERT_NO_FATAL_FAILURE(open_session(dev[i], session[i], n[i]));
        }
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; ++i) {
            Json::Value clear(Json::objectValue);
            clear["cmd"] = "fault";
            clear["device"] = n[i];
            clear["clear"] = true;
            sim->must(clear);
            if (dev[i])
                vl_destroy_device(dev[i]);
        }
        VLPlayTestUseManualClock(0);
        PlayerLab::TearDown();
    }

    base_instance* remote(int i)
    {
        vl_remote_playback_param p {};
        p.dev = dev[i];
        p.json = R"({"channel": 0, "stream type": "sub stream", "sync play": true,
            "begin time": "2024-05-01 12:00:00", "end time": "2024-05-01 12:30:00"})";
        return vl_start_remote_playback(&p);
    }
    base_instance* local()
    {
        request = "{\"file name\": \"" + file + "\", \"sync play\": true}";
        vl_local_playback_param p {};
        p.json = request.c_str();
        return vl_start_local_playback(&p);
    }

    // Waits (real time, generously) until each network player holds
    // `frames` frames: at the devices' highest frame rate (30) they cover
    // the next step, so the clock never has to wait for them. (A player
    // asks for more below half its 100 frames: up to 49 always come.)
    static void wait_for_frames(const std::vector<int>& network, int frames)
    {
        for (int play : network) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (player_of(play).queued < frames && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Every player has done what it can at the clock's present time (twice
    // round: a player may wake another as it takes its frames).
    void settle()
    {
        for (int round = 0; round < 2; ++round)
            for (int play : plays)
                ASSERT_EQ(VLPlayTestWaitIdle(play, 30000), 0) << play;
    }
    // Moves the players' clock by `us` of a media time (at the pace
    // `pace`) the network players hold frames for.
    void step(const std::vector<int>& network, uint64_t us, uint64_t pace = 1)
    {
        wait_for_frames(network, int(us * pace * 30 / kSecond) + 2);
        settle();
        VLPlayTestAdvanceClock(us);
        settle();
    }
    // Each member's played time is at or behind the group's clock by less
    // than one of its frame intervals (from its own frame rate).
    void expect_in_step(const std::vector<int>& members, const char* when)
    {
        const uint64_t clock = VLPlayGetCurPlayedTime(group_play);
        ASSERT_GT(clock, 0u) << when;
        for (int play : members) {
            const uint64_t played = VLPlayGetCurPlayedTime(play);
            VLPLAY_FRAME_INFO info {};
            VLPlayGetFrameInfo(play, &info);
            const uint64_t interval = kSecond / uint64_t(std::max(1, info.frame_rate));
            EXPECT_LE(played, clock) << when << ", player " << play;
            EXPECT_LT(clock - std::min(played, clock), interval)
                << when << ", player " << play << " at " << played << ", clock " << clock;
        }
    }

    int n[2] = {};
    device* dev[2] = {};
    Session session[2];
    vltest::TempDir dir;
    std::string file;
    std::string request;
    std::vector<int> plays; // every member's player and the group's
    int group_play = 0;
};

} // namespace

TEST_F(SyncPlaybackLab, ThreeMembersPlayInStepSeekTogetherAndOutliveALogout)
{
    // The second device's every frame leaves 100 ms late (and, eight at a
    // time on the way, at most 80 a second).
    Json::Value slow(Json::objectValue);
    slow["cmd"] = "fault";
    slow["device"] = n[1];
    slow["delay_ms"] = 100;
    sim->must(slow);

    base_instance* r0 = remote(0);
    base_instance* r1 = remote(1);
    base_instance* l = local();
    ASSERT_TRUE(r0 && r1 && l);
    base_instance* members[3] = { r0, r1, l };
    vl_sync_playback_param record {};
    record.members = members;
    record.count = 3;
    base_instance* group = vl_start_sync_playback(&record);
    ASSERT_NE(group, nullptr);
    group_play = vl_get_play_handle(group);
    const int p0 = vl_get_play_handle(r0);
    const int p1 = vl_get_play_handle(r1);
    const int pl = vl_get_play_handle(l);
    plays = { p0, p1, pl, group_play };
    const std::vector<int> all = { p0, p1, pl };

    // Half a second of the clock, most likely before the slow device's
    // first frame: the others wait for it.
    settle();
    VLPlayTestAdvanceClock(kSecond / 2);
    settle();
    // The times first: a frame of the slow device's that comes after them
    // lets the others start, and is then seen by the count.
    const uint64_t fast_played = VLPlayGetCurPlayedTime(p0);
    const uint64_t local_played = VLPlayGetCurPlayedTime(pl);
    if (player_of(p1).accepted == 0) {
        EXPECT_EQ(fast_played, 0u) << "the fast device's member waits for the slow one";
        EXPECT_EQ(local_played, 0u);
    }
    for (int i = 0; i < 4; ++i) {
        step({ p0, p1 }, kSecond);
        expect_in_step(all, "playing");
    }
    EXPECT_GE(VLPlayGetCurPlayedTime(group_play), kNoonUs + 3 * kSecond);

    // A group seek moves all three.
    ASSERT_EQ(vl_seek_by_time(group, "2024-05-01 12:01:00"), vl_success);
    for (int i = 0; i < 2; ++i)
        step({ p0, p1 }, kSecond);
    expect_in_step(all, "after the seek");
    for (int play : all)
        EXPECT_GE(VLPlayGetCurPlayedTime(play), kNoonUs + 61 * kSecond) << play;

    // Twice the pace for all of them: half a second of the clock plays a
    // second of each.
    ASSERT_EQ(vl_set_play_mode(group, R"({"operation type": "2 times faster"})"), vl_success);
    std::vector<uint64_t> before;
    for (int play : { p0, p1, pl, group_play })
        before.push_back(VLPlayGetCurPlayedTime(play));
    for (int i = 0; i < 4; ++i)
        step({ p0, p1 }, kSecond / 4, 2);
    EXPECT_EQ(VLPlayGetCurPlayedTime(group_play) - before[3], 2 * kSecond) << "the group's clock";
    for (size_t i = 0; i < all.size(); ++i) {
        const uint64_t moved = VLPlayGetCurPlayedTime(all[i]) - before[i];
        EXPECT_GT(moved, 2 * kSecond - kSecond / 5) << all[i];
        EXPECT_LT(moved, 2 * kSecond + kSecond / 5) << all[i];
    }
    expect_in_step(all, "twice as fast");
    ASSERT_EQ(vl_set_play_mode(group, R"({"operation type": "normal"})"), vl_success);

    // The slow device logs out: once its member's frames are played, the
    // group waits for it for a while, then the others play on.
    Json::Value clear(Json::objectValue);
    clear["cmd"] = "fault";
    clear["device"] = n[1];
    clear["clear"] = true;
    sim->must(clear);
    ASSERT_EQ(vl_device_logout(dev[1]), vl_success);
    const uint64_t last = VLPlayGetCurPlayedTime(p1);
    // Given up only once the group's clock stands still for long.
    vltest::pollWhileProgressing(
        [&] {
            if (VLPlayGetCurPlayedTime(group_play) >= last + 10 * kSecond)
                return true;
            step({ p0 }, kSecond);
            return false;
        },
        [this] { return static_cast<long long>(VLPlayGetCurPlayedTime(group_play)); }, 120000);
    EXPECT_GE(VLPlayGetCurPlayedTime(group_play), last + 10 * kSecond) << "the others play on";
    expect_in_step({ p0, pl }, "after the logout");
    EXPECT_LT(VLPlayGetCurPlayedTime(p1), last + 10 * kSecond) << "its stream ended";

    // Its device goes before the group: the group frees the member.
    ASSERT_EQ(vl_destroy_device(dev[1]), vl_success);
    dev[1] = nullptr;
    EXPECT_EQ(vl_stop_playback(group), vl_success);
    for (int play : plays) {
        VLPLAY_TEST_PLAYER p {};
        EXPECT_EQ(VLPlayTestGetPlayer(play, &p), -1) << "gone: " << play;
    }
}

} // namespace sync_playback_lab_test

} // namespace sync_playback_lab_test
