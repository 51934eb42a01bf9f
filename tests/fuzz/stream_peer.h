#pragma once
// The far end of a byte stream for the targets that fuzz a framing reader
// over a real socket (loopback TCP or a UNIX socket): the input's stream is
// written in pieces of lengths the input chooses, so that the reader sees
// frames cut anywhere, then the writing side is shut and everything the
// reader sends back is read until it closes its end.
//   first byte: n (low four bits), then n piece lengths (1 to 256 bytes
//   each, used in turn), then the stream
#include "../support/loopback_listener.h"
#include "fuzz.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vlfuzz
{

// A stream and the lengths of the pieces it is written in.
struct SplitStream {
    std::vector<std::size_t> pieces;
    std::string bytes;

    explicit SplitStream(Input& in)
    {
        const int n = in.byte() & 0x0F;
        for (int i = 0; i < n; ++i)
            pieces.push_back(std::size_t(in.byte()) + 1);
        if (pieces.empty())
            pieces.push_back(4096);
        bytes = in.rest();
    }
};

// Waits up to `ms` for `events` on `fd`, or for the peer's end or an error
// (which the next read or write then reports); false on time-out. The
// fuzzer's own timer interrupts waits every second: they are resumed.
inline bool waitFor(int fd, short events, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p { fd, events, 0 };
        const int n = ::poll(&p, 1, int(std::max<long long>(left.count(), 0)));
        if (n > 0)
            return (p.revents & (events | POLLERR | POLLHUP)) != 0;
        if (n == 0 || errno != EINTR || left.count() <= 0)
            return false;
    }
}

// Writes the stream in its pieces; false once the reader has gone.
inline bool writeInPieces(int fd, const SplitStream& s)
{
    std::size_t at = 0;
    for (std::size_t i = 0; at < s.bytes.size(); ++i) {
        std::size_t left = std::min(s.pieces[i % s.pieces.size()], s.bytes.size() - at);
        while (left > 0) {
            if (!waitFor(fd, POLLOUT, 10000))
                return false;
            const ssize_t n = ::send(fd, s.bytes.data() + at, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            at += std::size_t(n);
            left -= std::size_t(n);
        }
        // A chance for the reader to take the piece before the next comes.
        sched_yield();
    }
    return true;
}

// Reads what the reader sends until it closes its end (true), or until
// `ms` pass without that (false: the reader held on to a stream that had
// ended). `reset` tells a connection reset (what was in flight may be lost)
// from an orderly close.
inline bool readUntilClosed(int fd, std::string& out, int ms, bool* reset = nullptr)
{
    if (reset)
        *reset = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buffer[65536];
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitFor(fd, POLLIN, int(left.count())))
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            return true;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        if (n < 0 && errno == ECONNRESET && reset)
            *reset = true;
        if (n < 0) {
            if (errno != ECONNRESET)
                std::fprintf(stderr, "stream_peer: read failed: %s\n", std::strerror(errno));
            return errno == ECONNRESET;
        }
        if (out.size() < (64u << 20))
            out.append(buffer, std::size_t(n));
    }
}

// Connects `fd` to `address`; a connect the fuzzer's timer interrupts goes
// on by itself and is waited for.
inline bool connectTo(int fd, const sockaddr* address, socklen_t size)
{
    if (::connect(fd, address, size) == 0)
        return true;
    if (errno != EINTR || !waitFor(fd, POLLOUT, 20000))
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// A TCP listener on a loopback port.
class LoopbackListener
{
public:
    LoopbackListener()
    {
        unsigned port = 0;
        m_fd = vltest::listenOnLoopback(port, 4);
        m_port = std::uint16_t(port);
    }
    ~LoopbackListener() { ::close(m_fd); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return m_port; }
    // The next connection, or -1 when none comes within `ms`.
    int accept(int ms)
    {
        if (!waitFor(m_fd, POLLIN, ms))
            return -1;
        int fd = -1;
        do
            fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        return fd;
    }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

} // namespace vlfuzz
