/*
 * Runs record-play streams on top of the generic stream connection, in the same way as live
 * streams. startRecordPlay adds a RecordPlayStream to its own table, calls begin and then
 * openGate. The base class calls the overrides to build the PLAY_OPEN request, read frames,
 * playback messages and texts, and report the end. A frame handler's answer feeds flow control
 * through deliverCounted: an answer of 0 holds the stream until requestRecordData is called. A
 * VLNET_PLAYBACK_CLOSED sent by the device is remembered, so a later loss does not report a second
 * close. Two atomics keep the highest pending-frame counts, overall and while held.
 */
#include "media/record_play.h"

#include "session/decode.h"
#include "session/netlog.h"
#include "session/record_time.h"
#include "wire.h"

#include <atomic>

namespace vlnet
{

namespace
{

StreamTable<RecordPlayStream>& recordPlayTable()
{
    static StreamTable<RecordPlayStream> t;
    return t;
}

// VLNetStandInRecordPlayPeak: the most frames that waited, and the most
// that waited while a stream was held.
std::atomic<int> g_recordPlayPeakPending { 0 };
std::atomic<int> g_peakHeld { 0 };

} // namespace

RecordPlayStream::RecordPlayStream(
    int handle, StreamTarget target, const VLNET_RECORD_PLAY_REQUEST& request, Runtime& runtime)
    : StreamConnection(handle, std::move(target), runtime, "record play", runtime.settings().connectTimeoutMs)
    , m_text(request.request ? request.request : "")
    , m_types(request.record_type_arr ? request.record_type_arr : "")
    , m_request(request)
{
    // Both texts are owned copies that the request points into; a null from the caller stays null,
    // with an empty string held.
    m_request.request = request.request ? m_text.c_str() : nullptr;
    m_request.record_type_arr = request.record_type_arr ? m_types.c_str() : nullptr;
}

void RecordPlayStream::notePending(int pending, bool held)
{
    raisePeak(g_recordPlayPeakPending, pending);
    // A count taken while the stream is held raises both peaks, so g_peakHeld never exceeds the
    // overall peak except after a reset of only one of them.
    if (held)
        raisePeak(g_peakHeld, pending);
}

void RecordPlayStream::emitMessage(std::int32_t code)
{
    const VLNET_RECORD_PLAY_REQUEST& r = m_request;
    deliver([&r, code] {
        if (r.message_callback)
            r.message_callback(code, r.context);
    });
}

std::uint16_t RecordPlayStream::openCommand() const
{
    return vlwire::kPlayOpen;
}

// Every field comes from the copied request, and each time is converted by wireTime. The
// record-type text comes from the owned m_types, not from a caller pointer.
std::vector<std::uint8_t> RecordPlayStream::openPayload() const
{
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
    // Exactly four type words are copied, one by one.
    for (int i = 0; i < 4; ++i)
        open.typeWords[i] = r.type_words[i];
    open.dstFlag = r.dst_flag;
    open.recordTypes = m_types;
    return vlwire::encodePlayOpen(open);
}

bool RecordPlayStream::comesBeforeOpen(std::uint16_t command) const
{
    // The device's reason for a refusal (305, 310, 325) comes before the reply.
    return command == vlwire::kPlayState;
}

std::string RecordPlayStream::describe() const
{
    return "ch " + std::to_string(m_request.channel) + " stream " + std::to_string(m_request.stream_type);
}

void RecordPlayStream::finished(End how, bool wasOpen)
{
    if (how == End::Refused)
        return; // the device has said why
    // A loss after opening reports VLNET_PLAYBACK_CLOSED only if the device has not already sent
    // it, so the handler sees at most one close.
    if (how == End::Lost && wasOpen) {
        if (!m_closeReported)
            emitMessage(VLNET_PLAYBACK_CLOSED);
        return;
    }
    // Any other end, including a loss before the stream opened, reports
    // VLNET_PLAYBACK_OPEN_FAILED.
    emitMessage(VLNET_PLAYBACK_OPEN_FAILED);
}

void RecordPlayStream::onMessage(std::uint16_t command, std::vector<std::uint8_t> payload)
{
    const VLNET_RECORD_PLAY_REQUEST& r = m_request;
    if (command == vlwire::kPlayFrame) {
        if (!isStreamFrame(payload)) {
            logLine("record play %d: a frame that is no media frame (%zu bytes) dropped", m_handle,
                payload.size());
            return;
        }
        // The buffer the frame was read into goes to the handler as it is;
        // its answer 0 holds the stream.
        deliverCounted([&r, data = std::move(payload)] {
            // The handler's answer is returned as an int; without a handler the answer is 1, so
            // the stream is never held.
            return r.frame_callback ? int(r.frame_callback(data.data(), std::int32_t(data.size()), r.context))
                                    : 1;
        });
    } else if (command == vlwire::kPlayState) {
        if (auto code = readPlaybackMessage(payload)) {
            // Set on the I/O thread before the message goes out, where finished reads it.
            if (*code == VLNET_PLAYBACK_CLOSED)
                m_closeReported = true;
            emitMessage(*code);
        }
    } else if (command == vlwire::kPlayText) {
        if (auto text = readStreamText(payload))
            deliver([&r, text = std::move(*text)] {
                if (r.text_callback)
                    r.text_callback(text.c_str(), r.context);
            });
    }
}

// ---- The table ------------------------------------------------------------

int startRecordPlay(int loginHandle, const VLNET_RECORD_PLAY_REQUEST& request)
{
    std::optional<StreamTarget> target = streamTargetOf(loginHandle);
    if (!target)
        return 0;
    Runtime& runtime = Runtime::instance();
    std::shared_ptr<RecordPlayStream> stream = recordPlayTable().add([&](int handle) {
        return std::make_shared<RecordPlayStream>(handle, std::move(*target), request, runtime);
    });
    logLine("record play %d of connection %d: channel %u stream %u, %s - %s%s%s", stream->handle(),
        loginHandle, request.channel, unsigned(request.stream_type),
        vlwire::timeText(wireTime(request.play_from)).c_str(),
        vlwire::timeText(wireTime(request.play_to)).c_str(), request.reposition ? ", reposition" : "",
        request.mode_change ? ", mode change" : "");
    stream->begin();
    stream->openGate();
    return stream->handle();
}

int stopRecordPlay(int* handle)
{
    return recordPlayTable().stop(handle);
}

// Returns 1 once the stream is found and asked for more data; 1 does not mean any data has come
// yet.
int requestRecordData(int handle)
{
    std::shared_ptr<RecordPlayStream> stream = recordPlayTable().find(handle);
    if (!stream)
        return 0;
    stream->requestData();
    return 1;
}

namespace
{
// A login's record-play streams end with its connection, every one with
// the last VLNetRelease.
const StopperAdded recordPlayStops { Stopper { StopPlace::RecordPlays,
    [](int login) { recordPlayTable().stopOf(login); }, [] { recordPlayTable().stopAll(); } } };
} // namespace

int recordPlayPeak(bool reset, int* whileHeld)
{
    if (whileHeld)
        *whileHeld = reset ? g_peakHeld.exchange(0) : g_peakHeld.load();
    // Each atomic is read or reset on its own; the two values are not taken as one snapshot.
    return reset ? g_recordPlayPeakPending.exchange(0) : g_recordPlayPeakPending.load();
}

} // namespace vlnet
