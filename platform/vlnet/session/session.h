#pragma once
// A media login of the stand-in: a TCP session with a simulated device over
// the VLNet protocol (PROTOCOL.md), its login, its reconnects and its
// requests. Callback delivery and the stop are the connection's
// (connection.h).
//
// Network work runs on the runtime's I/O thread.
#include "session/connection.h"
#include "session/decode.h"
#include "session/runtime.h"
#include "session/subscription.h"
#include "vlnet.h"
#include "wire.h"

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlnet
{

// Work another room keeps on each media session beside its requests: the
// device's frames of the room's commands, and the end of the work when the
// device forgets it (a drop, a reset) or the connection stops. A room adds
// its kind as the library loads (SessionPartAdded); every session makes one
// part of each kind, and hands its frames to it and ends it in the order of
// SessionPartPlace.
class SessionPart
{
public:
    virtual ~SessionPart() = default;
    // A frame of one of the kind's commands, no reply (I/O thread): the
    // delivery to run on the connection's callback thread, or nothing.
    virtual std::function<void()> onFrame(std::uint16_t command, const std::vector<std::uint8_t>& payload)
        = 0;
    // The session dropped or was reset (I/O thread): the device forgot the
    // work. The deliveries to run on the callback thread, in order.
    virtual std::vector<std::function<void()>> onCut() = 0;
    // The connection stops: nothing more is handed over; no wait.
    virtual void onStop() = 0;
};

// The kinds, in the order a drop, a reset or a stop ends them: the remote
// tests (params/remote_tests.h), the asynchronous JSON sets
// (params/json_pages.h), the thumbnail fetches (media/thumbnails.h).
enum class SessionPartPlace { RemoteTests, JsonSets, Thumbnails, Count };

struct SessionPartKind {
    SessionPartPlace place = SessionPartPlace::Count;
    std::vector<std::uint16_t> commands; // the frames it takes
    std::function<std::unique_ptr<SessionPart>(int login)> make;
};

// Adds a room's kind of session part as the library loads.
struct SessionPartAdded {
    explicit SessionPartAdded(SessionPartKind kind);
};

class Session : public Connection
{
public:
    Session(int handle, StartConfig config, boost::asio::ip::address address, Runtime& runtime);
    ~Session() override;

    void begin() override;

    bool deviceInfo(VLNET_DEVICE_INFO* out) override;
    bool simpleCommand(const VLNET_SIMPLE_CMD& cmd) override;
    bool evenCheck(std::int32_t word) override;
    void reset() override;
    // One request of the logged-in session and the device's answer (its
    // result word and data); nothing when the session is not up or no
    // answer came in time. Waits on the caller's thread.
    std::optional<Reply> exchange(std::uint16_t command, std::vector<std::uint8_t> payload);
    // Whether the calling thread's last exchange() (or device information,
    // simple command or check word) handed its request to the connection:
    // then the device may have acted on it even where no answer came (none
    // in the reply time, or the session dropped first). False when nothing
    // went out: the session was stopped or not up, or the wait ended before
    // the request was written, which then never is. Any thread, about its
    // own last request.
    static bool lastRequestSent();
    // The same without waiting: `done` runs once, with the answer or with
    // nothing (the session is not up, drops or stops, or no answer came in
    // the reply time), on the I/O thread or on the thread that stops the
    // session; it must not block. Any thread.
    using ReplyHandler = std::function<void(std::optional<Reply> reply)>;
    void exchangeAsync(std::uint16_t command, std::vector<std::uint8_t> payload, ReplyHandler done);
    // A record sealed for the device, and one the device sealed, opened,
    // under the HELLO nonce of the login in force and the login's password
    // (PROTOCOL.md, "Sealed records"); nothing before a login or when it
    // does not open. Any thread.
    std::optional<std::string> seal(std::string_view record);
    std::optional<std::string> open(std::string_view sealed);
    // Receives the device's upgrade status frames (on the I/O thread, in
    // the order they came) for the upgrade `owner`; dropping it takes
    // effect only for the same owner, so that a later upgrade's listener
    // stays. Any thread.
    using UpgradeListener = std::function<void(const vlwire::UpgradeStatus& status)>;
    void setUpgradeListener(int owner, UpgradeListener listener);
    void dropUpgradeListener(int owner);
    // This session's part of the kind `place` (its room's type). Any
    // thread; the part is the session's for its whole life.
    template <class Part> Part& part(SessionPartPlace place)
    {
        return static_cast<Part&>(*m_parts[std::size_t(place)]);
    }
    // Face subscriptions (face_alarms.cpp). askFace asks the device for a
    // subscription once the login is up (at once when it is), and every
    // login asks again for the connection's subscriptions, since a device
    // that comes back knows them no more. forgetFace tells the device one
    // ended; sendFaceParam sends a parameter text (false when the session
    // is stopped). Any thread; none waits.
    void askFace(const std::shared_ptr<Subscription>& subscription);
    void forgetFace(int number);
    bool sendFaceParam(int number, std::vector<std::uint8_t> text);
    // A buffer of `size` bytes for a request's payload, its content
    // unspecified: a payload buffer this session has sent before where one
    // is free. Large payloads sent one after another (firmware chunks of a
    // megabyte) then reuse their memory instead of taking, zeroing and
    // returning fresh pages for each. Any thread.
    std::vector<std::uint8_t> payloadBuffer(std::size_t size);
    // Where the session connects and as whom (live streams go there too).
    const boost::asio::ip::tcp::endpoint& endpoint() const { return m_endpoint; }
    const StartConfig& config() const { return m_config; }

protected:
    void cancelRequests() override
    {
        // Requests that went out end unanswered: the connection's close
        // that follows resets it (closeSocket).
        if (failPending())
            m_unanswered = true;
        for (auto& part : m_parts)
            if (part)
                part->onStop();
    }
    void closeTransport() override;

private:
    enum class Phase { Idle, Connecting, AwaitHello, AwaitLogin, Up, Waiting, Closed };
    struct Pending {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool ok = false;
        bool sent = false; // handed to the connection (lastRequestSent)
        bool abandoned = false; // the caller stopped waiting before it was sent
        std::int32_t result = 0;
        std::vector<std::uint8_t> data;
        ReplyHandler then; // an exchangeAsync's: runs once, when finished
    };
    // Runs the handler of a finished request, once.
    static void complete(const std::shared_ptr<Pending>& p);

    // I/O thread.
    void connect();
    void readFrame(unsigned generation);
    void onFrame(const vlwire::Header& h, std::vector<std::uint8_t> payload);
    void onHello(const std::vector<std::uint8_t>& payload);
    void onLoginReply(const std::vector<std::uint8_t>& payload);
    // FACE_STATUS, FACE_REPORT and FACE_ANSWER, handed to the
    // subscription's handler on the callback thread.
    void onFaceFrame(std::uint16_t command, const std::vector<std::uint8_t>& payload);
    void askFaceNow(const std::shared_ptr<Subscription>& subscription);
    void askAllFaces();
    void attemptFailed(const std::string& why);
    void lost(int status, const std::string& why);
    // A transport failure: a drop (with `status`) of a session that is up,
    // else a failed attempt.
    void failed(int status, const std::string& why);
    void scheduleReconnect();
    void keepalive(unsigned generation);
    // Sends a frame: its header and then its payload as handed over, in one
    // write of two buffers (the payload is not copied).
    void write(std::uint16_t command, std::uint32_t sequence, std::vector<std::uint8_t> payload);
    void pumpWrites();
    void closeSocket();

    // Any thread.
    std::shared_ptr<Pending> request(std::uint16_t command, std::vector<std::uint8_t> payload);
    // Fails every request still waiting for its answer; whether there was one.
    bool failPending();
    // Every part's onCut(), its deliveries run on the callback thread (I/O
    // thread).
    void cutParts();
    std::shared_ptr<Session> shared() { return std::static_pointer_cast<Session>(shared_from_this()); }

    boost::asio::io_context& m_io;
    boost::asio::ip::tcp::endpoint m_endpoint;

    // I/O thread only.
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    boost::asio::steady_timer m_keepalive;
    Phase m_phase = Phase::Idle;
    unsigned m_generation = 0;
    bool m_everUp = false; // reconnects are automatic once a login succeeded
    bool m_retrying = false; // in a reconnect cycle: failed attempts retry silently
    unsigned m_logins = 0; // successful logins so far
    std::uint32_t m_sequence = 0;
    std::uint32_t m_loginSequence = 0;
    std::chrono::steady_clock::time_point m_lastReceived;
    std::array<std::uint8_t, vlwire::kHeaderSize> m_header {};
    struct OutFrame {
        vlwire::HeaderBytes head;
        std::vector<std::uint8_t> payload;
    };
    std::deque<OutFrame> m_writes; // the front one is being written
    bool m_writing = false;
    // A request went out on the connection and its wait ended without an
    // answer (its time passed, or the caller stopped the session): the
    // connection closes with a reset (closeSocket), as it does while a
    // request still waits. Set by the caller's thread, taken by the I/O
    // thread.
    std::atomic<bool> m_unanswered { false };

    // Large payload buffers that have been sent, for payloadBuffer().
    std::mutex m_spareLock;
    std::vector<std::vector<std::uint8_t>> m_spares; // under m_spareLock

    std::mutex m_nonceLock; // guards m_loginNonce
    std::string m_loginNonce; // the HELLO nonce of the last login sent

    std::mutex m_upgradeLock; // guards m_upgradeListener
    UpgradeListener m_upgradeListener;
    int m_upgradeOwner = 0;

    std::mutex m_pendingLock;
    std::map<std::uint32_t, std::shared_ptr<Pending>> m_pending;

    std::array<std::unique_ptr<SessionPart>, std::size_t(SessionPartPlace::Count)> m_parts;
};

// The media-login session of `handle`, null for a handle of none: the device
// commands travel over a media login's session, and a login of the HTTP kinds
// speaks the web interface, which has none of them.
std::shared_ptr<Session> mediaSession(int handle);

} // namespace vlnet
