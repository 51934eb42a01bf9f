// What following many devices costs the video-format page: starts the
// device simulator in the lab and runs the page from its Set button on one
// device, then on N others (default 50), with the program's clock running
// ten times as fast (ScaledClock: budgets, the tick and the search period
// shrink alike; a search itself still takes its real 3 s); --scale sets
// its pace (1: the real clock, the program's own budgets and its 120 s of
// waiting for a reboot). Each device
// takes the format, is reset, reboots and is found again by the page's
// searches. Prints each run's wall time from the button to the page usable
// again, the ratio of the N-device run to the one-device run, the searches
// the page started per minute (wall and program time), the countdown
// repaints (statuses 89 and 91) the rows got meanwhile and this process's
// CPU time per device. --picture saves a PNG of the page, in the program's
// style, while the N devices count down.
//
//   tests/lab/lab run -- build/tests/bin/video_format_bench [--devices 50]
//       [--picture run.png] [--scale 0.1] [--skip-moot-waits]
//
// --skip-moot-waits skips the rest of the page's wait before its search
// once every device is back from the reboot after its reset (the
// simulator's count of boots), as a tick that a busy machine runs late
// would see it: a run then lasts as long as its devices take, on the real
// clock too (--scale 1), whose search budget is the program's own. The
// times then leave the skipped wait out.
//
// Not a test: its times depend on the host. It exits non-zero when a device
// did not end with the format changed (status 87) or the simulator does not
// show the new format.
#include "ScaledClock.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "page_bench.h"
#include "pages/VideoFormatDeviceInfo.h"
#include "pages/ui/VideoFormatFrame.h"
#include "search/table/CheckBoxTableModel.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/StyleSheet.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "vlnet.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace
{

using namespace pagebench;

// Records of devsim's devices first .. first + count - 1, as a search lists
// them.
QList<DeviceInfo*> formatRecords(vltest::Devsim& sim, int first, int count)
{
    QList<DeviceInfo*> out;
    for (int n = first; n < first + count; ++n) {
        const Json::Value s = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
        auto* d = new DeviceInfo();
        VLNET_SEARCH_DEV_RSP& r = d->searchRecord.sdk;
        copyRecordText(r.ip, s["network"]["ip"].asCString());
        copyRecordText(r.mac_addr, s["mac"].asCString());
        copyRecordText(r.device_version, s["firmware"].asCString());
        r.web_port = s["network"]["web_port"].asUInt();
        r.media_port = s["network"]["media_port"].asUInt();
        r.channel_number = 1;
        r.is_first_login = s["activated"].asBool() ? 0 : 1;
        d->searchSource = 2;
        out << d;
    }
    return out;
}

Json::Value stateOf(vltest::Devsim& sim, int n)
{
    return sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
}

struct RunResult {
    qint64 ms = 0;
    qint64 programMs = 0;
    int searches = 0;
    int countdowns = 0;
    int changed = 0; // devices that ended with status 87
    qint64 skippedMs = 0; // program ms of the wait skipped
    double cpuMs = 0; // this process's CPU time, button to page usable again
};

// Whether the page waits before its search for devices that are all back:
// every record still open is Rebooting, and the simulator has seen each of
// its devices boot twice since `bootsBefore` (the format's reboot, then
// the reset's) and online again. The page's state first: the simulator is
// asked only then.
bool onlyMootWaitsLeft(vltest::Devsim& sim, const VideoFormatFrame& page,
    const std::map<QString, int>& numbers, const std::map<int, int>& bootsBefore)
{
    bool rebooting = false;
    for (const VideoFormatDeviceInfo* record : page.records()) {
        if (record->finished)
            continue;
        if (record->state != SearchDeviceInfo::Rebooting)
            return false;
        rebooting = true;
    }
    if (!rebooting)
        return false;
    for (const VideoFormatDeviceInfo* record : page.records()) {
        if (record->finished)
            continue;
        const auto n = numbers.find(record->mac.toUpper());
        if (n == numbers.end())
            return false;
        const Json::Value s = stateOf(sim, n->second);
        if (s["boots"].asInt() < bootsBefore.at(n->second) + 2 || !s["online"].asBool()
            || s["rebooting"].asBool())
            return false;
    }
    return true;
}

// `picture`: a PNG of the page once most devices count down their reboot;
// `skipMoot`: the wait before the search skipped once the devices are back
// (onlyMootWaitsLeft).
RunResult runPage(vltest::Devsim& sim, ToolBarFrame& bar, int first, int count, double scale,
    const QString& picture, bool skipMoot)
{
    RunResult result;
    DeviceInfoMng::instance()->setDevices(formatRecords(sim, first, count));
    std::map<QString, int> numbers; // devsim's number of each device, by MAC
    std::map<int, int> bootsBefore;
    for (int n = first; n < first + count; ++n) {
        const Json::Value s = stateOf(sim, n);
        numbers[QString::fromStdString(s["mac"].asString()).toUpper()] = n;
        bootsBefore[n] = s["boots"].asInt();
    }
    {
        ScaledClock clock(scale);
        VideoFormatFrame page;
        page.setToolBar(&bar);
        page.resize(1400, 900);
        page.show();
        page.refreshDeviceTable();
        QApplication::processEvents();
        CheckBoxTableModel* model = page.tableModel();
        model->setAllCheckState(Qt::Checked);
        model->updateCheckedList();
        const QList<DeviceInfo*> devices = model->devices();
        QObject::connect(&page, &VideoFormatFrame::startSearcher, [&] { ++result.searches; });
        // A countdown shown: a status-cell repaint with 89 or 91.
        QObject::connect(
            model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& index, const QModelIndex&) {
                const DeviceInfo* d = model->devices().value(index.row());
                const int s = d ? d->status(DeviceInfo::VideoFormatFamily) : -1;
                if (s == DeviceStatus::WaitingForFormatReboot || s == DeviceStatus::WaitingForResetReboot)
                    ++result.countdowns;
            });
        const qint64 programStart = clock.elapsed();
        const int warnings = warningsShown();
        QElapsedTimer t;
        t.start();
        const vltest::CpuTimer cpu;
        page.form().m_pBtnSet->click();
        bool pictured = picture.isEmpty();
        bool skipped = !skipMoot;
        QElapsedTimer asked; // the simulator asked at most five times a second
        asked.start();
        const bool done = waitFor(
            [&] {
                if (!skipped && asked.elapsed() >= 200) {
                    asked.restart();
                    if (onlyMootWaitsLeft(sim, page, numbers, bootsBefore)) {
                        // To the end of the wait of the record that entered
                        // it first, and the page's tick at once, as an
                        // on-time tick would end it.
                        const QDateTime now = Clock::instance()->currentDateTime();
                        qint64 rest = -1;
                        for (const VideoFormatDeviceInfo* record : page.records()) {
                            if (record->finished)
                                continue;
                            const qint64 left = record->stateTimeout * 1000 - record->stateStart.msecsTo(now);
                            if (rest < 0 || left < rest)
                                rest = left;
                        }
                        skipped = true;
                        if (rest > 0) {
                            clock.skip(rest);
                            result.skippedMs = rest;
                            page.onProgressTick();
                        }
                    }
                }
                if (!pictured) {
                    int rebooting = 0;
                    for (DeviceInfo* d : devices)
                        rebooting += d->status(DeviceInfo::VideoFormatFamily)
                            == DeviceStatus::WaitingForFormatReboot;
                    if (rebooting * 2 > devices.size()) {
                        pictured = true;
                        page.grab().save(picture);
                    }
                }
                return (!page.isBatchRunning() && page.form().m_pBtnSet->isEnabled())
                    || warningsShown() > warnings;
            },
            600000);
        result.ms = t.elapsed();
        result.cpuMs = cpu.elapsedMs();
        result.programMs = clock.elapsed() - programStart;
        g_dialogs->failOnWarnings(warnings, "the page's run");
        if (!done)
            fail("the page's run did not end in 600 s");
        for (DeviceInfo* d : devices)
            result.changed += d->status(DeviceInfo::VideoFormatFamily) == DeviceStatus::VideoFormatChanged;
        // What became of a device that did not take the format: its status
        // and the session log's last lines of it.
        QStringList log;
        QFile file(GKAppSetting::instance()->logFilePath());
        if (file.open(QIODevice::ReadOnly))
            log = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        int shown = 0;
        for (DeviceInfo* d : devices) {
            const int s = d->status(DeviceInfo::VideoFormatFamily);
            if (s == DeviceStatus::VideoFormatChanged)
                continue;
            fail("%s: status %d \"%s\", not %d", qPrintable(d->ip()), s,
                qPrintable(d->statusText(DeviceInfo::VideoFormatFamily)),
                int(DeviceStatus::VideoFormatChanged));
            if (shown++ >= 3)
                continue;
            for (const QString& line : log) {
                if (line.contains(d->ip() + QLatin1Char(' ')) || line.contains(d->ip() + QLatin1Char(':'))
                    || line.contains(d->mac()))
                    std::printf("    %s\n", qPrintable(line.left(240)));
            }
        }
        waitFor([&] { return ended(devices, DeviceInfo::VideoFormatFamily); }, 30000);
        // The devices' side: the format sent (state 0 PAL, 1 NTSC).
        const int format = page.form().m_VideoFormatComboBox->currentIndex() == 1 ? 0 : 1;
        for (int n = first; n < first + count; ++n) {
            if (stateOf(sim, n)["video_format"].asInt() != format)
                fail("device %d's video format is not %s", n, format == 1 ? "NTSC" : "PAL");
        }
    }
    DeviceInfoMng::instance()->setDevices({});
    return result;
}

void print(const char* what, int devices, const RunResult& r)
{
    const double minutes = double(r.ms) / 60000.0;
    const double programMinutes = double(r.programMs) / 60000.0;
    std::printf("%-12s %3d devices: %6lld ms (%5.1f program min), %d changed; %d searches, %.1f per minute "
                "(%.1f per program minute); %d countdown repaints; CPU of this process %.1f ms a device\n",
        what, devices, static_cast<long long>(r.ms), programMinutes, r.changed, r.searches,
        minutes > 0 ? r.searches / minutes : 0.0, programMinutes > 0 ? r.searches / programMinutes : 0.0,
        r.countdowns, devices > 0 ? r.cpuMs / devices : 0.0);
    if (r.skippedMs > 0)
        std::printf("%-12s the wait before the search skipped once the devices were back: %lld program ms\n",
            what, static_cast<long long>(r.skippedMs));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "video_format_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const int count = numberArg(argc, argv, "--devices", 50);
    QString picture;
    double scale = 0.1;
    bool skipMoot = false;
    for (int i = 1; i < argc; ++i)
        skipMoot = skipMoot || std::strcmp(argv[i], "--skip-moot-waits") == 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--picture") == 0)
            picture = QString::fromLocal8Bit(argv[i + 1]);
        if (std::strcmp(argv[i], "--scale") == 0)
            scale = std::max(0.01, std::atof(argv[i + 1]));
    }
    vltest::Devsim sim({ "--generate", std::to_string(count + 1), "--seed", "47", "--inactive-percent", "0",
        "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword, "--reboot-seconds", "2" });
    VLNetInit();
    {
        ShellTestEnv env;
        PageDialogs dialogs;
        ToolBarFrame::initResources();
        app.setStyleSheet(loadStyleSheet());
        QApplication::setFont(FontManager(0).font());
        ToolBarFrame bar;
        WorkPool::instance();
        std::printf("clock scale %.2f (program time runs %g times as fast; %s)\n", scale, 1 / scale,
            ScaledClock::deadlinesNote());
        const RunResult one = runPage(sim, bar, 0, 1, scale, QString(), skipMoot);
        print("one device", 1, one);
        const RunResult many = runPage(sim, bar, 1, count, scale, picture, skipMoot);
        print("many", count, many);
        std::printf("ratio %d devices / 1 device: %.2f\n", count,
            one.ms > 0 ? double(many.ms) / double(one.ms) : 0.0);
    }
    VLNetRelease();
    return sim.stopCleanly() && g_failures == 0 ? 0 : 1;
}
