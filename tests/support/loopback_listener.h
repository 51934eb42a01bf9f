#pragma once
// A TCP listener on loopback, on a port the system picks: a test's own
// stand-in for a device that takes connections and does with them what
// the test needs (answers nothing, answers late).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vltest
{

// The listening socket, -1 where none could be made; its port in `port`.
// `backlog`: connections the kernel holds before the test accepts them. The
// socket is not handed to programs the test starts.
inline int listenOnLoopback(unsigned& port, int backlog = 8)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return fd;
}

} // namespace vltest
