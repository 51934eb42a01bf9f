// Firmware upgrades on the sessions (command_modules.h): one image per
// session, kept among the session's own values while it arrives.
#include "model/firmware.h"
#include "model/records.h"
#include "session/command_modules.h"
#include "session/session_server.h"
#include "session/upgrade_image.h"
#include "vlnet.h"
#include "wire.h"

namespace devsim
{

namespace
{

// The answers of the upgrade frames: the result word kOk, then the upgrade
// code (0: go on).
std::int32_t upgradeAnswer(SessionRequest& r, std::int32_t code)
{
    // The answer body is cut or grown to exactly one 32-bit word holding the upgrade code; the
    // frame's result is always kOk, and refusals travel in the code.
    r.data.resize(4);
    vlwire::putU32(r.data.data(), std::uint32_t(code));
    return vlwire::kOk;
}

void sendStatus(SessionRequest& r, const vlwire::UpgradeStatus& status)
{
    // Status frames go out on their own through the session's sink, apart from the answer the
    // handler returns.
    r.sink->send(vlwire::kUpgradeStatus, vlwire::encodeUpgradeStatus(status));
}

std::int32_t onUpgradeStart(SessionRequest& r)
{
    // The target is filled from the device inside the store's read callback; start then judges the
    // file type and model against it.
    UpgradeTarget target;
    r.store.read(r.device, [&](const Device& d) {
        // Ability bit 40 of the device's record (bit 8 of word 1).
        const VLNET_DEVICE_INFO info = deviceInfoRecord(d, d.findUser(r.user));
        // Word 1 holds ability bits 32 to 63, so its bit 8 is ability bit 40 (32 + 8).
        target.takesType7 = (info.control_bit_array[1] >> 8) & 1u;
        // Any kind other than Ipc counts as a recorder and so takes the IP-camera kinds 4 and 5.
        target.recorder = d.kind != Kind::Ipc;
        target.model = d.model;
        target.requireHead = d.upgrade.requireHead;
    });
    // The image lives in the session's locals, so each session keeps its own upgrade across
    // frames.
    const auto code = r.locals.get<UpgradeImage>().start(r.payload, target, r.note);
    // No code means the payload was no start request, and the frame is refused without an upgrade
    // code.
    if (!code)
        return vlwire::kBadRequest;
    r.note["code"] = *code;
    // The log reads the length and file type that start put into the note; a missing member gives
    // an empty text.
    r.log = "upgrade of " + r.note.get("length", "").asString() + " bytes, file type "
        + r.note.get("file_type", "").asString() + " -> " + std::to_string(*code);
    r.logResult = false;
    return upgradeAnswer(r, *code);
}

// IP-camera firmware: the recorder hands it on to the cameras its masks name
// and reports each one (402) before it answers the last chunk; a channel it
// has no camera on reports an error. The recorder itself keeps running.
void reportCameras(SessionRequest& r, const UpgradePlan& plan, const std::vector<int>& cameras)
{
    // A channel at or past this count has no camera on the recorder.
    int channels = 0;
    r.store.read(r.device, [&](const Device& d) { channels = int(d.channels.size()); });
    Json::Value states(Json::objectValue);
    for (int channel : cameras) {
        vlwire::UpgradeStatus status;
        status.code = VLNET_UPGRADE_IPC;
        status.camera = true;
        status.channel = channel;
        const auto listed = plan.ipcStates.find(channel);
        // For example, with 4 channels and cameras {2, 5}: channel 2 takes its state from
        // ipcStates or else 1, and channel 5 gets 254 and no progress frames.
        const int state = channel >= channels ? 254 : listed != plan.ipcStates.end() ? listed->second : 1;
        if (channel < channels) {
            // Each planned percent goes out as a state-0 frame before the final state; the byte
            // cast keeps the low 8 bits, so 200 is sent as -56.
            for (int percent : plan.ipcPercents) {
                status.state = 0;
                status.percent = std::int8_t(std::uint8_t(percent));
                sendStatus(r, status);
            }
        }
        status.state = std::uint8_t(state);
        status.percent = 0;
        sendStatus(r, status);
        states[std::to_string(channel)] = state;
    }
    r.note["cameras"] = states;
}

std::int32_t onUpgradeData(SessionRequest& r)
{
    UpgradeImage& image = r.locals.get<UpgradeImage>();
    UpgradePlan plan;
    r.store.read(r.device, [&](const Device& d) { plan = d.upgrade; });
    // With dropAfter set, a chunk whose bytes past its first four would bring the count to
    // dropAfter or beyond drops the image and resets the session instead. For example, dropAfter
    // 5000, 4096 received and a 1028-byte payload give 4096 + 1024 = 5120, so it drops.
    if (plan.dropAfter && image.active() && r.payload.size() > 4
        && image.received() + (r.payload.size() - 4) >= std::uint64_t(plan.dropAfter)) {
        r.note["dropped"] = Json::UInt64(image.received());
        image.drop();
        r.resetWhy = "upgrade: the plan drops the connection";
        return vlwire::kOk;
    }
    // A plan result other than DONE becomes the finishing code, so the DONE branches below skip:
    // no flashing and no camera reports.
    const std::int32_t whole = plan.vlnetResult ? plan.vlnetResult : VLNET_UPGRADE_DONE;
    const auto step = image.data(r.payload, whole, r.note);
    if (!step)
        return vlwire::kBadRequest;
    if (step->percent)
        sendStatus(r, { VLNET_UPGRADE_PROGRESS, *step->percent });
    // Camera firmware is only reported per channel; other firmware is flashed with its head's
    // version, and the returned version goes to the note.
    if (step->code == VLNET_UPGRADE_DONE && step->forCameras)
        reportCameras(r, plan, step->cameras);
    else if (step->code == VLNET_UPGRADE_DONE)
        r.note["version"] = flashAndReboot(r.store, r.device, step->version);
    // Only a non-zero code, the end of an image or its refusal, is logged; chunks answered 0 are
    // not.
    if (step->code != 0) {
        r.note["code"] = step->code;
        r.log = "upgrade image " + r.note.get("sha256", "").asString() + " -> " + std::to_string(step->code)
            + (step->code == VLNET_UPGRADE_DONE ? ", flashing " + r.note["version"].asString() : "");
        r.logResult = false;
    }
    return upgradeAnswer(r, step->code);
}

std::int32_t onUpgradeStop(SessionRequest& r)
{
    UpgradeImage& image = r.locals.get<UpgradeImage>();
    // The bytes forgotten are counted only when an image was under way; a stop is answered 0 even
    // with none.
    r.note["forgot"] = Json::UInt64(image.active() ? image.received() : 0);
    image.drop();
    r.log = "upgrade stopped";
    r.logResult = false;
    return upgradeAnswer(r, 0);
}

} // namespace

void UpgradeModule::addTo(SessionServer& sessions)
{
    sessions.addCommand(vlwire::kUpgradeStart, true, onUpgradeStart);
    sessions.addCommand(vlwire::kUpgradeData, true, onUpgradeData);
    sessions.addCommand(vlwire::kUpgradeStop, true, onUpgradeStop);
}

} // namespace devsim
