#include "media/capture_ptz.h"

#include "params/param_commands.h"
#include "session/commands.h"
#include "session/netlog.h"
#include "session/texts.h"
#include "wire.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vlnet
{

namespace
{

// Writes the whole picture or nothing: a file cut short by a full disk is
// removed rather than left looking like a picture.
bool writeFile(const std::string& path, const Bytes& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

} // namespace

int ptzControl(Session& session, int command, const VLNET_PTZ_CONTROL& control)
{
    std::vector<std::uint8_t> payload(4 + sizeof control);
    vlwire::putU32(payload.data(), std::uint32_t(command));
    std::memcpy(payload.data() + 4, &control, sizeof control);
    const auto reply = session.exchange(vlwire::kPtzControl, std::move(payload));
    // A command (a restore of the PTZ settings) whose request went out and
    // got no answer may have been carried out: the caller tells it by
    // VLNetGetLastError.
    noteWriteReply(reply);
    if (!reply) {
        logLine("connection %d: PTZ command %d got no answer", session.handle(), command);
        return 0;
    }
    if (reply->result != vlwire::kOk)
        logLine("connection %d: PTZ command %d: the device %s", session.handle(), command,
            resultText(reply->result));
    if (reply->result == vlwire::kOk)
        return 1;
    return reply->result == vlwire::kNoRight ? 2 : 0;
}

int capture(Session& session, const VLNET_CAPTURE& capture)
{
    const std::string path = slotText(capture.picture_name);
    if (path.empty()) {
        logLine("connection %d: snapshot refused: no picture name", session.handle());
        return 0;
    }
    std::vector<std::uint8_t> payload(8);
    vlwire::putU32(payload.data(), capture.channel);
    vlwire::putU32(payload.data() + 4, capture.picture_format);
    const auto reply = session.exchange(vlwire::kCapture, std::move(payload));
    if (!reply || reply->result != vlwire::kOk || reply->data.empty()) {
        logLine("connection %d: snapshot of channel %u: %s", session.handle(), unsigned(capture.channel),
            !reply                             ? "no answer"
                : reply->result != vlwire::kOk ? resultText(reply->result)
                                               : "no picture");
        return 0;
    }
    if (!writeFile(path, reply->data)) {
        logLine("connection %d: snapshot of channel %u: cannot write %s", session.handle(),
            unsigned(capture.channel), path.c_str());
        return 0;
    }
    return 1;
}

} // namespace vlnet
