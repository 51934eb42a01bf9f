#pragma once
// The operation catalogue: one row per DeviceInfo::Operation with all that
// the program does for it outside its worker. Where its status goes (the
// status family, and a second one where an operation writes two), how its
// entry starts it, what the state machine does once its login succeeded
// (the worker, on which queue, with which status first; an action of its
// own; nothing), and whether the session closes and the pages drop the
// device afterwards.
//
// The status functions (DeviceInfo::familyOf, storeStatus), the operation
// entries (operations/OperationEntries.cpp) and the state machine's logins
// (operations/DeviceStateMachine.cpp) read these rows; none of them keeps a
// list of operations of its own. A new operation is an enum value, its row
// here (the build checks that every value has one, in order) and its worker
// in the worker table (operations/WorkerTable.cpp).
//
// Threads: any; the rows are constant.
#include "devices/DeviceInfo.h"
#include "devices/WorkerStep.h"

namespace OperationCatalog
{

// How the operation's entry (DeviceInfo::do...Work) starts it, once it has
// stored the operation.
enum class Start {
    Login, // logs in; the login's result reaches the state machine
    LoginAfresh, // 26: the login retries and the search passes of the
                 // automatic upgrade start again, then the login
    WorkerAtOnce, // 0: no login; the row's worker runs on the entry's thread
    ActivationPreCheck, // 20, 30: no login; a device without a password yet
                        // is taken as logged in, an activated one ends
    FlowEvent, // 31: no login; the flow's first step is posted to the device
    UploadSlot, // 1: waits for an upload slot, then logs in (its entry,
                // DeviceInfo::doUpgradeWork, belongs to the upgrade)
    NoEntry, // 27, 29, 32, 33: the state machine or the flow sets the
             // operation in the course of another
};

// What the state machine does when the operation's login succeeded.
enum class AfterLogin {
    Worker, // the row's step, where the row says it runs
    Own, // an action of the state machine's own (2, 4, 9), on the pool
    Nothing,
};

// Where the step (or the state machine's own action) after the login runs,
// and who ends the operation after it. The GUI thread never waits on a
// device (devices/DeviceIo.h): a step that sends to a device and waits for
// its answer runs on the work pool.
enum class Runs {
    // A work-pool thread (the row's queue); the worker ends the operation
    // itself (its last status, the page told, the logout:
    // WorkerFrame::finish). The pages are told at once that it started.
    PoolWorkerEnds,
    // A work-pool thread (the row's queue); the pages are told at once that
    // it started, and once the step is over the session closes there (as
    // the row says) and the step hands its end back to the state machine
    // (StepEndedEvent), which tells the pages as the row says. A drop of
    // the session meanwhile is the step's to meet: its calls fail and it
    // stores what came of them.
    PoolMachineEnds,
    // The GUI thread, within the login's event: a step that only hands its
    // requests to the request threads (devices/DeviceHttp.h) and waits on
    // nothing. Rows that run nothing say this too.
    GuiThread,
};

// The queue of a row that runs nothing on the pool.
inline constexpr int kNoQueue = -1;
// The step of a row that runs no worker.
inline constexpr WorkerStep kNoStep = WorkerStep(-1);
// Operation 19 restores by the items set (reset kinds 0 and 1, the row's
// step) or by a factory type (this kind, ResetDeviceByFactoryType); each
// kind has an entry of its own.
inline constexpr int kResetByFactoryType = 2;

struct Row {
    DeviceInfo::Operation operation;
    // The status family (DeviceInfo::StatusFamily) that keeps the
    // operation's status besides the last status; LastStatus for none.
    int family;
    // A second family that takes every status of the operation too;
    // LastStatus for none.
    int secondFamily;
    Start start;
    AfterLogin afterLogin;
    WorkerStep step; // kNoStep unless afterLogin is Worker
    Runs runs;
    // The work pool's queue (WorkPool::NormalQueue, ...) of a row that runs
    // on the pool; kNoQueue for the others.
    int queue;
    // Stored (without forwarding) before the worker runs; kNoStatus for none.
    int statusBefore;
    bool logout; // the session closes after the action
    bool remove; // the waiting pages take the device off their work lists
};

// The row of `operation`. A code that names no operation (NoOperation
// included) gets a row that writes the last status only, starts nothing and
// after a login closes the session and has the pages drop the device.
const Row& row(int operation);

// The step that runs after the login of `row` for a device whose reset kind
// is `resetKind`.
WorkerStep stepAfterLogin(const Row& row, int resetKind);

} // namespace OperationCatalog
