#pragma once
// A live stream of the stand-in (VLNetStartPreviewV1): a TCP connection of
// its own to the device of a media login, logged in as kind "stream", that
// opens one channel's stream and carries its frames, states and texts
// (PROTOCOL.md, "Live streams"). One connection per stream, so that TCP
// carries the flow control of each.
//
// Threads:
// - the network work runs on the runtime's I/O thread;
// - the handlers run on the login connection's callback thread (its
//   dispatch thread), one at a time and in order, through the stream's own
//   queue: shut until the start call opens it (openGate, the start's last
//   step), emptied for good by stop(), which waits for a handler still
//   running unless it runs on that thread (a stop from inside a handler).
// - frames go to the handler in the buffer they were read into, without a
//   copy. At most kMaxPendingFrames wait for the handler; at the bound the
//   stream reads no more from its socket until the handler has caught up
//   halfway, so the device feels the back-pressure through TCP.
#include "runtime.h"
#include "stream_link.h"
#include "vlnet.h"

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vlnet
{

class PreviewStream : public std::enable_shared_from_this<PreviewStream>
{
public:
    static constexpr int kMaxPendingFrames = 48;

    using Target = StreamTarget;

    // Copies the request and its text.
    PreviewStream(int handle, Target target, const VLNET_PREVIEW_REQUEST& request, Runtime& runtime);
    ~PreviewStream();
    PreviewStream(const PreviewStream&) = delete;
    PreviewStream& operator=(const PreviewStream&) = delete;

    int handle() const { return m_handle; }
    int loginHandle() const { return m_target.loginHandle; }

    // Starts connecting (I/O thread).
    void begin();
    // Lets handlers run; the start call's last step.
    void openGate();
    // Ends the stream: no handler runs once it has returned (inside one of
    // its own handlers: once that handler returns).
    void stop();

    // The most frames that ever waited for the handler (the benchmark's
    // figure), and frames dropped for want of room.
    int peakPending() const { return m_peakPending.load(); }

private:
    enum class Phase { Connecting, AwaitHello, AwaitLogin, AwaitOpen, Streaming, Waiting, Closed };

    // I/O thread.
    void connect();
    void readHeader(unsigned generation);
    void onFrame(std::uint16_t command, std::uint16_t flags, std::uint32_t sequence,
        std::vector<std::uint8_t> payload);
    void onHello(const std::vector<std::uint8_t>& payload);
    void onLoginReply(const std::vector<std::uint8_t>& payload);
    void onOpenReply(const std::vector<std::uint8_t>& payload);
    // The connection ended or failed: with auto connect a stream that was
    // open connects again; otherwise it reports `state` (0: none) and ends.
    void ended(std::uint32_t state, const std::string& why);
    void keepalive(unsigned generation);
    void write(std::vector<std::uint8_t> frame);
    void pumpWrites();
    void closeSocket();
    void resumeReading();

    // Any thread.
    void deliver(std::function<void()> fn, bool frame);
    void drain();
    void frameHandled();
    bool stopped();
    void emitState(std::uint32_t code);

    const int m_handle;
    const Target m_target;
    const std::string m_text; // the request text, which m_request points into
    VLNET_PREVIEW_REQUEST m_request;
    const Settings m_settings;
    boost::asio::io_context& m_io;
    CallbackThread& m_callbacks;

    // I/O thread only.
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    boost::asio::steady_timer m_keepalive;
    Phase m_phase = Phase::Connecting;
    unsigned m_generation = 0;
    bool m_everOpen = false;
    bool m_reconnecting = false; // auto connect after a drop: failed attempts retry
    bool m_readPaused = false; // a header read waits for room
    std::uint32_t m_sequence = 0;
    std::uint32_t m_loginSequence = 0;
    std::uint32_t m_openSequence = 0;
    std::array<std::uint8_t, 16> m_header {};
    std::deque<std::vector<std::uint8_t>> m_writes;
    bool m_writing = false;

    std::atomic<int> m_pendingFrames { 0 };
    std::atomic<int> m_peakPending { 0 };

    // Guarded by m_lock.
    std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_stopped = false;
    bool m_gateOpen = false;
    bool m_draining = false;
    bool m_inCallback = false;
    std::deque<std::pair<std::function<void()>, bool>> m_queue; // task, is a frame
};

// The table of live streams, by handle (numbered apart from connections).
// Refused (0) while not running or for a login that is not a media login
// that is up.
int startPreview(int loginHandle, const VLNET_PREVIEW_REQUEST& request);
// 1, or 0 for an unknown stream.
int stopPreview(int* stream);
// Ends every stream of a login (its connection stops) or every stream
// (the last VLNetRelease).
void stopPreviewsOf(int loginHandle);
void stopAllPreviews();

} // namespace vlnet
