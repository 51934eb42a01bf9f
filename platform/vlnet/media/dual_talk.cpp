/*
 * Runs a two-way audio talk on its own stream connection. The start call creates the talk, then
 * open() blocks the caller on a condition variable until settle() records whether the device took
 * TALK_OPEN or the connection ended, or a time limit passes. Caller audio from send() is framed,
 * counted against a block and byte budget under m_lock, and posted to the I/O thread. The budget
 * comes back through callerWriteDone, which is called directly when the connection is already
 * closed. Device audio, statuses and texts reach the caller's callbacks through deliver, and
 * finished() reports VLNET_TALK_CLOSED only when the device had not.
 */
#include "media/dual_talk.h"

#include "session/decode.h"
#include "session/netlog.h"
#include "wire.h"

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>

namespace vlnet
{

namespace asio = boost::asio;

namespace
{

// Built on first use and shared by the start, stop and send calls and the stopper below.
StreamTable<DualTalk>& talkTable()
{
    static StreamTable<DualTalk> t;
    return t;
}

// The most caller blocks that waited in any talk's send queue, and the
// blocks refused for a full one (VLNetStandInTalkPeak).
std::atomic<int> g_peakSends { 0 };
std::atomic<long long> g_droppedSends { 0 };

} // namespace

DualTalk::DualTalk(int handle, StreamTarget target, const VLNET_DUALTALK_REQUEST& request, Runtime& runtime)
    : StreamConnection(handle, std::move(target), runtime, "talk",
        runtime.settings().connectTimeoutMs + runtime.settings().replyTimeoutMs)
    , m_text(request.request ? request.request : "")
    , m_request(request)
{
    // m_text is declared before m_request, so it is built first. Pointing the copy's text into
    // m_text lets the caller free its string after the start returns; a null text stays null.
    m_request.request = request.request ? m_text.c_str() : nullptr;
}

// ---- The start (caller's thread) ------------------------------------------

bool DualTalk::open()
{
    begin();
    // The I/O thread answers within its own time limit; the margin covers
    // an I/O thread that is slow to get to it.
    const auto limit
        = std::chrono::milliseconds(m_settings.connectTimeoutMs + m_settings.replyTimeoutMs + 5000);
    std::unique_lock<std::mutex> hold(m_lock);
    // The predicate is true once settle() recorded an answer or the talk is stopped. A timeout
    // leaves m_openResult at 0, so false is returned.
    m_idle.wait_for(hold, limit, [this] { return m_openResult != 0 || stoppedLocked(); });
    // A talk stopped while the device took it still gives false.
    return m_openResult == 1 && !stoppedLocked();
}

void DualTalk::settle(bool taken)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the first settle counts, so a finished() after onOpened cannot turn a taken talk into a
    // refused one.
    if (m_openResult != 0)
        return;
    m_openResult = taken ? 1 : -1;
    // Caller audio is accepted only for a talk that was taken and not stopped.
    m_sendOpen = taken && !stoppedLocked();
    m_idle.notify_all();
}

void DualTalk::stopping()
{
    // From here on, send() refuses new blocks.
    m_sendOpen = false;
}

bool DualTalk::send(const char* data, std::int32_t length)
{
    // Only lengths from 1 to kMaxTalkBlock are accepted. A null pointer, zero or negative length,
    // or larger block is refused before anything is counted.
    if (!data || length < 1 || std::size_t(length) > vlwire::kMaxTalkBlock)
        return false;
    // The frame is made before the lock: a large block holds up no other
    // sender.
    auto frame = vlwire::encode(vlwire::kTalkAudio, 0, 0, data, std::size_t(length));
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_sendOpen)
            return false;
        // The byte budget counts whole frames, headers included. Example: with 1,040,000 bytes
        // waiting, a 9,000-byte frame makes 1,049,000 > 1,048,576, so it is dropped and counted. A
        // 33rd waiting block is refused the same way.
        if (m_sendBlocks >= kMaxSendBlocks || m_sendBytes + frame.size() > kMaxSendBytes) {
            ++g_droppedSends;
            return false;
        }
        ++m_sendBlocks;
        m_sendBytes += frame.size();
        raisePeak(g_peakSends, m_sendBlocks);
    }
    // mutable lets the frame be moved into write().
    asio::post(m_io, [this, self = shared_from_this(), f = std::move(frame)]() mutable {
        if (!isOpen()) {
            // A talk closed before this ran still returns the frame's budget; without it, the
            // counts would stay taken and later blocks would be refused.
            callerWriteDone(f.size());
            return;
        }
        write(std::move(f), true);
    });
    return true;
}

void DualTalk::callerWriteDone(std::size_t bytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Undoes the counting that send() did for one frame.
    --m_sendBlocks;
    m_sendBytes -= bytes;
}

// ---- The connection (I/O thread) ------------------------------------------

std::uint16_t DualTalk::openCommand() const
{
    return vlwire::kTalkOpen;
}

std::vector<std::uint8_t> DualTalk::openPayload() const
{
    vlwire::TalkOpen open;
    open.channel = m_request.channel;
    open.flags[0] = m_request.mode_a;
    open.flags[1] = m_request.mode_b;
    open.flags[2] = m_request.mode_c;
    open.flags[3] = m_request.mode_d;
    // The sent text is cut to kMaxTalkText bytes, while m_text keeps the whole.
    open.request = m_text.size() > vlwire::kMaxTalkText ? m_text.substr(0, vlwire::kMaxTalkText) : m_text;
    return vlwire::encodeTalkOpen(open);
}

std::string DualTalk::describe() const
{
    return "ch " + std::to_string(m_request.channel);
}

void DualTalk::onOpened()
{
    // Wakes open() with a taken talk and lets caller audio in.
    settle(true);
}

void DualTalk::emitStatus(std::int32_t code)
{
    const VLNET_DUALTALK_REQUEST& r = m_request;
    // A null status callback drops the code.
    deliver([&r, code] {
        if (r.status_callback)
            r.status_callback(code, r.context);
    });
}

void DualTalk::finished(End /*how*/, bool wasOpen)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sendOpen = false;
    }
    // Wakes an open() still waiting, so a connection that fails before the answer refuses the
    // start. After onOpened it changes nothing.
    settle(false);
    // A talk that ends without the device's word still ends for the
    // caller: it learns so once.
    if (wasOpen && !m_closeSeen) {
        m_closeSeen = true;
        emitStatus(VLNET_TALK_CLOSED);
    }
}

void DualTalk::onMessage(std::uint16_t command, std::vector<std::uint8_t> payload)
{
    const VLNET_DUALTALK_REQUEST& r = m_request;
    if (command == vlwire::kTalkAudio) {
        if (!isTalkAudio(payload)) {
            logLine("talk %d: an audio block of %zu bytes dropped", m_handle, payload.size());
            return;
        }
        // Device audio always answers 1: unlike a download block, it is never held.
        deliverCounted([&r, data = std::move(payload)] {
            if (r.data_callback)
                r.data_callback(
                    reinterpret_cast<const char*>(data.data()), std::int32_t(data.size()), r.context);
            return 1;
        });
    } else if (command == vlwire::kTalkState) {
        if (auto code = readTalkState(payload)) {
            // Noting the device's own close keeps finished() from reporting a second one.
            if (*code == VLNET_TALK_CLOSED)
                m_closeSeen = true;
            emitStatus(std::int32_t(*code));
        }
    } else if (command == vlwire::kTalkText) {
        if (auto text = readTalkText(payload))
            deliver([&r, text = std::move(*text)] {
                if (r.text_callback)
                    r.text_callback(text.c_str(), r.context);
            });
    }
}

// ---- The table ------------------------------------------------------------

int startDualtalk(int loginHandle, const VLNET_DUALTALK_REQUEST& request)
{
    std::optional<StreamTarget> target = streamTargetOf(loginHandle);
    if (!target)
        return 0;
    Runtime& runtime = Runtime::instance();
    std::shared_ptr<DualTalk> talk = talkTable().add(
        [&](int handle) { return std::make_shared<DualTalk>(handle, std::move(*target), request, runtime); });
    logLine("talk %d of connection %d: channel %u, modes %u %u %u %u", talk->handle(), loginHandle,
        request.channel, unsigned(request.mode_a), unsigned(request.mode_b), unsigned(request.mode_c),
        unsigned(request.mode_d));
    // Unlike a download, the start waits for the device. On failure the talk leaves the table
    // before it is stopped, and 0 is returned instead of its handle.
    if (!talk->open()) {
        talkTable().remove(talk);
        talk->stop();
        return 0;
    }
    talk->openGate();
    return talk->handle();
}

int stopDualtalk(int* handle)
{
    return talkTable().stop(handle);
}

int sendDualtalk(int handle, const char* data, std::int32_t length)
{
    std::shared_ptr<DualTalk> talk = talkTable().find(handle);
    // An unknown handle or a refused block gives 0.
    return talk && talk->send(data, length) ? 1 : 0;
}

namespace
{
// A login's talks end with its connection, every talk with the last
// VLNetRelease.
const StopperAdded talkStops { Stopper {
    StopPlace::Talks, [](int login) { talkTable().stopOf(login); }, [] { talkTable().stopAll(); } } };
} // namespace

int talkPeak(bool reset, long long* dropped)
{
    // The dropped count is filled only when a pointer is given. With reset, each counter is zeroed
    // by its own exchange, not both together.
    if (dropped)
        *dropped = reset ? g_droppedSends.exchange(0) : g_droppedSends.load();
    return reset ? g_peakSends.exchange(0) : g_peakSends.load();
}

} // namespace vlnet
