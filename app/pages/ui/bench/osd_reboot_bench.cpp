// What the OSD page and the reboot page add to their workers: starts the
// device simulator with N single-channel cameras in the lab and times an OSD
// set and a reboot of all of them twice each: through the page (button to
// the page usable again, every device with its final status) and with the
// same workers handed straight to the work pool (submit to the last final
// status). Prints both times and their ratio, and the page's progress: the
// repaints of the rows on screen while the batch ran (a row out of sight is
// painted when it scrolls in).
//
//   tests/lab/lab run -- build/tests/bin/osd_reboot_bench [--devices 100]
//       [--protocol 0]
//
// The OSD page ends its batch at a check every 3 s (its workers do not
// empty the work list), the reboot page at one every second; the ratio shows
// that wait. The reboot's confirmation is answered OK. Not a test: its times
// depend on the host; it exits non-zero when a device did not end as
// expected (its status, its channel name, its reboot as the simulator saw
// it).
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/WorkPool.h"
#include "page_bench.h"
#include "pages/ui/OSDConfig.h"
#include "pages/ui/RebootDevice.h"
#include "search/table/CheckBoxTableModel.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "vlnet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{

using namespace pagebench;

Json::Value stateOf(vltest::Devsim& sim, int n)
{
    return sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
}

// The boot counts of the devices, to tell when their next reboots are over.
std::vector<unsigned> bootCounts(vltest::Devsim& sim, int count)
{
    std::vector<unsigned> boots;
    for (int n = 0; n < count; ++n)
        boots.push_back(stateOf(sim, n)["boots"].asUInt());
    return boots;
}

// Every device rebooted since `before` and answers again (not timed); a
// device that did not is a failure.
void waitForBoots(vltest::Devsim& sim, const std::vector<unsigned>& before, const char* what)
{
    const auto back = [&](int n) {
        const Json::Value s = stateOf(sim, n);
        return s["boots"].asUInt() > before[size_t(n)] && !s["rebooting"].asBool() && s["online"].asBool();
    };
    waitFor(
        [&] {
            for (int n = 0; n < int(before.size()); ++n) {
                if (!back(n))
                    return false;
            }
            return true;
        },
        120000);
    for (int n = 0; n < int(before.size()); ++n) {
        if (!back(n))
            fail("%s: device %d did not reboot and come back", what, n);
    }
}

// Every device's channel shows `name` (the OSD's channel name).
void checkChannelNames(vltest::Devsim& sim, int count, const QString& name, const char* what)
{
    for (int n = 0; n < count; ++n) {
        const std::string shown = stateOf(sim, n)["channels"][0]["name"].asString();
        if (QString::fromStdString(shown) != name)
            fail("%s: device %d's channel is named \"%s\", not \"%s\"", what, n, shown.c_str(),
                qPrintable(name));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "osd_reboot_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const int count = numberArg(argc, argv, "--devices", 100);
    ShellTestOptions options;
    options.curpro = numberArg(argc, argv, "--protocol", 0);

    vltest::Devsim sim({ "--generate", std::to_string(count), "--seed", "31", "--inactive-percent", "0",
        "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword, "--reboot-seconds", "2" });
    for (int n = 0; n < count; ++n)
        sim.must("{\"cmd\":\"set\",\"device\":" + std::to_string(n)
            + ",\"state\":{\"kind\":\"ipc\",\"channels\":1}}");
    VLNetInit();
    int code = 0;
    {
        ShellTestEnv env(options);
        PageDialogs dialogs;
        ToolBarFrame bar;
        WorkPool::instance();
        std::printf("protocol %d (%s)\n", options.curpro, options.curpro == 0 ? "web interface" : "VLNet");
        const QDateTime now = QDateTime::currentDateTime();
        const QString user = GKAppSetting::instance()->defaultUser();
        const QString password = GKAppSetting::instance()->defaultPassword();
        const auto credentials = [&](DeviceInfo* d) {
            d->setWorkParams(
                user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        };
        for (int run = 0; run < 2; ++run) {
            DeviceInfoMng::instance()->setDevices(records(sim));
            OSDConfig osd;
            osd.setToolBar(&bar);
            osd.resize(1600, 900);
            osd.show();
            osd.refreshDeviceTable();
            QApplication::processEvents();
            const QList<DeviceInfo*> devices = osd.tableModel()->devices();
            const OSDConfig::Form& ui = osd.form();
            // Each half names the channels anew, so that the devices show
            // which half reached them.
            const QString byPage = QStringLiteral("Bench %1").arg(run);
            const QString byPool = QStringLiteral("Bench %1 pool").arg(run);
            ui.m_pEditChnName->setText(byPage);
            ui.m_pEditXvalue->setText(QStringLiteral("100"));
            ui.m_pEditYValue->setText(QStringLiteral("200"));
            int rows = 0;
            const qint64 pageMs = throughPage(osd, ui.m_pBtnSet, DeviceInfo::OsdFamily, rows);
            const int pageFailed
                = unexpected(devices, DeviceInfo::OsdFamily, DeviceStatus::Succeeded, "OSD page");
            checkChannelNames(sim, count, byPage, "OSD page");
            const qint64 poolMs = straight(devices, &DeviceInfo::doSetOsdWork, DeviceInfo::OsdFamily,
                &DeviceInfo::osdConfigPage, [&](DeviceInfo* d) {
                    credentials(d);
                    d->setOsdParams(100, 200, 0, 0, byPool);
                    d->setDateTimeParam(now);
                });
            const int poolFailed
                = unexpected(devices, DeviceInfo::OsdFamily, DeviceStatus::Succeeded, "OSD pool");
            checkChannelNames(sim, count, byPool, "OSD pool");
            report("OSD set", int(devices.size()), pageMs, poolMs, rows);
            if (pageFailed || poolFailed)
                std::printf(
                    "           failed: %d through the page, %d on the pool\n", pageFailed, poolFailed);
        }
        for (int run = 0; run < 2; ++run) {
            DeviceInfoMng::instance()->setDevices(records(sim));
            RebootDevice page;
            page.setToolBar(&bar);
            page.resize(1600, 900);
            page.show();
            page.refreshDeviceTable();
            QApplication::processEvents();
            const QList<DeviceInfo*> devices = page.tableModel()->devices();
            int rows = 0;
            std::vector<unsigned> boots = bootCounts(sim, count);
            const qint64 pageMs = throughPage(page, page.form().m_pBtnReboot, DeviceInfo::RebootFamily, rows);
            const int pageFailed
                = unexpected(devices, DeviceInfo::RebootFamily, DeviceStatus::RebootAccepted, "reboot page");
            waitForBoots(sim, boots, "reboot page");
            boots = bootCounts(sim, count);
            const qint64 poolMs = straight(devices, &DeviceInfo::doRebootWork, DeviceInfo::RebootFamily,
                &DeviceInfo::rebootPage, credentials);
            const int poolFailed
                = unexpected(devices, DeviceInfo::RebootFamily, DeviceStatus::RebootAccepted, "reboot pool");
            waitForBoots(sim, boots, "reboot pool");
            report("reboot", int(devices.size()), pageMs, poolMs, rows);
            if (pageFailed || poolFailed)
                std::printf(
                    "           failed: %d through the page, %d on the pool\n", pageFailed, poolFailed);
        }
        DeviceInfoMng::instance()->setDevices({});
    }
    VLNetRelease();
    if (!sim.stopCleanly() || g_failures > 0)
        code = 1;
    return code;
}
