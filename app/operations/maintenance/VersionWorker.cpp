// Operation 10: the device's version text, read over VLNet, for the upgrade
// page's comparison with the version the user chose (upgradeMatchText).
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "operations/maintenance/MaintenanceRequests.h"

void DeviceInfo::queryUpgradeMatchText()
{
    QByteArray record;
    if (!MaintenanceRequests::queryVersionRecord(connectionHandle, record)) {
        // The text of an earlier query stays: its comparison still shows.
        setStatus(DeviceStatus::ReadFailed);
        return;
    }
    queriedVersion = MaintenanceRequests::versionText(
        reinterpret_cast<const unsigned char*>(record.constData()), int(record.size()));
    setStatus(DeviceStatus::ReadSucceeded);
}
