/*
 * Holds one device's record for a run that waits for the device to reboot and be found again. The
 * constructor snapshots the device and stamps the start time. setState moves the record between
 * states, each with a time budget. succeed, fail or failWithReason finish the record once, through
 * stampEnd. Reason texts, columns and cells come from virtual methods that return nothing in this
 * base.
 */
#include "upgrade/SearchDeviceInfo.h"

#include "devices/DeviceInfo.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"

#include <QDebug>

SearchDeviceInfo::SearchDeviceInfo(DeviceInfo* device)
    : startTime(Clock::instance()->currentDateTime().toSecsSinceEpoch())
{
    if (!device)
        return;
    mac = device->mac();
    serialNumber = device->serialNumber();
    p2pId = device->p2pId();
    name = device->devName();
    ip = device->ip();
    oldVersion = device->software();
}

void SearchDeviceInfo::setState(int state)
{
    this->state = state;
    // This goes through the virtual budget(), so a derived record's budgets apply; here, Rebooting
    // gives 120 seconds.
    stateTimeout = budget(state);
    stateStart = Clock::instance()->currentDateTime();
}

qint64 SearchDeviceInfo::stateBudget(int state)
{
    switch (state) {
    case Holding:
        return 300;
    case Rebooting:
        return 120;
    case Searching:
        return 180;
    default:
        return 0;
    }
}

qint64 SearchDeviceInfo::budget(int state) const
{
    return stateBudget(state);
}

void SearchDeviceInfo::succeed(int code)
{
    // Only the first outcome counts: a fail after succeed changes nothing.
    if (finished)
        return;
    state = Succeed;
    result = QStringLiteral("Succeed");
    reason = reasonText(code);
    stampEnd();
}

void SearchDeviceInfo::fail(int code)
{
    failWithReason(code, reasonText(code));
}

void SearchDeviceInfo::failWithReason(int code, const QString& text)
{
    if (finished)
        return;
    qDebug() << "SearchDeviceInfo::fail" << mac << " failed: " << code;
    state = Failed;
    result = QStringLiteral("Failed");
    reason = text;
    // The log carries the numeric code, not the reason text.
    GKAppSetting::instance()->log(QStringLiteral("SearchDeviceInfo::fail"), __LINE__,
        QStringLiteral("%1 finished with result %2: %3").arg(mac, result).arg(code));
    stampEnd();
}

void SearchDeviceInfo::stampEnd()
{
    // This keeps endTime at the first finish's time if stampEnd is called again.
    if (finished)
        return;
    finished = true;
    endTime = Clock::instance()->currentDateTime().toSecsSinceEpoch();
}

QMap<int, QString> SearchDeviceInfo::columns() const
{
    return {};
}

QString SearchDeviceInfo::reasonText(int) const
{
    return QString();
}

QString SearchDeviceInfo::cellText(int) const
{
    return QString();
}

int SearchDeviceInfo::columnCount() const
{
    return 0;
}
