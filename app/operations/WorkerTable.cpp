/*
 * Maps each WorkerStep to the function a device runs for it. The lookup checks a process-wide
 * array of atomic overrides first and then the compile-time table of built-in rows. run calls the
 * function it finds on the current thread, submit hands it to the work pool with the device, and
 * both end the operation through failOperation when the lookup finds no function. setFunction,
 * setMissing and reset write only the overrides, so the built-in rows never change at run time.
 */
#include "operations/WorkerTable.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/WorkPool.h"
#include "shell/GKAppSetting.h"

#include <array>
#include <atomic>

namespace
{

// One built-in entry: the step it serves, its name for the log, and its function.
struct Row {
    WorkerStep step;
    const char* name;
    WorkerTable::Function builtIn; // null: not built into the program
};

// One row per step, in the order of WorkerStep. A worker that comes into the
// program takes its row's null.
constexpr Row kRows[] = {
    { WorkerStep::ModifyDevice, "modifyDevice",
        [](DeviceInfo* device) {
            // With a null device this row does nothing.
            if (device)
                device->modifyDevice();
        } },
    { WorkerStep::StartUpgradeDevice, "startUpgradeDevice",
        [](DeviceInfo* device) {
            if (device)
                device->startUpgradeDevice();
        } },
    { WorkerStep::RestoreDefaultsBySdk, "restoreDefaultsBySdk", &DeviceInfo::restoreDefaultsBySdk },
    { WorkerStep::ExportConfig, "exportConfig", [](DeviceInfo* device) { device->exportConfig(); } },
    { WorkerStep::ImportConfig, "importConfig", &DeviceInfo::importConfig },
    { WorkerStep::EnableNtp, "enableNtp",
        [](DeviceInfo* device) {
            if (device)
                device->enableNtp();
        } },
    { WorkerStep::ModifyOnvifDevice, "modifyOnvifDevice",
        [](DeviceInfo* device) {
            if (device)
                device->modifyOnvifDevice();
        } },
    { WorkerStep::QueryUpgradeMatchText, "queryUpgradeMatchText",
        [](DeviceInfo* device) {
            if (device)
                device->queryUpgradeMatchText();
        } },
    { WorkerStep::ChangeUserPassword, "changeUserPassword", &DeviceInfo::changeUserPassword },
    { WorkerStep::GetStreamConfig, "getStreamConfig", &DeviceInfo::getStreamConfig },
    { WorkerStep::SetStreamConfig, "setStreamConfig", &DeviceInfo::setStreamConfig },
    { WorkerStep::SetDateTime, "setDateTime", &DeviceInfo::setDateTime },
    { WorkerStep::SetOsdConfig, "setOSDConfig", &DeviceInfo::setOSDConfig },
    { WorkerStep::GetOsdConfig, "getOSDConfig", &DeviceInfo::getOSDConfig },
    { WorkerStep::RestoreDefaults, "restoreDefaults", &DeviceInfo::restoreDefaults },
    { WorkerStep::ResetDeviceByFactoryType, "resetDeviceByFactoryType",
        &DeviceInfo::resetDeviceByFactoryType },
    { WorkerStep::ActivateDevice, "activateDevice", &DeviceInfo::activateDevice },
    { WorkerStep::RebootDevice, "rebootDevice", &DeviceInfo::rebootDevice },
    { WorkerStep::RebootDeviceForRecovery, "rebootDeviceForRecovery", &DeviceInfo::rebootDeviceForRecovery },
    { WorkerStep::SetDeviceNameAndType, "setDeviceNameAndType", &DeviceInfo::setDeviceNameAndType },
    { WorkerStep::GetDeveloperMode, "getDeveloperMode", &DeviceInfo::getDeveloperMode },
    { WorkerStep::SetDeveloperMode, "setDeveloperMode", &DeviceInfo::setDeveloperMode },
    { WorkerStep::AutoUpgradeDevice, "autoUpgradeDevice", &DeviceInfo::autoUpgradeDevice },
    { WorkerStep::RestoreDefaultsKeepNetwork, "restoreDefaultsKeepNetwork",
        &DeviceInfo::restoreDefaultsKeepNetwork },
    { WorkerStep::ActivateDeviceForAutoUpgrade, "activateDeviceForAutoUpgrade",
        &DeviceInfo::activateDeviceForAutoUpgrade },
    { WorkerStep::SendSetVideoFormatRequest, "sendSetVideoFormatRequest",
        [](DeviceInfo* device) { device->sendSetVideoFormatRequest(QJsonObject()); } },
    { WorkerStep::RequestFactoryResetTransKey, "requestFactoryResetTransKey",
        [](DeviceInfo* device) { device->requestFactoryResetTransKey(); } },
    { WorkerStep::SendFirstLoginTransKeyRequest, "sendFirstLoginTransKeyRequest",
        [](DeviceInfo* device) { device->sendFirstLoginTransKeyRequest(); } },
    { WorkerStep::SearchUpgradedDevice, "searchUpgradedDevice",
        [](DeviceInfo* device) {
            if (device)
                device->searchUpgradedDevice();
        } },
    { WorkerStep::StartAutoUpgradeSearchTimer, "startAutoUpgradeSearchTimer",
        [](DeviceInfo* device) { device->startAutoUpgradeSearchTimer(); } },
};
// This count check and the order check below let function() and name() index kRows directly by the
// step's value.
static_assert(std::size(kRows) == kWorkerStepCount, "one row per step");

constexpr bool rowsInStepOrder()
{
    for (int i = 0; i < kWorkerStepCount; ++i) {
        // Row i must carry step i; a row out of place fails the build.
        if (int(kRows[i].step) != i)
            return false;
    }
    return true;
}
static_assert(rowsInStepOrder(), "rows in the order of WorkerStep");

std::array<std::atomic<WorkerTable::Function>, kWorkerStepCount>& overrides()
{
    // Every slot starts as null, which means no override. The array is built on first use and
    // shared by all threads.
    static std::array<std::atomic<WorkerTable::Function>, kWorkerStepCount> table {};
    return table;
}

bool valid(WorkerStep step)
{
    // Rejects any value outside 0 to kWorkerStepCount - 1, so an out-of-range step never indexes
    // either array.
    return int(step) >= 0 && int(step) < kWorkerStepCount;
}

// The override that stands for "no function" (WorkerTable::setMissing).
void missingWorker(DeviceInfo*)
{
}

} // namespace

namespace WorkerTable
{

Function function(WorkerStep step)
{
    if (!valid(step))
        return nullptr;
    // A non-null override wins. The missingWorker sentinel maps to null because a null slot
    // already means "use the built-in one". For example, after setMissing(RebootDevice) this
    // returns null and run fails the operation, while setFunction(RebootDevice, nullptr) brings
    // back &DeviceInfo::rebootDevice.
    if (Function fake = overrides()[std::size_t(step)].load())
        return fake == &missingWorker ? nullptr : fake;
    return kRows[int(step)].builtIn;
}

const char* name(WorkerStep step)
{
    // An out-of-range step gets a fixed text instead of reading past the table.
    return valid(step) ? kRows[int(step)].name : "unknown step";
}

void setFunction(WorkerStep step, Function function)
{
    // An invalid step is ignored without any message.
    if (valid(step))
        overrides()[std::size_t(step)].store(function);
}

void setMissing(WorkerStep step)
{
    setFunction(step, &missingWorker);
}

void reset()
{
    // Clears every slot, including the ones set by setMissing.
    for (auto& f : overrides())
        f.store(nullptr);
}

bool run(WorkerStep step, DeviceInfo* device)
{
    // The function is looked up once, so the function checked for null is the one called, even if
    // an override changes in between.
    const Function f = function(step);
    if (!f) {
        failOperation(step, device);
        return false;
    }
    f(device);
    return true;
}

bool submit(WorkerStep step, DeviceInfo* device, int queue)
{
    const Function f = function(step);
    if (!f) {
        failOperation(step, device);
        return false;
    }
    // The pool later calls f on the given queue with the device as its argument; true only means
    // the job was handed over.
    WorkPool::instance()->submit(f, device, queue);
    return true;
}

void failOperation(WorkerStep step, DeviceInfo* device)
{
    // The log line names the device's address, its current operation value and the step's worker
    // name.
    GKAppSetting::instance()->log(QStringLiteral("WorkerTable::failOperation"), __LINE__,
        QStringLiteral("%1: operation %2 has no worker %3 in this program; it fails")
            .arg(device->ip())
            .arg(device->operation.load())
            .arg(QLatin1String(name(step))));
    // Sets the failed status before the logout and the notification, so the watchers, told last,
    // find the final status already in place.
    device->setStatus(DeviceStatus::Failed);
    device->logoutDevice(__LINE__);
    device->notifyWatchers(true);
}

} // namespace WorkerTable
