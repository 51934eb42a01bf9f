#pragma once
// The dialog pages' tests without devices: a login session whose web
// requests go to a loopback web interface (machine_test::LoopbackWeb). The
// session's own login goes to a loopback port that never answers; a web
// login reply fed to it gives the session its cookie, token and the
// loopback port. The loopback ports serve the lab tests too.
#include "ShellTestEnv.h"
#include "devices/GKDevice.h"
#include "operations/tests/LoopbackWeb.h"

#include <arpa/inet.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace pages_test
{

using machine_test::LoopbackWeb;

// A loopback port whose connections the kernel completes and nobody reads;
// at 127.0.0.1 and a free port, or at another loopback address and port
// where a test needs a second device.
class SilentPort
{
public:
    explicit SilentPort(const char* ip = "127.0.0.1", int port = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        ::inet_pton(AF_INET, ip, &a.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 16);
        socklen_t size = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size);
        m_port = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(m_fd); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return m_port; }

protected:
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// A loopback port that takes each connection and closes it at once.
class ClosingPort : public SilentPort
{
public:
    ClosingPort()
        : m_thread([this] {
            for (;;) {
                const int c = ::accept(fd(), nullptr, nullptr);
                if (c < 0)
                    return;
                ::close(c);
            }
        })
    {
    }
    ~ClosingPort()
    {
        // Ends the accept; the port's socket closes after the thread.
        ::shutdown(fd(), SHUT_RDWR);
        m_thread.join();
    }

private:
    std::thread m_thread;
};

inline ShellTestOptions edition(int number, int protocol = 0)
{
    ShellTestOptions o;
    o.edition = number;
    o.curpro = protocol;
    return o;
}

inline const QString kUser = QStringLiteral("admin");
inline const QString kPassword = QStringLiteral("Admin_123");

// Logs `s` in over the web (the protocol setting must be 0, or the edition
// one of the web interface) with requests going to `webPort`.
inline void webSession(GKDevice& s, const SilentPort& silent, unsigned webPort)
{
    s.login(QStringLiteral("127.0.0.1"), silent.port(), kUser, kPassword);
    const std::string reply = R"({"status": "success", "info": {"cookie": "c=1", "token": "t1", )"
                              R"("is_https": false, "port": )"
        + std::to_string(webPort) + "}}";
    GKDevice::loginStatusCallback(reply.c_str(), &s);
    ASSERT_EQ(s.state(), 101);
}

// The path of a request LoopbackWeb received, and its body.
inline QByteArray pathOf(const QByteArray& request)
{
    return request.mid(5, request.indexOf(' ', 5) - 5);
}
inline QByteArray bodyOf(const QByteArray& request)
{
    return request.mid(request.indexOf("\r\n\r\n") + 4);
}

// A transfer-key answer of one "base_salt" entry (seq 3) and the cipher it
// gives for kPassword.
inline const QByteArray kSalt = "AAECAwQFBgcICQoLDA0ODw==";
inline QByteArray saltEntry()
{
    return R"({"type":"base_salt","key":")" + kSalt + R"(","iter":1000,"seq":3})";
}
inline QByteArray keyReply(const QByteArray& lists)
{
    return R"({"result":"success","data":{"Key_lists":[)" + lists + "]}}";
}

// VLNet started for the suite with times that do not run out in a test.
class PageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        setenv("VLNET_CONNECT_TIMEOUT_MS", "60000", 1);
        setenv("VLNET_REPLY_TIMEOUT_MS", "60000", 1);
        VLNetInit();
    }
    static void TearDownTestSuite() { VLNetRelease(); }

    SilentPort silent;
};

} // namespace pages_test
