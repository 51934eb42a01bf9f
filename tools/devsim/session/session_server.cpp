/*
 * Implements the session server and its per-connection Session. The server listens on the session
 * port and on each device's media port. It keeps a connection only when the local address belongs
 * to an online device and the port is one that device serves, then creates a Session that sends
 * HELLO with a fresh nonce and reads frames one at a time. Each frame goes to a built-in command
 * (login, ping, logout), a module's added command or stream kind, or is answered as unknown. Every
 * outgoing frame passes through send and pump, a write queue with one write in flight that applies
 * the device's drop and delay faults. Store events close or finish sessions when their device goes
 * offline or moves, and a periodic sweep resets silent clients.
 */
#include "session/session_server.h"

#include "common/hex.h"
#include "common/json.h"
#include "model/log.h"
#include "session/login_request.h"
#include "session/port_listeners.h"
#include "session/session.h"
#include "session/session_sink.h"
#include "vlnet.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstring>

namespace devsim
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace
{

// A client that sends nothing for this long (keep-alives included) is gone.
constexpr auto kIdleLimit = std::chrono::seconds(60);

} // namespace

const char* answerFaultName(const SessionRequest& request)
{
    // Precedence is drop, then reset, then hold; any request with none of these flags set is named
    // "late".
    return request.swallowReply ? "drop" : request.cutReply ? "reset" : request.holdReply ? "hold" : "late";
}

std::vector<std::uint8_t> messageFrame(std::int32_t id, const std::vector<std::uint8_t>& data)
{
    // The body is the 4-byte message id followed by the data. For example, id 7 with 3 data bytes
    // gives a 7-byte body in a kMessage frame with flags and sequence 0.
    std::vector<std::uint8_t> body(4 + data.size());
    vlwire::putU32(body.data(), std::uint32_t(id));
    if (!data.empty())
        std::memcpy(body.data() + 4, data.data(), data.size());
    return vlwire::encode(vlwire::kMessage, 0, 0, body.data(), body.size());
}

SessionServer::Session::Session(
    SessionServer& server, tcp::socket socket, int device, int number, std::string ip, std::string peer)
    : m_server(server)
    , m_socket(std::move(socket))
    , m_timer(server.m_io)
    , m_device(device)
    , m_number(number)
    , m_ip(std::move(ip))
    , m_peer(std::move(peer))
    , m_quietTimer(server.m_io)
    , m_lastRequest(Clock::now())
    , m_lastActivity(Clock::now())
{
}

void SessionServer::Session::start()
{
    // The nonce is kept for admit, where loginStatus checks the client's digest against it.
    m_nonce = vlwire::randomHex(16);
    Json::Value hello(Json::objectValue);
    hello["proto"] = 1;
    hello["nonce"] = m_nonce;
    m_server.m_store.read(m_device, [&](const Device& d) {
        hello["serial"] = d.serial;
        hello["mac"] = d.mac;
        // A first password is sealed to this key (no password exists yet
        // to key a sealed record).
        hello["key"] = vlhex::to_hex(d.keys.publicKey.data(), d.keys.publicKey.size());
    });
    send(vlwire::encode(vlwire::kHello, 0, 0, vljson::write_compact(hello)));
    // HELLO is queued before the first read, so it is the first frame the client gets.
    readHeader();
}

void SessionServer::Session::sendMessage(std::int32_t id, const std::vector<std::uint8_t>& data)
{
    send(messageFrame(id, data));
}

void SessionServer::Session::close(bool graceful, const char* why)
{
    // Closing happens once; later calls return, including those from handlers that run after the
    // socket closed.
    if (m_closed)
        return;
    m_closed = true;
    boost::system::error_code ec;
    // A zero linger makes the close send a reset instead of an orderly end.
    if (!graceful)
        m_socket.set_option(asio::socket_base::linger(true, 0), ec);
    else
        m_socket.shutdown(tcp::socket::shutdown_both, ec);
    m_socket.close(ec);
    m_timer.cancel();
    m_quietTimer.cancel();
    m_writable.clear();
    for (auto& [key, timer] : m_later)
        timer->cancel();
    m_later.clear();
    for (auto& timer : m_lateReplies)
        timer->cancel();
    m_lateReplies.clear();
    m_locals.clear();
    if (m_quietStep) {
        // The session ended before its quiet time: the step waits no
        // longer, but runs outside this close (it may move the device,
        // which ends sessions).
        asio::post(
            m_server.m_io, [step = std::move(m_quietStep), &store = m_server.m_store, device = m_device] {
                step(store, device);
            });
        m_quietStep = nullptr;
    }
    log(std::string("session ") + std::to_string(m_number) + " closed (" + why + ")");
    // Only a non-stream login was counted in d.sessions by admit, so only that case gives the
    // count back.
    if (m_loggedIn) {
        if (!m_streamLogin)
            m_server.m_store.modify(m_device, [&](Device& d) { --d.sessions; });
        m_loggedIn = false;
    }
    // Removes the session from the server's set. Pending handlers hold their own shared pointer,
    // so the object outlives this call.
    m_server.closed(shared_from_this());
}

void SessionServer::Session::finish(const char* why)
{
    if (m_closed)
        return;
    m_closeWhy = why;
    m_closeAfterFlush = true;
    // A change this session is answering moved the device: its answer
    // is not queued yet, and must still leave before the close.
    if (!m_answering)
        pump();
}

void SessionServer::Session::log(const std::string& text)
{
    m_server.m_log.device(m_device, m_ip, text);
}

Faults SessionServer::Session::faults() const
{
    Faults f;
    // A copy taken under the store's read, so the session's faults follow changes made at any
    // time.
    m_server.m_store.read(m_device, [&](const Device& d) { f = d.faults; });
    return f;
}

void SessionServer::Session::readHeader()
{
    auto self = shared_from_this();
    // Each frame is read in two steps: the fixed-size header, then exactly h->length payload
    // bytes. Each handler holds self so the session lives until it runs, and checks m_closed
    // because close cancels pending reads with an error.
    asio::async_read(
        m_socket, asio::buffer(m_header), [this, self](boost::system::error_code ec, std::size_t) {
            if (m_closed)
                return;
            if (ec) {
                close(true, ec == asio::error::eof ? "client left" : ec.message().c_str());
                return;
            }
            auto h = vlwire::decodeHeader(m_header.data());
            if (!h) {
                close(false, "not the VLNet protocol");
                return;
            }
            // Only a header that decodes counts as activity for the idle sweep; the payload read
            // does not update it.
            m_lastActivity = Clock::now();
            m_payload.assign(h->length, 0);
            asio::async_read(m_socket, asio::buffer(m_payload),
                [this, self, hdr = *h](boost::system::error_code ec2, std::size_t) {
                    if (m_closed)
                        return;
                    if (ec2) {
                        close(true, ec2.message().c_str());
                        return;
                    }
                    try {
                        handle(hdr);
                    } catch (const std::exception& e) {
                        // Last resort: one client's frame must not end
                        // the simulator and every device in it.
                        close(false, (std::string("failed: ") + e.what()).c_str());
                        return;
                    }
                    // The next header is read only after this frame is handled, so frames are
                    // taken one at a time in order.
                    if (!m_closed)
                        readHeader();
                });
        });
}

void SessionServer::Session::note(const char* what, std::uint32_t seq, Json::Value detail)
{
    Received r;
    r.timeMs = unixTimeMs();
    r.transport = "session";
    r.session = m_number;
    r.what = what;
    // The detail always carries the request's sequence number and the peer address, besides what
    // the handler put in it.
    detail["seq"] = seq;
    detail["peer"] = m_peer;
    r.detail = std::move(detail);
    m_server.m_store.noteReceived(m_device, std::move(r));
}

void SessionServer::Session::reply(
    const vlwire::Header& h, std::int32_t result, const void* data, std::size_t n)
{
    send(vlwire::encodeReply(h.command, h.sequence, result, data, n));
}

const SessionServer::Session::Command* SessionServer::Session::commandOf(std::uint16_t command)
{
    // None of the built-in commands needs a login: login must run first, and ping and logout are
    // answered at any time.
    static const Command kCommands[] = {
        { vlwire::kLogin, false, &Session::onLogin },
        { vlwire::kPing, false, &Session::onPing },
        { vlwire::kLogout, false, &Session::onLogout },
    };
    for (const Command& c : kCommands)
        if (c.command == command)
            return &c;
    return nullptr;
}

void SessionServer::Session::handle(const vlwire::Header& h)
{
    if (h.flags & vlwire::kReply)
        return; // the device asks nothing, so there is nothing to answer
    // After a logout, a refused login or a cut reply, further frames are read but ignored until
    // the queue flushes and the session closes.
    if (m_closeAfterFlush || m_resetAfterFlush)
        return; // ending: nothing more is taken
    // Pings do not delay a quiet step (armQuiet); every other request restarts its countdown.
    if (h.command != vlwire::kPing)
        m_lastRequest = Clock::now();
    const Command* command = commandOf(h.command);
    const auto added = m_server.m_commands.find(h.command);
    const bool isAdded = !command && added != m_server.m_commands.end();
    // A stream's command, or one the device does not know, needs a
    // login too.
    const bool needsLogin = command ? command->needsLogin : !isAdded || added->second.needsLogin;
    if (needsLogin && !m_loggedIn) {
        note(vlwire::commandName(h.command), h.sequence, Json::Value(Json::objectValue));
        return reply(h, vlwire::kNotLoggedIn);
    }
    // Dispatch order is built-in, then added, then stream open or follow, so a built-in number
    // cannot be taken over by a module.
    if (command)
        return (this->*command->handle)(h);
    if (isAdded)
        return onAddedCommand(h, added->second.handle);
    for (const StreamKind& kind : m_server.m_streamKinds) {
        if (h.command == kind.open)
            return onStreamOpen(h, kind);
        for (std::uint16_t follow : kind.follows)
            if (h.command == follow)
                return onStreamFollow(h, kind);
    }
    onUnknown(h);
}

SessionRequest SessionServer::Session::request(std::shared_ptr<StreamSink> sink)
{
    // The payload is the current frame's buffer, which the next read replaces.
    return SessionRequest { m_server.m_store, m_device, m_user, m_payload, m_nonce, m_loginPassword, m_locals,
        std::move(sink) };
}

void SessionServer::Session::onPing(const vlwire::Header& h)
{
    note("PING", h.sequence, Json::Value(Json::objectValue));
    reply(h, vlwire::kOk);
}

void SessionServer::Session::onLogout(const vlwire::Header& h)
{
    note("LOGOUT", h.sequence, Json::Value(Json::objectValue));
    log("session " + std::to_string(m_number) + " logout");
    reply(h, vlwire::kOk);
    // The OK reply is queued first; the graceful close follows once it has been written.
    m_closeAfterFlush = true;
    pump();
}

void SessionServer::Session::whenQuiet(QuietStep step)
{
    m_quietStep = std::move(step);
    // Counted from the answer, not from the request: the client sends
    // the rest of its call only once it has the answer.
    m_lastRequest = Clock::now();
    armQuiet();
}

void SessionServer::Session::armQuiet()
{
    auto self = shared_from_this();
    // expires_at cancels a wait already pending, so only the newest wait stays live; the cancelled
    // one sees an error and returns.
    m_quietTimer.expires_at(m_lastRequest + std::chrono::milliseconds(kQuietMs));
    m_quietTimer.async_wait([this, self](boost::system::error_code ec) {
        if (ec || m_closed || !m_quietStep)
            return;
        // While output is queued or being written, the countdown restarts from now, so the quiet
        // time starts only after the answer has left.
        if (!m_out.empty() || m_writing)
            m_lastRequest = Clock::now(); // the answer has not left yet
        // A request that arrived during the wait moved m_lastRequest, so the deadline is rechecked
        // and the wait rearmed. For example, a request 300 ms into the wait moves the deadline to
        // that request's time plus kQuietMs.
        if (Clock::now() < m_lastRequest + std::chrono::milliseconds(kQuietMs))
            return armQuiet();
        // The step is taken out before it runs, so a step that closes this session does not run a
        // second time from close.
        auto step = std::move(m_quietStep);
        m_quietStep = nullptr;
        log("session " + std::to_string(m_number) + " quiet: the device acts on its last settings");
        step(m_server.m_store, m_device);
    });
}

void SessionServer::Session::onStreamOpen(const vlwire::Header& h, const StreamKind& kind)
{
    SessionRequest asked = request(nullptr);
    std::int32_t result = vlwire::kUnsupported;
    StreamFollow follow;
    // Only a session logged in as "stream" that carries no stream yet may open one; anything else
    // gets kUnsupported. The SessionSink gives the opener a way to send frames through this
    // session.
    if (m_streamLogin && !m_streaming)
        result = kind.opener(asked, std::make_shared<SessionSink>(shared_from_this()), follow);
    if (result == vlwire::kOk) {
        m_streaming = true;
        m_follow = std::move(follow);
        m_followKind = kind.open;
    }
    note(vlwire::commandName(h.command), h.sequence, asked.note);
    log("session " + std::to_string(m_number) + " " + (asked.log.empty() ? kind.name : asked.log) + " -> "
        + std::to_string(result));
    // The reply carries the opener's data only on success.
    if (result == vlwire::kOk)
        reply(h, result, asked.data.data(), asked.data.size());
    else
        reply(h, result);
}

void SessionServer::Session::onStreamFollow(const vlwire::Header& h, const StreamKind& kind)
{
    // A follow frame must belong to the kind this session opened; otherwise it is noted and
    // refused.
    if (!m_follow || m_followKind != kind.open) {
        note(vlwire::commandName(h.command), h.sequence, Json::Value(Json::objectValue));
        return reply(h, vlwire::kUnsupported);
    }
    m_follow(h.command, m_payload);
    if (kind.answerFollows)
        reply(h, vlwire::kOk);
}

void SessionServer::Session::onAddedCommand(const vlwire::Header& h, const SessionCommand& command)
{
    SessionRequest asked = request(std::make_shared<SessionSink>(shared_from_this()));
    // A command that moves the device ends this session (finish), once
    // its answer, not queued yet, has left.
    m_answering = true;
    const std::int32_t result = command(asked);
    m_answering = false;
    // The device's fault for this command's answer, once it has acted on
    // the request (a parameter set's own comes from its message).
    const char* name = vlwire::commandName(h.command);
    // A per-command fault from the device, looked up by command name, applies only when the
    // command set no answer fault of its own.
    if (!asked.swallowReply && !asked.cutReply && !asked.holdReply && !asked.replyDelayMs) {
        m_server.m_store.read(m_device, [&](const Device& d) {
            const auto fault = d.faults.commands.find(name);
            if (fault == d.faults.commands.end())
                return;
            asked.swallowReply = fault->second.answer == "drop";
            asked.cutReply = fault->second.answer == "reset";
            asked.holdReply = fault->second.answer == "hold";
            asked.replyDelayMs = fault->second.delayMs;
        });
        if (asked.swallowReply || asked.cutReply || asked.holdReply || asked.replyDelayMs)
            asked.note["answer_fault"] = answerFaultName(asked);
    }
    note(name, h.sequence, asked.note);
    // A reset the command asked for ends the session at once, with no reply.
    if (asked.resetWhy)
        return close(false, asked.resetWhy);
    if (!asked.log.empty())
        log("session " + std::to_string(m_number) + " " + asked.log
            + (asked.logResult ? " -> " + std::to_string(result) : std::string()));
    if (asked.swallowReply) {
        log("session " + std::to_string(m_number) + " sends no reply (fault)");
    } else if (asked.cutReply) {
        // The client reads the reply's first half, then a reset.
        auto frame = vlwire::encodeReply(h.command, h.sequence, result, asked.data.data(), asked.data.size());
        // Half the encoded frame, rounded down: a 20-byte reply sends its first 10 bytes, then a
        // reset once they are written.
        frame.resize(frame.size() / 2);
        log("session " + std::to_string(m_number) + " cuts its reply and resets (fault)");
        send(std::move(frame));
        m_resetAfterFlush = true;
        m_closeWhy = "reply cut (fault)";
        // What the device does once quiet still happens: the session's end
        // runs it. So does what it does once its answer has left (a
        // reboot): it acted on the request.
        if (asked.whenQuiet)
            whenQuiet(std::move(asked.whenQuiet));
        if (asked.afterSent) {
            m_afterFlush = [this, then = std::move(asked.afterSent)] {
                const std::string said = then();
                if (!said.empty())
                    log("session " + std::to_string(m_number) + " " + said);
            };
        }
        // The frames in after, later and cancel are not sent after a cut reply; the session ends
        // on the reset.
        return pump();
    } else if (asked.holdReply) {
        log("session " + std::to_string(m_number) + " holds its reply until released (fault)");
        holdReply(
            vlwire::encodeReply(h.command, h.sequence, result, asked.data.data(), asked.data.size()), asked);
        // What the device does once its reply has left waits with it.
        asked.whenQuiet = nullptr;
        asked.afterSent = nullptr;
        asked.endAfterReply = false;
    } else if (asked.replyDelayMs > 0) {
        log("session " + std::to_string(m_number) + " replies " + std::to_string(asked.replyDelayMs)
            + " ms late (fault)");
        replyLater(vlwire::encodeReply(h.command, h.sequence, result, asked.data.data(), asked.data.size()),
            asked.replyDelayMs);
    } else {
        reply(h, result, asked.data.data(), asked.data.size());
    }
    // Frames from after are queued behind the reply, so the client reads the reply first; with a
    // late or held reply, they leave before it.
    for (auto& frame : asked.after)
        send(std::move(frame));
    // Cancelling a key stops a later frame queued by an earlier request.
    for (std::uint32_t key : asked.cancel) {
        auto it = m_later.find(key);
        if (it != m_later.end()) {
            it->second->cancel();
            m_later.erase(it);
        }
    }
    for (LaterFrame& frame : asked.later)
        sendLater(std::move(frame));
    if (asked.whenQuiet)
        whenQuiet(std::move(asked.whenQuiet));
    // m_afterFlush runs in pump once the queue, reply included, is empty.
    if (asked.afterSent) {
        m_afterFlush = [this, then = std::move(asked.afterSent)] {
            const std::string said = then();
            if (!said.empty())
                log("session " + std::to_string(m_number) + " " + said);
        };
        pump();
    }
    // The graceful close waits for the queue to flush, so the reply and any after frames leave
    // first.
    if (asked.endAfterReply) {
        m_closeAfterFlush = true;
        pump();
    }
}

void SessionServer::Session::sendLater(LaterFrame frame)
{
    auto self = shared_from_this();
    auto timer = std::make_shared<asio::steady_timer>(
        m_server.m_io, Clock::now() + std::chrono::milliseconds(frame.delayMs));
    const std::uint32_t key = frame.key;
    // A frame with the same key replaces the older one in m_later. The older timer's handler then
    // finds a different timer under its key and sends nothing.
    m_later[key] = timer;
    timer->async_wait([this, self, timer, frame = std::move(frame)](boost::system::error_code ec) {
        // A cancel may come after the wait ended, before this ran.
        auto it = m_later.find(frame.key);
        if (ec || m_closed || it == m_later.end() || it->second != timer)
            return;
        m_later.erase(it);
        send(vlwire::encode(frame.command, 0, 0, frame.payload.data(), frame.payload.size()));
    });
}

void SessionServer::Session::replyLater(std::vector<std::uint8_t> frame, int delayMs)
{
    auto self = shared_from_this();
    auto timer = std::make_shared<asio::steady_timer>(
        m_server.m_io, Clock::now() + std::chrono::milliseconds(delayMs));
    // Kept so close can cancel it; the handler removes its own timer in every case.
    m_lateReplies.push_back(timer);
    timer->async_wait([this, self, timer, frame = std::move(frame)](boost::system::error_code ec) mutable {
        auto it = std::find(m_lateReplies.begin(), m_lateReplies.end(), timer);
        if (it != m_lateReplies.end())
            m_lateReplies.erase(it);
        if (!ec && !m_closed)
            send(std::move(frame));
    });
}

void SessionServer::Session::holdReply(std::vector<std::uint8_t> frame, SessionRequest& asked)
{
    // A weak pointer, so a held reply does not keep an ended session alive.
    std::weak_ptr<Session> weak = shared_from_this();
    boost::asio::io_context& io = m_server.m_io;
    DeviceStore& store = m_server.m_store;
    const int device = m_device;
    auto step = [weak, &store, device, frame = std::move(frame), then = std::move(asked.afterSent),
                    quiet = std::move(asked.whenQuiet), end = asked.endAfterReply]() mutable {
        auto self = weak.lock();
        if (!self || self->m_closed) {
            // The session ended first: the reply finds no one, but the
            // device acted on the request, and does what follows it (a
            // reboot, a restore's reset).
            if (then)
                then();
            if (quiet)
                quiet(store, device);
            return;
        }
        self->log("session " + std::to_string(self->m_number) + " sends its held reply");
        self->send(std::move(frame));
        if (quiet)
            self->whenQuiet(std::move(quiet));
        if (then) {
            // A raw pointer is enough here: m_afterFlush belongs to the session, and pump holds
            // self while it runs it.
            self->m_afterFlush = [session = self.get(), then = std::move(then)] {
                const std::string said = then();
                if (!said.empty())
                    session->log("session " + std::to_string(session->m_number) + " " + said);
            };
            self->pump();
        }
        if (end) {
            self->m_closeAfterFlush = true;
            self->pump();
        }
    };
    // Released from the control channel's thread: the reply leaves on the
    // session's own.
    m_server.m_store.holdAnswer(m_device, [&io, step = std::make_shared<decltype(step)>(std::move(step))] {
        asio::post(io, [step] { (*step)(); });
    });
}

void SessionServer::Session::onUnknown(const vlwire::Header& h)
{
    Json::Value detail(Json::objectValue);
    detail["command"] = h.command;
    note("UNKNOWN", h.sequence, detail);
    log("session " + std::to_string(m_number) + " unknown command " + std::to_string(h.command));
    reply(h, vlwire::kUnknownCommand);
}

void SessionServer::Session::onLogin(const vlwire::Header& h)
{
    // A payload that does not parse gets kBadRequest; the session stays open for another try.
    const auto request = readLoginRequest(
        std::string_view(reinterpret_cast<const char*>(m_payload.data()), m_payload.size()));
    if (!request) {
        note("LOGIN", h.sequence, Json::Value(Json::objectValue));
        return reply(h, vlwire::kBadRequest);
    }
    Json::Value detail(Json::objectValue);
    detail["user"] = request->user;
    detail["kind"] = request->kind;
    detail["flags"] = request->flags;
    note("LOGIN", h.sequence, detail);

    // A read-back's login once the device took a write, lost
    // (Faults::afterWrite): read, never answered.
    const Faults f = faults();
    // The fault answers nothing and leaves the session open, so the client waits until it gives
    // up.
    if (f.afterWrite == "login" && f.wroteSince) {
        log("session " + std::to_string(m_number) + " login of " + request->user
            + " unanswered: after_write");
        return;
    }
    // Web logins go to the web interface (web/web_login.h); a session
    // takes media logins only.
    if (request->kind != "media" && request->kind != "stream") {
        log("session " + std::to_string(m_number) + " login of kind " + request->kind + " refused");
        reply(h, vlwire::kBadRequest);
        m_closeAfterFlush = true;
        return pump();
    }
    // A session already logged in is not checked again; it gets VLNET_STATUS_USER_LOGGED_IN and
    // stays as it was.
    const int status = m_loggedIn ? VLNET_STATUS_USER_LOGGED_IN
                                  : admit(request->user, request->digest, request->kind == "stream");
    Json::Value out(Json::objectValue);
    out["status"] = status;
    out["session"] = m_number;
    log("session " + std::to_string(m_number) + " login user=" + request->user + " kind=" + request->kind
        + " from " + m_peer + " -> " + std::to_string(status));
    std::string body = vljson::write_compact(out);
    // The frame's result is always kOk; the login outcome is the "status" field of the JSON body.
    reply(h, vlwire::kOk, body.data(), body.size());
    // A failed login closes the session after its reply is sent; a repeated login on a logged-in
    // session keeps it open.
    if (!m_loggedIn && status != VLNET_STATUS_USER_LOGGED_IN) {
        m_closeAfterFlush = true;
        pump();
    }
}

int SessionServer::Session::admit(const std::string& user, const std::string& digest, bool stream)
{
    int status = 0;
    // Checked and counted under one modify, so the check and the session count change together.
    m_server.m_store.modify(m_device, [&](Device& d) {
        status = loginStatus(d, m_nonce, user, digest, stream);
        if (status == VLNET_STATUS_LOGIN_SUCCESS) {
            // Stream logins are not counted in d.sessions; close gives back only what was counted
            // here.
            if (!stream)
                ++d.sessions;
            m_loggedIn = true;
            m_streamLogin = stream;
            m_user = user;
            // Sealed records of this session stay under the password
            // it logged in with, even after that password changes.
            if (const User* u = d.findUser(user))
                m_loginPassword = u->password;
        }
    });
    return status;
}

void SessionServer::Session::send(std::vector<std::uint8_t> frame)
{
    if (m_closed)
        return;
    Faults f = faults();
    // With dropReplies every outgoing frame is discarded at enqueue, not only replies, HELLO and
    // pushed messages included.
    if (f.dropReplies)
        return;
    // The delay is fixed when the frame is queued. With delayMs 200, a frame queued at t leaves no
    // earlier than t+200 ms, and the frames behind it wait for it.
    m_out.push_back({ Clock::now() + std::chrono::milliseconds(f.delayMs), std::move(frame) });
    pump();
}

void SessionServer::Session::pump()
{
    // m_writing covers both a write and a wait for a delayed frame, so at most one of either is in
    // flight.
    if (m_closed || m_writing)
        return;
    if (m_out.empty()) {
        // Only with the queue empty do the post-answer step and a pending close run, so they
        // follow the last queued frame.
        if (m_afterFlush) {
            // What the device does after its answer (a reboot) may
            // close this session: hold it until the step is done.
            auto self = shared_from_this();
            auto then = std::move(m_afterFlush);
            m_afterFlush = nullptr;
            then();
            if (m_closed)
                return;
        }
        // A reset close takes precedence over a graceful one when both are set.
        if (m_resetAfterFlush)
            close(false, m_closeWhy.c_str());
        else if (m_closeAfterFlush)
            close(true, m_closeWhy.empty() ? "done" : m_closeWhy.c_str());
        return;
    }
    auto self = shared_from_this();
    if (m_out.front().due > Clock::now()) {
        m_writing = true;
        m_timer.expires_at(m_out.front().due);
        // The error is ignored: close cancels this timer and sets m_closed, which stops the pump.
        m_timer.async_wait([this, self](boost::system::error_code) {
            m_writing = false;
            if (!m_closed)
                pump();
        });
        return;
    }
    m_writing = true;
    asio::async_write(
        m_socket, asio::buffer(m_out.front().bytes), [this, self](boost::system::error_code ec, std::size_t) {
            m_writing = false;
            if (m_closed)
                return;
            if (ec) {
                close(false, ec.message().c_str());
                return;
            }
            // The frame is popped only after its write completes, because the buffer points into
            // it.
            m_out.pop_front();
            wakeWriters();
            pump();
        });
}

void SessionServer::Session::wakeWriters()
{
    for (auto it = m_writable.begin(); it != m_writable.end();) {
        // A waiter with threshold n is posted once n or fewer frames are queued. For example,
        // threshold 2 with 3 queued wakes after the next write completes.
        if (m_out.size() <= it->first) {
            asio::post(m_server.m_io, std::move(it->second));
            it = m_writable.erase(it);
        } else
            ++it;
    }
}
SessionServer::SessionServer(
    asio::io_context& io, DeviceStore& store, EventLog& log, std::uint16_t sessionPort)
    : m_io(io)
    , m_store(store)
    , m_log(log)
    , m_sessionPort(sessionPort)
    , m_listeners(
          io, log, [this](tcp::socket socket, std::uint16_t port) { accepted(std::move(socket), port); })
    , m_sweep(io)
    , m_alive(std::make_shared<bool>(true))
{
    // The handler dispatched to the I/O thread checks this flag, so events arriving after
    // destruction are dropped.
    std::weak_ptr<bool> alive = m_alive;
    // A change made on the I/O thread (the control channel, a multicast
    // update) takes effect before that thread moves on: the control command
    // that moved a device answers only once its new port listens, so a test
    // may connect at once. Changes from other threads (the web interface)
    // are handed over to the I/O thread.
    m_store.subscribe([this, alive](const StoreEvent& e) {
        asio::dispatch(m_io, [this, alive, e] {
            if (alive.lock())
                onStoreEvent(e);
        });
    });
}

SessionServer::~SessionServer()
{
    *m_alive = false;
}

void SessionServer::addCommand(std::uint16_t command, bool needsLogin, SessionCommand handler)
{
    // A later registration for the same command replaces the earlier one.
    m_commands[command] = Added { needsLogin, std::move(handler) };
}

void SessionServer::addStreamKind(StreamKind kind)
{
    m_streamKinds.push_back(std::move(kind));
}

void SessionServer::start()
{
    // Set before syncListeners, which does nothing until the server has started.
    m_started = true;
    if (!m_listeners.open(m_sessionPort))
        throw std::runtime_error("cannot listen on session port " + std::to_string(m_sessionPort));
    syncListeners();
    sweep();
}

void SessionServer::stop()
{
    m_stopped = true;
    m_sweep.cancel();
    m_listeners.closeAll();
    // A copy, because close removes each session from m_sessions through closed.
    auto sessions = m_sessions;
    for (auto& s : sessions)
        s->close(true, "simulator stops");
}

void SessionServer::accepted(tcp::socket socket, std::uint16_t port)
{
    boost::system::error_code ec;
    auto local = socket.local_endpoint(ec);
    auto remote = socket.remote_endpoint(ec);
    std::string ip = addressText(local.address());
    std::string peer = addressText(remote.address()) + ":" + std::to_string(remote.port());
    // The device is found by the local address the client connected to.
    auto id = m_store.findByIp(ip);
    bool take = false;
    if (id)
        m_store.read(*id, [&](const Device& d) {
            // The port must be the session port or this device's own media port. Another device's
            // media port reached at this address is reset.
            take = d.online() && (port == m_sessionPort || port == d.net.mediaPort);
        });
    if (!take) {
        // Nobody answers here: reset, as a closed port would.
        socket.set_option(asio::socket_base::linger(true, 0), ec);
        socket.close(ec);
    } else {
        serve(std::move(socket), *id, ip, peer, port);
    }
}

void SessionServer::syncListeners()
{
    if (m_stopped || !m_started)
        return;
    // The wanted ports are every media port in the store plus the session port.
    std::set<std::uint16_t> want = m_store.mediaPorts();
    want.insert(m_sessionPort);
    m_listeners.keep(want);
}

void SessionServer::serve(
    tcp::socket socket, int device, const std::string& ip, const std::string& peer, std::uint16_t port)
{
    boost::system::error_code ignored;
    // No delay, so small frames leave as soon as they are written.
    socket.set_option(tcp::no_delay(true), ignored);
    auto s = std::make_shared<Session>(*this, std::move(socket), device, m_nextSession++, ip, peer);
    m_sessions.insert(s);
    m_log.device(device, ip,
        "session " + std::to_string(m_nextSession - 1) + " from " + peer + " on port "
            + std::to_string(port));
    s->start();
}

void SessionServer::adopt(tcp::socket socket, int device)
{
    boost::system::error_code ec;
    const auto local = socket.local_endpoint(ec);
    const auto remote = socket.remote_endpoint(ec);
    // Error codes from the endpoint queries are ignored; the reported port is the local one the
    // client reached.
    serve(std::move(socket), device, addressText(local.address()),
        addressText(remote.address()) + ":" + std::to_string(remote.port()), local.port());
}

void SessionServer::closed(const std::shared_ptr<Session>& s)
{
    m_sessions.erase(s);
}

void SessionServer::onStoreEvent(const StoreEvent& e)
{
    if (m_stopped)
        return;
    // Going offline closes the device's sessions at once, dropping queued frames.
    if (e.kind == StoreEvent::WentOffline) {
        auto sessions = m_sessions;
        for (auto& s : sessions)
            if (s->device() == e.id)
                s->close(true, "device off the network");
    }
    // A move to a new address ends the device's sessions through finish, so their queued frames
    // leave before the close.
    if (e.kind == StoreEvent::Moved && e.oldIp != e.newIp) {
        // What a session has queued still leaves: the answer to the change
        // that moved the device may be among it.
        auto sessions = m_sessions;
        for (auto& s : sessions)
            if (s->device() == e.id)
                s->finish("address changed");
    }
    // Any move resyncs the listeners, since a moved device may now have a different media port.
    if (e.kind == StoreEvent::Moved)
        syncListeners();
}

int SessionServer::push(int device, std::int32_t id, const std::vector<std::uint8_t>& data)
{
    int n = 0;
    for (auto& s : m_sessions)
        if (s->device() == device && s->loggedIn()) {
            s->sendMessage(id, data);
            ++n;
        }
    return n;
}

int SessionServer::sessions(int device) const
{
    int n = 0;
    for (auto& s : m_sessions)
        n += s->device() == device && s->loggedIn();
    return n;
}

void SessionServer::sweep()
{
    // With a 10-second period, a silent client is reset between 60 and about 70 seconds after its
    // last header.
    m_sweep.expires_after(std::chrono::seconds(10));
    m_sweep.async_wait([this](boost::system::error_code ec) {
        if (ec || m_stopped)
            return;
        auto now = Clock::now();
        auto sessions = m_sessions;
        for (auto& s : sessions)
            if (now - s->lastActivity() > kIdleLimit)
                s->close(false, "client silent");
        sweep();
    });
}

} // namespace devsim
