#include "sys/receive_buffer.h"

#if defined(__linux__)
#include <linux/sock_diag.h>
#include <sys/socket.h>
#endif

namespace vlsys
{

int size_receive_buffer(boost::asio::ip::udp::socket& socket)
{
    using option = boost::asio::ip::udp::socket::receive_buffer_size;
    boost::system::error_code ignored;
    socket.set_option(option(kReceiveBufferBytes), ignored);
    option granted;
    socket.get_option(granted, ignored);
#if defined(__linux__)
    // The system quietly cuts the size to its cap; the forcing option
    // passes the cap for privileged programs and fails for others.
    if (granted.value() < kReceiveBufferBytes) {
        const int size = kReceiveBufferBytes;
        if (::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0)
            socket.get_option(granted, ignored);
    }
#endif
    return ignored ? 0 : granted.value();
}

std::optional<unsigned> dropped_datagrams(boost::asio::ip::udp::socket& socket)
{
#if defined(__linux__) && defined(SO_MEMINFO)
    unsigned info[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof info;
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_MEMINFO, info, &size) == 0
        && size > SK_MEMINFO_DROPS * sizeof info[0])
        return info[SK_MEMINFO_DROPS];
#else
    (void)socket;
#endif
    return std::nullopt;
}

} // namespace vlsys
