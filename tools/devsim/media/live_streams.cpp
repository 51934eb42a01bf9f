/*
 * Serves live streams. A STREAM_OPEN on a "stream" session is checked against the device's limits
 * and the user's rights under a store read and answered; if it is accepted it becomes a Stream
 * held in m_streams. begin is posted to run after the reply: it sends the opening states and
 * starts tick, which sends one frame and rearms the stream's timer for the next one at the frame
 * rate. sendFrame rereads the channel's shape at each key frame and drops frames while the sink
 * holds too many. finish marks a stream ended, cancels its timer and removes it from m_streams.
 * The per-device limits in m_limits are changed only by the control command "stream".
 */
#include "media/live_streams.h"

#include "control/control_table.h"
#include "frame.h"
#include "media/session_control.h"
#include "vlnet.h"

#include <algorithm>
#include <chrono>

namespace devsim
{

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace
{

// The stream's message kinds and closing state, handed to readSessionSwitches and controlSession
// when the control command sends states or texts.
const SessionKind kStreamKind { vlwire::kStreamState, vlwire::kStreamText, VLNET_STREAM_CLOSED, "stream",
    false };

// Frames a stream lets wait in its session before it drops new ones.
constexpr std::size_t kLiveMaxWaiting = 4;

} // namespace

// One open live stream. It is shared by m_streams and by the timer handlers that capture it, so it
// outlives its removal from m_streams until a pending handler has run.
struct LiveStreamModule::Stream {
    Stream(
        asio::io_context& io, int device, const vlwire::StreamOpen& request, std::shared_ptr<StreamSink> sink)
        : device(device)
        , channel(request.channel)
        , stream(request.stream)
        , sink(std::move(sink))
        , timer(io)
    {
    }
    const int device;
    const std::uint32_t channel;
    const std::uint8_t stream;
    const std::shared_ptr<StreamSink> sink;
    // Drives tick. finish cancels it, and the cancelled wait then ends without calling tick.
    asio::steady_timer timer;
    std::string ip;
    StreamShape shape;
    int gop = 25;
    std::uint32_t sequence = 0; // every frame sent
    std::uint32_t index = 0; // frames due since the start, sent or dropped
    // The pace anchor: frame n is due at start plus n intervals.
    Clock::time_point start;
    int corrupt = 0; // frames still to corrupt
    std::uint64_t sent = 0;
    std::uint64_t dropped = 0;
    bool ended = false;
};

// Only references are kept, so the context's io, store and log must outlive the module.
LiveStreamModule::LiveStreamModule(const ModuleContext& context)
    : m_io(context.io)
    , m_store(context.store)
    , m_log(context.log)
{
}

LiveStreamModule::~LiveStreamModule() = default;

void LiveStreamModule::attach(Servers& servers)
{
    servers.sessions.addStreamKind({ vlwire::kStreamOpen, "stream",
        [this](SessionRequest& request, const std::shared_ptr<StreamSink>& sink, StreamFollow&) {
            return open(request, sink);
        } });
}

// m_stopped makes open refuse every later request. The copy is needed because finish erases from
// m_streams while the loop walks it.
void LiveStreamModule::stop()
{
    m_stopped = true;
    auto streams = m_streams;
    for (auto& s : streams)
        finish(s, "simulator stops");
}

// Counts the device's streams that are not ended and whose session is still open; each true
// comparison adds 1.
int LiveStreamModule::openCount(int device)
{
    int n = 0;
    for (auto& s : m_streams)
        n += s->device == device && !s->ended && s->sink->open();
    return n;
}

std::int32_t LiveStreamModule::open(SessionRequest& request, const std::shared_ptr<StreamSink>& sink)
{
    const auto asked = vlwire::decodeStreamOpen(request.payload.data(), request.payload.size());
    if (!asked || m_stopped) {
        request.log = "stream request unreadable";
        return vlwire::kBadRequest;
    }
    request.note["channel"] = asked->channel;
    request.note["stream"] = asked->stream;
    // The map's operator[] creates the default limits (64 previews, authority on) for a device
    // that has none yet.
    const Limits limits = m_limits[request.device];
    const int open = openCount(request.device);
    std::uint32_t refusal = 0;
    StreamShape shape;
    std::string ip;
    m_store.read(request.device, [&](const Device& d) {
        refusal = streamRefusal(d, request.user, *asked, open, limits.maxPreviews, limits.noAuthority);
        if (!refusal)
            shape = streamShape(d, asked->channel, asked->stream);
        ip = d.net.ip;
    });
    // The note records the refusal code, or VLNET_STREAM_OPENED when the request is accepted.
    request.note["state"] = refusal ? refusal : VLNET_STREAM_OPENED;
    request.log = "stream ch " + std::to_string(asked->channel) + " stream " + std::to_string(asked->stream);
    if (refusal) {
        // The reason goes first; the reply refuses, and the client ends.
        sink->send(vlwire::kStreamState, codeWord(refusal));
        // Maps the refusal to the reply's result: no authority gives kNoRight, too many previews
        // gives kUnsupported, and any other refusal gives kBadRequest.
        return refusal == VLNET_STREAM_NO_AUTHORITY ? vlwire::kNoRight
            : refusal == VLNET_STREAM_MAX_PREVIEWS  ? vlwire::kUnsupported
                                                    : vlwire::kBadRequest;
    }
    // The shape and the IP come from the store read above, so the stream starts with the channel's
    // settings as they were when it opened.
    auto stream = std::make_shared<Stream>(m_io, request.device, *asked, sink);
    stream->ip = ip;
    stream->shape = shape;
    m_streams.push_back(stream);
    // The reply leaves first; the states and frames after it.
    asio::post(m_io, [this, stream] { begin(stream); });
    return vlwire::kOk;
}

void LiveStreamModule::begin(const std::shared_ptr<Stream>& stream)
{
    // The session may have closed, or the stream may have been finished, between open and this
    // posted call.
    if (stream->ended || !stream->sink->open()) {
        finish(stream, "session ended");
        return;
    }
    stream->sink->send(vlwire::kStreamState, codeWord(VLNET_STREAM_OPENING));
    stream->sink->send(vlwire::kStreamState, codeWord(VLNET_STREAM_OPENED));
    m_log.device(stream->device, stream->ip,
        "session " + std::to_string(stream->sink->session()) + " stream ch " + std::to_string(stream->channel)
            + " stream " + std::to_string(stream->stream) + " open, " + std::to_string(stream->shape.width)
            + "x" + std::to_string(stream->shape.height) + " at " + std::to_string(stream->shape.fps)
            + " fps, " + std::to_string(stream->shape.kbps) + " kbit/s");
    stream->start = Clock::now();
    // The first frame goes out at once and is a key frame, because sequence is 0.
    tick(stream);
}

void LiveStreamModule::tick(const std::shared_ptr<Stream>& stream)
{
    if (stream->ended)
        return;
    if (!stream->sink->open()) {
        finish(stream, "session ended");
        return;
    }
    // The frame is counted as due even when sendFrame drops it, so dropping does not slow the
    // pace.
    sendFrame(*stream);
    ++stream->index;
    // At 25 fps the interval is 40000 µs and frame 50 is due 2 s after start. An fps of 0 or below
    // is treated as 1, giving one frame per second.
    const auto interval = std::chrono::microseconds(1000000 / std::max(1, stream->shape.fps));
    auto due = stream->start + interval * stream->index;
    const auto now = Clock::now();
    // The pace is reset only when the process is more than one second late; smaller delays are
    // caught up by ticks that fall due at once.
    if (now - due > std::chrono::seconds(1)) {
        // Far behind (a stalled process): start the pace anew.
        stream->start = now;
        stream->index = 0;
        due = now;
    }
    stream->timer.expires_at(due);
    stream->timer.async_wait([this, stream](boost::system::error_code ec) {
        if (!ec)
            tick(stream);
    });
}

void LiveStreamModule::sendFrame(Stream& stream)
{
    // sequence counts only frames that were sent. A key frame that is dropped is therefore tried
    // again on the next tick, and a group restarts only once its key frame has gone out.
    const bool key = stream.sequence % std::uint32_t(stream.gop) == 0;
    if (key) {
        // A new group takes the channel's settings as they are now.
        bool present = false;
        m_store.read(stream.device, [&](const Device& d) {
            present = stream.channel < d.channels.size();
            if (present)
                stream.shape = streamShape(d, stream.channel, stream.stream);
        });
        // A group spans one second of frames: at 25 fps a key frame leads every 25 sent frames.
        stream.gop = std::max(1, stream.shape.fps);
    }
    if (stream.sink->waiting() > kLiveMaxWaiting) {
        // The client does not keep up: a live source drops whole frames.
        if (stream.dropped++ % 100 == 0)
            m_log.device(stream.device, stream.ip,
                "session " + std::to_string(stream.sink->session()) + " stream ch "
                    + std::to_string(stream.channel) + ": " + std::to_string(stream.dropped)
                    + " frames dropped so far");
        return;
    }
    vlmedia::frame_header h;
    h.channel = std::uint16_t(stream.channel);
    h.stream = stream.stream;
    h.kind = key ? vlmedia::frame_kind::key : vlmedia::frame_kind::predicted;
    h.sequence = stream.sequence++;
    h.timestamp_us = wallUs();
    h.width = stream.shape.width;
    h.height = stream.shape.height;
    h.payload_length = framePayload(stream.shape, key, stream.gop);
    std::vector<std::uint8_t> frame = vlmedia::encode_frame(h);
    // Only a frame with payload bytes beyond its header is corrupted. The count goes down only
    // when a frame is corrupted, so a frame without payload leaves it for the next one.
    if (stream.corrupt > 0 && frame.size() > vlmedia::kFrameHeaderSize) {
        --stream.corrupt;
        frame.back() ^= 0x5A; // the checksum no longer holds
    }
    stream.sink->send(vlwire::kStreamFrame, frame);
    ++stream.sent;
}

// Can be called again safely. The log and the timer cancel happen only the first time, and the
// erase finds nothing on later calls.
void LiveStreamModule::finish(const std::shared_ptr<Stream>& stream, const char* why)
{
    if (!stream->ended) {
        stream->ended = true;
        stream->timer.cancel();
        m_log.device(stream->device, stream->ip,
            "stream ch " + std::to_string(stream->channel) + " stream " + std::to_string(stream->stream)
                + " ended (" + why + "): " + std::to_string(stream->sent) + " frames sent, "
                + std::to_string(stream->dropped) + " dropped");
    }
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
}

void LiveStreamModule::addCommands(ControlTable& commands)
{
    commands.addForDevice("stream", [this](int device, const Json::Value& request, Json::Value answer) {
        return control(device, request, std::move(answer));
    });
}

Json::Value LiveStreamModule::control(int device, const Json::Value& request, Json::Value answer)
{
    Limits& limits = m_limits[device];
    const Json::Value& max = request["max_previews"];
    if (!max.isNull()) {
        // A count must lie between 0 and 100000, where 0 means no limit.
        if (!max.isIntegral() || max.asInt64() < 0 || max.asInt64() > 100000)
            return ControlTable::fail(answer, "max_previews must be a count (0: no limit)");
        limits.maxPreviews = max.asInt();
    }
    const Json::Value& authority = request["no_authority"];
    if (!authority.isNull()) {
        if (!authority.isBool())
            return ControlTable::fail(answer, "no_authority must be true or false");
        limits.noAuthority = authority.asBool();
    }
    SessionSwitches switches;
    const Json::Value& corrupt = request["corrupt"];
    // A corrupt count must be a non-negative integer. It is added to what each matching stream
    // still has to corrupt, so repeated commands add up.
    if (!readSessionSwitches(request, kStreamKind, switches)
        || (!corrupt.isNull() && (!corrupt.isIntegral() || corrupt.asInt64() < 0)))
        return ControlTable::fail(answer, "state is a code, text a text, corrupt a count of frames");
    // A "stream" value filters by stream number only when it is an integer; any other value
    // matches every stream.
    const Json::Value& kind = request["stream"];

    Json::Value list(Json::arrayValue);
    int touched = 0;
    // A copy, because finish inside the loop erases from m_streams.
    auto streams = m_streams;
    for (auto& s : streams) {
        if (s->device != device || s->ended)
            continue;
        if (!s->sink->open()) {
            finish(s, "session ended");
            continue;
        }
        if (!switches.takes(s->channel) || (kind.isIntegral() && kind.asInt64() != s->stream))
            continue;
        ++touched;
        if (!corrupt.isNull())
            s->corrupt += corrupt.asInt();
        // The item shows the stream before the session switches below act on it.
        Json::Value item(Json::objectValue);
        item["channel"] = s->channel;
        item["stream"] = s->stream;
        item["session"] = s->sink->session();
        item["width"] = s->shape.width;
        item["height"] = s->shape.height;
        item["fps"] = s->shape.fps;
        item["kbps"] = s->shape.kbps;
        item["sent"] = Json::UInt64(s->sent);
        item["dropped"] = Json::UInt64(s->dropped);
        list.append(item);
        // A non-null reason from controlSession ends the stream here, after it has been listed.
        if (const char* why = controlSession(*s->sink, kStreamKind, switches))
            finish(s, why);
    }
    answer["streams"] = list;
    answer["touched"] = touched;
    answer["max_previews"] = limits.maxPreviews;
    answer["no_authority"] = limits.noAuthority;
    return answer;
}

} // namespace devsim
