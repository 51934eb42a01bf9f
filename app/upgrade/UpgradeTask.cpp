#include "upgrade/UpgradeTask.h"

#include "devices/DeviceEvents.h"

int UpgradeTask::deviceEventCode(int phase, int failCode)
{
    switch (phase) {
    case Rebooting:
    case Searching:
        return UpgradeCode::WaitingForRestart;
    case Completed:
        return UpgradeCode::Completed;
    case TimedOut:
        return UpgradeCode::NotFoundAfterUpgrade;
    case Failed:
        return failCode == UsernameOrPasswordError ? UpgradeCode::WrongPassword : UpgradeCode::CheckFailed;
    default:
        return -1;
    }
}
