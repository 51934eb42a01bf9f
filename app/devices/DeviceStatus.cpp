// The statuses of a device record: where each operation keeps its status,
// who hears of an upgrade or video-format status, and the text each status
// shows.
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/OperationCatalog.h"
#include "shell/TextTable.h"

namespace
{

// What each status of the upgrade family tells the supervisor.
struct FailReason {
    // A DeviceStatus code; upgradeFailReason returns the reason of the first entry with this
    // status.
    int status;
    int reason; // the reason codes of the upgrade records
};
// Every outcome of an upload that ends the device's turn must free its
// upload slot, or the batch waits for it for good: an upgrade already
// running, the check's failure, the login refusals and a plain failure (an
// upload this program cannot run) end it too. The reasons are the upgrade
// records' codes.
constexpr FailReason kFailReasons[] = {
    { DeviceStatus::LoginFailed, 7 },
    { DeviceStatus::InvalidLoginParameters, 14 },
    { DeviceStatus::WrongUserOrPassword, 15 },
    { DeviceStatus::Failed, 9 },
    { DeviceStatus::UploadInterrupted, 8 },
    { DeviceStatus::UpgradeFailed, 9 },
    { DeviceStatus::FirmwareUnreadable, 10 },
    { DeviceStatus::FirmwareInvalid, 11 },
    { DeviceStatus::FirmwareMismatch, 12 },
    { DeviceStatus::AlreadyUpgrading, 9 },
    { DeviceStatus::UpgradeCheckFailed, 3 },
    { DeviceStatus::LoginRefused, 7 },
    { DeviceStatus::LoginForbidden, 7 },
};

// Statuses whose text has a number inside it.
bool showsCountdown(int status)
{
    // statusText fills the countdown for these three statuses only when the language text carries
    // a place marker.
    return status == DeviceStatus::WaitingForRestart || status == DeviceStatus::WaitingForFormatReboot
        || status == DeviceStatus::WaitingForResetReboot;
}

// The text has a place marker ("%1") for a number.
bool hasPlaceMarker(const QString& text)
{
    // Stops one short of the end so that text[i + 1] stays in range. An empty text, or a single
    // "%" at the end, finds no marker.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && text[i + 1].isDigit())
            return true;
    }
    return false;
}

bool failsVideoFormatRecord(int status)
{
    return status == DeviceStatus::WrongUserOrPassword || status == DeviceStatus::VideoFormatFailed
        || status == DeviceStatus::VideoFormatRequestFailed || status == DeviceStatus::AnswerLost;
}

} // namespace

// Reads only the row's first family. forwardStatus uses it to choose which listener hears of the
// status, so an operation whose second family is upgrade or video format is not forwarded for that
// family.
int DeviceInfo::familyOf(int operation)
{
    return OperationCatalog::row(operation).family;
}

// Writes the LastStatus slot and each family slot of the current operation's row. A family equal
// to LastStatus is skipped, so that slot is not written twice. Reasons are cleared first, so a new
// status never shows the reason of the one before it.
void DeviceInfo::storeStatus(int status)
{
    clearReasons();
    m_statuses[LastStatus].store(status);
    const OperationCatalog::Row& row = OperationCatalog::row(operation.load());
    for (const int family : { row.family, row.secondFamily }) {
        if (family != LastStatus)
            m_statuses[family].store(status);
    }
}

// Clears the slots that storeStatus writes, but only for families strictly between LastStatus and
// kFamilyCount. The reason strings are shared under m_reasonLock, while statuses go through load
// and store.
void DeviceInfo::clearReasons()
{
    const OperationCatalog::Row& row = OperationCatalog::row(operation.load());
    QMutexLocker hold(&m_reasonLock);
    m_reasons[LastStatus].clear();
    for (const int family : { row.family, row.secondFamily }) {
        if (family > LastStatus && family < kFamilyCount)
            m_reasons[family].clear();
    }
}

// Gives LastStatus and each in-range family of the current operation the same reason, so
// statusReason answers alike for either of them.
void DeviceInfo::setStatusReason(const QString& reason)
{
    const OperationCatalog::Row& row = OperationCatalog::row(operation.load());
    QMutexLocker hold(&m_reasonLock);
    m_reasons[LastStatus] = reason;
    for (const int family : { row.family, row.secondFamily }) {
        if (family > LastStatus && family < kFamilyCount)
            m_reasons[family] = reason;
    }
}

QString DeviceInfo::statusReason(int family) const
{
    // Any family outside 1 to kFamilyCount - 1 falls back to LastStatus, so status(kFamilyCount)
    // reads the last stored status.
    if (family < 1 || family >= kFamilyCount)
        family = LastStatus;
    QMutexLocker hold(&m_reasonLock);
    return m_reasons[family];
}

// Stores and forwards without taking m_resultLock, unlike setFinalStatus and setStatusOfLogin.
void DeviceInfo::setStatus(int status)
{
    storeStatus(status);
    forwardStatus();
}

void DeviceInfo::setFinalStatus(int status)
{
    {
        // endLogin and the store share one hold of m_resultLock, so setStatusOfLogin cannot store
        // between them for the ended login. Forwarding runs after the lock is released.
        QMutexLocker hold(&m_resultLock);
        endLogin();
        storeStatus(status);
    }
    forwardStatus();
}

bool DeviceInfo::setStatusOfLogin(quint64 login, int status)
{
    {
        QMutexLocker hold(&m_resultLock);
        // A stale login stores nothing and returns false, so a late answer from an older login
        // cannot overwrite the current status.
        if (!isCurrentLogin(login))
            return false;
        storeStatus(status);
    }
    forwardStatus();
    return true;
}

void DeviceInfo::forwardStatus()
{
    // Operations of any other family forward nothing.
    switch (familyOf(operation.load())) {
    case UpgradeFamily:
        notifyUpgradeStatus();
        break;
    case VideoFormatFamily:
        notifyVideoFormatStatus();
        break;
    default:
        break;
    }
}

int DeviceInfo::status(int family) const
{
    if (family < 1 || family >= kFamilyCount)
        family = LastStatus;
    return m_statuses[family].load();
}

// Accepts family 0, unlike status() and statusReason(). Writes only that one slot and clears its
// reason; an out-of-range family is ignored.
void DeviceInfo::setFamilyStatus(int family, int status)
{
    if (family >= 0 && family < kFamilyCount) {
        m_statuses[family].store(status);
        QMutexLocker hold(&m_reasonLock);
        m_reasons[family].clear();
    }
}

// Linear search that takes the first matching entry. A status not listed, such as Uploading, gives
// -1, and notifyUpgradeStatus then tells the manager nothing.
int DeviceInfo::upgradeFailReason(int status)
{
    for (const FailReason& r : kFailReasons) {
        if (r.status == status)
            return r.reason;
    }
    return -1;
}

void DeviceInfo::notifyUpgradeStatus()
{
    if (!upgradeManager)
        return;
    const int current = status(UpgradeFamily);
    // A finished upload frees its slot through onDeviceUploadFinished and is never looked up as a
    // failure.
    if (current == DeviceStatus::UploadFinished) {
        upgradeManager->onDeviceUploadFinished(this);
        return;
    }
    const int reason = upgradeFailReason(current);
    if (reason >= 0)
        upgradeManager->onDeviceFailed(this, reason);
}

void DeviceInfo::notifyVideoFormatStatus()
{
    if (!videoFormatRecord)
        return;
    const int current = status(VideoFormatFamily);
    // The failure set is checked first, so WrongUserOrPassword counts as a plain failure rather
    // than as a login failure.
    if (failsVideoFormatRecord(current))
        videoFormatRecord->fail(0);
    else if (current == DeviceStatus::LoginFailed || current == DeviceStatus::InvalidLoginParameters)
        videoFormatRecord->loginFailed();
}

int DeviceInfo::statusTextId(int status)
{
    struct Range {
        int first;
        int last;
        int firstText; // texts in order from here
    };
    // Codes without a row (79 to 81, and everything outside 0 to 96) have no
    // text; the texts are numbers of the language table.
    static constexpr Range kRanges[] = {
        { 0, 8, 15 },
        { 9, 9, 24 },
        { 10, 11, 25 },
        { 12, 12, 27 },
        { 13, 15, 28 },
        { 16, 16, 314 },
        { 17, 17, 24 },
        { 18, 18, 315 },
        { 19, 19, 316 },
        { 20, 23, 121 },
        { 24, 24, 140 },
        { 25, 25, 141 },
        { 26, 27, 162 },
        { 28, 28, 186 },
        { 29, 34, 201 },
        { 35, 35, 76 },
        { 36, 36, 225 },
        { 37, 37, 75 },
        { 38, 38, 226 },
        { 39, 42, 230 },
        { 43, 43, 237 },
        { 44, 44, 248 },
        { 45, 45, 247 },
        { 46, 46, 140 },
        { 47, 47, 245 },
        { 48, 48, 78 },
        { 49, 49, 249 },
        { 50, 50, 77 },
        { 51, 51, 246 },
        { 52, 60, 250 },
        { 61, 73, 263 },
        { 74, 74, 280 },
        { 75, 75, 293 },
        { 76, 76, 293 },
        { 77, 77, 294 },
        { 78, 78, 293 },
        { 82, 82, 292 },
        { 83, 83, 304 },
        { 84, 84, 307 },
        { 85, 85, 325 },
        { 86, 86, 321 },
        { 87, 87, 322 },
        { 88, 88, 323 },
        { 89, 89, 324 },
        { 90, 90, 321 },
        { 91, 91, 324 },
        { 92, 92, 325 },
        { 93, 93, 335 },
        { 94, 94, 338 },
        { 95, 95, 341 },
        { 96, 96, 350 },
    };
    // Finds the range holding the status and offsets into its run of texts. For example, status 14
    // lies in { 13, 15, 28 }, giving 28 + (14 - 13) = 29. A code in no range gives -1, and
    // statusText then shows an empty text.
    for (const Range& r : kRanges) {
        if (status >= r.first && status <= r.last)
            return r.firstText + (status - r.first);
    }
    return -1;
}

QString DeviceInfo::statusText(int family) const
{
    const int code = status(family);
    const int id = statusTextId(code);
    if (id < 0)
        return QString();
    const QString text = TextTable::text(id);
    // Uploading always appends the upgrade percent with no separator.
    if (code == DeviceStatus::Uploading)
        return text + QString::number(upgradePercent.load());
    if (code == DeviceStatus::AutoUploading) {
        const int percent = autoUpgradePercent.load();
        // A negative automatic-upgrade percent shows the bare text. For example, 40 gives the text
        // followed by " 40%".
        return percent < 0 ? text : text + QStringLiteral(" %1%").arg(percent);
    }
    // The countdown is filled only when the text also has a "%digit" marker; a language text
    // without one is shown as it is.
    if (showsCountdown(code) && hasPlaceMarker(text))
        return text.arg(countdown.load());
    return text;
}
