// The batch upgrade's supervisor with its clock stepped by hand (MockClock)
// and its searcher's passes played by a fake search: the statuses that end
// a device's upload and pass its slot on, the upload budget of a device
// that never reports, the countdown over rebooting and searching, what a
// search finds (a new version, the same one, nothing, a MAC spelled
// otherwise, an answer in a pass that outlasts the search period), the
// searcher's life, failures in every phase, reports from other threads, an
// upload whose answer did not confirm it settled by the version found, the
// end of a batch, of a close and of the supervisor with their workbook, and
// a batch killed halfway whose ended devices' rows reach the next save.
#include "MockClock.h"
#include "QtPrinters.h"
#include "ShellTestEnv.h"
#include "XlsxTool.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "search/DeviceSearcher.h"
#include "search/SearchTransport.h"
#include "shell/TextTable.h"
#include "support/ThreadedSearch.h"
#include "support/qt_poll.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradeResultChecker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace test_upgrade_manager
{

using D = DeviceInfo;
using Task = UpgradeTask;

namespace
{

QString macOf(int i)
{
    return QStringLiteral("aa:bb:cc:dd:ee:%1").arg(i, 2, 10, QLatin1Char('0'));
}

// A multicast answer of a device back on the network.
std::string answer(const QString& mac, const QString& ip, const QString& version)
{
    return QStringLiteral(R"({"wired ip":"%1","mac":"%2","dev name":"Back","software":"%3",)"
                          R"("web port":80,"media port":9000,"activated":true})")
        .arg(ip, mac, version)
        .toStdString();
}

// What the supervisor messages to the debug output (the searcher's thread
// may write there too).
struct DebugLines {
    DebugLines()
    {
        {
            std::lock_guard<std::mutex> hold(lock());
            lines().clear();
        }
        m_previous = qInstallMessageHandler(&DebugLines::handle);
    }
    ~DebugLines() { qInstallMessageHandler(m_previous); }
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> hold(lock());
        lines() << text;
    }
    QStringList matching(const QString& part) const
    {
        std::lock_guard<std::mutex> hold(lock());
        return lines().filter(part);
    }

private:
    QtMessageHandler m_previous;
};

// One supervisor with `count` devices (MACs aa:bb:cc:dd:ee:01 on, version
// V1.0.0), a manual clock and a fake search. The devices' logins are
// refused at once (no user) and the refusals swallowed: a slot handed to a
// device only counts as a login begun.
class Batch : public QObject
{
public:
    explicit Batch(int count, int slotCount = 30, const ShellTestOptions& options = {})
        : env(options)
        , clock(MockClock::Manual)
        , install(&search)
    {
        resetSlots();
        for (int i = 1; i <= count; ++i) {
            auto d = std::make_unique<D>();
            copyRecordText(d->searchRecord.sdk.mac_addr, macOf(i).toLatin1());
            copyRecordText(d->searchRecord.sdk.ip, QStringLiteral("192.168.1.%1").arg(i).toLatin1());
            copyRecordText(d->searchRecord.sdk.device_version, "V1.0.0");
            copyRecordText(d->searchRecord.sdk.serialnum, QStringLiteral("SN%1").arg(i).toLatin1());
            d->user.clear();
            d->operation = D::Upgrade;
            d->installEventFilter(this);
            devices.push_back(std::move(d));
        }
        manager = std::make_unique<UpgradeManager>();
        QObject::connect(manager.get(), &UpgradeManager::phaseChanged, manager.get(), [this](Task* t) {
            phases.push_back({ t->device, t->phase });
            seen[t->device] = *t;
            onGuiThread = onGuiThread && QThread::currentThread() == thread();
        });
        QObject::connect(
            manager.get(), &UpgradeManager::batchFinished, manager.get(), [this] { ++finished; });
        QList<D*> list;
        for (auto& d : devices)
            list << d.get();
        EXPECT_TRUE(manager->startBatch(list, &page));
        D::maxUpgradingCount = slotCount;
    }
    ~Batch() override
    {
        manager.reset();
        resetSlots();
        for (auto& d : devices)
            QCoreApplication::removePostedEvents(d.get());
    }

    // The batches ended, once the last one's rows are saved: its end comes
    // from the save's worker through the event loop.
    int finishedOnceSaved()
    {
        EXPECT_TRUE(vltest::pumpUntil([this] { return !manager->isSaving(); }));
        return finished;
    }

    static void resetSlots()
    {
        D::clearUpgradeQueue();
        QMutexLocker lock(&D::upgradeMutex);
        D::upgradingCount = 0;
    }
    static int slotsInUse()
    {
        QMutexLocker lock(&D::upgradeMutex);
        return D::upgradingCount;
    }

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == ConnectEvent) {
            ++logins[static_cast<D*>(o)];
            return true;
        }
        return false;
    }

    D* at(int i) const { return devices.at(std::size_t(i)).get(); }
    // The logins device i began (its refusals delivered first).
    int loginsOf(int i)
    {
        QCoreApplication::sendPostedEvents();
        return logins[at(i)];
    }
    Task* task(int i) const { return manager->findTask(at(i)); }
    int phase(int i) const { return task(i) ? task(i)->phase : -1; }

    // Device i takes a slot, logs in, uploads the whole image: Rebooting.
    void upload(int i)
    {
        D::queueForUploadSlot(at(i));
        manager->onDeviceUploadStarted(at(i));
        at(i)->setStatus(DeviceStatus::UploadFinished);
    }
    void seconds(int s) { clock.advance(qint64(s) * 1000); }
    // The searcher has started pass `n` (counted from 1).
    bool passStarted(int n)
    {
        return vltest::pumpUntil([&] { return search.starts() >= n; });
    }
    // Answers and ends the running pass; true once its end reached the
    // supervisor.
    bool endPass(
        const std::vector<std::string>& answers, const std::vector<VLNET_SEARCH_DEV_RSP>& lanAnswers = {})
    {
        search.answerAndEnd(answers, lanAnswers);
        return vltest::pumpUntil([&] { return !manager->isSearchPassRunning(); });
    }
    // The workbook rows written so far (header apart), as text by column.
    std::vector<QStringList> workbookRows() const
    {
        const QString folder = env.dataDir() + QLatin1Char('/') + UpgradeResultChecker::kRecordsFolder;
        const QStringList files = QDir(folder).entryList({ QStringLiteral("*.xlsx") });
        EXPECT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString();
        if (files.size() != 1)
            return {};
        const QVector<xlsx::Sheet> sheets
            = xlsx::sheets(xlsx::dump(folder + QLatin1Char('/') + files.first()));
        std::vector<QStringList> rows;
        if (sheets.isEmpty())
            return rows;
        for (int r = 2; r <= sheets.first().lastRow(); ++r) {
            QStringList row;
            for (int c = 1; c <= 11; ++c)
                row << sheets.first().value(r, c).toString();
            rows.push_back(row);
        }
        return rows;
    }

    struct Page : UpgradeBatchPage {
        void updateDevice(DeviceInfo* device) override { countdowns[device].push_back(device->countdown); }
        std::map<DeviceInfo*, std::vector<int>> countdowns;
    };

    ShellTestEnv env;
    MockClock clock;
    ThreadedSearch search;
    SearchTransport::ScopedInstall install;
    std::vector<std::unique_ptr<D>> devices; // outlive the supervisor
    Page page;
    std::unique_ptr<UpgradeManager> manager;
    std::vector<std::pair<D*, int>> phases;
    // Each device's task as its last phase change left it (also once the
    // batch has ended).
    std::map<D*, Task> seen;
    bool onGuiThread = true;
    int finished = 0;
    std::map<QObject*, int> logins;
};

} // namespace

TEST(UpgradeManager, EachFailureStatusEndsTheTaskWithItsReasonAndPassesTheSlotOn)
{
    struct Row {
        int status;
        int reason;
    };
    const Row failures[] = { { 1, 7 }, { 2, 14 }, { 3, 15 }, { 6, 9 }, { 7, 8 }, { 9, 9 }, { 10, 10 },
        { 11, 11 }, { 13, 12 }, { 14, 9 }, { 17, 3 }, { 26, 7 }, { 28, 7 } };
    for (const Row& row : failures) {
        for (const bool uploading : { false, true }) {
            SCOPED_TRACE(
                testing::Message() << "status " << row.status << (uploading ? " uploading" : " queued"));
            Batch b(2, 1);
            D::queueForUploadSlot(b.at(0));
            D::queueForUploadSlot(b.at(1));
            ASSERT_TRUE(b.at(1)->uploadSlotQueued.load());
            if (uploading)
                b.manager->onDeviceUploadStarted(b.at(0));
            EXPECT_EQ(b.phase(0), uploading ? Task::Uploading : Task::Queued);

            b.at(0)->setStatus(row.status);
            EXPECT_EQ(b.phase(0), Task::Failed);
            EXPECT_EQ(b.task(0)->failCode, row.reason);
            EXPECT_EQ(b.task(0)->info->result, QStringLiteral("Failed"));
            EXPECT_EQ(b.task(0)->info->reason, b.task(0)->info->reasonText(row.reason));
            EXPECT_FALSE(b.at(0)->uploadSlotHeld.load());
            EXPECT_FALSE(b.at(0)->isBusy()) << "the task is closed";
            EXPECT_TRUE(b.at(1)->uploadSlotHeld.load()) << "the slot passed on";
            EXPECT_EQ(b.loginsOf(1), 1);
            EXPECT_EQ(Batch::slotsInUse(), 1);
            EXPECT_EQ(b.phase(1), Task::Queued);
        }
    }
    // Statuses that end nothing reach no supervisor function.
    for (const int status : { 4, 5, 12, 15, 16, 18, 19 }) {
        SCOPED_TRACE(status);
        Batch b(1, 1);
        D::queueForUploadSlot(b.at(0));
        b.at(0)->setStatus(status);
        EXPECT_EQ(b.phase(0), Task::Queued);
        EXPECT_TRUE(b.at(0)->uploadSlotHeld.load());
        EXPECT_TRUE(b.at(0)->isBusy());
    }
}

TEST(UpgradeManager, ADeviceHoldingASlotWithoutAReportFailsWhenItsBudgetPasses)
{
    const int budget = UpgradeManager::kUploadBudgetSeconds;
    ASSERT_EQ(budget, 30 * 60);
    {
        SCOPED_TRACE("the batch's only device, queued with its slot, never logs in");
        Batch b(1, 1);
        D::queueForUploadSlot(b.at(0));
        EXPECT_TRUE(b.manager->masterTimer()->isActive()) << "ticks from the start of the batch";
        // The first tick sees the slot: the budget counts from there.
        b.seconds(budget);
        EXPECT_EQ(b.phase(0), Task::Queued);
        EXPECT_TRUE(b.phases.empty()) << "ticks within the budget change nothing";
        EXPECT_EQ(b.finished, 0);
        b.seconds(1);
        ASSERT_EQ(b.finishedOnceSaved(), 1) << "failed at the budget, and the batch ended with it";
        EXPECT_EQ(b.phases, (std::vector<std::pair<D*, int>> { { b.at(0), Task::Failed } }));
        EXPECT_EQ(Batch::slotsInUse(), 0);
        EXPECT_FALSE(b.at(0)->isBusy());
        const std::vector<QStringList> rows = b.workbookRows();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(
            rows[0].mid(9), (QStringList { QStringLiteral("Failed"), QStringLiteral("Upload failed.") }));
    }
    {
        SCOPED_TRACE("an upload that never ends; the next device's budget counts from its own slot");
        Batch b(2, 1);
        b.seconds(10);
        D::queueForUploadSlot(b.at(0));
        D::queueForUploadSlot(b.at(1));
        b.manager->onDeviceUploadStarted(b.at(0));
        b.seconds(budget + 1);
        EXPECT_EQ(b.phase(0), Task::Failed);
        EXPECT_EQ(b.task(0)->failCode, int(UploadFailed));
        EXPECT_EQ(b.phase(1), Task::Queued) << "waiting in the queue uses no budget";
        EXPECT_TRUE(b.at(1)->uploadSlotHeld.load());
        EXPECT_EQ(b.loginsOf(1), 1);
        b.seconds(budget - 2);
        EXPECT_EQ(b.phase(1), Task::Queued);
        b.seconds(1);
        EXPECT_EQ(b.seen[b.at(1)].phase, Task::Failed);
        EXPECT_EQ(Batch::slotsInUse(), 0);
        EXPECT_FALSE(b.manager->masterTimer()->isActive())
            << "the tick that ended the last task ends the batch";
        EXPECT_EQ(b.finishedOnceSaved(), 1);
    }
}

TEST(UpgradeManager, TheCountdownRunsFrom300ThroughTheSearchTo0AndTheDeviceTimesOut)
{
    Batch b(1);
    b.upload(0);
    EXPECT_EQ(b.phase(0), Task::Rebooting);
    EXPECT_EQ(b.task(0)->phaseTimeout, 300);
    EXPECT_EQ(b.at(0)->countdown.load(), 300);
    EXPECT_FALSE(b.at(0)->uploadSlotHeld.load()) << "the slot goes with the end of the upload";

    b.seconds(119);
    EXPECT_EQ(b.phase(0), Task::Rebooting);
    EXPECT_EQ(b.manager->searcher(), nullptr);
    b.seconds(1);
    EXPECT_EQ(b.phase(0), Task::Searching);
    EXPECT_EQ(b.task(0)->phaseTimeout, 180);
    ASSERT_NE(b.manager->searcher(), nullptr);
    EXPECT_NE(b.manager->searcher()->thread(), QThread::currentThread());
    // Passes that find nothing.
    b.seconds(5);
    ASSERT_TRUE(b.passStarted(1));
    ASSERT_TRUE(b.endPass({ answer(macOf(7), QStringLiteral("192.168.1.7"), QStringLiteral("V2")) }));
    b.seconds(179 - 5);
    EXPECT_EQ(b.phase(0), Task::Searching);
    b.seconds(1);
    // Timed out, and with that the batch's end at the same tick.
    const Task& last = b.seen[b.at(0)];
    EXPECT_EQ(last.phase, Task::TimedOut);
    EXPECT_EQ(last.failCode, 0);
    EXPECT_EQ(last.info->reason, QStringLiteral("Search failed after %1 seconds."));
    EXPECT_EQ(b.finishedOnceSaved(), 1);
    EXPECT_EQ(b.manager->searcher(), nullptr);
    EXPECT_FALSE(b.at(0)->isBusy());

    std::vector<int> expected;
    for (int c = 299; c >= 0; --c)
        expected.push_back(c);
    EXPECT_EQ(b.page.countdowns[b.at(0)], expected);
}

// A device answers with its old version while it still flashes: it stays
// in the search until it shows a new version or its window ends.
TEST(UpgradeManager, AFoundDeviceCompletesWithItsNewRecordOrFailsWithTheSameVersionAtItsWindowsEnd)
{
    Batch b(4);
    DebugLines debug;
    for (int i = 0; i < 4; ++i)
        b.upload(i);
    b.seconds(120);
    ASSERT_NE(b.manager->searcher(), nullptr);
    b.seconds(5);
    ASSERT_TRUE(b.passStarted(1));
    // Other spellings of the MACs the devices were listed with (case,
    // separators): the answers still find their tasks.
    ASSERT_TRUE(b.endPass(
        { answer(QStringLiteral("AA-BB-CC-DD-EE-02"), QStringLiteral("10.0.0.2"), QStringLiteral("V1.0.0")),
            answer(QStringLiteral("AA:BB:CC:DD:EE:01"), QStringLiteral("10.0.0.1"), QStringLiteral("V1.0.1")),
            answer(macOf(3), QStringLiteral("192.168.1.3"), QStringLiteral("V1.0.0")) }));

    EXPECT_EQ(b.phase(0), Task::Completed);
    EXPECT_EQ(b.task(0)->newVersion, QStringLiteral("V1.0.1"));
    EXPECT_EQ(b.at(0)->software(), QStringLiteral("V1.0.1")) << "the search record is the new one";
    EXPECT_EQ(b.at(0)->ip(), QStringLiteral("10.0.0.1"));
    // Seen with their old versions: still searched, not failed.
    for (const int i : { 1, 2 }) {
        EXPECT_EQ(b.phase(i), Task::Searching) << i;
        EXPECT_EQ(b.task(i)->newVersion, QStringLiteral("V1.0.0")) << i;
        EXPECT_FALSE(b.task(i)->info->finished) << i;
    }
    EXPECT_EQ(b.at(1)->ip(), QStringLiteral("192.168.1.2")) << "kept";
    EXPECT_EQ(b.phase(3), Task::Searching);
    ASSERT_NE(b.manager->searcher(), nullptr) << "devices are still searched";

    // Device 2 is back with its new firmware a pass later.
    b.seconds(5);
    ASSERT_TRUE(b.passStarted(2));
    ASSERT_TRUE(b.endPass({ answer(macOf(3), QStringLiteral("192.168.1.3"), QStringLiteral("V1.0.2")),
        answer(macOf(2), QStringLiteral("10.0.0.2"), QStringLiteral("V1.0.0")) }));
    EXPECT_EQ(b.phase(2), Task::Completed);
    EXPECT_EQ(b.at(2)->software(), QStringLiteral("V1.0.2"));
    EXPECT_EQ(b.phase(1), Task::Searching);

    b.seconds(169);
    EXPECT_EQ(b.phase(1), Task::Searching);
    EXPECT_EQ(b.phase(3), Task::Searching);
    b.seconds(1);
    EXPECT_EQ(b.seen[b.at(1)].phase, Task::Failed);
    EXPECT_EQ(b.seen[b.at(3)].phase, Task::TimedOut);
    ASSERT_EQ(b.finishedOnceSaved(), 1);
    EXPECT_EQ(debug.matching(QStringLiteral("[UpgradeManager] Batch finished:")),
        QStringList { QStringLiteral("[UpgradeManager] Batch finished: completed: 2 timeout: 1 failed: 1") });
    EXPECT_TRUE(
        b.env.logTail(QStringLiteral("onSearched"))
            .contains(QStringLiteral("aa:bb:cc:dd:ee:02 found with its old version V1.0.0; searched on")));

    // The rows keep the MAC as the device was listed; the new version is
    // filled for the devices found.
    const std::vector<QStringList> rows = b.workbookRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], macOf(1));
    EXPECT_EQ(rows[0].mid(5, 2), (QStringList { QStringLiteral("V1.0.0"), QStringLiteral("V1.0.1") }));
    EXPECT_EQ(rows[0].mid(9), (QStringList { QStringLiteral("Succeed"), QString() }));
    EXPECT_EQ(rows[1].mid(5, 2), (QStringList { QStringLiteral("V1.0.0"), QStringLiteral("V1.0.0") }));
    EXPECT_EQ(rows[1].mid(9),
        (QStringList {
            QStringLiteral("Failed"), QStringLiteral("Unexcepted device version (version not changed).") }));
    EXPECT_EQ(rows[2].mid(5, 2), (QStringList { QStringLiteral("V1.0.0"), QStringLiteral("V1.0.2") }));
    EXPECT_EQ(rows[2][9], QStringLiteral("Succeed"));
    EXPECT_EQ(rows[3].mid(5, 2), (QStringList { QStringLiteral("V1.0.0"), QString() }));
    EXPECT_EQ(rows[3].mid(9),
        (QStringList { QStringLiteral("Failed"), QStringLiteral("Search failed after %1 seconds.") }));
}

// Devices that VLNet's search listed with their names cut come back: the
// multicast answer gives the table the whole name, VLNet's the cut again.
TEST(UpgradeManager, AMulticastAnswerAfterTheRebootGivesTheWholeName)
{
    // "7" and 15 Chinese characters: VLNet's 36 bytes end inside the 12th.
    const QByteArray name = "7" + QString::fromUtf8(u8"仓库东门停车场入口北侧枪机摄像").toUtf8();
    const QString cut = QString::fromUtf8(name.left(34)) + kAnswerCutMark;
    Batch b(2);
    for (int i = 0; i < 2; ++i) {
        std::memcpy(b.at(i)->searchRecord.sdk.device_name, name.constData(), 36);
        ASSERT_EQ(b.at(i)->devName(), cut);
        b.upload(i);
    }
    b.seconds(125);
    ASSERT_TRUE(b.passStarted(1));
    VLNET_SEARCH_DEV_RSP lan
        = FakeSearch::lanRecord("192.168.1.2", macOf(2).toStdString(), name.toStdString());
    copyRecordText(lan.device_version, "V2");
    ASSERT_TRUE(b.endPass({ QStringLiteral(R"({"wired ip":"192.168.1.1","mac":"%1","dev name":"%2",)"
                                           R"("software":"V2","activated":true})")
                                  .arg(macOf(1), QString::fromUtf8(name))
                                  .toStdString() },
        { lan }));
    ASSERT_EQ(b.phase(0), Task::Completed);
    ASSERT_EQ(b.phase(1), Task::Completed);
    EXPECT_EQ(b.at(0)->devName(), QString::fromUtf8(name));
    EXPECT_EQ(b.at(1)->devName(), cut);
}

TEST(UpgradeManager, APassThatOutlastsTheSearchPeriodIsHeardOut)
{
    Batch b(1);
    b.upload(0);
    b.seconds(120 + 5);
    ASSERT_TRUE(b.passStarted(1));
    // The pass still runs at the next search ticks: no new start may end it.
    b.seconds(12);
    QMetaObject::invokeMethod(
        b.manager->searcher(), [] {}, Qt::BlockingQueuedConnection); // what was queued there has run
    EXPECT_EQ(b.search.starts(), 1);
    ASSERT_TRUE(b.endPass({ answer(macOf(1), QStringLiteral("192.168.1.1"), QStringLiteral("V2")) }));
    EXPECT_EQ(b.phase(0), Task::Completed);
}

TEST(UpgradeManager, ANewPassStartsOnlyAfterTheLastOneEnded)
{
    Batch b(1);
    b.upload(0);
    b.seconds(120 + 4);
    EXPECT_EQ(b.search.starts(), 0) << "the first pass 5 s after the search began";
    b.seconds(1);
    ASSERT_TRUE(b.passStarted(1));
    ASSERT_TRUE(b.endPass({}));
    b.seconds(5);
    ASSERT_TRUE(b.passStarted(2));
    ASSERT_TRUE(b.endPass({}));
    EXPECT_EQ(b.phase(0), Task::Searching);
}

TEST(UpgradeManager, AFailureWhileRebootingOrSearchingFailsWithItsOwnCode)
{
    for (const int phase : { Task::Rebooting, Task::Searching }) {
        SCOPED_TRACE(phase);
        Batch b(2, 1);
        b.upload(0);
        D::queueForUploadSlot(b.at(1));
        ASSERT_TRUE(b.at(1)->uploadSlotHeld.load());
        if (phase == Task::Searching)
            b.seconds(120);
        ASSERT_EQ(b.phase(0), phase);
        b.at(0)->setStatus(DeviceStatus::FirmwareMismatch);
        EXPECT_EQ(b.phase(0), Task::Failed);
        EXPECT_EQ(b.task(0)->failCode, int(FileNotMatching));
        EXPECT_EQ(b.task(0)->info->reason, QStringLiteral("Upgrade file dose not match with the device."));
        EXPECT_TRUE(b.at(1)->uploadSlotHeld.load()) << "the other device keeps its slot";
        EXPECT_EQ(Batch::slotsInUse(), 1);
        b.seconds(1);
        EXPECT_EQ(b.manager->searcher(), nullptr) << "nothing is searched any more";
    }
}

TEST(UpgradeManager, ASecondFailureChangesNothingAndReleasesNoSecondSlot)
{
    Batch b(3, 2);
    for (int i = 0; i < 3; ++i)
        D::queueForUploadSlot(b.at(i));
    b.manager->onDeviceFailed(b.at(0), LoginFailed);
    EXPECT_TRUE(b.at(2)->uploadSlotHeld.load());
    EXPECT_EQ(Batch::slotsInUse(), 2);
    const std::size_t phases = b.phases.size();

    b.manager->onDeviceFailed(b.at(0), UploadDisconnected);
    b.at(0)->setStatus(DeviceStatus::UpgradeFailed);
    EXPECT_EQ(Batch::slotsInUse(), 2);
    EXPECT_TRUE(b.at(1)->uploadSlotHeld.load());
    EXPECT_TRUE(b.at(2)->uploadSlotHeld.load());
    EXPECT_EQ(b.task(0)->failCode, int(LoginFailed));
    EXPECT_EQ(b.task(0)->info->reason, QStringLiteral("Login failed."));
    EXPECT_EQ(b.phases.size(), phases);
}

TEST(UpgradeManager, ASecondBatchIsRefusedWhileOneRuns)
{
    Batch b(2);
    D other;
    EXPECT_FALSE(b.manager->startBatch({ &other }, nullptr));
    EXPECT_EQ(b.manager->tasks().size(), 2);
    EXPECT_EQ(b.manager->findTask(&other), nullptr);
    EXPECT_EQ(b.manager->checker()->records().size(), 2);
    EXPECT_EQ(other.upgradeManager, nullptr);
    EXPECT_FALSE(other.isBusy());
}

TEST(UpgradeManager, AnEmptyBatchEndsAtOnceAndADeviceListedTwiceGetsOneTask)
{
    ShellTestEnv env;
    MockClock clock(MockClock::Manual);
    D device;
    UpgradeManager manager;
    int finished = 0;
    QObject::connect(&manager, &UpgradeManager::batchFinished, [&] { ++finished; });
    EXPECT_TRUE(manager.startBatch({}, nullptr));
    EXPECT_EQ(finished, 1) << "a page waiting for the end would wait for good";
    EXPECT_FALSE(manager.isRunning());

    EXPECT_TRUE(manager.startBatch({ &device, &device }, nullptr));
    EXPECT_EQ(manager.tasks().size(), 1);
    EXPECT_EQ(device.openUpgradeTasks.load(), 1);
    manager.onDeviceFailed(&device, LoginFailed);
    clock.advance(1000);
    EXPECT_TRUE(vltest::pumpUntil([&] { return !manager.isSaving(); }));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(device.openUpgradeTasks.load(), 0);
}

TEST(UpgradeManager, ABatchWhoseLoginsAllFailEndsAtTheFirstTickAfterTheLastReport)
{
    Batch b(3);
    b.at(0)->setStatus(DeviceStatus::LoginFailed);
    b.clock.advance(1500);
    EXPECT_EQ(b.finished, 0);
    b.at(1)->setStatus(DeviceStatus::WrongUserOrPassword);
    b.at(2)->setStatus(DeviceStatus::LoginRefused);
    b.clock.advance(499);
    EXPECT_EQ(b.finished, 0);
    b.clock.advance(1);
    ASSERT_EQ(b.finishedOnceSaved(), 1);
    EXPECT_TRUE(b.manager->tasks().isEmpty());
    EXPECT_FALSE(b.manager->masterTimer()->isActive());
    const std::vector<QStringList> rows = b.workbookRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][10], QStringLiteral("Login failed."));
    EXPECT_EQ(rows[1][10], QStringLiteral("Username or password error."));
    EXPECT_EQ(rows[2][10], QStringLiteral("Login failed."));

    // The next batch starts afresh.
    EXPECT_TRUE(b.manager->startBatch({ b.at(0) }, nullptr));
    EXPECT_EQ(b.phase(0), Task::Queued);
    EXPECT_TRUE(b.at(0)->isBusy());
}

TEST(UpgradeManager, TheSearcherLivesOnlyWhileADeviceIsSearched)
{
    Batch b(2);
    b.upload(0);
    b.seconds(60);
    b.upload(1);
    b.seconds(60);
    ASSERT_EQ(b.phase(0), Task::Searching);
    const QPointer<DeviceSearcher> first = b.manager->searcher();
    ASSERT_TRUE(first);
    b.seconds(5);
    ASSERT_TRUE(b.passStarted(1));
    ASSERT_TRUE(b.endPass({ answer(macOf(1), QStringLiteral("192.168.1.1"), QStringLiteral("V2")) }));
    EXPECT_EQ(b.phase(0), Task::Completed);
    EXPECT_EQ(b.manager->searcher(), nullptr) << "device 2 still reboots";
    EXPECT_FALSE(b.manager->searchTimer()->isActive());
    EXPECT_TRUE(vltest::pumpUntil([&] { return first.isNull(); })) << "deleted on its thread";

    b.seconds(55);
    ASSERT_EQ(b.phase(1), Task::Searching);
    ASSERT_NE(b.manager->searcher(), nullptr) << "a searcher of its own";
    b.seconds(5);
    ASSERT_TRUE(b.passStarted(2));
    ASSERT_TRUE(b.endPass({ answer(macOf(2), QStringLiteral("192.168.1.2"), QStringLiteral("V2")) }));
    EXPECT_EQ(b.phase(1), Task::Completed);
    EXPECT_EQ(b.manager->searcher(), nullptr);
}

// Why a device's upload failed is one reason on its row and in the day's
// workbook: the device's verdict on the image (no firmware, firmware for
// another model, a damaged one), whichever step it gave it in, says that
// verdict; a refused upgrade token says so, with the device's word; a token
// step without an answer says the device did not respond; an upload
// answered with an HTTP error status says the status, with the device's
// word; only an upload that ended without a word from the device is the
// interrupted one. The row says it in the language's words, the workbook
// in English (a device's word in the English of its text, where it has
// one).
TEST(UpgradeManager, AFailedUploadsReasonIsTheSameOnTheRowAndInTheWorkbook)
{
    using Refusal = D::UploadRefusal;
    struct Case {
        const char* what;
        int status;
        int step;
        int httpStatus;
        const char* word; // the device's "result"
        const char* workbook;
        QString (*row)();
    };
    const char* const dropped = "Upload disconnected, maybe file is incompatible to the device.";
    const Case cases[] = {
        { "a file that is no firmware", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 400,
            "invalid_firmware", "Invalid upgrade file.", [] { return TextTable::text(26); } },
        { "firmware for another model", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 400,
            "firmware_mismatch", "Upgrade file dose not match with the device.",
            [] { return TextTable::text(28); } },
        { "a damaged image", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 400, "firmware_damaged",
            "Read upgrade file failed.", [] { return TextTable::text(25); } },
        { "a head the token step refused", DeviceStatus::UploadInterrupted, Refusal::TokenStep, 200,
            "upgrade_head_mismatch", "Invalid upgrade file.", [] { return TextTable::text(26); } },
        { "a refused token", DeviceStatus::UploadInterrupted, Refusal::TokenStep, 200, "",
            "Upgrade token refused.", [] { return TextTable::text(UpgradeDeviceInfo::kTokenRefusedText); } },
        { "a token refused with the device's word", DeviceStatus::UploadInterrupted, Refusal::TokenStep, 403,
            "auth_failed", "Upgrade token refused: Authentication failed.",
            [] {
                return TextTable::text(UpgradeDeviceInfo::kTokenRefusedText) + QStringLiteral(": ")
                    + TextTable::text(275);
            } },
        { "a token refused with a word without a text", DeviceStatus::UploadInterrupted, Refusal::TokenStep,
            200, "busy", "Upgrade token refused: busy.",
            [] { return TextTable::text(UpgradeDeviceInfo::kTokenRefusedText) + QStringLiteral(": busy"); } },
        { "no answer to the token step", DeviceStatus::UploadInterrupted, Refusal::TokenStep, 0, "",
            "No response from the device.", [] { return TextTable::text(271); } },
        { "an HTTP 500 without a word", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 500, "",
            "Upload refused with HTTP status 500.",
            [] { return TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(500); } },
        { "an HTTP 500 saying success", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 500, "success",
            "Upload refused with HTTP status 500.",
            [] { return TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(500); } },
        { "an HTTP 500 with the device's word", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 500,
            "internal_error", "Upload refused with HTTP status 500: internal_error.",
            [] {
                return TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(500)
                    + QStringLiteral(": internal_error");
            } },
        { "an upload refused for its token", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 403,
            "invalid_upgrade_token", "Upload refused with HTTP status 403: invalid_upgrade_token.",
            [] {
                return TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(403)
                    + QStringLiteral(": invalid_upgrade_token");
            } },
        { "an upload refused with auth_failed", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 401,
            "auth_failed", "Upload refused with HTTP status 401: Authentication failed.",
            [] {
                return TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(401) + QStringLiteral(": ")
                    + TextTable::text(275);
            } },
        { "auth_failed without an HTTP error", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 200,
            "auth_failed", "Authentication failed.", [] { return TextTable::text(275); } },
        { "an unknown word without an HTTP error", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 200,
            "busy", "busy", [] { return QStringLiteral("busy"); } },
        { "a dropped upload", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 0, "", dropped,
            [] { return TextTable::text(22); } },
        { "an answer saying success", DeviceStatus::UploadInterrupted, Refusal::UploadStep, 200, "success",
            dropped, [] { return TextTable::text(22); } },
        { "a failure before any request", DeviceStatus::UploadInterrupted, Refusal::NoStep, 0, "", dropped,
            [] { return TextTable::text(22); } },
        { "no firmware over VLNet", DeviceStatus::FirmwareInvalid, Refusal::NoStep, 0, "",
            "Invalid upgrade file.", [] { return TextTable::text(26); } },
        { "another model over VLNet", DeviceStatus::FirmwareMismatch, Refusal::NoStep, 0, "",
            "Upgrade file dose not match with the device.", [] { return TextTable::text(28); } },
        { "a failed login after a refused upload", DeviceStatus::LoginFailed, Refusal::UploadStep, 400,
            "invalid_firmware", "Login failed.", [] { return TextTable::text(16); } },
    };
    std::map<std::string, std::pair<QString, QString>> said; // by case: the row's and the workbook's
    QSet<QString> rows;
    QSet<QString> workbooks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Batch b(1, 1);
        const QString row = c.row();
        const QString workbook = QString::fromUtf8(c.workbook);
        ASSERT_FALSE(row.isEmpty());
        D::queueForUploadSlot(b.at(0));
        b.manager->onDeviceUploadStarted(b.at(0));
        b.at(0)->uploadRefusal = { c.step,
            DeviceWeb::answerOf(
                c.httpStatus, QJsonObject { { QStringLiteral("result"), QLatin1String(c.word) } }) };
        b.at(0)->setStatus(c.status);
        ASSERT_EQ(b.phase(0), Task::Failed);
        const QString shown = b.task(0)->reasonShown();
        EXPECT_EQ(shown, row);
        EXPECT_EQ(b.task(0)->info->reason, workbook);
        b.seconds(1);
        ASSERT_EQ(b.finishedOnceSaved(), 1);
        const std::vector<QStringList> written = b.workbookRows();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].mid(9), (QStringList { QStringLiteral("Failed"), workbook }));
        said[c.what] = { shown, written[0].value(10) };
        rows.insert(row);
        workbooks.insert(workbook);
    }
    // A refused token, an upload answered 500 and a dropped upload each read
    // their own way, on the row as in the workbook.
    const char* const kinds[] = { "a refused token", "an HTTP 500 without a word", "a dropped upload" };
    for (const char* one : kinds) {
        for (const char* other : kinds) {
            if (one == other)
                continue;
            EXPECT_NE(said[one].first, said[other].first) << one << " / " << other;
            EXPECT_NE(said[one].second, said[other].second) << one << " / " << other;
        }
    }
    // And so does every other reason: no firmware, another model, a damaged
    // image, a token refused with a word, no answer to the token step, a
    // 500 with a word, a refused token of the upload, auth_failed with and
    // without an HTTP error, an unknown word, a failed login.
    EXPECT_EQ(rows.size(), 15);
    EXPECT_EQ(workbooks.size(), 15);
}

TEST(UpgradeManager, ReportsFromOtherThreadsAreHandledOnTheGuiThread)
{
    Batch b(2, 1);
    D::queueForUploadSlot(b.at(0));
    D::queueForUploadSlot(b.at(1));
    std::thread pool([&] {
        b.manager->onDeviceUploadStarted(b.at(0));
        b.manager->onDeviceUploadFinished(b.at(0));
        b.manager->onDeviceFailed(b.at(1), InvalidFile);
    });
    pool.join();
    EXPECT_EQ(b.phase(0), Task::Queued) << "nothing changed on the reporting thread";
    ASSERT_TRUE(vltest::pumpUntil([&] { return b.phase(1) == Task::Failed; }));
    EXPECT_EQ(b.phase(0), Task::Rebooting);
    EXPECT_EQ(b.task(1)->failCode, int(InvalidFile));
    EXPECT_TRUE(b.onGuiThread);
    EXPECT_EQ(Batch::slotsInUse(), 0);
}

TEST(UpgradeManager, DestroyingTheSupervisorEndsTheOpenTasksAndWritesTheWorkbook)
{
    DebugLines debug;
    {
        Batch b(3);
        b.upload(0);
        b.upload(1);
        b.seconds(120); // both searched
        b.at(2)->setStatus(DeviceStatus::LoginFailed);
        ASSERT_EQ(b.phase(0), Task::Searching);
        b.seconds(1);
        b.phases.clear();
        b.manager.reset();
        EXPECT_EQ(b.finished, 1);
        EXPECT_EQ(b.phases,
            (std::vector<std::pair<D*, int>> { { b.at(0), Task::Failed }, { b.at(1), Task::Failed } }));
        for (auto& d : b.devices) {
            EXPECT_FALSE(d->isBusy());
            EXPECT_EQ(d->upgradeManager, nullptr) << "no report reaches a supervisor that has gone";
        }
        const std::vector<QStringList> rows = b.workbookRows();
        ASSERT_EQ(rows.size(), 3u);
        for (int i : { 0, 1 }) {
            EXPECT_FALSE(rows[std::size_t(i)][8].isEmpty()) << "its end stamped";
            EXPECT_EQ(rows[std::size_t(i)].mid(9),
                (QStringList { QStringLiteral("Not finished"),
                    QStringLiteral("Not finished: the program was closed while searching for the device "
                                   "after its restart.") }));
        }
        EXPECT_EQ(rows[2][9], QStringLiteral("Failed"));
        EXPECT_EQ(debug.matching(QStringLiteral("[UpgradeManager] Batch finished:")),
            QStringList {
                QStringLiteral("[UpgradeManager] Batch finished: completed: 0 timeout: 0 failed: 3") });
    }
    DebugLines idleDebug;
    ShellTestEnv env;
    int finished = 0;
    {
        UpgradeManager idle;
        QObject::connect(&idle, &UpgradeManager::batchFinished, [&] { ++finished; });
    }
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(idleDebug.matching(QStringLiteral("[UpgradeManager] Batch finished:")),
        QStringList { QStringLiteral("[UpgradeManager] Batch finished: completed: 0 timeout: 0 failed: 0") });
    EXPECT_TRUE(QDir(env.dataDir() + QLatin1Char('/') + UpgradeResultChecker::kRecordsFolder).isEmpty());
}

// A close of the program ends the batch at once: every device still on its
// way gets the row "Not finished" with the step it had come to, in the day's
// workbook before closeBatch returns (no worker: the process may end right
// after), never an empty result; a device that had ended keeps its row.
TEST(UpgradeManager, ACloseWritesEveryUnfinishedRowWithTheStepItsDeviceHadComeTo)
{
    Batch b(7);
    // 3 and 4 searched for (4 seen with its old version), 5 restarting.
    b.upload(3);
    b.upload(4);
    b.seconds(120);
    b.seconds(5);
    ASSERT_TRUE(b.passStarted(1));
    ASSERT_TRUE(b.endPass({ answer(macOf(5), QStringLiteral("192.168.1.5"), QStringLiteral("V1.0.0")) }));
    b.upload(5);
    // 1 holds its slot and logs in, 2 uploads, 6 failed its login; 0 waits.
    D::queueForUploadSlot(b.at(1));
    D::queueForUploadSlot(b.at(2));
    b.manager->onDeviceUploadStarted(b.at(2));
    b.at(2)->upgradePercent = 42;
    b.at(6)->setStatus(DeviceStatus::LoginFailed);
    ASSERT_EQ(b.phase(0), Task::Queued);
    ASSERT_EQ(b.phase(1), Task::Queued);
    ASSERT_EQ(b.phase(4), Task::Searching);
    ASSERT_EQ(b.phase(5), Task::Rebooting);

    b.manager->closeBatch();
    EXPECT_EQ(b.finished, 1);
    EXPECT_FALSE(b.manager->isRunning());
    EXPECT_TRUE(b.manager->tasks().isEmpty());
    const QString closed = QStringLiteral("Not finished: the program was closed while %1.");
    const QStringList reasons {
        closed.arg(QStringLiteral("waiting for an upload slot")),
        closed.arg(QStringLiteral("logging in for its upload")),
        closed.arg(QStringLiteral("uploading the firmware (42% sent)")),
        closed.arg(QStringLiteral("searching for the device after its restart")),
        closed.arg(QStringLiteral("searching for the device after its restart (seen with version V1.0.0)")),
        closed.arg(QStringLiteral("waiting for the device to restart")),
    };
    const std::vector<QStringList> rows = b.workbookRows();
    ASSERT_EQ(rows.size(), 7u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[std::size_t(i)][0], macOf(i + 1));
        EXPECT_EQ(rows[std::size_t(i)].mid(9), (QStringList { QStringLiteral("Not finished"), reasons[i] }));
        EXPECT_EQ(b.at(i)->openUpgradeTasks.load(), 0) << "its task is closed";
    }
    EXPECT_EQ(rows[6].mid(9), (QStringList { QStringLiteral("Failed"), QStringLiteral("Login failed.") }));
    for (const QStringList& row : rows)
        EXPECT_FALSE(row[9].isEmpty()) << row.join(QLatin1Char('|')).toStdString();

    // Nothing more to end: a second close, and the supervisor's end, write
    // nothing again.
    b.manager->closeBatch();
    EXPECT_EQ(b.finished, 1);
    b.manager.reset();
    EXPECT_EQ(b.workbookRows().size(), 7u);
}

// An upload whose answer was lost, or said no success (HTTP 500) without
// refusing the image, after the whole image went, is followed as one that
// went through: its row says what the answer was while the device is
// waited for, and the version it comes back with settles it: another one,
// Completed ("Succeed", its new version in the workbook); only the old one
// to the end of the search, Failed with what the answer said; never seen,
// TimedOut.
TEST(UpgradeManager, AnUploadItsAnswerDidNotConfirmIsSettledByTheVersionFoundAfterItsRestart)
{
    using Refusal = D::UploadRefusal;
    Batch b(3);
    DeviceWeb::Reply lost;
    lost.delivery = HttpClient::Delivery::AnswerLost;
    QJsonObject word;
    word.insert(QStringLiteral("result"), QStringLiteral("internal_error"));
    const DeviceWeb::Reply error = DeviceWeb::answerOf(500, word);
    b.at(0)->uploadRefusal = { Refusal::UploadStep, lost };
    b.at(1)->uploadRefusal = { Refusal::UploadStep, error };
    b.at(2)->uploadRefusal = { Refusal::UploadStep, lost };
    for (int i = 0; i < 3; ++i)
        b.upload(i);
    const QString lostText = TextTable::text(UpgradeDeviceInfo::kAnswerLostText);
    const QString errorText
        = TextTable::text(UpgradeDeviceInfo::kUploadStatusText).arg(500) + QStringLiteral(": internal_error");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.phase(i), Task::Rebooting) << "followed through its restart";
        EXPECT_TRUE(b.task(i)->settleByVersion);
        EXPECT_EQ(b.task(i)->reasonShown(), i == 1 ? errorText : lostText);
    }
    b.seconds(125);
    ASSERT_TRUE(b.passStarted(1));
    ASSERT_TRUE(b.endPass({ answer(macOf(1), QStringLiteral("192.168.1.1"), QStringLiteral("V2.0.0")),
        answer(macOf(2), QStringLiteral("192.168.1.2"), QStringLiteral("V1.0.0")) }));
    EXPECT_EQ(b.phase(0), Task::Completed);
    EXPECT_EQ(b.phase(1), Task::Searching) << "it may still be flashing";
    EXPECT_EQ(b.task(1)->reasonShown(), errorText);
    b.seconds(175);
    ASSERT_EQ(b.finishedOnceSaved(), 1);
    EXPECT_EQ(b.seen[b.at(1)].phase, Task::Failed);
    EXPECT_EQ(b.seen[b.at(1)].reasonShown(), errorText);
    EXPECT_EQ(b.seen[b.at(2)].phase, Task::TimedOut);

    const std::vector<QStringList> rows = b.workbookRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].mid(5, 2), (QStringList { QStringLiteral("V1.0.0"), QStringLiteral("V2.0.0") }));
    EXPECT_EQ(rows[0][9], QStringLiteral("Succeed"));
    EXPECT_EQ(rows[1].mid(5, 2), (QStringList { QStringLiteral("V1.0.0"), QStringLiteral("V1.0.0") }));
    EXPECT_EQ(rows[1].mid(9),
        (QStringList { QStringLiteral("Failed"),
            QStringLiteral("Upload refused with HTTP status 500: internal_error.") }));
    EXPECT_EQ(rows[2].mid(9),
        (QStringList { QStringLiteral("Failed"), QStringLiteral("Search failed after %1 seconds.") }));
}

// Answers keep arriving for the searcher while the supervisor reads them
// (run it in the ASan build).
TEST(UpgradeManager, LateAnswersDuringTheReadOfAPass)
{
    Batch b(1);
    b.upload(0);
    b.seconds(120);
    DeviceSearcher* searcher = b.manager->searcher();
    ASSERT_NE(searcher, nullptr);
    std::atomic<bool> stop { false };
    std::thread late([&] {
        for (int n = 0; !stop.load(); ++n) {
            SearchDevRsp r {};
            copyRecordText(r.sdk.mac_addr,
                QStringLiteral("aa:00:00:00:%1:%2").arg(n / 256 % 256).arg(n % 256).toLatin1());
            copyRecordText(r.sdk.device_version, "V9");
            searcher->addDeviceInfo(&r, 1);
        }
    });
    for (int i = 0; i < 300; ++i)
        b.manager->onSearched();
    stop = true;
    late.join();
    EXPECT_EQ(b.phase(0), Task::Searching);
    EXPECT_EQ(b.manager->searcher(), searcher);
}

// ---- A crash during a batch ----------------------------------------------------
//
// The test below runs batches in processes of its own (this test program,
// asked for the helper alone): one that is killed after six of its twelve
// devices have ended, then the program's next run, whose batch's save
// folds the six rows in.

namespace
{

const char* const kHelperDir = "VL_RECORDS_CRASH_DIR";
const char* const kHelperMode = "VL_RECORDS_CRASH_MODE";

QString recordsFolder(const QString& dataDir)
{
    return dataDir + QLatin1Char('/') + UpgradeResultChecker::kRecordsFolder;
}

int journalLines(const QString& folder)
{
    int lines = 0;
    for (const QString& name :
        QDir(folder).entryList({ QStringLiteral(".upgrade-batch-*.journal") }, QDir::Files | QDir::Hidden)) {
        QFile file(folder + QLatin1Char('/') + name);
        if (file.open(QIODevice::ReadOnly))
            lines += file.readAll().count('\n');
    }
    return lines;
}

// This test program run as the helper, in `mode`, on the data folder `dir`.
std::unique_ptr<QProcess> startHelper(const QString& dir, const char* mode)
{
    auto helper = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kHelperDir), dir);
    environment.insert(QLatin1String(kHelperMode), QLatin1String(mode));
    helper->setProcessEnvironment(environment);
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper->start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=UpgradeRecordsCrash.Helper") });
    return helper;
}

} // namespace

// The helper: "batch" ends six devices of twelve (three found upgraded,
// three failed), says so once their rows are in the journal, and waits to
// be killed; "next" runs a batch of one device that fails its login.
TEST(UpgradeRecordsCrash, Helper)
{
    const QString dir = qEnvironmentVariable(kHelperDir);
    const QString mode = qEnvironmentVariable(kHelperMode);
    if (dir.isEmpty())
        GTEST_SKIP() << "run by UpgradeRecordsCrash.SixEndedDevicesOfAKilledBatchReachTheNextSave";
    ShellTestOptions options;
    options.dataDir = dir;
    if (mode == QLatin1String("next")) {
        Batch b(1, 30, options);
        b.at(0)->setStatus(DeviceStatus::LoginFailed);
        b.seconds(1);
        ASSERT_EQ(b.finishedOnceSaved(), 1);
        return;
    }
    Batch b(12, 30, options);
    for (int i = 0; i < 3; ++i)
        b.upload(i);
    b.seconds(125);
    ASSERT_TRUE(b.passStarted(1));
    ASSERT_TRUE(b.endPass({ answer(macOf(1), QStringLiteral("10.0.0.1"), QStringLiteral("V2.0.0")),
        answer(macOf(2), QStringLiteral("10.0.0.2"), QStringLiteral("V2.0.0")),
        answer(macOf(3), QStringLiteral("10.0.0.3"), QStringLiteral("V2.0.0")) }));
    D::queueForUploadSlot(b.at(5));
    b.at(5)->setStatus(DeviceStatus::LoginFailed);
    b.at(6)->setStatus(DeviceStatus::WrongUserOrPassword);
    b.at(8)->setStatus(DeviceStatus::UpgradeFailed);
    ASSERT_TRUE(vltest::pumpUntil([&] { return journalLines(recordsFolder(dir)) == 6; }, 60000));
    std::printf("six ended\n");
    std::fflush(stdout);
    // The rest of the batch never ends: the test kills this process.
    vltest::pumpUntil([] { return false; }, 300000);
    FAIL() << "not killed";
}

TEST(UpgradeRecordsCrash, SixEndedDevicesOfAKilledBatchReachTheNextSave)
{
    ShellTestEnv env;
    const QString folder = recordsFolder(env.dataDir());
    ASSERT_TRUE(QDir().mkpath(folder));
    // What killed saves of an earlier run left, and files that only look
    // like it (another workbook's staging, a file of the user's).
    const QString stale = QStringLiteral(".2024-01-15.xlsx.Q7w2Ke.part");
    const QStringList others { QStringLiteral(".devices.xlsx.Q7w2Ke.part"), QStringLiteral("notes.part") };
    const QStringList planted = QStringList(others) << stale;
    for (const QString& name : planted) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half a workbook");
        file.flush(); // the write must not stamp the file after its time is set
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }

    auto batch = startHelper(env.dataDir(), "batch");
    ASSERT_TRUE(batch->waitForStarted(60000));
    QByteArray said;
    ASSERT_TRUE(vltest::pollUntil(
        [&] {
            batch->waitForReadyRead(100);
            said += batch->readAllStandardOutput();
            return said.contains("six ended") || batch->state() != QProcess::Running;
        },
        180000));
    ASSERT_EQ(batch->state(), QProcess::Running);
    batch->kill(); // SIGKILL: nothing of the program runs after it
    ASSERT_TRUE(batch->waitForFinished(60000));
    EXPECT_EQ(journalLines(folder), 6);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/2024-01-15.xlsx"))) << "the batch never saved";

    auto next = startHelper(env.dataDir(), "next");
    ASSERT_TRUE(next->waitForFinished(180000));
    ASSERT_EQ(next->exitCode(), 0) << next->readAllStandardOutput().toStdString();

    // The day's workbook, as openpyxl reads it: the six rows of the killed
    // batch in its order, then the next batch's row.
    const QVector<xlsx::Sheet> sheets = xlsx::sheets(xlsx::dump(folder + QStringLiteral("/2024-01-15.xlsx")));
    ASSERT_EQ(sheets.size(), 1);
    const xlsx::Sheet& sheet = sheets.first();
    ASSERT_EQ(sheet.lastRow(), 8);
    const struct {
        int device;
        const char* version;
        const char* result;
        const char* reason;
    } rows[] = {
        { 1, "V2.0.0", "Succeed", "" },
        { 2, "V2.0.0", "Succeed", "" },
        { 3, "V2.0.0", "Succeed", "" },
        { 6, "", "Failed", "Login failed." },
        { 7, "", "Failed", "Username or password error." },
        { 9, "", "Failed", "Upload failed." },
        { 1, "", "Failed", "Login failed." },
    };
    for (int r = 0; r < 7; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(sheet.value(r + 2, 1).toString(), macOf(rows[r].device));
        EXPECT_EQ(sheet.value(r + 2, 6).toString(), QStringLiteral("V1.0.0"));
        EXPECT_EQ(sheet.value(r + 2, 7).toString(), QLatin1String(rows[r].version));
        EXPECT_EQ(sheet.value(r + 2, 10).toString(), QLatin1String(rows[r].result));
        EXPECT_EQ(sheet.value(r + 2, 11).toString(), QLatin1String(rows[r].reason));
    }
    // The journal is folded in and gone, the stale staging file removed,
    // nothing else touched.
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QStringList expected = QStringList(others) << QStringLiteral("2024-01-15.xlsx");
    expected.sort();
    EXPECT_EQ(left, expected);
}

} // namespace test_upgrade_manager
