// Operations 21 and 22: the reboot, over VLNet's reboot test or the web
// interface's reboot request (after a transfer key: the device wants its
// password proven again). The worker does not wait for the device to come
// back.
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "operations/SettingReadBack.h"
#include "operations/WorkerFrame.h"
#include "operations/maintenance/MaintenanceRequests.h"

#include <cstring>

namespace
{

int rebootOverVlnet(DeviceInfo* device)
{
    VLNET_REMOTE_TEST request;
    std::memset(&request, 0, sizeof request);
    request.command = VLNET_TEST_REBOOT;
    request.user = device;
    request.callback = &DeviceInfo::remoteTestCallback;
    // Why it failed is read right after the call, on this thread.
    const int result = VLNetRemoteTest(device->connectionHandle, &request);
    return MaintenanceRequests::rebootStatus(result, VLNetGetLastError());
}

int rebootOverWeb(DeviceInfo* device)
{
    WorkerFrame::WebRun run(device);
    return MaintenanceRequests::rebootOverWeb(run);
}

void reboot(DeviceInfo* device, DeviceWatcher* page)
{
    const int status = WorkerFrame::transport() == WorkerFrame::Transport::VLNet ? rebootOverVlnet(device)
                                                                                 : rebootOverWeb(device);
    WorkerFrame::finish(device, status, page);
}

} // namespace

void DeviceInfo::rebootDevice(DeviceInfo* device)
{
    if (device)
        reboot(device, device->rebootPage);
}

void DeviceInfo::rebootDeviceForRecovery(DeviceInfo* device)
{
    if (device)
        reboot(device, device->recoveryPage);
}

int MaintenanceRequests::rebootStatus(int result, int lastError)
{
    // A reboot whose request went out and got no answer may have been
    // taken, and nothing the device answers tells: the row says so.
    return SettingReadBack::settledByWrite(
        result != 0 ? 1 : 0, lastError, DeviceStatus::RebootAccepted, DeviceStatus::RebootFailed)
        .value_or(DeviceStatus::AnswerLost);
}

int MaintenanceRequests::rebootOverWeb(WorkerFrame::WebRun& run)
{
    // No usable key: the reboot would only be refused, so it is not sent.
    const auto auth = run.secondaryAuth(true);
    if (!auth)
        return DeviceStatus::RebootNoReply;
    QJsonObject data;
    data.insert(QStringLiteral("base_secondary_authentication"), *auth);
    // Judged by the answer alone: a device may answer its reboot with
    // another HTTP status than 200.
    const WorkerFrame::Reply reply
        = run.postData(QByteArrayLiteral("/API/Maintenance/DeviceReboot/Set"), data);
    int judged = DeviceStatus::RebootNoReply;
    if (reply.outcome == WorkerFrame::Outcome::Ok)
        judged = DeviceStatus::RebootAccepted;
    else if (reply.outcome == WorkerFrame::Outcome::Fail)
        judged = DeviceStatus::RebootFailed;
    // A reboot whose answer went out and did not come whole may have been
    // taken, and nothing the device answers tells: it restarts either way
    // or has. The row says so.
    return SettingReadBack::settledByReply(reply, judged, DeviceStatus::RebootNoReply)
        .value_or(DeviceStatus::AnswerLost);
}

void VLNET_CALL DeviceInfo::remoteTestCallback(uint16_t, const char*, int32_t, void*)
{
}
