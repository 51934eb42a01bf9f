#include "operations/maintenance/MaintenanceRequests.h"

#include "common/json.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"

#include <QTimeZone>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

namespace MaintenanceRequests
{

namespace
{

std::string utf8Of(const QByteArray& latin1)
{
    return QString::fromLatin1(latin1).toStdString();
}

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

std::string activationRequest(const ActivationEntry& entry)
{
    Json::Value device(Json::objectValue);
    device["id"] = utf8Of(entry.id);
    device["key"] = utf8Of(entry.key);
    device["password"] = utf8Of(entry.password);
    if (entry.withSyncFields) {
        device["is sync pwd"] = entry.syncPassword;
        device["conn ipc pwd"] = utf8Of(entry.connIpcPassword);
    }
    Json::Value inner(Json::objectValue);
    inner["device"].append(device);

    Json::Value outer(Json::objectValue);
    outer["delay"] = kActivationDelayMs;
    outer["timeout"] = kActivationTimeoutMs;
    outer["data"] = vljson::write_styled(inner);
    return vljson::write_styled(outer);
}

namespace
{
std::atomic<ActivationStarter> g_starter { nullptr };
} // namespace

void setActivationStarter(ActivationStarter starter)
{
    g_starter.store(starter);
}

ActivationStarter activationStarter()
{
    const ActivationStarter starter = g_starter.load();
    return starter ? starter : &vl_start_multi_activate;
}

QString versionText(const unsigned char* record, int size)
{
    if (!record || size <= VLNET_PARAM_VERSION_TEXT)
        return QString();
    const char* text = reinterpret_cast<const char*>(record) + VLNET_PARAM_VERSION_TEXT;
    const int room = size - VLNET_PARAM_VERSION_TEXT;
    const void* end = std::memchr(text, '\0', std::size_t(room));
    const int length = end ? int(static_cast<const char*>(end) - text) : room;
    return QString::fromLatin1(text, length);
}

float utcOffsetHours(const QDateTime& dateTime)
{
    return float(dateTime.offsetFromUtc()) / 3600.0f;
}

int timeZoneIndex(float hours)
{
    float best = 999.0f;
    int index = 14;
    for (const DeviceInfo::TimeZone& zone : DeviceInfo::timeZones) {
        const float distance = std::fabs(hours - zone.hours);
        if (distance < best) {
            best = distance;
            index = zone.index;
        }
    }
    return index;
}

QString dateText(const QDateTime& dateTime)
{
    const QDate d = dateTime.date();
    return twoDigits(d.day()) + QLatin1Char('/') + twoDigits(d.month()) + QLatin1Char('/')
        + QString::number(d.year());
}

QString timeText(const QDateTime& dateTime)
{
    const QTime t = dateTime.time();
    return twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute()) + QLatin1Char(':')
        + twoDigits(t.second());
}

QString zoneText(const QDateTime& dateTime)
{
    if (!dateTime.timeZone().isValid())
        return QStringLiteral("GMT+0:00");
    // Whole hours, truncated toward zero: the half hour of +5:30 is dropped,
    // and a zone west of UTC keeps its sign after the "+".
    return QStringLiteral("GMT+%1:00").arg(dateTime.offsetFromUtc() / 3600);
}

QJsonObject dateTimeData(const QDateTime& dateTime)
{
    QJsonObject data;
    data.insert(QStringLiteral("date"), dateText(dateTime));
    data.insert(QStringLiteral("time"), timeText(dateTime));
    data.insert(QStringLiteral("synchronize_computer_time"), true);
    data.insert(QStringLiteral("date_format"), QStringLiteral("DD/MM/YYYY"));
    data.insert(QStringLiteral("time_format"), 24);
    data.insert(QStringLiteral("time_zone"), zoneText(dateTime));
    return data;
}

void writeTimeRecord(VLNET_TIME_PARAM& record, const QDateTime& dateTime)
{
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    record.size = VLNET_PARAM_TIME_SIZE;
    record.year = uint16_t(d.year() - 2000);
    record.month = uint8_t(d.month());
    record.day = uint8_t(d.day());
    record.hour = uint8_t(t.hour());
    record.minute = uint8_t(t.minute());
    record.second = uint8_t(t.second());
    record.time_mode = 0;
    record.date_mode = 1;
    record.time_zone = uint8_t(timeZoneIndex(utcOffsetHours(dateTime)));
    record.ie_change_time = 1;
}

int dateTimeSetStatus(const WorkerFrame::Reply& reply)
{
    if (!reply.httpOk)
        return kDateTimeFailed;
    const QJsonValue result = reply.object.value(QStringLiteral("result"));
    if (result.isString() && result.toString() != QLatin1String("success"))
        return kDateTimeFailed;
    return kDateTimeSet;
}

namespace
{

std::atomic<int(VLNET_CALL*)(int, const VLNET_QUERY_PARAM_EX*)> g_timeQuery { nullptr };
std::atomic<int(VLNET_CALL*)(int, const VLNET_SET_PARAM*)> g_timeSet { nullptr };
std::atomic<int(VLNET_CALL*)()> g_timeLastError { nullptr };

} // namespace

TimeCalls timeCalls()
{
    TimeCalls calls { g_timeQuery.load(), g_timeSet.load(), g_timeLastError.load() };
    if (!calls.query)
        calls.query = &VLNetQueryParamEx;
    if (!calls.set)
        calls.set = &VLNetSetParam;
    if (!calls.lastError)
        calls.lastError = &VLNetGetLastError;
    return calls;
}

void setTimeCalls(TimeCalls calls)
{
    g_timeQuery.store(calls.query);
    g_timeSet.store(calls.set);
    g_timeLastError.store(calls.lastError);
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
