// A batch firmware upgrade under the supervisor against simulated devices,
// with the program's clock running ten times as fast (ScaledClock: the
// tick, the search period and the budgets shrink alike, and the waits that
// the devices have made moot are skipped: UpgradeWaits): each device is
// submitted to the work pool as the upgrade page submits it, takes its
// upload slot, logs in, uploads, reboots and is searched for again by the
// supervisor's own searcher. Over the web interface one device comes back
// with a new version (Completed), one with its old version (Failed, 3), one
// never comes back (TimedOut) and one loses its upload connection (Failed,
// 8); over VLNet two devices share the one slot in turn. A device that
// flashes longer than the search takes to see it first is seen with its
// old version, searched on, and Completed once it is back; an upload the
// device refuses with 403 fails at once. The page's part is played as the
// page plays it: each phase posts its event to the device.
#include "MockClock.h"
#include "QtPrinters.h"
#include "ScaledClock.h"
#include "ShellTestEnv.h"
#include "UpgradeWaits.h"
#include "XlsxTool.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/WorkPool.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradePackParser.h"
#include "upgrade/UpgradeResultChecker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_upgrade_manager_lab
{

using D = DeviceInfo;
using Task = UpgradeTask;

namespace
{

// Program time runs ten times as fast: 120 s of rebooting in 12 s.
constexpr double kScale = 0.1;

// The upgrade page as the supervisor and the devices see it: it posts each
// phase's event to the device, refreshes rows, and notes the countdowns.
class LabPage : public QObject, public DeviceWatcher, public UpgradeBatchPage
{
public:
    explicit LabPage(UpgradeManager* manager)
        : m_manager(manager)
    {
        QObject::connect(manager, &UpgradeManager::phaseChanged, this, [this](Task* task) {
            phases[task->device].push_back(task->phase);
            order.push_back({ task->device, task->phase });
            last[task->device] = *task;
            const int code = task->deviceEventCode();
            if (code >= 0)
                QCoreApplication::postEvent(task->device, new QUpgradeEvent(UpgradeEvent, code));
        });
        QObject::connect(manager, &UpgradeManager::batchFinished, this, [this] { ++finished; });
    }
    void removeWorkDevice(DeviceInfo*, bool) override { }
    // The supervisor refreshes a row before the tick moves its task on: the
    // task's phase now is the phase that the countdown belongs to.
    void updateDevice(DeviceInfo* device) override
    {
        const Task* task = m_manager->findTask(device);
        countdowns[device].push_back({ task ? task->phase : -1, device->countdown });
    }

    // A countdown as the page was given it, with the phase it counts.
    struct Countdown {
        int phase;
        int seconds;
    };

    std::map<D*, std::vector<int>> phases;
    std::vector<std::pair<D*, int>> order; // every phase change, in turn
    std::map<D*, Task> last;
    std::map<D*, std::vector<Countdown>> countdowns;
    int finished = 0;

private:
    UpgradeManager* m_manager;
};

// "R300 R299 ... S180 ...": what a failed check of countdowns prints.
std::string describe(const std::vector<LabPage::Countdown>& down)
{
    std::string text;
    for (const LabPage::Countdown& c : down) {
        if (!text.empty())
            text += ' ';
        if (c.phase == Task::Rebooting)
            text += 'R';
        else if (c.phase == Task::Searching)
            text += 'S';
        else
            text += '?';
        text += std::to_string(c.seconds);
    }
    return text;
}

class UpgradeManagerLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(HttpClient::globalInit());
        startLab(vltest::kPatientTimes,
            { "--generate", "8", "--seed", "55", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword });
        for (int n = 0; n < 8; ++n)
            set(n,
                R"({"kind":"ipc","channels":1,"network":{"https_port":0},)"
                R"("upgrade_plan":{"flash_ms":300,"reboot_ms":1500}})");
        WorkPool::instance();
    }
    static void TearDownTestSuite()
    {
        VlnetLabSuite::TearDownTestSuite();
        EXPECT_TRUE(HttpClient::globalCleanup());
    }
    void SetUp() override { resetSlots(); }
    void TearDown() override
    {
        resetSlots();
        VlnetLabSuite::TearDown();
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
    static void set(int n, const std::string& stateJson)
    {
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    static QString firmwareOf(int n) { return QString::fromStdString(state(n)["firmware"].asString()); }

    // Device n's record as the search page lists it.
    static std::unique_ptr<D> record(int n)
    {
        auto d = std::make_unique<D>();
        const Json::Value s = state(n);
        copyRecordText(d->searchRecord.sdk.ip, s["network"]["ip"].asCString());
        copyRecordText(d->searchRecord.sdk.mac_addr, s["mac"].asCString());
        copyRecordText(d->searchRecord.sdk.device_version, s["firmware"].asCString());
        d->searchRecord.sdk.web_port = s["network"]["web_port"].asUInt();
        d->searchRecord.sdk.media_port = s["network"]["media_port"].asUInt();
        d->searchRecord.sdk.https_port = 0;
        d->searchRecord.sdk.channel_number = 1;
        return d;
    }

    // The firmware file of the page.
    struct Firmware {
        explicit Firmware(int size)
        {
            QByteArray bytes(size, '\0');
            for (int i = 0; i < size; ++i)
                bytes[i] = char((i * 13) ^ (i >> 7));
            path = dir.filePath(QStringLiteral("IPC_fw-batch.bin"));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
            f.close();
            loaded = parser.load(path);
        }
        QTemporaryDir dir;
        QString path;
        UpgradePackParser parser;
        bool loaded = false;
    };

    // A batch of devsim's devices `ns` as the upgrade page runs it: records
    // pointing at the page and its firmware, the supervisor's batch, then
    // operation 1 of each on the work pool. Returns once the batch ended.
    struct Run {
        Run(const std::vector<int>& ns, Firmware& firmware)
            : numbers(ns)
            , page(&manager)
        {
            for (int n : ns) {
                devices.push_back(record(n));
                D* d = devices.back().get();
                d->upgradePage = &page;
                d->upgradeFirmware = &firmware.parser;
                d->upgradeFilePath = firmware.path;
                list << d;
            }
        }
        ~Run()
        {
            vltest::pumpUntil([this] { return !anyBusy(); }, 30000);
            for (auto& d : devices)
                QCoreApplication::removePostedEvents(d.get());
        }
        bool anyBusy() const
        {
            for (const auto& d : devices) {
                if (d->isBusy())
                    return true;
            }
            return false;
        }
        bool go(int ms)
        {
            if (!manager.startBatch(list, &page))
                return false;
            for (D* d : list)
                WorkPool::instance()->submit(&D::doUpgradeWork, d, WorkPool::NormalQueue);
            QElapsedTimer t;
            t.start();
            // The bound counts from the last phase a device entered.
            const bool ended = vltest::pumpWhileProgressing([this] { return page.finished == 1; },
                [this] { return static_cast<long long>(page.order.size()); }, ms);
            std::printf("[ batch ] %d devices ended in %lld ms\n", int(list.size()), (long long)t.elapsed());
            return ended;
        }
        D* at(int i) const { return devices.at(std::size_t(i)).get(); }
        const Task& last(int i) { return page.last[at(i)]; }
        // devsim's state of a device of the batch.
        Json::Value stateOf(const D* d) const
        {
            for (std::size_t i = 0; i < devices.size(); ++i) {
                if (devices[i].get() == d)
                    return state(numbers[i]);
            }
            return Json::Value();
        }

        std::vector<int> numbers;
        std::vector<std::unique_ptr<D>> devices; // outlive the supervisor
        QList<D*> list;
        UpgradeManager manager;
        LabPage page;
    };

    static std::vector<QStringList> workbookRows(const ShellTestEnv& env)
    {
        const QString folder = env.dataDir() + QLatin1Char('/') + UpgradeResultChecker::kRecordsFolder;
        const QStringList files = QDir(folder).entryList({ QStringLiteral("*.xlsx") });
        EXPECT_EQ(files.size(), 1);
        std::vector<QStringList> rows;
        if (files.size() != 1)
            return rows;
        const QVector<xlsx::Sheet> sheets
            = xlsx::sheets(xlsx::dump(folder + QLatin1Char('/') + files.first()));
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
};

} // namespace

TEST_F(UpgradeManagerLab, AWebBatchFollowsEachDeviceToItsOutcome)
{
    ShellTestOptions o;
    o.curpro = 0;
    ShellTestEnv env(o);
    set(1, R"({"upgrade_plan":{"same_version":true}})");
    set(2, R"({"upgrade_plan":{"never_back":true}})");
    set(3, R"({"upgrade_plan":{"drop_after":1000}})");
    const QString before = firmwareOf(0);
    Firmware firmware(64 * 1024);
    ASSERT_TRUE(firmware.loaded);
    ScaledClock clock(kScale);
    Run run({ 0, 1, 2, 3 }, firmware);
    UpgradeWaits waits(&run.manager, &clock, [&run](const D* d) { return run.stateOf(d); });

    // A device never found ends its search 300 program seconds after its
    // upload: at most 30 s here, and far less than the bound on any
    // machine.
    ASSERT_TRUE(run.go(240000)) << env.logTail(QStringLiteral("Upgrade")).toStdString();

    const std::vector<int> wholeWay { Task::Uploading, Task::Rebooting, Task::Searching };
    auto path = [&](int outcome) {
        std::vector<int> p = wholeWay;
        p.push_back(outcome);
        return p;
    };
    EXPECT_EQ(run.page.phases[run.at(0)], path(Task::Completed));
    EXPECT_EQ(run.page.phases[run.at(1)], path(Task::Failed));
    EXPECT_EQ(run.page.phases[run.at(2)], path(Task::TimedOut));
    // Cut while its image went, it fails at once; cut once its last byte
    // had gone out (a small image goes to the connection at once), it may
    // have taken the image and is looked for, and fails when seen only with
    // its old version. The same reason either way.
    const std::vector<int>& dropped = run.page.phases[run.at(3)];
    ASSERT_FALSE(dropped.empty());
    EXPECT_EQ(dropped.front(), Task::Uploading);
    EXPECT_EQ(dropped.back(), Task::Failed);
    EXPECT_TRUE(dropped.size() == 2 || dropped == path(Task::Failed));
    EXPECT_EQ(run.last(3).failCode, int(UploadDisconnected));

    // Device 0 is listed as it came back, with its new version.
    const QString after = firmwareOf(0);
    EXPECT_NE(after, before);
    EXPECT_EQ(run.at(0)->software(), after);
    EXPECT_EQ(run.last(0).newVersion, after);
    EXPECT_EQ(run.last(1).newVersion, firmwareOf(1));

    // The countdowns ran down through rebooting, then through searching.
    // The first is noted at the first tick after the upload, however late
    // a busy machine runs it: still rebooting (no wait is skipped before a
    // phase's first tick). The search's countdown starts from its own
    // budget at the tick that began the search: after a late tick the
    // rebooting's last second shown can be below that budget, so each
    // phase runs down on its own.
    const std::vector<LabPage::Countdown>& down = run.page.countdowns[run.at(2)];
    ASSERT_FALSE(down.empty());
    const auto searching = std::find_if(
        down.begin(), down.end(), [](const LabPage::Countdown& c) { return c.phase != Task::Rebooting; });
    const std::size_t rebooted = std::size_t(searching - down.begin());
    ASSERT_GT(rebooted, 0u) << describe(down);
    ASSERT_LT(rebooted, down.size()) << describe(down);
    EXPECT_EQ(down[rebooted].phase, Task::Searching) << describe(down);
    EXPECT_LE(down.front().seconds, UpgradeManager::kRebootSeconds) << describe(down);
    // Every rebooting second but the one of the tick that ended the wait
    // is still within the wait before the search.
    for (std::size_t i = 0; i + 1 < rebooted; ++i)
        EXPECT_GT(down[i].seconds, UpgradeManager::kSearchSeconds) << i << ": " << describe(down);
    EXPECT_LE(down.back().seconds, 10) << describe(down);
    for (std::size_t i = 1; i < down.size(); ++i) {
        if (i == rebooted) {
            EXPECT_LE(down[i].seconds, UpgradeManager::kSearchSeconds) << i << ": " << describe(down);
            continue;
        }
        EXPECT_EQ(down[i].phase, down[i - 1].phase) << i << ": " << describe(down);
        EXPECT_LE(down[i].seconds, down[i - 1].seconds) << i << ": " << describe(down);
    }

    // The rows of the day's workbook, one per device.
    const std::vector<QStringList> rows = workbookRows(env);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], run.at(0)->mac());
    EXPECT_EQ(rows[0].mid(5, 2), (QStringList { before, after }));
    EXPECT_EQ(rows[0][9], QStringLiteral("Succeed"));
    EXPECT_EQ(rows[1].mid(9),
        (QStringList {
            QStringLiteral("Failed"), QStringLiteral("Unexcepted device version (version not changed).") }));
    EXPECT_EQ(rows[2].mid(9),
        (QStringList { QStringLiteral("Failed"), QStringLiteral("Search failed after %1 seconds.") }));
    EXPECT_EQ(rows[3].mid(9),
        (QStringList { QStringLiteral("Failed"),
            QStringLiteral("Upload disconnected, maybe file is incompatible to the device.") }));

    // What the rows show: the page's events reached the devices.
    ASSERT_TRUE(vltest::pumpUntil([&] { return !run.anyBusy(); }, 30000));
    EXPECT_EQ(run.at(0)->status(D::UpgradeFamily), DeviceStatus::UpgradeCompleted);
    EXPECT_EQ(run.at(1)->status(D::UpgradeFamily), DeviceStatus::UpgradeCheckFailed);
    EXPECT_EQ(run.at(2)->status(D::UpgradeFamily), DeviceStatus::NotFoundAfterUpgrade);
    EXPECT_EQ(slotsInUse(), 0);
    EXPECT_EQ(run.manager.searcher(), nullptr);
    set(2, R"({"faults":{"offline":false},"upgrade_plan":{"never_back":false}})");
}

TEST_F(UpgradeManagerLab, OverVlnetTheDevicesTakeTheOneSlotInTurn)
{
    ShellTestOptions o;
    o.curpro = 1;
    ShellTestEnv env(o);
    for (const int n : { 4, 5 })
        set(n, R"({"record":{"ControlBitArray":[0,256,0,0,0,0,0,0]}})");
    const QString before4 = firmwareOf(4);
    const QString before5 = firmwareOf(5);
    Firmware firmware(128 * 1024);
    ASSERT_TRUE(firmware.loaded);
    ScaledClock clock(kScale);
    Run run({ 4, 5 }, firmware);
    UpgradeWaits waits(&run.manager, &clock, [&run](const D* d) { return run.stateOf(d); });
    ASSERT_TRUE(run.go(240000)) << env.logTail(QStringLiteral("Upgrade")).toStdString();
    EXPECT_EQ(D::maxUpgradingCount.load(), 1);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(run.page.phases[run.at(i)],
            (std::vector<int> { Task::Uploading, Task::Rebooting, Task::Searching, Task::Completed }));
    }
    // One slot: the second upload began once the first had ended.
    const auto& order = run.page.order;
    const auto firstUpload = std::find_if(
        order.begin(), order.end(), [](const std::pair<D*, int>& p) { return p.second == Task::Uploading; });
    ASSERT_NE(firstUpload, order.end());
    D* first = firstUpload->first;
    D* second = first == run.at(0) ? run.at(1) : run.at(0);
    const auto index = [&](D* d, int phase) {
        return std::find(order.begin(), order.end(), std::make_pair(d, phase)) - order.begin();
    };
    EXPECT_LT(index(first, Task::Rebooting), index(second, Task::Uploading));
    EXPECT_NE(run.at(0)->software(), before4);
    EXPECT_NE(run.at(1)->software(), before5);
    EXPECT_EQ(run.at(0)->software(), firmwareOf(4));
    EXPECT_EQ(slotsInUse(), 0);
}

// The supervisor's clock is stepped by hand here, and devsim holds the
// device's flash until the test lets it end: the search sees the device
// while it still flashes, however slow the machine, and again once it is
// back.
TEST_F(UpgradeManagerLab, ADeviceStillFlashingIsSearchedOnUntilItIsBackUpgraded)
{
    ShellTestOptions o;
    o.curpro = 0;
    ShellTestEnv env(o);
    const int flashing = 6;
    const int refused = 7;
    set(flashing, R"({"upgrade_plan":{"flash_ms":300,"flash_hold":true,"reboot_ms":1500}})");
    // The device refuses the image with a 403 and keeps its firmware: a
    // plain refusal, which fails at once, without a search.
    sim->must(R"({"cmd":"web","device":7,"answers":{"/API/Maintenance/SystemUpgrade/Upgrade":{}},)"
              R"("faults":{"/API/Maintenance/SystemUpgrade/Upgrade":{"status":403}}})");
    const QString before = firmwareOf(flashing);
    const QString refusedBefore = firmwareOf(refused);
    const int bootsBefore = state(flashing)["boots"].asInt();
    Firmware firmware(64 * 1024);
    ASSERT_TRUE(firmware.loaded);
    MockClock clock(MockClock::Manual);
    Run run({ flashing, refused }, firmware);
    ASSERT_TRUE(run.manager.startBatch(run.list, &run.page));
    for (D* d : run.list)
        WorkPool::instance()->submit(&D::doUpgradeWork, d, WorkPool::NormalQueue);
    Task* const task = run.manager.findTask(run.at(0));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(vltest::pumpUntil(
        [&] { return task->phase == Task::Rebooting && run.manager.findTask(run.at(1))->isFinal(); }, 120000))
        << env.logTail(QStringLiteral("Upgrade")).toStdString();
    EXPECT_EQ(run.last(1).phase, Task::Failed);
    EXPECT_EQ(run.last(1).failCode, int(UploadFailed)) << "refused with a status, not dropped";

    // Program seconds of the search so far, each pass five of them.
    int searched = 0;
    auto pass = [&] {
        clock.advance(UpgradeManager::kSearchPeriodMs);
        searched += UpgradeManager::kSearchPeriodMs / 1000;
        EXPECT_TRUE(vltest::pumpUntil([&] { return run.manager.isSearchPassRunning(); }, 30000));
        return vltest::pumpUntil([&] { return !run.manager.isSearchPassRunning(); }, 60000);
    };
    clock.advance(UpgradeManager::kSearchAfterSeconds * 1000);
    ASSERT_EQ(task->phase, Task::Searching);
    // Seen while it flashes: the device still has its old firmware after
    // the pass that found it, so the pass saw the old version.
    while (task->newVersion.isEmpty()) {
        ASSERT_TRUE(pass());
        ASSERT_EQ(firmwareOf(flashing), before);
        ASSERT_LT(searched, UpgradeManager::kSearchSeconds / 2);
    }
    EXPECT_EQ(task->newVersion, before);
    EXPECT_EQ(task->phase, Task::Searching) << "not failed while its window is open";

    // Back with its new firmware, as devsim has it.
    set(flashing, R"({"upgrade_plan":{"flash_hold":false}})");
    ASSERT_TRUE(vltest::pollUntil(
        [&] { return firmwareOf(flashing) != before && state(flashing)["boots"].asInt() > bootsBefore; },
        120000));
    ASSERT_TRUE(vltest::pollUntil([&] { return !state(flashing)["rebooting"].asBool(); }, 60000));
    while (task->phase == Task::Searching) {
        ASSERT_TRUE(pass());
        ASSERT_LT(searched, UpgradeManager::kSearchSeconds);
    }
    EXPECT_EQ(run.last(0).phase, Task::Completed);
    EXPECT_EQ(run.last(0).newVersion, firmwareOf(flashing));
    EXPECT_EQ(run.at(0)->software(), firmwareOf(flashing));
    EXPECT_EQ(firmwareOf(refused), refusedBefore) << "the refused upload flashed nothing";

    clock.advance(UpgradeManager::kTickMs);
    ASSERT_TRUE(vltest::pumpUntil([&] { return run.page.finished == 1; }, 30000));
    const std::vector<QStringList> rows = workbookRows(env);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].mid(5, 2), (QStringList { before, firmwareOf(flashing) }));
    EXPECT_EQ(rows[0][9], QStringLiteral("Succeed"));
    EXPECT_EQ(rows[1].mid(9),
        (QStringList { QStringLiteral("Failed"), QStringLiteral("Upload refused with HTTP status 403.") }));
    sim->must(R"({"cmd":"web","device":7,"answers":{"/API/Maintenance/SystemUpgrade/Upgrade":null},)"
              R"("faults":{"/API/Maintenance/SystemUpgrade/Upgrade":null}})");
}

} // namespace test_upgrade_manager_lab
