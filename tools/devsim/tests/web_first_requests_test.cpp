// The first requests a simulator's web listener parses, on two of its
// threads at once. A program of its own: cpp-httplib makes some of its
// tables on the first request of the process, and in a program of many
// tests an earlier one would have made them. Run under the thread checker,
// which fails the program on a race, it catches tables made on one thread
// and read on another without an order the checker can see.
#include "support/poll.h"
#include "web/web_listener.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace web_first_requests_test
{

using namespace devsim;

namespace
{

// A plain TCP client on 127.0.0.1 that sends one request and reads what
// comes until the answer's body `expect` has or the connection ends.
class Client
{
public:
    explicit Client(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A listener that never answers fails the test instead of hanging it.
        timeval wait { 30, 0 };
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    }
    ~Client() { ::close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool send(const std::string& out)
    {
        return ::send(m_fd, out.data(), out.size(), MSG_NOSIGNAL) == ssize_t(out.size());
    }
    bool receives(const std::string& expect)
    {
        std::string in;
        char buffer[4096];
        while (in.find(expect) == std::string::npos) {
            ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return false;
            in.append(buffer, size_t(n));
        }
        return true;
    }

    bool connected = false;

private:
    int m_fd = -1;
};

} // namespace

// The first request's handler holds its thread; the second request is
// parsed on another thread meanwhile, and nothing the listener does orders
// it after the first one's parse: only the library's own guard of its
// tables does, which the checker cannot see. So that the test itself orders
// nothing between the two (the checker takes a connect as ordered before
// its accept), it learns that the first is held from a flag it reads
// without synchronizing, and stays off the listener's counters.
TEST(WebListenerFirstRequests, TwoThreadsParseTheFirstRequestsOfTheProcessAtOnce)
{
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<bool> held { false };
    bool release = false;
    WebListener web(0, nullptr, [](const std::string&) { return true; });
    web.Get("/hold", [&](const httplib::Request&, httplib::Response& s) {
        held.store(true, std::memory_order_relaxed);
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::seconds(120), [&] { return release; });
        s.set_content("let go", "text/plain");
    });
    web.Get("/now",
        [](const httplib::Request&, httplib::Response& s) { s.set_content("at once", "text/plain"); });
    std::string error;
    ASSERT_TRUE(web.start(&error)) << error;
    auto letGo = [&] {
        {
            std::lock_guard<std::mutex> hold(lock);
            release = true;
        }
        changed.notify_all();
    };
    // A held handler ends before the listener, however the test ends.
    std::unique_ptr<void, std::function<void(void*)>> atEnd(&web, [&](void*) { letGo(); });

    Client first(web.port());
    ASSERT_TRUE(first.connected && first.send("GET /hold HTTP/1.1\r\nHost: h\r\n\r\n"));
    ASSERT_TRUE(vltest::pollUntil([&] { return held.load(std::memory_order_relaxed); }, 60000));
    Client second(web.port());
    ASSERT_TRUE(second.connected && second.send("GET /now HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_TRUE(second.receives("at once"));
    letGo();
    EXPECT_TRUE(first.receives("let go"));
    web.close();
}

} // namespace web_first_requests_test
