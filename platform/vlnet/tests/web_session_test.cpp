// The web session of the stand-in against a device web interface of the
// test's own on loopback, which answers when the test lets it: a session the
// device opened ends with the connection, whatever phase the login was in,
// and one whose heartbeat went unanswered is logged out before the next
// login opens another. Sessions that wait hold no thread of the process,
// and logins held up by their device do not hold up the others.
#include "events.h"
#include "support/poll.h"
#include "support/thread_count.h"
#include "vlnet.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

using vltest::Events;
using vltest::startV1;

namespace
{

// A device's web interface that logs in without Digest and notes, in
// order, the logins it answered ("login N", whose cookie is "session=N")
// and the logouts with the cookie they carried ("logout session=N").
class FakeWebDevice
{
public:
    // `closeAfterEachAnswer`: the device keeps no connection open for a
    // next request.
    explicit FakeWebDevice(bool closeAfterEachAnswer = false)
    {
        if (closeAfterEachAnswer)
            m_server.set_keep_alive_max_count(1);
        // Its answers' head and body go out at once, as a device's do: with
        // Nagle's wait the body waited for the client's delayed
        // acknowledgement, 40 ms an exchange.
        m_server.set_tcp_nodelay(true);
        // Logins the test holds up keep their threads: room for many.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(kDeviceThreads); };
        m_server.set_socket_options([this](socket_t s) {
            int yes = 1;
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            m_listenFd = s;
        });
        // Noted as they come, before they are answered: the client sends its
        // next request only once it has the answer.
        m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_requests.emplace_back(req.path, req.remote_port);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.Post("/API/Login/Range", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"result":"success","data":{"http_port":)" + std::to_string(port)
                    + R"(,"https_port":0,"activated":true}})",
                "application/json");
        });
        m_server.Post("/API/Web/Login", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> hold(m_lock);
            const int n = ++m_logins;
            m_changed.notify_all();
            m_changed.wait(hold, [&] { return m_closing || n <= m_loginsLetGo; });
            m_journal.push_back("login " + std::to_string(n));
            res.set_header("Set-Cookie", "session=" + std::to_string(n) + "; Path=/; HttpOnly");
            res.set_header("X-csrftoken", "token" + std::to_string(n));
            res.set_content(R"({"result":"success","data":{}})", "application/json");
        });
        m_server.Post("/API/Web/Heartbeat", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_heartbeatsLost)
                res.set_content(std::string(5 << 20, ' '), "application/json"); // too large: no answer
            else
                res.set_content(R"({"result":"success","data":{}})", "application/json");
        });
        m_server.Post("/API/Web/Logout", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_journal.push_back("logout " + req.get_header_value("Cookie"));
            }
            m_changed.notify_all();
            res.set_content(R"({"result":"success","data":{}})", "application/json");
        });
        for (const char* path : { "/API/Login/DeviceInfo/Get", "/API/Login/ChannelInfo/Get" })
            m_server.Post(path, [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"({"result":"success","data":{}})", "application/json");
            });
        port = m_server.bind_to_any_port("127.0.0.1");
        // The server listens with a queue of 5: dozens of logins at once
        // overflowed it, and a connect the kernel dropped came again only
        // seconds later. Listening again only widens the queue.
        ::listen(m_listenFd, kDeviceThreads);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~FakeWebDevice()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_closing = true;
        }
        m_changed.notify_all();
        m_server.stop();
        m_thread.join();
    }

    // Logins are answered up to the n-th; later ones wait.
    void letLoginsGo(int n)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_loginsLetGo = n;
        }
        m_changed.notify_all();
    }
    void loseHeartbeats(bool lost)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_heartbeatsLost = lost;
    }
    int loginsAsked()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_logins;
    }
    std::vector<std::string> journal()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_journal;
    }
    // Every request, in the order they came: its path and the client's
    // port of the connection it came over.
    std::vector<std::pair<std::string, int>> requests()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_requests;
    }
    bool noted(const std::string& entry)
    {
        const auto j = journal();
        return std::find(j.begin(), j.end(), entry) != j.end();
    }

    int port = 0;
    static constexpr int kDeviceThreads = 64;

private:
    httplib::Server m_server;
    socket_t m_listenFd = -1;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_logins = 0;
    int m_loginsLetGo = 1 << 30;
    bool m_heartbeatsLost = false;
    bool m_closing = false;
    std::vector<std::string> m_journal;
    std::vector<std::pair<std::string, int>> m_requests;
};

// The stand-in started with these times for one test.
class Stand
{
public:
    Stand(const char* keepaliveMs, const char* replyTimeoutMs)
    {
        setenv("VLNET_RECONNECT_MS", "50", 1);
        setenv("VLNET_CONNECT_TIMEOUT_MS", "30000", 1);
        setenv("VLNET_REPLY_TIMEOUT_MS", replyTimeoutMs, 1);
        setenv("VLNET_KEEPALIVE_MS", keepaliveMs, 1);
        VLNetInit();
    }
    ~Stand() { VLNetRelease(); }
};

// Stops the connection when a test ends early, before its events go.
struct StopAtEnd {
    int& handle;
    ~StopAtEnd() { VLNetConnectionStop(&handle); }
};

constexpr int kBoundMs = 60000; // generous, for a loaded machine

// Connections of many web sessions, stopped when the test ends.
struct Sessions {
    std::vector<std::unique_ptr<Events>> events;
    std::vector<int> handles;
    ~Sessions()
    {
        for (std::size_t i = 0; i < handles.size(); ++i) {
            VLNetConnectionStop(&handles[i]);
            events[i]->stopped = true;
        }
    }
    int start(int port)
    {
        events.push_back(std::make_unique<Events>());
        const int h = startV1(*events.back(), "127.0.0.1", "admin", "secret", VLNET_PROTOCOL_HTTP, port);
        handles.push_back(h);
        return h;
    }
};

} // namespace

TEST(WebSession, AStopWhileTheDeviceAnswersTheLoginStillEndsTheSessionItOpened)
{
    Stand stand("60000", "60000");
    FakeWebDevice device;
    device.letLoginsGo(0);
    Events ev;
    int h = startV1(ev, "127.0.0.1", "admin", "secret", VLNET_PROTOCOL_HTTP, device.port);
    StopAtEnd stop { h };
    ASSERT_NE(h, 0);
    // The login has reached the device, which opens the session and answers
    // only once the connection has been stopped.
    ASSERT_TRUE(vltest::pollUntil([&] { return device.loginsAsked() == 1; }, kBoundMs));
    // The status reaches the caller on the stand-in's own thread, which a
    // loaded machine may not have run yet; a stop drops what is not yet
    // delivered, so the test lets it arrive before stopping.
    ASSERT_TRUE(ev.waitStatus(VLNET_STATUS_CONNECTING, kBoundMs));
    VLNetConnectionStop(&h);
    ev.stopped = true;
    device.letLoginsGo(1);
    EXPECT_TRUE(vltest::pollUntil([&] { return device.noted("logout session=1"); }, kBoundMs))
        << "the session the stopped login opened was never logged out";
    EXPECT_EQ(device.journal(), (std::vector<std::string> { "login 1", "logout session=1" }));
    EXPECT_EQ(ev.late.load(), 0);
    EXPECT_EQ(ev.statusList(), std::vector<int> { VLNET_STATUS_CONNECTING });
}

TEST(WebSession, ASessionWhoseHeartbeatWentUnansweredIsLoggedOutBeforeTheNextLogin)
{
    Stand stand("100", "60000");
    FakeWebDevice device;
    Events ev;
    int h = startV1(ev, "127.0.0.1", "admin", "secret", VLNET_PROTOCOL_HTTP, device.port);
    StopAtEnd stop { h };
    ASSERT_NE(h, 0);
    ASSERT_TRUE(ev.waitStatus(VLNET_STATUS_HTTP_LOGIN, kBoundMs));
    device.letLoginsGo(1); // the next login waits
    device.loseHeartbeats(true);
    ASSERT_TRUE(ev.waitStatus(VLNET_STATUS_CONNECTION_LOST, kBoundMs));
    ASSERT_TRUE(vltest::pollUntil([&] { return device.loginsAsked() == 2; }, kBoundMs));
    device.loseHeartbeats(false);
    device.letLoginsGo(2);
    ASSERT_TRUE(vltest::pollUntil(
        [&] {
            const auto s = ev.statusList();
            return std::count(s.begin(), s.end(), VLNET_STATUS_HTTP_LOGIN) == 2;
        },
        kBoundMs));
    VLNetConnectionStop(&h);
    ev.stopped = true;
    EXPECT_TRUE(vltest::pollUntil([&] { return device.noted("logout session=2"); }, kBoundMs));
    EXPECT_EQ(device.journal(),
        (std::vector<std::string> { "login 1", "logout session=1", "login 2", "logout session=2" }));
    EXPECT_EQ(ev.late.load(), 0);
}

TEST(WebSession, EachExchangeOfALoginHasAConnectionOfItsOwnWhetherTheDeviceKeepsItOpenOrNot)
{
    const std::vector<std::string> login
        = { "/API/Login/Range", "/API/Web/Login", "/API/Login/DeviceInfo/Get", "/API/Login/ChannelInfo/Get" };
    for (const bool deviceCloses : { false, true }) {
        SCOPED_TRACE(deviceCloses ? "the device closes after each answer" : "the device keeps connections");
        Stand stand("60000", "60000");
        FakeWebDevice device(deviceCloses);
        Events ev;
        int h = startV1(ev, "127.0.0.1", "admin", "secret", VLNET_PROTOCOL_HTTP, device.port);
        StopAtEnd stop { h };
        ASSERT_NE(h, 0);
        ASSERT_TRUE(ev.waitStatus(VLNET_STATUS_HTTP_LOGIN, kBoundMs));
        VLNetConnectionStop(&h);
        ev.stopped = true;
        ASSERT_TRUE(
            vltest::pollUntil([&] { return device.requests().size() >= login.size() + 1; }, kBoundMs));
        std::vector<std::string> paths;
        std::set<int> ports;
        for (const auto& [path, port] : device.requests()) {
            paths.push_back(path);
            if (path != "/API/Web/Logout")
                ports.insert(port);
        }
        std::vector<std::string> expected = login;
        expected.push_back("/API/Web/Logout");
        EXPECT_EQ(paths, expected);
        // A connection the device keeps open could still bring bytes of an
        // earlier answer after the next request went out: each request has
        // its own.
        EXPECT_EQ(ports.size(), login.size());
    }
}

TEST(WebSession, SessionsThatWaitHoldNoThreadOfTheProcess)
{
    if (vltest::threadCount() < 0)
        GTEST_SKIP() << "the system does not tell the process's threads";
    Stand stand("600000", "60000");
    FakeWebDevice device;
    // One web session to start the stand-in's threads, then many, each
    // logged in before the next starts: they wait for their keep-alive
    // period, a thread each if a waiting session held one.
    Sessions sessions;
    ASSERT_NE(sessions.start(device.port), 0);
    ASSERT_TRUE(sessions.events.back()->waitStatus(VLNET_STATUS_HTTP_LOGIN, kBoundMs));
    const int before = vltest::threadCount();
    constexpr int kSessions = 40;
    for (int n = 0; n < kSessions; ++n) {
        ASSERT_NE(sessions.start(device.port), 0);
        ASSERT_TRUE(sessions.events.back()->waitStatus(VLNET_STATUS_HTTP_LOGIN, kBoundMs)) << "session " << n;
    }
    // A step may still be ending when the next session starts, which then
    // takes a thread of its own: a few, never one a session.
    EXPECT_LT(vltest::threadCount() - before, kSessions / 2);
}

TEST(WebSession, LoginsHeldUpByTheirDeviceDoNotHoldUpTheOthers)
{
    Stand stand("600000", "60000");
    FakeWebDevice device;
    device.letLoginsGo(0);
    // More logins than the threads the stand-in starts at once: each holds
    // its thread until the device answers, and every one reaches the device.
    constexpr int kSessions = 48;
    static_assert(kSessions < FakeWebDevice::kDeviceThreads, "the device takes every login at once");
    Sessions sessions;
    for (int n = 0; n < kSessions; ++n)
        ASSERT_NE(sessions.start(device.port), 0);
    EXPECT_TRUE(vltest::pollUntil([&] { return device.loginsAsked() == kSessions; }, kBoundMs))
        << device.loginsAsked() << " of " << kSessions << " logins reached the device";
    device.letLoginsGo(kSessions);
    for (int n = 0; n < kSessions; ++n)
        EXPECT_TRUE(sessions.events[n]->waitStatus(VLNET_STATUS_HTTP_LOGIN, kBoundMs)) << "session " << n;
}
