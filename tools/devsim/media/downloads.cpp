/*
 * Simulates a recorder's download session. open() decodes a download-open payload, checks it
 * against the device and the per-device settings that the "download" control command sets, and
 * either refuses with a state word or replies with the total size and starts a Download. pump()
 * then turns recorded frames into file bytes as needed and sends them in 64 KiB data blocks, paced
 * by a byte rate or by how many blocks wait in the session. It ends with an OK state word, or with
 * a fault after a set share of the bytes. Pause and resume arrive as session follow-up commands,
 * and finish() ends a download and removes it from m_downloads.
 */
#include "media/downloads.h"

#include "control/control_table.h"
#include "media/record_play.h"
#include "media/session_control.h"
#include "record_file.h"
#include "vlnet.h"

#include <algorithm>
#include <chrono>

namespace devsim
{

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace
{

// Describes download sessions to the shared session helpers readSessionSwitches and
// controlSession.
const SessionKind kDownloadKind { vlwire::kDownloadState, vlwire::kDownloadText,
    std::uint32_t(VLNET_DOWNLOAD_CLOSE), "download", true };

// Bytes of one DOWNLOAD_DATA block.
constexpr std::size_t kDownloadBlock = 64 * 1024;
// Blocks a download lets wait in its session before it waits for the client.
constexpr std::size_t kDownloadMaxWaiting = 8;
// Blocks sent in one turn of the I/O thread (other devices go on between).
constexpr int kDownloadBurst = 16;

// Anything neither key nor audio is written as a video frame.
vlplay::frame_type fileType(vlmedia::frame_kind kind)
{
    return kind == vlmedia::frame_kind::key  ? vlplay::frame_type::key
        : kind == vlmedia::frame_kind::audio ? vlplay::frame_type::audio
                                             : vlplay::frame_type::video;
}

// Low 32 bits first, then the high 32, each through putU32: 5 GiB (0x140000000) gives 0x40000000
// and then 1.
std::vector<std::uint8_t> sizeWord(std::uint64_t bytes)
{
    std::vector<std::uint8_t> out(8);
    vlwire::putU32(out.data(), std::uint32_t(bytes));
    vlwire::putU32(out.data() + 4, std::uint32_t(bytes >> 32));
    return out;
}

} // namespace

// Returns 0 and fills `plan` when the download can go, else a status; `plan` is untouched on
// refusal because the work goes into a local and is moved out only at the end.
std::int32_t downloadRefusal(const Device& d, const std::string& user, const vlwire::DownloadOpen& request,
    const DownloadSettings& settings, std::int64_t now, DownloadPlan& plan)
{
    // A fault at 0 percent refuses at the open; a later share is handled in pump().
    if (settings.fault && settings.faultAt <= 0)
        return settings.fault;
    if (!recordedStream(request.stream) || request.channel >= d.channels.size())
        return VLNET_DOWNLOAD_NO_FILE;
    if (!mayPlayBack(d, user))
        return VLNET_DOWNLOAD_NO_AUTHORITY;
    DownloadPlan p;
    p.shape = recordingShape(d, request.channel, request.stream);
    // A range download works from the device's whole recording schedule, filtered later by type
    // mask and times.
    p.schedule = d.recordings;
    p.from = playSeconds(request.begin);
    p.to = playSeconds(request.end);
    if (request.kind == vlwire::kDownloadFile) {
        // The file named: its record among the channel's, by its times,
        // type and type words.
        const auto found = namedRecording(d, request.channel, request.stream, request.begin, request.end,
            request.recordType, request.typeWords, now);
        if (!found || found->end <= found->begin)
            return VLNET_DOWNLOAD_NO_FILE;
        p.records = { *found };
    } else {
        p.typeMask = recordTypeMask(request.recordType);
    }
    // The frames are built here only to see that there are any; open() builds them again with the
    // same `now`.
    if (!downloadFrames(p, request, now).any())
        return VLNET_DOWNLOAD_NO_FILE;
    plan = std::move(p);
    return 0;
}

RecordingFrames downloadFrames(
    const DownloadPlan& plan, const vlwire::DownloadOpen& request, std::int64_t now)
{
    // A file download reads only its one record; a range reads the schedule with the type mask and
    // `now`.
    if (request.kind == vlwire::kDownloadFile)
        return RecordingFrames(plan.records, plan.shape, request.channel, request.stream, plan.from, plan.to);
    return RecordingFrames(
        plan.schedule, plan.shape, request.channel, request.stream, plan.from, plan.to, plan.typeMask, now);
}

std::uint64_t downloadBytes(const RecordingFrames& frames)
{
    const RecordingFrames::Remaining r = frames.remaining();
    // The size is known before any frame is made: the file header plus, for each frame, its bytes,
    // its frame head and 4 more bytes. 100 frames of 1000 bytes give kRecordHeaderSize + 100000 +
    // 100 * (kRecordFrameHead + 4).
    return vlplay::kRecordHeaderSize + r.bytes + r.frames * (vlplay::kRecordFrameHead + 4);
}

// One running download, held by m_downloads and by its pending handlers; the follow-up callback
// holds only a weak pointer.
struct DownloadModule::Download {
    Download(asio::io_context& io, int device, const vlwire::DownloadOpen& request,
        std::shared_ptr<StreamSink> sink, RecordingFrames frames)
        : device(device)
        , request(request)
        , sink(std::move(sink))
        , timer(io)
        , frames(std::move(frames))
    {
    }
    const int device;
    const vlwire::DownloadOpen request;
    const std::shared_ptr<StreamSink> sink;
    asio::steady_timer timer;
    RecordingFrames frames;
    std::string ip;
    // Bytes a second; 0 sends as fast as the session drains.
    std::uint64_t rate = 0;
    std::uint64_t total = 0;
    std::uint64_t faultBytes = 0; // 0: no fault on the way
    std::int32_t fault = 0;
    // The file's bytes made but not sent yet, from `offset`.
    std::vector<std::uint8_t> buffer;
    // Bytes before `offset` have been sent; the buffer is compacted once a whole block of them has
    // gone.
    std::size_t offset = 0;
    bool made = false; // every frame is in the buffer
    std::uint64_t sent = 0;
    // Pacing: when the pace began and what had gone then.
    Clock::time_point anchorAt;
    // Pacing owes (sent - anchorSent) bytes since anchorAt; a resume moves both so paused time is
    // not owed.
    std::uint64_t anchorSent = 0;
    bool paused = false;
    bool done = false; // every byte is sent (291 sent)
    // Set once, by finish(); stops pump() and pause handling.
    bool ended = false;
};

DownloadModule::DownloadModule(const ModuleContext& context)
    : m_io(context.io)
    , m_store(context.store)
    , m_log(context.log)
{
}

DownloadModule::~DownloadModule() = default;

void DownloadModule::attach(Servers& servers)
{
    servers.sessions.addStreamKind({ vlwire::kDownloadOpen, "download",
        [this](SessionRequest& request, const std::shared_ptr<StreamSink>& sink, StreamFollow& control) {
            return open(request, sink, control);
        },
        { vlwire::kDownloadPause, vlwire::kDownloadResume }, true });
}

void DownloadModule::stop()
{
    // Refuses new downloads from here on; the list is copied because finish() erases from it.
    m_stopped = true;
    auto downloads = m_downloads;
    for (auto& d : downloads)
        finish(d, "simulator stops");
}

std::int32_t DownloadModule::open(
    SessionRequest& request, const std::shared_ptr<StreamSink>& sink, StreamFollow& control)
{
    const auto asked = vlwire::decodeDownloadOpen(request.payload.data(), request.payload.size());
    // An unreadable payload, or one after stop(), gets kBadRequest without a state word.
    if (!asked || m_stopped) {
        request.log = "download request unreadable";
        return vlwire::kBadRequest;
    }
    const bool file = asked->kind == vlwire::kDownloadFile;
    request.note["kind"] = file ? "file" : "range";
    request.note["channel"] = asked->channel;
    request.note["stream"] = asked->stream;
    request.note["begin"] = vlwire::timeText(asked->begin);
    request.note["end"] = vlwire::timeText(asked->end);
    request.note["record_type"] = asked->recordType;
    Json::Value words(Json::arrayValue);
    for (std::uint32_t w : asked->typeWords)
        words.append(w);
    request.note["type_words"] = words;
    if (file) {
        request.note["form"] = asked->form;
        request.note["record_id"] = asked->recordId;
        request.note["file_size"] = asked->fileSize;
    } else {
        request.note["range_bytes"] = Json::UInt64(asked->rangeBytes);
    }
    if (!asked->recordTypes.empty())
        request.note["record_types"] = asked->recordTypes;
    // A copy taken at the open, so later control changes reach only downloads opened after them;
    // operator[] makes default settings for a new device.
    const DownloadSettings settings = m_settings[request.device];
    const std::int64_t now = wallSeconds();
    std::int32_t refusal = 0;
    DownloadPlan plan;
    std::string ip;
    // The checks run inside the store's read; only the refusal, the plan and the address come out.
    m_store.read(request.device, [&](const Device& d) {
        refusal = downloadRefusal(d, request.user, *asked, settings, now, plan);
        ip = d.net.ip;
    });
    request.log = std::string("download ") + (file ? "file" : "range") + " ch "
        + std::to_string(asked->channel) + " stream " + std::to_string(asked->stream) + " "
        + vlwire::timeText(asked->begin) + " - " + vlwire::timeText(asked->end);
    if (refusal) {
        request.note["state"] = refusal;
        // The reason goes first; the reply refuses, and the client ends.
        sink->send(vlwire::kDownloadState, codeWord(std::uint32_t(refusal)));
        // Only the no-authority status maps to kNoRight; every other refusal, a configured fault
        // included, maps to kBadRequest.
        return refusal == VLNET_DOWNLOAD_NO_AUTHORITY ? vlwire::kNoRight : vlwire::kBadRequest;
    }
    auto d
        = std::make_shared<Download>(m_io, request.device, *asked, sink, downloadFrames(plan, *asked, now));
    d->ip = ip;
    d->rate = settings.rate;
    d->total = downloadBytes(d->frames);
    if (settings.fault && settings.faultAt > 0) {
        d->fault = settings.fault;
        // The share of the total where the fault hits: 1,000,000 bytes at 30 gives 300,000. At
        // least 1, since 0 means no fault.
        d->faultBytes
            = std::max<std::uint64_t>(1, d->total * std::uint64_t(std::min(settings.faultAt, 100)) / 100);
    }
    // The file header is the first bytes sent, which is why downloadBytes counts it.
    d->buffer = vlplay::record_header("");
    request.note["bytes"] = Json::UInt64(d->total);
    // The reply carries the total as its data.
    request.data = sizeWord(d->total);
    m_downloads.push_back(d);
    std::weak_ptr<Download> weak = d;
    // Any follow-up command other than pause resumes.
    control = [this, weak](std::uint16_t command, const std::vector<std::uint8_t>&) {
        if (auto d = weak.lock())
            setPaused(d, command == vlwire::kDownloadPause);
    };
    m_log.device(d->device, ip,
        "session " + std::to_string(sink->session()) + " " + request.log + ": " + std::to_string(d->total)
            + " bytes"
            + (d->rate ? " at " + std::to_string(d->rate) + " bytes/s" : ", as fast as the client reads"));
    // The reply leaves first; the blocks after it.
    asio::post(m_io, [this, d] { pump(d); });
    return vlwire::kOk;
}

void DownloadModule::setPaused(const std::shared_ptr<Download>& d, bool paused)
{
    // A repeat of the current state, or a call after finish(), does nothing.
    if (d->ended || d->paused == paused)
        return;
    d->paused = paused;
    m_log.device(d->device, d->ip,
        "session " + std::to_string(d->sink->session()) + " download ch " + std::to_string(d->request.channel)
            + (paused ? " paused at " : " resumed at ") + std::to_string(d->sent) + " bytes");
    if (paused) {
        // The pacing wait ends with an error and does not pump; a queued waiting-room callback may
        // still call pump(), which returns while paused.
        d->timer.cancel();
        return;
    }
    // Without this, at 100,000 bytes/s a 5 s pause would leave 500,000 bytes due at once.
    d->anchorAt = Clock::now();
    d->anchorSent = d->sent;
    pump(d);
}

void DownloadModule::pump(const std::shared_ptr<Download>& d)
{
    if (d->ended || d->done || d->paused)
        return;
    // The client's session is gone: the download ends without a state word.
    if (!d->sink->open()) {
        finish(d, "session ended");
        return;
    }
    // Only on the very first pump; after a resume the anchor was set by setPaused().
    if (d->sent == 0 && d->anchorSent == 0)
        d->anchorAt = Clock::now();
    // At most 16 blocks per turn; the post at the end lets other handlers run between bursts.
    for (int burst = 0; burst < kDownloadBurst; ++burst) {
        // More than 8 blocks waiting: pumping stops until at most 4 remain.
        if (d->sink->waiting() > kDownloadMaxWaiting) {
            // The client does not keep up (or holds): the blocks wait for it.
            d->sink->whenWaitingAtMost(kDownloadMaxWaiting / 2, [this, d] { pump(d); });
            return;
        }
        // Checked before pacing, so the fault is not delayed by the rate.
        if (d->faultBytes && d->sent >= d->faultBytes) {
            d->sink->send(vlwire::kDownloadState, codeWord(std::uint32_t(d->fault)));
            d->sink->end(true, "download fault");
            finish(d, ("fault " + std::to_string(d->fault)).c_str());
            return;
        }
        if (d->rate) {
            // With 1,000,000 bytes/s and 196,608 bytes sent since the anchor, the next block is
            // due 196,608 µs after it.
            const auto due
                = d->anchorAt + std::chrono::microseconds((d->sent - d->anchorSent) * 1000000u / d->rate);
            if (due > Clock::now()) {
                d->timer.expires_at(due);
                d->timer.async_wait([this, d](boost::system::error_code ec) {
                    if (!ec)
                        pump(d);
                });
                return;
            }
        }
        // The next frames become file bytes as they are needed.
        std::vector<std::uint8_t> frame;
        std::uint64_t us = 0;
        // Frames are turned into file bytes until a whole block is ready or the frames run out.
        while (d->buffer.size() - d->offset < kDownloadBlock && !d->made) {
            if (!d->frames.next(frame, &us)) {
                d->made = true;
                break;
            }
            vlmedia::frame_header h;
            vlmedia::peek_frame(frame.data(), frame.size(), &h);
            const auto bytes = vlplay::record_frame_bytes(fileType(h.kind), us, frame.data(), frame.size());
            d->buffer.insert(d->buffer.end(), bytes.begin(), bytes.end());
        }
        std::size_t n = std::min(kDownloadBlock, d->buffer.size() - d->offset);
        // Trims the block to end exactly at the fault: with faultBytes 300,000 and 262,144 sent, n
        // becomes 37,856, and the next turn sends the fault.
        if (d->faultBytes && d->sent < d->faultBytes)
            n = std::size_t(std::min<std::uint64_t>(n, d->faultBytes - d->sent));
        // Zero bytes left happens only once every frame is made and sent; the download stays
        // listed, marked done, until its session ends.
        if (n == 0) {
            d->done = true;
            d->sink->send(vlwire::kDownloadState, codeWord(VLNET_DOWNLOAD_OK));
            m_log.device(d->device, d->ip,
                "session " + std::to_string(d->sink->session()) + " download ch "
                    + std::to_string(d->request.channel) + " sent whole: " + std::to_string(d->sent)
                    + " bytes");
            return;
        }
        d->sink->send(vlwire::kDownloadData,
            std::vector<std::uint8_t>(d->buffer.begin() + std::ptrdiff_t(d->offset),
                d->buffer.begin() + std::ptrdiff_t(d->offset + n)));
        d->offset += n;
        d->sent += n;
        // Compacts once a whole block has been sent, so erase runs about once per block.
        if (d->offset >= kDownloadBlock) {
            d->buffer.erase(d->buffer.begin(), d->buffer.begin() + std::ptrdiff_t(d->offset));
            d->offset = 0;
        }
    }
    // A full burst was sent; the next one runs in a later turn.
    asio::post(m_io, [this, d] { pump(d); });
}

void DownloadModule::finish(const std::shared_ptr<Download>& d, const char* why)
{
    // Logs only once, yet always removes the download from the list, so repeated calls are
    // harmless.
    if (!d->ended) {
        d->ended = true;
        d->timer.cancel();
        m_log.device(d->device, d->ip,
            "download ch " + std::to_string(d->request.channel) + " ended (" + why
                + "): " + std::to_string(d->sent) + " of " + std::to_string(d->total) + " bytes sent");
    }
    m_downloads.erase(std::remove(m_downloads.begin(), m_downloads.end(), d), m_downloads.end());
}

void DownloadModule::addCommands(ControlTable& commands)
{
    commands.addForDevice("download", [this](int device, const Json::Value& request, Json::Value answer) {
        return control(device, request, std::move(answer));
    });
}

Json::Value DownloadModule::control(int device, const Json::Value& request, Json::Value answer)
{
    // Each field is stored as soon as it checks out, so a request refused for a later field keeps
    // the earlier ones.
    DownloadSettings& settings = m_settings[device];
    const Json::Value& rate = request["rate"];
    if (!rate.isNull()) {
        // At most 2^40 bytes a second.
        if (!rate.isIntegral() || rate.asInt64() < 0 || rate.asInt64() > (1LL << 40))
            return ControlTable::fail(answer, "rate must be bytes a second (0: as fast as the client reads)");
        settings.rate = std::uint64_t(rate.asInt64());
    }
    const Json::Value& fault = request["fault"];
    if (!fault.isNull()) {
        if (!fault.isIntegral() || fault.asInt64() < 0 || fault.asInt64() > 0x7FFFFFFFLL)
            return ControlTable::fail(answer, "fault must be a download status (0: none)");
        settings.fault = std::int32_t(fault.asInt64());
    }
    const Json::Value& at = request["fault_at"];
    if (!at.isNull()) {
        // 0 to 99: 0 refuses at the open; 100 would mean no fault at all.
        if (!at.isIntegral() || at.asInt64() < 0 || at.asInt64() > 99)
            return ControlTable::fail(answer, "fault_at must be a percent, 0 to 99 (0: at the open)");
        settings.faultAt = at.asInt();
    }
    SessionSwitches switches;
    if (!readSessionSwitches(request, kDownloadKind, switches))
        return ControlTable::fail(answer, "state is a code, text a text");

    Json::Value list(Json::arrayValue);
    int touched = 0;
    // A copy, because finish() erases from m_downloads.
    auto downloads = m_downloads;
    for (auto& d : downloads) {
        if (d->device != device || d->ended)
            continue;
        // A closed session found here is finished and not listed.
        if (!d->sink->open()) {
            finish(d, "session ended");
            continue;
        }
        if (!switches.takes(d->request.channel))
            continue;
        ++touched;
        Json::Value item(Json::objectValue);
        item["kind"] = d->request.kind == vlwire::kDownloadFile ? "file" : "range";
        item["channel"] = d->request.channel;
        item["stream"] = d->request.stream;
        item["session"] = d->sink->session();
        item["begin"] = vlwire::timeText(d->request.begin);
        item["end"] = vlwire::timeText(d->request.end);
        item["sent"] = Json::UInt64(d->sent);
        item["bytes"] = Json::UInt64(d->total);
        item["paused"] = d->paused;
        item["done"] = d->done;
        list.append(item);
        // The item shows the state before the switches; a returned reason means the session was
        // ended, so the download is finished.
        if (const char* why = controlSession(*d->sink, kDownloadKind, switches))
            finish(d, why);
    }
    answer["downloads"] = list;
    answer["touched"] = touched;
    // The answer gives the device's settings after this request's changes.
    answer["rate"] = Json::UInt64(settings.rate);
    answer["fault"] = settings.fault;
    answer["fault_at"] = settings.faultAt;
    return answer;
}

} // namespace devsim
