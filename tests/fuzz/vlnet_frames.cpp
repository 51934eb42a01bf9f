// The VLNet stand-in's frame reader (Session::readFrame) on a real session:
// a device on a loopback port sends the input as a byte stream, cut into
// pieces anywhere, and then ends it. Whatever the stream, the session takes
// the frames it holds (the greeting, the login's answer, messages, answers
// to nothing asked), hands on messages whole, and closes its end once the
// device has ended the stream, without holding on to it.
//   input: as stream_peer.h describes
#include "stream_peer.h"
#include "vlnet.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

std::atomic<int> g_messageBytes { 0 };

void VLNET_CALL onStatus(int32_t, void*)
{
}

void VLNET_CALL onMessage(uint16_t, const char* data, int32_t length, void*)
{
    if (length < 0 || (length > 0 && !data))
        std::abort();
    // Every byte handed on is readable (the sanitizers check it).
    int sum = 0;
    for (int32_t i = 0; i < length; ++i)
        sum += static_cast<unsigned char>(data[i]);
    g_messageBytes += sum & 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A session that drops reconnects by itself; not within one input.
    ::setenv("VLNET_RECONNECT_MS", "600000", 1);
    ::setenv("VLNET_CONNECT_TIMEOUT_MS", "20000", 1);
    if (!VLNetInit())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const vlfuzz::SplitStream stream(in);
    vlfuzz::LoopbackListener device;

    VLNET_CONNECTION_START_EX start;
    std::memset(&start, 0, sizeof start);
    start.address = "127.0.0.1";
    start.port = device.port();
    start.user = "admin";
    start.password = "Admin_123";
    start.status_callback = &onStatus;
    start.message_callback = &onMessage;
    int handle = VLNetConnectionStartEx(&start);
    if (handle == 0)
        std::abort();
    const int fd = device.accept(20000);
    if (fd < 0)
        std::abort();
    vlfuzz::writeInPieces(fd, stream);
    ::shutdown(fd, SHUT_WR);
    std::string sent;
    // The session closes its end once the stream has ended.
    if (!vlfuzz::readUntilClosed(fd, sent, 20000)) {
        std::fprintf(stderr, "the session held on to a stream that had ended\n");
        std::abort();
    }
    ::close(fd);
    VLNetConnectionStop(&handle);
    return 0;
}
