// How a search copes with many devices: starts the device simulator with N
// devices in the lab and searches them through the exported interface, once
// with the devices spreading their answers over a delay (as real devices
// do) and once with all of them answering at once. Prints, per run, how many
// devices were found, when the full list had come against the search's
// window (its time-out), how long after the window the list came (the
// after-window step: the replies still to open and the results' delivery,
// at most; the window starts only once the sockets are open) and of that
// the delivery alone (first result to the end), and this process's CPU time
// per device found (which, unlike the wall time, holds on a busy machine).
//
//   tests/lab/lab run -- build/tests/bin/multicast_bench [--devices 500]
//       [--delay 2000] [--timeout 4000] [--burst-timeout 2000]
//
// Not a test: its times depend on the host. It exits non-zero when a search
// did not end, or did not find every device once.
#include "common/json.h"
#include "support/bench_args.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "vl_sdk_wrapper.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <json/json.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono;

namespace
{

struct Search {
    std::mutex lock;
    std::condition_variable changed;
    // Kept as they come and read after the search, so that the delivery
    // measured is the library's and not this caller's parsing.
    std::vector<std::string> texts;
    bool ended = false;
    steady_clock::time_point first_time;
    steady_clock::time_point end_time;

    static void VL_CALL on_result(const char* json, void* user)
    {
        auto* s = static_cast<Search*>(user);
        std::lock_guard<std::mutex> hold(s->lock);
        if (!json) {
            s->ended = true;
            s->end_time = steady_clock::now();
            s->changed.notify_all();
            return;
        }
        if (s->texts.empty())
            s->first_time = steady_clock::now();
        s->texts.emplace_back(json);
    }
};

// Datagrams the kernel dropped in this namespace because a socket's receive
// buffer was full (IPv4 and IPv6 together); -1 when the counters cannot be read.
long receive_buffer_drops()
{
    long total = 0;
    bool any = false;
    if (FILE* f = std::fopen("/proc/net/snmp", "r")) {
        char names[1024];
        char values[1024];
        while (std::fgets(names, sizeof names, f) && std::fgets(values, sizeof values, f)) {
            if (std::strncmp(names, "Udp:", 4) != 0)
                continue;
            // The header line names the columns; the next line holds the numbers.
            int column = 0;
            int wanted = -1;
            for (char* t = std::strtok(names, " \n"); t; t = std::strtok(nullptr, " \n"), ++column)
                if (std::strcmp(t, "RcvbufErrors") == 0)
                    wanted = column;
            column = 0;
            for (char* t = std::strtok(values, " \n"); t; t = std::strtok(nullptr, " \n"), ++column)
                if (column == wanted) {
                    total += std::atol(t);
                    any = true;
                }
            break;
        }
        std::fclose(f);
    }
    if (FILE* f = std::fopen("/proc/net/snmp6", "r")) {
        char name[128];
        long value = 0;
        while (std::fscanf(f, "%127s %ld", name, &value) == 2)
            if (std::strcmp(name, "Udp6RcvbufErrors") == 0) {
                total += value;
                any = true;
            }
        std::fclose(f);
    }
    return any ? total : -1;
}

// False when the search did not end or did not find every device once.
bool run(const char* name, int devices, int delay, int timeout)
{
    const std::string request
        = "{\"delay\": " + std::to_string(delay) + ", \"timeout\": " + std::to_string(timeout) + "}";
    Search search;
    const long drops_before = receive_buffer_drops();
    const auto start = steady_clock::now();
    const vltest::CpuTimer cpu;
    multicast_handle* handle = vl_start_multi_search(request.c_str(), Search::on_result, &search);
    if (!handle) {
        std::printf("%s: FAILED: the search did not start\n", name);
        return false;
    }
    bool ended = false;
    {
        // Far past the window: a search that has not ended by then never will.
        std::unique_lock<std::mutex> hold(search.lock);
        ended = search.changed.wait_for(
            hold, milliseconds(delay + timeout) + seconds(60), [&] { return search.ended; });
        if (!ended)
            search.end_time = steady_clock::now();
    }
    vl_stop_multi_search(handle);
    const double cpuPerDevice = cpu.perDeviceMs(int(search.texts.size()));
    std::set<std::string> macs;
    int results = 0;
    int errors = 0;
    for (const auto& text : search.texts) {
        Json::Value v;
        if (vljson::parse(text, v) && v.isMember("mac")) {
            ++results;
            macs.insert(v["mac"].asString());
        } else {
            ++errors;
            std::fprintf(stderr, "not a device: %s\n", text.c_str());
        }
    }
    const long ms = long(duration_cast<milliseconds>(search.end_time - start).count());
    const double delivery_ms = !search.texts.empty()
        ? duration_cast<microseconds>(search.end_time - search.first_time).count() / 1000.0
        : 0.0;
    const long drops = receive_buffer_drops() - drops_before;
    std::printf(
        "%-6s delay %5d ms, timeout %5d ms: found %d of %d (%zu distinct macs, %d other texts) in %ld ms, "
        "%.3f of the window (goal <= 1.05); after the window at most %ld ms (goal <= 100), of it the "
        "results' delivery %.1f ms; %ld answers dropped by full receive buffers; CPU of this process %.3f ms "
        "a device\n",
        name, delay, timeout, results, devices, macs.size(), errors, ms, double(ms) / timeout, ms - timeout,
        delivery_ms, drops, cpuPerDevice);
    const bool all = ended && results == devices && int(macs.size()) == devices && errors == 0;
    if (!all)
        std::printf("%-6s FAILED: %s, %zu of %d devices found once\n", name,
            ended ? "the search ended" : "the search did not end", macs.size(), devices);
    std::fflush(stdout);
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "multicast_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    // The simulator is found beside the library, in the build's bin folder.
    setenv("VL_BUILD_BIN", VL_BENCH_BUILD_BIN, 0);
    const int devices = vltest::numberArg(argc, argv, "--devices", 500);
    const int delay = vltest::numberArg(argc, argv, "--delay", 2000);
    const int timeout = vltest::numberArg(argc, argv, "--timeout", 4000);
    const int burst_timeout = vltest::numberArg(argc, argv, "--burst-timeout", 2000);
    const int runs = vltest::numberArg(argc, argv, "--runs", 1);

    vltest::Devsim sim({ "--generate", std::to_string(devices), "--seed", "5" });
    bool all = true;
    for (int i = 0; i < runs; ++i) {
        all = run("spread", devices, delay, timeout) && all;
        all = run("burst", devices, 0, burst_timeout) && all;
    }
    return sim.stopCleanly() && all ? 0 : 1;
}
