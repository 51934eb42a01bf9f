// The web interface's zone text and the read-back of a clock a device
// answers: no VLNet call and no device record, so that the fuzz target of
// what devices answer reads it as the worker does.
#include "operations/maintenance/MaintenanceRequests.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <optional>

namespace MaintenanceRequests
{

QString zoneText(const QDateTime& dateTime)
{
    if (!dateTime.timeZone().isValid())
        return QStringLiteral("GMT+0:00");
    // Whole hours, truncated toward zero: the half hour of +5:30 is dropped,
    // and a zone west of UTC keeps its sign after the "+".
    return QStringLiteral("GMT+%1:00").arg(dateTime.offsetFromUtc() / 3600);
}

namespace
{

// A wall clock's fields as seconds, whatever its zone: two clocks in one
// zone compare so.
std::optional<qint64> clockSeconds(int year, int month, int day, int hour, int minute, int second)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
}

bool clockInWindow(qint64 written, qint64 read, qint64 elapsedMs)
{
    const qint64 ran = read - written;
    return ran >= -kClockSlackSeconds && ran <= elapsedMs / 1000 + kClockSlackSeconds;
}

// The whole hours of a zone text "GMT+8:00", "GMT+-5:00", "GMT-5:00".
std::optional<int> zoneTextHours(const QString& zone)
{
    if (!zone.startsWith(QLatin1String("GMT")) || !zone.endsWith(QLatin1String(":00")))
        return std::nullopt;
    QString hours = zone.mid(3, zone.size() - 6);
    if (hours.startsWith(QLatin1Char('+')))
        hours.remove(0, 1);
    bool ok = false;
    const int value = hours.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

bool timeRecordHolds(const VLNET_TIME_PARAM& written, const VLNET_TIME_PARAM& read, qint64 elapsedMs)
{
    if (read.time_zone != written.time_zone || read.time_mode != written.time_mode
        || read.date_mode != written.date_mode)
        return false;
    const auto was = clockSeconds(
        2000 + written.year, written.month, written.day, written.hour, written.minute, written.second);
    const auto now
        = clockSeconds(2000 + read.year, read.month, read.day, read.hour, read.minute, read.second);
    return was && now && clockInWindow(*was, *now, elapsedMs);
}

bool webDateTimeHolds(const QJsonObject& data, const QDateTime& dateTime, qint64 elapsedMs)
{
    const QString date = data.value(QStringLiteral("date")).toString();
    const QString time = data.value(QStringLiteral("time")).toString();
    const auto zone = zoneTextHours(data.value(QStringLiteral("time_zone")).toString());
    const auto wanted = zoneTextHours(zoneText(dateTime));
    if (!zone || !wanted || *zone != *wanted)
        return false;
    const QDate d = QDate::fromString(date, QStringLiteral("dd/MM/yyyy"));
    const QTime t = QTime::fromString(time, QStringLiteral("hh:mm:ss"));
    if (!d.isValid() || !t.isValid())
        return false;
    const auto now = clockSeconds(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
    const QDate wd = dateTime.date();
    const QTime wt = dateTime.time();
    const auto was = clockSeconds(wd.year(), wd.month(), wd.day(), wt.hour(), wt.minute(), wt.second());
    return was && now && clockInWindow(*was, *now, elapsedMs);
}

} // namespace MaintenanceRequests
