/*
 * Runs one stream connection's life on the I/O thread and hands its messages to handlers on the
 * login's callback thread. The I/O side connects, answers the device's greeting with a login,
 * sends the kind's open request, then reads messages into onMessage, and reconnects or finishes
 * through ended(). A generation number makes every callback of an older attempt do nothing. The
 * delivery side keeps a task queue under m_lock that drain() empties on the callback thread one
 * task at a time, unlocked while a handler runs. Counted tasks feed m_pending, which with the hold
 * flag pauses header reads until the handler catches up or requestData() releases it.
 */
#include "media/stream_connection.h"

#include "session/decode.h"
#include "session/netlog.h"
#include "wire.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

namespace vlnet
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// compare_exchange_weak reloads `seen` on failure, so the loop retries only while the stored peak
// is still lower than `value`; spurious failures just retry.
void raisePeak(std::atomic<int>& peak, int value)
{
    int seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) { }
}

StreamConnection::StreamConnection(
    int handle, StreamTarget target, Runtime& runtime, const char* kind, int openLimitMs)
    : m_handle(handle)
    , m_target(std::move(target))
    , m_settings(runtime.settings())
    , m_kind(kind)
    , m_io(runtime.io())
    , m_callbacks(runtime.callbackThread(m_target.loginHandle))
    , m_openLimitMs(openLimitMs)
    , m_socket(m_io)
    , m_timer(m_io)
    , m_keepalive(m_io)
{
}

StreamConnection::~StreamConnection() = default;

void StreamConnection::begin()
{
    // The captured shared pointer keeps the object alive until connect runs, so begin needs an
    // object already owned by a shared_ptr.
    asio::post(m_io, [this, self = shared_from_this()] { connect(); });
}

// ---- Delivery (any thread) ------------------------------------------------

void StreamConnection::startDrainLocked()
{
    // A drain is posted only when there is work, none is scheduled yet, the connection runs and
    // the gate is open; m_draining keeps one drain per connection, which keeps handlers in order.
    if (m_queue.empty() || m_draining || m_stopped || !m_gateOpen)
        return;
    // A held connection may still run uncounted tasks at the front; a counted one waits for
    // requestData.
    if (m_held && m_queue.front().counted)
        return;
    m_draining = true;
    m_callbacks.post([self = shared_from_this()] { self->drain(); });
}

void StreamConnection::openGate()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_gateOpen = true;
    startDrainLocked();
}

void StreamConnection::queue(Task task)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped)
        return;
    // Only counted tasks count toward kMaxPending: once 48 are waiting, the I/O thread's next
    // header read finds readingPaused true.
    if (task.counted) {
        const int pending = ++m_pending;
        raisePeak(m_peakPending, pending);
        notePending(pending, m_held);
    }
    m_queue.push_back(std::move(task));
    startDrainLocked();
}

void StreamConnection::deliverCounted(std::function<int()> run)
{
    queue(Task { std::move(run), true });
}

void StreamConnection::deliver(std::function<void()> run)
{
    queue(Task { [run = std::move(run)] {
                    run();
                    return 1;
                },
        false });
}

// The lock is released only around task.run, so a handler may call requestData, stop or deliver
// without deadlocking; m_inCallback marks that window for stop and waitForHandler.
void StreamConnection::drain()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        // A held connection hands over no counted message; what the device
        // said before those still waiting keeps its place behind them.
        if (m_stopped || m_queue.empty() || (m_held && m_queue.front().counted)) {
            m_draining = false;
            return;
        }
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        m_inCallback = true;
        hold.unlock();
        const int answer = task.run();
        hold.lock();
        m_inCallback = false;
        if (task.counted && answer < 0) {
            // The same message again once the kind asks: it keeps its place
            // and its count, and nothing more is read meanwhile.
            if (!m_stopped) {
                // When stop came while the handler ran, the task is dropped instead of kept.
                m_queue.push_front(std::move(task));
                m_held = true;
                m_heldFlag.store(true);
            }
            m_idle.notify_all();
            // The loop head now sees a held connection with a counted task first and ends the
            // drain.
            continue;
        }
        if (task.counted) {
            // Example: a player calls requestData while not held, leaving m_credit; the next
            // handler answering 0 uses up that credit instead of holding, so nothing stalls.
            if (answer == 0) {
                if (m_credit)
                    m_credit = false; // the caller asked already
                else
                    m_held = true;
                // The next line resumes reading only at the exact crossing of kMaxPending / 2,
                // e.g. from 25 down to 24, and only when not held, because requestData posts its
                // own resume.
                m_heldFlag.store(m_held);
            }
            // Reading resumes once the handler has caught up halfway.
            if (--m_pending == kMaxPending / 2 && !m_held)
                asio::post(m_io, [this, self = shared_from_this()] { resumeReading(); });
        }
        m_idle.notify_all();
    }
}

void StreamConnection::requestData()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped)
        return;
    // Not held yet: one credit is left for the next 0 answer; repeated calls still leave only one.
    if (!m_held) {
        m_credit = true;
        return;
    }
    m_held = false;
    m_heldFlag.store(false);
    startDrainLocked();
    // Restarts delivery here and reading on the I/O thread; resumeReading does nothing when no
    // read was paused or the queue is still full.
    asio::post(m_io, [this, self = shared_from_this()] { resumeReading(); });
}

void StreamConnection::waitForHandler()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // From inside a handler on the callback thread m_inCallback would never clear, so it returns
    // at once there.
    if (!m_callbacks.isCurrent())
        m_idle.wait(hold, [this] { return !m_inCallback; });
}

bool StreamConnection::stopped()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopped;
}

void StreamConnection::stop()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // Later calls still wait for a running handler, but only the first logs and closes.
    const bool first = !m_stopped;
    m_stopped = true;
    m_queue.clear();
    // Runs under m_lock, so a kind can settle what it shares with callers before handlers end.
    stopping();
    m_idle.notify_all(); // a start that waits for the open gives up
    // Inside one of this thread's handlers nothing else of ours can run.
    if (!m_callbacks.isCurrent())
        m_idle.wait(hold, [this] { return !m_inCallback; });
    hold.unlock();
    if (!first)
        return;
    logLine("%s %d stopped (peak %d waiting)", m_kind, m_handle, m_peakPending.load());
    // Socket work belongs to the I/O thread; bumping the generation makes pending reads, writes
    // and timers of the attempt return without acting, and Closed keeps ended() from reconnecting.
    asio::post(m_io, [this, self = shared_from_this()] {
        m_phase = Phase::Closed;
        ++m_generation;
        m_timer.cancel();
        m_keepalive.cancel();
        closeSocket();
    });
}

// ---- Connection (I/O thread) ----------------------------------------------

bool StreamConnection::isOpen() const
{
    return m_phase == Phase::Open && m_socket.is_open();
}

void StreamConnection::connect()
{
    // A connect posted by begin or the reconnect timer after stop does nothing.
    if (stopped())
        return;
    // Each attempt gets a new generation; its callbacks capture it and return once a later attempt
    // or a close has bumped it.
    const unsigned gen = ++m_generation;
    m_phase = Phase::Connecting;
    closeSocket();
    m_socket = tcp::socket(m_io);
    // A pause from an earlier attempt no longer applies; the header read below starts afresh.
    m_readPaused = false;
    auto self = shared_from_this();
    // The open limit covers connecting, greeting, login and the open answer; onOpenReply cancels
    // it, and the phase check ignores it once open, waiting or closed.
    m_timer.expires_after(std::chrono::milliseconds(m_openLimitMs));
    m_timer.async_wait([this, self, gen](boost::system::error_code ec) {
        if (!ec && gen == m_generation && m_phase != Phase::Open && m_phase != Phase::Waiting
            && m_phase != Phase::Closed)
            ended(End::Failed, "no answer in time");
    });
    m_socket.async_connect(m_target.endpoint, [this, self, gen](boost::system::error_code ec) {
        if (gen != m_generation || m_phase != Phase::Connecting)
            return;
        if (ec) {
            ended(End::Failed, ec.message());
            return;
        }
        boost::system::error_code ignore;
        // Small frames such as pings go out without delay; a failure to set it is ignored.
        m_socket.set_option(tcp::no_delay(true), ignore);
        m_phase = Phase::AwaitHello;
        readHeader(gen);
    });
}

bool StreamConnection::readingPaused() const
{
    // Atomics, because the I/O thread may not read m_held, which is guarded by m_lock.
    return m_pending.load() >= kMaxPending || m_heldFlag.load();
}

void StreamConnection::readHeader(unsigned gen)
{
    if (readingPaused()) {
        // Full or held: the device waits for us through TCP.
        m_readPaused = true;
        return;
    }
    readStreamMessage(
        m_socket, m_header, shared_from_this(), [this, gen] { return gen == m_generation; },
        [this](const std::string& why) { ended(End::Lost, why); },
        [this, gen](const vlwire::Header& h, std::vector<std::uint8_t> payload) {
            // A frame that fails to parse ends the attempt as Lost instead of escaping into the
            // I/O loop.
            try {
                onFrame(h.command, h.flags, h.sequence, std::move(payload));
            } catch (const std::exception& e) {
                ended(End::Lost, std::string("bad frame: ") + e.what());
                return;
            }
            // The next read starts only after the frame was handled, so one read is outstanding; a
            // frame that ended the attempt changed the generation and stops the loop.
            if (gen == m_generation && m_socket.is_open())
                readHeader(gen);
        });
}

void StreamConnection::resumeReading()
{
    if (!m_readPaused || m_phase == Phase::Closed || !m_socket.is_open() || readingPaused())
        return;
    m_readPaused = false;
    readHeader(m_generation);
}

void StreamConnection::onFrame(
    std::uint16_t command, std::uint16_t flags, std::uint32_t sequence, std::vector<std::uint8_t> payload)
{
    // Before Open only the awaited answer of the current step counts and other frames are dropped;
    // in AwaitOpen a non-reply the kind accepts through comesBeforeOpen falls through to
    // onMessage.
    switch (m_phase) {
    case Phase::AwaitHello:
        if (command == vlwire::kHello)
            onHello(payload);
        return;
    case Phase::AwaitLogin:
        if (command == vlwire::kLogin && (flags & vlwire::kReply) && sequence == m_loginSequence)
            onLoginReply(payload);
        return;
    case Phase::AwaitOpen:
        if (command == openCommand() && (flags & vlwire::kReply) && sequence == m_openSequence)
            onOpenReply(payload);
        else if (comesBeforeOpen(command) && !(flags & vlwire::kReply))
            break;
        return;
    case Phase::Open:
        break;
    default:
        return;
    }
    // After open, replies answer the pings and carry nothing for the kind.
    if (flags & vlwire::kReply)
        return; // keep-alives
    onMessage(command, std::move(payload));
}

void StreamConnection::onHello(const std::vector<std::uint8_t>& payload)
{
    const auto nonce = helloNonce(payload);
    if (!nonce) {
        ended(End::Failed, "bad greeting");
        return;
    }
    m_phase = Phase::AwaitLogin;
    // The sequence kept here is matched in AwaitLogin, so an unrelated reply is ignored.
    m_loginSequence = ++m_sequence;
    write(streamLoginFrame(m_target, *nonce, m_loginSequence));
}

void StreamConnection::onLoginReply(const std::vector<std::uint8_t>& payload)
{
    const auto answer = readLoginAnswer(payload);
    // An unreadable answer and a refused status both end as Failed; the log text tells which.
    if (!answer || !isLoginSuccess(answer->status)) {
        ended(End::Failed,
            answer ? "login refused (" + std::to_string(answer->status) + ")" : "bad login answer");
        return;
    }
    m_phase = Phase::AwaitOpen;
    m_openSequence = ++m_sequence;
    const auto body = openPayload();
    write(vlwire::encode(openCommand(), 0, m_openSequence, body.data(), body.size()));
}

void StreamConnection::onOpenReply(const std::vector<std::uint8_t>& payload)
{
    const auto reply = readReply(payload);
    if (!reply || reply->result != vlwire::kOk) {
        // The device has sent its reason before this reply.
        logLine("%s %d %s refused (%d)", m_kind, m_handle, describe().c_str(), reply ? reply->result : -2);
        ended(End::Refused, "refused");
        return;
    }
    m_timer.cancel();
    m_phase = Phase::Open;
    logLine("%s %d %s open", m_kind, m_handle, describe().c_str());
    // onOpenAnswer runs before onOpened, then the keep-alive loop starts under the current
    // generation.
    onOpenAnswer(reply->data);
    onOpened();
    keepalive(m_generation);
}

// The generation is bumped first so every callback of the attempt becomes inert; then a closed
// connection does nothing more, a stopped one becomes Closed without telling the caller, a
// reconnecting kind waits reconnectMs, and otherwise finished reports how it ended.
void StreamConnection::ended(End how, const std::string& why)
{
    const bool wasOpen = m_phase == Phase::Open;
    const bool wasClosed = m_phase == Phase::Closed;
    ++m_generation;
    closeSocket();
    m_keepalive.cancel();
    m_timer.cancel();
    if (wasClosed)
        return;
    if (stopped()) {
        m_phase = Phase::Closed;
        return;
    }
    if (reconnects(wasOpen)) {
        // Only drops of an open connection are logged; failed attempts retry quietly.
        if (wasOpen)
            logLine("%s %d dropped (%s), connecting again", m_kind, m_handle, why.c_str());
        m_phase = Phase::Waiting;
        const unsigned gen = m_generation;
        m_timer.expires_after(std::chrono::milliseconds(m_settings.reconnectMs));
        m_timer.async_wait([this, self = shared_from_this(), gen](boost::system::error_code ec) {
            // The Waiting check drops the timer when stop has set Closed meanwhile.
            if (!ec && gen == m_generation && m_phase == Phase::Waiting)
                connect();
        });
        return;
    }
    logLine("%s %d ended: %s", m_kind, m_handle, why.c_str());
    m_phase = Phase::Closed;
    finished(how, wasOpen);
}

void StreamConnection::keepalive(unsigned gen)
{
    m_keepalive.expires_after(std::chrono::milliseconds(m_settings.keepaliveMs));
    m_keepalive.async_wait([this, self = shared_from_this(), gen](boost::system::error_code ec) {
        // Ends when cancelled, when the attempt changed or when the phase left Open; each tick
        // writes a ping and rearms.
        if (ec || gen != m_generation || m_phase != Phase::Open)
            return;
        write(vlwire::encode(vlwire::kPing, 0, ++m_sequence, nullptr, 0));
        keepalive(gen);
    });
}

void StreamConnection::write(std::vector<std::uint8_t> frame, bool caller)
{
    m_writes.push_back(Write { std::move(frame), caller });
    pumpWrites();
}

void StreamConnection::pumpWrites()
{
    // One async_write at a time in queue order; the front frame stays in the deque until its write
    // completes, so its buffer stays valid.
    if (m_writing || m_writes.empty() || !m_socket.is_open())
        return;
    m_writing = true;
    const unsigned gen = m_generation;
    asio::async_write(m_socket, asio::buffer(m_writes.front().frame),
        [this, self = shared_from_this(), gen](boost::system::error_code ec, std::size_t) {
            m_writing = false;
            // After a close the queue was already cleared and reported by closeSocket, so a stale
            // completion touches nothing.
            if (gen != m_generation)
                return;
            if (ec) {
                ended(End::Lost, ec.message());
                return;
            }
            if (m_writes.front().caller)
                callerWriteDone(m_writes.front().frame.size());
            m_writes.pop_front();
            pumpWrites();
        });
}

void StreamConnection::closeSocket()
{
    closeStreamSocket(m_socket);
    // A caller's frames never written leave its count with the queue.
    for (const Write& w : m_writes)
        if (w.caller)
            callerWriteDone(w.frame.size());
    m_writes.clear();
    // Lets the next attempt's first write start before the aborted write's completion arrives.
    m_writing = false;
}

} // namespace vlnet
