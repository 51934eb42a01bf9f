#pragma once
// The steps of the operations that a worker carries out: one per worker of
// an operation and per step of the firmware upgrade and video-format flows.
// The operation catalogue (OperationCatalog.h) names the step each operation
// runs after its login; the worker table (operations/WorkerTable.h) gives
// each step its function.
enum class WorkerStep {
    ModifyDevice, // op 0, also run by its entry without a login
    StartUpgradeDevice, // op 1: the firmware upload after the login
    RestoreDefaultsBySdk, // op 3
    ExportConfig, // op 5
    ImportConfig, // op 6
    EnableNtp, // op 7
    ModifyOnvifDevice, // op 8
    QueryUpgradeMatchText, // op 10
    ChangeUserPassword, // op 13
    GetStreamConfig, // op 14
    SetStreamConfig, // op 15
    SetDateTime, // op 16
    SetOsdConfig, // op 17
    GetOsdConfig, // op 18
    RestoreDefaults, // op 19, reset kinds 0 and 1
    ResetDeviceByFactoryType, // op 19, reset kind 2
    ActivateDevice, // op 20
    RebootDevice, // op 21
    RebootDeviceForRecovery, // op 22
    SetDeviceNameAndType, // op 23
    GetDeveloperMode, // op 24
    SetDeveloperMode, // op 25
    AutoUpgradeDevice, // op 26: the automatic upgrade's upload
    RestoreDefaultsKeepNetwork, // op 29: defaults restored, network kept
    ActivateDeviceForAutoUpgrade, // op 30
    SendSetVideoFormatRequest, // op 31: the format request (empty JSON object)
    RequestFactoryResetTransKey, // op 32: the factory reset's key request
    SendFirstLoginTransKeyRequest, // video-format flow, code 1031
    SearchUpgradedDevice, // op 27: one pass of the search after an upgrade
    StartAutoUpgradeSearchTimer, // op 27: the wait before the first pass
};
inline constexpr int kWorkerStepCount = int(WorkerStep::StartAutoUpgradeSearchTimer) + 1;
