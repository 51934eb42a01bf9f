// The talk case of media_bench: full-duplex talks through the exported
// interface, the VLNet stand-in (one TCP connection per talk) and the
// VLPlay stand-in's talk players, against a devsim recorder:
//   talk baseline  1 talk
//   talk 16        16 talks, one per channel of one recorder
// at the talks' pace (8000 Hz: 50 audio frames a second each way). Prints,
// per case, the audio frames delivered against the frames sent in each
// direction (device -> player, player's capture -> device), this process's
// CPU per frame with its ratio to the baseline's, and the peak of blocks
// waiting in a talk's send queue against the stand-in's bound.
#include "talk_case.h"

#include "bench_common.h"
#include "common/json.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace
{

using namespace media_bench;

struct TalkResult {
    unsigned long long played = 0; // device frames the players played
    unsigned long long device_sent = 0;
    unsigned long long device_dropped = 0;
    unsigned long long captured = 0; // frames the players captured
    unsigned long long device_received = 0; // of them, in order at the device
    unsigned long long out_of_order = 0;
    long long refused = 0; // blocks the send queue refused
    double cpu = 0;
    int peak = 0;
    int bound = 0;
    int talks = 0;
};

TalkResult run_talks(vltest::Devsim& sim, int n, int count, int seconds)
{
    TalkResult r;
    device* dev = log_in(sim, n);
    if (!dev)
        return r;
    VLNetStandInTalkPeak(&r.bound, nullptr, 1);
    const double cpu_start = cpu_seconds();
    std::vector<base_instance*> talks;
    for (int k = 0; k < count; ++k) {
        Json::Value t(Json::objectValue);
        t["talk mode"] = "full duplex";
        t["channel"] = k;
        t["sample rate"] = 8000;
        const std::string json = vljson::write_compact(t);
        if (base_instance* talk = vl_start_talk_to_channel(dev, json.c_str(), &ignore_status, nullptr))
            talks.push_back(talk);
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Each side's senders first, then what the other side got of them.
    for (base_instance* talk : talks) {
        VLPLAY_TEST_TALK t {};
        if (VLPlayTestGetTalk(vl_get_play_handle(talk), &t) == 0)
            r.captured += t.captured;
    }
    Json::Value cmd(Json::objectValue);
    cmd["cmd"] = "talk";
    cmd["device"] = n;
    const Json::Value answer = sim.must(cmd);
    for (const auto& t : answer["talks"]) {
        r.device_sent += t["sent"].asUInt64();
        r.device_dropped += t["dropped"].asUInt64();
        r.device_received += t["received"]["in_order"].asUInt64();
        r.out_of_order += t["received"]["out_of_order"].asUInt64();
    }
    for (base_instance* talk : talks) {
        VLPLAY_TEST_PLAYER player {};
        if (VLPlayTestGetPlayer(vl_get_play_handle(talk), &player) == 0)
            r.played += player.audio;
    }
    r.cpu = cpu_seconds() - cpu_start;
    r.peak = VLNetStandInTalkPeak(nullptr, &r.refused, 0);
    r.talks = int(talks.size());
    for (base_instance* talk : talks)
        vl_stop_talk(talk);
    vl_destroy_device(dev);
    if (r.talks != count)
        std::printf("only %d of %d talks started\n", r.talks, count);
    return r;
}

double per_frame_us(const TalkResult& r)
{
    const unsigned long long frames = r.played + r.captured;
    return frames ? r.cpu * 1e6 / double(frames) : 0;
}

void print(const char* name, const TalkResult& r, double baseline_us)
{
    auto pct
        = [](unsigned long long a, unsigned long long b) { return b ? 100.0 * double(a) / double(b) : 0.0; };
    const double us = per_frame_us(r);
    std::printf(
        "%-13s %2d talks: device -> player %llu of %llu frames played (%.1f %%), devsim dropped %llu; "
        "player -> device %llu of %llu frames in order (%.1f %%), %llu out of order; "
        "CPU %.2f s, %.1f us a frame (%.2f x baseline); send queue peak %d of %d blocks, %lld refused\n",
        name, r.talks, r.played, r.device_sent, pct(r.played, r.device_sent), r.device_dropped,
        r.device_received, r.captured, pct(r.device_received, r.captured), r.out_of_order, r.cpu, us,
        baseline_us > 0 ? us / baseline_us : 0.0, r.peak, r.bound, r.refused);
}

// Every talk started and carried audio both ways.
bool talked(const char* name, const TalkResult& r, int count)
{
    const bool ok = r.talks == count && r.played > 0 && r.device_received > 0;
    if (!ok)
        std::printf("%-13s FAILED: %d of %d talks, %llu frames played, %llu taken by the device\n", name,
            r.talks, count, r.played, r.device_received);
    return ok;
}

} // namespace

int run_talk_cases(vltest::Devsim& sim, int seconds)
{
    const int n = recorder_with(sim, 16);
    if (n < 0) {
        std::printf("talk: FAILED: no recorder with 16 channels\n");
        return 1;
    }
    const TalkResult base = run_talks(sim, n, 1, seconds);
    const double baseline_us = per_frame_us(base);
    print("talk baseline", base, baseline_us);
    const TalkResult many = run_talks(sim, n, 16, seconds);
    print("talk 16", many, baseline_us);
    return talked("talk baseline", base, 1) && talked("talk 16", many, 16) ? 0 : 1;
}
