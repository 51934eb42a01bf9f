// What the recovery page and the initial device page add to their workers:
// starts the device simulator with N single-channel cameras in the lab and
// times a restore of defaults (the web interface's channel and network
// categories, the network settings kept) and the activation of N new
// devices, each twice: through the page (button to the page usable again,
// every device with its final status; the restore's choice dialog answered
// at once) and with the same workers handed straight to the work pool
// (submit to the last final status). Prints both times and their ratio, and
// the page's progress: the repaints of the rows on screen while the batch
// ran.
//
//   tests/lab/lab run -- build/tests/bin/recovery_initial_bench [--devices 100]
//
// Both pages end their batch at a check every second; the ratio shows that
// wait. The restored devices reboot; the next run waits for them (not
// timed). Each activation, through the page and on the pool, starts from
// devices the simulator has made new again. Not a test: its times depend on
// the host; it exits non-zero when a device did not end as expected (its
// status; its reboot, or its activation, as the simulator saw it).
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "devices/tests/support/multicast_record.h"
#include "page_bench.h"
#include "pages/ui/DefaultSelection.h"
#include "pages/ui/InitialDevice.h"
#include "pages/ui/RecoveryDevice.h"
#include "search/table/CheckBoxTableModel.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "vlnet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

using namespace pagebench;

const char kNewPassword[] = "First_pass42";
// The cameras' password (Set Mode at index 1): the simulator holds "conn
// ipc pwd" to its password rules even when the sync flag is set, which the
// default password does not meet.
const char kCameraPassword[] = "Camera_987";

// Records of every simulated device as the multicast search fills them: with
// the key and identifier the activation needs.
QList<DeviceInfo*> searched(vltest::Devsim& sim, int count)
{
    QList<DeviceInfo*> out;
    for (int n = 0; n < count; ++n) {
        const Json::Value s = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
        const Json::Value net = s["network"];
        auto* d = new DeviceInfo();
        copyRecordText(d->searchRecord.sdk.ip, net["ip"].asCString());
        copyRecordText(d->searchRecord.sdk.mac_addr, s["mac"].asCString());
        d->searchRecord.sdk.web_port = net["web_port"].asUInt();
        d->searchRecord.sdk.media_port = net["media_port"].asUInt();
        d->searchRecord.sdk.channel_number = 1;
        addMulticastFields(*d, s);
        out << d;
    }
    return out;
}

// The boot counts of the devices, to tell when their next reboots are over.
std::vector<unsigned> bootCounts(vltest::Devsim& sim, int count)
{
    std::vector<unsigned> boots;
    for (int n = 0; n < count; ++n)
        boots.push_back(
            sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"]["boots"].asUInt());
    return boots;
}

// Every device the restore reached has rebooted and answers again (not
// timed). A device restores after its flash delay, so one that is online
// right after the restore's answer may still be about to go: its boot count
// tells. A device the restore did not reach (it failed) is not waited for
// (its status has said so); one it reached that does not come back is a
// failure.
void waitForBoots(vltest::Devsim& sim, const std::vector<unsigned>& before, const QList<DeviceInfo*>& devices,
    const char* what)
{
    const auto waiting = [&](int n) {
        const Json::Value s = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
        const std::string ip = s["network"]["ip"].asString();
        const bool restored = std::any_of(devices.begin(), devices.end(), [&](DeviceInfo* d) {
            return ip == d->searchRecord.sdk.ip
                && d->status(DeviceInfo::RecoveryFamily) == DeviceStatus::Succeeded;
        });
        return restored
            && (s["boots"].asUInt() <= before[size_t(n)] || s["rebooting"].asBool() || !s["online"].asBool());
    };
    waitFor(
        [&] {
            for (int n = 0; n < int(before.size()); ++n) {
                if (waiting(n))
                    return false;
            }
            return true;
        },
        120000);
    for (int n = 0; n < int(before.size()); ++n) {
        if (waiting(n))
            fail("%s: device %d did not reboot and come back", what, n);
    }
}

// The devices new again (no password yet), and their `records` (if any) as
// a new search would show them: new, with the key the activation seals to.
void makeNew(vltest::Devsim& sim, int count, const QList<DeviceInfo*>& records = {})
{
    for (int n = 0; n < count; ++n) {
        const Json::Value s = sim.must("{\"cmd\":\"set\",\"device\":" + std::to_string(n)
            + ",\"state\":{\"activated\":false}}")["state"];
        for (DeviceInfo* d : records) {
            if (s["network"]["ip"].asString() == d->searchRecord.sdk.ip)
                addMulticastFields(*d, s);
        }
    }
}

// Every device is activated, as the simulator sees it.
void checkActivated(vltest::Devsim& sim, int count, const char* what)
{
    for (int n = 0; n < count; ++n) {
        if (!sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"]["activated"]
                 .asBool())
            fail("%s: device %d is not activated", what, n);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(
            stderr, "recovery_initial_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const int count = numberArg(argc, argv, "--devices", 100);

    vltest::Devsim sim({ "--generate", std::to_string(count), "--seed", "58", "--inactive-percent", "0",
        "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword, "--reboot-seconds", "1" });
    for (int n = 0; n < count; ++n)
        sim.must("{\"cmd\":\"set\",\"device\":" + std::to_string(n)
            + ",\"state\":{\"kind\":\"ipc\",\"channels\":1}}");
    VLNetInit();
    int code = 0;
    {
        ShellTestEnv env;
        PageDialogs answers;
        ToolBarFrame bar;
        WorkPool::instance();
        std::printf("protocol 0 (web interface), %d devices\n", count);
        const QString user = GKAppSetting::instance()->defaultUser();
        const QString password = GKAppSetting::instance()->defaultPassword();
        // The channel and network categories, the network settings kept.
        answers.onDialog = [](QDialog& dialog) {
            auto* d = qobject_cast<DefaultSelection*>(&dialog);
            if (!d)
                return -1;
            d->form().m_cHttpChannel->click();
            d->form().m_cHttpNetwork->click();
            d->form().m_rExceptNetwork->click();
            d->form().m_bConfirm->click();
            return d->result();
        };
        for (int run = 0; run < 2; ++run) {
            DeviceInfoMng::instance()->setDevices(searched(sim, count));
            RecoveryDevice page;
            page.setToolBar(&bar);
            page.resize(1600, 900);
            page.show();
            page.refreshDeviceTable();
            QApplication::processEvents();
            const QList<DeviceInfo*> devices = page.tableModel()->devices();
            int rows = 0;
            std::vector<unsigned> boots = bootCounts(sim, count);
            const qint64 pageMs
                = throughPage(page, page.form().m_pBtnRecover, DeviceInfo::RecoveryFamily, rows);
            const int pageFailed
                = unexpected(devices, DeviceInfo::RecoveryFamily, DeviceStatus::Succeeded, "restore page");
            waitForBoots(sim, boots, devices, "restore page");
            boots = bootCounts(sim, count);
            const qint64 poolMs = straight(devices, &DeviceInfo::doRecoveryWork, DeviceInfo::RecoveryFamily,
                &DeviceInfo::recoveryPage, [&](DeviceInfo* d) {
                    d->setWorkParams(
                        user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
                    d->setFactoryResetItems(0, 0, 1, 0, 1, 0, 0, 0, 1);
                });
            const int poolFailed
                = unexpected(devices, DeviceInfo::RecoveryFamily, DeviceStatus::Succeeded, "restore pool");
            waitForBoots(sim, boots, devices, "restore pool");
            report("restore", int(devices.size()), pageMs, poolMs, rows);
            if (pageFailed || poolFailed)
                std::printf(
                    "           failed: %d through the page, %d on the pool\n", pageFailed, poolFailed);
        }
        for (int run = 0; run < 2; ++run) {
            makeNew(sim, count);
            DeviceInfoMng::instance()->setDevices(searched(sim, count));
            InitialDevice page;
            page.setToolBar(&bar);
            page.resize(1600, 900);
            page.show();
            page.refreshDeviceTable();
            QApplication::processEvents();
            const QList<DeviceInfo*> devices = page.tableModel()->devices();
            const InitialDevice::Form& ui = page.form();
            ui.m_pEditPwd->setText(QLatin1String(kNewPassword));
            ui.m_pEditConfirmPwd->setText(QLatin1String(kNewPassword));
            ui.m_pComSetMode->setCurrentIndex(1);
            ui.m_pEditSyncIPCPwd->setText(QLatin1String(kCameraPassword));
            int rows = 0;
            const qint64 pageMs = throughPage(page, ui.m_pBtnInitialized, DeviceInfo::ActivateFamily, rows);
            const int pageFailed = unexpected(
                devices, DeviceInfo::ActivateFamily, DeviceStatus::MulticastSucceeded, "activation page");
            checkActivated(sim, count, "activation page");
            // The page's activation left the records activated: they and the
            // devices are made new again, as the pool's half needs them.
            makeNew(sim, count, devices);
            const qint64 poolMs = straight(devices, &DeviceInfo::doActivateWork, DeviceInfo::ActivateFamily,
                &DeviceInfo::initialDevicePage, [&](DeviceInfo* d) {
                    const QString fresh = QLatin1String(kNewPassword);
                    d->setWorkParams(
                        user, fresh, fresh, fresh, QString(), QString(), QString(), 0, 0, 0, 0, 0);
                    d->setActivationParams(QLatin1String(kCameraPassword), 0);
                });
            const int poolFailed = unexpected(
                devices, DeviceInfo::ActivateFamily, DeviceStatus::MulticastSucceeded, "activation pool");
            checkActivated(sim, count, "activation pool");
            report("activation", int(devices.size()), pageMs, poolMs, rows);
            if (pageFailed || poolFailed)
                std::printf("           failed: %d through the page, %d on the pool (status %d)\n",
                    pageFailed, poolFailed, devices.front()->status(DeviceInfo::ActivateFamily));
        }
        DeviceInfoMng::instance()->setDevices({});
    }
    VLNetRelease();
    if (!sim.stopCleanly() || g_failures > 0)
        code = 1;
    return code;
}
