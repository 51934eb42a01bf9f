/*
 * Turns a task's phase into what its device's row shows: the event code for the upgrade page, the
 * reason text when the upgrade did not complete, and an English step for a batch the program
 * closed.
 */
#include "upgrade/UpgradeTask.h"

#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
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
        // Failed tasks split only on the password code; any other failure code shows as
        // CheckFailed.
        return failCode == UsernameOrPasswordError ? UpgradeCode::WrongPassword : UpgradeCode::CheckFailed;
    default:
        return -1;
    }
}

QString UpgradeTask::reasonShown() const
{
    // A task settled by version shows its upload's answer even before its outcome is known.
    if (settleByVersion && (phase == Rebooting || phase == Searching))
        return uploadAnswerLost ? TextTable::text(UpgradeDeviceInfo::kAnswerLostText)
                                : UpgradeDeviceInfo::rowReason(failure);
    if (phase != Failed && phase != TimedOut)
        return QString();
    // A refusal that says more than its reason code takes precedence over the code's language
    // text.
    if (phase == Failed && failure.kind != UpgradeFailure::Coded)
        return UpgradeDeviceInfo::rowReason(failure);
    // A TimedOut task looks up the search's timeout code, not failCode; a negative id means no
    // language text.
    const int id = UpgradeDeviceInfo::reasonTextId(phase == TimedOut ? int(SearchTimedOut) : failCode);
    if (id >= 0)
        return TextTable::text(id);
    return info ? info->reason : QString();
}

QString UpgradeTask::lastStep() const
{
    switch (phase) {
    case Queued:
        // A queued device already holding a slot is logging in.
        return device && device->uploadSlotHeld.load() ? QStringLiteral("logging in for its upload")
                                                       : QStringLiteral("waiting for an upload slot");
    case Uploading: {
        // A negative percent leaves the percentage out of the text.
        const int percent = device ? device->upgradePercent.load() : -1;
        return percent >= 0 ? QStringLiteral("uploading the firmware (%1% sent)").arg(percent)
                            : QStringLiteral("uploading the firmware");
    }
    case Rebooting:
        return settleByVersion ? QStringLiteral(
                   "waiting for the device to restart after an upload whose answer did not say success")
                               : QStringLiteral("waiting for the device to restart");
    case Searching:
        return newVersion.isEmpty()
            ? QStringLiteral("searching for the device after its restart")
            : QStringLiteral("searching for the device after its restart (seen with version %1)")
                  .arg(newVersion);
    default:
        return QStringLiteral("ending its upgrade");
    }
}
