#pragma once
// A connection that carried a change ends with a reset at its close
// (SO_LINGER 0), never in order: a request whose answer did not come may
// still wait in its send queue, and on a lossy link TCP would resend it
// after the caller gave up and looked at what the device holds, so that a
// change reached the device after it was judged not taken. The reset drops
// it. Without the option the connection still works; it only ends in order.
#if defined(_WIN32)
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace vlsys
{

// `socket`: the platform's socket (an int here, a SOCKET on Windows).
template <typename Socket> inline void resetAtClose(Socket socket)
{
    linger reset {};
    reset.l_onoff = 1;
    reset.l_linger = 0;
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
}

} // namespace vlsys
