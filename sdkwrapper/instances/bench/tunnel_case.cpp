#include "tunnel_case.h"

#include "common/json.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;

namespace
{

// Each request carries this much and gets it back in the answer.
constexpr std::size_t kBodyBytes = 512 * 1024;

// Totals of one pump run; bytes adds the body sent and the body received for each answered
// request, so one echo of 512 KiB adds at least 1,048,576.
struct Figures {
    long long bytes = 0; // both ways
    int requests = 0;
    int failures = 0;
    double seconds = 0;
};

// `clients` connections POST to the echo path of host:port for `seconds`.
Figures pump(const std::string& host, int port, int seconds, int clients)
{
    // Atomics because every client thread adds to them without a lock.
    std::atomic<long long> bytes { 0 };
    std::atomic<int> requests { 0 }, failures { 0 };
    const std::string body(kBodyBytes, 'x');
    const auto begin = steady_clock::now();
    // One deadline for all threads; a request begun just before it still runs to its end, so a run
    // can last past `seconds`.
    const auto until = begin + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            // Each thread owns its client, so `clients` is also the number of connections.
            httplib::Client client(host, port);
            client.set_keep_alive(true);
            // Nagle's delay would rule both cases alike and hide the forwarder.
            client.set_tcp_nodelay(true);
            client.set_read_timeout(30, 0);
            while (steady_clock::now() < until) {
                auto answer = client.Post("/API/Test/Echo", body, "text/plain");
                // A failed or short answer is counted and the thread tries again at once, until
                // the deadline.
                if (!answer || answer->status != 200 || answer->body.size() < kBodyBytes) {
                    failures.fetch_add(1);
                    continue;
                }
                bytes.fetch_add((long long)(body.size() + answer->body.size()));
                requests.fetch_add(1);
            }
        });
    for (auto& t : threads)
        t.join();
    Figures f;
    f.bytes = bytes.load();
    f.requests = requests.load();
    f.failures = failures.load();
    // Measured after the joins, so the rate covers the real span, overrun included.
    f.seconds = duration<double>(steady_clock::now() - begin).count();
    return f;
}

// Shared between the tunnel's status callback and the waiting thread; lock guards port and closed.
struct OpenReport {
    std::mutex lock;
    std::condition_variable changed;
    int port = 0;
    bool closed = false;
    // Unparsable reports are dropped; "success" records info.port, "close" marks the end, and
    // every parsed report wakes the waiter, which checks again.
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* r = static_cast<OpenReport*>(user);
        Json::Value v;
        if (!vljson::parse(json, v))
            return;
        std::lock_guard<std::mutex> hold(r->lock);
        if (v["status"].asString() == "success")
            r->port = v["info"]["port"].asInt();
        if (v["status"].asString() == "close")
            r->closed = true;
        r->changed.notify_all();
    }
};

// Rate in bytes a second; a base of 0 leaves out the ratio. For example 200e6 bytes in 10 s prints
// 20.0 MB/s, and 0.50 of direct against a base of 40e6.
void print(const char* name, const Figures& f, double base)
{
    const double rate = f.seconds > 0 ? double(f.bytes) / f.seconds : 0;
    std::printf("  %-8s %6d requests, %3d failed, %8.1f MB/s", name, f.requests, f.failures, rate / 1e6);
    if (base > 0)
        std::printf(", %.2f of direct", rate / base);
    std::printf("\n");
}

} // namespace

int run_tunnel_case(vltest::Devsim& sim, int n, int seconds, int clients)
{
    Json::Value get(Json::objectValue);
    get["cmd"] = "get";
    get["device"] = n;
    const Json::Value dev = sim.must(get)["state"];
    const std::string ip = dev["network"]["ip"].asString();
    const int webPort = dev["network"]["web_port"].asInt();
    std::printf("tunnel: %d connections, %zu KiB each way per request, %d s a case, device %s:%d\n", clients,
        kBodyBytes / 1024, seconds, ip.c_str(), webPort);

    // Runs first so its rate is the base of the tunnel's ratio.
    const Figures direct = pump(ip, webPort, seconds, clients);
    const double base = direct.seconds > 0 ? double(direct.bytes) / direct.seconds : 0;
    print("direct", direct, 0);

    Json::Value request(Json::objectValue);
    request["ip or id"] = dev["p2p_id"];
    request["p2p type"] = "id";
    request["protocol"] = "http";
    const std::string json = vljson::write_compact(request);
    OpenReport report;
    // The callback gets &report, which outlives the tunnel because the tunnel is stopped before
    // any return.
    base_instance* tunnel = vl_start_p2p_tunnel(json.c_str(), &OpenReport::on_status, &report);
    {
        std::unique_lock<std::mutex> hold(report.lock);
        // The predicate also covers a report that came before the wait began; after 30 s with
        // neither, port stays 0.
        report.changed.wait_for(hold, std::chrono::seconds(30), [&] { return report.port || report.closed; });
    }
    // A close or a timeout without a port is a failure; the handle, if any, is still stopped.
    if (!tunnel || !report.port) {
        std::printf("  tunnel   FAILED: did not open\n");
        if (tunnel)
            vl_stop_p2p_tunnel(tunnel);
        return 1;
    }
    const Figures through = pump("127.0.0.1", report.port, seconds, clients);
    print("tunnel", through, base);
    VLNET_TUNNEL_STATS stats {};
    // Forwarder figures are printed only when the call returns true.
    if (VLNetStandInTunnelStats(0, &stats))
        std::printf(
            "  forwarder: %lld bytes to the device, %lld back, %d connections; peak buffered %lld bytes "
            "(bound %d x 2 x %d = %d)\n",
            stats.bytes_to_device, stats.bytes_from_device, stats.connections, stats.peak_buffered,
            VLNET_TUNNEL_MAX_CONNECTIONS, VLNET_TUNNEL_BUFFER_BYTES,
            VLNET_TUNNEL_MAX_CONNECTIONS * 2 * VLNET_TUNNEL_BUFFER_BYTES);
    vl_stop_p2p_tunnel(tunnel);
    // Both runs must answer at least one request and fail none, so a tunnel that opened but
    // dropped every request still returns 1.
    const bool ok
        = direct.requests > 0 && direct.failures == 0 && through.requests > 0 && through.failures == 0;
    if (!ok)
        std::printf("  tunnel   FAILED: %d direct and %d tunnelled requests answered, %d and %d failed\n",
            direct.requests, through.requests, direct.failures, through.failures);
    return ok ? 0 : 1;
}
