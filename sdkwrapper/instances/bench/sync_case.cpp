// The synchronised playback case of media_bench: `minutes` of a recording
// of each of 4 devices (devsim sending as fast as the client reads), the
// players' clock moved a second at a time as fast as the players render:
// first 4 remote playbacks each on its own (the baseline), then the same 4
// started with "sync play" as one group, whose clock waits for the member
// whose frames come last. Prints the frames rendered a second of both and
// their ratio, the largest distance of a member's played time from the
// group's clock seen after a step, and the largest distance between two
// members.
//
// The clock moves on only once every member still receiving has a frame
// waiting (within a bound), as a real clock gives the network a second to
// deliver one: moved at once, it would outrun the streams, and the group,
// which waits for a member for VLPLAY_SYNC_WAIT_MS of that clock, would stop
// waiting for all of them, its clock running far ahead of every picture.
#include "sync_case.h"

#include "bench_common.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using namespace media_bench;
using std::chrono::duration;
using std::chrono::steady_clock;

constexpr int kMembers = 4;

// Notes that a member's device sent its last recorded frame.
struct End {
    std::atomic<bool> ended { false };
    static void VL_CALL on_status(const char* json, void* user)
    {
        Json::Value v;
        if (vljson::parse(json, v) && v["status"].asString() == "record I frame end")
            static_cast<End*>(user)->ended = true;
    }
};

struct SyncResult {
    bool ok = false;
    double seconds = 0;
    unsigned long long rendered = 0;
    uint64_t stray_us = 0; // the largest distance from the group's clock
    uint64_t spread_us = 0; // the largest distance between two members
};

// Waits (a few seconds at most) until every member still receiving has a
// frame waiting past what it shows; which members have one.
std::vector<bool> wait_for_frames(
    const std::vector<int>& plays, const std::vector<std::unique_ptr<End>>& ends)
{
    const auto until = steady_clock::now() + std::chrono::seconds(5);
    std::vector<bool> waiting(plays.size(), false);
    for (std::size_t i = 0; i < plays.size(); ++i) {
        for (;;) {
            VLPLAY_TEST_PLAYER p {};
            if (VLPlayTestGetPlayer(plays[i], &p) == 0 && p.queued > 0) {
                waiting[i] = true;
                break;
            }
            if (ends[i]->ended.load() || steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return waiting;
}

SyncResult play(const std::vector<device*>& devs, const std::string& stream, int minutes, bool grouped)
{
    SyncResult r;
    char json[320];
    std::snprintf(json, sizeof json,
        R"({"channel": 0, "stream type": "%s", "sync play": %s, "begin time": "2024-05-01 12:00:00", )"
        R"("end time": "2024-05-01 %02d:%02d:00"})",
        stream.c_str(), grouped ? "true" : "false", 12 + minutes / 60, minutes % 60);
    std::vector<std::unique_ptr<End>> ends;
    VLPlayTestUseManualClock(1);
    const auto begin = steady_clock::now();
    std::vector<base_instance*> members;
    for (device* d : devs) {
        vl_remote_playback_param p {};
        p.dev = d;
        p.json = json;
        ends.push_back(std::make_unique<End>());
        p.status_callback = &End::on_status;
        p.user = ends.back().get();
        if (base_instance* m = vl_start_remote_playback(&p))
            members.push_back(m);
    }
    base_instance* group = nullptr;
    if (grouped && members.size() == devs.size()) {
        vl_sync_playback_param g {};
        g.members = members.data();
        g.count = int(members.size());
        group = vl_start_sync_playback(&g);
        if (!group)
            members.clear(); // the failed start freed what it took; the logouts free the rest
    }
    std::vector<int> plays;
    for (base_instance* m : members)
        plays.push_back(vl_get_play_handle(m));
    const int group_play = group ? vl_get_play_handle(group) : 0;
    const auto ended = [&] {
        int n = 0;
        for (const auto& e : ends)
            n += e->ended.load() ? 1 : 0;
        return n;
    };
    const auto until = begin + std::chrono::seconds(900);
    while (int(plays.size()) == kMembers && ended() < kMembers && steady_clock::now() < until) {
        const std::vector<bool> paced = wait_for_frames(plays, ends);
        VLPlayTestAdvanceClock(1000000);
        for (int play : plays)
            VLPlayTestWaitIdle(play, 100);
        if (group_play) {
            const uint64_t clock = VLPlayGetCurPlayedTime(group_play);
            uint64_t earliest = UINT64_MAX;
            uint64_t latest = 0;
            for (std::size_t i = 0; i < plays.size(); ++i) {
                const uint64_t t = VLPlayGetCurPlayedTime(plays[i]);
                // Nothing shown yet, or nothing to show (its stream ended, or
                // held up for longer than the group waits): not paced.
                if (t == 0 || !paced[i])
                    continue;
                r.stray_us = std::max(r.stray_us, t > clock ? t - clock : clock - t);
                earliest = std::min(earliest, t);
                latest = std::max(latest, t);
            }
            if (latest >= earliest)
                r.spread_us = std::max(r.spread_us, latest - earliest);
        }
    }
    // The last frames: a second more of the clock for each member.
    for (int i = 0; i < 5; ++i) {
        VLPlayTestAdvanceClock(1000000);
        for (int play : plays)
            VLPlayTestWaitIdle(play, 100);
    }
    r.seconds = duration<double>(steady_clock::now() - begin).count();
    for (int play : plays) {
        VLPLAY_TEST_PLAYER p {};
        if (VLPlayTestGetPlayer(play, &p) == 0)
            r.rendered += p.rendered;
    }
    r.ok = int(plays.size()) == kMembers && ended() == kMembers;
    if (group)
        vl_stop_playback(group);
    else
        for (base_instance* m : members)
            vl_stop_playback(m);
    VLPlayTestUseManualClock(0);
    return r;
}

} // namespace

int run_sync_case(vltest::Devsim& sim, const std::string& stream, int minutes)
{
    std::vector<device*> devs;
    for (int n = 1; n <= kMembers; ++n) {
        sim.must(one_day_of_recordings(n));
        pace_playback_by_client(sim, n);
        if (device* d = log_in(sim, n))
            devs.push_back(d);
    }
    int status = 1;
    if (int(devs.size()) == kMembers) {
        const SyncResult alone = play(devs, stream, minutes, false);
        const SyncResult group = play(devs, stream, minutes, true);
        auto fps = [](const SyncResult& r) { return r.seconds > 0 ? double(r.rendered) / r.seconds : 0.0; };
        std::printf("sync       %d playbacks of %d min of \"%s\" each alone: %llu frames rendered in %.2f s: "
                    "%.0f frames/s%s\n",
            kMembers, minutes, stream.c_str(), alone.rendered, alone.seconds, fps(alone),
            alone.ok ? "" : " (did not reach the end)");
        std::printf("sync       the same as one group: %llu frames rendered in %.2f s: %.0f frames/s "
                    "(%.2f x alone); members at most %.3f s from the group's clock and %.3f s apart%s\n",
            group.rendered, group.seconds, fps(group), fps(alone) > 0 ? fps(group) / fps(alone) : 0.0,
            double(group.stray_us) / 1e6, double(group.spread_us) / 1e6,
            group.ok ? "" : " (did not reach the end)");
        status = alone.ok && group.ok ? 0 : 1;
    } else {
        std::printf("sync       the 4 devices did not all log in\n");
    }
    for (device* d : devs)
        vl_destroy_device(d);
    return status;
}
