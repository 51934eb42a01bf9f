#include "devices/OperationCatalog.h"

#include "devices/WorkPool.h"

#include <array>
#include <iterator>

namespace OperationCatalog
{
namespace
{

using D = DeviceInfo;
using S = WorkerStep;
using St = Start;
using A = AfterLogin;
using R = Runs;
constexpr int P0 = WorkPool::NormalQueue;
constexpr int P1 = WorkPool::PriorityQueue;
constexpr int kNone = DeviceInfo::kNoStatus;
constexpr int kLast = DeviceInfo::LastStatus;

// One row per operation, in the order of DeviceInfo::Operation. Before every
// row's action the last status and the operation's families become 0.
constexpr Row kRows[] = {
    // operation, family, second family, start, after the login, step, where it runs, queue, status first,
    // logout, remove
    { D::Modify, D::NetworkFamily, kLast, St::WorkerAtOnce, A::Worker, S::ModifyDevice, R::PoolWorkerEnds, P0,
        kNone, true, true },
    { D::Upgrade, D::UpgradeFamily, kLast, St::UploadSlot, A::Worker, S::StartUpgradeDevice,
        R::PoolMachineEnds, P0, kNone, false, false },
    { D::SetSdkDevInfo, kLast, kLast, St::Login, A::Own, kNoStep, R::PoolMachineEnds, P0, kNone, true, true },
    { D::SdkDefault, kLast, kLast, St::Login, A::Worker, S::RestoreDefaultsBySdk, R::PoolWorkerEnds, P1,
        kNone, false, true },
    { D::PtzDefault, kLast, kLast, St::Login, A::Own, kNoStep, R::PoolMachineEnds, P0, kNone, true, true },
    { D::ExportConfig, D::ConfigFamily, kLast, St::Login, A::Worker, S::ExportConfig, R::PoolMachineEnds, P0,
        kNone, true, true },
    { D::ImportConfig, D::ConfigFamily, kLast, St::Login, A::Worker, S::ImportConfig, R::PoolWorkerEnds, P1,
        kNone, false, true },
    { D::EnableNtp, kLast, kLast, St::Login, A::Worker, S::EnableNtp, R::PoolMachineEnds, P0, kNone, true,
        true },
    { D::OnvifModify, D::NetworkFamily, kLast, St::Login, A::Worker, S::ModifyOnvifDevice, R::PoolMachineEnds,
        P0, kNone, true, true },
    { D::OnvifQuery, D::NetworkFamily, kLast, St::Login, A::Own, kNoStep, R::PoolMachineEnds, P0, kNone, true,
        true },
    { D::QueryVersion, kLast, kLast, St::Login, A::Worker, S::QueryUpgradeMatchText, R::PoolMachineEnds, P0,
        kNone, true, true },
    // The table shows the comparison of the two version texts.
    { D::CompareVersion, kLast, kLast, St::Login, A::Nothing, kNoStep, R::GuiThread, kNoQueue, kNone, true,
        true },
    { D::ChangePassword, D::PasswordFamily, kLast, St::Login, A::Worker, S::ChangeUserPassword,
        R::PoolWorkerEnds, P1, kNone, false, false },
    { D::GetStream, D::StreamFamily, kLast, St::Login, A::Worker, S::GetStreamConfig, R::PoolWorkerEnds, P1,
        kNone, false, false },
    { D::SetStream, D::StreamFamily, kLast, St::Login, A::Worker, S::SetStreamConfig, R::PoolWorkerEnds, P0,
        kNone, false, false },
    { D::DateTime, D::StreamFamily, kLast, St::Login, A::Worker, S::SetDateTime, R::PoolWorkerEnds, P0, kNone,
        false, false },
    { D::SetOsd, D::OsdFamily, kLast, St::Login, A::Worker, S::SetOsdConfig, R::PoolWorkerEnds, P0, kNone,
        false, false },
    { D::GetOsd, D::OsdFamily, kLast, St::Login, A::Worker, S::GetOsdConfig, R::PoolWorkerEnds, P0, kNone,
        false, false },
    { D::RestoreDefaults, D::RecoveryFamily, kLast, St::Login, A::Worker, S::RestoreDefaults,
        R::PoolWorkerEnds, P0, kNone, false, false },
    { D::Activate, D::ActivateFamily, kLast, St::ActivationPreCheck, A::Worker, S::ActivateDevice,
        R::PoolWorkerEnds, P0, kNone, false, false },
    { D::Reboot, D::RebootFamily, kLast, St::Login, A::Worker, S::RebootDevice, R::PoolWorkerEnds, P0,
        DeviceStatus::Rebooting, false, false },
    // The recovery page's reboot shows on the recovery page and on the
    // change-device page.
    { D::RecoveryReboot, D::RecoveryFamily, D::ChangeDeviceFamily, St::Login, A::Worker,
        S::RebootDeviceForRecovery, R::PoolWorkerEnds, P0, DeviceStatus::Rebooting, false, false },
    { D::ChangeDevice, D::ChangeDeviceFamily, kLast, St::Login, A::Worker, S::SetDeviceNameAndType,
        R::PoolWorkerEnds, P0, DeviceStatus::Working, false, false },
    { D::GetDevMode, kLast, kLast, St::Login, A::Worker, S::GetDeveloperMode, R::PoolWorkerEnds, P0,
        DeviceStatus::ReadingSwitches, false, false },
    { D::SetDevMode, kLast, kLast, St::Login, A::Worker, S::SetDeveloperMode, R::PoolWorkerEnds, P0,
        DeviceStatus::SwitchesWriteUnsupported, false, false },
    { D::AutoUpgrade, D::AutoUpgradeFamily, kLast, St::LoginAfresh, A::Worker, S::AutoUpgradeDevice,
        R::PoolWorkerEnds, P0, DeviceStatus::Upgrading, false, false },
    { D::AutoSearch, D::AutoUpgradeFamily, kLast, St::NoEntry, A::Nothing, kNoStep, R::GuiThread, kNoQueue,
        kNone, true, true },
    { D::AutoRestore, D::AutoUpgradeFamily, kLast, St::NoEntry, A::Worker, S::RestoreDefaultsKeepNetwork,
        R::PoolWorkerEnds, P0, DeviceStatus::Working, false, false },
    { D::AutoActivate, kLast, kLast, St::ActivationPreCheck, A::Worker, S::ActivateDeviceForAutoUpgrade,
        R::PoolWorkerEnds, P0, kNone, false, false },
    { D::VideoFormat, D::VideoFormatFamily, kLast, St::FlowEvent, A::Worker, S::SendSetVideoFormatRequest,
        R::GuiThread, kNoQueue, kNone, false, false },
    { D::VfReboot, D::VideoFormatFamily, kLast, St::NoEntry, A::Worker, S::RequestFactoryResetTransKey,
        R::GuiThread, kNoQueue, kNone, false, false },
    { D::VfReset, D::VideoFormatFamily, kLast, St::NoEntry, A::Nothing, kNoStep, R::GuiThread, kNoQueue,
        kNone, false, false },
};

// Any other code: nothing to do, the session closes.
constexpr Row kNoOperation = { D::NoOperation, kLast, kLast, St::NoEntry, A::Nothing, kNoStep, R::GuiThread,
    kNoQueue, kNone, true, true };

// The codes of DeviceInfo::Operation that name no operation.
constexpr int kUnusedCodes[] = { 12, 28 };

constexpr bool isUnusedCode(int code)
{
    for (int unused : kUnusedCodes) {
        if (unused == code)
            return true;
    }
    return false;
}

// Every code from 0 to the last one has a row, but the unused ones; the
// rows are in the enum's order, so the index below finds each.
constexpr bool rowsCompleteAndInOrder()
{
    int expected = 0;
    for (const Row& row : kRows) {
        while (isUnusedCode(expected))
            ++expected;
        if (row.operation != expected)
            return false;
        ++expected;
    }
    return expected == DeviceInfo::OperationEnd;
}
static_assert(rowsCompleteAndInOrder(), "one row per DeviceInfo::Operation, in the enum's order");

// A worker row names its step; no other row does.
constexpr bool stepsWhereWorkersRun()
{
    for (const Row& row : kRows) {
        const bool worker = row.afterLogin == AfterLogin::Worker;
        const bool hasStep = int(row.step) >= 0 && int(row.step) < kWorkerStepCount;
        if (worker ? !hasStep : row.step != kNoStep)
            return false;
    }
    return true;
}
static_assert(stepsWhereWorkersRun(), "a step in every worker row and in no other");

// A row that runs on the pool names its queue, and only such a row; the
// state machine's own actions run on the pool and end through it, and a
// step of the pool's is the worker's or the machine's to end.
constexpr bool queuesWherePoolRuns()
{
    for (const Row& row : kRows) {
        const bool pool = row.runs != Runs::GuiThread;
        const bool queue = row.queue == WorkPool::NormalQueue || row.queue == WorkPool::PriorityQueue;
        if (pool ? !queue : row.queue != kNoQueue)
            return false;
        if (row.afterLogin == AfterLogin::Own && row.runs != Runs::PoolMachineEnds)
            return false;
        if (row.afterLogin == AfterLogin::Nothing && row.runs != Runs::GuiThread)
            return false;
    }
    return true;
}
static_assert(queuesWherePoolRuns(), "a pool queue in every row that runs on the pool, and in no other");

constexpr std::array<int, DeviceInfo::OperationEnd> rowIndex()
{
    std::array<int, DeviceInfo::OperationEnd> index {};
    for (int& i : index)
        i = -1;
    for (int i = 0; i < int(std::size(kRows)); ++i)
        index[std::size_t(kRows[i].operation)] = i;
    return index;
}
constexpr std::array<int, DeviceInfo::OperationEnd> kRowIndex = rowIndex();

} // namespace

const Row& row(int operation)
{
    if (operation < 0 || operation >= DeviceInfo::OperationEnd)
        return kNoOperation;
    const int i = kRowIndex[std::size_t(operation)];
    return i < 0 ? kNoOperation : kRows[i];
}

WorkerStep stepAfterLogin(const Row& row, int resetKind)
{
    if (row.operation == DeviceInfo::RestoreDefaults && resetKind == kResetByFactoryType)
        return WorkerStep::ResetDeviceByFactoryType;
    return row.step;
}

} // namespace OperationCatalog
