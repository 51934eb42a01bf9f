#include "upgrade/UpgradeDeviceInfo.h"

#include "devices/StatusReasons.h"
#include "upgrade/WorkbookReader.h"

#include <QDateTime>

namespace
{

QString timeText(qint64 secondsSince1970)
{
    if (secondsSince1970 <= 0)
        return QString();
    return QDateTime::fromSecsSinceEpoch(secondsSince1970).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

QMap<int, QString> UpgradeDeviceInfo::columns() const
{
    static const QMap<int, QString> headers {
        { 0, QStringLiteral("Mac") },
        { 1, QStringLiteral("S/N") },
        { 2, QStringLiteral("P2P") },
        { 3, QStringLiteral("Name") },
        { 4, QStringLiteral("IP") },
        { 5, QStringLiteral("Old Version") },
        { 6, QStringLiteral("New Version") },
        { 7, QStringLiteral("Start Time") },
        { 8, QStringLiteral("Finished Time") },
        { 9, QStringLiteral("Result") },
        { 10, QStringLiteral("Reason") },
    };
    return headers;
}

QString UpgradeDeviceInfo::reasonText(int code) const
{
    static const QMap<int, QString> texts {
        { NoReason, QString() },
        { UnknownReason, QStringLiteral("Unknown reason.") },
        { SearchTimedOut, QStringLiteral("Search failed after %1 seconds.") },
        { VersionNotChanged, QStringLiteral("Unexcepted device version (version not changed).") },
        { StoppedWhileHolding, QStringLiteral("Upgrade stopped manually while holding.") },
        { StoppedWhileSearching, QStringLiteral("Upgrade stopped manually while searching.") },
        { StoppedWhileRebooting,
            QStringLiteral("Upgrade stopped manually while rebooting, result is not corrected yet.") },
        { LoginFailed, QStringLiteral("Login failed.") },
        { UploadDisconnected,
            QStringLiteral("Upload disconnected, maybe file is incompatible to the device.") },
        { UploadFailed, QStringLiteral("Upload failed.") },
        { ReadFileFailed, QStringLiteral("Read upgrade file failed.") },
        { InvalidFile, QStringLiteral("Invalid upgrade file.") },
        { FileNotMatching, QStringLiteral("Upgrade file dose not match with the device.") },
        { UsernameError, QStringLiteral("Username error.") },
        { UsernameOrPasswordError, QStringLiteral("Username or password error.") },
    };
    return texts.value(code);
}

int UpgradeDeviceInfo::reasonTextId(int code)
{
    switch (code) {
    case SearchTimedOut:
        return 316;
    case LoginFailed:
        return 16;
    case UploadDisconnected:
        return 22;
    case UploadFailed:
        return 24;
    case ReadFileFailed:
        return 25;
    case InvalidFile:
        return 26;
    case FileNotMatching:
        return 28;
    case UsernameError:
    case UsernameOrPasswordError:
        return 18;
    default:
        return -1;
    }
}

UpgradeFailure UpgradeDeviceInfo::failureOf(int code, const QString& refusal)
{
    if (code != UploadDisconnected || StatusReasons::ofResult(refusal).isEmpty())
        return { code, QString() };
    // The device's verdict on the image, in the words of the reason the
    // same language text stands for.
    const int textId = StatusReasons::textIdOf(refusal);
    for (const int verdict : { ReadFileFailed, InvalidFile, FileNotMatching }) {
        if (textId >= 0 && reasonTextId(verdict) == textId)
            return { verdict, QString() };
    }
    return { code, refusal };
}

void UpgradeDeviceInfo::failWith(const UpgradeFailure& failure)
{
    failWithReason(failure.code, failure.word.isEmpty() ? reasonText(failure.code) : failure.word);
}

QString UpgradeDeviceInfo::cellText(int column) const
{
    return WorkbookReader::fitText(rawCellText(column));
}

QString UpgradeDeviceInfo::rawCellText(int column) const
{
    switch (column) {
    case 0:
        return mac;
    case 1:
        return serialNumber;
    case 2:
        return p2pId;
    case 3:
        return name;
    case 4:
        return ip;
    case 5:
        return oldVersion;
    case 6:
        return newVersion;
    case 7:
        return timeText(startTime);
    case 8:
        return timeText(endTime);
    case 9:
        return result;
    case 10:
        return reason;
    default:
        return QString();
    }
}

int UpgradeDeviceInfo::columnCount() const
{
    return 11;
}
