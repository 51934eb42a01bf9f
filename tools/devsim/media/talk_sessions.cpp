/*
 * Runs two-way talks for each device. `open` decodes and checks a talk request, then builds a
 * `Talk`, keeps it in `m_talks`, routes the client's audio blocks into its `received` check and
 * posts `begin`, so the reply leaves first. `begin` fixes the start time and `tick` re-arms the
 * talk's timer on an absolute schedule, sending one synthetic audio frame per interval, or
 * counting a drop when the session is backed up. `finish` ends a talk once, logs its counts and
 * removes it from `m_talks`, which `stop`, `busy` and `control` also walk.
 */
#include "media/talk_sessions.h"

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

// The session kind that the control command's switches are read against and then applied with.
const SessionKind kTalkKind { vlwire::kTalkState, vlwire::kTalkText, VLNET_TALK_CLOSED, "talk", false };

// Frames a talk lets wait in its session before it drops new ones.
constexpr std::size_t kTalkMaxWaiting = 8;

} // namespace

// The state of one talk, shared by `m_talks`, posted handlers and timer waits; the audio callback
// holds it only weakly.
struct TalkModule::Talk {
    Talk(asio::io_context& io, int device, vlwire::TalkOpen request, std::shared_ptr<StreamSink> sink)
        : device(device)
        , request(std::move(request))
        , sink(std::move(sink))
        , timer(io)
    {
    }
    const int device;
    const vlwire::TalkOpen request;
    const std::shared_ptr<StreamSink> sink;
    asio::steady_timer timer;
    std::string ip;
    int sampleRate = 8000;
    std::uint64_t intervalUs = 20000;
    std::uint32_t sequence = 0; // every frame sent
    std::uint32_t index = 0; // frames due since the start, sent or dropped
    Clock::time_point start;
    std::uint64_t sent = 0;
    std::uint64_t dropped = 0;
    TalkAudioCheck received;
    // Set only by `finish`; every handler checks it before acting.
    bool ended = false;
};

TalkModule::TalkModule(const ModuleContext& context)
    : m_io(context.io)
    , m_store(context.store)
    , m_log(context.log)
{
}

TalkModule::~TalkModule() = default;

void TalkModule::attach(Servers& servers)
{
    servers.sessions.addStreamKind({ vlwire::kTalkOpen, "talk",
        [this](SessionRequest& request, const std::shared_ptr<StreamSink>& sink, StreamFollow& audio) {
            return open(request, sink, audio);
        },
        { vlwire::kTalkAudio }, false });
}

void TalkModule::stop()
{
    m_stopped = true;
    // Works on a copy because `finish` erases from `m_talks`.
    auto talks = m_talks;
    for (auto& t : talks)
        finish(t, "simulator stops");
}

bool TalkModule::busy(int device, std::uint32_t channel)
{
    // Only a talk that has not ended and whose sink is still open holds the channel, so a dead
    // session does not block a new talk.
    for (auto& t : m_talks)
        if (t->device == device && t->request.channel == channel && !t->ended && t->sink->open())
            return true;
    return false;
}

std::int32_t TalkModule::open(
    SessionRequest& request, const std::shared_ptr<StreamSink>& sink, StreamFollow& audio)
{
    auto asked = vlwire::decodeTalkOpen(request.payload.data(), request.payload.size());
    // After `stop`, every request is answered `kBadRequest`, like an unreadable one.
    if (!asked || m_stopped) {
        request.log = "talk request unreadable";
        return vlwire::kBadRequest;
    }
    request.note = talkOpenNote(*asked);
    // Worked out before the store read and handed to `talkRefusal`, which decides the result from
    // it.
    const bool taken = busy(request.device, asked->channel);
    std::int32_t result = vlwire::kOk;
    std::string ip;
    // `result` and `ip` are only set inside this callback; `result` stays `kOk` if the callback
    // does not run.
    m_store.read(request.device, [&](const Device& d) {
        result = talkRefusal(d, *asked, taken);
        ip = d.net.ip;
    });
    request.note["result"] = result;
    request.log = "talk ch " + std::to_string(asked->channel);
    if (result != vlwire::kOk)
        return result;
    // `*asked` is moved here and is not read again.
    auto talk = std::make_shared<Talk>(m_io, request.device, std::move(*asked), sink);
    talk->ip = ip;
    talk->sampleRate = talkSampleRate(talk->request.request);
    talk->intervalUs = vlmedia::talk_frame_interval_us(talk->sampleRate);
    m_talks.push_back(talk);
    // Blocks that arrive after the talk was dropped from `m_talks` and freed are ignored, not kept
    // alive.
    std::weak_ptr<Talk> weak = talk;
    audio = [weak](std::uint16_t, const std::vector<std::uint8_t>& block) {
        if (auto t = weak.lock())
            t->received.add(block.data(), block.size());
    };
    // The reply leaves first; the audio after it.
    asio::post(m_io, [this, talk] { begin(talk); });
    return vlwire::kOk;
}

void TalkModule::begin(const std::shared_ptr<Talk>& talk)
{
    // The session may have closed, or `stop` may have run, between the post and this turn.
    if (talk->ended || !talk->sink->open()) {
        finish(talk, "session ended");
        return;
    }
    m_log.device(talk->device, talk->ip,
        "session " + std::to_string(talk->sink->session()) + " talk ch "
            + std::to_string(talk->request.channel) + " open at " + std::to_string(talk->sampleRate) + " Hz");
    // The pace counts from when audio starts, not from the request.
    talk->start = Clock::now();
    tick(talk);
}

void TalkModule::tick(const std::shared_ptr<Talk>& talk)
{
    if (talk->ended)
        return;
    if (!talk->sink->open()) {
        finish(talk, "session ended");
        return;
    }
    // More than 8 frames queued, so 9 or more.
    if (talk->sink->waiting() > kTalkMaxWaiting) {
        // The client does not keep up: a live source drops whole frames.
        ++talk->dropped;
    } else {
        vlmedia::frame_header h;
        h.channel = std::uint16_t(talk->request.channel);
        h.kind = vlmedia::frame_kind::audio;
        h.sequence = talk->sequence++;
        h.timestamp_us = wallUs();
        h.width = h.height = 0;
        // The audio payload length for a frame of zero width and height.
        h.payload_length = vlmedia::payload_length_for(vlmedia::frame_kind::audio, 0, 0);
        talk->sink->send(vlwire::kTalkAudio, vlmedia::encode_frame(h));
        ++talk->sent;
    }
    // Counts sent and dropped frames alike, so drops do not slow the pace.
    ++talk->index;
    const auto interval = std::chrono::microseconds(talk->intervalUs);
    // An absolute schedule avoids drift: with 20000 µs and index 50, `due` is exactly one second
    // after `start`, however late earlier turns ran.
    auto due = talk->start + interval * talk->index;
    const auto now = Clock::now();
    // When more than a second late, the missed frames are neither sent nor counted as dropped; the
    // pace restarts from now.
    if (now - due > std::chrono::seconds(1)) {
        // Far behind (a stalled process): start the pace anew.
        talk->start = now;
        talk->index = 0;
        due = now;
    }
    talk->timer.expires_at(due);
    talk->timer.async_wait([this, talk](boost::system::error_code ec) {
        // A cancelled wait, as `finish` causes, ends the chain.
        if (!ec)
            tick(talk);
    });
}

void TalkModule::finish(const std::shared_ptr<Talk>& talk, const char* why)
{
    // The guard makes the log and cancel happen once; the erase below runs on every call and does
    // nothing if the talk is gone.
    if (!talk->ended) {
        talk->ended = true;
        talk->timer.cancel();
        m_log.device(talk->device, talk->ip,
            "talk ch " + std::to_string(talk->request.channel) + " ended (" + why
                + "): " + std::to_string(talk->sent) + " frames sent, " + std::to_string(talk->dropped)
                + " dropped, " + std::to_string(talk->received.frames()) + " frames and "
                + talk->received.json()["raw_blocks"].asString() + " other blocks received");
    }
    m_talks.erase(std::remove(m_talks.begin(), m_talks.end(), talk), m_talks.end());
}

void TalkModule::addCommands(ControlTable& commands)
{
    commands.addForDevice("talk", [this](int device, const Json::Value& request, Json::Value answer) {
        return control(device, request, std::move(answer));
    });
}

Json::Value TalkModule::control(int device, const Json::Value& request, Json::Value answer)
{
    SessionSwitches switches;
    // Refuses unreadable switches, or a channel that is neither null nor an integer, before any
    // talk is touched.
    if (!readSessionSwitches(request, kTalkKind, switches)
        || (!switches.channel.isNull() && !switches.channel.isIntegral()))
        return ControlTable::fail(answer, "state is a code, text a text, channel a number");

    Json::Value list(Json::arrayValue);
    int touched = 0;
    // Copied because `finish` may erase from `m_talks` during the loop.
    auto talks = m_talks;
    for (auto& t : talks) {
        if (t->device != device || t->ended)
            continue;
        // A closed session ends its talk here whatever the channel filter says; it is not listed
        // or counted.
        if (!t->sink->open()) {
            finish(t, "session ended");
            continue;
        }
        if (!switches.takes(t->request.channel))
            continue;
        ++touched;
        // Built before the switches act, so the entry shows the talk as it stood.
        Json::Value item = talkOpenNote(t->request);
        item["session"] = t->sink->session();
        item["sample_rate"] = t->sampleRate;
        item["sent"] = Json::UInt64(t->sent);
        item["dropped"] = Json::UInt64(t->dropped);
        item["received"] = t->received.json();
        list.append(item);
        // A non-null reason means the switches closed the talk.
        if (const char* why = controlSession(*t->sink, kTalkKind, switches))
            finish(t, why);
    }
    answer["talks"] = list;
    answer["touched"] = touched;
    return answer;
}

} // namespace devsim
