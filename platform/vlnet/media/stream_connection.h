#pragma once
// What a stream connection of the stand-in does whatever it carries (live
// streams, record play, talks, downloads): a TCP connection of its own to the device
// of a media login, logged in as kind "stream", that sends one open request
// and then carries the device's messages to the caller's handlers.
//
// Threads:
// - the network work runs on the runtime's I/O thread;
// - the handlers run on the login connection's callback thread (its
//   dispatch thread), one at a time and in order, through the connection's
//   own queue: shut until the start call opens it (openGate, the start's
//   last step), emptied for good by stop(), which waits for a handler still
//   running unless it runs on that thread (a stop from inside a handler).
// - counted messages (frames, audio blocks) go to the handler in the
//   buffer they were read into, without a copy. At most kMaxPending wait
//   for the handler; at the bound nothing more is read from the socket
//   until the handler has caught up halfway, so the device feels the
//   back-pressure through TCP.
// - a counted handler that answers 0 holds the connection: no further task
//   runs and nothing more is read until requestData(). A requestData()
//   that finds it not held leaves one credit, which lets the next hold
//   through at once (a player may drain and ask before the handler has
//   answered). One that answers less than 0 wants the same message again:
//   it stays first and the connection holds until requestData() (no credit
//   lets it through).
#include "media/stream_link.h"
#include "session/runtime.h"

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

class StreamConnection : public std::enable_shared_from_this<StreamConnection>
{
public:
    static constexpr int kMaxPending = 48;

    virtual ~StreamConnection();
    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    int handle() const { return m_handle; }
    int loginHandle() const { return m_target.loginHandle; }

    // Starts connecting (I/O thread).
    void begin();
    // Lets handlers run; the start call's last step.
    void openGate();
    // Ends the connection: no handler runs once it has returned (inside one
    // of its own handlers: once that handler returns).
    void stop();
    // Releases a connection its handler holds (or leaves a credit).
    void requestData();
    // Waits until no handler of the connection runs (at once on the
    // callback thread, inside one).
    void waitForHandler();

    // The most counted messages that ever waited for the handler.
    int peakPending() const { return m_peakPending.load(); }

protected:
    // How a connection came to an end.
    enum class End {
        Failed, // not reached, no answer in time, a bad greeting, a refused login
        Refused, // the device refused the open request (it sent its reason)
        Lost, // the connection failed or carried what is not of the protocol
    };

    // `kind` names the connection in log lines; `openLimitMs` bounds the
    // way from connecting to the device's answer to the open request.
    StreamConnection(int handle, StreamTarget target, Runtime& runtime, const char* kind, int openLimitMs);

    // ---- What each kind adds (I/O thread) ----
    // The open request's command and its payload.
    virtual std::uint16_t openCommand() const = 0;
    virtual std::vector<std::uint8_t> openPayload() const = 0;
    // A message the device may send before its answer to the open request
    // (its reason for a refusal), handled as an open connection's would be.
    virtual bool comesBeforeOpen(std::uint16_t /*command*/) const { return false; }
    // A message of the open connection (no reply).
    virtual void onMessage(std::uint16_t command, std::vector<std::uint8_t> payload) = 0;
    // What the log lines add after the handle ("ch 1 stream 0").
    virtual std::string describe() const = 0;
    // The data of the device's answer to the open request, before onOpened.
    virtual void onOpenAnswer(const std::vector<std::uint8_t>& /*data*/) { }
    virtual void onOpened() { }
    // True when the connection is to connect again after it ended (not
    // stopped); it then waits the reconnect interval.
    virtual bool reconnects(bool /*wasOpen*/) { return false; }
    // The connection has ended for good (not when stopped): what the
    // caller is told. `wasOpen`: the open request had been taken.
    virtual void finished(End how, bool wasOpen) = 0;
    // A caller's write (write(.., true)) left the queue: written or dropped.
    virtual void callerWriteDone(std::size_t /*bytes*/) { }
    // Under m_lock, for peaks of a kind: the count of counted messages
    // waiting once one more is queued.
    virtual void notePending(int /*pending*/, bool /*held*/) { }
    // Under m_lock, as stop() begins.
    virtual void stopping() { }

    // ---- For the kinds ----
    // Queues a handler. A counted one gives its answer (0 holds, less than
    // 0 holds with the message kept first); the rest answer nothing.
    void deliverCounted(std::function<int()> run);
    void deliver(std::function<void()> run);
    // I/O thread: queues a frame to write.
    void write(std::vector<std::uint8_t> frame, bool caller = false);
    // I/O thread: the open request was taken and the socket is open.
    bool isOpen() const;
    bool stopped();
    // Under m_lock.
    bool stoppedLocked() const { return m_stopped; }

    const int m_handle;
    const StreamTarget m_target;
    const Settings m_settings;
    const char* const m_kind;
    boost::asio::io_context& m_io;
    CallbackThread& m_callbacks;

    // Guards the queue, and what the kinds share with their callers.
    std::mutex m_lock;
    std::condition_variable m_idle;

private:
    enum class Phase { Connecting, AwaitHello, AwaitLogin, AwaitOpen, Open, Waiting, Closed };
    struct Task {
        std::function<int()> run;
        bool counted = false;
    };
    struct Write {
        std::vector<std::uint8_t> frame;
        bool caller = false;
    };

    // I/O thread.
    void connect();
    void readHeader(unsigned generation);
    void onFrame(std::uint16_t command, std::uint16_t flags, std::uint32_t sequence,
        std::vector<std::uint8_t> payload);
    void onHello(const std::vector<std::uint8_t>& payload);
    void onLoginReply(const std::vector<std::uint8_t>& payload);
    void onOpenReply(const std::vector<std::uint8_t>& payload);
    void ended(End how, const std::string& why);
    void keepalive(unsigned generation);
    void pumpWrites();
    void closeSocket();
    void resumeReading();
    bool readingPaused() const;

    // Any thread.
    void queue(Task task);
    void startDrainLocked();
    void drain();

    const int m_openLimitMs;

    // I/O thread only.
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    boost::asio::steady_timer m_keepalive;
    Phase m_phase = Phase::Connecting;
    unsigned m_generation = 0;
    bool m_readPaused = false; // a header read waits for room
    std::uint32_t m_sequence = 0;
    std::uint32_t m_loginSequence = 0;
    std::uint32_t m_openSequence = 0;
    std::array<std::uint8_t, 16> m_header {};
    std::deque<Write> m_writes;
    bool m_writing = false;

    std::atomic<int> m_pending { 0 };
    std::atomic<int> m_peakPending { 0 };
    std::atomic<bool> m_heldFlag { false }; // m_held, for the I/O thread

    // Guarded by m_lock.
    bool m_stopped = false;
    bool m_gateOpen = false;
    bool m_draining = false;
    bool m_inCallback = false;
    bool m_held = false;
    bool m_credit = false;
    std::deque<Task> m_queue;
};

// Raises `peak` to `value` when it is higher.
void raisePeak(std::atomic<int>& peak, int value);

} // namespace vlnet
