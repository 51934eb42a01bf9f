// How fast a firmware image reaches a simulated device, over VLNet (the
// stand-in's upgrade frames in chunks, the device's progress answers, 391
// at the end) and over the web interface (one streamed POST with an upgrade
// token), each as a ratio against a baseline measured in the same run: the
// same bytes over a plain TCP connection on this namespace's loopback,
// digested with SHA-256 on arrival as the device digests an image. Prints
// too this process's CPU time per device (one image each) of both
// transfers, which, unlike their speeds, holds on a busy machine.
//
//   tests/lab/lab run -- build/tests/bin/upgrade_bench [--mib 64] [--runs 3]
//
// Not a test: its times depend on the host. It exits non-zero when a device
// did not take the whole image (391 over VLNet, success over the web).
#include "support/bench_args.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "vlnet.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono;

namespace
{

// The password the simulated devices are generated with in main() and the one the VLNet login
// sends; the web session below logs in with a user name only.
const char* kPassword = "Admin_123";

// MiB divided by seconds: 64 MiB in 0.5 s gives 128. A zero duration gives 0 instead of a division
// by zero.
double mibPerSecond(std::size_t bytes, steady_clock::duration took)
{
    const double s = duration<double>(took).count();
    return s > 0 ? double(bytes) / (1024.0 * 1024.0) / s : 0;
}

// The same bytes over loopback TCP into a reader that digests them.
double baseline(const std::vector<std::uint8_t>& image)
{
    // The listener binds port 0 on loopback, so the system picks a free port; getsockname then
    // writes that port back into `a` for the connect below.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
        || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        std::perror("baseline socket");
        std::exit(1);
    }
    std::size_t got = 0;
    // The reader runs on its own thread. It reads 1 MiB at a time and digests each read until the
    // writer's shutdown gives end of file. `got` counts the bytes and is read only after join().
    std::thread reader([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
        std::vector<char> buffer(1 << 20);
        for (ssize_t n; (n = ::read(c, buffer.data(), buffer.size())) > 0;) {
            EVP_DigestUpdate(md, buffer.data(), std::size_t(n));
            got += std::size_t(n);
        }
        // The digest is computed for its cost, as the device computes one, and is never compared.
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(md, digest, &size);
        EVP_MD_CTX_free(md);
        ::close(c);
    });
    // The clock starts before connect and stops after the reader has joined, so the time covers
    // the connection, the transfer and the last digest.
    const auto start = steady_clock::now();
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("baseline connect");
        std::exit(1);
    }
    // write() may take fewer bytes than asked, so the loop advances by what it took, in slices of
    // at most 1 MiB.
    for (std::size_t at = 0; at < image.size();) {
        const ssize_t n = ::write(s, image.data() + at, std::min<std::size_t>(1 << 20, image.size() - at));
        if (n <= 0) {
            std::perror("baseline write");
            std::exit(1);
        }
        at += std::size_t(n);
    }
    ::shutdown(s, SHUT_WR);
    // join() returns only after the reader has seen end of file, which the SHUT_WR above produces.
    reader.join();
    const auto took = steady_clock::now() - start;
    ::close(s);
    ::close(listener);
    // A short arrival is only reported; the speed is still computed from the whole image size.
    if (got != image.size())
        std::fprintf(stderr, "baseline: %zu of %zu bytes arrived\n", got, image.size());
    return mibPerSecond(image.size(), took);
}

// Collects what the VLNet callbacks report from the library's threads, under one lock. wait()
// blocks on the condition for at most 300 seconds and returns whether the predicate came true.
struct Waiter {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> statuses;
    std::uint32_t outcome = 0;
    int progress = 0;
    steady_clock::time_point end;

    // Each status text callback appends its code, so a successful login is recognised by the last
    // code in the list.
    static void VLNET_CALL onStatus(std::int32_t status, const char*, const char*, void* user)
    {
        auto* w = static_cast<Waiter*>(user);
        std::lock_guard<std::mutex> hold(w->lock);
        w->statuses.push_back(status);
        w->changed.notify_all();
    }
    static void VLNET_CALL onMessage(std::int32_t, const char*, std::int32_t, void*) { }
    // Progress codes are only counted. Any other code is the upgrade's outcome and is stamped with
    // its arrival time, so the measured speed ends at the final callback and not when wait()
    // wakes. An outcome of 0 means none has arrived yet.
    static void VLNET_CALL onUpgrade(std::uint32_t code, void*, void* user)
    {
        auto* w = static_cast<Waiter*>(user);
        std::lock_guard<std::mutex> hold(w->lock);
        if (code == VLNET_UPGRADE_PROGRESS) {
            ++w->progress;
            return;
        }
        w->outcome = code;
        w->end = steady_clock::now();
        w->changed.notify_all();
    }
    template <class P> bool wait(P p)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, seconds(300), p);
    }
};

// One image over VLNet to device n: from the start call to 391; `cpuMs`
// this process's CPU time meanwhile.
double overVlnet(const std::string& ip, const std::vector<std::uint8_t>& image, int* progress, double* cpuMs)
{
    // Both callbacks receive the address of `w` as their context, so `w` must outlive the
    // connection; the connection is stopped before the function returns.
    Waiter w;
    VLNET_CONNECTION_START_V1 s;
    std::memset(&s, 0, sizeof s);
    s.address = ip.c_str();
    s.user = "admin";
    s.password = kPassword;
    s.context = &w;
    s.word28 = 1;
    s.word36 = 1;
    s.protocol_flags = VLNET_PROTOCOL_MEDIA;
    s.message_callback = &Waiter::onMessage;
    s.status_text_callback = &Waiter::onStatus;
    s.remote_terminal_info = "windows";
    // A zero handle, or no login success within the wait, ends the program with status 1.
    int h = VLNetConnectionStartV1(&s);
    if (!h
        || !w.wait([&] { return !w.statuses.empty() && w.statuses.back() == VLNET_STATUS_LOGIN_SUCCESS; })) {
        std::fprintf(stderr, "VLNet login to %s failed\n", ip.c_str());
        std::exit(1);
    }
    VLNET_UPGRADE_PARAM_EX p {};
    p.file_path = "bench.bin";
    p.callback = &Waiter::onUpgrade;
    p.user = &w;
    p.file_type = 3;
    p.length = std::uint32_t(image.size());
    p.data = image.data();
    // Wall time and CPU time are measured from the upgrade's start, after the login, so the
    // login's cost is left out of both.
    const auto start = steady_clock::now();
    const vltest::CpuTimer cpu;
    int upgrade = VLNetStartRemoteUpgradeEx(h, &p);
    // The upgrade counts as ended only when the start call returned non-zero and an outcome
    // arrived within 300 seconds.
    const bool ended = upgrade && w.wait([&] { return w.outcome != 0; });
    *cpuMs = cpu.elapsedMs();
    if (!ended || w.outcome != VLNET_UPGRADE_DONE) {
        std::fprintf(stderr, "VLNet upgrade of %s ended with %u\n", ip.c_str(), w.outcome);
        std::exit(1);
    }
    // The upgrade and the connection are stopped only after success; every failure has already
    // exited.
    VLNetStopRemoteUpgrade(&upgrade);
    VLNetConnectionStop(&h);
    *progress = w.progress;
    return mibPerSecond(image.size(), w.end - start);
}

// curl treats a write callback that returns less than size * n as an error, so the whole answer is
// accepted and thrown away.
size_t discard(char*, size_t size, size_t n, void*)
{
    return size * n;
}

// One image over the web interface to device n: the upload's POST; `cpuMs`
// this process's CPU time meanwhile.
double overWeb(vltest::Devsim& sim, int n, const std::vector<std::uint8_t>& image, double* cpuMs)
{
    // The device's address and web port come from the simulator's state. The web command returns a
    // logged-in session and announces an upgrade of exactly the image's size, carrying the token
    // that is sent below as X-Upgrade-Token.
    const Json::Value state = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
    const Json::Value session = sim.must("{\"cmd\":\"web\",\"device\":" + std::to_string(n)
        + ",\"login\":{\"user\":\"admin\"},\"upgrade\":{\"size\":" + std::to_string(image.size())
        + ",\"version\":\"V9.9\",\"token\":\"bench\"}}")["session"];
    const std::string url = "http://" + state["network"]["ip"].asString() + ":"
        + state["network"]["web_port"].asString() + "/API/Maintenance/SystemUpgrade/Upgrade";
    curl_slist* headers = nullptr;
    // The empty Expect header stops curl from sending Expect: 100-continue and waiting for the
    // device's go-ahead before it sends a large body.
    for (const std::string& h :
        { "Cookie: " + session["cookie"].asString(), "X-csrftoken: " + session["token"].asString(),
            std::string("X-Upgrade-Token: bench"), std::string("Expect:") })
        headers = curl_slist_append(headers, h.c_str());
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // CURLOPT_POSTFIELDS does not copy the data, so `image` must stay alive until
    // curl_easy_perform returns. The size is set explicitly because the bytes are binary and not a
    // C string.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, image.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(image.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 300L);
    const auto start = steady_clock::now();
    const vltest::CpuTimer cpu;
    // curl_easy_perform blocks until the answer to the POST has arrived, so `took` covers the
    // whole upload and the reply.
    const CURLcode code = curl_easy_perform(c);
    const auto took = steady_clock::now() - start;
    *cpuMs = cpu.elapsedMs();
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    curl_slist_free_all(headers);
    // A transport error or any HTTP status other than 200 ends the program with status 1.
    if (code != CURLE_OK || status != 200) {
        std::fprintf(
            stderr, "web upload to device %d: %s, status %ld\n", n, curl_easy_strerror(code), status);
        std::exit(1);
    }
    return mibPerSecond(image.size(), took);
}

} // namespace

int main(int argc, char** argv)
{
    // Outside the lab the program stops with status 2, before anything is set up.
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "upgrade_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    // VL_BUILD_BIN keeps any value the caller already set (overwrite 0). The VLNet timeouts and
    // the keep-alive always replace what the environment has.
    setenv("VL_BUILD_BIN", VL_BENCH_BUILD_BIN, 0);
    setenv("VLNET_CONNECT_TIMEOUT_MS", "30000", 1);
    setenv("VLNET_REPLY_TIMEOUT_MS", "30000", 1);
    setenv("VLNET_KEEPALIVE_MS", "2000", 1);
    const int mib = vltest::numberArg(argc, argv, "--mib", 64);
    const int runs = vltest::numberArg(argc, argv, "--runs", 3);

    // `mib` MiB: 64 gives 67,108,864 bytes. A fixed-seed xorshift fills them, so every run and
    // every transfer sends the same bytes.
    std::vector<std::uint8_t> image(std::size_t(mib) << 20);
    std::uint32_t x = 2463534242u;
    for (auto& b : image) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = std::uint8_t(x);
    }
    curl_global_init(CURL_GLOBAL_ALL);
    // One device per transfer; none flashes while the bench runs.
    vltest::Devsim sim({ "--generate", std::to_string(2 * runs), "--seed", "3", "--inactive-percent", "0",
        "--onvif-percent", "0", "--password", kPassword });
    // Devices are numbered 0 to 2*runs-1. Run r uses device 2r over VLNet and device 2r+1 over the
    // web, so no device receives two images.
    for (int n = 0; n < 2 * runs; ++n)
        sim.must("{\"cmd\":\"set\",\"device\":" + std::to_string(n)
            + ",\"state\":{\"network\":{\"https_port\":0},\"upgrade_plan\":{\"flash_ms\":600000}}}");
    VLNetInit();
    std::printf("firmware image of %d MiB, %d runs\n", mib, runs);
    for (int run = 0; run < runs; ++run) {
        // The baseline is measured again in every run, so each ratio is taken against a loopback
        // speed measured moments before.
        const double base = baseline(image);
        int progress = 0;
        const std::string ip = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(2 * run)
                                      + "}")["state"]["network"]["ip"]
                                   .asString();
        double vlnetCpu = 0;
        double webCpu = 0;
        const double vlnet = overVlnet(ip, image, &progress, &vlnetCpu);
        const double web = overWeb(sim, 2 * run + 1, image, &webCpu);
        std::printf("run %d: baseline (loopback TCP + SHA-256) %7.1f MiB/s\n", run + 1, base);
        std::printf(
            "       VLNet upgrade                    %7.1f MiB/s  ratio %.2f  (%d progress callbacks)\n",
            vlnet, vlnet / base, progress);
        std::printf("       web upload                       %7.1f MiB/s  ratio %.2f\n", web, web / base);
        std::printf("       CPU of this process per device: VLNet %.2f ms, web %.2f ms\n", vlnetCpu, webCpu);
        std::fflush(stdout);
    }
    VLNetRelease();
    curl_global_cleanup();
    // The exit status is 1 when the simulator did not stop cleanly; failed transfers have already
    // exited with 1.
    return sim.stopCleanly() ? 0 : 1;
}
