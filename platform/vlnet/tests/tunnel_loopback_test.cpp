// The stand-in's tunnel forwarder and HTTP requests on loopback alone, with
// servers of the test's own: bytes both ways and a half-close through the
// forwarder, the connection bound, a target that does not answer, a stop
// from inside a report, and the allow-list, which outside the lab holds
// loopback only.
#include "support/poll.h"
#include "vlnet.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A TCP server on 127.0.0.1 that echoes every connection until it reads the
// end, then closes its side; one thread per connection.
class EchoServer
{
public:
    EchoServer()
        : m_acceptor(m_io, tcp::endpoint(asio::ip::address_v4::loopback(), 0))
    {
        m_thread = std::thread([this] {
            for (;;) {
                auto socket = std::make_shared<tcp::socket>(m_io);
                boost::system::error_code ec;
                m_acceptor.accept(*socket, ec);
                if (ec)
                    return;
                std::lock_guard<std::mutex> hold(m_lock);
                m_sockets.push_back(socket);
                m_workers.emplace_back([socket] {
                    std::vector<char> buffer(16384);
                    boost::system::error_code e;
                    for (;;) {
                        const std::size_t n = socket->read_some(asio::buffer(buffer), e);
                        if (e)
                            break;
                        asio::write(*socket, asio::buffer(buffer.data(), n), e);
                        if (e)
                            break;
                    }
                    socket->shutdown(tcp::socket::shutdown_send, e);
                });
            }
        });
    }
    ~EchoServer()
    {
        // The blocked accept returns once the socket is shut down; the
        // acceptor is closed only when no thread uses it any more.
        boost::system::error_code ignored;
        ::shutdown(m_acceptor.native_handle(), SHUT_RDWR);
        m_thread.join();
        m_acceptor.close(ignored);
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto& s : m_sockets)
            ::shutdown(s->native_handle(), SHUT_RDWR);
        for (auto& w : m_workers)
            w.join();
    }
    unsigned port() const { return m_acceptor.local_endpoint().port(); }

private:
    asio::io_context m_io;
    tcp::acceptor m_acceptor;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<std::shared_ptr<tcp::socket>> m_sockets;
    std::vector<std::thread> m_workers;
};

struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> states;
    unsigned localPort = 0;
    std::string protocol;
    int* stopInside = nullptr;
    int insideResult = -1;
    bool stopped = false;
    bool afterStop = false;

    static void VLNET_CALL onStatus(const VLNET_P2P_TUNNEL_STATUS* s)
    {
        auto* r = static_cast<Reports*>(s->context);
        int* inside = nullptr;
        {
            std::lock_guard<std::mutex> hold(r->lock);
            r->afterStop = r->afterStop || r->stopped;
            r->states.push_back(s->state);
            if (s->state == VLNET_TUNNEL_OPEN) {
                r->localPort = s->port;
                r->protocol = s->protocol ? s->protocol : "";
            }
            inside = std::exchange(r->stopInside, nullptr);
        }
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
    bool waitFor(int state)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] {
            for (int s : states)
                if (s == state)
                    return true;
            return false;
        });
    }
};

VLNET_P2P_TUNNEL_START tunnelTo(const char* ipOrId, int port, Reports& reports)
{
    VLNET_P2P_TUNNEL_START s;
    std::memset(&s, 0, sizeof s);
    s.ip_or_id = ipOrId;
    s.port = port;
    s.protocol_mask = VLNET_TUNNEL_HTTP;
    s.status_callback = &Reports::onStatus;
    s.context = &reports;
    return s;
}

class Loopback : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        setenv("VLNET_CONNECT_TIMEOUT_MS", "30000", 1);
        setenv("VLNET_REPLY_TIMEOUT_MS", "30000", 1);
        setenv("VLNET_KEEPALIVE_MS", "200", 1);
        VLNetInit();
    }
    static void TearDownTestSuite() { VLNetRelease(); }
};

TEST_F(Loopback, TheForwarderCarriesBothWaysWithinItsBounds)
{
    EchoServer server;
    Reports reports;
    const auto start = tunnelTo("127.0.0.1", int(server.port()), reports);
    int tunnel = VLNetStartP2PTunnel(&start);
    ASSERT_NE(tunnel, 0);
    ASSERT_TRUE(reports.waitFor(VLNET_TUNNEL_OPEN));
    EXPECT_EQ(reports.protocol, "http");
    const tcp::endpoint local(asio::ip::address_v4::loopback(), std::uint16_t(reports.localPort));

    // Four connections at once, each 4 MiB through and back, the writer
    // and the reader on threads of their own; the end of data comes back as
    // the server's end.
    constexpr std::size_t kBytes = 4 << 20;
    std::atomic<int> good { 0 };
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c)
        clients.emplace_back([&, c] {
            asio::io_context io;
            tcp::socket socket(io);
            socket.connect(local);
            std::string sent(kBytes, '\0');
            for (std::size_t i = 0; i < kBytes; ++i)
                sent[i] = char((i * 31 + std::size_t(c)) & 0xFF);
            std::thread writer([&] {
                boost::system::error_code e;
                asio::write(socket, asio::buffer(sent), e);
                socket.shutdown(tcp::socket::shutdown_send, e);
            });
            std::string back;
            std::vector<char> buffer(65536);
            boost::system::error_code e;
            for (;;) {
                const std::size_t n = socket.read_some(asio::buffer(buffer), e);
                if (e)
                    break;
                back.append(buffer.data(), n);
            }
            writer.join();
            if (e == asio::error::eof && back == sent)
                good.fetch_add(1);
        });
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(good.load(), 4);
    // A chunk is counted once its write has completed, which may be after
    // the client has read it: wait for the counters to reach the whole.
    const long long whole = 4LL * static_cast<long long>(kBytes);
    VLNET_TUNNEL_STATS stats {};
    EXPECT_TRUE(vltest::pollUntil([&] {
        return VLNetStandInTunnelStats(tunnel, &stats) == 1 && stats.bytes_to_device >= whole
            && stats.bytes_from_device >= whole;
    }));
    ASSERT_EQ(VLNetStandInTunnelStats(tunnel, &stats), 1);
    EXPECT_EQ(stats.bytes_to_device, 4LL * kBytes);
    EXPECT_EQ(stats.bytes_from_device, 4LL * kBytes);
    EXPECT_GT(stats.peak_buffered, 0);
    EXPECT_LE(stats.peak_buffered, 4LL * 2 * VLNET_TUNNEL_BUFFER_BYTES);

    // The bound: the connection past it is closed at once.
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> held;
    for (int i = 0; i < VLNET_TUNNEL_MAX_CONNECTIONS; ++i) {
        held.push_back(std::make_unique<tcp::socket>(io));
        held.back()->connect(local);
        // Through to the server: an echo comes back.
        char byte = 'a';
        asio::write(*held.back(), asio::buffer(&byte, 1));
        asio::read(*held.back(), asio::buffer(&byte, 1));
    }
    tcp::socket extra(io);
    extra.connect(local);
    char byte = 0;
    boost::system::error_code ec;
    asio::read(extra, asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec);
    ASSERT_EQ(VLNetStandInTunnelStats(tunnel, &stats), 1);
    EXPECT_EQ(stats.refused_connections, 1);

    EXPECT_EQ(VLNetStopP2PTunnel(&tunnel), 1);
    {
        std::lock_guard<std::mutex> hold(reports.lock);
        reports.stopped = true;
    }
    asio::read(*held.front(), asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec) << "the tunnel's connections end with it";
    tcp::socket late(io);
    late.connect(local, ec);
    EXPECT_TRUE(ec) << "the local port is closed";
    std::lock_guard<std::mutex> hold(reports.lock);
    EXPECT_EQ(reports.states, (std::vector<int> { 0, 101 }));
    EXPECT_FALSE(reports.afterStop);
}

TEST_F(Loopback, ATargetThatGoesOrNeverAnswersIsReportedOnce)
{
    Reports gone;
    int tunnel = 0;
    {
        EchoServer server;
        const auto start = tunnelTo("127.0.0.1", int(server.port()), gone);
        tunnel = VLNetStartP2PTunnel(&start);
        ASSERT_NE(tunnel, 0);
        ASSERT_TRUE(gone.waitFor(VLNET_TUNNEL_OPEN));
    }
    // The server is gone: three checks later, one report.
    ASSERT_TRUE(gone.waitFor(VLNET_TUNNEL_DEVICE_GONE));
    EXPECT_EQ(VLNetStopP2PTunnel(&tunnel), 1);
    {
        std::lock_guard<std::mutex> hold(gone.lock);
        EXPECT_EQ(gone.states, (std::vector<int> { 0, 101, 2 }));
    }

    // A port where nothing listens, and no port at all.
    unsigned closedPort = 0;
    {
        EchoServer server;
        closedPort = server.port();
    }
    for (int port : { int(closedPort), 0 }) {
        Reports never;
        const auto start = tunnelTo("127.0.0.1", port, never);
        int handle = VLNetStartP2PTunnel(&start);
        ASSERT_NE(handle, 0);
        ASSERT_TRUE(never.waitFor(VLNET_TUNNEL_UNREACHABLE)) << port;
        EXPECT_EQ(VLNetStopP2PTunnel(&handle), 1);
        std::lock_guard<std::mutex> hold(never.lock);
        EXPECT_EQ(never.states, (std::vector<int> { 0, 3 }));
    }
}

TEST_F(Loopback, AReportMayStopItsOwnTunnel)
{
    EchoServer server;
    Reports inside;
    const auto start = tunnelTo("127.0.0.1", int(server.port()), inside);
    int handle = 0;
    {
        // The handle is set before the first report can stop it.
        std::lock_guard<std::mutex> hold(inside.lock);
        handle = VLNetStartP2PTunnel(&start);
        ASSERT_NE(handle, 0);
        inside.stopInside = &handle;
    }
    ASSERT_TRUE(inside.waitFor(VLNET_TUNNEL_CONNECTING));
    std::unique_lock<std::mutex> hold(inside.lock);
    ASSERT_TRUE(inside.changed.wait_for(hold, std::chrono::seconds(60), [&] { return inside.stopped; }));
    EXPECT_EQ(inside.insideResult, 1);
    EXPECT_EQ(handle, 0);
    EXPECT_FALSE(inside.afterStop);
}

TEST_F(Loopback, OnlyLoopbackIsReachedOutsideTheLab)
{
    Reports reports;
    for (const char* address : { "192.168.1.10", "10.0.0.1", "8.8.8.8", "fd00:168:0:1::a", "224.0.0.1" }) {
        const auto start = tunnelTo(address, 80, reports);
        EXPECT_EQ(VLNetStartP2PTunnel(&start), 0) << address;
    }
    struct Answer {
        std::mutex lock;
        std::condition_variable changed;
        std::optional<std::string> text;
        static void VLNET_CALL on(const VLNET_HTTP_ANSWER* a)
        {
            auto* self = static_cast<Answer*>(a->context);
            std::lock_guard<std::mutex> hold(self->lock);
            self->text = a->text;
            self->changed.notify_all();
        }
    } answer;
    VLNET_HTTP_CLIENT_REQUEST r;
    std::memset(&r, 0, sizeof r);
    r.answer_callback = &Answer::on;
    r.context = &answer;
    for (const char* url : { "http://192.168.1.10/", "https://10.0.0.1:443/x", "http://[fd00::1]/" }) {
        r.url = url;
        EXPECT_EQ(VLNetStartHttpClient(&r), 0) << url;
    }

    // A loopback server answers; the body reaches the handler as it came.
    httplib::Server server;
    server.Post("/echo", [](const httplib::Request& q, httplib::Response& s) {
        s.set_content("got " + q.body, "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string url = "http://localhost:" + std::to_string(port) + "/echo";
    r.url = url.c_str();
    r.body = "{\"a\": 1}";
    r.method = 1;
    int handle = VLNetStartHttpClient(&r);
    EXPECT_NE(handle, 0);
    {
        std::unique_lock<std::mutex> hold(answer.lock);
        EXPECT_TRUE(
            answer.changed.wait_for(hold, std::chrono::seconds(60), [&] { return answer.text.has_value(); }));
        EXPECT_EQ(answer.text.value_or(""), "got {\"a\": 1}");
    }
    EXPECT_EQ(VLNetStopHttpClient(&handle), 1);
    server.stop();
    serving.join();
}

} // namespace
