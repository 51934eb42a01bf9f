// The stand-in's P2P tunnels and HTTP requests against simulated devices:
// a tunnel found by P2P id or address forwards a local port to the
// device's web or media port, reports its states, bounds its connections,
// ends with one report when the device goes, and reports nothing after its
// stop; the test switches; requests and their answers, the allow-list, and
// a stop while a request waits.
#include "common/json.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"
#include "wire.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tunnel_lab_test
{

namespace
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
// Limit for Reports::waitFor and Answer::wait, as well as for the HTTP client timeouts set below.
constexpr auto kPatient = std::chrono::seconds(60);

// One report as the handler saw it (texts copied: they live for the call).
struct Report {
    // Stays -1 until a report fills it.
    int state = -1;
    std::string real, protocol, ip;
    unsigned realPort = 0, port = 0;
};

struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Report> seen;
    bool stopped = false;
    bool afterStop = false;
    int* stopInside = nullptr; // stops the tunnel from inside the next report
    int insideResult = -1;

    // Copies the strings first and turns null into empty, since they are valid only during the
    // call.
    static void VLNET_CALL onStatus(const VLNET_P2P_TUNNEL_STATUS* s)
    {
        auto* r = static_cast<Reports*>(s->context);
        Report one;
        one.state = s->state;
        one.real = s->real_ip_or_id ? s->real_ip_or_id : "";
        one.protocol = s->protocol ? s->protocol : "";
        one.ip = s->ip ? s->ip : "";
        one.realPort = s->real_port;
        one.port = s->port;
        int* inside = nullptr;
        {
            std::lock_guard<std::mutex> hold(r->lock);
            // Once set, afterStop stays true; any report that arrives after stopped is set sets
            // it.
            r->afterStop = r->afterStop || r->stopped;
            r->seen.push_back(one);
            // Takes and clears stopInside under the lock, so only one report performs the stop.
            inside = std::exchange(r->stopInside, nullptr);
        }
        // The stop runs without the lock, so other reports are not blocked by this thread
        // meanwhile.
        const int result = inside ? VLNetStopP2PTunnel(inside) : -1;
        // Told under the lock: a test that stopped the tunnel here may end,
        // and free this record, as soon as it sees that.
        std::lock_guard<std::mutex> hold(r->lock);
        if (inside) {
            r->insideResult = result;
            r->stopped = true;
        }
        r->changed.notify_all();
    }
    // Waits for a report of `state`; it, or nullopt.
    std::optional<Report> waitFor(int state)
    {
        std::unique_lock<std::mutex> hold(lock);
        std::optional<Report> found;
        changed.wait_for(hold, kPatient, [&] {
            for (const auto& r : seen)
                if (r.state == state)
                    found = r;
            return found.has_value();
        });
        return found;
    }
    // The states of all reports, in arrival order.
    std::vector<int> states()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<int> out;
        for (const auto& r : seen)
            out.push_back(r.state);
        return out;
    }
};

// Starts from a zeroed record; port defaults to 0. A mask of 0 gives the media port, as the second
// test checks.
VLNET_P2P_TUNNEL_START tunnelTo(const char* ipOrId, std::uint8_t mask, Reports& reports, int port = 0)
{
    VLNET_P2P_TUNNEL_START s;
    std::memset(&s, 0, sizeof s);
    s.ip_or_id = ipOrId;
    s.port = port;
    s.protocol_mask = mask;
    s.status_callback = &Reports::onStatus;
    s.context = &reports;
    return s;
}

// Connects to 127.0.0.1:port; false when refused.
bool connectsLocally(unsigned port)
{
    // Uses a fresh io_context for each call. The error_code overload reports a refused connection
    // as false instead of throwing.
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), std::uint16_t(port)), ec);
    return !ec;
}

// The echo path's answer data through 127.0.0.1:port.
Json::Value echoThrough(unsigned port, const std::string& body)
{
    // Uses a new client, and so a new connection, for each call. On any failure (no result, a
    // status other than 200, or an answer that does not parse) it returns a null Json::Value, so
    // the caller's checks fail.
    httplib::Client client("127.0.0.1", int(port));
    client.set_connection_timeout(30, 0);
    client.set_read_timeout(30, 0);
    auto result = client.Post("/API/Test/Echo", body, "text/plain");
    Json::Value v;
    if (!result || result->status != 200 || !vljson::parse(result->body.c_str(), v))
        return Json::Value();
    return v["data"];
}

struct Answer {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> texts;
    // Copies the answer text under the lock and wakes wait().
    static void VLNET_CALL onAnswer(const VLNET_HTTP_ANSWER* a)
    {
        auto* self = static_cast<Answer*>(a->context);
        std::lock_guard<std::mutex> hold(self->lock);
        self->texts.emplace_back(a->text);
        self->changed.notify_all();
    }
    // True once any answer has arrived, false after kPatient.
    bool wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kPatient, [&] { return !texts.empty(); });
    }
};

// Starts from a zeroed record; method is narrowed to 8 bits. The cases below use 0 for GET and 1
// for POST.
VLNET_HTTP_CLIENT_REQUEST httpRequest(const char* url, const char* body, int method, Answer& answer)
{
    VLNET_HTTP_CLIENT_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.url = url;
    r.body = body;
    r.method = std::uint8_t(method);
    r.answer_callback = &Answer::onAnswer;
    r.context = &answer;
    return r;
}

class Tunnels : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Four generated devices, none inactive; every test here uses device 1.
        startLab(vltest::kPatientTimes, { "--generate", "4", "--inactive-percent", "0" });
    }
    // Clears both environment switches and device 1's fault and web settings, so a failed test
    // leaves none of them to the next one.
    void TearDown() override
    {
        unsetenv("VLNET_P2P_TUNNEL_STATES");
        unsetenv("VLNET_P2P_TUNNEL_REFUSE");
        sim->must(R"({"cmd": "fault", "device": 1, "clear": true})");
        sim->must(R"({"cmd": "web", "device": 1, "clear": true})");
        vltest::VlnetLabSuite::TearDown();
    }
};

TEST_F(Tunnels, ByP2pIdItForwardsALocalPortToTheWebInterfaceUntilTheStop)
{
    const Json::Value dev = state(1);
    // Device 1's P2P id must be present for the tunnel to be found by id.
    const std::string id = dev["p2p_id"].asString();
    ASSERT_FALSE(id.empty());
    Reports reports;
    const auto start = tunnelTo(id.c_str(), VLNET_TUNNEL_HTTP, reports);
    int tunnel = VLNetStartP2PTunnel(&start);
    ASSERT_NE(tunnel, 0);
    const auto open = reports.waitFor(VLNET_TUNNEL_OPEN);
    ASSERT_TRUE(open);
    // Exactly two reports before the checks: 0 and then 101.
    EXPECT_EQ(reports.states(), (std::vector<int> { 0, 101 }));
    EXPECT_EQ(open->real, dev["network"]["ip"].asString());
    EXPECT_EQ(open->realPort, dev["network"]["web_port"].asUInt());
    EXPECT_EQ(open->protocol, "http");
    EXPECT_EQ(open->ip, "127.0.0.1");
    ASSERT_NE(open->port, 0u);

    // Requests through the local port reach the device's web interface,
    // several after each other and a large body both ways.
    for (const std::string& body : { std::string("{\"a\": 1}"), std::string(300000, 'x') }) {
        const Json::Value echo = echoThrough(open->port, body);
        EXPECT_EQ(echo["method"].asString(), "POST");
        EXPECT_EQ(echo["body"].asString(), body);
    }
    // The forwarder counts a chunk once its write has completed, which may
    // be after the client has read it: wait for the counters.
    VLNET_TUNNEL_STATS stats {};
    EXPECT_TRUE(vltest::pollUntil([&] {
        return VLNetStandInTunnelStats(tunnel, &stats) == 1 && stats.bytes_to_device > 300000
            && stats.bytes_from_device > 300000;
    })) << stats.bytes_to_device
        << " to, " << stats.bytes_from_device << " from the device";
    ASSERT_EQ(VLNetStandInTunnelStats(tunnel, &stats), 1);
    EXPECT_GE(stats.connections, 2);
    // Buffering may peak at two directions times the buffer size for each allowed connection.
    EXPECT_LE(stats.peak_buffered, 2LL * VLNET_TUNNEL_BUFFER_BYTES * VLNET_TUNNEL_MAX_CONNECTIONS);

    EXPECT_EQ(VLNetStopP2PTunnel(&tunnel), 1);
    EXPECT_EQ(tunnel, 0);
    {
        std::lock_guard<std::mutex> hold(reports.lock);
        // Set after the stop has returned; any report after this point sets afterStop.
        reports.stopped = true;
    }
    // The local port refuses connections once the tunnel has stopped.
    EXPECT_FALSE(connectsLocally(open->port)) << "the port closes with the tunnel";
    EXPECT_EQ(VLNetStopP2PTunnel(&tunnel), 0);
    // Stats for an unknown handle return 0.
    EXPECT_EQ(VLNetStandInTunnelStats(1 << 30, &stats), 0);
    std::lock_guard<std::mutex> hold(reports.lock);
    EXPECT_FALSE(reports.afterStop);
    // No report beyond the two from the start.
    EXPECT_EQ(reports.seen.size(), 2u);
}

TEST_F(Tunnels, ByAddressTheMediaPortAndTheConnectionBound)
{
    const Json::Value dev = state(1);
    const std::string ip = dev["network"]["ip"].asString();
    Reports reports;
    // No protocol named: the media port.
    const auto start = tunnelTo(ip.c_str(), 0, reports);
    int tunnel = VLNetStartP2PTunnel(&start);
    ASSERT_NE(tunnel, 0);
    const auto open = reports.waitFor(VLNET_TUNNEL_OPEN);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->protocol, "media");
    EXPECT_EQ(open->realPort, dev["network"]["media_port"].asUInt());

    // The device greets each connection with HELLO; past the bound a
    // connection is closed at once.
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> held;
    const tcp::endpoint local(asio::ip::address_v4::loopback(), std::uint16_t(open->port));
    // Opens the allowed number of connections. Each reads one header, which must start with
    // "VLN1", and stays open in held.
    for (int i = 0; i < VLNET_TUNNEL_MAX_CONNECTIONS; ++i) {
        auto socket = std::make_unique<tcp::socket>(io);
        socket->connect(local);
        std::vector<std::uint8_t> head(vlwire::kHeaderSize);
        asio::read(*socket, asio::buffer(head));
        EXPECT_EQ(std::memcmp(head.data(), "VLN1", 4), 0) << i;
        held.push_back(std::move(socket));
    }
    tcp::socket extra(io);
    // One more connection is accepted by connect, but its read ends in an error.
    extra.connect(local);
    char byte = 0;
    boost::system::error_code ec;
    asio::read(extra, asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec) << "a connection past the bound is closed";
    VLNET_TUNNEL_STATS stats {};
    ASSERT_EQ(VLNetStandInTunnelStats(tunnel, &stats), 1);
    EXPECT_EQ(stats.connections, VLNET_TUNNEL_MAX_CONNECTIONS);
    // The counters show the bound reached and one refused connection.
    EXPECT_EQ(stats.refused_connections, 1);
    EXPECT_EQ(VLNetStopP2PTunnel(&tunnel), 1);
    // The held connections end with the tunnel (after the rest of HELLO).
    std::vector<char> rest(65536);
    ec = {};
    // Reads the first held connection in 64 KiB steps, up to 100 times, until an error. A
    // connection still open after the stop fails the check.
    for (int reads = 0; !ec && reads < 100; ++reads)
        held.front()->read_some(asio::buffer(rest), ec);
    EXPECT_TRUE(ec);
}

TEST_F(Tunnels, ADeviceThatGoesEndsTheTunnelWithOneClose)
{
    const std::string ip = state(1)["network"]["ip"].asString();
    Reports reports;
    const auto start = tunnelTo(ip.c_str(), VLNET_TUNNEL_HTTP, reports);
    int tunnel = VLNetStartP2PTunnel(&start);
    ASSERT_NE(tunnel, 0);
    const auto open = reports.waitFor(VLNET_TUNNEL_OPEN);
    ASSERT_TRUE(open);
    // Device 1 goes offline; TearDown clears the fault.
    sim->must(R"({"cmd": "fault", "device": 1, "offline": true})");
    ASSERT_TRUE(reports.waitFor(VLNET_TUNNEL_DEVICE_GONE));
    // The local port closes once the device has gone.
    EXPECT_TRUE(vltest::pollUntil([&] { return !connectsLocally(open->port); }));
    EXPECT_EQ(reports.states(), (std::vector<int> { 0, 101, 2 }));
    // The stop still returns 1 and adds no report.
    EXPECT_EQ(VLNetStopP2PTunnel(&tunnel), 1);
    EXPECT_EQ(reports.states().size(), 3u);
}

TEST_F(Tunnels, RefusalsSwitchesAndAStopFromInsideAReport)
{
    Reports reports;
    // Each of these targets is refused with 0.
    for (const char* refused : { "10.1.2.3", "8.8.8.8", "", "0.0.0.0" }) {
        const auto start = tunnelTo(refused, VLNET_TUNNEL_HTTP, reports);
        EXPECT_EQ(VLNetStartP2PTunnel(&start), 0) << refused;
    }
    // A start without a status handler is refused, and so is a null start.
    auto noHandler = tunnelTo("127.0.0.1", VLNET_TUNNEL_HTTP, reports, 80);
    noHandler.status_callback = nullptr;
    EXPECT_EQ(VLNetStartP2PTunnel(&noHandler), 0);
    EXPECT_EQ(VLNetStartP2PTunnel(nullptr), 0);

    // An id that no device has: connecting, then close.
    const auto nobody = tunnelTo("NO-SUCH-ID", VLNET_TUNNEL_HTTP, reports);
    // Set before the start: states 1 and 5 are reported between 0 and the final 3.
    setenv("VLNET_P2P_TUNNEL_STATES", "1,5", 1);
    int lost = VLNetStartP2PTunnel(&nobody);
    ASSERT_NE(lost, 0);
    ASSERT_TRUE(reports.waitFor(VLNET_TUNNEL_UNREACHABLE));
    EXPECT_EQ(reports.states(), (std::vector<int> { 0, 1, 5, 3 }));
    EXPECT_EQ(VLNetStopP2PTunnel(&lost), 1);

    // A start to a reachable device returns 0 while this is set. It is unset right after, so later
    // starts work.
    setenv("VLNET_P2P_TUNNEL_REFUSE", "1", 1);
    const std::string ip = state(1)["network"]["ip"].asString();
    const auto start = tunnelTo(ip.c_str(), VLNET_TUNNEL_HTTP, reports);
    EXPECT_EQ(VLNetStartP2PTunnel(&start), 0);
    unsetenv("VLNET_P2P_TUNNEL_REFUSE");

    Reports inside;
    const auto own = tunnelTo(ip.c_str(), VLNET_TUNNEL_HTTP, inside);
    int handle = 0;
    {
        std::lock_guard<std::mutex> hold(inside.lock);
        handle = VLNetStartP2PTunnel(&own);
        ASSERT_NE(handle, 0);
        inside.stopInside = &handle;
    }
    // The first report after the handle was set stops the tunnel.
    ASSERT_TRUE(vltest::pollUntil([&] {
        std::lock_guard<std::mutex> hold(inside.lock);
        return inside.stopped;
    }));
    // The stop inside the report returned 1, zeroed handle, and no report came after it.
    std::lock_guard<std::mutex> hold(inside.lock);
    EXPECT_EQ(inside.insideResult, 1);
    EXPECT_EQ(handle, 0);
    EXPECT_FALSE(inside.afterStop);
}

TEST_F(Tunnels, HttpRequestsGetTheDevicesAnswerOnce)
{
    const std::string ip = state(1)["network"]["ip"].asString();
    const unsigned webPort = state(1)["network"]["web_port"].asUInt();
    // The echo path on device 1's web port, reached directly without a tunnel.
    const std::string url = "http://" + ip + ":" + std::to_string(webPort) + "/API/Test/Echo";
    struct Case {
        int method;
        const char* body;
        const char* seenMethod;
        const char* seenBody;
    } cases[] = {
        { 0, nullptr, "GET", "" },
        { 1, "{\"x\": [1, 2]}", "POST", "{\"x\": [1, 2]}" },
        { 1, nullptr, "POST", "" },
    };
    // Method 0 with no body arrives as GET with an empty body; a POST with a null body arrives
    // with an empty body.
    for (const auto& c : cases) {
        // A fresh Answer for each case, so texts holds only that case's answers.
        Answer answer;
        const auto request = httpRequest(url.c_str(), c.body, c.method, answer);
        int handle = VLNetStartHttpClient(&request);
        ASSERT_NE(handle, 0);
        ASSERT_TRUE(answer.wait());
        Json::Value v;
        ASSERT_TRUE(vljson::parse(answer.texts[0].c_str(), v)) << answer.texts[0];
        EXPECT_EQ(v["data"]["method"].asString(), c.seenMethod);
        EXPECT_EQ(v["data"]["body"].asString(), c.seenBody);
        // A stop after the answer still returns 1 and zeroes the handle, and only one answer
        // arrived.
        EXPECT_EQ(VLNetStopHttpClient(&handle), 1);
        EXPECT_EQ(handle, 0);
        EXPECT_EQ(answer.texts.size(), 1u);
    }
}

TEST_F(Tunnels, HttpRequestsOutsideTheAllowedNetworksOrMalformedAreRefused)
{
    Answer answer;
    // Refused: addresses and a host name outside the allowed networks, another scheme, port 99999,
    // an unclosed bracket, an empty URL, and a space in the path.
    for (const char* url : { "http://10.1.2.3/", "http://8.8.8.8:80/x", "http://example.com/",
             "ftp://127.0.0.1/", "http://127.0.0.1:99999/", "http://[::1/", "", "http://127.0.0.1/a b" }) {
        const auto request = httpRequest(url, nullptr, 0, answer);
        EXPECT_EQ(VLNetStartHttpClient(&request), 0) << url;
    }
    // A request without an answer handler is refused; stopping handle 0 returns 0.
    auto noHandler = httpRequest("http://127.0.0.1/", nullptr, 0, answer);
    noHandler.answer_callback = nullptr;
    EXPECT_EQ(VLNetStartHttpClient(&noHandler), 0);
    int none = 0;
    EXPECT_EQ(VLNetStopHttpClient(&none), 0);
}

TEST_F(Tunnels, AStopCancelsARequestThatWaits)
{
    const std::string ip = state(1)["network"]["ip"].asString();
    const unsigned webPort = state(1)["network"]["web_port"].asUInt();
    // Device 1 holds the echo answer for 60000 ms, as long as kPatient.
    sim->must(R"({"cmd": "web", "device": 1, "faults": {"/API/Test/Echo": {"delay_ms": 60000}}})");
    const std::string url = "http://" + ip + ":" + std::to_string(webPort) + "/API/Test/Echo";
    Answer answer;
    const auto request = httpRequest(url.c_str(), "held", 1, answer);
    int handle = VLNetStartHttpClient(&request);
    ASSERT_NE(handle, 0);
    // Once the device holds the request back, the stop cuts it short: had
    // it waited for the answer, the handler would have had it.
    ASSERT_TRUE(vltest::pollUntil([&] {
        return sim->log().find("/API/Test/Echo: the answer waits") != std::string::npos;
    })) << "the request reached the device";
    EXPECT_EQ(VLNetStopHttpClient(&handle), 1);
    // Once the stop returns 1, no answer has reached the handler.
    EXPECT_TRUE(answer.texts.empty());
}

} // namespace

} // namespace tunnel_lab_test
