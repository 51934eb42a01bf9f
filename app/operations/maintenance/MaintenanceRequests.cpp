/*
 * Builds the bodies and records that the maintenance workers send, and turns the answers into
 * statuses. The activation request nests one styled JSON text, as a string, inside another. The
 * web date, time and zone texts, the web data and the VLNet time record are all derived from one
 * QDateTime, so the zone text and the zone index both come from its UTC offset. The only state
 * kept here is the atomic query pointer: timeCalls reads it on each call, and setTimeCalls
 * replaces it.
 */
#include "operations/maintenance/MaintenanceRequests.h"

#include "common/json.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "operations/WriteSender.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace MaintenanceRequests
{

namespace
{

// Each byte is taken as one Latin-1 character and written out as UTF-8, so a byte above 0x7F grows
// to two bytes (0xE9 becomes C3 A9).
std::string utf8Of(const QByteArray& latin1)
{
    return QString::fromLatin1(latin1).toStdString();
}

// Zero-padded to width two: 7 gives "07", 12 stays "12".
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
    // Unlike the id and key, the password's bytes go into the string as they stand, without the
    // Latin-1 decoding.
    device["password"] = entry.password.toStdString();
    if (entry.withSyncFields) {
        device["is sync pwd"] = entry.syncPassword;
        device["conn ipc pwd"] = entry.connIpcPassword.toStdString();
    }
    Json::Value inner(Json::objectValue);
    // Appending to the absent member makes it an array, so even one entry is sent as
    // {"device":[{...}]}.
    inner["device"].append(device);

    Json::Value outer(Json::objectValue);
    outer["delay"] = kActivationDelayMs;
    outer["timeout"] = kActivationTimeoutMs;
    // The inner document is text, so the outer writer escapes its quotes and line breaks inside
    // the "data" string.
    outer["data"] = vljson::write_styled(inner);
    return vljson::write_styled(outer);
}

void setActivationStarter(ActivationStarter starter)
{
    WriteSender::substituteStartActivation(starter);
}

QString versionText(const unsigned char* record, int size)
{
    if (!record || size <= VLNET_PARAM_VERSION_TEXT)
        return QString();
    const char* text = reinterpret_cast<const char*>(record) + VLNET_PARAM_VERSION_TEXT;
    const int room = size - VLNET_PARAM_VERSION_TEXT;
    // The search stays inside the record's `size` bytes. With 10 bytes after the offset and a NUL
    // at the fourth of them, the text is 3 characters long.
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
    // Stored as years since 2000; timeRecordHolds adds the 2000 back before comparing clocks.
    record.year = uint16_t(d.year() - 2000);
    record.month = uint8_t(d.month());
    record.day = uint8_t(d.day());
    record.hour = uint8_t(t.hour());
    record.minute = uint8_t(t.minute());
    record.second = uint8_t(t.second());
    // timeRecordHolds compares these modes and the zone byte exactly, so a device that alters any
    // of them reads back as another setting.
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
    // Only a text result other than "success" fails: a reply with no "result", or with
    // {"result":0}, counts as set.
    if (result.isString() && result.toString() != QLatin1String("success"))
        return kDateTimeFailed;
    return kDateTimeSet;
}

namespace
{

// Atomic so that a worker thread can read it while a test swaps it; null stands for
// VLNetQueryParamEx.
std::atomic<int(VLNET_CALL*)(int, const VLNET_QUERY_PARAM_EX*)> g_timeQuery { nullptr };

} // namespace

TimeCalls timeCalls()
{
    // Loaded once, so a worker keeps the query it took even if a test swaps the pointer during the
    // run.
    TimeCalls calls { g_timeQuery.load() };
    if (!calls.query)
        calls.query = &VLNetQueryParamEx;
    return calls;
}

void setTimeCalls(TimeCalls calls)
{
    g_timeQuery.store(calls.query);
}

} // namespace MaintenanceRequests
