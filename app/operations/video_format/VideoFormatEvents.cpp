// The video-format flow's steps as the state machine takes them (GUI
// thread): each code of a QVideoFormatEvent sets its status, starts the
// flow's next request or login, or ends the session, and the page repaints
// the device's row.
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "operations/DeviceStateMachine.h"
#include "operations/WorkerTable.h"

namespace
{

// A step's status (none: DeviceStatus::None) and whether the session closes.
struct VideoFormatRow {
    int code;
    int status;
    bool logout;
};
constexpr VideoFormatRow kVideoFormatRows[] = {
    { VideoFormatCode::FirstStep, DeviceStatus::VideoFormatStarting, false },
    { VideoFormatCode::LogIn, DeviceStatus::None, false },
    { VideoFormatCode::Done, DeviceStatus::VideoFormatChanged, true },
    { VideoFormatCode::KeyOrLoginOrResetFailed, DeviceStatus::VideoFormatFailed, true },
    { VideoFormatCode::SetFailed, DeviceStatus::VideoFormatRequestFailed, true },
    { VideoFormatCode::FormatTaken, DeviceStatus::VideoFormatTaken, false },
    { VideoFormatCode::WaitingForFormatReboot, DeviceStatus::WaitingForFormatReboot, false },
    { VideoFormatCode::TimedOut, DeviceStatus::VideoFormatFailed, true },
    { VideoFormatCode::WaitingForResetReboot, DeviceStatus::WaitingForResetReboot, false },
    { VideoFormatCode::QueryFailed, DeviceStatus::VideoFormatFailed, true },
    { VideoFormatCode::AnswerLost, DeviceStatus::AnswerLost, true },
};
constexpr VideoFormatRow kOtherVideoFormatCode = { 0, DeviceStatus::None, true };

} // namespace

void DeviceStateMachine::videoFormat(DeviceInfo* d, int code)
{
    const VideoFormatRow* row = &kOtherVideoFormatCode;
    for (const VideoFormatRow& r : kVideoFormatRows) {
        if (r.code == code)
            row = &r;
    }
    if (row->status != DeviceStatus::None)
        d->setStatus(row->status);
    if (code == VideoFormatCode::FirstStep) {
        if (!WorkerTable::run(WorkerStep::SendFirstLoginTransKeyRequest, d))
            return;
    } else if (code == VideoFormatCode::LogIn) {
        d->loginDevice();
    }
    if (row->logout)
        d->logoutDevice(__LINE__);
    if (d->videoFormatPage)
        d->videoFormatPage->updateDeviceRow(d);
}
