// How the media instances cope with many streams: starts the device
// simulator in the lab and runs live previews through the exported
// interface, the VLNet stand-in (one TCP connection per stream, one I/O
// thread for all) and the VLPlay stand-in:
//   baseline   1 preview of one device
//   one device 32 previews of one recorder
//   spread     4 previews on each of 8 devices
// at the devices' 25 frames a second. Prints, per case, the frames that
// reached VLPlay against the frames devsim sent, this process's CPU per
// frame with its ratio to the baseline's, and the peak of frames that
// waited for a stream's handler against the stand-in's bound.
//
// Then one remote playback of `--minutes` of a recording, devsim sending
// as fast as the client reads (its pace "client") and the player's clock
// driven as fast as it renders: frames and megabytes a second through the
// wrapper against a raw socket read of the same recording from devsim in
// the same run, the frames that reached the player against the frames
// devsim sent, and the peak of frames the stand-in held while the player
// held the stream.
//
//   tests/lab/lab run -- build/tests/bin/media_bench [--seconds 10]
//       [--stream "sub stream"] [--minutes 10] [--playback-only]
//       [--tunnel-only] [--download-only] [--thumbnails-only] [--sync-only]
//       [--segment-minutes 2] [--upgrade-only] [--mib 64]
//
// Then the synchronised playback case (sync_case.cpp): 4 playbacks of
// `--minutes` each alone, then as one group (also alone with --sync-only).
//
// Then the talk case (talk_case.cpp): 16 full-duplex talks on one recorder,
// the recording case (record_case.cpp): 16 previews recorded to disk, the
// tunnel case (tunnel_case.cpp): bulk data through a P2P tunnel against a
// direct connection to the same device port, and the download case
// (download_case.cpp): `--minutes` of a recording downloaded to a file, to
// the data callback and 8 times at once, against a raw socket read of the
// same download, and the thumbnail case (thumbnail_case.cpp): the
// thumbnails of a day of `--segment-minutes` files through the wrapper,
// written as files, against a raw socket read of the same pictures. Last
// the upgrade case (upgrade_case.cpp), on a devsim of its own: a `--mib`
// MiB firmware file (64 by default) upgraded on one device and on 30 at
// once, against a raw socket client, with the peak memory the stand-in
// took; `--upgrade-only` runs it alone.
//
// Not a test: its figures depend on the host. It exits non-zero when a case
// did not end as expected (a stream, talk, recording, tunnel, playback,
// download, thumbnail fetch or upgrade that did not start or reach its
// end). Later media instances add their cases here.
#include "bench_common.h"
#include "common/json.h"
#include "download_case.h"
#include "record_case.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "sync_case.h"
#include "talk_case.h"
#include "thumbnail_case.h"
#include "tunnel_case.h"
#include "upgrade_case.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlplay.h"
#include "vlplay_test.h"
#include "wire.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace
{

using namespace media_bench;
using seconds_t = std::chrono::seconds;

struct Result {
    unsigned long long reached = 0;
    unsigned long long sent = 0;
    unsigned long long dropped = 0;
    double cpu = 0; // seconds
    int peak = 0;
    int bound = 0;
    bool ok = false;
};

unsigned long long device_sent(vltest::Devsim& sim, int n, unsigned long long* dropped)
{
    Json::Value r(Json::objectValue);
    r["cmd"] = "stream";
    r["device"] = n;
    unsigned long long sent = 0;
    // Kept: a range over a member of the temporary answer would dangle.
    const Json::Value answer = sim.must(r);
    for (const auto& s : answer["streams"]) {
        sent += s["sent"].asUInt64();
        *dropped += s["dropped"].asUInt64();
    }
    return sent;
}

// `per_device` previews on each of `devices` (device indexes), channels
// taken in turn, for `seconds`.
Result run(vltest::Devsim& sim, const std::vector<int>& devices, int per_device, int seconds,
    const std::string& stream)
{
    Result result;
    std::vector<device*> devs;
    std::vector<Login> logins(devices.size());
    for (size_t i = 0; i < devices.size(); ++i)
        devs.push_back(start_login(sim, devices[i], logins[i]));
    for (auto& l : logins) {
        if (!l.wait()) {
            std::printf("a login did not succeed\n");
            return result;
        }
    }
    int bound = 0;
    VLNetStandInStreamPeak(&bound, 1);
    const double cpu_start = cpu_seconds();
    std::vector<base_instance*> previews;
    for (size_t i = 0; i < devs.size(); ++i) {
        Json::Value get(Json::objectValue);
        get["cmd"] = "get";
        get["device"] = devices[i];
        const int channels = int(sim.must(get)["state"]["channels"].size());
        for (int k = 0; k < per_device; ++k) {
            Json::Value req(Json::objectValue);
            req["channel"] = k % channels;
            req["stream type"] = stream;
            const std::string json = vljson::write_compact(req);
            vl_preview_param p {};
            p.dev = devs[i];
            p.json = json.c_str();
            p.status_callback = &ignore_status;
            base_instance* instance = vl_start_preview(&p);
            if (instance)
                previews.push_back(instance);
        }
    }
    std::this_thread::sleep_for(seconds_t(seconds));
    // What reached the players, then what the devices sent, as close
    // together as the control channel allows.
    for (base_instance* instance : previews) {
        VLPLAY_TEST_PLAYER player {};
        if (VLPlayTestGetPlayer(vl_get_play_handle(instance), &player) == 0)
            result.reached += player.accepted;
    }
    for (int n : devices)
        result.sent += device_sent(sim, n, &result.dropped);
    result.cpu = cpu_seconds() - cpu_start;
    result.peak = VLNetStandInStreamPeak(nullptr, 0);
    result.bound = bound;
    for (base_instance* instance : previews)
        vl_stop_preview(instance);
    for (device* d : devs)
        vl_destroy_device(d);
    result.ok = previews.size() == devices.size() * size_t(per_device) && result.reached > 0;
    if (!result.ok)
        std::printf("FAILED: %zu of %zu previews started, %llu frames reached VLPlay\n", previews.size(),
            devices.size() * size_t(per_device), result.reached);
    return result;
}

void print(const char* name, int previews, const Result& r, double baseline_us)
{
    const double per_frame_us = r.reached ? r.cpu * 1e6 / double(r.reached) : 0;
    std::printf("%-10s %3d previews: %llu of %llu frames reached VLPlay (%.1f %%), devsim dropped %llu; "
                "CPU %.2f s, %.1f us a frame (%.2f x baseline); peak %d frames waiting of %d\n",
        name, previews, r.reached, r.sent, r.sent ? 100.0 * double(r.reached) / double(r.sent) : 0.0,
        r.dropped, r.cpu, per_frame_us, baseline_us > 0 ? per_frame_us / baseline_us : 0.0, r.peak, r.bound);
}

// ---- Playback ----------------------------------------------------------

struct PlayResult {
    unsigned long long frames = 0;
    unsigned long long bytes = 0;
    double seconds = 0;
    bool ok = false;
};

// The same playback read straight off a socket: the stream login and
// PLAY_OPEN, then every frame until 309, nothing done with them.
PlayResult raw_read(const std::string& ip, uint8_t stream, int minutes)
{
    PlayResult r;
    const auto begin = steady_clock::now();
    const RawSession session(ip, "stream");
    if (!session.ok())
        return r;
    const int fd = session.fd();
    vlwire::Header h;
    std::vector<uint8_t> payload;
    vlwire::PlayOpen open;
    open.stream = stream;
    open.from = noon_plus(0);
    open.to = noon_plus(minutes);
    const auto body = vlwire::encodePlayOpen(open);
    send_all(fd, vlwire::encode(vlwire::kPlayOpen, 0, 2, body.data(), body.size()));
    while (read_frame(fd, h, payload)) {
        if (h.command == vlwire::kPlayFrame) {
            ++r.frames;
            r.bytes += payload.size();
        } else if (h.command == vlwire::kPlayState && payload.size() == 4
            && vlwire::getU32(payload.data()) == VLNET_PLAYBACK_END) {
            r.ok = true;
            break;
        } else if (h.command == vlwire::kPlayOpen && (h.flags & vlwire::kReply) && payload.size() >= 4
            && vlwire::getU32(payload.data()) != 0)
            break;
    }
    r.seconds = duration<double>(steady_clock::now() - begin).count();
    return r;
}

struct PlayWatch {
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    std::atomic<unsigned long long> frames { 0 };
    std::atomic<unsigned long long> bytes { 0 };
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* w = static_cast<PlayWatch*>(user);
        if (std::strstr(json, "record I frame end") || std::strstr(json, "open stream failed")) {
            std::lock_guard<std::mutex> hold(w->lock);
            w->ended = true;
            w->changed.notify_all();
        }
    }
    static int VL_CALL on_frame(const void*, int length, void* user)
    {
        auto* w = static_cast<PlayWatch*>(user);
        ++w->frames;
        w->bytes += unsigned(length);
        return 1;
    }
};

// One playback through the wrapper; the players' clock moves as fast as
// the player renders.
PlayResult wrapper_read(device* dev, const std::string& stream, int minutes, int* peak, int* held, int* bound,
    unsigned long long* accepted)
{
    PlayResult r;
    char json[256];
    std::snprintf(json, sizeof json,
        R"({"channel": 0, "stream type": "%s", "begin time": "2024-05-01 12:00:00", )"
        R"("end time": "2024-05-01 %02d:%02d:00"})",
        stream.c_str(), 12 + minutes / 60, minutes % 60);
    PlayWatch watch;
    VLNetStandInRecordPlayPeak(bound, held, 1);
    VLPlayTestUseManualClock(1);
    vl_remote_playback_param p {};
    p.dev = dev;
    p.json = json;
    p.status_callback = &PlayWatch::on_status;
    p.frame_callback = &PlayWatch::on_frame;
    p.user = &watch;
    const auto begin = steady_clock::now();
    base_instance* instance = vl_start_remote_playback(&p);
    if (!instance) {
        VLPlayTestUseManualClock(0);
        return r;
    }
    const int play = vl_get_play_handle(instance);
    const auto until = begin + seconds_t(600);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(watch.lock);
            if (watch.ended)
                break;
        }
        if (steady_clock::now() > until)
            break;
        VLPlayTestAdvanceClock(1000000);
        VLPlayTestWaitIdle(play, 100);
    }
    // The last frames the player took were handed over before the end.
    r.seconds = duration<double>(steady_clock::now() - begin).count();
    r.frames = watch.frames.load();
    r.bytes = watch.bytes.load();
    VLPLAY_TEST_PLAYER player {};
    if (VLPlayTestGetPlayer(play, &player) == 0)
        *accepted = player.accepted;
    *peak = VLNetStandInRecordPlayPeak(nullptr, held, 0);
    r.ok = watch.ended;
    vl_stop_playback(instance);
    VLPlayTestUseManualClock(0);
    return r;
}

int run_playback(vltest::Devsim& sim, const std::string& stream, int minutes)
{
    const std::string ip = sim.must(one_day_of_recordings(0))["state"]["network"]["ip"].asString();
    pace_playback_by_client(sim, 0);
    const uint8_t code = raw_stream_code(stream);

    const PlayResult raw = raw_read(ip, code, minutes);

    device* d = log_in(sim, 0);
    if (!d)
        return 1;
    int peak = 0, held = 0, bound = 0;
    unsigned long long accepted = 0;
    const PlayResult through = wrapper_read(d, stream, minutes, &peak, &held, &bound, &accepted);
    vl_destroy_device(d);

    auto rate = [](const PlayResult& r, double per) { return r.seconds > 0 ? double(per) / r.seconds : 0.0; };
    const double raw_fps = rate(raw, double(raw.frames));
    const double wrapper_fps = rate(through, double(through.frames));
    std::printf("playback   %d min of \"%s\": raw socket read %llu frames, %.1f MB in %.2f s: %.0f frames/s, "
                "%.1f MB/s%s\n",
        minutes, stream.c_str(), raw.frames, double(raw.bytes) / 1e6, raw.seconds, raw_fps,
        rate(raw, double(raw.bytes) / 1e6), raw.ok ? "" : " (did not reach the end)");
    std::printf("playback   through the wrapper %llu frames, %.1f MB in %.2f s: %.0f frames/s, %.1f MB/s "
                "(%.2f x the raw read)%s\n",
        through.frames, double(through.bytes) / 1e6, through.seconds, wrapper_fps,
        rate(through, double(through.bytes) / 1e6), raw_fps > 0 ? wrapper_fps / raw_fps : 0.0,
        through.ok ? "" : " (did not reach the end)");
    std::printf("playback   frames delivered to the player against frames sent: %llu / %llu = %.3f; "
                "peak %d frames waiting of %d, at most %d while the stream was held\n",
        accepted, raw.frames, raw.frames ? double(accepted) / double(raw.frames) : 0.0, peak, bound, held);
    return raw.ok && through.ok ? 0 : 1;
}

std::string text_arg(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "media_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    setenv("VL_BUILD_BIN", VL_BENCH_BUILD_BIN, 0);
    const int seconds = std::atoi(text_arg(argc, argv, "--seconds", "10").c_str());
    const std::string stream = text_arg(argc, argv, "--stream", "sub stream");
    const int minutes = std::max(1, std::min(60, std::atoi(text_arg(argc, argv, "--minutes", "10").c_str())));
    const int segment
        = std::max(1, std::min(60, std::atoi(text_arg(argc, argv, "--segment-minutes", "2").c_str())));

    const int mib = std::max(1, std::min(1024, std::atoi(text_arg(argc, argv, "--mib", "64").c_str())));
    bool upgrade_only = false;
    for (int i = 1; i < argc; ++i)
        upgrade_only = upgrade_only || std::strcmp(argv[i], "--upgrade-only") == 0;

    vl_sdk_wrapper_init("{}");
    int status = 0;
    if (!upgrade_only) {
        vltest::Devsim sim(
            { "--generate", "9", "--seed", "5", "--inactive-percent", "0", "--onvif-percent", "0" });
        std::printf("media_bench: %d s a case, \"%s\"\n", seconds, stream.c_str());
        bool playback_only = false;
        bool tunnel_only = false;
        bool download_only = false;
        bool thumbnails_only = false;
        bool sync_only = false;
        for (int i = 1; i < argc; ++i) {
            thumbnails_only = thumbnails_only || std::strcmp(argv[i], "--thumbnails-only") == 0;
            playback_only = playback_only || std::strcmp(argv[i], "--playback-only") == 0;
            tunnel_only = tunnel_only || std::strcmp(argv[i], "--tunnel-only") == 0;
            download_only = download_only || std::strcmp(argv[i], "--download-only") == 0;
            sync_only = sync_only || std::strcmp(argv[i], "--sync-only") == 0;
        }
        if (thumbnails_only) {
            const int fetched = run_thumbnail_case(sim, segment);
            status = sim.stopCleanly() && fetched == 0 ? 0 : 1;
        } else if (sync_only) {
            const int synced = run_sync_case(sim, stream, minutes);
            status = sim.stopCleanly() && synced == 0 ? 0 : 1;
        } else if (tunnel_only) {
            const int tunnelled = run_tunnel_case(sim, 1, seconds, 4);
            status = sim.stopCleanly() && tunnelled == 0 ? 0 : 1;
        }
        int live = 0;
        if (!tunnel_only && !thumbnails_only && !sync_only && !playback_only && !download_only) {
            const Result base = run(sim, { 0 }, 1, seconds, stream);
            const double baseline_us = base.reached ? base.cpu * 1e6 / double(base.reached) : 0;
            print("baseline", 1, base, baseline_us);
            const Result one = run(sim, { 0 }, 32, seconds, stream);
            print("one device", 32, one, baseline_us);
            const Result spread = run(sim, { 1, 2, 3, 4, 5, 6, 7, 8 }, 4, seconds, stream);
            print("spread", 32, spread, baseline_us);
            live = base.ok && one.ok && spread.ok ? 0 : 1;
            live |= run_talk_cases(sim, seconds);
            live |= run_record_cases(sim, seconds, stream);
            live |= run_tunnel_case(sim, 1, seconds, 4);
        }
        if (!tunnel_only && !thumbnails_only && !sync_only) {
            const int played = download_only ? 0 : run_playback(sim, stream, minutes);
            const int synced = download_only ? 0 : run_sync_case(sim, stream, minutes);
            const int downloaded = playback_only ? 0 : run_download_cases(sim, stream, minutes);
            const int fetched = playback_only || download_only ? 0 : run_thumbnail_case(sim, segment);
            status = sim.stopCleanly() && live == 0 && played == 0 && synced == 0 && downloaded == 0
                    && fetched == 0
                ? 0
                : 1;
        }
    }
    bool other_only = false;
    for (int i = 1; i < argc; ++i)
        other_only = other_only || std::strcmp(argv[i], "--playback-only") == 0
            || std::strcmp(argv[i], "--tunnel-only") == 0 || std::strcmp(argv[i], "--download-only") == 0
            || std::strcmp(argv[i], "--thumbnails-only") == 0 || std::strcmp(argv[i], "--sync-only") == 0;
    if (!other_only && run_upgrade_cases(mib) != 0)
        status = 1;
    vl_sdk_wrapper_uninit();
    return status;
}
