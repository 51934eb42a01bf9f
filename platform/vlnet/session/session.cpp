/*
 * A device session over one TCP connection, driven on the runtime's I/O thread: begin() posts the
 * first connect, which takes the greeting, logs in with a digest of its nonce, then pings to keep
 * alive and reconnects after a drop. Every asynchronous handler carries the generation it started
 * under, and each change of state bumps m_generation, so the handlers of an old socket or timer
 * return without effect. Caller threads send requests waiting (request) or with a handler
 * (exchangeAsync); both park a Pending under a sequence number that onFrame matches to the reply.
 */
#include "session/session.h"

#include "common/json.h"
#include "session/decode.h"
#include "session/netlog.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <limits>

namespace vlnet
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace
{
// Whether the calling thread's last request went to the device
// (Session::lastRequestSent).
thread_local bool t_lastSent = false;

// The kinds of session part the rooms added, by place. Never destroyed, as
// the runtime: the I/O thread reads it while frames come in, which may be
// while the process exits.
std::array<SessionPartKind, std::size_t(SessionPartPlace::Count)>& partKinds()
{
    // Built by the first caller (a function-local static is initialised once, thread-safely), so
    // SessionPartAdded objects in other files can fill it during static initialisation whatever
    // their order.
    static auto* kinds = new std::array<SessionPartKind, std::size_t(SessionPartPlace::Count)>;
    return *kinds;
}
} // namespace

SessionPartAdded::SessionPartAdded(SessionPartKind kind)
{
    const auto place = std::size_t(kind.place);
    // at() throws for a place at or beyond Count; a second kind for the same place replaces the
    // first.
    partKinds().at(place) = std::move(kind);
}

Session::Session(int handle, StartConfig config, asio::ip::address address, Runtime& runtime)
    : Connection(handle, std::move(config), runtime)
    , m_io(runtime.io())
    , m_socket(m_io)
    , m_timer(m_io)
    , m_keepalive(m_io)
{
    // A zero port in the config falls back to Settings::sessionPort.
    m_endpoint = tcp::endpoint(address, m_config.port ? m_config.port : m_settings.sessionPort);
    // Each session makes its own part of every kind added so far; places without a make stay null,
    // and onFrame skips them.
    for (std::size_t i = 0; i < m_parts.size(); ++i)
        if (partKinds()[i].make)
            m_parts[i] = partKinds()[i].make(handle);
}

Session::~Session() = default;

void Session::begin()
{
    // Posted so that the first status and the connect run on the I/O thread like every other state
    // change; `self` keeps the session alive until the handler has run.
    asio::post(m_io, [this, self = shared()] {
        emitStatus(VLNET_STATUS_CONNECTING);
        connect();
    });
}

void Session::closeTransport()
{
    // The new generation makes every pending read, write and timer handler return, and the Closed
    // phase keeps a reconnect timer from calling connect().
    asio::post(m_io, [this, self = shared()] {
        m_phase = Phase::Closed;
        ++m_generation;
        m_timer.cancel();
        m_keepalive.cancel();
        closeSocket();
    });
}

// ---- Connection state machine (I/O thread) --------------------------------

void Session::connect()
{
    // After a stop no attempt starts, so a reconnect timer that fires late ends the retries.
    if (stopped())
        return;
    // Each attempt gets a generation of its own: handlers of an earlier socket see another number
    // and drop out.
    unsigned gen = ++m_generation;
    m_phase = Phase::Connecting;
    closeSocket();
    m_socket = tcp::socket(m_io);
    m_writes.clear();
    m_writing = false;
    auto self = shared();
    // One timer covers the connect, the greeting and the login; onLoginReply cancels it, and it
    // fails the attempt only while the phase is still one of those three.
    m_timer.expires_after(std::chrono::milliseconds(m_settings.connectTimeoutMs));
    m_timer.async_wait([this, self, gen](boost::system::error_code ec) {
        if (!ec && gen == m_generation
            && (m_phase == Phase::Connecting || m_phase == Phase::AwaitHello || m_phase == Phase::AwaitLogin))
            attemptFailed("no answer in time");
    });
    m_socket.async_connect(m_endpoint, [this, self, gen](boost::system::error_code ec) {
        if (gen != m_generation || m_phase != Phase::Connecting)
            return;
        if (ec) {
            attemptFailed(ec.message());
            return;
        }
        boost::system::error_code ignore;
        // Small frames such as pings and replies go out at once instead of waiting to be
        // coalesced.
        m_socket.set_option(tcp::no_delay(true), ignore);
        m_phase = Phase::AwaitHello;
        // The connect counts as traffic, so the keepalive check measures from here.
        m_lastReceived = Clock::now();
        readFrame(gen);
    });
}

void Session::readFrame(unsigned gen)
{
    auto self = shared();
    // A frame is a fixed-size header (m_header) and then h->length payload bytes; each read
    // completes only when its buffer is full.
    asio::async_read(
        m_socket, asio::buffer(m_header), [this, self, gen](boost::system::error_code ec, std::size_t) {
            if (gen != m_generation)
                return;
            if (ec) {
                // A clean end of stream counts as closed by the device, any other read error as a
                // lost connection; failed() then chooses between dropping and retrying by phase.
                failed(ec == asio::error::eof ? VLNET_STATUS_CLOSED_BY_DEVICE : VLNET_STATUS_CONNECTION_LOST,
                    ec.message());
                return;
            }
            auto h = vlwire::decodeHeader(m_header.data());
            if (!h) {
                failed(VLNET_STATUS_CONNECTION_LOST, "the peer does not speak the protocol");
                return;
            }
            // Shared so that the buffer lives on through the second read after this handler
            // returns.
            auto payload = std::make_shared<std::vector<std::uint8_t>>(h->length);
            asio::async_read(m_socket, asio::buffer(*payload),
                [this, self, gen, hdr = *h, payload](boost::system::error_code ec2, std::size_t) {
                    if (gen != m_generation)
                        return;
                    if (ec2) {
                        failed(VLNET_STATUS_CONNECTION_LOST, ec2.message());
                        return;
                    }
                    // Every whole frame, reply or not, is a sign of life for keepalive().
                    m_lastReceived = Clock::now();
                    try {
                        onFrame(hdr, std::move(*payload));
                    } catch (const std::exception& e) {
                        // Last resort: whatever a device sends must not end
                        // the caller's program; the session is dropped.
                        failed(VLNET_STATUS_CONNECTION_LOST, std::string("bad frame: ") + e.what());
                        return;
                    }
                    // onFrame may have dropped or reset the session (a new generation, a closed
                    // socket); only a still-current attempt reads on, otherwise the new attempt
                    // does its own reading.
                    if (gen == m_generation && m_socket.is_open())
                        readFrame(gen);
                });
        });
}

void Session::onFrame(const vlwire::Header& h, std::vector<std::uint8_t> payload)
{
    // Before Up only the greeting and the login reply carrying m_loginSequence are acted on; all
    // else, and every frame while Closed or Waiting, is dropped.
    switch (m_phase) {
    case Phase::AwaitHello:
        if (h.command == vlwire::kHello)
            onHello(payload);
        return;
    case Phase::AwaitLogin:
        if (h.command == vlwire::kLogin && (h.flags & vlwire::kReply) && h.sequence == m_loginSequence)
            onLoginReply(payload);
        return;
    case Phase::Up:
        break;
    default:
        return;
    }
    if (h.command == vlwire::kMessage && !(h.flags & vlwire::kReply)) {
        if (auto message = readMessage(payload))
            emitMessage(message->id, std::move(message->data));
        return;
    }
    // Non-reply frames are offered to the parts in place order; the first part whose kind lists
    // the command takes it, even when it has nothing to deliver.
    if (!(h.flags & vlwire::kReply)) {
        for (std::size_t i = 0; i < m_parts.size(); ++i) {
            const auto& commands = partKinds()[i].commands;
            if (!m_parts[i] || std::find(commands.begin(), commands.end(), h.command) == commands.end())
                continue;
            if (auto delivery = m_parts[i]->onFrame(h.command, payload))
                runCallback(std::move(delivery));
            return;
        }
    }
    if ((h.command == vlwire::kFaceStatus || h.command == vlwire::kFaceReport
            || h.command == vlwire::kFaceAnswer)
        && !(h.flags & vlwire::kReply)) {
        onFaceFrame(h.command, payload);
        return;
    }
    if (h.command == vlwire::kUpgradeStatus && !(h.flags & vlwire::kReply)) {
        // The listener is copied under the lock and called outside it, so the call holds no lock
        // while setUpgradeListener or dropUpgradeListener run on other threads.
        UpgradeListener listener;
        {
            std::lock_guard<std::mutex> hold(m_upgradeLock);
            listener = m_upgradeListener;
        }
        const auto status = vlwire::decodeUpgradeStatus(payload.data(), payload.size());
        if (listener && status)
            listener(*status);
        return;
    }
    if (!(h.flags & vlwire::kReply))
        return;
    // The entry is found and removed under m_pendingLock, so a reply and a timeout (request's or
    // exchangeAsync's timer) can never both finish the same request.
    std::shared_ptr<Pending> p;
    {
        std::lock_guard<std::mutex> hold(m_pendingLock);
        auto it = m_pending.find(h.sequence);
        if (it == m_pending.end())
            return; // a keep-alive, or an answer that came too late
        p = it->second;
        m_pending.erase(it);
    }
    auto reply = readReply(payload);
    {
        std::lock_guard<std::mutex> hold(p->lock);
        p->finished = true;
        // ok only means the payload read as a reply; a device result other than kOk is still ok
        // here, and callers check p->result themselves.
        p->ok = reply.has_value();
        if (reply) {
            p->result = reply->result;
            p->data = std::move(reply->data);
        }
        p->done.notify_all();
    }
    // Runs the handler of an exchangeAsync request; a waiting request has none and was woken by
    // notify_all above.
    complete(p);
}

void Session::onHello(const std::vector<std::uint8_t>& payload)
{
    // The nonce is kept in m_loginNonce because seal() and open() key their records with it for
    // the rest of this login.
    const auto nonce = helloNonce(payload);
    if (!nonce) {
        attemptFailed("bad greeting");
        return;
    }
    Json::Value login(Json::objectValue);
    login["user"] = m_config.user;
    login["digest"] = vlwire::loginDigest(*nonce, m_config.user, m_config.password);
    {
        std::lock_guard<std::mutex> hold(m_nonceLock);
        m_loginNonce = *nonce;
    }
    login["kind"] = m_config.kind();
    login["flags"] = m_config.protocolFlags;
    // The phase changes before the write so that the answer is read as the login's.
    m_phase = Phase::AwaitLogin;
    m_loginSequence = ++m_sequence;
    const std::string text = vljson::write_compact(login);
    write(vlwire::kLogin, m_loginSequence, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void Session::onLoginReply(const std::vector<std::uint8_t>& payload)
{
    const auto answer = readLoginAnswer(payload);
    if (!answer) {
        attemptFailed("bad login answer");
        return;
    }
    // Stops the login timeout armed in connect(); from here keepalive() watches the link.
    m_timer.cancel();
    const int status = answer->status;
    std::string address = m_endpoint.address().to_string();
    VLNET_HTTP_DEVICE_INFO http;
    fillHttpRecord(*answer, { m_config.address, address, m_endpoint.port(), m_config.user }, http);
    setHttpRecord(http);
    logLine("connection %d %s:%u login user=%s kind=%s -> %d", m_handle, address.c_str(),
        unsigned(m_endpoint.port()), m_config.user.c_str(), m_config.kind().c_str(), status);
    // On success m_retrying is cleared, so that until a later drop or reset turns it on again, a
    // failed attempt ends the session instead of retrying.
    if (isLoginSuccess(status)) {
        m_phase = Phase::Up;
        m_everUp = true;
        m_retrying = false;
        ++m_logins;
        emitStatus(status, answer->deviceInfo, answer->channelInfo);
        keepalive(m_generation);
        askAllFaces();
        return;
    }
    // Refused: the device ends the session; a wrong password is not retried
    // (retrying would only lock the account).
    emitStatus(status);
    // No reconnect is scheduled: the session stays closed until reset() starts one.
    m_phase = Phase::Closed;
    m_retrying = false;
    ++m_generation;
    closeSocket();
}

void Session::attemptFailed(const std::string& why)
{
    ++m_generation;
    closeSocket();
    // Retrying is on only after a drop or a reset; otherwise a failed attempt is final and
    // reported once as CONNECTION_LOST.
    if (m_retrying) {
        logLine("connection %d %s: attempt failed (%s), retrying", m_handle,
            m_endpoint.address().to_string().c_str(), why.c_str());
        scheduleReconnect();
        return;
    }
    logLine("connection %d %s:%u failed: %s", m_handle, m_endpoint.address().to_string().c_str(),
        unsigned(m_endpoint.port()), why.c_str());
    m_phase = Phase::Closed;
    emitStatus(VLNET_STATUS_CONNECTION_LOST);
}

void Session::failed(int status, const std::string& why)
{
    // Up means a logged-in session dropped (lost); in any earlier phase only the attempt failed.
    if (m_phase == Phase::Up)
        lost(status, why);
    else
        attemptFailed(why);
}

void Session::lost(int status, const std::string& why)
{
    ++m_generation;
    closeSocket();
    m_keepalive.cancel();
    // Pending requests fail at once instead of waiting out their reply time.
    failPending();
    // A device that comes back knows nothing of the tests, sets and fetches
    // of this session.
    cutParts();
    logLine("connection %d %s: session dropped (%s), status %d", m_handle,
        m_endpoint.address().to_string().c_str(), why.c_str(), status);
    emitStatus(status);
    // The caller sees the drop's status and then CONNECTING; with m_retrying set, failed attempts
    // keep retrying every reconnectMs until one logs in.
    emitStatus(VLNET_STATUS_CONNECTING);
    m_retrying = true;
    scheduleReconnect();
}

void Session::cutParts()
{
    for (auto& part : m_parts)
        if (part)
            for (auto& delivery : part->onCut())
                runCallback(std::move(delivery));
}

void Session::scheduleReconnect()
{
    m_phase = Phase::Waiting;
    // The timer's handler connects only when nothing (a close, a reset) has moved the session on
    // in the meantime.
    unsigned gen = ++m_generation;
    auto self = shared();
    m_timer.expires_after(std::chrono::milliseconds(m_settings.reconnectMs));
    m_timer.async_wait([this, self, gen](boost::system::error_code ec) {
        if (!ec && gen == m_generation && m_phase == Phase::Waiting)
            connect();
    });
}

void Session::keepalive(unsigned gen)
{
    auto self = shared();
    m_keepalive.expires_after(std::chrono::milliseconds(m_settings.keepaliveMs));
    m_keepalive.async_wait([this, self, gen](boost::system::error_code ec) {
        if (ec || gen != m_generation || m_phase != Phase::Up)
            return;
        // Three silent periods: with keepaliveMs 5000, no frame for more than 15000 ms drops the
        // session. Ping replies are in no pending entry and are dropped in onFrame, yet readFrame
        // still counts them.
        if (Clock::now() - m_lastReceived > std::chrono::milliseconds(3 * m_settings.keepaliveMs)) {
            lost(VLNET_STATUS_CONNECTION_LOST, "the device stopped answering");
            return;
        }
        write(vlwire::kPing, ++m_sequence, {});
        keepalive(gen);
    });
}

void Session::reset()
{
    // Runs whatever the phase, also Closed after a refused login, and always reconnects with
    // retrying on; only a stopped session ignores it.
    asio::post(m_io, [this, self = shared()] {
        if (stopped())
            return;
        logLine("connection %d reset by the caller", m_handle);
        ++m_generation;
        closeSocket();
        m_keepalive.cancel();
        m_timer.cancel();
        failPending();
        cutParts();
        emitStatus(VLNET_STATUS_CLOSED_BY_RESET);
        emitStatus(VLNET_STATUS_CONNECTING);
        m_retrying = true;
        scheduleReconnect();
    });
}

namespace
{
// Payload buffers at least this large are kept for the next payload; a few
// are enough for requests that wait for their answers one by one.
constexpr std::size_t kSpareMinBytes = 64 * 1024;
// Spares are payload buffers kept after their frame went out, for payloadBuffer to hand out again.
constexpr std::size_t kMaxSpares = 2;

// async_write's own completion conditions hand the socket at most 64 KiB a
// call: a megabyte firmware chunk then took sixteen writes, each its own
// completion on the I/O thread, where one write takes whatever the socket
// has room for. The frame is still written whole, in order, before the next.
std::size_t whatTheSocketTakes(const boost::system::error_code& ec, std::size_t)
{
    // Zero on error ends the write; otherwise each step may write all that is left of the two
    // buffers.
    return ec ? 0 : std::numeric_limits<std::size_t>::max();
}
} // namespace

void Session::write(std::uint16_t command, std::uint32_t sequence, std::vector<std::uint8_t> payload)
{
    // Called from I/O-thread handlers: m_writes and m_writing take no lock.
    m_writes.push_back(
        OutFrame { vlwire::encodeHeader(command, 0, sequence, payload.size()), std::move(payload) });
    pumpWrites();
}

void Session::pumpWrites()
{
    // At most one async_write is in flight, as m_writing stays set until its handler runs; with a
    // closed socket the frames wait until connect() or closeSocket() clears them.
    if (m_writing || m_writes.empty() || !m_socket.is_open())
        return;
    m_writing = true;
    unsigned gen = m_generation;
    // The deque keeps its elements in place as frames are added behind.
    const OutFrame& frame = m_writes.front();
    const std::array<asio::const_buffer, 2> buffers { asio::buffer(frame.head), asio::buffer(frame.payload) };
    asio::async_write(m_socket, buffers, whatTheSocketTakes,
        [this, self = shared(), gen](boost::system::error_code ec, std::size_t) {
            m_writing = false;
            if (gen != m_generation)
                return;
            if (ec) {
                failed(VLNET_STATUS_CONNECTION_LOST, ec.message());
                return;
            }
            // The front frame is popped only after it was written; its payload, with at least 64
            // KiB of capacity, becomes one of at most two spares, otherwise it is freed.
            std::vector<std::uint8_t> sent = std::move(m_writes.front().payload);
            m_writes.pop_front();
            if (sent.capacity() >= kSpareMinBytes) {
                std::lock_guard<std::mutex> hold(m_spareLock);
                if (m_spares.size() < kMaxSpares)
                    m_spares.push_back(std::move(sent));
            }
            pumpWrites();
        });
}

std::vector<std::uint8_t> Session::payloadBuffer(std::size_t size)
{
    std::vector<std::uint8_t> buffer;
    {
        std::lock_guard<std::mutex> hold(m_spareLock);
        // The first spare with room enough is taken; with none, a fresh vector is made.
        for (auto it = m_spares.begin(); it != m_spares.end(); ++it) {
            if (it->capacity() >= size) {
                buffer = std::move(*it);
                m_spares.erase(it);
                break;
            }
        }
    }
    // Shrinking keeps the bytes; only what a smaller buffer adds is zeroed.
    buffer.resize(size);
    return buffer;
}

void Session::closeSocket()
{
    boost::system::error_code ec;
    // A request counts as unanswered while it is still pending or when a caller gave up on it
    // after it was sent (m_unanswered, set in request()); the flag is cleared here.
    if (m_socket.is_open()) {
        bool unanswered = m_unanswered.exchange(false);
        {
            std::lock_guard<std::mutex> hold(m_pendingLock);
            unanswered = unanswered || !m_pending.empty();
        }
        if (unanswered) {
            // A request that went out and got no answer may still wait in
            // the connection's send queue, resent by TCP on a lossy link: a
            // reset drops it, so that it never reaches the device after its
            // caller has moved on (and read back what the device holds).
            m_socket.set_option(asio::socket_base::linger(true, 0), ec);
        } else {
            // With nothing unanswered, shutting down both directions before closing lets queued
            // data go out normally.
            m_socket.shutdown(tcp::socket::shutdown_both, ec);
        }
        m_socket.close(ec);
    }
    // The queue goes with the socket: a frame not yet written never goes out on a later
    // connection.
    m_writes.clear();
    m_writing = false;
}

// ---- Requests (caller threads) -------------------------------------------

std::shared_ptr<Session::Pending> Session::request(std::uint16_t command, std::vector<std::uint8_t> payload)
{
    // Blocks the calling thread for up to replyTimeoutMs while the I/O thread sends and reads the
    // reply, so it cannot be called from the I/O thread itself.
    auto p = std::make_shared<Pending>();
    // Cleared first, so that lastRequestSent() is false after an early return on a stopped
    // session.
    t_lastSent = false;
    if (stopped())
        return nullptr;
    asio::post(m_io, [this, self = shared(), p, command, payload = std::move(payload)]() mutable {
        {
            std::lock_guard<std::mutex> hold(p->lock);
            // A session that is not logged in finishes the request at once without sending it, and
            // the caller does not wait out the timeout.
            if (m_phase != Phase::Up) {
                p->finished = true;
                p->done.notify_all();
                return;
            }
            // A caller that gave up before its request could leave has been
            // told it did not: it must never reach the device afterwards.
            if (p->abandoned)
                return;
            p->sent = true;
        }
        // The entry is stored before the write, so the reply, read later on this same thread,
        // always finds it.
        std::uint32_t seq = ++m_sequence;
        {
            std::lock_guard<std::mutex> hold(m_pendingLock);
            m_pending[seq] = p;
        }
        write(command, seq, std::move(payload));
    });
    std::unique_lock<std::mutex> hold(p->lock);
    const bool finished = p->done.wait_for(
        hold, std::chrono::milliseconds(m_settings.replyTimeoutMs), [&] { return p->finished; });
    // Per thread, so concurrent callers each learn whether their own request left.
    t_lastSent = p->sent;
    if (!finished) {
        // Marked under p->lock: a send that has not run yet sees abandoned and never writes; one
        // that was sent sets m_unanswered, and the next closeSocket resets the connection.
        p->abandoned = true;
        if (p->sent)
            m_unanswered = true;
        hold.unlock();
        // Found by value, since this thread never learns the sequence number; a reply that comes
        // later finds no entry and is dropped.
        std::lock_guard<std::mutex> pending(m_pendingLock);
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
            if (it->second == p) {
                m_pending.erase(it);
                break;
            }
        logLine("connection %d: no answer to %s", m_handle, vlwire::commandName(command));
        return nullptr;
    }
    // A reply that did not read as one, or a request failed by failPending, returns null like a
    // timeout.
    return p->ok ? p : nullptr;
}

bool Session::failPending()
{
    std::map<std::uint32_t, std::shared_ptr<Pending>> pending;
    {
        // Swapped out under the lock, so each request is finished and its handler run outside
        // m_pendingLock.
        std::lock_guard<std::mutex> hold(m_pendingLock);
        pending.swap(m_pending);
    }
    const bool any = !pending.empty();
    for (auto& [seq, p] : pending) {
        {
            std::lock_guard<std::mutex> hold(p->lock);
            p->finished = true;
            p->ok = false;
            p->done.notify_all();
        }
        complete(p);
    }
    return any;
}

void Session::complete(const std::shared_ptr<Pending>& p)
{
    ReplyHandler then;
    std::optional<Reply> reply;
    {
        std::lock_guard<std::mutex> hold(p->lock);
        // The handler is moved out and cleared under the lock, so it runs at most once even if
        // complete is reached again for this Pending.
        then = std::move(p->then);
        p->then = nullptr;
        // A waiting request has no handler: its caller takes the data once
        // woken, without this lock, so only a handler's reply copies it.
        if (then && p->ok)
            reply = Reply { p->result, p->data };
    }
    // The handler gets nullopt when the request failed, timed out or never went out.
    if (then)
        then(std::move(reply));
}

void Session::exchangeAsync(std::uint16_t command, std::vector<std::uint8_t> payload, ReplyHandler done)
{
    auto p = std::make_shared<Pending>();
    p->then = std::move(done);
    // A stopped session runs `done` at once on the calling thread; every other path runs it on the
    // I/O thread.
    if (stopped()) {
        complete(p);
        return;
    }
    std::weak_ptr<Session> weak = shared();
    asio::post(m_io, [this, self = shared(), weak, p, command, payload = std::move(payload)]() mutable {
        if (m_phase != Phase::Up) {
            {
                std::lock_guard<std::mutex> hold(p->lock);
                p->finished = true;
            }
            complete(p);
            return;
        }
        const std::uint32_t seq = ++m_sequence;
        {
            std::lock_guard<std::mutex> hold(m_pendingLock);
            m_pending[seq] = p;
        }
        write(command, seq, std::move(payload));
        // The reply time bounds the wait as for a waiting request; the timer
        // holds the session only weakly, so that a stopped session goes.
        auto timer = std::make_shared<asio::steady_timer>(m_io);
        timer->expires_after(std::chrono::milliseconds(m_settings.replyTimeoutMs));
        // The timer holds itself through this capture until it fires; the handler acts only while
        // its sequence is still pending with this same Pending.
        timer->async_wait([weak, p, seq, command, timer](boost::system::error_code) {
            auto session = weak.lock();
            if (!session)
                return;
            {
                std::lock_guard<std::mutex> pending(session->m_pendingLock);
                auto it = session->m_pending.find(seq);
                if (it == session->m_pending.end() || it->second != p)
                    return; // answered, or failed with the session
                session->m_pending.erase(it);
            }
            logLine("connection %d: no answer to %s", session->m_handle, vlwire::commandName(command));
            {
                std::lock_guard<std::mutex> hold(p->lock);
                p->finished = true;
                p->ok = false;
            }
            complete(p);
        });
    });
}

bool Session::deviceInfo(VLNET_DEVICE_INFO* out)
{
    auto p = request(vlwire::kGetDevInfo, {});
    // The reply must be exactly one VLNET_DEVICE_INFO, copied as raw bytes; any other size counts
    // as failure.
    if (!p || p->result != vlwire::kOk || p->data.size() != sizeof(VLNET_DEVICE_INFO))
        return false;
    std::memcpy(out, p->data.data(), sizeof(VLNET_DEVICE_INFO));
    return true;
}

bool Session::simpleCommand(const VLNET_SIMPLE_CMD& cmd)
{
    // Command and param are written as 32-bit words at offsets 0 and 4 of a zeroed payload of
    // sizeof(cmd) bytes.
    std::vector<std::uint8_t> payload(sizeof(cmd), 0);
    vlwire::putU32(payload.data(), std::uint32_t(cmd.command));
    vlwire::putU32(payload.data() + 4, std::uint32_t(cmd.param));
    auto p = request(vlwire::kSimpleCmd, std::move(payload));
    return p && p->result == vlwire::kOk;
}

bool Session::lastRequestSent()
{
    // Reports the last request() made on this same thread, as that call returned.
    return t_lastSent;
}

std::optional<Reply> Session::exchange(std::uint16_t command, std::vector<std::uint8_t> payload)
{
    auto p = request(command, std::move(payload));
    if (!p)
        return std::nullopt;
    // The device's result code is passed back as is; only a failed or unanswered request gives
    // nullopt.
    return Reply { p->result, std::move(p->data) };
}

std::optional<std::string> Session::seal(std::string_view record)
{
    std::string nonce;
    {
        std::lock_guard<std::mutex> hold(m_nonceLock);
        nonce = m_loginNonce;
    }
    // Until the first greeting there is no nonce and so no key; nothing is sealed.
    if (nonce.empty())
        return std::nullopt;
    // Keyed with the latest greeting's nonce and the configured password, so after a reconnect the
    // new nonce applies.
    return vlwire::sealRecord(nonce, m_config.password, record);
}

std::optional<std::string> Session::open(std::string_view sealed)
{
    std::string nonce;
    {
        std::lock_guard<std::mutex> hold(m_nonceLock);
        nonce = m_loginNonce;
    }
    if (nonce.empty())
        return std::nullopt;
    return vlwire::openRecord(nonce, m_config.password, sealed);
}

void Session::setUpgradeListener(int owner, UpgradeListener listener)
{
    std::lock_guard<std::mutex> hold(m_upgradeLock);
    m_upgradeOwner = owner;
    m_upgradeListener = std::move(listener);
}

void Session::dropUpgradeListener(int owner)
{
    std::lock_guard<std::mutex> hold(m_upgradeLock);
    // Only the owner that set the listener can drop it, so an earlier owner's end leaves a later
    // owner's listener in place.
    if (m_upgradeOwner != owner)
        return;
    m_upgradeOwner = 0;
    m_upgradeListener = nullptr;
}

bool Session::evenCheck(std::int32_t word)
{
    std::vector<std::uint8_t> payload(4);
    vlwire::putU32(payload.data(), std::uint32_t(word));
    // The word is the 4-byte payload of kSetEvenCheck; success means the device answered kOk.
    auto p = request(vlwire::kSetEvenCheck, std::move(payload));
    return p && p->result == vlwire::kOk;
}

std::shared_ptr<Session> mediaSession(int handle)
{
    // Null when the handle is unknown or names a connection that is not a Session.
    return std::dynamic_pointer_cast<Session>(Runtime::instance().find(handle));
}

} // namespace vlnet
