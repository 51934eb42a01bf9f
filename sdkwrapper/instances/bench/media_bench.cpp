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
//   tests/lab/lab run -- build/tests/bin/media_bench [--seconds 10]
//       [--stream "sub stream"]
//
// Then the talk case (talk_case.cpp): 16 full-duplex talks on one recorder.
//
// Not a test: it asserts nothing and its figures depend on the host.
// Later media instances add their cases here.
#include "common/json.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "talk_case.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"
#include "vlplay.h"
#include "vlplay_test.h"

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

const char* kPassword = "Admin_123";
using seconds_t = std::chrono::seconds;

struct Login {
    std::mutex lock;
    std::condition_variable changed;
    bool success = false;
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* l = static_cast<Login*>(user);
        Json::Value v;
        if (vljson::parse(json, v) && v["status"].asString() == "success") {
            std::lock_guard<std::mutex> hold(l->lock);
            l->success = true;
            l->changed.notify_all();
        }
    }
};

void VL_CALL ignore_status(const char*, void*)
{
}

double cpu_seconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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
    for (size_t i = 0; i < devices.size(); ++i) {
        Json::Value get(Json::objectValue);
        get["cmd"] = "get";
        get["device"] = devices[i];
        Json::Value req(Json::objectValue);
        req["ip or id"] = sim.must(get)["state"]["network"]["ip"];
        req["user"] = "admin";
        req["password"] = kPassword;
        const std::string json = vljson::write_compact(req);
        device* d = vl_create_device();
        vl_login_param p {};
        p.dev = d;
        p.json = json.c_str();
        p.status_callback = &Login::on_status;
        p.user = &logins[i];
        vl_device_login_ex(&p);
        devs.push_back(d);
    }
    for (auto& l : logins) {
        std::unique_lock<std::mutex> hold(l.lock);
        if (!l.changed.wait_for(hold, seconds_t(30), [&] { return l.success; })) {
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
    result.ok = previews.size() == devices.size() * size_t(per_device);
    if (!result.ok)
        std::printf(
            "only %zu of %zu previews started\n", previews.size(), devices.size() * size_t(per_device));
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

    vl_sdk_wrapper_init("{}");
    int status = 0;
    {
        vltest::Devsim sim(
            { "--generate", "9", "--seed", "5", "--inactive-percent", "0", "--onvif-percent", "0" });
        std::printf("media_bench: %d s a case, \"%s\"\n", seconds, stream.c_str());
        const Result base = run(sim, { 0 }, 1, seconds, stream);
        const double baseline_us = base.reached ? base.cpu * 1e6 / double(base.reached) : 0;
        print("baseline", 1, base, baseline_us);
        print("one device", 32, run(sim, { 0 }, 32, seconds, stream), baseline_us);
        print("spread", 32, run(sim, { 1, 2, 3, 4, 5, 6, 7, 8 }, 4, seconds, stream), baseline_us);
        run_talk_cases(sim, seconds);
        status = sim.stopCleanly() ? 0 : 1;
    }
    vl_sdk_wrapper_uninit();
    return status;
}
