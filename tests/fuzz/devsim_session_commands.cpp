// What a client sends a simulated device in the session commands beyond the
// login: the network change (read raw, or sealed properly so that the
// record itself is read), PTZ, the snapshot, parameter writes and queries.
//   first byte % 9: 0 a raw SET_NEW_DEV_INFO payload, 1 a record sealed for
//   device 0's admin (its user slot, then the rest as the record), 2 a
//   PTZ_CONTROL payload, 3 a CAPTURE payload, 4 a SET_PARAM payload, 5 a
//   QUERY_PARAM payload, 6 the same for the factory copy, 7 a
//   QUERY_TEMPORARY_PARAM payload, 8 a firmware upgrade: an UPGRADE_START
//   payload, then UPGRADE_DATA payloads, each led by a 16-bit length; a
//   first byte of 0xF0 or more: a STREAM_OPEN payload, checked against
//   device 0 and shaped as the stream would be; 0xE0 to 0xE7: a TALK_OPEN
//   payload, checked against device 0 (busy by bit 0), its note and pace;
//   0xE8 to 0xEF: the audio blocks a talk's client sends, each led by a
//   16-bit length
//   0xD0 to 0xDF: a PLAY_OPEN payload, checked against device 0, and the
//   first frames of its range made from the device's recordings
//   0xC0 to 0xCF: the same for device 2, a recorder of four IP channels
//   whose LAN holds the cameras: selector % 4: 0 a SET_PARAM payload, 1 a
//   QUERY_PARAM payload, 2 a QUERY_TEMPORARY_PARAM payload (with bit 2 its
//   key word replaced by the recorder's user key), 3 the LAN list's
//   switches from the next byte, then as 2
//   0xB0 to 0xB7: a REMOTE_TEST payload, read and answered by device 0
//   (bit 0: its replies cut to the length of the next 16-bit word, bit 1:
//   a user without the settings right)
//   0xB8 to 0xBB: a RECORD_MONTH payload, 0xBC to 0xBF: a RECORD_DAY
//   payload, answered by device 0 (refused by bit 0) and the answer read
//   back as the stand-in reads it
//   0xA8 to 0xAF: a THUMBNAIL_OPEN payload, checked against device 0 (a
//   user without the playback right by bit 0), its note, the records the
//   first four asked name, and the picture of the first one found
#include "devsim_fixture.h"
#include "fuzz.h"
#include "media/record_play.h"
#include "media/record_search.h"
#include "media/stream_shapes.h"
#include "media/talk_audio.h"
#include "media/thumbnails.h"
#include "model/generate.h"
#include "model/records.h"
#include "model/store.h"
#include "session/device_commands.h"
#include "session/param_messages.h"
#include "session/remote_tests.h"
#include "session/upgrade_image.h"
#include "settings/ip_channels.h"
#include "wire.h"

#include <optional>

namespace devsim_session_commands
{

using namespace devsim;

namespace
{

const std::string kNonce = "0123456789abcdef0123456789abcdef";

struct Fixture {
    DeviceStore store;
    Fixture() { vlfuzz::addCamerasAndRecorder(store); }
};

constexpr int kRecorder = 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Fixture f;
    vlfuzz::Input in(data, size);
    const std::uint8_t selector = in.byte();
    if (selector >= 0xC0 && selector < 0xD0) {
        Json::Value note(Json::objectValue);
        if ((selector & 3) == 3) {
            const std::uint8_t flags = in.byte();
            setLanSwitches(kRecorder, { bool(flags & 1), bool(flags & 2), bool(flags & 4) });
        }
        std::string rest = in.rest();
        std::vector<std::uint8_t> payload(rest.begin(), rest.end());
        std::vector<std::uint8_t> data;
        if ((selector & 3) == 0) {
            setParam(f.store, kRecorder, "admin", payload, note);
        } else if ((selector & 3) == 1) {
            queryParam(f.store, kRecorder, "admin", payload, note, data);
        } else {
            if ((selector & 4) && payload.size() >= 8)
                f.store.read(kRecorder, [&](const Device& d) {
                    vlwire::putU32(payload.data() + 4, deviceInfoRecord(d, d.findUser("admin")).user_key);
                });
            queryTemporaryParam(f.store, kRecorder, "admin", payload, note, data);
        }
        vlfuzz::check_output_json(vljson::write_compact(note).c_str());
        return 0;
    }
    if (selector >= 0xB0 && selector < 0xB8) {
        RemoteTestSwitches switches;
        if (selector & 1) {
            const int length = in.u16() & 0x0FFF;
            for (int command : { 309, 420, 425, 436, 710, 723 })
                switches.lengths[command] = length;
        }
        const std::string rest = in.rest();
        Json::Value note(Json::objectValue);
        const RemoteTestPlan plan = planRemoteTest(f.store, 0, selector & 2 ? "nobody" : "admin",
            std::vector<std::uint8_t>(rest.begin(), rest.end()), switches, note);
        if (plan.result != vlwire::kOk && (!plan.replies.empty() || plan.reboot))
            __builtin_trap(); // a refused test sends nothing and does nothing
        vlfuzz::check_output_json(vljson::write_compact(note).c_str());
        return 0;
    }
    if (selector >= 0xA8 && selector < 0xB0) {
        const std::string rest = in.rest();
        const auto request
            = vlwire::decodeThumbnailOpen(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
        if (!request)
            return 0;
        if (request->records.empty())
            __builtin_trap();
        vlfuzz::check_output_json(vljson::write_compact(thumbnailOpenNote(*request)).c_str());
        std::optional<Recording> first;
        f.store.read(0, [&](const Device& d) {
            if (thumbnailRefusal(d, selector & 1 ? "nobody" : "admin", *request) != vlwire::kOk)
                return;
            for (std::size_t i = 0; i < request->records.size() && i < 4; ++i) {
                const auto found = thumbnailRecording(d, request->records[i], 1714564800);
                if (found && !first)
                    first = found;
            }
        });
        if (first
            && thumbnailPicture(
                first->typeWords[1], std::uint8_t(first->typeWords[2]), first->begin, request->pictureType)
                   .empty())
            __builtin_trap();
        return 0;
    }
    if (selector >= 0xB8 && selector < 0xC0) {
        const std::string rest = in.rest();
        const auto* p = reinterpret_cast<const std::uint8_t*>(rest.data());
        SearchLimits limits;
        limits.noAuthority = selector & 1;
        std::vector<std::uint8_t> answer;
        Json::Value note;
        if (selector < 0xBC) {
            if (const auto q = vlwire::decodeRecordMonthQuery(p, rest.size())) {
                f.store.read(0, [&](const Device& d) {
                    if (monthAnswer(d, "admin", *q, limits, 1714564800, answer, note) == vlwire::kOk
                        && !vlwire::decodeMonthDays(answer.data(), answer.size()))
                        __builtin_trap();
                });
            }
        } else if (const auto q = vlwire::decodeRecordDayQuery(p, rest.size())) {
            f.store.read(0, [&](const Device& d) {
                if (dayAnswer(d, "admin", *q, limits, 1714564800, answer, note) == vlwire::kOk
                    && !vlwire::decodeDayRecords(q->form, answer.data(), answer.size()))
                    __builtin_trap();
            });
        }
        return 0;
    }
    if (selector >= 0xD0 && selector < 0xE0) {
        const std::string rest = in.rest();
        const auto request
            = vlwire::decodePlayOpen(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
        if (request)
            f.store.read(0, [&](const Device& d) {
                PlayLimits limits;
                limits.maxPlaybacks = selector & 0x8;
                if (!playRefusal(d, "admin", *request, selector & 7, limits)) {
                    RecordingFrames frames(d.recordings, recordingShape(d, request->channel, request->stream),
                        request->channel, request->stream, playSeconds(request->from),
                        playSeconds(request->to), playTypeMask(*request), 1714564800);
                    std::vector<std::uint8_t> frame;
                    for (int i = 0; i < 4 && frames.next(frame); ++i) { }
                }
            });
        return 0;
    }
    if (selector >= 0xF0) {
        const std::string rest = in.rest();
        const auto request
            = vlwire::decodeStreamOpen(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
        if (request)
            f.store.read(0, [&](const Device& d) {
                if (!streamRefusal(d, "admin", *request, selector & 7, selector & 0x8, false)) {
                    const StreamShape shape = streamShape(d, request->channel, request->stream);
                    framePayload(shape, true, shape.fps);
                    framePayload(shape, false, shape.fps);
                }
            });
        return 0;
    }
    if (selector >= 0xE0) {
        if (selector < 0xE8) {
            const std::string rest = in.rest();
            const auto request
                = vlwire::decodeTalkOpen(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size());
            if (request) {
                f.store.read(0, [&](const Device& d) { talkRefusal(d, *request, selector & 1); });
                const int rate = talkSampleRate(request->request);
                if (rate < 8000 || rate > 48000)
                    __builtin_trap();
                vlfuzz::check_output_json(vljson::write_compact(talkOpenNote(*request)).c_str());
            }
            return 0;
        }
        TalkAudioCheck check;
        while (!in.empty()) {
            const std::size_t high = in.byte();
            const std::string block = in.bytes(high << 8 | in.byte());
            check.add(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
        }
        vlfuzz::check_output_json(vljson::write_compact(check.json()).c_str());
        return 0;
    }
    const int kind = selector % 9;
    Json::Value note(Json::objectValue);
    if (kind == 8) {
        UpgradeImage image;
        const std::uint8_t facts = in.byte();
        UpgradeTarget target;
        target.takesType7 = facts & 1;
        target.recorder = facts & 2;
        std::string start = in.bytes(in.byte());
        image.start(std::vector<std::uint8_t>(start.begin(), start.end()), target, note);
        while (!in.empty()) {
            const std::size_t high = in.byte();
            const std::size_t n = high << 8 | in.byte();
            const std::string chunk = in.bytes(n);
            image.data(std::vector<std::uint8_t>(chunk.begin(), chunk.end()), 391, note);
        }
        vlfuzz::check_output_json(vljson::write_compact(note).c_str());
        return 0;
    }
    std::string rest = in.rest();
    if (kind == 1) {
        // The user slot names admin; the record is the input, sealed with
        // admin's password, so that its fields are read.
        std::string slot(64, '\0');
        slot.replace(0, 5, "admin");
        const auto sealed = vlwire::sealRecord(kNonce, GenerateOptions().password, rest);
        rest = slot + sealed.value_or(std::string());
    }
    const std::vector<std::uint8_t> payload(rest.begin(), rest.end());
    if (kind <= 1) {
        networkChange(f.store, 0, kNonce, payload, note);
    } else if (kind == 2) {
        ptzControl(f.store, 0, "admin", payload, note);
    } else if (kind == 4) {
        setParam(f.store, 0, "admin", payload, note);
    } else if (kind == 5 || kind == 6) {
        std::vector<std::uint8_t> data;
        queryParam(f.store, 0, "admin", payload, note, data, kind == 6);
    } else if (kind == 7) {
        std::vector<std::uint8_t> data;
        queryTemporaryParam(f.store, 0, "admin", payload, note, data);
    } else {
        std::vector<std::uint8_t> picture;
        capture(f.store, 0, "admin", payload, note, picture);
    }
    vlfuzz::check_output_json(vljson::write_compact(note).c_str());
    return 0;
}

} // namespace devsim_session_commands
