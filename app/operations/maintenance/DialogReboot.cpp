/*
 * Takes everything the reboot needs from the session and the profile now, by value, into a
 * closure, so the job later reads neither of them. The job hands MaintenanceRequests::reboot the
 * dialog's two write-table rows as captureless lambdas, which convert to the plain function
 * pointers that RebootRows holds.
 */
#include "operations/maintenance/DialogReboot.h"

#include "devices/GKDevice.h"
#include "operations/WorkerFrame.h"
#include "operations/maintenance/MaintenanceRequests.h"
#include "shell/GKAppSetting.h"

namespace DialogReboot
{

std::function<int()> job(const GKDevice* session)
{
    if (!session)
        return {};
    MaintenanceRequests::RebootTarget target;
    // VLNet only for the protocol setting 1 of the session's login.
    const bool webOnly = GKAppSetting::instance()->profile().devices.webInterfaceOnly;
    // The profile's web-interface-only switch outranks the session: with it on, even a protocol 1
    // session reboots over the web.
    target.vlnet = !webOnly && session->protocol() == 1;
    target.handle = session->connectionHandle();
    target.setup = WorkerFrame::clientSetup(*session);
    target.password = session->password();
    return [target] {
        return MaintenanceRequests::reboot(target,
            { [](int handle, const VLNET_REMOTE_TEST& request) {
                 return WriteSender::remoteTest(WriteTable::Write::DialogRebootByVlnet, handle, request);
             },
                [](WorkerFrame::WebRun& run, const QJsonObject& data) {
                    return WriteSender::postData(WriteTable::Write::DialogRebootByWeb, run, data);
                } });
    };
}

} // namespace DialogReboot
