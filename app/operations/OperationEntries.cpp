// The operation entries: what a page hands to the work pool to start an
// operation on a device. Each stores the operation and starts it as its row
// of the operation catalogue says (devices/OperationCatalog.h): most open the
// session the operation needs, whose result reaches the device's state
// machine (DeviceStateMachine.cpp), which runs the operation. Pool threads.
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/OperationCatalog.h"
#include "operations/WorkerTable.h"

#include <QCoreApplication>

namespace
{

using OperationCatalog::Start;

// Which reset kinds an entry of operation 19 takes; the others leave the
// record as it is.
enum class ResetKinds { Any, Items, FactoryType };

bool takes(const DeviceInfo& device, ResetKinds kinds)
{
    switch (kinds) {
    case ResetKinds::Items:
        return device.resetKind == 0 || device.resetKind == 1;
    case ResetKinds::FactoryType:
        return device.resetKind == OperationCatalog::kResetByFactoryType;
    case ResetKinds::Any:
        break;
    }
    return true;
}

// Operations 20 and 30 need no login: a device without a password yet takes
// its first one by multicast. The state machine is told as if a login had
// succeeded, so that it queues the activation; an activated device ends
// here, and its page's timer finds it not logged in.
void activationPreCheck(DeviceInfo* device)
{
    if (device->isActivated()) {
        device->storeStatus(DeviceStatus::ActivatedAlready);
        return;
    }
    device->loggedIn = true;
    device->storeStatus(DeviceStatus::Activating);
    QCoreApplication::postEvent(
        device, new QConnectEvent(ConnectCode::LoggedIn, ConnectEvent, device->currentLogin()));
}

// Stores `operation` and starts it as its catalogue row says. A null
// argument, or a reset kind the entry does not take, does nothing.
void start(void* argument, DeviceInfo::Operation operation, ResetKinds kinds = ResetKinds::Any)
{
    auto* device = static_cast<DeviceInfo*>(argument);
    if (!device || !takes(*device, kinds))
        return;
    const OperationCatalog::Row& row = OperationCatalog::row(operation);
    if (row.start == Start::LoginAfresh) {
        device->loginRetries = 0;
        device->searchPasses = 0;
        // A found mark left by an earlier automatic upgrade of the record
        // would end the first search pass as found while the device still
        // reboots.
        device->found = false;
    }
    device->operation = operation;
    switch (row.start) {
    case Start::Login:
    case Start::LoginAfresh:
        device->loginDevice();
        break;
    case Start::WorkerAtOnce:
        // The worker ends the operation itself (status, pages, the
        // multicast update's reply).
        WorkerTable::run(row.step, device);
        break;
    case Start::ActivationPreCheck:
        activationPreCheck(device);
        break;
    case Start::FlowEvent:
        QCoreApplication::postEvent(device, new QVideoFormatEvent(VideoFormatCode::FirstStep));
        break;
    case Start::UploadSlot:
        DeviceInfo::queueForUploadSlot(device);
        break;
    case Start::NoEntry:
        // Never handed to this function: these operations have no entry.
        break;
    }
}

} // namespace

void DeviceInfo::doModifyWork(void* device)
{
    start(device, Modify);
}

void DeviceInfo::doSetInfoWork(void* device)
{
    start(device, SetSdkDevInfo);
}

void DeviceInfo::doSetParamWork(void* device)
{
    start(device, SdkDefault);
}

void DeviceInfo::doPtzControlWork(void* device)
{
    start(device, PtzDefault);
}

void DeviceInfo::doExportWork(void* device)
{
    start(device, ExportConfig);
}

void DeviceInfo::doImportWork(void* device)
{
    start(device, ImportConfig);
}

void DeviceInfo::doEnableNtpWork(void* device)
{
    start(device, EnableNtp);
}

void DeviceInfo::doOnvifParamWork(void* device)
{
    start(device, OnvifModify);
}

void DeviceInfo::doOnvifQueryWork(void* device)
{
    start(device, OnvifQuery);
}

void DeviceInfo::doQueryParamWork(void* device)
{
    start(device, QueryVersion);
}

void DeviceInfo::doCompareWork(void* device)
{
    start(device, CompareVersion);
}

void DeviceInfo::doChangePasswordWork(void* device)
{
    start(device, ChangePassword);
}

void DeviceInfo::doGetStreamWork(void* device)
{
    start(device, GetStream);
}

void DeviceInfo::doSetStreamWork(void* device)
{
    start(device, SetStream);
}

void DeviceInfo::doDateTimeWork(void* device)
{
    start(device, DateTime);
}

void DeviceInfo::doSetOsdWork(void* device)
{
    start(device, SetOsd);
}

void DeviceInfo::doGetOsdWork(void* device)
{
    start(device, GetOsd);
}

void DeviceInfo::doRecoveryWork(void* device)
{
    start(device, RestoreDefaults, ResetKinds::Items);
}

void DeviceInfo::doRecoveryToInactiveWork(void* device)
{
    start(device, RestoreDefaults, ResetKinds::FactoryType);
}

void DeviceInfo::doActivateWork(void* device)
{
    start(device, Activate);
}

void DeviceInfo::doAutoActivateWork(void* device)
{
    start(device, AutoActivate);
}

void DeviceInfo::doRebootWork(void* device)
{
    start(device, Reboot);
}

void DeviceInfo::doRecoveryRebootWork(void* device)
{
    start(device, RecoveryReboot);
}

void DeviceInfo::doChangeDeviceWork(void* device)
{
    start(device, ChangeDevice);
}

void DeviceInfo::doGetDeveloperModeWork(void* device)
{
    start(device, GetDevMode);
}

void DeviceInfo::doSetDeveloperModeWork(void* device)
{
    start(device, SetDevMode);
}

void DeviceInfo::doAutoUpgradeWork(void* device)
{
    start(device, AutoUpgrade);
}

void DeviceInfo::doVideoFormatWork(void* device)
{
    start(device, VideoFormat);
}

void DeviceInfo::doUpgradeWork(void* device)
{
    start(device, Upgrade);
}
