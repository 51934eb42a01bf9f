#pragma once
// A device record whose state machine runs against fakes: every worker of
// the table is a fake that notes its run, the work pool's hook notes (and
// keeps) every task handed to it, the pages, the upload supervisor and the
// video-format record note what they are told, and logins and logouts are
// counted. Logins go to the web interface (protocol 0) with an empty user,
// which the login refuses at once with code 103 and without any traffic;
// the fixture swallows that code and counts it as one login started.
//
//   MachineFixture f;
//   f.device->operation = DeviceInfo::SetStream;
//   f.post(new QConnectEvent(101));
//   EXPECT_EQ(f.submitted, QStringList { "setStreamConfig@0" });
#include "ShellTestEnv.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/OperationCatalog.h"
#include "devices/WorkPool.h"
#include "operations/DeviceStateMachine.h"
#include "operations/WorkerTable.h"
#include "support/worker_thread.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace machine_test
{

// The steps that fake workers ran inline, by name, in order.
inline QStringList& ranSteps()
{
    static QStringList steps;
    return steps;
}

template <int Step> void fakeWorker(DeviceInfo*)
{
    ranSteps() << QLatin1String(WorkerTable::name(WorkerStep(Step)));
}

template <int... Steps> void installFakes(std::integer_sequence<int, Steps...>)
{
    (WorkerTable::setFunction(WorkerStep(Steps), &fakeWorker<Steps>), ...);
}

// A task's name: its worker's ("setStreamConfig"), or, for the task of a
// step whose end the state machine takes back, the step's name and "handed
// back" ("own action handed back" for the state machine's own).
inline QString stepNameOf(const WorkTask& task)
{
    if (task.deviceFunction == &DeviceStateMachine::runStep) {
        const auto* d = static_cast<const DeviceInfo*>(task.argument);
        const OperationCatalog::Row& row = OperationCatalog::row(d->operation.load());
        if (row.afterLogin == OperationCatalog::AfterLogin::Own)
            return QStringLiteral("own action handed back");
        return QLatin1String(WorkerTable::name(OperationCatalog::stepAfterLogin(row, d->resetKind)))
            + QStringLiteral(" handed back");
    }
    for (int i = 0; i < kWorkerStepCount; ++i) {
        if (WorkerTable::function(WorkerStep(i)) == task.deviceFunction)
            return QLatin1String(WorkerTable::name(WorkerStep(i)));
    }
    return QStringLiteral("other task");
}

// One batch page, or all the other watchers at once.
class Page : public DeviceWatcher
{
public:
    Page(QString name, QStringList* log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    void removeWorkDevice(DeviceInfo*, bool remove) override
    {
        *m_log << m_name + (remove ? QStringLiteral(" remove") : QStringLiteral(" refresh"));
    }

private:
    QString m_name;
    QStringList* m_log;
};

class Others : public SearchDeviceWatcher,
               public VideoFormatWatcher,
               public UpgradeSupervisor,
               public DeviceResultRecord
{
public:
    explicit Others(QStringList* log)
        : m_log(log)
    {
    }
    void removeWorkDevice(DeviceInfo*, bool wholeRow, bool remove) override
    {
        *m_log << QStringLiteral("search %1 %2")
                      .arg(wholeRow ? QStringLiteral("row") : QStringLiteral("cell"),
                          remove ? QStringLiteral("remove") : QStringLiteral("keep"));
    }
    void updateDeviceRow(DeviceInfo*) override { *m_log << QStringLiteral("video format row"); }
    void onDeviceUploadStarted(DeviceInfo*) override { *m_log << QStringLiteral("supervisor started"); }
    void onDeviceUploadFinished(DeviceInfo*) override { *m_log << QStringLiteral("supervisor finished"); }
    void onDeviceFailed(DeviceInfo*, int reason) override
    {
        *m_log << QStringLiteral("supervisor failed %1").arg(reason);
    }
    void fail(int code) override { *m_log << QStringLiteral("record failed %1").arg(code); }

private:
    QStringList* m_log;
};

class MachineFixture : public QObject
{
public:
    explicit MachineFixture(ShellTestOptions options = webInterface())
        : env(options)
        , device(new DeviceInfo)
        , others(&heard)
    {
        ranSteps().clear();
        installFakes(std::make_integer_sequence<int, kWorkerStepCount> {});
        WorkPool::setSubmitHook([this](const WorkTask& task, int queue) {
            if (task.deviceFunction)
                submitted << QStringLiteral("%1@%2").arg(stepNameOf(task)).arg(queue);
            else
                submitted << QStringLiteral("other task@%1").arg(queue);
            kept.push_back(task);
            return true;
        });
        device->user.clear(); // logins end at once with 103
        device->installEventFilter(this);
        QObject::connect(device.get(), &DeviceInfo::logout, this, [this] { ++logouts; });
    }
    ~MachineFixture() override
    {
        WorkPool::setSubmitHook({});
        WorkerTable::reset();
        device.reset();
        QCoreApplication::removePostedEvents(nullptr);
    }

    static ShellTestOptions webInterface()
    {
        ShellTestOptions o;
        o.curpro = 0;
        return o;
    }

    // Every watcher slot set: each batch page by its name.
    void watchAll()
    {
        const std::pair<DeviceWatcher * DeviceInfo::*, const char*> watcherSlots[] = {
            { &DeviceInfo::upgradePage, "upgrade" },
            { &DeviceInfo::importExportPage, "import" },
            { &DeviceInfo::changePasswordPage, "password" },
            { &DeviceInfo::exportExcelPage, "excel" },
            { &DeviceInfo::deviceInfoPage, "settings" },
            { &DeviceInfo::extranetSearchPage, "range" },
            { &DeviceInfo::streamConfigPage, "stream" },
            { &DeviceInfo::osdConfigPage, "osd" },
            { &DeviceInfo::recoveryPage, "recovery" },
            { &DeviceInfo::initialDevicePage, "initial" },
            { &DeviceInfo::rebootPage, "reboot" },
            { &DeviceInfo::changeDevicePage, "change" },
            { &DeviceInfo::developerPage, "developer" },
            { &DeviceInfo::autoUpgradePage, "auto" },
        };
        for (const auto& slot : watcherSlots) {
            pages.push_back(std::make_unique<Page>(QLatin1String(slot.second), &heard));
            (*device).*(slot.first) = pages.back().get();
        }
        device->searchPage = &others;
        device->videoFormatPage = &others;
    }
    // One page only.
    void watch(DeviceWatcher* DeviceInfo::*slot, const char* name)
    {
        pages.push_back(std::make_unique<Page>(QLatin1String(name), &heard));
        (*device).*slot = pages.back().get();
    }

    // Posts the event to the device and handles what follows from it.
    void post(QEvent* event)
    {
        QCoreApplication::postEvent(device.get(), event);
        // Twice: what the first delivery posts (a refused login) too.
        QCoreApplication::sendPostedEvents(device.get());
        QCoreApplication::sendPostedEvents(device.get());
    }

    // Runs `work` (a worker called directly) as a pool thread would: the
    // program's workers never run on the GUI thread, where the test's body
    // runs (devices/DeviceIo.h). Then delivers what it posted here (the
    // logout's signal).
    template <class Work> auto onWorker(Work work) -> decltype(work())
    {
        if constexpr (std::is_void_v<decltype(work())>) {
            vltest::offGuiThread(std::move(work));
            QCoreApplication::sendPostedEvents(this);
        } else {
            auto result = vltest::offGuiThread(std::move(work));
            QCoreApplication::sendPostedEvents(this);
            return result;
        }
    }

    // Runs the tasks kept from the pool so far, in order, on a thread of
    // their own (as the pool would: a worker may call a transport, which
    // the GUI thread never does), then handles what they posted.
    void runKept()
    {
        std::vector<WorkTask> tasks;
        tasks.swap(kept);
        std::thread worker([&tasks] {
            for (const WorkTask& t : tasks)
                t.run();
        });
        worker.join();
        // Their ends, and the logouts' signals queued here.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    void clearJournals()
    {
        heard.clear();
        submitted.clear();
        ranSteps().clear();
        logouts = 0;
        logins = 0;
    }

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == ConnectEvent) {
            auto* c = static_cast<QConnectEvent*>(e);
            // The refusal of a login this fixture made impossible.
            if (c->code == 103 && c->login != 0) {
                ++logins;
                return true;
            }
        }
        return false;
    }

    ShellTestEnv env;
    std::unique_ptr<DeviceInfo> device;
    QStringList heard; // pages, supervisor, record
    QStringList submitted; // "step@queue"
    std::vector<WorkTask> kept; // the tasks handed to the pool, not run
    int logouts = 0;
    int logins = 0;
    std::vector<std::unique_ptr<Page>> pages;
    Others others;
};

} // namespace machine_test
