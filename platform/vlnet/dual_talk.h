#pragma once
// A two-way talk of the stand-in (VLNetStartDualtalk): a TCP connection of
// its own to the device of a media login, logged in as kind "stream", that
// opens a talk with one channel and carries audio both ways, and the
// device's statuses and texts (PROTOCOL.md, "Two-way talk").
//
// Threads:
// - the network work runs on the runtime's I/O thread; the start call
//   waits for the device's answer to TALK_OPEN (open()).
// - the handlers run on the login connection's callback thread, one at a
//   time and in order, through the talk's own queue: shut until the start
//   call opens it (openGate), emptied for good by stop(), which waits for a
//   handler still running unless it runs on that thread.
// - device audio: at most kMaxPendingBlocks wait for the data handler; at
//   the bound the talk reads no more from its socket until the handler has
//   caught up halfway.
// - caller audio (send, any thread): at most kMaxSendBlocks blocks (and
//   kMaxSendBytes) wait to be written; a block past the bound is refused
//   and dropped, never queued.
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

class DualTalk : public std::enable_shared_from_this<DualTalk>
{
public:
    static constexpr int kMaxPendingBlocks = 48;
    static constexpr int kMaxSendBlocks = 32;
    static constexpr std::size_t kMaxSendBytes = 1024 * 1024;

    using Target = StreamTarget;

    // Copies the request and its text.
    DualTalk(int handle, Target target, const VLNET_DUALTALK_REQUEST& request, Runtime& runtime);
    ~DualTalk();
    DualTalk(const DualTalk&) = delete;
    DualTalk& operator=(const DualTalk&) = delete;

    int handle() const { return m_handle; }
    int loginHandle() const { return m_target.loginHandle; }

    // Connects, logs in and opens the talk; true once the device took it,
    // false when it refused, could not be reached, or the talk was stopped
    // meanwhile. Not on the I/O thread.
    bool open();
    // Lets handlers run; the start call's last step.
    void openGate();
    // Ends the talk: no handler runs once it has returned (inside one of
    // its own handlers: once that handler returns).
    void stop();
    // Queues a block of the caller's audio; false when refused.
    bool send(const char* data, std::int32_t length);

private:
    enum class Phase { Connecting, AwaitHello, AwaitLogin, AwaitOpen, Talking, Closed };

    // I/O thread.
    void connect();
    void readHeader(unsigned generation);
    void onFrame(std::uint16_t command, std::uint16_t flags, std::uint32_t sequence,
        std::vector<std::uint8_t> payload);
    void onHello(const std::vector<std::uint8_t>& payload);
    void onLoginReply(const std::vector<std::uint8_t>& payload);
    void onOpenReply(const std::vector<std::uint8_t>& payload);
    void ended(const std::string& why);
    void keepalive(unsigned generation);
    void write(std::vector<std::uint8_t> frame, bool audio);
    void pumpWrites();
    void closeSocket();
    void resumeReading();

    // Any thread.
    void settle(bool taken);
    void deliver(std::function<void()> fn, bool block);
    void drain();
    void blockHandled();
    bool stopped();

    const int m_handle;
    const Target m_target;
    const std::string m_text; // the request text, which m_request points into
    VLNET_DUALTALK_REQUEST m_request;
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
    bool m_closeSeen = false; // the device sent VLNET_TALK_CLOSED
    std::uint32_t m_sequence = 0;
    std::uint32_t m_loginSequence = 0;
    std::uint32_t m_openSequence = 0;
    std::array<std::uint8_t, 16> m_header {};
    std::deque<std::pair<std::vector<std::uint8_t>, bool>> m_writes; // frame, is caller audio
    bool m_writing = false;

    std::atomic<int> m_pendingBlocks { 0 };

    // Guarded by m_lock.
    std::mutex m_lock;
    std::condition_variable m_idle;
    int m_openResult = 0; // 0 waiting, 1 taken, -1 not
    bool m_stopped = false;
    bool m_gateOpen = false;
    bool m_draining = false;
    bool m_inCallback = false;
    bool m_sendOpen = false; // caller audio is taken
    int m_sendBlocks = 0; // caller blocks queued and not written
    std::size_t m_sendBytes = 0;
    std::deque<std::pair<std::function<void()>, bool>> m_queue; // task, is device audio
};

// The table of talks, by handle (numbered apart from connections and
// streams). 0 while not running, for a login that is not a media login
// that is up, or when the device does not take the talk.
int startDualtalk(int loginHandle, const VLNET_DUALTALK_REQUEST& request);
// 1, or 0 for an unknown talk.
int stopDualtalk(int* talk);
int sendDualtalk(int talk, const char* data, std::int32_t length);
// Ends every talk of a login (its connection stops) or every talk (the
// last VLNetRelease).
void stopTalksOf(int loginHandle);
void stopAllTalks();

} // namespace vlnet
