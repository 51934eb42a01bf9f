/*
 * Serves playback of recorded video. A PLAY_OPEN on a "play" session is checked with playRefusal,
 * and if accepted it becomes a Play in m_plays. A Play reads its frames from RecordingFrames, or
 * from ReverseKeyFrames for net speeds 20 to 23. begin, posted after the reply, sends the opening
 * states and starts pump. pump sends frames in bursts, paced by their recorded times divided by
 * the speed or only by the client's reading, and waits on the sink when the client falls behind.
 * The end of the range sends VLNET_PLAYBACK_END but leaves the Play open until finish ends it. The
 * device's recording schedule is also saved to and loaded from the state file through kPlayState,
 * and the "playback" control command sets per-device settings in m_settings.
 */
#include "media/record_play.h"

#include "control/control_table.h"
#include "frame.h"
#include "media/reverse_frames.h"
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

// The playback message kinds and closing state, handed to readSessionSwitches and controlSession
// when the control command sends states or texts.
const SessionKind kPlayKind { vlwire::kPlayState, vlwire::kPlayText, std::uint32_t(VLNET_PLAYBACK_CLOSED),
    "playback", true };

// Net speeds that play backwards (key frames only, newest first).
constexpr std::uint8_t kReverseSpeedFirst = 20;
// Speeds 20 to 23 play backwards at 2, 4, 8 and 16 times the recorded pace; see open.
constexpr std::uint8_t kReverseSpeedLast = 23;

// Frames a stream lets wait in its session before it waits for the client.
constexpr std::size_t kPlayMaxWaiting = 8;
// Frames sent in one turn of the I/O thread (other devices go on between).
constexpr int kPlayBurst = 64;

// Writes the schedule under "recordings" only when it differs from the default.
void saveRecordings(const Device& d, Json::Value& state)
{
    // Left out while it is the default, so that files of earlier runs save
    // back the same.
    if (Json::Value s = scheduleToJson(d.recordings); s != scheduleToJson(defaultRecordingSchedule()))
        state["recordings"] = s;
}

// A state without "recordings" leaves the device's schedule as it is and succeeds. Otherwise the
// result and any error come from applyScheduleJson.
bool loadRecordings(Device& d, const Json::Value& state, std::string* error)
{
    if (!state.isMember("recordings"))
        return true;
    return applyScheduleJson(d.recordings, state["recordings"], error);
}

const StatePart kPlayState { saveRecordings, loadRecordings, nullptr, nullptr };

} // namespace

// Refusals are checked in a fixed order: open failure (forced, an unrecorded stream, or a channel
// out of range), then authority, then the count. For example, with maxPlaybacks 2 and 2 already
// open the result is VLNET_PLAYBACK_MAX, and maxPlaybacks 0 never refuses on count.
std::int32_t playRefusal(const Device& d, const std::string& user, const vlwire::PlayOpen& request, int open,
    const PlayLimits& limits)
{
    if (limits.failOpen || !recordedStream(request.stream) || request.channel >= d.channels.size())
        return VLNET_PLAYBACK_OPEN_FAILED;
    if (limits.noAuthority || !mayPlayBack(d, user))
        return VLNET_PLAYBACK_NO_AUTHORITY;
    if (limits.maxPlaybacks > 0 && open >= limits.maxPlaybacks)
        return VLNET_PLAYBACK_MAX;
    return 0;
}

bool recordedStream(std::uint32_t stream)
{
    // Only the main, sub, mobile and fourth streams count as recorded.
    return stream == VLNET_STREAM_MAIN || stream == VLNET_STREAM_SUB || stream == VLNET_STREAM_MOBILE
        || stream == VLNET_STREAM_FOURTH;
}

bool mayPlayBack(const Device& d, const std::string& user)
{
    // A user the device does not know may not play back.
    const User* u = d.findUser(user);
    return u && u->rights.playback;
}

std::optional<Recording> namedRecording(const Device& d, std::uint32_t channel, std::uint32_t stream,
    const vlwire::PlayTime& begin, const vlwire::PlayTime& end, std::uint32_t recordType,
    const std::uint32_t (&typeWords)[4], std::int64_t now)
{
    // Returns nothing for a channel out of range or an unrecorded stream, before any search runs.
    if (channel >= d.channels.size() || !recordedStream(stream))
        return std::nullopt;
    const auto s = std::uint8_t(stream);
    return findRecording(d.recordings, recordingShape(d, channel, s), channel, s, playSeconds(begin),
        playSeconds(end), recordType, typeWords, now);
}

RecordingShape recordingShape(const Device& d, std::uint32_t channel, std::uint8_t stream)
{
    const StreamShape s = streamShape(d, channel, stream);
    RecordingShape shape;
    shape.width = s.width;
    shape.height = s.height;
    shape.fps = s.fps;
    shape.kbps = s.kbps;
    return shape;
}

std::uint32_t recordTypeMask(std::uint32_t recordType)
{
    // An all-ones record type becomes 0; any other value passes through unchanged.
    return recordType == 0xFFFFFFFFu ? 0 : recordType;
}

std::uint32_t playTypeMask(const vlwire::PlayOpen& request)
{
    return recordTypeMask(request.recordType);
}

std::int64_t playSeconds(const vlwire::PlayTime& t)
{
    RecordTime r;
    r.year = t.year;
    // Month and day are clamped so that an all-zero time still converts: month 0, day 0 is read as
    // January 1 of its year. Hour, minute and second are not clamped.
    r.month = std::clamp<int>(t.month, 1, 12);
    r.day = std::clamp<int>(t.day, 1, 31);
    r.hour = t.hour;
    r.minute = t.minute;
    r.second = t.second;
    return secondsOf(r);
}

vlwire::PlayTime playTime(std::int64_t seconds)
{
    const RecordTime r = recordTimeOf(seconds);
    vlwire::PlayTime t;
    // The year is clamped to 0 through 65535 so that it fits the 16-bit wire field.
    t.year = std::uint16_t(std::clamp(r.year, 0, 0xFFFF));
    t.month = std::uint8_t(r.month);
    t.day = std::uint8_t(r.day);
    t.hour = std::uint8_t(r.hour);
    t.minute = std::uint8_t(r.minute);
    t.second = std::uint8_t(r.second);
    return t;
}

// One open playback. It is shared by m_plays and by the timer, post and sink callbacks that
// capture it.
struct RecordPlayModule::Play {
    Play(asio::io_context& io, int device, const vlwire::PlayOpen& request, std::shared_ptr<StreamSink> sink,
        const RecordingSchedule& schedule, const RecordingShape& shape, std::int64_t now)
        : device(device)
        , request(request)
        , sink(std::move(sink))
        , timer(io)
        , frames(schedule, shape, request.channel, request.stream, playSeconds(request.from),
              playSeconds(request.to), playTypeMask(request), now)
    {
        // frames is always built. Only for reverse speeds is backwards built as well, and it then
        // takes the place of frames in any and next.
        if (request.netSpeed >= kReverseSpeedFirst && request.netSpeed <= kReverseSpeedLast) {
            // Back to the begin first asked, or a day back without one.
            const std::int64_t from = playSeconds(request.from);
            // An unset begin, or one later than from, sets the lower end one day (86400 s) before
            // from. With from at noon, key frames then run back to noon of the day before.
            std::int64_t downTo
                = request.begin == vlwire::PlayTime {} ? from - 86400 : playSeconds(request.begin);
            if (downTo > from)
                downTo = from - 86400;
            backwards = std::make_unique<ReverseKeyFrames>(
                schedule, shape, request.channel, request.stream, from, downTo, playTypeMask(request), now);
        }
    }
    bool any() const { return backwards ? backwards->any() : frames.any(); }
    bool next(std::vector<std::uint8_t>& frame, std::uint64_t* us)
    {
        return backwards ? backwards->next(frame, us) : frames.next(frame, us);
    }
    const int device;
    const vlwire::PlayOpen request;
    const std::shared_ptr<StreamSink> sink;
    asio::steady_timer timer;
    RecordingFrames frames;
    // Net speeds 20 to 23: key frames only, newest first.
    std::unique_ptr<ReverseKeyFrames> backwards;
    std::string ip;
    // Copied from the device's settings at open, so a later pace change does not reach a playback
    // that is already running.
    bool clientPace = false;
    int speed = 1; // how many times faster than recorded
    // The next frame, made but not sent yet.
    std::vector<std::uint8_t> pending;
    // The recorded time, in microseconds, of the pending frame. pump paces by it and sendNext
    // copies it to lastUs.
    std::uint64_t pendingUs = 0;
    bool havePending = false;
    // Pacing: the first frame's time and when it went.
    bool anchored = false;
    std::uint64_t anchorUs = 0;
    Clock::time_point anchorAt;
    std::uint64_t sent = 0;
    std::uint64_t lastUs = 0;
    // A done playback sends nothing more but stays in m_plays and counts as open until finish.
    bool done = false; // the range is played (309 sent)
    bool ended = false;
};

RecordPlayModule::RecordPlayModule(const ModuleContext& context)
    : m_io(context.io)
    , m_store(context.store)
    , m_log(context.log)
{
}

RecordPlayModule::~RecordPlayModule() = default;

// kPlayState has static lifetime, so the pointer stays valid for the whole run.
const StatePart* RecordPlayModule::statePart()
{
    return &kPlayState;
}

void RecordPlayModule::attach(Servers& servers)
{
    servers.sessions.addStreamKind({ vlwire::kPlayOpen, "play",
        [this](SessionRequest& request, const std::shared_ptr<StreamSink>& sink, StreamFollow&) {
            return open(request, sink);
        } });
}

void RecordPlayModule::stop()
{
    m_stopped = true;
    auto plays = m_plays;
    for (auto& p : plays)
        finish(p, "simulator stops");
}

// The first loop runs over a copy because finish erases from m_plays. It ends every closed-session
// playback of every device, not only this one.
int RecordPlayModule::openCount(int device)
{
    // Playbacks whose client has gone (one waiting for room waits no more)
    // are let go here.
    auto plays = m_plays;
    for (auto& p : plays)
        if (!p->sink->open())
            finish(p, "session ended");
    int n = 0;
    for (auto& p : m_plays)
        n += p->device == device && !p->ended;
    return n;
}

std::int32_t RecordPlayModule::open(SessionRequest& request, const std::shared_ptr<StreamSink>& sink)
{
    const auto asked = vlwire::decodePlayOpen(request.payload.data(), request.payload.size());
    if (!asked || m_stopped) {
        request.log = "playback request unreadable";
        return vlwire::kBadRequest;
    }
    request.note["channel"] = asked->channel;
    request.note["stream"] = asked->stream;
    request.note["from"] = vlwire::timeText(asked->from);
    request.note["to"] = vlwire::timeText(asked->to);
    request.note["record_type"] = asked->recordType;
    request.note["net_speed"] = asked->netSpeed;
    request.note["reposition"] = asked->reposition;
    request.note["mode_change"] = asked->modeChange;
    request.note["dst_flag"] = asked->dstFlag;
    if (!asked->recordTypes.empty())
        request.note["record_types"] = asked->recordTypes;
    // A copy: control commands that change settings later do not affect this open.
    const Settings settings = m_settings[request.device];
    const int open = openCount(request.device);
    std::int32_t refusal = 0;
    RecordingSchedule schedule;
    RecordingShape shape;
    std::string ip;
    m_store.read(request.device, [&](const Device& d) {
        refusal = playRefusal(d, request.user, *asked, open, settings);
        if (!refusal) {
            schedule = d.recordings;
            shape = recordingShape(d, asked->channel, asked->stream);
        }
        ip = d.net.ip;
    });
    request.note["state"] = refusal ? refusal : VLNET_PLAYBACK_OPENED;
    request.log = "play ch " + std::to_string(asked->channel) + " stream " + std::to_string(asked->stream)
        + " " + vlwire::timeText(asked->from) + " - " + vlwire::timeText(asked->to)
        + (asked->reposition ? " (reposition)" : "") + (asked->modeChange ? " (mode change)" : "")
        + (asked->netSpeed ? " net speed " + std::to_string(asked->netSpeed) : "");
    if (refusal) {
        // The reason goes first; the reply refuses, and the client ends.
        sink->send(vlwire::kPlayState, codeWord(refusal));
        // Maps the refusal to the reply's result: no authority gives kNoRight, too many playbacks
        // gives kUnsupported, and any other refusal gives kBadRequest.
        return refusal == VLNET_PLAYBACK_NO_AUTHORITY ? vlwire::kNoRight
            : refusal == VLNET_PLAYBACK_MAX           ? vlwire::kUnsupported
                                                      : vlwire::kBadRequest;
    }
    auto play = std::make_shared<Play>(m_io, request.device, *asked, sink, schedule, shape, wallSeconds());
    play->ip = ip;
    play->clientPace = settings.clientPace;
    // Net speeds 1 to 5 send 2 to 32 times faster; the reverse speeds 20
    // to 23 send key frames backwards, 2 to 16 times faster than recorded.
    if (asked->netSpeed >= 1 && asked->netSpeed <= 5)
        play->speed = 1 << asked->netSpeed;
    else if (play->backwards)
        play->speed = 1 << (asked->netSpeed - kReverseSpeedFirst + 1);
    m_plays.push_back(play);
    // The reply leaves first; the messages and frames after it.
    asio::post(m_io, [this, play] { begin(play); });
    return vlwire::kOk;
}

void RecordPlayModule::begin(const std::shared_ptr<Play>& play)
{
    if (play->ended || !play->sink->open()) {
        finish(play, "session ended");
        return;
    }
    play->sink->send(vlwire::kPlayState, codeWord(VLNET_PLAYBACK_OPENING));
    play->sink->send(vlwire::kPlayState, codeWord(VLNET_PLAYBACK_OPENED));
    const auto& r = play->request;
    // With no recording in the range, only the no-data state is sent and pump never starts; the
    // playback waits, done, for its session to end.
    if (!play->any()) {
        play->sink->send(vlwire::kPlayState, codeWord(VLNET_PLAYBACK_NO_DATA));
        play->done = true;
        m_log.device(play->device, play->ip,
            "session " + std::to_string(play->sink->session()) + " play ch " + std::to_string(r.channel)
                + ": no recording in " + vlwire::timeText(r.from) + " - " + vlwire::timeText(r.to));
        return;
    }
    m_log.device(play->device, play->ip,
        "session " + std::to_string(play->sink->session()) + " play ch " + std::to_string(r.channel)
            + " stream " + std::to_string(r.stream) + " open, " + vlwire::timeText(r.from) + " - "
            + vlwire::timeText(r.to)
            + (play->clientPace ? ", as fast as the client reads" : ", at the recorded pace")
            + (play->speed > 1 ? " x" + std::to_string(play->speed) : "")
            + (play->backwards ? ", key frames backwards" : ""));
    pump(play);
}

// Sends the pending frame, or makes and sends the next one when none is pending. Returns false
// only when the frames run out. pump calls it only with a frame already pending.
bool RecordPlayModule::sendNext(Play& play)
{
    if (!play.havePending) {
        if (!play.next(play.pending, &play.pendingUs))
            return false;
        play.havePending = true;
    }
    play.sink->send(vlwire::kPlayFrame, play.pending);
    play.havePending = false;
    play.lastUs = play.pendingUs;
    ++play.sent;
    return true;
}

void RecordPlayModule::pump(const std::shared_ptr<Play>& play)
{
    // Also stops a late timer, post or sink callback that arrives after finish or after the end.
    if (play->ended || play->done)
        return;
    if (!play->sink->open()) {
        finish(play, "session ended");
        return;
    }
    // At most kPlayBurst frames are sent per call. The post at the end lets other work on the I/O
    // thread run before the next burst.
    for (int burst = 0; burst < kPlayBurst; ++burst) {
        if (play->sink->waiting() > kPlayMaxWaiting) {
            // The client does not keep up: recorded frames wait for it.
            play->sink->whenWaitingAtMost(kPlayMaxWaiting / 2, [this, play] { pump(play); });
            return;
        }
        if (!play->havePending) {
            if (!play->next(play->pending, &play->pendingUs)) {
                play->done = true;
                play->sink->send(vlwire::kPlayState, codeWord(VLNET_PLAYBACK_END));
                m_log.device(play->device, play->ip,
                    "session " + std::to_string(play->sink->session()) + " play ch "
                        + std::to_string(play->request.channel)
                        + " played to its end: " + std::to_string(play->sent) + " frames");
                return;
            }
            play->havePending = true;
        }
        if (!play->clientPace) {
            const auto now = Clock::now();
            // The first frame sent sets the anchor: later frames fall due at the anchor's wall
            // time plus their recorded distance from it, divided by the speed.
            if (!play->anchored) {
                play->anchored = true;
                play->anchorUs = play->pendingUs;
                play->anchorAt = now;
            }
            // Backwards the time line runs down.
            const bool behind
                = play->backwards ? play->pendingUs > play->anchorUs : play->pendingUs < play->anchorUs;
            const std::uint64_t span = behind ? 0
                : play->backwards             ? play->anchorUs - play->pendingUs
                                              : play->pendingUs - play->anchorUs;
            // For example, at speed 4 a frame recorded 2000000 µs after the anchor is due 500 ms
            // after anchorAt.
            const auto due = play->anchorAt + std::chrono::microseconds(span / std::uint64_t(play->speed));
            // At speed 1, a 10 minute gap between records exceeds 60 s, so the anchor moves to the
            // frame and it is sent at once. At speed 32, a 30 minute gap is 56.25 s, so the pump
            // waits for it.
            if (due > now + std::chrono::seconds(60) || behind) {
                // A jump in the time line (a gap between records): go on from here.
                play->anchorUs = play->pendingUs;
                play->anchorAt = now;
            } else if (due > now) {
                play->timer.expires_at(due);
                // finish cancels this wait, and the aborted handler then does not pump.
                play->timer.async_wait([this, play](boost::system::error_code ec) {
                    if (!ec)
                        pump(play);
                });
                return;
            }
        }
        sendNext(*play);
    }
    asio::post(m_io, [this, play] { pump(play); });
}

void RecordPlayModule::finish(const std::shared_ptr<Play>& play, const char* why)
{
    if (!play->ended) {
        play->ended = true;
        play->timer.cancel();
        m_log.device(play->device, play->ip,
            "play ch " + std::to_string(play->request.channel) + " stream "
                + std::to_string(play->request.stream) + " ended (" + why + "): " + std::to_string(play->sent)
                + " frames sent");
    }
    // Can be called again safely. Only the first call logs and cancels the timer; the erase
    // removes nothing on later calls.
    m_plays.erase(std::remove(m_plays.begin(), m_plays.end(), play), m_plays.end());
}

void RecordPlayModule::addCommands(ControlTable& commands)
{
    commands.addForDevice("playback", [this](int device, const Json::Value& request, Json::Value answer) {
        return control(device, request, std::move(answer));
    });
}

Json::Value RecordPlayModule::control(int device, const Json::Value& request, Json::Value answer)
{
    Settings& settings = m_settings[device];
    const Json::Value& max = request["max_playbacks"];
    if (!max.isNull()) {
        // A count must lie between 0 and 100000, where 0 means no limit.
        if (!max.isIntegral() || max.asInt64() < 0 || max.asInt64() > 100000)
            return ControlTable::fail(answer, "max_playbacks must be a count (0: no limit)");
        settings.maxPlaybacks = max.asInt();
    }
    // Each flag present must be a boolean. Flags checked before a failing one are already stored
    // when the command fails.
    for (const auto& [key, flag] : { std::pair<const char*, bool*> { "no_authority", &settings.noAuthority },
             std::pair<const char*, bool*> { "fail_open", &settings.failOpen } }) {
        const Json::Value& v = request[key];
        if (v.isNull())
            continue;
        if (!v.isBool())
            return ControlTable::fail(answer, std::string(key) + " must be true or false");
        *flag = v.asBool();
    }
    const Json::Value& pace = request["pace"];
    if (!pace.isNull()) {
        // The pace applies to playbacks opened after this command.
        if (!pace.isString() || (pace.asString() != "recorded" && pace.asString() != "client"))
            return ControlTable::fail(answer, "pace must be \"recorded\" or \"client\"");
        settings.clientPace = pace.asString() == "client";
    }
    SessionSwitches switches;
    if (!readSessionSwitches(request, kPlayKind, switches))
        return ControlTable::fail(answer, "state is a code, text a text");

    Json::Value list(Json::arrayValue);
    int touched = 0;
    // A copy, because finish inside the loop erases from m_plays.
    auto plays = m_plays;
    for (auto& p : plays) {
        if (p->device != device || p->ended)
            continue;
        if (!p->sink->open()) {
            finish(p, "session ended");
            continue;
        }
        if (!switches.takes(p->request.channel))
            continue;
        ++touched;
        // The item shows the playback before the session switches below act on it. last_us is the
        // recorded time of the last frame sent.
        Json::Value item(Json::objectValue);
        item["channel"] = p->request.channel;
        item["stream"] = p->request.stream;
        item["session"] = p->sink->session();
        item["from"] = vlwire::timeText(p->request.from);
        item["to"] = vlwire::timeText(p->request.to);
        item["reposition"] = p->request.reposition != 0;
        item["net_speed"] = p->request.netSpeed;
        item["mode_change"] = p->request.modeChange != 0;
        item["backwards"] = p->backwards != nullptr;
        item["sent"] = Json::UInt64(p->sent);
        item["last_us"] = Json::UInt64(p->lastUs);
        item["done"] = p->done;
        list.append(item);
        if (const char* why = controlSession(*p->sink, kPlayKind, switches))
            finish(p, why);
    }
    answer["playbacks"] = list;
    answer["touched"] = touched;
    answer["pace"] = settings.clientPace ? "client" : "recorded";
    answer["max_playbacks"] = settings.maxPlaybacks;
    answer["no_authority"] = settings.noAuthority;
    answer["fail_open"] = settings.failOpen;
    return answer;
}

} // namespace devsim
