// What a device sends the VLNet stand-in, frame by frame as it comes off a
// session: the header, then by command the greeting, the login answer (and
// the record a caller reads after it), a device message, a reply, (for the
// probe command) the whole frame as the answer datagram of a search, or an
// upgrade status (a camera's only with its whole report). A parameter
// query's reply is read as whole records of the sizes its sequence number
// gives (low 16 bits the header size, high the record size).
// A live stream's states, texts and frames, a talk's audio, statuses and
// texts, and a record-play stream's playback messages, texts, frames and
// open reply, are read as their connections read them, and so is a remote
// test's reply. A record search's answers are read into native records (a
// day answer in form 3 + the sequence number % 3). A face subscription's
// status, report and parameter answer are read as the session reads them:
// a report or answer is handed on only when its length word and the payload
// agree. A download's statuses,
// texts and open reply are read as its connection reads them, and its
// blocks go, in order, into the file a download writes (split at a size
// that the first block's sequence number gives), which is removed after.
// A thumbnail picture is written as a fetch writes it (JPEG or PNG by the
// sequence number's bit 0, its record's begin from the number's bytes)
// into a folder of the run's own: it must land inside, and is removed.
#include "fuzz.h"
#include "media/download_file.h"
#include "media/thumbnail_file.h"
#include "search/probe_answer.h"
#include "session/decode.h"
#include "wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace vlnet;

namespace
{

// The download file of one input, removed when the input is done.
struct Download {
    std::unique_ptr<DownloadFile> file;
    ~Download()
    {
        if (!file)
            return;
        file->close();
        for (const auto& name : file->files())
            std::remove(name.c_str());
    }
    void block(const Bytes& payload, std::uint32_t sequence)
    {
        if (!file) {
            static const std::string path = "/tmp/vlnet_decode_fuzz_" + std::to_string(getpid()) + ".vlrf";
            file = std::make_unique<DownloadFile>(path, "", std::int64_t(sequence % 65536));
            if (!file->open())
                return;
        }
        file->write(payload.data(), payload.size());
    }
};

// Thumbnail pictures of the run, each removed once checked.
void thumbnail(const vlwire::ThumbnailPicture& picture, std::uint32_t sequence)
{
    namespace fs = std::filesystem;
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vlnet_decode_fuzz_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    VLNET_TIME begin;
    std::memset(&begin, 0, sizeof begin);
    begin.year = std::uint16_t(sequence >> 16);
    begin.month = std::uint8_t(sequence >> 8);
    begin.day = std::uint8_t(sequence);
    const ThumbnailFile f
        = writeThumbnail(dir.string(), sequence & 1 ? VLNET_THUMBNAIL_PNG : VLNET_THUMBNAIL_JPEG,
            picture.channel, begin, picture.picture.data(), picture.picture.size());
    if (f.status != VLNET_THUMBNAIL_WRITTEN)
        return;
    if (fs::u8path(f.path).parent_path() != dir || f.size != picture.picture.size())
        __builtin_trap();
    std::remove(f.path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    Download download;
    while (!in.empty()) {
        const std::string header = in.bytes(vlwire::kHeaderSize);
        if (header.size() < vlwire::kHeaderSize)
            return 0;
        const auto h = vlwire::decodeHeader(reinterpret_cast<const std::uint8_t*>(header.data()));
        if (!h)
            return 0; // the stand-in drops the session here
        const std::string body = in.bytes(std::min<std::uint32_t>(h->length, 1 << 16));
        const Bytes payload(body.begin(), body.end());
        switch (h->command) {
        case vlwire::kHello:
            helloNonce(payload);
            break;
        case vlwire::kLogin:
            if (auto answer = readLoginAnswer(payload)) {
                VLNET_HTTP_DEVICE_INFO record;
                fillHttpRecord(*answer, { "camera", "10.0.0.1", 9000, "admin" }, record);
                if (!answer->deviceInfo.empty())
                    vlfuzz::check_output_json(answer->deviceInfo.c_str());
                if (!answer->channelInfo.empty())
                    vlfuzz::check_output_json(answer->channelInfo.c_str());
            }
            break;
        case vlwire::kMessage:
            readMessage(payload);
            break;
        case vlwire::kQueryParam:
        case vlwire::kQueryDefaultParam:
        case vlwire::kQueryTemporaryParam:
            if (auto reply = readReply(payload)) {
                const auto records = readParamRecords(reply->data, h->sequence & 0xFFFF, h->sequence >> 16);
                // Touch the last byte of each part: the sanitizers see a
                // read past the reply.
                volatile std::uint8_t sink = 0;
                if (records && records->header)
                    sink = records->header[(h->sequence & 0xFFFF) - 1];
                for (std::size_t i = 0; records && i < records->count; ++i)
                    sink = records->record(i)[records->recordSize - 1];
                (void)sink;
            }
            break;
        case vlwire::kRecordMonth:
            if (auto reply = readReply(payload)) {
                if (auto month = readMonthAnswer(reply->data))
                    for (const auto& d : month->days)
                        if (d.size != sizeof d)
                            __builtin_trap();
            }
            break;
        case vlwire::kRecordDay:
            if (auto reply = readReply(payload)) {
                const int form = 3 + int(h->sequence % 3);
                if (auto day = readDayAnswer(reply->data, form)) {
                    volatile std::uint8_t sink = 0;
                    const auto* records = static_cast<const std::uint8_t*>(day->records());
                    for (std::size_t i = 0; i < day->count; ++i) {
                        const std::uint8_t* r = records + i * day->recordSize();
                        sink = r[day->recordSize() - 1];
                        if (form == VLNET_RECORD_FORM_INFO_ARR) {
                            const auto* arr = reinterpret_cast<const VLNET_RECORD_INFO_ARR*>(r);
                            for (const char* t :
                                { arr->record_type_json, arr->event_id_json, arr->event_seq })
                                if (t)
                                    sink = std::uint8_t(std::strlen(t));
                        }
                    }
                    (void)sink;
                }
            }
            break;
        case vlwire::kUpgradeStatus:
            // A camera's status only with its whole report, which the
            // caller reads through the pointer it is handed.
            if (auto status = vlwire::decodeUpgradeStatus(payload.data(), payload.size());
                status && (status->code == VLNET_UPGRADE_IPC) != status->camera)
                __builtin_trap();
            break;
        case vlwire::kRemoteTestReply:
            if (auto reply = vlwire::decodeRemoteTestReply(payload.data(), payload.size());
                reply && !reply->data.empty()) {
                volatile std::uint8_t sink = reply->data.back();
                (void)sink;
            }
            break;
        case vlwire::kFaceStatus:
            vlwire::decodeFaceStatus(payload.data(), payload.size());
            break;
        case vlwire::kThumbnailPicture:
            if (auto picture = vlwire::decodeThumbnailPicture(payload.data(), payload.size())) {
                if (picture->picture.size() + vlwire::kThumbnailPictureHead != payload.size())
                    __builtin_trap();
                thumbnail(*picture, h->sequence);
            }
            break;
        case vlwire::kFaceReport:
            if (auto report = vlwire::decodeFaceReport(payload.data(), payload.size())) {
                if (report->data.empty() || report->data.size() + vlwire::kFaceReportHead != payload.size())
                    __builtin_trap();
                volatile std::uint8_t sink = report->data.back();
                (void)sink;
            }
            break;
        case vlwire::kFaceAnswer:
            if (auto answer = vlwire::decodeFaceText(payload.data(), payload.size()))
                if (answer->text.size() + vlwire::kFaceTextHead != payload.size())
                    __builtin_trap();
            break;
        case vlwire::kUpgradeStart:
        case vlwire::kUpgradeData:
            // The upgrade answers: a result word and the upgrade code.
            if (auto reply = readReply(payload); reply && reply->data.size() == 4)
                (void)vlwire::getU32(reply->data.data());
            break;
        case vlwire::kStreamState:
            readStreamState(payload);
            break;
        case vlwire::kStreamText:
            if (auto text = readStreamText(payload))
                (void)text->size();
            break;
        case vlwire::kStreamFrame:
        case vlwire::kPlayFrame:
            isStreamFrame(payload);
            break;
        case vlwire::kTalkState:
            readTalkState(payload);
            break;
        case vlwire::kTalkText:
            if (auto text = readTalkText(payload))
                (void)text->size();
            break;
        case vlwire::kTalkAudio:
            if (isTalkAudio(payload)) {
                volatile std::uint8_t sink = payload.back();
                (void)sink;
            }
            break;
        case vlwire::kPlayState:
            readPlaybackMessage(payload);
            break;
        case vlwire::kPlayText:
            if (auto text = readStreamText(payload))
                (void)text->size();
            break;
        case vlwire::kDownloadOpen:
            if (auto reply = readReply(payload))
                readDownloadSize(reply->data);
            break;
        case vlwire::kDownloadState:
            readDownloadState(payload);
            break;
        case vlwire::kDownloadText:
            if (auto text = readStreamText(payload))
                (void)text->size();
            break;
        case vlwire::kDownloadData:
            if (isDownloadBlock(payload))
                download.block(payload, h->sequence);
            break;
        case vlwire::kProbe: {
            const std::string datagram = header + body;
            ProbeAnswer answer;
            readProbeAnswer(datagram.data(), datagram.size(), &answer);
            break;
        }
        default:
            readReply(payload);
            break;
        }
    }
    return 0;
}
