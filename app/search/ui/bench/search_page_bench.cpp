// How long the search page takes to list many devices, and what its
// searches cost in memory: starts the device simulator with N devices in
// the lab and times each search of the page, from startSearch to the
// published list (the tool bar enabled again). The searches run inside the
// application's event loop, as in the program, so that the records a new
// search replaces are freed (deleteLater) before the next; after each the
// process's resident memory is printed, with the ratio of the search's
// time to the first one's (the baseline of the run) and the CPU time the
// program spent per device listed (getrusage).
//
//   tests/lab/lab run -- build/tests/bin/search_page_bench [--devices 500]
//       [--edition 34] [--protocol 0] [--runs 3]
//
// Edition 34 runs the multicast and the VLNet search together; edition 0
// with protocol 0 the multicast search alone, with protocol 1 VLNet's.
// Not a test: its times depend on the host. It exits non-zero when a search
// did not end within a minute or did not list every device.
#include "ShellTestEnv.h"
#include "devices/DeviceInfoMng.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/ui/SearchFrame.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/bench_args.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "vlnet.h"
#include "vlonvifs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace
{

// The process's resident memory in KiB (Linux: VmRSS), 0 when unknown.
long residentKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

// The CPU time (user and system) the process has used, in ms.
double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "search_page_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The simulator is found in the build's bin folder.
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const int devices = vltest::numberArg(argc, argv, "--devices", 500);
    const int runs = vltest::numberArg(argc, argv, "--runs", 3);
    ShellTestOptions options;
    options.edition = vltest::numberArg(argc, argv, "--edition", 34);
    options.curpro = vltest::numberArg(argc, argv, "--protocol", 0);

    vltest::Devsim sim({ "--generate", std::to_string(devices), "--seed", "5" });
    VLNetInit();
    VLOnvifInit();
    int code = 0;
    {
        ShellTestEnv env(options);
        ToolBarFrame bar;
        SearchFrame page;
        page.setToolBar(&bar);
        std::printf("search_page_bench: edition %d protocol %d, %d devices, RSS %ld KiB before the first "
                    "search\n",
            options.edition, options.curpro, devices, residentKib());
        int run = 0;
        double baselineMs = 0;
        QElapsedTimer t;
        double cpuBefore = 0;
        QTimer check;
        check.setInterval(5);
        // Each search from its start to the page usable again, then the
        // next from the event loop, which frees what the last one replaced.
        auto start = [&] {
            t.start();
            cpuBefore = cpuMs();
            page.startSearch();
            check.start();
        };
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!bar.button(ToolBarButton::Search)->isEnabled() && t.elapsed() < 60000)
                return;
            check.stop();
            const double ms = double(t.elapsed());
            const int listed = int(page.currentModel()->devices().size());
            const bool ended = bar.button(ToolBarButton::Search)->isEnabled();
            if (run == 0)
                baselineMs = ms;
            std::printf("  search %2d: %d of %d devices listed in %6.0f ms (ratio to the first %.2f), "
                        "CPU %.3f ms per device, RSS %ld KiB\n",
                run + 1, listed, devices, ms, baselineMs > 0 ? ms / baselineMs : 0.0,
                listed > 0 ? (cpuMs() - cpuBefore) / listed : 0.0, residentKib());
            if (!ended || listed != devices) {
                code = 1;
                std::printf("  FAILED: search %d %s, %d of %d devices listed\n", run + 1,
                    ended ? "ended" : "did not end within a minute", listed, devices);
            }
            std::fflush(stdout);
            if (++run < runs)
                QTimer::singleShot(0, start);
            else
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
        });
        QTimer::singleShot(0, start);
        app.exec();
        DeviceInfoMng::instance()->setDevices({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::printf("  after the last list was let go: RSS %ld KiB\n", residentKib());
    }
    VLOnvifRelease();
    VLNetRelease();
    if (!sim.stopCleanly())
        code = 1;
    return code;
}
