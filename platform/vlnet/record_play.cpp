/*
 * Plays back a recording over a TCP connection of its own, following the same connect, greeting,
 * login and open steps as the live stream, with one attempt and no reconnect. Frames, messages and
 * texts queue as tasks that drain runs on the login's callback thread. A frame handler's return
 * value controls the flow: 0 holds the stream, so no further frame is handed over and reading
 * stops until requestData releases it. A lost connection reports closed or open failed once, and a
 * close the device has already reported is not reported again.
 */
#include "record_play.h"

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

// A function-local static table that numbers the record plays and finds and stops them.
StreamTable<RecordPlayStream>& table()
{
    static StreamTable<RecordPlayStream> t;
    return t;
}

// VLNetStandInRecordPlayPeak: the most frames that waited, and the most
// that waited while a stream was held.
std::atomic<int> g_peakPending { 0 };
// Raised in deliver with the frames pending when a frame arrives while the stream is held.
std::atomic<int> g_peakHeld { 0 };

void raise(std::atomic<int>& peak, int value)
{
    int seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) { }
}

vlwire::PlayTime wireTime(const VLNET_TIME& t)
{
    // Copies the fields as they are, without any range check.
    vlwire::PlayTime w;
    w.year = t.year;
    w.month = t.month;
    w.day = t.day;
    w.hour = t.hour;
    w.minute = t.minute;
    w.second = t.second;
    return w;
}

std::string timeText(const VLNET_TIME& t)
{
    // Used only for the log line. snprintf cuts off at 31 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour,
        t.minute, t.second);
    return text;
}

} // namespace

RecordPlayStream::RecordPlayStream(
    int handle, Target target, const VLNET_RECORD_PLAY_REQUEST& request, Runtime& runtime)
    : m_handle(handle)
    , m_target(std::move(target))
    , m_text(request.request ? request.request : "")
    , m_types(request.record_type_arr ? request.record_type_arr : "")
    , m_request(request)
    , m_settings(runtime.settings())
    , m_io(runtime.io())
    , m_callbacks(runtime.callbackThread(m_target.loginHandle))
    , m_socket(m_io)
    , m_timer(m_io)
    , m_keepalive(m_io)
{
    // Both the request text and the record type list are copied, and the copied request points at
    // the copies. A null pointer stays null.
    m_request.request = request.request ? m_text.c_str() : nullptr;
    m_request.record_type_arr = request.record_type_arr ? m_types.c_str() : nullptr;
}

RecordPlayStream::~RecordPlayStream() = default;

void RecordPlayStream::begin()
{
    asio::post(m_io, [this, self = shared_from_this()] { connect(); });
}

// ---- Delivery (any thread) ------------------------------------------------

void RecordPlayStream::startDrainLocked()
{
    // The caller holds m_lock. A drain is posted only when it could run something: the gate is
    // open, the stream is not stopped, no drain is posted yet, and the front task is not a frame
    // of a held stream. For example, a held stream with a frame followed by a message posts
    // nothing, and the message waits behind the frame until requestData.
    if (m_queue.empty() || m_draining || m_stopped || !m_gateOpen)
        return;
    if (m_held && m_queue.front().frame)
        return;
    m_draining = true;
    m_callbacks.post([self = shared_from_this()] { self->drain(); });
}

void RecordPlayStream::openGate()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_gateOpen = true;
    startDrainLocked();
}

void RecordPlayStream::deliver(Task task)
{
    // Frames are counted for the reading bound and the peaks. Anything that arrives after stop is
    // dropped.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped)
        return;
    if (task.frame) {
        const int pending = ++m_pendingFrames;
        raise(g_peakPending, pending);
        if (m_held)
            raise(g_peakHeld, pending);
    }
    m_queue.push_back(std::move(task));
    startDrainLocked();
}

void RecordPlayStream::drain()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        // A held stream hands over no frame; what the device said before
        // the frames still waiting keeps its place behind them.
        if (m_stopped || m_queue.empty() || (m_held && m_queue.front().frame)) {
            m_draining = false;
            return;
        }
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        m_inCallback = true;
        hold.unlock();
        // run returns the frame handler's answer; message and text tasks return 1.
        const int answer = task.run();
        hold.lock();
        m_inCallback = false;
        if (task.frame) {
            // A 0 answer holds the stream unless a request came first. For example, requestData on
            // a running stream sets m_credit; the next 0 consumes it and play goes on, and a
            // second 0 holds.
            if (answer == 0) {
                if (m_credit)
                    m_credit = false; // the player asked already
                else
                    m_held = true;
                // The atomic copy lets the I/O thread read the held state in readingPaused without
                // the lock.
                m_heldFlag.store(m_held);
            }
            // Reading resumes once the handler has caught up halfway.
            if (--m_pendingFrames == kMaxPendingFrames / 2 && !m_held)
                asio::post(m_io, [this, self = shared_from_this()] { resumeReading(); });
        }
        m_idle.notify_all();
    }
}

void RecordPlayStream::requestData()
{
    // If the stream is not held, one credit is stored, and repeated calls still leave one. If it
    // is held, the release restarts the drain and posts a resume, which still checks the pending
    // count.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped)
        return;
    if (!m_held) {
        m_credit = true;
        return;
    }
    m_held = false;
    m_heldFlag.store(false);
    startDrainLocked();
    asio::post(m_io, [this, self = shared_from_this()] { resumeReading(); });
}

bool RecordPlayStream::stopped()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopped;
}

void RecordPlayStream::stop()
{
    // Clears the queue so no handler starts. It waits for a running handler unless called from the
    // callback thread, where that handler is the caller. Only the first call posts the teardown.
    std::unique_lock<std::mutex> hold(m_lock);
    const bool first = !m_stopped;
    m_stopped = true;
    m_queue.clear();
    // Inside one of this thread's handlers nothing else of ours can run.
    if (!m_callbacks.isCurrent())
        m_idle.wait(hold, [this] { return !m_inCallback; });
    hold.unlock();
    if (!first)
        return;
    logLine("record play %d stopped", m_handle);
    asio::post(m_io, [this, self = shared_from_this()] {
        m_phase = Phase::Closed;
        ++m_generation;
        m_timer.cancel();
        m_keepalive.cancel();
        closeSocket();
    });
}

// The task returns 1, so a message never holds the stream.
void RecordPlayStream::emitMessage(std::int32_t code)
{
    const VLNET_RECORD_PLAY_REQUEST& r = m_request;
    deliver(Task { [&r, code] {
                      if (r.message_callback)
                          r.message_callback(code, r.context);
                      // Always 1, so counting this task never holds the stream.
                      return 1;
                  },
        false });
}

// ---- Connection (I/O thread) ----------------------------------------------

void RecordPlayStream::connect()
{
    // A single attempt on the socket built by the constructor. The timer covers connect, greeting,
    // login and open together.
    if (stopped())
        return;
    const unsigned gen = ++m_generation;
    m_phase = Phase::Connecting;
    auto self = shared_from_this();
    m_timer.expires_after(std::chrono::milliseconds(m_settings.connectTimeoutMs));
    m_timer.async_wait([this, self, gen](boost::system::error_code ec) {
        if (!ec && gen == m_generation && m_phase != Phase::Streaming && m_phase != Phase::Closed)
            ended(VLNET_PLAYBACK_OPEN_FAILED, "no answer in time");
    });
    m_socket.async_connect(m_target.endpoint, [this, self, gen](boost::system::error_code ec) {
        if (gen != m_generation || m_phase != Phase::Connecting)
            return;
        if (ec) {
            ended(VLNET_PLAYBACK_OPEN_FAILED, ec.message());
            return;
        }
        boost::system::error_code ignore;
        m_socket.set_option(tcp::no_delay(true), ignore);
        m_phase = Phase::AwaitHello;
        readHeader(gen);
    });
}

bool RecordPlayStream::readingPaused() const
{
    // Either bound stops reading: 48 waiting frames, or a held stream.
    return m_pendingFrames.load() >= kMaxPendingFrames || m_heldFlag.load();
}

void RecordPlayStream::readHeader(unsigned gen)
{
    // The pause applies only while Streaming, so a hold or a full queue never stalls the opening
    // handshake.
    if (m_phase == Phase::Streaming && readingPaused()) {
        // Full or held: nothing more is read; the device waits through TCP.
        m_readPaused = true;
        return;
    }
    readStreamMessage(
        m_socket, m_header, shared_from_this(), [this, gen] { return gen == m_generation; },
        [this](const std::string& why) { ended(lostState(), why); },
        [this, gen](const vlwire::Header& h, std::vector<std::uint8_t> payload) {
            try {
                onFrame(h.command, h.flags, h.sequence, std::move(payload));
            } catch (const std::exception& e) {
                ended(lostState(), std::string("bad frame: ") + e.what());
                return;
            }
            if (gen == m_generation && m_socket.is_open())
                readHeader(gen);
        });
}

std::int32_t RecordPlayStream::lostState() const
{
    // Read before ended moves the phase to Closed. Once streaming a loss is closed; before that it
    // is open failed.
    return m_phase == Phase::Streaming ? VLNET_PLAYBACK_CLOSED : VLNET_PLAYBACK_OPEN_FAILED;
}

void RecordPlayStream::resumeReading()
{
    // Re-checks both conditions, since a resume may be posted while the other one still holds. For
    // example, requestData with 48 frames still waiting leaves reading paused, and it resumes only
    // when drain brings the count down to 24.
    if (!m_readPaused || m_phase == Phase::Closed || !m_socket.is_open() || readingPaused())
        return;
    m_readPaused = false;
    readHeader(m_generation);
}

void RecordPlayStream::onFrame(
    std::uint16_t command, std::uint16_t flags, std::uint32_t sequence, std::vector<std::uint8_t> payload)
{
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
        // Before Streaming only the expected reply of each step counts, matched by its sequence
        // number, apart from the device's state message.
        if (command == vlwire::kPlayOpen && (flags & vlwire::kReply) && sequence == m_openSequence)
            onOpenReply(payload);
        else if (command == vlwire::kPlayState && !(flags & vlwire::kReply))
            break; // the device's reason for a refusal comes before the reply
        return;
    case Phase::Streaming:
        break;
    default:
        return;
    }
    // In the streaming phase, replies are the device's answers to pings.
    if (flags & vlwire::kReply)
        return; // keep-alives
    const VLNET_RECORD_PLAY_REQUEST& r = m_request;
    if (command == vlwire::kPlayFrame) {
        if (!isStreamFrame(payload)) {
            logLine("record play %d: a frame that is no media frame (%zu bytes) dropped", m_handle,
                payload.size());
            return;
        }
        // The buffer the frame was read into goes to the handler as it is.
        deliver(Task { [&r, data = std::move(payload)] {
                          // Without a frame callback the answer is 1, so such a stream is never
                          // held.
                          return r.frame_callback
                              ? int(r.frame_callback(data.data(), std::int32_t(data.size()), r.context))
                              : 1;
                      },
            true });
    } else if (command == vlwire::kPlayState) {
        if (auto code = readPlaybackMessage(payload)) {
            // Remembered so that ended does not hand over a second close.
            if (*code == VLNET_PLAYBACK_CLOSED)
                m_closeReported = true;
            emitMessage(*code);
        }
    } else if (command == vlwire::kPlayText) {
        if (auto text = readStreamText(payload))
            deliver(Task { [&r, text = std::move(*text)] {
                              if (r.text_callback)
                                  r.text_callback(text.c_str(), r.context);
                              return 1;
                          },
                false });
    }
}

void RecordPlayStream::onHello(const std::vector<std::uint8_t>& payload)
{
    // A greeting without a readable nonce ends the attempt as an open failure.
    const auto nonce = helloNonce(payload);
    if (!nonce) {
        ended(VLNET_PLAYBACK_OPEN_FAILED, "bad greeting");
        return;
    }
    m_phase = Phase::AwaitLogin;
    m_loginSequence = ++m_sequence;
    write(streamLoginFrame(m_target, *nonce, m_loginSequence));
}

void RecordPlayStream::onLoginReply(const std::vector<std::uint8_t>& payload)
{
    const auto answer = readLoginAnswer(payload);
    if (!answer || !isLoginSuccess(answer->status)) {
        ended(VLNET_PLAYBACK_OPEN_FAILED,
            answer ? "login refused (" + std::to_string(answer->status) + ")" : "bad login answer");
        return;
    }
    // The open request carries the request's fields one for one, and the record types come from
    // the stored copy m_types.
    const VLNET_RECORD_PLAY_REQUEST& r = m_request;
    vlwire::PlayOpen open;
    open.channel = r.channel;
    open.recordType = r.record_type;
    open.from = wireTime(r.play_from);
    open.to = wireTime(r.play_to);
    open.stream = r.stream_type;
    open.netSpeed = r.net_speed;
    open.modeChange = r.mode_change;
    open.reposition = r.reposition;
    open.begin = wireTime(r.begin);
    open.end = wireTime(r.end);
    for (int i = 0; i < 4; ++i)
        open.typeWords[i] = r.type_words[i];
    open.dstFlag = r.dst_flag;
    open.recordTypes = m_types;
    m_phase = Phase::AwaitOpen;
    // Set before writing so onFrame can match the reply by its sequence.
    m_openSequence = ++m_sequence;
    const auto body = vlwire::encodePlayOpen(open);
    write(vlwire::encode(vlwire::kPlayOpen, 0, m_openSequence, body.data(), body.size()));
}

void RecordPlayStream::onOpenReply(const std::vector<std::uint8_t>& payload)
{
    const auto reply = readReply(payload);
    if (!reply || reply->result != vlwire::kOk) {
        // The device has sent its reason (305, 310, 325) before this reply.
        logLine("record play %d ch %u refused (%d)", m_handle, m_request.channel, reply ? reply->result : -2);
        // State 0 makes ended hand over nothing further.
        ended(0, "refused");
        return;
    }
    // Ends the opening time-out; pings follow while the stream is Streaming.
    m_timer.cancel();
    m_phase = Phase::Streaming;
    logLine(
        "record play %d ch %u stream %u open", m_handle, m_request.channel, unsigned(m_request.stream_type));
    keepalive(m_generation);
}

void RecordPlayStream::ended(std::int32_t state, const std::string& why)
{
    // Raising the generation first makes every pending handler of this connection ignore what
    // follows.
    ++m_generation;
    closeSocket();
    m_keepalive.cancel();
    m_timer.cancel();
    // Returns if the stream is stopped or already Closed, so the end is reported at most once.
    if (stopped() || m_phase == Phase::Closed)
        return;
    logLine("record play %d ended: %s", m_handle, why.c_str());
    m_phase = Phase::Closed;
    // For example, if the device sends a closed state and the socket then drops, m_closeReported
    // suppresses the second close.
    if (state && !(state == VLNET_PLAYBACK_CLOSED && m_closeReported))
        emitMessage(state);
}

void RecordPlayStream::keepalive(unsigned gen)
{
    // A ping every keepaliveMs while streaming. The generation check ends the chain once the
    // connection ends.
    m_keepalive.expires_after(std::chrono::milliseconds(m_settings.keepaliveMs));
    m_keepalive.async_wait([this, self = shared_from_this(), gen](boost::system::error_code ec) {
        if (ec || gen != m_generation || m_phase != Phase::Streaming)
            return;
        write(vlwire::encode(vlwire::kPing, 0, ++m_sequence, nullptr, 0));
        keepalive(gen);
    });
}

void RecordPlayStream::write(std::vector<std::uint8_t> frame)
{
    // Frames are written one at a time, and the front frame stays queued until its write completes
    // so its buffer stays valid.
    m_writes.push_back(std::move(frame));
    pumpWrites();
}

void RecordPlayStream::pumpWrites()
{
    if (m_writing || m_writes.empty() || !m_socket.is_open())
        return;
    m_writing = true;
    const unsigned gen = m_generation;
    asio::async_write(m_socket, asio::buffer(m_writes.front()),
        [this, self = shared_from_this(), gen](boost::system::error_code ec, std::size_t) {
            // Cleared even for a stale generation; closeSocket has already emptied that queue.
            m_writing = false;
            if (gen != m_generation)
                return;
            if (ec) {
                ended(lostState(), ec.message());
                return;
            }
            m_writes.pop_front();
            pumpWrites();
        });
}

void RecordPlayStream::closeSocket()
{
    // Drops unsent frames with the socket and clears m_writing.
    closeStreamSocket(m_socket);
    m_writes.clear();
    m_writing = false;
}

// ---- The table ------------------------------------------------------------

int startRecordPlay(int loginHandle, const VLNET_RECORD_PLAY_REQUEST& request)
{
    // Without a target the start is refused with 0.
    std::optional<StreamTarget> target = streamTargetOf(loginHandle);
    if (!target)
        return 0;
    Runtime& runtime = Runtime::instance();
    // The table picks the handle and the factory builds the stream around it. The target is moved
    // in because it is not used afterwards.
    std::shared_ptr<RecordPlayStream> stream = table().add([&](int handle) {
        return std::make_shared<RecordPlayStream>(handle, std::move(*target), request, runtime);
    });
    logLine("record play %d of connection %d: channel %u stream %u, %s - %s%s%s", stream->handle(),
        loginHandle, request.channel, unsigned(request.stream_type), timeText(request.play_from).c_str(),
        timeText(request.play_to).c_str(), request.reposition ? ", reposition" : "",
        request.mode_change ? ", mode change" : "");
    stream->begin();
    // The gate opens last, so no handler is posted before the play is registered and logged.
    stream->openGate();
    return stream->handle();
}

int stopRecordPlay(int* handle)
{
    return table().stop(handle);
}

int requestRecordData(int handle)
{
    // Returns 0 only for an unknown handle. A stream that has stopped, or is not held, still gets
    // 1.
    std::shared_ptr<RecordPlayStream> stream = table().find(handle);
    if (!stream)
        return 0;
    stream->requestData();
    return 1;
}

void stopRecordPlaysOf(int loginHandle)
{
    table().stopOf(loginHandle);
}

void stopAllRecordPlays()
{
    table().stopAll();
}

} // namespace vlnet

int VLNET_CALL VLNetStartRecordPlayV2(int handle, const VLNET_RECORD_PLAY_REQUEST* request)
{
    if (!request)
        return 0;
    // Any exception from the start is logged and turned into 0, so none crosses the C interface.
    try {
        return vlnet::startRecordPlay(handle, *request);
    } catch (const std::exception& e) {
        vlnet::logLine("record play refused: %s", e.what());
        return 0;
    }
}

int VLNET_CALL VLNetStopRecordPlay(int* handle)
{
    return vlnet::stopRecordPlay(handle);
}

int VLNET_CALL VLNetReqRecordData(int handle)
{
    return vlnet::requestRecordData(handle);
}

int VLNET_CALL VLNetStandInRecordPlayPeak(int* bound, int* while_held, int reset)
{
    if (bound)
        *bound = vlnet::RecordPlayStream::kMaxPendingFrames;
    // With reset, each peak is read and zeroed in one exchange, so no raise in between is lost.
    if (while_held)
        *while_held = reset ? vlnet::g_peakHeld.exchange(0) : vlnet::g_peakHeld.load();
    return reset ? vlnet::g_peakPending.exchange(0) : vlnet::g_peakPending.load();
}
