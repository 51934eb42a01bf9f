// devsim's web listener on loopback, without devices: kept-alive connections
// idle between requests hold no thread, input already read is served,
// halt() and the keep-alive time-out end parked and lingering connections,
// and a backlog that the threads keep taking starts no more of them.
#include "raw_http_client.h"
#include "support/poll.h"
#include "support/thread_count.h"
#include "web/web_listener.h"
#include "web/web_tls.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace devsim;

namespace web_listener_test
{

// Every read of a client gives up after this: a connection the listener
// forgot fails the test instead of hanging it.
constexpr int kClientWaitSeconds = 30;

struct Listener {
    explicit Listener(SSL_CTX* tls = nullptr, int keepAliveMs = 600000, int lingerMs = 600000,
        const std::function<void(WebListener&)>& more = {})
        : web(0, tls, [](const std::string&) { return true; })
    {
        // The answer names the client's port: an answer on another
        // connection than the request's shows.
        web.Get("/who", [](const httplib::Request& q, httplib::Response& s) {
            s.set_content(std::to_string(q.remote_port), "text/plain");
        });
        if (more)
            more(web);
        web.setIdleLimits(keepAliveMs, lingerMs);
        std::string error;
        started = web.start(&error);
        EXPECT_TRUE(started) << error;
    }

    WebListener web;
    bool started = false;
};

// A TCP client of the listener on 127.0.0.1, optionally over TLS.
class Client : public devsim_test::RawHttpClient
{
public:
    Client(std::uint16_t port, bool tls)
        : RawHttpClient("127.0.0.1", port, tls, kClientWaitSeconds)
    {
    }

    // Sends `count` requests for /who at once (one write, one TLS record).
    bool ask(int count = 1, bool close = false)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += std::string("GET /who HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                + (close && i + 1 == count ? "Connection: close\r\n" : "") + "\r\n";
        return send(out);
    }
};

TEST(WebListener, KeptAliveConnectionsIdleBetweenRequestsHoldNoThread)
{
    Listener l;
    ASSERT_TRUE(l.started);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<Client>(l.web.port(), false));
        Client& c = *clients.back();
        ASSERT_TRUE(c.connected && c.ask());
        ASSERT_EQ(c.answers(1), std::vector<std::string> { std::to_string(c.localPort) });
        ASSERT_TRUE(vltest::pollUntil([&] { return l.web.serving() == 0; }));
    }
    // Each connection took a thread only while it was served: the accepted
    // one, and the one its request came back to.
    EXPECT_LE(l.web.threads(), 2u);
    EXPECT_EQ(l.web.parked(), 50u);
    for (auto& c : clients)
        ASSERT_TRUE(c->ask());
    for (auto& c : clients)
        EXPECT_EQ(c->answers(1), std::vector<std::string> { std::to_string(c->localPort) });
    EXPECT_TRUE(vltest::pollUntil([&] { return l.web.serving() == 0 && l.web.parked() == 50; }));
}

TEST(WebListener, RequestsAlreadyReadAreServedWithoutWaitingForMore)
{
    TlsContext tls = makeSelfSignedContext("devsim test");
    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        Listener l(https ? tls.get() : nullptr);
        ASSERT_TRUE(l.started);
        Client c(l.web.port(), https);
        ASSERT_TRUE(c.connected);
        // Three requests in one write: after the first answer the others
        // are in the listener's buffers, and the socket has nothing more.
        ASSERT_TRUE(c.ask(3));
        std::string me = std::to_string(c.localPort);
        EXPECT_EQ(c.answers(3), (std::vector<std::string> { me, me, me }));
        // Then it waits parked, and is served again.
        EXPECT_TRUE(vltest::pollUntil([&] { return l.web.parked() == 1; }));
        ASSERT_TRUE(c.ask(2));
        EXPECT_EQ(c.answers(2), (std::vector<std::string> { me, me }));
    }
}

TEST(WebListener, HaltEndsParkedAndLingeringConnectionsAtOnce)
{
    TlsContext tls = makeSelfSignedContext("devsim test");
    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        // Idle limits far beyond any test's time: only halt() ends them.
        Listener l(https ? tls.get() : nullptr);
        ASSERT_TRUE(l.started);
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 6; ++i) {
            clients.push_back(std::make_unique<Client>(l.web.port(), https));
            ASSERT_TRUE(clients.back()->connected);
            // The last two ask to close: their connections linger, since
            // the client neither sends more nor closes.
            ASSERT_TRUE(clients.back()->ask(1, i >= 4));
            ASSERT_EQ(clients.back()->answers(1).size(), 1u);
        }
        // One connection that never sent a request.
        clients.push_back(std::make_unique<Client>(l.web.port(), https));
        ASSERT_TRUE(clients.back()->connected);
        ASSERT_TRUE(vltest::pollUntil([&] { return l.web.parked() == 7; }));
        auto closed = std::async(std::launch::async, [&] { l.web.close(); });
        ASSERT_EQ(closed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_EQ(l.web.parked(), 0u);
        for (auto& c : clients)
            EXPECT_TRUE(c->endedByListener());
    }
}

TEST(WebListener, ThreadsKeptReadyServeAndEndWithTheListener)
{
    TlsContext tls = makeSelfSignedContext("devsim test");
    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        const int before = vltest::threadCount();
        auto l = std::make_unique<Listener>(
            https ? tls.get() : nullptr, 600000, 600000, [](WebListener& web) { web.keepThreadsReady(); });
        ASSERT_TRUE(l->started);
        // Two a processor, waiting before any request came.
        const size_t ready = 2 * std::max(1u, std::thread::hardware_concurrency());
        EXPECT_EQ(l->web.threads(), ready);
        EXPECT_TRUE(vltest::pollUntil([&] { return l->web.serving() == 0; }));
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 8; ++i) {
            clients.push_back(std::make_unique<Client>(l->web.port(), https));
            ASSERT_TRUE(clients.back()->connected && clients.back()->ask(2));
        }
        for (auto& c : clients) {
            const std::string me = std::to_string(c->localPort);
            EXPECT_EQ(c->answers(2), (std::vector<std::string> { me, me }));
        }
        // The idle threads, a parked connection and one that never sent
        // anything end at once with the listener, and none stays behind.
        Client silent(l->web.port(), https);
        ASSERT_TRUE(silent.connected);
        auto closed = std::async(std::launch::async, [&] { l.reset(); });
        ASSERT_EQ(closed.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        for (auto& c : clients)
            EXPECT_TRUE(c->endedByListener());
        EXPECT_TRUE(silent.endedByListener());
        EXPECT_TRUE(vltest::pollUntil([&] { return vltest::threadCount() <= before; }))
            << vltest::threadCount() << " threads, " << before << " before";
    }
}

TEST(WebListener, HandlersThatHoldTheirThreadHoldUpNoOtherRequest)
{
    std::mutex lock;
    std::condition_variable changed;
    size_t held = 0;
    bool release = false;
    auto letGo = [&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            release = true;
        }
        changed.notify_all();
    };
    // A silent device's answer: the handler keeps its thread until let go.
    Listener l(nullptr, 600000, 600000, [&](WebListener& web) {
        web.Get("/hold", [&](const httplib::Request&, httplib::Response& s) {
            std::unique_lock<std::mutex> hold(lock);
            ++held;
            changed.notify_all();
            changed.wait_for(hold, std::chrono::seconds(120), [&] { return release; });
            s.set_content("let go", "text/plain");
        });
    });
    ASSERT_TRUE(l.started);
    // Handlers still held when the test ends early end before the listener.
    std::unique_ptr<void, std::function<void(void*)>> atEnd(&l, [&](void*) { letGo(); });
    // More than the threads the pool starts at once.
    size_t holders = 4 * std::max(1u, std::thread::hardware_concurrency()) + 6;
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < holders; ++i) {
        clients.push_back(std::make_unique<Client>(l.web.port(), false));
        ASSERT_TRUE(clients.back()->connected && clients.back()->send("GET /hold HTTP/1.1\r\n\r\n"));
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return held == holders; }));
    }
    Client other(l.web.port(), false);
    ASSERT_TRUE(other.connected && other.ask());
    EXPECT_EQ(other.answers(1), std::vector<std::string> { std::to_string(other.localPort) });
    letGo();
    for (auto& c : clients)
        EXPECT_EQ(c->answers(1), std::vector<std::string> { "let go" });
}

TEST(WebListener, AnIdleConnectionEndsWhenItsKeepAliveRunsOut)
{
    Listener l(nullptr, 100, 100);
    ASSERT_TRUE(l.started);
    Client c(l.web.port(), false);
    ASSERT_TRUE(c.connected && c.ask());
    ASSERT_EQ(c.answers(1).size(), 1u);
    // The client waits up to its own bound for the listener to end it.
    EXPECT_TRUE(c.endedByListener());
    EXPECT_TRUE(vltest::pollUntil([&] { return l.web.parked() == 0; }));
    EXPECT_EQ(l.web.serving(), 0u);
}

TEST(WebListener, ABacklogThatThreadsKeepTakingStartsNoThreads)
{
    // One thread started at once, and one more only for a request that
    // waited 2 s while no thread took one, on a clock that moves only as
    // the test says: each /work request takes 1 s of it. Fifty at once: the
    // last ones wait their turn 50 s, while the thread takes one every
    // second; however slowly the machine runs the test, the thread is never
    // seen held 2 s.
    std::atomic<long long> clockMs { 0 };
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    bool release = false;
    auto letGo = [&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            release = true;
        }
        changed.notify_all();
    };
    Listener l(nullptr, 600000, 600000, [&](WebListener& web) {
        web.setPoolLimits(1, 2000);
        web.setPoolClock([&] {
            return std::chrono::steady_clock::time_point() + std::chrono::milliseconds(clockMs.load());
        });
        web.Get("/work", [&web, &clockMs](const httplib::Request&, httplib::Response& s) {
            clockMs += 1000;
            web.poolClockMoved();
            s.set_content("done", "text/plain");
        });
        web.Get("/hold", [&](const httplib::Request&, httplib::Response& s) {
            std::unique_lock<std::mutex> hold(lock);
            holding = true;
            changed.notify_all();
            changed.wait_for(hold, std::chrono::seconds(120), [&] { return release; });
            s.set_content("let go", "text/plain");
        });
    });
    ASSERT_TRUE(l.started);
    std::unique_ptr<void, std::function<void(void*)>> atEnd(&l, [&](void*) { letGo(); });
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 50; ++i) {
        clients.push_back(std::make_unique<Client>(l.web.port(), false));
        ASSERT_TRUE(clients.back()->connected);
    }
    for (auto& c : clients)
        ASSERT_TRUE(c->send("GET /work HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    for (auto& c : clients)
        ASSERT_EQ(c->answers(1), std::vector<std::string> { "done" });
    // The thread kept taking requests: waiting requests were no reason for
    // more. (A thread for every request that had waited that long made one
    // every 2 s of the backlog.)
    EXPECT_EQ(l.web.threads(), 1u);

    // The rule does start one when the thread is held: a request that waits
    // behind a silent answer is served once 2 s have passed on the clock.
    Client holder(l.web.port(), false);
    ASSERT_TRUE(holder.connected && holder.send("GET /hold HTTP/1.1\r\n\r\n"));
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(60), [&] { return holding; }));
    }
    EXPECT_EQ(l.web.threads(), 1u);
    Client other(l.web.port(), false);
    ASSERT_TRUE(other.connected && other.ask());
    auto answered = std::async(std::launch::async, [&] { return other.answers(1); });
    // The request may reach the pool after a move: the clock moves again
    // until it is served.
    for (int i = 0; i < 600 && answered.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready;
         ++i) {
        clockMs += 2000;
        l.web.poolClockMoved();
    }
    EXPECT_EQ(answered.get(), std::vector<std::string> { std::to_string(other.localPort) });
    EXPECT_GE(l.web.threads(), 2u);
    letGo();
    EXPECT_EQ(holder.answers(1), std::vector<std::string> { "let go" });
}

TEST(WebConnection, AnAnswerLeavesWithItsHeadInOneWrite)
{
    // What the connection writes, one record per write it makes: a
    // sequenced-packet socket keeps the records apart.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";
    struct Case {
        const char* what;
        std::vector<std::string> writes; // as cpp-httplib makes them
        std::vector<std::string> records; // what leaves, write by write
    };
    const std::string large(20000, 'x');
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::vector<Case> cases = {
        { "a head and its body", { head, "body" }, { head + "body" } },
        { "a head without a body", { head }, { head } },
        { "an interim head goes at once", { interim }, { interim } },
        { "a large body after its head", { head, large }, { head, large } },
        { "bytes that are not a head", { "body", "more" }, { "body", "more" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        int size = 1 << 20;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        {
            WebConnection conn(fds[0], nullptr);
            conn.startRequest();
            for (const std::string& w : c.writes)
                ASSERT_EQ(conn.write(w.data(), w.size()), ssize_t(w.size()));
            if (c.writes.size() == 1 && c.writes[0] == interim) {
                // Sent before the request is answered.
                char buffer[256];
                EXPECT_EQ(::recv(fds[1], buffer, sizeof(buffer), MSG_DONTWAIT), ssize_t(interim.size()));
                EXPECT_TRUE(conn.flushHeld());
                EXPECT_EQ(::recv(fds[1], buffer, sizeof(buffer), MSG_DONTWAIT), -1);
                ::close(fds[1]);
                continue; // the connection closes its end
            }
            ASSERT_TRUE(conn.flushHeld());
        }
        std::vector<std::string> records;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            ssize_t n = ::recv(fds[1], buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n <= 0)
                break;
            records.emplace_back(buffer.data(), size_t(n));
        }
        ::close(fds[1]);
        EXPECT_EQ(records, c.records);
    }
}

TEST(WebListener, AnswersWithAndWithoutBodyReachTheClientWhole)
{
    TlsContext tls = makeSelfSignedContext("devsim test");
    for (bool https : { false, true }) {
        SCOPED_TRACE(https ? "HTTPS" : "HTTP");
        Listener l(https ? tls.get() : nullptr, 600000, 600000, [](WebListener& web) {
            web.Get("/empty", [](const httplib::Request&, httplib::Response& s) { s.status = 204; });
        });
        ASSERT_TRUE(l.started);
        Client c(l.web.port(), https);
        ASSERT_TRUE(c.connected);
        // A bodiless answer, then one with a body, on one connection: the
        // first is not held back for a body that never comes.
        ASSERT_TRUE(c.send("GET /empty HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        ASSERT_TRUE(c.send("GET /who HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        std::string me = std::to_string(c.localPort);
        EXPECT_EQ(c.answers(2), (std::vector<std::string> { "", me }));
    }
}

} // namespace web_listener_test
