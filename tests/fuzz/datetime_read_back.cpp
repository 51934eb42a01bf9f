// What a device answers when the date-time worker reads its clock back
// after a set whose answer was lost (MaintenanceRequests::webDateTimeHolds
// and timeRecordHolds): whatever the answer, it holds the time written or
// not; a DateTime/Get answer that holds it has the date, time and zone of
// the time written, within the window; a time record holds itself.
//   the input: first byte % 2: 0 a DateTime/Get answer's "data" (JSON), 1
//   two time records, as many bytes of each as the input gives
#include "fuzz.h"
#include "operations/maintenance/MaintenanceRequests.h"

#include <QDateTime>
#include <QJsonDocument>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const int kind = in.byte() % 2;
    const std::string rest = in.rest();
    if (kind == 0) {
        const QJsonObject answer
            = QJsonDocument::fromJson(QByteArray(rest.data(), int(rest.size()))).object();
        const QDateTime written(QDate(2026, 12, 14), QTime(18, 43, 29), Qt::OffsetFromUTC, 8 * 3600);
        if (MaintenanceRequests::webDateTimeHolds(answer, written, 5000)) {
            const QDate d = QDate::fromString(
                answer.value(QStringLiteral("date")).toString(), QStringLiteral("dd/MM/yyyy"));
            const QTime t = QTime::fromString(
                answer.value(QStringLiteral("time")).toString(), QStringLiteral("hh:mm:ss"));
            const qint64 ran
                = QDateTime(written.date(), written.time(), Qt::UTC).secsTo(QDateTime(d, t, Qt::UTC));
            if (!d.isValid() || !t.isValid() || ran < -MaintenanceRequests::kClockSlackSeconds
                || ran > 5 + MaintenanceRequests::kClockSlackSeconds)
                std::abort();
        }
    } else {
        VLNET_TIME_PARAM written;
        VLNET_TIME_PARAM read;
        std::memset(&written, 0, sizeof written);
        std::memset(&read, 0, sizeof read);
        std::memcpy(&written, rest.data(), std::min(rest.size(), sizeof written));
        if (rest.size() > sizeof written)
            std::memcpy(
                &read, rest.data() + sizeof written, std::min(rest.size() - sizeof written, sizeof read));
        (void)MaintenanceRequests::timeRecordHolds(written, read, 5000);
        // The device answered the very record written, at once: a valid
        // clock holds.
        const QDate date(2000 + written.year, written.month, written.day);
        const QTime time(written.hour, written.minute, written.second);
        if (date.isValid() && time.isValid() && !MaintenanceRequests::timeRecordHolds(written, written, 0))
            std::abort();
    }
    return 0;
}
