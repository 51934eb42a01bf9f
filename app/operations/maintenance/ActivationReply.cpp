// The activation's read of a multicast reply (MaintenanceRequests.h), in a
// file of its own: pure, so that the fuzz target takes it without the
// program's library.
#include "devices/DeviceEvents.h"
#include "operations/maintenance/MaintenanceRequests.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace MaintenanceRequests
{

std::optional<int> activationReplyCode(const char* json, const QString& devId)
{
    if (!json)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject reply = doc.object();
    // toString() gives the empty text for a member of another type: read as
    // absent.
    const QString id = reply.value(QStringLiteral("dev id")).toString();
    const QString result = reply.value(QStringLiteral("result")).toString();
    if (id != devId)
        return MultiNoResponse;
    return activationResultCode(result);
}

} // namespace MaintenanceRequests
