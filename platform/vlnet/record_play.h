#pragma once
// A record-play stream of the stand-in (VLNetStartRecordPlayV2): a TCP
// connection of its own to the device of a media login, logged in as kind
// "stream", that opens one channel's recordings with PLAY_OPEN and carries
// their frames, playback messages and texts (PROTOCOL.md, "Record play").
//
// Threads:
// - the network work runs on the runtime's I/O thread;
// - the handlers run on the login connection's callback thread, one at a
//   time and in order, through the stream's own queue: shut until the
//   start call opens it (openGate), emptied for good by stop(), which waits
//   for a handler still running unless it runs on that thread.
// - flow control: a frame handler that answers 0 holds the stream: no
//   further task of the queue runs and nothing more is read from the socket
//   until requestData(). A requestData() that finds the stream not held
//   leaves one credit, which lets the next hold through at once (the player
//   may drain and ask before the handler has answered).
// - at most kMaxPendingFrames frames wait for the handler; at the bound the
//   stream reads no more until the handler has caught up halfway.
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

class RecordPlayStream : public std::enable_shared_from_this<RecordPlayStream>
{
public:
    static constexpr int kMaxPendingFrames = 48;

    using Target = StreamTarget;

    // Copies the request and its texts.
    RecordPlayStream(int handle, Target target, const VLNET_RECORD_PLAY_REQUEST& request, Runtime& runtime);
    ~RecordPlayStream();
    RecordPlayStream(const RecordPlayStream&) = delete;
    RecordPlayStream& operator=(const RecordPlayStream&) = delete;

    int handle() const { return m_handle; }
    int loginHandle() const { return m_target.loginHandle; }

    void begin();
    void openGate();
    // Ends the stream: no handler runs once it has returned (inside one of
    // its own handlers: once that handler returns).
    void stop();
    // VLNetReqRecordData.
    void requestData();

private:
    enum class Phase { Connecting, AwaitHello, AwaitLogin, AwaitOpen, Streaming, Closed };
    struct Task {
        std::function<int()> run; // a frame's answer; 1 for the rest
        bool frame = false;
    };

    // I/O thread.
    void connect();
    void readHeader(unsigned generation);
    void onFrame(std::uint16_t command, std::uint16_t flags, std::uint32_t sequence,
        std::vector<std::uint8_t> payload);
    void onHello(const std::vector<std::uint8_t>& payload);
    void onLoginReply(const std::vector<std::uint8_t>& payload);
    void onOpenReply(const std::vector<std::uint8_t>& payload);
    // The connection ended: reports `state` (0: none) unless the device has
    // reported the close itself.
    void ended(std::int32_t state, const std::string& why);
    void keepalive(unsigned generation);
    void write(std::vector<std::uint8_t> frame);
    void pumpWrites();
    void closeSocket();
    void resumeReading();
    bool readingPaused() const;
    // What a connection lost reports: 300 once open, else 305.
    std::int32_t lostState() const;

    // Any thread.
    void deliver(Task task);
    void drain();
    void startDrainLocked();
    bool stopped();
    void emitMessage(std::int32_t code);

    const int m_handle;
    const Target m_target;
    const std::string m_text; // the request text
    const std::string m_types; // the record-type text
    VLNET_RECORD_PLAY_REQUEST m_request;
    const Settings m_settings;
    boost::asio::io_context& m_io;
    CallbackThread& m_callbacks;

    // I/O thread only.
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    boost::asio::steady_timer m_keepalive;
    Phase m_phase = Phase::Connecting;
    unsigned m_generation = 0;
    bool m_readPaused = false;
    bool m_closeReported = false; // the device sent 300 itself
    std::uint32_t m_sequence = 0;
    std::uint32_t m_loginSequence = 0;
    std::uint32_t m_openSequence = 0;
    std::array<std::uint8_t, 16> m_header {};
    std::deque<std::vector<std::uint8_t>> m_writes;
    bool m_writing = false;

    std::atomic<int> m_pendingFrames { 0 };
    std::atomic<bool> m_heldFlag { false }; // m_held, for the I/O thread

    // Guarded by m_lock.
    std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_stopped = false;
    bool m_gateOpen = false;
    bool m_draining = false;
    bool m_inCallback = false;
    bool m_held = false;
    bool m_credit = false;
    std::deque<Task> m_queue;
};

// The table of record-play streams, by handle. Refused (0) while not
// running or for a login that is not a media login that is up.
int startRecordPlay(int loginHandle, const VLNET_RECORD_PLAY_REQUEST& request);
// 1, or 0 for an unknown stream.
int stopRecordPlay(int* handle);
int requestRecordData(int handle);
// Ends every record-play stream of a login, or every one.
void stopRecordPlaysOf(int loginHandle);
void stopAllRecordPlays();

} // namespace vlnet
