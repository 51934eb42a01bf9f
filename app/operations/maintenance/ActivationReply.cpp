// The activation's read of a multicast reply (MaintenanceRequests.h), in a
// file of its own: pure, so that the fuzz target takes it without the
// program's library.
#include "devices/DeviceEvents.h"
#include "operations/maintenance/MaintenanceRequests.h"

namespace MaintenanceRequests
{

int activationReplyCode(const Json::Value& reply, const QString& devId)
{
    // A member of another type than text reads as absent (empty).
    vljson::reader r(reply, vljson::policy::exact_or_absent);
    const QString id = QString::fromStdString(r.text("dev id"));
    if (id != devId)
        return MultiNoResponse;
    return activationResultCode(QString::fromStdString(r.text("result")));
}

std::optional<int> activationReplyCode(const char* json, const QString& devId)
{
    const MulticastCall call = readMulticastCall(json);
    if (call.kind != MulticastCall::Kind::Reply)
        return std::nullopt;
    return activationReplyCode(call.object, devId);
}

} // namespace MaintenanceRequests
