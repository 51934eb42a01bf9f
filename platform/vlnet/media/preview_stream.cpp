/*
 * Runs live streams on top of the generic stream connection. startPreview resolves a media login
 * to a target, adds a PreviewStream to its handle table, calls begin and then openGate, and
 * returns the handle. The base class drives the connection and calls the overrides: openCommand
 * and openPayload build the channel's open request, and onMessage turns frames, states and texts
 * into calls of the request's handlers. reconnects and finished choose between connecting again
 * and reporting the end. One shared atomic keeps the highest pending-frame count seen by any
 * preview.
 */
#include "media/preview_stream.h"

#include "session/decode.h"
#include "session/netlog.h"
#include "wire.h"

#include <atomic>

namespace vlnet
{

namespace
{

StreamTable<PreviewStream>& previewTable()
{
    static StreamTable<PreviewStream> t;
    return t;
}

// The most frames that waited for any stream's handler (VLNetStandInStreamPeak).
std::atomic<int> g_previewPeakPending { 0 };

} // namespace

PreviewStream::PreviewStream(
    int handle, StreamTarget target, const VLNET_PREVIEW_REQUEST& request, Runtime& runtime)
    : StreamConnection(handle, std::move(target), runtime, "preview", runtime.settings().connectTimeoutMs)
    , m_text(request.request ? request.request : "")
    , m_request(request)
{
    // The copied request would still point at the caller's text, so it is pointed at the owned
    // m_text instead, or left null when the caller passed null.
    m_request.request = request.request ? m_text.c_str() : nullptr;
}

void PreviewStream::notePending(int pending, bool /*held*/)
{
    // Previews record only the overall peak; the held flag is ignored here.
    raisePeak(g_previewPeakPending, pending);
}

void PreviewStream::emitState(std::uint32_t code)
{
    const VLNET_PREVIEW_REQUEST& r = m_request;
    deliver([&r, code] {
        if (r.state_callback)
            r.state_callback(code, r.context);
    });
}

std::uint16_t PreviewStream::openCommand() const
{
    return vlwire::kStreamOpen;
}

std::vector<std::uint8_t> PreviewStream::openPayload() const
{
    vlwire::StreamOpen open;
    open.channel = m_request.channel;
    open.stream = m_request.stream_type;
    return vlwire::encodeStreamOpen(open);
}

bool PreviewStream::comesBeforeOpen(std::uint16_t command) const
{
    // The device may refuse (203, 208, 309) before its reply has been read.
    return command == vlwire::kStreamState;
}

std::string PreviewStream::describe() const
{
    return "ch " + std::to_string(m_request.channel) + " stream " + std::to_string(m_request.stream_type);
}

void PreviewStream::onOpened()
{
    m_reconnecting = false;
}

bool PreviewStream::reconnects(bool wasOpen)
{
    // With auto_connect, a stream lost after it was open reconnects and sets m_reconnecting. If
    // that attempt fails before opening, wasOpen is false but m_reconnecting still holds, so it
    // tries again, until onOpened clears the flag. A first open that fails never retries.
    if (!m_request.auto_connect || !(wasOpen || m_reconnecting))
        return false;
    m_reconnecting = true;
    return true;
}

void PreviewStream::finished(End how, bool wasOpen)
{
    if (how == End::Refused)
        return; // the device has said why
    // A loss after the stream was open reports VLNET_STREAM_CLOSED; every other non-refused end,
    // including a loss before opening, reports VLNET_STREAM_OPEN_FAILED.
    emitState(how == End::Lost && wasOpen ? VLNET_STREAM_CLOSED : VLNET_STREAM_OPEN_FAILED);
}

void PreviewStream::onMessage(std::uint16_t command, std::vector<std::uint8_t> payload)
{
    const VLNET_PREVIEW_REQUEST& r = m_request;
    if (command == vlwire::kStreamFrame) {
        if (!isStreamFrame(payload)) {
            logLine(
                "preview %d: a frame that is no media frame (%zu bytes) dropped", m_handle, payload.size());
            return;
        }
        // The buffer the frame was read into goes to the handler as it is.
        deliverCounted([&r, data = std::move(payload)] {
            if (r.frame_callback)
                r.frame_callback(data.data(), std::int32_t(data.size()), r.context);
            return 1;
        });
    } else if (command == vlwire::kStreamState) {
        // A state payload that does not read is ignored, without a log line.
        if (auto code = readStreamState(payload))
            emitState(*code);
    } else if (command == vlwire::kStreamText) {
        if (auto text = readStreamText(payload))
            deliver([&r, text = std::move(*text)] {
                if (r.text_callback)
                    r.text_callback(text.c_str(), r.context);
            });
    }
}

// ---- The table ------------------------------------------------------------

int startPreview(int loginHandle, const VLNET_PREVIEW_REQUEST& request)
{
    // With no target, 0 is returned before any table entry or handle is made.
    std::optional<StreamTarget> target = streamTargetOf(loginHandle);
    if (!target)
        return 0;
    Runtime& runtime = Runtime::instance();
    std::shared_ptr<PreviewStream> stream = previewTable().add([&](int handle) {
        return std::make_shared<PreviewStream>(handle, std::move(*target), request, runtime);
    });
    logLine("preview %d of connection %d: channel %u stream %u%s", stream->handle(), loginHandle,
        request.channel, unsigned(request.stream_type), request.auto_connect ? " auto connect" : "");
    // begin comes before openGate, and the handle is returned only after both.
    stream->begin();
    stream->openGate();
    return stream->handle();
}

int stopPreview(int* handle)
{
    return previewTable().stop(handle);
}

namespace
{
// A login's streams end with its connection, every stream with the last
// VLNetRelease.
const StopperAdded previewStops { Stopper { StopPlace::Previews,
    [](int login) { previewTable().stopOf(login); }, [] { previewTable().stopAll(); } } };
} // namespace

int previewPeak(bool reset)
{
    // exchange(0) reads and clears in one step, so a raise that comes between the read and the
    // reset is not lost.
    return reset ? g_previewPeakPending.exchange(0) : g_previewPeakPending.load();
}

} // namespace vlnet
