/*
 * Runs a two-way audio talk over a TCP connection of its own. open() posts connect() to the I/O
 * thread and waits on m_idle until settle() records whether the device took TALK_OPEN. On the I/O
 * thread the connection moves through greeting, login and open phases, each reply matched by its
 * sequence number, and a generation counter makes completions from a closed connection do nothing.
 * Device audio, statuses and texts become tasks that drain() runs in order on the login's callback
 * thread once openGate() is called. Caller audio from send() is framed, counted under m_lock
 * against its bounds, and written one frame at a time.
 */
#include "dual_talk.h"

#include "common/json.h"
#include "decode.h"
#include "netlog.h"
#include "session.h"
#include "wire.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <map>

namespace vlnet
{

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace
{

// A function-local static, built on first use; C++11 makes that first construction thread-safe.
StreamTable<DualTalk>& table()
{
    static StreamTable<DualTalk> t;
    return t;
}

// The most caller blocks that waited in any talk's send queue, and the
// blocks refused for a full one (VLNetStandInTalkPeak).
std::atomic<int> g_peakSends { 0 };
std::atomic<long long> g_droppedSends { 0 };

// Lifts the peak only upward: on failure compare_exchange_weak reloads seen, so the loop ends once
// this value is stored or another thread stored a larger one. With peak 5 and value 7 it stores 7;
// with peak 9 it leaves 9.
void raise(std::atomic<int>& peak, int value)
{
    int seen = peak.load();
    while (value > seen && !peak.compare_exchange_weak(seen, value)) { }
}

} // namespace

DualTalk::DualTalk(int handle, Target target, const VLNET_DUALTALK_REQUEST& request, Runtime& runtime)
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
    // m_text is declared before m_request, so it is already built here; the copied request's text
    // pointer is moved onto that owned copy so it stays valid after the caller's struct is gone. A
    // null text stays null.
    m_request.request = request.request ? m_text.c_str() : nullptr;
}

DualTalk::~DualTalk() = default;

// ---- The start (caller's thread) ------------------------------------------

bool DualTalk::open()
{
    // The captured self keeps the talk alive while the I/O thread works, even if the table drops
    // it.
    asio::post(m_io, [this, self = shared_from_this()] { connect(); });
    // The I/O thread answers within its own time limit; the margin covers
    // an I/O thread that is slow to get to it.
    const auto limit
        = std::chrono::milliseconds(m_settings.connectTimeoutMs + m_settings.replyTimeoutMs + 5000);
    // With connectTimeoutMs 3000 and replyTimeoutMs 5000 the wait is 13000 ms.
    std::unique_lock<std::mutex> hold(m_lock);
    m_idle.wait_for(hold, limit, [this] { return m_openResult != 0 || m_stopped; });
    // A timeout leaves m_openResult at 0 and so returns false, as does a stop, even after the
    // device took the talk.
    return m_openResult == 1 && !m_stopped;
}

void DualTalk::settle(bool taken)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the first result counts: a later ended() after success leaves 1 in place.
    if (m_openResult != 0)
        return;
    m_openResult = taken ? 1 : -1;
    m_sendOpen = taken && !m_stopped;
    m_idle.notify_all();
}

// ---- Delivery (any thread) ------------------------------------------------

void DualTalk::openGate()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_gateOpen = true;
    // Tasks queued while the gate was shut are started here, unless a drain already runs or the
    // talk was stopped.
    if (!m_queue.empty() && !m_draining && !m_stopped) {
        m_draining = true;
        m_callbacks.post([self = shared_from_this()] { self->drain(); });
    }
}

void DualTalk::deliver(std::function<void()> fn, bool block)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopped)
        return;
    if (block)
        ++m_pendingBlocks;
    m_queue.emplace_back(std::move(fn), block);
    // With the gate shut the task waits for openGate; with a drain running, its loop picks the
    // task up.
    if (!m_gateOpen || m_draining)
        return;
    m_draining = true;
    m_callbacks.post([self = shared_from_this()] { self->drain(); });
}

void DualTalk::drain()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        if (m_stopped || m_queue.empty()) {
            // m_draining is cleared under the same lock that deliver takes, so a task queued now
            // always gets a fresh drain.
            m_draining = false;
            return;
        }
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released while the handler runs, so a handler may call send or stop;
        // m_inCallback is what stop waits on.
        m_inCallback = true;
        hold.unlock();
        task.first();
        if (task.second)
            blockHandled();
        hold.lock();
        m_inCallback = false;
        m_idle.notify_all();
    }
}

void DualTalk::blockHandled()
{
    // Only the decrement that lands exactly on half resumes reading: with a bound of 48, going
    // from 25 to 24 posts resumeReading, others post nothing.
    if (--m_pendingBlocks == kMaxPendingBlocks / 2)
        asio::post(m_io, [this, self = shared_from_this()] { resumeReading(); });
}

bool DualTalk::stopped()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopped;
}

void DualTalk::stop()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // Every stop waits for a running handler; only the first logs and closes the connection.
    const bool first = !m_stopped;
    m_stopped = true;
    m_sendOpen = false;
    m_queue.clear();
    m_idle.notify_all(); // an open() that waits gives up
    // On the callback thread the running handler is the caller itself, so waiting would deadlock.
    if (!m_callbacks.isCurrent())
        m_idle.wait(hold, [this] { return !m_inCallback; });
    hold.unlock();
    if (!first)
        return;
    logLine("talk %d stopped", m_handle);
    // Socket and timers belong to the I/O thread; raising the generation makes every pending
    // completion return.
    asio::post(m_io, [this, self = shared_from_this()] {
        m_phase = Phase::Closed;
        ++m_generation;
        m_timer.cancel();
        m_keepalive.cancel();
        closeSocket();
    });
}

bool DualTalk::send(const char* data, std::int32_t length)
{
    if (!data || length < 1 || std::size_t(length) > vlwire::kMaxTalkBlock)
        return false;
    // The frame is made before the lock: a large block holds up no other
    // sender.
    auto frame = vlwire::encode(vlwire::kTalkAudio, 0, 0, data, std::size_t(length));
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_sendOpen)
            return false;
        // The 33rd block while 32 wait is refused and counted in g_droppedSends; the byte bound
        // can refuse earlier.
        if (m_sendBlocks >= kMaxSendBlocks || m_sendBytes + frame.size() > kMaxSendBytes) {
            ++g_droppedSends;
            return false;
        }
        ++m_sendBlocks;
        m_sendBytes += frame.size();
        raise(g_peakSends, m_sendBlocks);
    }
    asio::post(m_io, [this, self = shared_from_this(), f = std::move(frame)]() mutable {
        // The talk ended before this ran: the frame never enters m_writes, so its counts are given
        // back here.
        if (m_phase != Phase::Talking || !m_socket.is_open()) {
            std::lock_guard<std::mutex> hold(m_lock);
            --m_sendBlocks;
            m_sendBytes -= f.size();
            return;
        }
        write(std::move(f), true);
    });
    return true;
}

// ---- Connection (I/O thread) ----------------------------------------------

void DualTalk::connect()
{
    // Stopped before the I/O thread got here: open() is released at once with false.
    if (stopped()) {
        settle(false);
        return;
    }
    const unsigned gen = ++m_generation;
    m_phase = Phase::Connecting;
    auto self = shared_from_this();
    // One timer covers connecting and every reply up to Talking; onOpenReply cancels it.
    m_timer.expires_after(std::chrono::milliseconds(m_settings.connectTimeoutMs + m_settings.replyTimeoutMs));
    m_timer.async_wait([this, self, gen](boost::system::error_code ec) {
        // The phase check covers a timer that had already expired when it was cancelled.
        if (!ec && gen == m_generation && m_phase != Phase::Talking && m_phase != Phase::Closed)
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
        m_socket.set_option(tcp::no_delay(true), ignore);
        m_phase = Phase::AwaitHello;
        readHeader(gen);
    });
}

void DualTalk::readHeader(unsigned gen)
{
    // Not reading leaves the device waiting through TCP; m_readPaused tells resumeReading to start
    // again.
    if (m_pendingBlocks.load() >= kMaxPendingBlocks) {
        m_readPaused = true;
        return;
    }
    readStreamMessage(
        m_socket, m_header, shared_from_this(), [this, gen] { return gen == m_generation; },
        [this](const std::string& why) { ended(why); },
        [this, gen](const vlwire::Header& h, std::vector<std::uint8_t> payload) {
            // A payload that throws while decoding ends the connection instead of escaping into
            // the I/O loop.
            try {
                onFrame(h.command, h.flags, h.sequence, std::move(payload));
            } catch (const std::exception& e) {
                ended(std::string("bad frame: ") + e.what());
                return;
            }
            // ended() raises the generation, so a connection closed by this frame reads no
            // further.
            if (gen == m_generation && m_socket.is_open())
                readHeader(gen);
        });
}

void DualTalk::resumeReading()
{
    if (!m_readPaused || m_phase == Phase::Closed || !m_socket.is_open())
        return;
    m_readPaused = false;
    readHeader(m_generation);
}

void DualTalk::onFrame(
    std::uint16_t command, std::uint16_t flags, std::uint32_t sequence, std::vector<std::uint8_t> payload)
{
    // Before Talking, anything but the awaited reply with the expected sequence is ignored.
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
        if (command == vlwire::kTalkOpen && (flags & vlwire::kReply) && sequence == m_openSequence)
            onOpenReply(payload);
        return;
    case Phase::Talking:
        break;
    default:
        return;
    }
    // In Talking, replies answer the keepalive pings.
    if (flags & vlwire::kReply)
        return; // keep-alives
    const VLNET_DUALTALK_REQUEST& r = m_request;
    if (command == vlwire::kTalkAudio) {
        if (!isTalkAudio(payload)) {
            logLine("talk %d: an audio block of %zu bytes dropped", m_handle, payload.size());
            return;
        }
        // r refers to a member, kept alive by the self that drain's post holds.
        deliver(
            [&r, data = std::move(payload)] {
                if (r.data_callback)
                    r.data_callback(
                        reinterpret_cast<const char*>(data.data()), std::int32_t(data.size()), r.context);
            },
            true);
    } else if (command == vlwire::kTalkState) {
        if (auto code = readTalkState(payload)) {
            // Noted so ended() does not report the close a second time.
            if (*code == VLNET_TALK_CLOSED)
                m_closeSeen = true;
            deliver(
                [&r, code = std::int32_t(*code)] {
                    if (r.status_callback)
                        r.status_callback(code, r.context);
                },
                false);
        }
    } else if (command == vlwire::kTalkText) {
        if (auto text = readTalkText(payload))
            deliver(
                [&r, text = std::move(*text)] {
                    if (r.text_callback)
                        r.text_callback(text.c_str(), r.context);
                },
                false);
    }
}

void DualTalk::onHello(const std::vector<std::uint8_t>& payload)
{
    const auto nonce = helloNonce(payload);
    if (!nonce) {
        ended("bad greeting");
        return;
    }
    m_phase = Phase::AwaitLogin;
    m_loginSequence = ++m_sequence;
    write(streamLoginFrame(m_target, *nonce, m_loginSequence), false);
}

void DualTalk::onLoginReply(const std::vector<std::uint8_t>& payload)
{
    const auto answer = readLoginAnswer(payload);
    if (!answer || !isLoginSuccess(answer->status)) {
        ended(answer ? "login refused (" + std::to_string(answer->status) + ")" : "bad login answer");
        return;
    }
    vlwire::TalkOpen open;
    open.channel = m_request.channel;
    open.flags[0] = m_request.mode_a;
    open.flags[1] = m_request.mode_b;
    open.flags[2] = m_request.mode_c;
    open.flags[3] = m_request.mode_d;
    // Texts longer than kMaxTalkText are cut to that length.
    open.request = m_text.size() > vlwire::kMaxTalkText ? m_text.substr(0, vlwire::kMaxTalkText) : m_text;
    m_phase = Phase::AwaitOpen;
    m_openSequence = ++m_sequence;
    const auto body = vlwire::encodeTalkOpen(open);
    write(vlwire::encode(vlwire::kTalkOpen, 0, m_openSequence, body.data(), body.size()), false);
}

void DualTalk::onOpenReply(const std::vector<std::uint8_t>& payload)
{
    const auto reply = readReply(payload);
    if (!reply || reply->result != vlwire::kOk) {
        logLine("talk %d ch %u refused (%d)", m_handle, m_request.channel, reply ? reply->result : -2);
        ended("refused");
        return;
    }
    m_timer.cancel();
    m_phase = Phase::Talking;
    logLine("talk %d ch %u open", m_handle, m_request.channel);
    // Wakes open() with success before keepalives start.
    settle(true);
    keepalive(m_generation);
}

void DualTalk::ended(const std::string& why)
{
    // Read before the phase is overwritten below.
    const bool wasTalking = m_phase == Phase::Talking;
    ++m_generation;
    m_phase = Phase::Closed;
    closeSocket();
    m_keepalive.cancel();
    m_timer.cancel();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sendOpen = false;
    }
    // Does nothing once the talk was taken; during setup it releases open() with false.
    settle(false);
    logLine("talk %d ended: %s", m_handle, why.c_str());
    // A talk that ends without the device's word still ends for the
    // caller: it learns so once.
    if (wasTalking && !m_closeSeen && !stopped()) {
        m_closeSeen = true;
        const VLNET_DUALTALK_REQUEST& r = m_request;
        deliver(
            [&r] {
                if (r.status_callback)
                    r.status_callback(VLNET_TALK_CLOSED, r.context);
            },
            false);
    }
}

void DualTalk::keepalive(unsigned gen)
{
    m_keepalive.expires_after(std::chrono::milliseconds(m_settings.keepaliveMs));
    m_keepalive.async_wait([this, self = shared_from_this(), gen](boost::system::error_code ec) {
        if (ec || gen != m_generation || m_phase != Phase::Talking)
            return;
        // The ping's reply carries kReply and is dropped in onFrame; the timer then re-arms
        // itself.
        write(vlwire::encode(vlwire::kPing, 0, ++m_sequence, nullptr, 0), false);
        keepalive(gen);
    });
}

void DualTalk::write(std::vector<std::uint8_t> frame, bool audio)
{
    m_writes.emplace_back(std::move(frame), audio);
    pumpWrites();
}

void DualTalk::pumpWrites()
{
    // One async_write at a time keeps frames whole and in order on the socket.
    if (m_writing || m_writes.empty() || !m_socket.is_open())
        return;
    m_writing = true;
    const unsigned gen = m_generation;
    // The buffer points into the front element; push_back on a deque leaves that element in place.
    asio::async_write(m_socket, asio::buffer(m_writes.front().first),
        [this, self = shared_from_this(), gen](boost::system::error_code ec, std::size_t) {
            m_writing = false;
            // A stale completion: closeSocket already cleared the queue and its counts.
            if (gen != m_generation)
                return;
            if (ec) {
                ended(ec.message());
                return;
            }
            // Counts drop only after the write completes, so send's bound covers the frame in
            // flight.
            if (m_writes.front().second) {
                std::lock_guard<std::mutex> hold(m_lock);
                --m_sendBlocks;
                m_sendBytes -= m_writes.front().first.size();
            }
            m_writes.pop_front();
            pumpWrites();
        });
}

void DualTalk::closeSocket()
{
    closeStreamSocket(m_socket);
    // Caller blocks never written leave the count with the queue.
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& [frame, audio] : m_writes)
            if (audio) {
                --m_sendBlocks;
                m_sendBytes -= frame.size();
            }
    }
    m_writes.clear();
    m_writing = false;
}

// ---- The table ------------------------------------------------------------

int startDualtalk(int loginHandle, const VLNET_DUALTALK_REQUEST& request)
{
    // No media login that is up: refused.
    std::optional<StreamTarget> target = streamTargetOf(loginHandle);
    if (!target)
        return 0;
    Runtime& runtime = Runtime::instance();
    std::shared_ptr<DualTalk> talk = table().add(
        [&](int handle) { return std::make_shared<DualTalk>(handle, std::move(*target), request, runtime); });
    logLine("talk %d of connection %d: channel %u, modes %u %u %u %u", talk->handle(), loginHandle,
        request.channel, unsigned(request.mode_a), unsigned(request.mode_b), unsigned(request.mode_c),
        unsigned(request.mode_d));
    // Removed from the table first, so no lookup finds a talk that is being stopped.
    if (!talk->open()) {
        table().remove(talk);
        talk->stop();
        return 0;
    }
    // Handlers queued during setup, such as early statuses, run only from here on.
    talk->openGate();
    return talk->handle();
}

int stopDualtalk(int* handle)
{
    return table().stop(handle);
}

int sendDualtalk(int handle, const char* data, std::int32_t length)
{
    std::shared_ptr<DualTalk> talk = table().find(handle);
    return talk && talk->send(data, length) ? 1 : 0;
}

void stopTalksOf(int loginHandle)
{
    table().stopOf(loginHandle);
}

void stopAllTalks()
{
    table().stopAll();
}

} // namespace vlnet

int VLNET_CALL VLNetStartDualtalk(int handle, const VLNET_DUALTALK_REQUEST* request)
{
    // A null request is refused.
    if (!request)
        return 0;
    try {
        return vlnet::startDualtalk(handle, *request);
    } catch (const std::exception& e) {
        vlnet::logLine("talk refused: %s", e.what());
        return 0;
    }
}

int VLNET_CALL VLNetSendDualtalkData(int talk, const char* data, int32_t length)
{
    try {
        return vlnet::sendDualtalk(talk, data, length);
    } catch (const std::exception&) {
        return 0; // an allocation: the block is dropped
    }
}

int VLNET_CALL VLNetStopDualtalk(int* talk)
{
    return vlnet::stopDualtalk(talk);
}

int VLNET_CALL VLNetStandInTalkPeak(int* bound, long long* dropped, int reset)
{
    if (bound)
        *bound = vlnet::DualTalk::kMaxSendBlocks;
    if (dropped)
        *dropped = reset ? vlnet::g_droppedSends.exchange(0) : vlnet::g_droppedSends.load();
    // Returns the peak send queue; bound gets kMaxSendBlocks, and a nonzero reset zeroes both
    // counters while returning their last values.
    return reset ? vlnet::g_peakSends.exchange(0) : vlnet::g_peakSends.load();
}
