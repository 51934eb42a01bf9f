// What the stream settings page adds to its workers: starts the device
// simulator with N single-channel cameras in the lab and times a stream
// query and a stream set of all of them, twice each: through the page
// (button to the page usable again, every device with its final status) and
// with the same workers handed straight to the work pool (submit to the last
// final status). Prints both times and their ratio, and the page's progress:
// the repaints of the rows while the batch ran (each finished device
// repaints its whole row).
//
//   tests/lab/lab run -- build/tests/bin/stream_bench [--devices 100]
//       [--protocol 0]
//
// The page ends a batch at a check every second (its workers do not empty
// the work list); the ratio shows that wait. Not a test: its times depend on
// the host; it exits non-zero when a device did not end with success.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/WorkPool.h"
#include "page_bench.h"
#include "pages/ui/StreamConfigFrame.h"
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

using namespace pagebench;

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "stream_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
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
        "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword });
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
        const QString user = GKAppSetting::instance()->defaultUser();
        const QString password = GKAppSetting::instance()->defaultPassword();
        for (int run = 0; run < 2; ++run) {
            DeviceInfoMng::instance()->setDevices(records(sim));
            StreamConfigFrame page;
            page.setToolBar(&bar);
            page.resize(1600, 900);
            page.show();
            page.refreshDeviceTable();
            QApplication::processEvents();
            const QList<DeviceInfo*> devices = page.tableModel()->devices();
            const StreamConfigFrame::Form& ui = page.form();

            int rows = 0;
            qint64 pageMs = throughPage(page, ui.m_pBtnQuery, DeviceInfo::StreamFamily, rows);
            unexpected(devices, DeviceInfo::StreamFamily, DeviceStatus::ReadSucceeded, "query page");
            qint64 poolMs = straight(devices, &DeviceInfo::doGetStreamWork, DeviceInfo::StreamFamily,
                &DeviceInfo::streamConfigPage, [&](DeviceInfo* d) {
                    d->setWorkParams(
                        user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
                });
            unexpected(devices, DeviceInfo::StreamFamily, DeviceStatus::ReadSucceeded, "query pool");
            report("query", int(devices.size()), pageMs, poolMs, rows);

            // The set writes what the last query left in the template.
            const StreamConfigFrame::StreamTemplate t = page.streamTemplate();
            const QDateTime now = QDateTime::currentDateTime();
            pageMs = throughPage(page, ui.m_pBtnSet, DeviceInfo::StreamFamily, rows);
            unexpected(devices, DeviceInfo::StreamFamily, DeviceStatus::Succeeded, "set page");
            poolMs = straight(devices, &DeviceInfo::doSetStreamWork, DeviceInfo::StreamFamily,
                &DeviceInfo::streamConfigPage, [&](DeviceInfo* d) {
                    d->setDateTimeParam(now);
                    d->setWorkParams(user, password, password, QString(), t.frameRateText, t.codecText,
                        t.resolutionText, 0, t.qualityLevel, t.bitrate, t.customBitrate, t.bitrateMode);
                });
            unexpected(devices, DeviceInfo::StreamFamily, DeviceStatus::Succeeded, "set pool");
            report("set", int(devices.size()), pageMs, poolMs, rows);
        }
        DeviceInfoMng::instance()->setDevices({});
    }
    VLNetRelease();
    if (!sim.stopCleanly() || g_failures > 0)
        code = 1;
    return code;
}
