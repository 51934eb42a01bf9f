#include "support/device_work_end.h"

#include "devices/DeviceIo.h"
#include "devices/RequestThreads.h"
#include "devices/WorkPool.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

namespace vltest
{
namespace
{

constexpr int kDefaultEndWaitMs = 30000;

int endWaitMs()
{
    const int set = qEnvironmentVariableIntValue("VL_TEST_END_WAIT_MS");
    return set > 0 ? set : kDefaultEndWaitMs;
}

int remainingMs(const QDeadlineTimer& deadline)
{
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

int heldJobs(const WorkPool::Snapshot& s)
{
    return s.busy + s.queuedNormal + s.queuedPriority;
}

} // namespace

ProgramEnd endDeviceWork()
{
    // The pool as the program has it from its start; a program that never
    // used it has no job in it.
    WorkPool* pool = WorkPool::instance();
    RequestThreads* requests = RequestThreads::instance();
    const int waitMs = endWaitMs();

    ProgramEnd end;
    QDeadlineTimer settle(waitMs);
    // A pool a test stopped keeps its threads that ran a job among the
    // busy ones: only its stop below tells whether one still runs.
    const bool stoppedByATest = pool->isStopping();
    WorkPool::Snapshot left = stoppedByATest ? WorkPool::Snapshot() : pool->snapshot();
    while (heldJobs(left) != 0 && !settle.hasExpired()) {
        QThread::msleep(10);
        left = pool->snapshot();
    }
    if (heldJobs(left) != 0) {
        end.report = "the work pool still holds " + std::to_string(heldJobs(left)) + " job(s) ("
            + std::to_string(left.busy) + " running, "
            + std::to_string(left.queuedNormal + left.queuedPriority) + " queued) " + std::to_string(waitMs)
            + " ms after the last test ended: a test left work that outlives it";
    }
    if (!requests->waitForDone(remainingMs(settle))) {
        end.report += std::string(end.report.empty() ? "" : "; ") + "a request thread still runs a job "
            + std::to_string(waitMs)
            + " ms after the last test ended: a test left a request that outlives it";
    }

    // As the program ends: nothing waits on a device any more, nothing new
    // starts, the queued jobs are dropped, the running ones get the bound.
    DeviceIo::beginClose();
    requests->stop();
    const QDeadlineTimer deadline(waitMs);
    const bool poolStopped = pool->stopAndWait(waitMs);
    const bool requestsStopped = requests->stopAndWait(remainingMs(deadline));
    if (!poolStopped || !requestsStopped) {
        end.stillRunning = true;
        end.report += std::string(end.report.empty() ? "" : "; ")
            + (poolStopped ? "a request thread" : "the work pool") + " still runs a job "
            + std::to_string(waitMs)
            + " ms after the device work was cancelled: the program ends without freeing what it may use";
    }
    return end;
}

} // namespace vltest
