// Operations 21 and 22 and the single-device dialog's reboot: one road over
// VLNet's reboot test or the web interface's reboot request (after a
// transfer key: the device wants its password proven again), each by its
// row of the write table. The worker does not wait for the device to come
// back.
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "operations/WorkerFrame.h"
#include "operations/WriteSender.h"
#include "operations/maintenance/MaintenanceRequests.h"

#include <cstring>
#include <optional>

namespace
{

using WriteTable::Write;

// A reboot whose request went out and got no answer may have been taken,
// and nothing the device answers tells: the row says so (the row of every
// reboot is settled as lost).
int rebootOverVlnet(const MaintenanceRequests::RebootTarget& target, Write write)
{
    VLNET_REMOTE_TEST request;
    std::memset(&request, 0, sizeof request);
    request.command = VLNET_TEST_REBOOT;
    request.user = target.user;
    request.callback = &DeviceInfo::remoteTestCallback;
    const WriteSender::Answer answer = WriteSender::remoteTest(write, target.handle, request);
    WriteSender::Answer taken = answer;
    // Any non-zero answer is the device's yes.
    taken.result = answer.result != 0 ? 1 : 0;
    return WriteSender::settle(write, taken, DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed);
}

int rebootOverWeb(const MaintenanceRequests::RebootTarget& target, Write write)
{
    std::optional<WorkerFrame::WebRun> run;
    if (target.device)
        run.emplace(target.device);
    else
        run.emplace(target.setup, target.password);
    // No usable key: the reboot would only be refused, so it is not sent.
    const auto auth = run->secondaryAuth(true);
    if (!auth)
        return DeviceStatus::RebootNoReply;
    QJsonObject data;
    data.insert(QStringLiteral("base_secondary_authentication"), *auth);
    // Judged by the answer alone: a device may answer its reboot with
    // another HTTP status than 200.
    const WorkerFrame::Reply reply = WriteSender::postData(write, *run, data);
    int judged = DeviceStatus::RebootNoReply;
    if (reply.outcome == WorkerFrame::Outcome::Ok)
        judged = DeviceStatus::RebootAccepted;
    else if (reply.outcome == WorkerFrame::Outcome::Fail)
        judged = DeviceStatus::RebootFailed;
    return WriteSender::settle(
        write, reply, judged, DeviceStatus::RebootAccepted, DeviceStatus::RebootNoReply);
}

void reboot(DeviceInfo* device, DeviceWatcher* page, Write overVlnet, Write overWeb)
{
    MaintenanceRequests::RebootTarget target;
    target.vlnet = WorkerFrame::transport() == WorkerFrame::Transport::VLNet;
    target.handle = device->connectionHandle;
    target.user = device;
    target.setup = WorkerFrame::clientSetup(device);
    target.device = device;
    WorkerFrame::finish(device, MaintenanceRequests::reboot(target, overVlnet, overWeb), page);
}

} // namespace

void DeviceInfo::rebootDevice(DeviceInfo* device)
{
    if (device)
        reboot(device, device->rebootPage, Write::RebootByVlnet, Write::RebootByWeb);
}

void DeviceInfo::rebootDeviceForRecovery(DeviceInfo* device)
{
    if (device)
        reboot(device, device->recoveryPage, Write::RecoveryRebootByVlnet, Write::RecoveryRebootByWeb);
}

int MaintenanceRequests::reboot(const RebootTarget& target, Write overVlnet, Write overWeb)
{
    return target.vlnet ? rebootOverVlnet(target, overVlnet) : rebootOverWeb(target, overWeb);
}

void VLNET_CALL DeviceInfo::remoteTestCallback(uint16_t, const char*, int32_t, void*)
{
}
