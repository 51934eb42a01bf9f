// What opening a device's envelope costs: N envelopes, each sealed by a
// device key pair of its own to one receiver (as the replies of a multicast
// search are), opened with open_envelope one by one and with one
// envelope_context for all of them, on one thread and on T threads at once
// (each with its share). Prints the microseconds of CPU time per envelope
// of each way and the context's against the one-off calls; the openings
// must agree byte for byte.
//
//   build/tests/bin/envelope_bench [--envelopes 2000] [--threads 8]
//
// Not a test: its times depend on the host. It exits non-zero when the two
// ways opened different plaintexts.
#include "common/crypto/envelope.h"
#include "support/bench_args.h"
#include "support/cpu_time.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Sealed {
    std::string sender; // its public key
    std::string envelope;
};

// Opens `all` from `first`, every `step`-th; the plaintexts' total size.
std::size_t openOneOff(const vlsdk::x25519_key_pair& own, const std::vector<Sealed>& all, std::size_t first,
    std::size_t step, std::vector<std::string>& out)
{
    std::size_t bytes = 0;
    for (std::size_t i = first; i < all.size(); i += step) {
        out[i] = vlsdk::open_envelope(own, all[i].sender, all[i].envelope).value_or("");
        bytes += out[i].size();
    }
    return bytes;
}

std::size_t openWithContext(const vlsdk::x25519_key_pair& own, const std::vector<Sealed>& all,
    std::size_t first, std::size_t step, std::vector<std::string>& out)
{
    vlsdk::envelope_context context(own);
    std::size_t bytes = 0;
    for (std::size_t i = first; i < all.size(); i += step) {
        out[i] = context.open(all[i].sender, all[i].envelope).value_or("");
        bytes += out[i].size();
    }
    return bytes;
}

using Opener = std::size_t (*)(const vlsdk::x25519_key_pair&, const std::vector<Sealed>&, std::size_t,
    std::size_t, std::vector<std::string>&);

// CPU microseconds per envelope, and the wall time, of opening all on
// `threads` threads.
struct Timing {
    double cpuUs = 0;
    double wallMs = 0;
};

Timing run(Opener open, const vlsdk::x25519_key_pair& own, const std::vector<Sealed>& all, int threads,
    std::vector<std::string>& out)
{
    const vltest::CpuTimer cpu;
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] { open(own, all, std::size_t(t), std::size_t(threads), out); });
    for (auto& t : running)
        t.join();
    Timing timing;
    timing.wallMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    timing.cpuUs = cpu.elapsedMs() * 1000.0 / double(all.size());
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = vltest::numberArg(argc, argv, "--envelopes", 2000);
    const int threads = vltest::numberArg(argc, argv, "--threads", 8);
    vlsdk::x25519_key_pair own;
    if (!own.make())
        return 1;
    std::vector<Sealed> all;
    for (int i = 0; i < count; ++i) {
        vlsdk::x25519_key_pair device;
        device.make();
        // About what a device's search reply holds.
        const std::string reply(420, char('a' + i % 26));
        all.push_back(
            { device.public_key(), vlsdk::seal_envelope(device, own.public_key(), reply).value_or("") });
    }
    std::printf("%d envelopes of 420 bytes\n", count);
    bool same = true;
    for (int n : { 1, threads }) {
        std::vector<std::string> oneOff(all.size());
        std::vector<std::string> reused(all.size());
        const Timing a = run(&openOneOff, own, all, n, oneOff);
        const Timing b = run(&openWithContext, own, all, n, reused);
        same = same && oneOff == reused;
        std::printf("%2d thread%s: open_envelope %6.1f us CPU an envelope (%7.1f ms wall), envelope_context "
                    "%6.1f us (%7.1f ms wall): %.2f of the one-off calls' CPU\n",
            n, n == 1 ? " " : "s", a.cpuUs, a.wallMs, b.cpuUs, b.wallMs,
            a.cpuUs > 0 ? b.cpuUs / a.cpuUs : 0.0);
    }
    std::printf("the two ways opened %s\n", same ? "the same plaintexts" : "DIFFERENT plaintexts");
    return same ? 0 : 1;
}
