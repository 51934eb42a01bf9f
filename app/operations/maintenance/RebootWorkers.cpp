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
int rebootOverVlnet(
    const MaintenanceRequests::RebootTarget& target, const MaintenanceRequests::RebootRows& rows)
{
    VLNET_REMOTE_TEST request;
    std::memset(&request, 0, sizeof request);
    request.command = VLNET_TEST_REBOOT;
    request.user = target.user;
    request.callback = &DeviceInfo::remoteTestCallback;
    WriteSender::Answer answer = rows.overVlnet(target.handle, request);
    // Any non-zero answer is the device's yes.
    if (answer.fits && answer.result != 0)
        answer.result = 1;
    return WriteSender::settle(answer, DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed);
}

int rebootOverWeb(
    const MaintenanceRequests::RebootTarget& target, const MaintenanceRequests::RebootRows& rows)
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
    const WorkerFrame::Reply reply = rows.overWeb(*run, data);
    int judged = DeviceStatus::RebootNoReply;
    if (reply.outcome == WorkerFrame::Outcome::Ok)
        judged = DeviceStatus::RebootAccepted;
    else if (reply.outcome == WorkerFrame::Outcome::Fail)
        judged = DeviceStatus::RebootFailed;
    return WriteSender::settle(reply, judged, DeviceStatus::RebootAccepted, DeviceStatus::RebootNoReply);
}

void reboot(DeviceInfo* device, DeviceWatcher* page, const MaintenanceRequests::RebootRows& rows)
{
    MaintenanceRequests::RebootTarget target;
    target.vlnet = WorkerFrame::transport() == WorkerFrame::Transport::VLNet;
    target.handle = device->connectionHandle;
    target.user = device;
    target.setup = WorkerFrame::clientSetup(device);
    target.device = device;
    WorkerFrame::finish(device, MaintenanceRequests::reboot(target, rows), page);
}

} // namespace

void DeviceInfo::rebootDevice(DeviceInfo* device)
{
    if (device)
        reboot(device, device->rebootPage,
            { [](int handle, const VLNET_REMOTE_TEST& request) {
                 return WriteSender::remoteTest(Write::RebootByVlnet, handle, request);
             },
                [](WorkerFrame::WebRun& run, const QJsonObject& data) {
                    return WriteSender::postData(Write::RebootByWeb, run, data);
                } });
}

void DeviceInfo::rebootDeviceForRecovery(DeviceInfo* device)
{
    if (device)
        reboot(device, device->recoveryPage,
            { [](int handle, const VLNET_REMOTE_TEST& request) {
                 return WriteSender::remoteTest(Write::RecoveryRebootByVlnet, handle, request);
             },
                [](WorkerFrame::WebRun& run, const QJsonObject& data) {
                    return WriteSender::postData(Write::RecoveryRebootByWeb, run, data);
                } });
}

int MaintenanceRequests::reboot(const RebootTarget& target, const RebootRows& rows)
{
    return target.vlnet ? rebootOverVlnet(target, rows) : rebootOverWeb(target, rows);
}

void VLNET_CALL DeviceInfo::remoteTestCallback(uint16_t, const char*, int32_t, void*)
{
}
