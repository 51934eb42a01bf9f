// The end of a test program (tests/support/device_work_end.h): a job a test
// leaves on the work pool or the request threads fails the program, and one
// still running after the cancel ends it at once, as the program's own end
// does; a program whose tests waited for their jobs ends clean. Each case
// runs one planted test of this program in a child process of its own and
// reads how that ended. And a program run by hand, without the environment
// ctest had given it, still ends on a call that waits on a device from the
// GUI thread: its main sets the guard (tests/support/test_environment.h).
#include "devices/DeviceIo.h"
#include "devices/RequestThreads.h"
#include "devices/WorkPool.h"
#include "support/qt_poll.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSemaphore>
#include <QStringList>
#include <atomic>
#include <gtest/gtest.h>

namespace program_end_test
{

// Never released: a job that takes it runs until the process ends.
QSemaphore g_never;
std::atomic<bool> g_jobDone { false };

// The planted tests, run only by the cases below, in a child.
TEST(ProgramEndPlanted, DISABLED_WaitsForItsJob)
{
    WorkPool::instance()->submit([](void*) { g_jobDone = true; }, nullptr, WorkPool::NormalQueue);
    ASSERT_TRUE(vltest::pumpUntil([] { return g_jobDone.load(); }));
}

TEST(ProgramEndPlanted, DISABLED_LeavesAJobRunning)
{
    WorkPool::instance()->submit([](void*) { g_never.acquire(); }, nullptr, WorkPool::NormalQueue);
}

TEST(ProgramEndPlanted, DISABLED_LeavesAJobWaitingOnADevice)
{
    WorkPool::instance()->submit([](void*) { DeviceIo::sleepFor(600000); }, nullptr, WorkPool::NormalQueue);
}

TEST(ProgramEndPlanted, DISABLED_LeavesARequestRunning)
{
    RequestThreads::instance()->start([] { g_never.acquire(); });
}

TEST(ProgramEndPlanted, DISABLED_CallsADeviceOnTheGuiThread)
{
    DeviceIo::check("a planted call");
}

struct Outcome {
    bool crashed = false;
    int exitCode = -1;
    QString output;
};

Outcome runPlanted(const char* test, const QStringList& unset = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : unset)
        environment.remove(name);
    // The planted job never ends by itself: a short bound keeps the case
    // cheap, and the verdict does not depend on it.
    environment.insert(QStringLiteral("VL_TEST_END_WAIT_MS"), QStringLiteral("300"));
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=ProgramEndPlanted.%1").arg(QLatin1String(test)) });
    Outcome outcome;
    if (!child.waitForFinished(300000))
        return outcome;
    outcome.crashed = child.exitStatus() != QProcess::NormalExit;
    outcome.exitCode = child.exitCode();
    outcome.output = QString::fromLocal8Bit(child.readAll());
    return outcome;
}

TEST(ProgramEnd, AJobATestLeavesFailsTheProgram)
{
    struct Case {
        const char* test;
        int exitCode;
        const char* said; // null: nothing said of the end
        bool stillRunning;
    } cases[] = {
        { "DISABLED_WaitsForItsJob", 0, nullptr, false },
        { "DISABLED_LeavesAJobRunning", 1, "the work pool still holds 1 job(s) (1 running, 0 queued)", true },
        // The cancel ends it, as it ends the program's waits at its end.
        { "DISABLED_LeavesAJobWaitingOnADevice", 1,
            "the work pool still holds 1 job(s) (1 running, 0 queued)", false },
        { "DISABLED_LeavesARequestRunning", 1, "a request thread still runs a job", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        const Outcome outcome = runPlanted(c.test);
        ASSERT_FALSE(outcome.crashed) << outcome.output.toStdString();
        ASSERT_EQ(outcome.exitCode, c.exitCode) << outcome.output.toStdString();
        // Its test itself passed: the end alone fails the program.
        EXPECT_TRUE(outcome.output.contains(QStringLiteral("[  PASSED  ] 1 test.")))
            << outcome.output.toStdString();
        if (c.said)
            EXPECT_TRUE(outcome.output.contains(QLatin1String(c.said))) << outcome.output.toStdString();
        else
            EXPECT_FALSE(outcome.output.contains(QStringLiteral("after the last test ended")))
                << outcome.output.toStdString();
        EXPECT_EQ(
            outcome.output.contains(QStringLiteral("after the device work was cancelled")), c.stillRunning)
            << outcome.output.toStdString();
    }
}

TEST(ProgramEnvironment, TheGuardEndsAProgramRunWithoutCtestsEnvironment)
{
    const Outcome outcome = runPlanted("DISABLED_CallsADeviceOnTheGuiThread",
        { QStringLiteral("VL_DEVICE_IO_GUARD"), QStringLiteral("QT_QPA_PLATFORM") });
    EXPECT_TRUE(outcome.crashed) << outcome.output.toStdString();
    EXPECT_TRUE(outcome.output.contains(
        QStringLiteral("VL_DEVICE_IO_GUARD: a planted call called on the GUI thread")))
        << outcome.output.toStdString();
}

} // namespace program_end_test
