/*
 * Runs one live stream per start call over a TCP connection of its own. On the I/O thread the
 * stream connects, waits for the device's greeting, logs in with the greeting's nonce, asks to
 * open the channel's stream, then sends pings and reads frames. Each frame, state or text becomes
 * a task in the stream's queue, and drain runs those tasks one at a time on the login's callback
 * thread. A generation counter, raised at each connect, end and stop, makes handlers left over
 * from older sockets and timers return without acting. Reading pauses at kMaxPendingFrames waiting
 * frames and resumes at half that.
 */
#include "preview_stream.h"

#include "common/json.h"
#include "decode.h"
#include "netlog.h"
#include "session.h"
#include "wire.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <map>

namespace vlnet
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace
{

// A function-local static, so the table is built on first use. It picks each stream's handle and
// finds and stops streams by handle or by login.
StreamTable<PreviewStream>& table()
{
    static StreamTable<PreviewStream> t;
    return t;
}

// The most frames that waited for any stream's handler (VLNetStandInStreamPeak).
std::atomic<int> g_peakPending { 0 };

// Raises peak to value without a lock. On failure compare_exchange_weak reloads seen, so the loop
// ends once this store succeeds or another thread has stored something at least as large. With
// peak 5 and value 7 it stores 7; with peak 9 it leaves 9.
void raise(std::atomic<int>& peak, int value)
{
    int seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) { }
}

} // namespace

PreviewStream::PreviewStream(
    int handle, Target target, const VLNET_PREVIEW_REQUEST& request, Runtime& runtime)
    : m_handle(handle)
    , m_target(std::move(target))
    , m_text(request.request ? request.request : "")
    , m_request(request)
    , m_settings(runtime.settings())
    , m_io(runtime.io())
    , m_callbacks(runtime.callbackThread(m_target.loginHandle))
    , m_socket(m_io)
    , m_timer(m_io)
    , m_keepalive(m_io)
{
    // The caller's text is copied into m_text and the copy is pointed at it, so the caller's
    // string may go away once the start returns. A null text stays null.
    m_request.request = request.request ? m_text.c_str() : nullptr;
}

PreviewStream::~PreviewStream() = default;

// All socket and timer work belongs to the I/O thread, so connecting is posted there. The captured
// self keeps the stream alive until connect runs.
void PreviewStream::begin()
{
    asio::post(m_io, [this, self = shared_from_this()] { connect(); });
}

// ---- Delivery (any thread) ------------------------------------------------

void PreviewStream::openGate()
{
    // Tasks that deliver queued while the gate was shut have no drain posted yet. This posts the
    // one drain for them.
    std::lock_guard<std::mutex> hold(m_lock);
    m_gateOpen = true;
    if (!m_queue.empty() && !m_draining && !m_stopped) {
        m_draining = true;
        m_callbacks.post([self = shared_from_this()] { self->drain(); });
    }
}

// Called from the I/O thread for each frame, state and text. After stop every task is dropped. The
// pending count goes up here and comes down only in frameHandled.
void PreviewStream::deliver(std::function<void()> fn, bool frame)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped)
        return;
    if (frame) {
        const int pending = ++m_pendingFrames;
        raise(m_peakPending, pending);
        raise(g_peakPending, pending);
    }
    m_queue.emplace_back(std::move(fn), frame);
    // With the gate shut the task waits for openGate. If a drain is already posted, it will pick
    // this task up, so at most one drain runs and the order holds.
    if (!m_gateOpen || m_draining)
        return;
    m_draining = true;
    m_callbacks.post([self = shared_from_this()] { self->drain(); });
}

// Runs on the callback thread until the queue is empty or the stream stops. The lock is released
// around each handler so deliver and stop are not blocked meanwhile. m_inCallback and m_idle let
// stop wait for the handler in progress.
void PreviewStream::drain()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        if (m_stopped || m_queue.empty()) {
            m_draining = false;
            return;
        }
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        m_inCallback = true;
        hold.unlock();
        task.first();
        if (task.second)
            frameHandled();
        hold.lock();
        m_inCallback = false;
        m_idle.notify_all();
    }
}

// With kMaxPendingFrames at 48, reading stops at 48 waiting frames. Only the step from 25 down to
// 24 posts resumeReading, so each pause gets a single resume.
void PreviewStream::frameHandled()
{
    // Reading resumes once the handler has caught up halfway.
    if (--m_pendingFrames == kMaxPendingFrames / 2)
        asio::post(m_io, [this, self = shared_from_this()] { resumeReading(); });
}

bool PreviewStream::stopped()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopped;
}

void PreviewStream::stop()
{
    // Clearing the queue ensures no further handler starts. Waiting on the callback thread itself
    // would never end, because the handler that called stop cannot return while its thread waits.
    std::unique_lock<std::mutex> hold(m_lock);
    const bool first = !m_stopped;
    m_stopped = true;
    m_queue.clear();
    // Inside one of this thread's handlers nothing else of ours can run.
    if (!m_callbacks.isCurrent())
        m_idle.wait(hold, [this] { return !m_inCallback; });
    hold.unlock();
    // Only the first stop posts the teardown; a repeated stop only waits.
    if (!first)
        return;
    logLine("preview %d stopped (peak %d frames waiting)", m_handle, m_peakPending.load());
    // Raising the generation makes the reads, writes and timer handlers still outstanding return
    // without acting.
    asio::post(m_io, [this, self = shared_from_this()] {
        m_phase = Phase::Closed;
        ++m_generation;
        m_timer.cancel();
        m_keepalive.cancel();
        closeSocket();
    });
}

void PreviewStream::emitState(std::uint32_t code)
{
    // r refers to m_request, which lives as long as the stream. The posted drain holds self, so
    // the stream outlives the task.
    const VLNET_PREVIEW_REQUEST& r = m_request;
    deliver(
        [&r, code] {
            if (r.state_callback)
                r.state_callback(code, r.context);
        },
        false);
}

// ---- Connection (I/O thread) ----------------------------------------------

void PreviewStream::connect()
{
    if (stopped())
        return;
    // Each attempt takes a new generation, so handlers of the previous socket and timer find a
    // stale gen and return. The closed socket is replaced by a fresh one.
    const unsigned gen = ++m_generation;
    m_phase = Phase::Connecting;
    closeSocket();
    m_socket = tcp::socket(m_io);
    m_readPaused = false;
    auto self = shared_from_this();
    m_timer.expires_after(std::chrono::milliseconds(m_settings.connectTimeoutMs));
    m_timer.async_wait([this, self, gen](boost::system::error_code ec) {
        // The timer covers the whole opening, from connect to the open reply. Once the stream is
        // Streaming, Waiting or Closed, it does nothing.
        if (!ec && gen == m_generation && m_phase != Phase::Streaming && m_phase != Phase::Waiting
            && m_phase != Phase::Closed)
            ended(VLNET_STREAM_OPEN_FAILED, "no answer in time");
    });
    m_socket.async_connect(m_target.endpoint, [this, self, gen](boost::system::error_code ec) {
        if (gen != m_generation || m_phase != Phase::Connecting)
            return;
        if (ec) {
            ended(VLNET_STREAM_OPEN_FAILED, ec.message());
            return;
        }
        boost::system::error_code ignore;
        m_socket.set_option(tcp::no_delay(true), ignore);
        m_phase = Phase::AwaitHello;
        readHeader(gen);
    });
}

void PreviewStream::readHeader(unsigned gen)
{
    // The bound is checked before each read. At 48 waiting frames no read is issued, and
    // m_readPaused tells resumeReading to start one again.
    if (m_pendingFrames.load() >= kMaxPendingFrames) {
        // Full: the device waits for us through TCP.
        m_readPaused = true;
        return;
    }
    readStreamMessage(
        m_socket, m_header, shared_from_this(), [this, gen] { return gen == m_generation; },
        [this](const std::string& why) {
            // A connection that was open at least once reports closed; one that never opened
            // reports open failed.
            ended(m_everOpen ? VLNET_STREAM_CLOSED : VLNET_STREAM_OPEN_FAILED, why);
        },
        [this, gen](const vlwire::Header& h, std::vector<std::uint8_t> payload) {
            // A parse error thrown while handling a frame ends the connection instead of leaving
            // the I/O thread's handler.
            try {
                onFrame(h.command, h.flags, h.sequence, std::move(payload));
            } catch (const std::exception& e) {
                ended(VLNET_STREAM_CLOSED, std::string("bad frame: ") + e.what());
                return;
            }
            // onFrame may have ended or replaced the connection, so a new read is issued only for
            // this generation on an open socket.
            if (gen == m_generation && m_socket.is_open())
                readHeader(gen);
        });
}

void PreviewStream::resumeReading()
{
    // Does nothing unless a read was paused and the connection is still usable. It continues under
    // the current generation.
    if (!m_readPaused || m_phase == Phase::Closed || !m_socket.is_open())
        return;
    m_readPaused = false;
    readHeader(m_generation);
}

void PreviewStream::onFrame(
    std::uint16_t command, std::uint16_t flags, std::uint32_t sequence, std::vector<std::uint8_t> payload)
{
    // Before Streaming only the expected message of each step is acted on, and everything else is
    // dropped. A login or open reply must carry the sequence number of the request it answers.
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
        if (command == vlwire::kStreamOpen && (flags & vlwire::kReply) && sequence == m_openSequence)
            onOpenReply(payload);
        else if (command == vlwire::kStreamState && !(flags & vlwire::kReply))
            break; // the device may refuse before its reply has been read
        return;
    case Phase::Streaming:
        break;
    default:
        return;
    }
    // In the streaming phase, replies are the device's answers to pings.
    if (flags & vlwire::kReply)
        return; // keep-alives
    const VLNET_PREVIEW_REQUEST& r = m_request;
    if (command == vlwire::kStreamFrame) {
        if (!isStreamFrame(payload)) {
            logLine(
                "preview %d: a frame that is no media frame (%zu bytes) dropped", m_handle, payload.size());
            return;
        }
        // The buffer the frame was read into goes to the handler as it is.
        deliver(
            [&r, data = std::move(payload)] {
                if (r.frame_callback)
                    r.frame_callback(data.data(), std::int32_t(data.size()), r.context);
            },
            true);
    } else if (command == vlwire::kStreamState) {
        if (auto code = readStreamState(payload))
            emitState(*code);
    } else if (command == vlwire::kStreamText) {
        if (auto text = readStreamText(payload))
            deliver(
                [&r, text = std::move(*text)] {
                    if (r.text_callback)
                        r.text_callback(text.c_str(), r.context);
                },
                false);
    }
}

void PreviewStream::onHello(const std::vector<std::uint8_t>& payload)
{
    // A greeting without a readable nonce ends the attempt as an open failure.
    const auto nonce = helloNonce(payload);
    if (!nonce) {
        ended(VLNET_STREAM_OPEN_FAILED, "bad greeting");
        return;
    }
    m_phase = Phase::AwaitLogin;
    // The phase and sequence are set before the login is written, so onFrame can match the reply
    // by its number.
    m_loginSequence = ++m_sequence;
    write(streamLoginFrame(m_target, *nonce, m_loginSequence));
}

// A successful login leads straight to the open request for the requested channel and stream type.
// The reply is again matched by its sequence.
void PreviewStream::onLoginReply(const std::vector<std::uint8_t>& payload)
{
    const auto answer = readLoginAnswer(payload);
    if (!answer || !isLoginSuccess(answer->status)) {
        ended(VLNET_STREAM_OPEN_FAILED,
            answer ? "login refused (" + std::to_string(answer->status) + ")" : "bad login answer");
        return;
    }
    vlwire::StreamOpen open;
    open.channel = m_request.channel;
    open.stream = m_request.stream_type;
    m_phase = Phase::AwaitOpen;
    m_openSequence = ++m_sequence;
    const auto body = vlwire::encodeStreamOpen(open);
    write(vlwire::encode(vlwire::kStreamOpen, 0, m_openSequence, body.data(), body.size()));
}

void PreviewStream::onOpenReply(const std::vector<std::uint8_t>& payload)
{
    const auto reply = readReply(payload);
    if (!reply || reply->result != vlwire::kOk) {
        // The device has sent its reason (203, 208, 309) before this reply.
        logLine("preview %d ch %u stream %u refused (%d)", m_handle, m_request.channel,
            unsigned(m_request.stream_type), reply ? reply->result : -2);
        // State 0 makes ended report nothing further.
        ended(0, "refused");
        return;
    }
    // Stops the opening time-out. Clearing m_reconnecting ends a retry series, so a later drop
    // starts a new one.
    m_timer.cancel();
    m_phase = Phase::Streaming;
    m_everOpen = true;
    m_reconnecting = false;
    logLine("preview %d ch %u stream %u open", m_handle, m_request.channel, unsigned(m_request.stream_type));
    keepalive(m_generation);
}

void PreviewStream::ended(std::uint32_t state, const std::string& why)
{
    // wasOpen is read before the generation moves on. Raising the generation first makes every
    // pending handler of the closed connection ignore what follows.
    const bool wasOpen = m_phase == Phase::Streaming;
    ++m_generation;
    closeSocket();
    m_keepalive.cancel();
    m_timer.cancel();
    if (stopped())
        return;
    // Reconnects only with auto_connect, and only if the stream was open or a retry series is
    // running. A failed first open therefore ends with a report, while attempts after a drop retry
    // every reconnectMs. For example, a drop while streaming moves to Waiting; if the new connect
    // then times out, m_reconnecting is still set, so the stream waits and connects again.
    if (m_request.auto_connect && (wasOpen || m_reconnecting)) {
        // A stream the device dropped opens again, as often as it takes.
        if (wasOpen)
            logLine("preview %d dropped (%s), connecting again", m_handle, why.c_str());
        m_reconnecting = true;
        m_phase = Phase::Waiting;
        const unsigned gen = m_generation;
        m_timer.expires_after(std::chrono::milliseconds(m_settings.reconnectMs));
        m_timer.async_wait([this, self = shared_from_this(), gen](boost::system::error_code ec) {
            if (!ec && gen == m_generation && m_phase == Phase::Waiting)
                connect();
        });
        return;
    }
    logLine("preview %d ended: %s", m_handle, why.c_str());
    m_phase = Phase::Closed;
    // State 0 ends the stream with no state handed over.
    if (state)
        emitState(state);
}

void PreviewStream::keepalive(unsigned gen)
{
    // Sends a ping every keepaliveMs and schedules the next one. The generation and phase checks
    // end the chain once the connection ends.
    m_keepalive.expires_after(std::chrono::milliseconds(m_settings.keepaliveMs));
    m_keepalive.async_wait([this, self = shared_from_this(), gen](boost::system::error_code ec) {
        if (ec || gen != m_generation || m_phase != Phase::Streaming)
            return;
        write(vlwire::encode(vlwire::kPing, 0, ++m_sequence, nullptr, 0));
        keepalive(gen);
    });
}

void PreviewStream::write(std::vector<std::uint8_t> frame)
{
    // Frames are sent one at a time from the front of the deque. The frame being written stays
    // there until its write completes, so its buffer stays valid.
    m_writes.push_back(std::move(frame));
    pumpWrites();
}

void PreviewStream::pumpWrites()
{
    if (m_writing || m_writes.empty() || !m_socket.is_open())
        return;
    m_writing = true;
    const unsigned gen = m_generation;
    asio::async_write(m_socket, asio::buffer(m_writes.front()),
        [this, self = shared_from_this(), gen](boost::system::error_code ec, std::size_t) {
            // Cleared even for a stale generation. closeSocket has already emptied the queue of
            // that connection.
            m_writing = false;
            if (gen != m_generation)
                return;
            if (ec) {
                ended(m_everOpen ? VLNET_STREAM_CLOSED : VLNET_STREAM_OPEN_FAILED, ec.message());
                return;
            }
            m_writes.pop_front();
            pumpWrites();
        });
}

void PreviewStream::closeSocket()
{
    // Unsent frames are dropped along with the socket, and m_writing is cleared so the next
    // connection's first write starts a pump.
    closeStreamSocket(m_socket);
    m_writes.clear();
    m_writing = false;
}

// ---- The table ------------------------------------------------------------

int startPreview(int loginHandle, const VLNET_PREVIEW_REQUEST& request)
{
    // Without a target the start is refused with 0.
    std::optional<StreamTarget> target = streamTargetOf(loginHandle);
    if (!target)
        return 0;
    Runtime& runtime = Runtime::instance();
    // The table chooses the handle and passes it to the factory. The target is moved in because it
    // is not used afterwards.
    std::shared_ptr<PreviewStream> stream = table().add([&](int handle) {
        return std::make_shared<PreviewStream>(handle, std::move(*target), request, runtime);
    });
    logLine("preview %d of connection %d: channel %u stream %u%s", stream->handle(), loginHandle,
        request.channel, unsigned(request.stream_type), request.auto_connect ? " auto connect" : "");
    stream->begin();
    // The gate opens last, so no handler is posted before the stream is in the table and its start
    // has been logged.
    stream->openGate();
    return stream->handle();
}

int stopPreview(int* handle)
{
    return table().stop(handle);
}

void stopPreviewsOf(int loginHandle)
{
    table().stopOf(loginHandle);
}

void stopAllPreviews()
{
    table().stopAll();
}

} // namespace vlnet

int VLNET_CALL VLNetStartPreviewV1(int handle, const VLNET_PREVIEW_REQUEST* request)
{
    if (!request)
        return 0;
    // Any exception from the start is logged and turned into 0, so none crosses the C interface.
    try {
        return vlnet::startPreview(handle, *request);
    } catch (const std::exception& e) {
        vlnet::logLine("preview refused: %s", e.what());
        return 0;
    }
}

int VLNET_CALL VLNetStopPreview(int /*handle*/, int* stream)
{
    // The connection handle is ignored; the stream is found by its own handle.
    return vlnet::stopPreview(stream);
}

int VLNET_CALL VLNetStandInStreamPeak(int* bound, int reset)
{
    if (bound)
        *bound = vlnet::PreviewStream::kMaxPendingFrames;
    // With reset, the peak is read and zeroed in one exchange, so no raise between the read and
    // the reset is lost.
    return reset ? vlnet::g_peakPending.exchange(0) : vlnet::g_peakPending.load();
}
