/*
 * Streams one recording from a device over a connection of its own and passes its blocks to the
 * caller's handlers and, when a file name is given, into a DownloadFile. The connection runs on
 * the runtime's I/O thread: connect, the device's hello, login, open, then streaming. Every
 * asynchronous handler carries m_generation, so ended() and stop() turn older handlers into
 * no-ops. Each frame becomes a Task that is queued under m_lock and run in order by drain() on the
 * login's callback thread. Reading stops while blocks pile up or are held or paused, so TCP holds
 * the device back, and it restarts as the queue drains.
 */
#include "download_stream.h"

#include "decode.h"
#include "netlog.h"
#include "session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <cstring>

namespace vlnet
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace
{

// A function-local static: built on first use and shared by every download in the process.
StreamTable<DownloadStream>& table()
{
    static StreamTable<DownloadStream> t;
    return t;
}

// VLNetStandInDownloadPeak: the most bytes that waited for the handlers.
std::atomic<std::uint64_t> g_peakBytes { 0 };

// A lock-free maximum. A failed exchange reloads `seen` with the current peak, so the loop stops
// once the peak is at least `value`. With a peak of 100, the value 150 is stored; if another
// thread stores 200 first, the retry sees 200 and stops.
void raise(std::atomic<std::uint64_t>& peak, std::uint64_t value)
{
    std::uint64_t seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) { }
}

// Formats a play time as zero-padded year-month-day hour:minute:second for the start log line;
// snprintf cuts the text at 31 characters.
std::string timeText(const vlwire::PlayTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour,
        t.minute, t.second);
    return text;
}

} // namespace

// The callback thread is chosen by the login handle. The socket and all three timers belong to the
// I/O context and are used only from work posted there.
DownloadStream::DownloadStream(
    int handle, StreamTarget target, Request request, std::unique_ptr<DownloadFile> file, Runtime& runtime)
    : m_handle(handle)
    , m_target(std::move(target))
    , m_request(std::move(request))
    , m_settings(runtime.settings())
    , m_io(runtime.io())
    , m_callbacks(runtime.callbackThread(m_target.loginHandle))
    , m_socket(m_io)
    , m_timer(m_io)
    , m_keepalive(m_io)
    , m_holdTimer(m_io)
    , m_file(std::move(file))
{
}

DownloadStream::~DownloadStream() = default;

// All connection work starts on the I/O thread; the captured shared pointer keeps the stream alive
// until connect() has run.
void DownloadStream::begin()
{
    asio::post(m_io, [this, self = shared_from_this()] { connect(); });
}

// ---- Delivery (any thread) ------------------------------------------------

bool DownloadStream::blockedLocked() const
{
    // Only a block at the front of the queue waits out a hold or a pause; states, texts, an end or
    // a loss queued ahead of it still run.
    return (m_held || m_paused) && !m_queue.empty() && m_queue.front().kind == Kind::Block;
}

// m_draining allows at most one drain() to be queued on the callback thread at a time. Until
// openGate() runs, tasks may queue but nothing is drained.
void DownloadStream::startDrainLocked()
{
    if (m_queue.empty() || m_draining || m_stopped || m_finished || !m_gateOpen || blockedLocked())
        return;
    m_draining = true;
    m_callbacks.post([self = shared_from_this()] { self->drain(); });
}

void DownloadStream::openGate()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_gateOpen = true;
    startDrainLocked();
}

// After stop or finish, tasks are dropped. Blocks raise the counts that readingPaused() checks and
// the process-wide peak of waiting bytes.
void DownloadStream::deliver(Task task)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped || m_finished)
        return;
    if (task.kind == Kind::Block) {
        ++m_pendingBlocks;
        raise(g_peakBytes, m_pendingBytes += task.bytes.size());
    }
    m_queue.push_back(std::move(task));
    startDrainLocked();
}

// m_lock is released around each handler so the handler may call pause(), resume() or stop() on
// this stream. m_inCallback tells stop() that a handler is running, and m_idle wakes stop() when
// it returns.
void DownloadStream::drain()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        if (m_stopped || m_finished || m_queue.empty() || blockedLocked()) {
            m_draining = false;
            return;
        }
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        m_inCallback = true;
        hold.unlock();
        const bool taken = run(task);
        hold.lock();
        m_inCallback = false;
        if (!taken && !m_stopped && !m_finished) {
            // Held: the same block again after the hold, and nothing read
            // meanwhile.
            m_queue.push_front(std::move(task));
            // m_blockedFlag mirrors "held or paused" so that readingPaused() on the I/O thread can
            // check it without m_lock.
            m_held = true;
            m_blockedFlag.store(true);
            // The hold timer is an I/O-thread object, so it is armed from posted work. When it
            // fires, the block drains again and reading restarts, unless the caller has paused in
            // the meantime.
            asio::post(m_io, [this, self = shared_from_this()] {
                m_holdTimer.expires_after(std::chrono::milliseconds(VLNET_DOWNLOAD_HOLD_MS));
                m_holdTimer.async_wait([this, self](boost::system::error_code ec) {
                    if (ec)
                        return;
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_held = false;
                    m_blockedFlag.store(m_paused);
                    startDrainLocked();
                    if (!m_paused)
                        asio::post(m_io, [this, self] { resumeReading(); });
                });
            });
        } else if (task.kind == Kind::Block) {
            // The counts drop only for blocks that were taken; a held block stays counted while it
            // waits at the front. The test below is for equality, so only the step that brings the
            // count down to half posts a resume, once per drain-down.
            m_pendingBytes -= task.bytes.size();
            // Reading resumes once the handlers have caught up halfway.
            if (--m_pendingBlocks == kMaxPendingBlocks / 2 && !m_held && !m_paused)
                asio::post(m_io, [this, self = shared_from_this()] { resumeReading(); });
        }
        // Signalled after every task so that stop() can see m_inCallback cleared.
        m_idle.notify_all();
    }
}

bool DownloadStream::run(Task& task)
{
    const Request& r = m_request;
    switch (task.kind) {
    // A data handler that returns 0 declines the block; returning false puts the block back at the
    // front to be held. A block reaches the handler before the file.
    case Kind::Block: {
        if (r.data
            && r.data(reinterpret_cast<const char*>(task.bytes.data()), std::int32_t(task.bytes.size()),
                   r.context)
                == 0)
            return false;
        if (stopped())
            return true; // stopped from inside the handler: nothing more
        bool written = true;
        {
            std::lock_guard<std::mutex> hold(m_fileLock);
            if (m_file)
                written = m_file->write(task.bytes.data(), task.bytes.size());
        }
        // A failed write ends the download: a storage error is reported, the queue is cleared, and
        // the connection is closed through ended() on the I/O thread. The Lost task that ended()
        // delivers is dropped, because m_finished is already set.
        if (!written) {
            logLine("download %d: the file cannot be written", m_handle);
            closeFile();
            status(VLNET_DOWNLOAD_STORAGE_ERROR, m_percent);
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_finished = true;
                m_queue.clear();
            }
            asio::post(m_io, [this, self = shared_from_this()] { ended("file not written"); });
            return true;
        }
        m_done += task.bytes.size();
        const std::uint64_t total = m_total.load();
        // The percentage of m_total, clamped to 100 and reported only when it rises: 250 of 1000
        // bytes gives 25. A total of 0 keeps it at 0 until the end reports 100.
        const std::uint32_t percent
            = total ? std::uint32_t(std::min<std::uint64_t>(100, m_done * 100 / total)) : 0;
        if (percent > m_percent) {
            m_percent = percent;
            status(VLNET_DOWNLOAD_PERCENT, percent);
        }
        return true;
    }
    case Kind::State:
        status(task.code, m_percent);
        return true;
    case Kind::Text:
        if (r.text && !stopped()) {
            const std::string text(task.bytes.begin(), task.bytes.end());
            r.text(text.c_str(), r.context);
        }
        return true;
    // The file is closed first, and a failed close reports a storage error instead of success. A
    // 100 percent status is sent before OK when the blocks did not reach it.
    case Kind::End: {
        const bool ok = closeFile();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_finished = true;
        }
        if (!ok) {
            status(VLNET_DOWNLOAD_STORAGE_ERROR, m_percent);
            return true;
        }
        if (m_percent < 100)
            status(VLNET_DOWNLOAD_PERCENT, 100);
        m_percent = 100;
        status(VLNET_DOWNLOAD_OK, 100);
        return true;
    }
    // A code of 0 means the device already gave its reason in a state, so no second status is
    // sent.
    case Kind::Lost:
        closeFile();
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_finished = true;
        }
        if (task.code)
            status(task.code, m_percent);
        return true;
    }
    return true;
}

// No status goes out once stop() has run, even for tasks that were already taken from the queue.
void DownloadStream::status(std::int32_t code, std::uint32_t value)
{
    if (m_request.status && !stopped())
        m_request.status(code, value, m_request.context);
}

// Runs under m_fileLock because stop() closes the file from the caller's thread while run() may be
// writing on the callback thread. After the reset, further calls return true.
bool DownloadStream::closeFile()
{
    std::lock_guard<std::mutex> hold(m_fileLock);
    if (!m_file)
        return true;
    const bool ok = m_file->close();
    logLine("download %d: %zu file(s), %u frames%s", m_handle, m_file->files().size(),
        unsigned(m_file->framesWritten()), ok ? "" : ", a write failed");
    m_file.reset();
    return ok;
}

bool DownloadStream::stopped()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopped;
}

// May be called from any thread. The queue is emptied together with its byte count, so the waiting
// blocks never reach a handler.
void DownloadStream::stop()
{
    std::unique_lock<std::mutex> hold(m_lock);
    const bool first = !m_stopped;
    m_stopped = true;
    for (const Task& t : m_queue)
        if (t.kind == Kind::Block)
            m_pendingBytes -= t.bytes.size();
    m_queue.clear();
    // Inside one of this thread's handlers nothing else of ours can run.
    if (!m_callbacks.isCurrent())
        m_idle.wait(hold, [this] { return !m_inCallback; });
    hold.unlock();
    // Only the first call closes the file and the connection; a later call still waits for any
    // running handler.
    if (!first)
        return;
    // What came is kept: the file opens with its whole frames.
    closeFile();
    logLine("download %d stopped", m_handle);
    // Runs on the I/O thread. The Closed phase and the new generation make every pending handler
    // of the connection return without effect.
    asio::post(m_io, [this, self = shared_from_this()] {
        m_phase = Phase::Closed;
        ++m_generation;
        m_timer.cancel();
        m_keepalive.cancel();
        m_holdTimer.cancel();
        closeSocket();
    });
}

// The pause reaches the device from the I/O thread. Before streaming, sendCommand drops it and
// onOpenReply sends it after the open. Returns false after stop or finish, and true when the
// stream was already paused.
bool DownloadStream::pause()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped || m_finished)
        return false;
    if (!m_paused) {
        m_paused = true;
        m_blockedFlag.store(true);
        asio::post(m_io, [this, self = shared_from_this()] { sendCommand(vlwire::kDownloadPause); });
    }
    return true;
}

// m_blockedFlag stays set while a hold is still running. The device is told to resume, and reading
// restarts if the limits allow it.
bool DownloadStream::resume()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped || m_finished)
        return false;
    if (m_paused) {
        m_paused = false;
        m_blockedFlag.store(m_held);
        startDrainLocked();
        asio::post(m_io, [this, self = shared_from_this()] {
            sendCommand(vlwire::kDownloadResume);
            resumeReading();
        });
    }
    return true;
}

// ---- Connection (I/O thread) ----------------------------------------------

void DownloadStream::connect()
{
    if (stopped())
        return;
    // Each connect takes a new generation, which every handler it starts carries.
    const unsigned gen = ++m_generation;
    m_phase = Phase::Connecting;
    auto self = shared_from_this();
    // One timer bounds connect, hello, login and open together. onOpenReply cancels it, and it
    // ends nothing once the stream is streaming or closed.
    m_timer.expires_after(std::chrono::milliseconds(m_settings.connectTimeoutMs));
    m_timer.async_wait([this, self, gen](boost::system::error_code ec) {
        if (!ec && gen == m_generation && m_phase != Phase::Streaming && m_phase != Phase::Closed)
            ended("no answer in time");
    });
    m_socket.async_connect(m_target.endpoint, [this, self, gen](boost::system::error_code ec) {
        if (gen != m_generation || m_phase != Phase::Connecting)
            return;
        if (ec) {
            ended(ec.message());
            return;
        }
        boost::system::error_code ignore;
        // no_delay sends the small command frames at once instead of holding them back under
        // Nagle's algorithm.
        m_socket.set_option(tcp::no_delay(true), ignore);
        m_phase = Phase::AwaitHello;
        readHeader(gen);
    });
}

// Called on the I/O thread without m_lock, so it reads atomics only.
bool DownloadStream::readingPaused() const
{
    return m_pendingBlocks.load() >= kMaxPendingBlocks || m_blockedFlag.load();
}

void DownloadStream::readHeader(unsigned gen)
{
    // Flow control applies only while streaming; handshake frames are always read.
    if (m_phase == Phase::Streaming && readingPaused()) {
        // Full, held or paused: nothing more is read; the device waits
        // through TCP.
        m_readPaused = true;
        return;
    }
    // Each frame that is read starts the next read, so at most one read runs at a time. A frame
    // that throws while it is handled ends the download.
    readStreamMessage(
        m_socket, m_header, shared_from_this(), [this, gen] { return gen == m_generation; },
        [this](const std::string& why) { ended(why); },
        [this, gen](const vlwire::Header& h, std::vector<std::uint8_t> payload) {
            try {
                onFrame(h.command, h.flags, h.sequence, std::move(payload));
            } catch (const std::exception& e) {
                ended(std::string("bad frame: ") + e.what());
                return;
            }
            if (gen == m_generation && m_socket.is_open())
                readHeader(gen);
        });
}

// m_readPaused prevents a second concurrent read: only a read chain that stopped itself is
// restarted, and only once the limits allow it.
void DownloadStream::resumeReading()
{
    if (!m_readPaused || m_phase == Phase::Closed || !m_socket.is_open() || readingPaused())
        return;
    m_readPaused = false;
    readHeader(m_generation);
}

void DownloadStream::onFrame(
    std::uint16_t command, std::uint16_t flags, std::uint32_t sequence, std::vector<std::uint8_t> payload)
{
    // Frames that don't fit the current phase are dropped without a word.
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
        if (command == vlwire::kDownloadOpen && (flags & vlwire::kReply) && sequence == m_openSequence)
            onOpenReply(payload);
        else if (command == vlwire::kDownloadState && !(flags & vlwire::kReply))
            break; // the device's reason for a refusal comes before the reply
        return;
    case Phase::Streaming:
        break;
    default:
        return;
    }
    if (flags & vlwire::kReply)
        return; // keep-alives, pause and resume
    if (command == vlwire::kDownloadData) {
        if (!isDownloadBlock(payload)) {
            ended("a block of " + std::to_string(payload.size()) + " bytes");
            return;
        }
        // Data arriving after a state means the device's last word is no longer a reason, so a
        // later loss reports VLNET_DOWNLOAD_CLOSE.
        m_deviceSaidWhy = false;
        // The buffer the block was read into goes to the handler as it is.
        deliver(Task { Kind::Block, std::move(payload), 0 });
    } else if (command == vlwire::kDownloadState) {
        // An OK state becomes the End task that closes the file; every other code is passed on as
        // a state.
        if (auto code = readDownloadState(payload)) {
            m_deviceSaidWhy = true;
            deliver(Task { *code == VLNET_DOWNLOAD_OK ? Kind::End : Kind::State, {}, *code });
        }
    } else if (command == vlwire::kDownloadText) {
        if (auto text = readStreamText(payload))
            deliver(Task { Kind::Text, std::vector<std::uint8_t>(text->begin(), text->end()), 0 });
    }
}

void DownloadStream::onHello(const std::vector<std::uint8_t>& payload)
{
    const auto nonce = helloNonce(payload);
    if (!nonce) {
        ended("bad greeting");
        return;
    }
    m_phase = Phase::AwaitLogin;
    // The login frame answers the hello's nonce, and its sequence number is kept so the reply can
    // be matched.
    m_loginSequence = ++m_sequence;
    write(streamLoginFrame(m_target, *nonce, m_loginSequence));
}

void DownloadStream::onLoginReply(const std::vector<std::uint8_t>& payload)
{
    const auto answer = readLoginAnswer(payload);
    if (!answer || !isLoginSuccess(answer->status)) {
        ended(answer ? "login refused (" + std::to_string(answer->status) + ")" : "bad login answer");
        return;
    }
    m_phase = Phase::AwaitOpen;
    m_openSequence = ++m_sequence;
    const auto body = vlwire::encodeDownloadOpen(m_request.open);
    write(vlwire::encode(vlwire::kDownloadOpen, 0, m_openSequence, body.data(), body.size()));
}

void DownloadStream::onOpenReply(const std::vector<std::uint8_t>& payload)
{
    // Success needs a kOk result and a readable size; anything else ends the download. When no
    // reply could be read, the log shows -2.
    const auto reply = readReply(payload);
    const auto size = reply && reply->result == vlwire::kOk ? readDownloadSize(reply->data) : std::nullopt;
    if (!size) {
        // The device has sent its reason (292, 310, ...) before this reply.
        logLine(
            "download %d ch %u refused (%d)", m_handle, m_request.open.channel, reply ? reply->result : -2);
        ended("refused");
        return;
    }
    // m_total is atomic because run() reads it on the callback thread to compute percentages.
    m_total = *size;
    m_timer.cancel();
    m_phase = Phase::Streaming;
    logLine("download %d ch %u open: %llu bytes to come", m_handle, m_request.open.channel,
        static_cast<unsigned long long>(*size));
    // A pause requested before the open was dropped by sendCommand, so it is sent now.
    bool paused = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        paused = m_paused;
    }
    if (paused)
        sendCommand(vlwire::kDownloadPause);
    keepalive(m_generation);
}

void DownloadStream::ended(const std::string& why)
{
    // Runs on the I/O thread. The generation moves first, so handlers of this connection that are
    // still queued do nothing. After stop() or an earlier end, nothing more is delivered.
    ++m_generation;
    closeSocket();
    m_keepalive.cancel();
    m_timer.cancel();
    m_holdTimer.cancel();
    if (stopped() || m_phase == Phase::Closed)
        return;
    logLine("download %d ended: %s", m_handle, why.c_str());
    m_phase = Phase::Closed;
    // The file is closed behind the blocks still waiting.
    deliver(Task { Kind::Lost, {}, m_deviceSaidWhy ? 0 : VLNET_DOWNLOAD_CLOSE });
}

void DownloadStream::keepalive(unsigned gen)
{
    // Sends a ping every keepaliveMs while streaming. Each firing arms the next one, and a new
    // generation or a phase change ends the chain.
    m_keepalive.expires_after(std::chrono::milliseconds(m_settings.keepaliveMs));
    m_keepalive.async_wait([this, self = shared_from_this(), gen](boost::system::error_code ec) {
        if (ec || gen != m_generation || m_phase != Phase::Streaming)
            return;
        sendCommand(vlwire::kPing);
        keepalive(gen);
    });
}

void DownloadStream::sendCommand(std::uint16_t command)
{
    if (m_phase != Phase::Streaming)
        return; // a pause before the open goes with the open's answer
    write(vlwire::encode(command, 0, ++m_sequence, nullptr, 0));
}

void DownloadStream::write(std::vector<std::uint8_t> frame)
{
    // Frames go out one at a time and in order. The front frame stays in m_writes until its write
    // completes, which keeps its buffer valid.
    m_writes.push_back(std::move(frame));
    pumpWrites();
}

void DownloadStream::pumpWrites()
{
    if (m_writing || m_writes.empty() || !m_socket.is_open())
        return;
    m_writing = true;
    const unsigned gen = m_generation;
    asio::async_write(m_socket, asio::buffer(m_writes.front()),
        [this, self = shared_from_this(), gen](boost::system::error_code ec, std::size_t) {
            m_writing = false;
            // A write from an older connection changes nothing more; closeSocket() has already
            // emptied the queue.
            if (gen != m_generation)
                return;
            if (ec) {
                ended(ec.message());
                return;
            }
            m_writes.pop_front();
            pumpWrites();
        });
}

void DownloadStream::closeSocket()
{
    closeStreamSocket(m_socket);
    m_writes.clear();
    m_writing = false;
}

// ---- The table ------------------------------------------------------------

int startDownload(int loginHandle, DownloadStream::Request request)
{
    // Returns 0 for an unknown login or a file that cannot be created; no stream exists in either
    // case.
    std::optional<StreamTarget> target = streamTargetOf(loginHandle);
    if (!target)
        return 0;
    std::unique_ptr<DownloadFile> file;
    if (!request.fileName.empty()) {
        file = std::make_unique<DownloadFile>(request.fileName, request.password, request.maxFileSize);
        if (!file->open()) {
            logLine("download refused: the file %s cannot be made", request.fileName.c_str());
            return 0;
        }
    }
    Runtime& runtime = Runtime::instance();
    // open and exe are copied first, because the table's factory moves `request` into the stream.
    const vlwire::DownloadOpen open = request.open;
    const std::string exe = request.exe;
    std::shared_ptr<DownloadStream> stream = table().add([&](int handle) {
        return std::make_shared<DownloadStream>(
            handle, std::move(*target), std::move(request), std::move(file), runtime);
    });
    logLine("download %d of connection %d: %s channel %u stream %u, %s - %s", stream->handle(), loginHandle,
        open.kind == vlwire::kDownloadFile ? "file" : "range", open.channel, unsigned(open.stream),
        timeText(open.begin).c_str(), timeText(open.end).c_str());
    if (!exe.empty())
        logLine("download %d: no player %s is put beside the file", stream->handle(), exe.c_str());
    // The connect is posted before the gate opens, and the handle is returned while the connection
    // is still being made.
    stream->begin();
    stream->openGate();
    return stream->handle();
}

int stopDownload(int* handle)
{
    return table().stop(handle);
}

int pauseDownload(const int* handle, bool pause)
{
    // Returns 1 when the stream exists and accepted the call, including when it was already in
    // that state. Returns 0 for a null or zero handle, or for a stopped or finished download.
    const char* what = pause ? "pause" : "resume";
    if (!handle || *handle == 0) {
        logLine("download %s refused: no handle", what);
        return 0;
    }
    std::shared_ptr<DownloadStream> stream = table().find(*handle);
    const bool done = stream && (pause ? stream->pause() : stream->resume());
    logLine("download %d: %s%s", *handle, what, done ? "" : " asked, no such download runs");
    return done ? 1 : 0;
}

void stopDownloadsOf(int loginHandle)
{
    table().stopOf(loginHandle);
}

void stopAllDownloads()
{
    table().stopAll();
}

std::uint64_t downloadPeak(bool reset)
{
    // With reset, the peak is read and cleared in one atomic step, so no raise in between is lost.
    return reset ? g_peakBytes.exchange(0) : g_peakBytes.load();
}

} // namespace vlnet
