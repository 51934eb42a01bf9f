// Every operation of the operation catalogue that a page starts, run as its
// page runs it, in the program's event loop: a batch of simulated devices,
// each device's entry handed to the work pool, while devsim loses the
// operation's answers (its write's answer dropped or reset once the device
// acted on it, its command's answer dropped; a read is answered) and the GUI
// thread's event loop runs. No step may wait on a device on the GUI thread:
// the guard ends the program on such a call (VL_DEVICE_IO_GUARD=abort, the
// tests' setting), and the count it keeps is checked here too. Every
// device's operation ends (its page told, its session closed, no task of it
// left). The longest the GUI thread went without running its heartbeat
// timer is printed, not judged: it depends on the machine.
//
// The rows drive the cases: a catalogue row with an entry and without its
// driver here fails, unless it names the lab test that runs it (the flows
// of several steps: the upgrades, the activations, the video format).
#include "SettingsLab.h"
#include "ShellTestEnv.h"
#include "common/json.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceIo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/OperationCatalog.h"
#include "devices/WorkPool.h"
#include "operations/transfer/ConfigTransfer.h"
#include "support/gui_heartbeat.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"
#include "vlonvifs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test_catalogue_lab
{

namespace catalogue_lab
{

using D = DeviceInfo;

constexpr int kDevices = 60;
constexpr int kBatch = 2; // devices a row runs on
// The stand-in's reply limit: a dropped answer costs this, then its
// read-back or looks follow.
constexpr vltest::VlnetTimes kTimes { "200", "30000", "5000", "2000" };

// The pages of a device, all in one: told when its operation started,
// refreshed or ended.
class Page : public DeviceWatcher, public SearchDeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override { ++told; }
    void removeWorkDevice(DeviceInfo*, bool, bool) override { ++told; }
    std::atomic<int> told { 0 };
};

// How one row's operation is started on device n (the VLNet protocol
// setting: the operations the state machine hands to the pool are VLNet's
// and ONVIF's).
struct Driver {
    bool onvif; // a device of the ONVIF search
    void (*entry)(void*);
    // The record's parameters for the operation (after place()).
    std::function<void(DeviceInfo& d, int n)> prepare;
    // devsim's fault command's members that lose the operation's answer
    // (after "device"), or "" for none.
    std::function<std::string(int n)> fault;
};

std::string paramFault(int message, const char* fate = "drop")
{
    return "\"param_faults\":{\"" + std::to_string(message) + "\":{\"set_answer\":\"" + fate + "\"}}";
}
std::string commandFault(const char* command, const char* fate = "drop")
{
    return "\"command_faults\":{\"" + std::string(command) + "\":{\"answer\":\"" + fate + "\"}}";
}

struct CaseRun {
    std::unique_ptr<Page> page;
    std::unique_ptr<DeviceInfo> record;
    int operation = 0;
    int device = 0;
    bool ended() const { return page->told.load() > 0 && !record->isBusy(); }
};

class CatalogueLab : public settings_lab::SettingsLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(kTimes,
            { "--generate", std::to_string(kDevices), "--seed", "41", "--inactive-percent", "0",
                "--onvif-percent", "100", "--password", GKAppSetting::kDefaultPassword, "--https-port",
                "0" });
        VLOnvifInit();
        VLOnvifSetSearchTimeout(2, 2, 2);
        WorkPool::instance();
    }
    static void TearDownTestSuite()
    {
        VLOnvifRelease();
        VlnetLabSuite::TearDownTestSuite();
    }

    static void place(DeviceInfo& d, int n)
    {
        SettingsLabSuite::place(d, n, GKAppSetting::kDefaultPassword);
        const Json::Value s = state(n);
        copyRecordText(d.searchRecord.sdk.mac_addr, s["mac"].asCString());
    }

    static QString exportFile(int n)
    {
        static QTemporaryDir dir;
        return dir.filePath(QStringLiteral("export-%1.txt").arg(n));
    }
    // A new address for device n in a block of its own.
    static QString newAddress(int n) { return QStringLiteral("192.168.57.%1").arg(n + 10); }

    static void prepareStream(DeviceInfo& d, int n)
    {
        const Json::Value s = state(n)["channels"][0]["streams"]["main"];
        const bool custom = s["bitrate_mode"].asString() == "UserDefined";
        const int fps = s["fps"].asInt() == 10 ? 12 : 10;
        d.setWorkParams(d.user, d.password, d.password, QString(), QString::number(fps),
            QString::fromStdString(s["codec"].asString()), QString::fromStdString(s["resolution"].asString()),
            0, s["level"].asInt(), s["custom_bitrate"].asInt(), s["custom_bitrate"].asInt(), custom ? 1 : 0);
    }

    static const std::map<int, Driver>& drivers()
    {
        static const std::map<int, Driver> table = {
            { D::Modify,
                { false, &D::doModifyWork,
                    [](D& d, int n) {
                        d.setModifyParams(newAddress(n), 0, 0, QString(), QStringLiteral("255.255.0.0"), 1,
                            QString(), QString());
                    },
                    [](int) { return commandFault("SET_NEW_DEV_INFO"); } } },
            { D::SetSdkDevInfo,
                { false, &D::doSetInfoWork,
                    [](D& d, int n) {
                        const VLNET_DEVICE_INFO_RECORD record
                            = settings_lab::nameRecord(QStringLiteral("Named %1").arg(n));
                        d.setSdkDevInfoTexts(QString(), QString());
                        d.setSdkDevInfo(&record);
                    },
                    [](int) { return paramFault(VLNET_PARAM_DEVICE_INFO); } } },
            { D::SdkDefault,
                { false, &D::doSetParamWork, {}, [](int) { return paramFault(VLNET_PARAM_RESET); } } },
            { D::PtzDefault,
                { false, &D::doPtzControlWork, {}, [](int) { return commandFault("PTZ_CONTROL"); } } },
            { D::ExportConfig, { false, &D::doExportWork, {}, {} } },
            { D::ImportConfig,
                { false, &D::doImportWork,
                    [](D& d, int n) {
                        d.configFilePath = configFile(n, QStringLiteral("Imported %1").arg(n));
                        d.configEncoded = false;
                    },
                    [](int) { return commandFault("PARAM_IMPORT"); } } },
            { D::EnableNtp,
                { false, &D::doEnableNtpWork, {}, [](int) { return paramFault(VLNET_PARAM_TIME); } } },
            { D::OnvifModify,
                { true, &D::doOnvifParamWork,
                    [](D& d, int n) {
                        d.newIp = newAddress(n);
                        d.newMask = QStringLiteral("255.255.0.0");
                        d.newGateway = QStringLiteral("192.168.0.1");
                        d.addressMode = 1;
                    },
                    // Taken, its answer reset; nor can the device be read where
                    // it went: every look runs.
                    [](int) {
                        return std::string(R"("command_faults":{"SetNetworkInterfaces":{"answer":"reset"},)")
                            + R"("GetNetworkDefaultGateway":{"answer":"reset"}})";
                    } } },
            { D::OnvifQuery,
                { true, &D::doOnvifQueryWork, {},
                    [](int) { return commandFault("GetNetworkDefaultGateway", "reset"); } } },
            { D::QueryVersion, { false, &D::doQueryParamWork, {}, {} } },
            { D::CompareVersion, { false, &D::doCompareWork, {}, {} } },
            { D::ChangePassword,
                { false, &D::doChangePasswordWork,
                    [](D& d, int n) {
                        d.newPassword = QStringLiteral("Fresh_pw%1").arg(n);
                        d.secondPassword = d.newPassword;
                    },
                    [](int) { return paramFault(VLNET_PARAM_USERS); } } },
            { D::GetStream, { false, &D::doGetStreamWork, {}, {} } },
            { D::SetStream,
                { false, &D::doSetStreamWork, &prepareStream,
                    [](int) { return paramFault(VLNET_PARAM_MAIN_STREAM); } } },
            { D::DateTime,
                { false, &D::doDateTimeWork,
                    [](D& d, int) {
                        d.setDateTimeParam(
                            QDateTime(QDate(2031, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, 0));
                    },
                    [](int) { return paramFault(VLNET_PARAM_TIME); } } },
            { D::SetOsd,
                { false, &D::doSetOsdWork,
                    [](D& d, int n) { d.setOsdParams(40, 50, 60, 70, QStringLiteral("Gate %1").arg(n)); },
                    [](int) { return paramFault(VLNET_PARAM_OSD); } } },
            { D::GetOsd, { false, &D::doGetOsdWork, {}, {} } },
            { D::RestoreDefaults,
                { false, &D::doRecoveryWork,
                    [](D& d, int) { d.setResetItems(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0); },
                    [](int) { return paramFault(VLNET_PARAM_RESET); } } },
            { D::Reboot, { false, &D::doRebootWork, {}, [](int) { return commandFault("REMOTE_TEST"); } } },
            { D::RecoveryReboot,
                { false, &D::doRecoveryRebootWork, {}, [](int) { return commandFault("REMOTE_TEST"); } } },
            { D::ChangeDevice,
                { false, &D::doChangeDeviceWork,
                    [](D& d, int n) {
                        d.setNameTypeParams(d.user, d.password, QStringLiteral("Named %1").arg(n), QString());
                    },
                    [](int) { return paramFault(VLNET_PARAM_DEVICE_INFO); } } },
            // The switches go over the web interface only: nothing to send.
            { D::GetDevMode, { false, &D::doGetDeveloperModeWork, {}, {} } },
            { D::SetDevMode, { false, &D::doSetDeveloperModeWork, {}, {} } },
        };
        return table;
    }

    // The rows whose flow of several steps another lab test runs, as its
    // page does, under the same guard: where.
    static const std::map<int, const char*>& elsewhere()
    {
        static const std::map<int, const char*> table = {
            { D::Upgrade, "test_upgrade_manager_lab, test_upgrade_page_lab" },
            { D::Activate, "test_operations_maintenance_workers_lab, test_recovery_initial_pages_lab" },
            { D::AutoUpgrade, "test_upgrade_page_lab, test_auto_upgrade_vlnet_lab" },
            { D::AutoActivate, "test_upgrade_page_lab" },
            { D::VideoFormat, "test_video_format_page_lab" },
        };
        return table;
    }
};

TEST_F(CatalogueLab, EveryRowWithAnEntryHasItsCaseHereOrNamesTheLabTestThatRunsIt)
{
    for (int op = 0; op < D::OperationEnd; ++op) {
        const OperationCatalog::Row& row = OperationCatalog::row(op);
        if (row.operation != op || row.start == OperationCatalog::Start::NoEntry)
            continue;
        const bool driven = drivers().count(op) > 0;
        const bool there = elsewhere().count(op) > 0;
        EXPECT_NE(driven, there) << "operation " << op << ": a row with an entry needs its case here or "
                                 << "the lab test that runs it named";
    }
}

// The whole catalogue at once, as a user who starts every page's batch
// would: each device's entry to the pool, the event loop running until
// every device has ended.
TEST_F(CatalogueLab, EveryOperationRunsOffTheGuiThreadWhileTheWindowDispatches)
{
    ShellTestEnv env(protocol(1));
    // The ONVIF change goes without its query first: the set, then the
    // looks.
    GKAppSetting::instance()->setOnvifTimeoutsSet(false);
    static std::atomic<int> exports { 0 };
    ConfigTransfer::setSaveFileChooser(
        [](const QString&, const QString&, const QString&) { return exportFile(exports++); });
    DeviceIo::resetGuiThreadCalls();

    std::vector<std::unique_ptr<CaseRun>> runs;
    int next = 0;
    for (const auto& [operation, driver] : drivers()) {
        for (int i = 0; i < kBatch; ++i) {
            ASSERT_LT(next, kDevices) << "more cases than devices";
            auto r = std::make_unique<CaseRun>();
            r->operation = operation;
            r->device = next++;
            r->page = std::make_unique<Page>();
            r->record = std::make_unique<DeviceInfo>();
            DeviceInfo& d = *r->record;
            place(d, r->device);
            d.isOnvif = driver.onvif;
            if (driver.prepare)
                driver.prepare(d, r->device);
            if (driver.fault)
                sim->must("{\"cmd\":\"fault\"," + device(r->device) + "," + driver.fault(r->device) + "}");
            for (DeviceWatcher** page : { &d.streamConfigPage, &d.osdConfigPage, &d.changePasswordPage,
                     &d.recoveryPage, &d.rebootPage, &d.upgradePage, &d.importExportPage, &d.deviceInfoPage,
                     &d.autoUpgradePage, &d.changeDevicePage, &d.developerPage, &d.exportExcelPage })
                *page = r->page.get();
            d.searchPage = r->page.get();
            runs.push_back(std::move(r));
        }
    }

    // The window: its heartbeat, and the look at the batch.
    QEventLoop loop;
    vltest::Heartbeat heartbeat;
    std::size_t left = runs.size();
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
        left = 0;
        for (const auto& r : runs)
            left += r->ended() ? 0 : 1;
        if (left == 0)
            loop.quit();
    });
    // Only against a batch that never ends: far beyond what its looks and
    // read-backs take.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    // Each page hands its devices' entries to the pool, as its button does.
    QTimer::singleShot(0, [&] {
        heartbeat.start();
        look.start();
        for (const auto& r : runs)
            WorkPool::instance()->submit(
                drivers().at(r->operation).entry, r->record.get(), WorkPool::NormalQueue);
    });
    loop.exec();
    heartbeat.stop();

    EXPECT_EQ(left, 0u) << left << " devices did not end";
    EXPECT_EQ(DeviceIo::guiThreadCalls(), 0) << DeviceIo::lastGuiThreadCall().toStdString();
    std::printf("the GUI thread's longest stall while %zu devices worked: %lld ms\n", runs.size(),
        heartbeat.longestMs());
    for (const auto& r : runs) {
        SCOPED_TRACE("operation " + std::to_string(r->operation) + ", device " + std::to_string(r->device));
        EXPECT_TRUE(r->ended());
        std::printf(
            "operation %2d device %2d: status %d\n", r->operation, r->device, r->record->lastStatus());
        sim->must("{\"cmd\":\"fault\"," + device(r->device) + ",\"clear\":true}");
    }
    runs.clear();
}

} // namespace catalogue_lab

} // namespace test_catalogue_lab
