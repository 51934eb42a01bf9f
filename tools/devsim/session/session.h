#pragma once
// One session of the session server (session_server.h): a client's
// connection to one device, from HELLO to its close. It reads the client's
// frames one at a time, answers the session's own commands (login, ping,
// logout), hands the others to the commands and stream kinds the modules
// added, and writes every frame the device sends through one queue, where
// the device's fault modes act on all of them alike. Private to the session
// room. Run on the I/O thread.
#include "session/param_messages.h" // QuietStep
#include "session/session_server.h"
#include "wire.h"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace devsim
{

class SessionServer::Session : public std::enable_shared_from_this<Session>
{
public:
    using Clock = std::chrono::steady_clock;

    Session(SessionServer& server, boost::asio::ip::tcp::socket socket, int device, int number,
        std::string ip, std::string peer);

    int device() const { return m_device; }
    // Logged in for device messages: a stream's session is not.
    bool loggedIn() const { return m_loggedIn && !m_streamLogin; }
    Clock::time_point lastActivity() const { return m_lastActivity; }

    void start();
    void sendMessage(std::int32_t id, const std::vector<std::uint8_t>& data);
    // Ends the session. `graceful`: the client reads an orderly end (the
    // device closed it); otherwise the connection is reset.
    void close(bool graceful, const char* why);
    // Ends the session once the frames it has queued are sent: the answer
    // to a request that moved the device is among them.
    void finish(const char* why);

private:
    friend class SessionSink;

    void log(const std::string& text);
    Faults faults() const;
    void readHeader();
    void note(const char* what, std::uint32_t seq, Json::Value detail);
    void reply(const vlwire::Header& h, std::int32_t result, const void* data = nullptr, std::size_t n = 0);

    // One handler per command the session itself takes, and whether it
    // needs a session that has logged in.
    using Handler = void (Session::*)(const vlwire::Header& h);
    struct Command {
        std::uint16_t command;
        bool needsLogin;
        Handler handle;
    };
    static const Command* commandOf(std::uint16_t command);
    void handle(const vlwire::Header& h);
    SessionRequest request(std::shared_ptr<StreamSink> sink);

    void onPing(const vlwire::Header& h);
    void onLogout(const vlwire::Header& h);
    void onLogin(const vlwire::Header& h);
    void onUnknown(const vlwire::Header& h);
    // The login status of `user` proving `digest` (loginStatus); on success
    // the session is logged in as that user.
    int admit(const std::string& user, const std::string& digest, bool stream);
    // A stream kind's opening command: a session logged in as kind
    // "stream" carries one stream of one kind; a media login takes none.
    void onStreamOpen(const vlwire::Header& h, const StreamKind& kind);
    // A frame of the client's for the stream this session carries (a talk's
    // audio, a download's pause); not noted (the stream counts it).
    void onStreamFollow(const vlwire::Header& h, const StreamKind& kind);
    // A command a module added (SessionServer::addCommand).
    void onAddedCommand(const vlwire::Header& h, const SessionCommand& command);
    // A frame of an outcome that comes later (LaterFrame), once its delay
    // after the reply has passed.
    void sendLater(LaterFrame frame);
    // The reply `frame`, `delayMs` after now, unless the session has ended
    // first (SessionRequest::replyDelayMs).
    void replyLater(std::vector<std::uint8_t> frame, int delayMs);
    // The reply `frame` and what `asked` does after it (afterSent,
    // whenQuiet, endAfterReply, taken out of it) once the device's held
    // answers are released, unless the session has ended first
    // (SessionRequest::holdReply).
    void holdReply(std::vector<std::uint8_t> frame, SessionRequest& asked);
    // Runs `step` once this session has had no request (pings aside) for
    // kQuietMs, or when it ends first; a later step replaces one still
    // waiting (it carries the newer settings).
    void whenQuiet(QuietStep step);
    void armQuiet();

    // Every frame the device sends goes through here, so the fault modes act
    // on all of them alike.
    void send(std::vector<std::uint8_t> frame);
    void pump();
    // Sources waiting for room (SessionSink::whenWaitingAtMost) that have it
    // now.
    void wakeWriters();

    struct Out {
        Clock::time_point due;
        std::vector<std::uint8_t> bytes;
    };

    SessionServer& m_server;
    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    int m_device;
    int m_number;
    std::string m_ip;
    std::string m_peer;
    std::string m_nonce;
    std::string m_loginPassword;
    std::string m_user;
    bool m_loggedIn = false;
    bool m_streamLogin = false; // logged in as kind "stream"
    bool m_streaming = false; // carries its stream or talk
    StreamFollow m_follow; // takes the client's frames of the stream it carries
    std::uint16_t m_followKind = 0; // the opening command of that stream's kind
    SessionLocals m_locals; // what modules keep for this session
    bool m_closed = false;
    bool m_writing = false;
    bool m_closeAfterFlush = false;
    bool m_resetAfterFlush = false; // as m_closeAfterFlush, by a reset (SessionRequest::cutReply)
    bool m_answering = false; // inside a command that may move the device, before its reply is queued
    std::function<void()> m_afterFlush; // runs once the queued frames are sent
    boost::asio::steady_timer m_quietTimer;
    QuietStep m_quietStep; // runs once the session is quiet (whenQuiet)
    Clock::time_point m_lastRequest; // the last request but a ping
    std::string m_closeWhy;
    Clock::time_point m_lastActivity;
    std::array<std::uint8_t, vlwire::kHeaderSize> m_header {};
    std::vector<std::uint8_t> m_payload;
    std::deque<Out> m_out;
    std::vector<std::pair<std::size_t, std::function<void()>>> m_writable; // SessionSink::whenWaitingAtMost
    std::map<std::uint32_t, std::shared_ptr<boost::asio::steady_timer>> m_later; // LaterFrame, by key
    std::vector<std::shared_ptr<boost::asio::steady_timer>> m_lateReplies; // replyLater
};

} // namespace devsim
