// The web session of the stand-in against a device web interface of the
// test's own on loopback, which answers when the test lets it: a session the
// device opened ends with the connection, whatever phase the login was in,
// and one whose heartbeat went unanswered is logged out before the next
// login opens another.
#include "events.h"
#include "support/poll.h"
#include "vlnet.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <string>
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
    FakeWebDevice()
    {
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
    bool noted(const std::string& entry)
    {
        const auto j = journal();
        return std::find(j.begin(), j.end(), entry) != j.end();
    }

    int port = 0;

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_logins = 0;
    int m_loginsLetGo = 1 << 30;
    bool m_heartbeatsLost = false;
    bool m_closing = false;
    std::vector<std::string> m_journal;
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
