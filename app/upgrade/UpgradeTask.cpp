#include "upgrade/UpgradeTask.h"

#include "devices/DeviceEvents.h"
#include "shell/TextTable.h"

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

QString UpgradeTask::reasonShown() const
{
    if (phase != Failed && phase != TimedOut)
        return QString();
    if (phase == Failed && failure.kind != UpgradeFailure::Coded)
        return UpgradeDeviceInfo::rowReason(failure);
    const int id = UpgradeDeviceInfo::reasonTextId(phase == TimedOut ? int(SearchTimedOut) : failCode);
    if (id >= 0)
        return TextTable::text(id);
    return info ? info->reason : QString();
}
