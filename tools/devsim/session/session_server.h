#pragma once
// The device side of VLNet-protocol sessions (platform/vlnet/PROTOCOL.md).
// One listening socket per port, on the wildcard address: with every device
// address local in the lab's "lan" namespace, the address a client reached
// names the device. The session port takes every device; a device's own
// media port takes that device as well.
#include "model/log.h"
#include "model/store.h"
#include "session/port_listeners.h"
#include "session/remote_tests.h"
#include "session/thumbnail_deletes.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <json/value.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace devsim
{

class StreamSink;

// A command of a session that a module adds (SessionServer::addCommand):
// it gets the session's device and user and the request's payload, fills
// `note` (its entry in the device's `received` list, noted under the
// command's name) and `data` (the reply's data), names what it did in `log`
// (logged with the result when not empty; as it is without `logResult`)
// and returns the reply's result word. `sink` sends the session's own
// frames: those sent while the command runs leave before its reply, later
// ones after it.
//
// A command whose outcome comes later puts the frame that carries it in
// `later`: the session sends it on its own (sequence 0, not a reply)
// `delayMs` after the reply, unless the session has ended or a later
// request of the session named its `key` in `cancel` first.
struct LaterFrame {
    std::uint16_t command = 0;
    std::vector<std::uint8_t> payload;
    int delayMs = 0;
    std::uint32_t key = 0;
};

// What modules keep for one session (a firmware image under way, the
// replies of its remote tests): made on first use, dropped as the session
// ends.
class SessionLocals
{
public:
    template <class T> T& get()
    {
        std::shared_ptr<void>& slot = m_values[std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }
    void clear() { m_values.clear(); }

private:
    std::map<std::type_index, std::shared_ptr<void>> m_values;
};

struct SessionRequest {
    DeviceStore& store;
    int device;
    const std::string& user;
    const std::vector<std::uint8_t>& payload;
    const std::string& nonce; // the session's HELLO nonce
    const std::string& loginPassword; // what the session logged in with: it keys sealed records
    SessionLocals& locals;
    std::shared_ptr<StreamSink> sink;
    Json::Value note = Json::Value(Json::objectValue);
    std::vector<std::uint8_t> data {};
    std::string log {};
    bool logResult = true;
    std::vector<LaterFrame> later {};
    std::vector<std::uint32_t> cancel {};
    // Whole frames sent right after the reply (a device message it asked
    // for).
    std::vector<std::vector<std::uint8_t>> after {};
    // Runs once the reply has been sent (a reboot it announced); what it
    // returns, when not empty, is logged.
    std::function<std::string()> afterSent {};
    // Runs once the session has had no request (pings aside) for kQuietMs
    // after the reply, or as it ends first; a later one replaces one still
    // waiting.
    std::function<void(DeviceStore& store, int device)> whenQuiet {};
    // The session ends once its reply has been sent.
    bool endAfterReply = false;
    // Set: no reply; the connection is reset for this reason.
    const char* resetWhy = nullptr;
    // The device's fault for its reply, once it has acted on the request
    // (Faults::ParamFault): none sent; half of it sent, then the
    // connection reset; sent this much later (the session goes on
    // meanwhile); or held until the `release` command, with what the
    // device does after its reply (afterSent, whenQuiet, endAfterReply),
    // while the session goes on.
    bool swallowReply = false;
    bool cutReply = false;
    int replyDelayMs = 0;
    bool holdReply = false;
};
using SessionCommand = std::function<std::int32_t(SessionRequest& request)>;

// The name a request's reply fault is noted by ("answer_fault"): "drop",
// "reset", "hold" or "late".
const char* answerFaultName(const SessionRequest& request);

// The frame of device message `id` carrying `data`.
std::vector<std::uint8_t> messageFrame(std::int32_t id, const std::vector<std::uint8_t>& data);

// The device end of a live stream: a session logged in as kind "stream"
// that took STREAM_OPEN carries one stream's frames, states and texts
// (media/live_streams.h). Run on the I/O thread.
class StreamSink
{
public:
    virtual ~StreamSink() = default;
    // False once the session has ended.
    virtual bool open() const = 0;
    // A frame device -> client (STREAM_FRAME, STREAM_STATE, STREAM_TEXT).
    virtual void send(std::uint16_t command, const std::vector<std::uint8_t>& payload) = 0;
    // Frames queued and not yet written: TCP's back-pressure shows here.
    virtual std::size_t waiting() const = 0;
    // Runs `ready` once, on the I/O thread, as soon as no more than `most`
    // frames wait (posted at once when that holds already); never after the
    // session has ended. A source that sends as fast as the client takes
    // it waits here.
    virtual void whenWaitingAtMost(std::size_t most, std::function<void()> ready) = 0;
    // Ends the session: after what is queued (graceful), or by a reset.
    virtual void end(bool graceful, const char* why) = 0;
    // The session's number in the log and the `received` list.
    virtual int session() const = 0;
};

// A kind of stream a session logged in as kind "stream" carries: one of
// them, once its opening command was answered kOk (a media login takes
// none). The opener gets the request as for any command (the reply's data
// is `data`, sent on kOk only) and the sink that carries the stream; frames
// may follow only after the reply (post them), a refusal sends its state
// through the sink first. It sets `follow` to what takes the client's
// frames of the open stream (TALK_AUDIO, DOWNLOAD_PAUSE, ...). Run on the
// I/O thread.
using StreamFollow = std::function<void(std::uint16_t command, const std::vector<std::uint8_t>& payload)>;
using StreamOpener = std::function<std::int32_t(
    SessionRequest& request, const std::shared_ptr<StreamSink>& sink, StreamFollow& follow)>;
struct StreamKind {
    std::uint16_t open = 0; // the command that opens one
    std::string name; // its log line's word when the opener names nothing
    StreamOpener opener;
    // The client's frames of an open stream, and whether the device answers
    // them (kOk); not noted. A session that carries no stream of this kind
    // answers them kUnsupported.
    std::vector<std::uint16_t> follows {};
    bool answerFollows = false;
};

class SessionServer
{
public:
    SessionServer(boost::asio::io_context& io, DeviceStore& store, EventLog& log, std::uint16_t sessionPort);
    ~SessionServer();
    SessionServer(const SessionServer&) = delete;
    SessionServer& operator=(const SessionServer&) = delete;

    // Opens the listeners. Throws when the session port cannot be opened.
    void start();
    // Closes listeners and sessions. Run on the I/O thread.
    void stop();
    // Adds the handler of a command (before the server starts), for
    // sessions that have logged in unless `needsLogin` is false (a request
    // that carries its own credentials). The session's own commands (login,
    // ping, logout) are not replaced; a command nobody added is answered as
    // unknown.
    void addCommand(std::uint16_t command, bool needsLogin, SessionCommand handler);
    // Adds a kind of stream (before the server starts).
    void addStreamKind(StreamKind kind);
    // Serves a connection the caller accepted itself as a session of
    // `device` (the fuzz targets feed byte streams this way). A server that
    // was never started serves it without opening any listener. Run on the
    // I/O thread.
    void adopt(boost::asio::ip::tcp::socket socket, int device);

    // Sends device message `id` with `data` to every logged-in session of
    // the device; returns how many got it. Run on the I/O thread.
    int push(int device, std::int32_t id, const std::vector<std::uint8_t>& data);
    // Logged-in sessions of a device.
    int sessions(int device) const;
    std::uint16_t sessionPort() const { return m_sessionPort; }
    // How long a device that reboots by a remote test stays off the network.
    void setRebootMs(int ms) { m_rebootMs = ms; }
    int rebootMs() const { return m_rebootMs; }
    // How each device answers its remote tests (control command
    // `remote_test`).
    RemoteTestBoard& remoteTests() { return m_remoteTests; }
    // The thumbnails each device has deleted (remote test 426).
    ThumbnailDeletes& thumbnailDeletes() { return m_thumbnailDeletes; }
    // The user whose password a first-password request sets (--user).
    void setDefaultUser(std::string user) { m_defaultUser = std::move(user); }
    const std::string& defaultUser() const { return m_defaultUser; }

    class Session;

private:
    friend class Session;
    friend class SessionSink;
    void onStoreEvent(const StoreEvent& e);
    void syncListeners();
    // A connection a listener took: served as a session of the device whose
    // address it reached, or reset when no device answers there.
    void accepted(boost::asio::ip::tcp::socket socket, std::uint16_t port);
    void serve(boost::asio::ip::tcp::socket socket, int device, const std::string& ip,
        const std::string& peer, std::uint16_t port);
    void closed(const std::shared_ptr<Session>& s);
    void sweep();

    boost::asio::io_context& m_io;
    DeviceStore& m_store;
    EventLog& m_log;
    std::uint16_t m_sessionPort;
    int m_rebootMs = 30000;
    std::string m_defaultUser = "tavik";
    bool m_started = false;
    bool m_stopped = false;
    PortListeners m_listeners;
    std::set<std::shared_ptr<Session>> m_sessions;
    boost::asio::steady_timer m_sweep;
    int m_nextSession = 1;
    struct Added {
        bool needsLogin;
        SessionCommand handle;
    };
    std::map<std::uint16_t, Added> m_commands; // added by modules
    std::vector<StreamKind> m_streamKinds;
    RemoteTestBoard m_remoteTests;
    ThumbnailDeletes m_thumbnailDeletes;
    std::shared_ptr<bool> m_alive;
};

} // namespace devsim
