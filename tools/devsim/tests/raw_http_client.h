#pragma once
// A bare HTTP/1.1 client of devsim's web listener over TCP, with TLS or
// without: the test writes the bytes (a request in the pieces it chooses,
// each piece one write and over TLS one record, or several requests at
// once) and reads the answers as they come. How the listener takes a
// request that arrives in parts or several at once, which connection an
// answer comes on, and when the listener ends a connection, are seen as a
// client sees them; an HTTP library would hide all three.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace devsim_test
{

class RawHttpClient
{
public:
    struct Answer {
        int status = 0; // 0: the connection ended or stayed silent first
        std::string body;
    };

    // Connects to `ip`:`port`; every read and write gives up after
    // `waitSeconds`, so that a connection the listener forgot fails the
    // test instead of hanging it. `noDelay`: each write leaves at once, in
    // a segment of its own.
    RawHttpClient(const std::string& ip, int port, bool tls, int waitSeconds, bool noDelay = false)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval wait { waitSeconds, 0 };
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
        if (noDelay) {
            int yes = 1;
            setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        }
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(std::uint16_t(port));
        inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
        connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
        if (connected && tls) {
            m_ctx = SSL_CTX_new(TLS_client_method());
            m_ssl = SSL_new(m_ctx);
            SSL_set_fd(m_ssl, m_fd);
            connected = SSL_connect(m_ssl) == 1;
        }
        sockaddr_in me {};
        socklen_t length = sizeof(me);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&me), &length);
        localPort = ntohs(me.sin_port);
    }
    ~RawHttpClient()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        if (m_ctx)
            SSL_CTX_free(m_ctx);
        ::close(m_fd);
    }
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    // One write (over TLS one record).
    bool send(const std::string& piece)
    {
        if (m_ssl)
            return SSL_write(m_ssl, piece.data(), int(piece.size())) == int(piece.size());
        return ::send(m_fd, piece.data(), piece.size(), MSG_NOSIGNAL) == ssize_t(piece.size());
    }

    // The next answer (a head without Content-Length has no body).
    Answer answer()
    {
        for (;;) {
            const std::size_t head = m_in.find("\r\n\r\n");
            if (head != std::string::npos) {
                Answer a;
                a.status = std::atoi(m_in.c_str() + m_in.find(' ') + 1);
                std::size_t length = 0;
                const std::size_t at = m_in.find("Content-Length: ");
                if (at != std::string::npos && at < head)
                    length = std::stoul(m_in.substr(at + 16));
                if (m_in.size() >= head + 4 + length) {
                    a.body = m_in.substr(head + 4, length);
                    m_in.erase(0, head + 4 + length);
                    return a;
                }
            }
            if (!readSome())
                return {};
        }
    }

    // The bodies of the next `count` answers; fewer when the connection
    // ends or stays silent.
    std::vector<std::string> answers(std::size_t count)
    {
        std::vector<std::string> bodies;
        while (bodies.size() < count) {
            Answer a = answer();
            if (a.status == 0)
                break;
            bodies.push_back(std::move(a.body));
        }
        return bodies;
    }

    // The next `count` bytes as they come, whatever they are; fewer when
    // the connection ends or stays silent.
    std::string bytes(std::size_t count)
    {
        while (m_in.size() < count && readSome()) { }
        std::string out = m_in.substr(0, count);
        m_in.erase(0, out.size());
        return out;
    }

    // Whether the listener ends the connection (within the client's wait).
    bool endedByListener()
    {
        while (readSome()) { }
        return m_ended;
    }

    bool connected = false;
    int localPort = -1;

private:
    bool readSome()
    {
        char buffer[4096];
        const int n
            = m_ssl ? SSL_read(m_ssl, buffer, sizeof(buffer)) : int(::recv(m_fd, buffer, sizeof(buffer), 0));
        if (n > 0) {
            m_in.append(buffer, std::size_t(n));
            return true;
        }
        // An orderly close, a reset or a failed TLS read; the client's own
        // time-out is none of them.
        const bool timedOut = errno == EAGAIN || errno == EWOULDBLOCK;
        if (m_ssl)
            m_ended = SSL_get_error(m_ssl, n) != SSL_ERROR_SYSCALL || !timedOut;
        else
            m_ended = n == 0 || !timedOut;
        return false;
    }

    int m_fd = -1;
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    std::string m_in;
    bool m_ended = false;
};

} // namespace devsim_test
