// The upgrade page's batch against one plain upload: starts the device
// simulator with N+1 cameras in the lab and, in the same run:
//   baseline  one plain HTTP upload of the image to one camera (its web
//             session and upgrade token made by the simulator's control
//             channel), at the program's send-speed factor (each upload is
//             capped at 16 x 524 288 bytes per second);
//   batch     the upgrade page itself (offscreen): the N cameras checked,
//             the file chosen, Upgrade pressed, until the supervisor's
//             batchFinished(); the program clock runs ten times as fast
//             (--scale 0.1), so the reboot and search waits shrink, the
//             uploads do not.
// Prints the batch's aggregate upload throughput (all bytes over the time
// from the first upload's start to the last one's end) against the single
// upload's, as a ratio; the batch's wall time against the sum of the
// devices' upload times; how many devices ended Completed; what one row's
// status cell showed while uploading and while waiting; and this process's
// CPU time per device, of the plain upload and of the batch (which, unlike
// the wall times, holds on a busy machine). The batch's summary is
// answered at once.
//
//   tests/lab/lab run -- build/tests/bin/upgrade_page_bench [--devices 30] [--size-mib 64] [--vlnet]
//       [--scale 0.1]
//
// --scale sets the program clock's pace (ScaledClock): 0.1 ten times as
// fast, 1 the real clock, whose waits and budgets are the program's own
// (a batch then waits its 120 s before the search). --skip-moot-waits skips
// the supervisor's waits that the simulated devices have made moot
// (UpgradeWaits: the rest of the wait before the search once a device is
// back from its reboot, the rest of a search that can no longer change its
// outcome), as the page's lab tests do: a batch then lasts as long as its
// devices take, on the real clock too.
//
// --vlnet runs the batch over VLNet, where one device uploads at a time: the
// ratio is then about 1.
//
// --auto runs the automatic-upgrade page instead, over N cameras (every
// fifth one new, to be activated first): each device's whole sequence
// (activation, upload, reboot, search again, restore keeping the network).
// It prints the batch's wall time against the sum of the devices' own
// sequence times (press to the end of each one's sequence), how many came
// back with the new version at their old address, and what one row's
// status cell showed at each step, and this process's CPU time per device.
//
//   tests/lab/lab run -- build/tests/bin/upgrade_page_bench --auto [--devices 30] [--size-mib 8]
//       [--scale 0.1]
//
// Not a test: its times depend on the host. It exits non-zero when a device
// did not end as expected: the plain upload refused, a device of the batch
// not Completed, or not back with a new version (at its old address, with
// --auto) as the simulator sees it.
#include "DialogAnswers.h"
#include "ScaledClock.h"
#include "ShellTestEnv.h"
#include "UpgradeWaits.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/WorkPool.h"
#include "devices/tests/support/multicast_record.h"
#include "operations/WriteSender.h"
#include "search/table/CheckBoxTableModel.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/ToolBarFrame.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "support/worker_thread.h"
#include "upgrade/UpgradeRequests.h"
#include "upgrade/bench/upgrade_bench_lab.h"
#include "upgrade/ui/AutoUpgrade.h"
#include "upgrade/ui/UpgradeFrame.h"
#include "vlnet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

const char* textArg(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return argv[i + 1];
    return fallback;
}
bool flag(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

Json::Value stateOf(vltest::Devsim& sim, int n)
{
    return sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
}

// One plain upload of `image` to camera `n`: seconds, or -1 when it failed;
// `cpuMs` this process's CPU time of the upload.
double plainUpload(vltest::Devsim& sim, int n, const QByteArray& image, double& cpuMs)
{
    const Json::Value s = stateOf(sim, n);
    const Json::Value session = sim.must("{\"cmd\":\"web\",\"device\":" + std::to_string(n)
        + ",\"login\":{\"user\":\"tavik\",\"https\":false},\"upgrade\":{\"size\":"
        + std::to_string(image.size()) + ",\"version\":\"V9.9.9\",\"token\":\"bench-plain\"}}")["session"];
    const QString host = QString::fromStdString(s["network"]["ip"].asString());
    HttpClient client;
    client.setCookie(QByteArray::fromStdString(session["cookie"].asString()));
    client.setCsrfToken(QByteArray::fromStdString(session["token"].asString()));
    client.setHost(host);
    client.setHttps(0);
    QElapsedTimer t;
    t.start();
    const vltest::CpuTimer cpu;
    // On a thread of its own, as the program's upload thread sends it.
    const bool ok = vltest::offGuiThread([&] {
        return client.upload(WriteSender::keyForTests(WriteTable::Write::UpgradeUpload),
            "http://" + host.toLatin1() + ':' + QByteArray::number(s["network"]["web_port"].asUInt()),
            "bench-plain", QString(), image.constData(), image.size(), UpgradeRequests::kUploadSpeedFactor);
    });
    cpuMs = cpu.elapsedMs();
    return ok ? t.elapsed() / 1000.0 : -1;
}

// The records of cameras [first, first + count) as a search lists them
// (with `multicast`, as the multicast search does: whether the camera is
// new, its key and its identifier).
QList<DeviceInfo*> records(vltest::Devsim& sim, int first, int count, bool multicast = false)
{
    QList<DeviceInfo*> out;
    for (int n = first; n < first + count; ++n) {
        const Json::Value s = stateOf(sim, n);
        auto* d = new DeviceInfo();
        if (multicast)
            addMulticastFields(*d, s);
        copyRecordText(d->searchRecord.sdk.ip, s["network"]["ip"].asCString());
        copyRecordText(d->searchRecord.sdk.mac_addr, s["mac"].asCString());
        copyRecordText(d->searchRecord.sdk.device_version, s["firmware"].asCString());
        copyRecordText(d->searchRecord.sdk.device_name, s["name"].asCString());
        d->searchRecord.sdk.web_port = s["network"]["web_port"].asUInt();
        d->searchRecord.sdk.media_port = s["network"]["media_port"].asUInt();
        d->searchRecord.sdk.https_port = 0;
        d->searchRecord.sdk.channel_number = 1;
        out << d;
    }
    return out;
}

// The page (offscreen) with its tool bar over the listed devices, every one
// of them checked, and the firmware file chosen.
template <class Page> void openPage(Page& page, ToolBarFrame& bar, const QString& path)
{
    page.setToolBar(&bar);
    page.resize(1400, 700);
    page.show();
    page.refreshDeviceTable();
    page.tableModel()->setAllCheckState(Qt::Checked);
    page.tableModel()->updateCheckedList();
    page.form().m_pEditFilePath->setText(path);
}

struct Batch {
    double wall = 0; // Upgrade pressed to batchFinished()
    double cpuMs = 0; // this process's, the same span
    double firstStart = -1; // seconds from the press
    double lastEnd = -1;
    double sumUploads = 0;
    int uploads = 0;
    int completed = 0;
    QString uploadingText; // a status cell while uploading, while waiting
    QString waitingText;
    qint64 skippedSeconds = 0; // program seconds of waits skipped
};

// The page's batch over every listed device; with `skipping`, the waits the
// devices made moot skipped on that clock (`stateOf`: devsim's state of a
// listed device).
Batch runBatch(const QString& path, ScaledClock* skipping, const UpgradeWaits::StateOf& stateOf)
{
    Batch out;
    ToolBarFrame bar;
    UpgradeFrame page;
    openPage(page, bar, path);
    CheckBoxTableModel* model = page.tableModel();
    std::unique_ptr<UpgradeWaits> waits;
    if (skipping)
        waits = std::make_unique<UpgradeWaits>(page.manager(), skipping, stateOf);

    QElapsedTimer clock;
    std::map<DeviceInfo*, double> started;
    QObject::connect(page.manager(), &UpgradeManager::phaseChanged, &page, [&](UpgradeTask* t) {
        const double now = clock.elapsed() / 1000.0;
        if (t->phase == UpgradeTask::Uploading) {
            started[t->device] = now;
            if (out.firstStart < 0)
                out.firstStart = now;
        } else if (t->phase == UpgradeTask::Rebooting && started.count(t->device)) {
            out.sumUploads += now - started[t->device];
            out.lastEnd = std::max(out.lastEnd, now);
            ++out.uploads;
        } else if (t->phase == UpgradeTask::Completed) {
            ++out.completed;
        }
    });
    const auto cellText = [&](DeviceInfo* d) {
        return model->data(d->statusCellIndex[CheckBoxTableModel::UpgradeTable], Qt::DisplayRole).toString();
    };
    clock.start();
    const vltest::CpuTimer cpu;
    page.form().m_pBtnUpgrade->click();
    while (page.isUpgrading() && clock.elapsed() < 1800 * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing waits: without a
        // pause the wait would spin, and its CPU time would be counted as
        // the batch's.
        QThread::msleep(1);
        for (DeviceInfo* d : model->devices()) {
            const int s = d->status(DeviceInfo::UpgradeFamily);
            if (out.uploadingText.isEmpty() && s == DeviceStatus::Uploading && d->upgradePercent > 0)
                out.uploadingText = cellText(d);
            if (out.waitingText.isEmpty() && s == DeviceStatus::WaitingForRestart && d->countdown > 0)
                out.waitingText = cellText(d);
        }
    }
    out.wall = clock.elapsed() / 1000.0;
    out.cpuMs = cpu.elapsedMs();
    if (waits)
        out.skippedSeconds = waits->skippedSeconds();
    QElapsedTimer settle;
    settle.start();
    while (!page.work().idle() && settle.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return out;
}

// The automatic-upgrade page's batch over every listed camera.
struct AutoBatch {
    double wall = 0; // Upgrade pressed to the page usable again
    double cpuMs = 0; // this process's, the same span
    double sumSequences = 0; // each device: pressed to its sequence's end
    int ended = 0;
    // One row's status cell at each step: the upload with its percent, the
    // search, a search again, the restore.
    std::map<int, QString> texts;
};

AutoBatch runAutoBatch(const QString& path, const QString& password)
{
    AutoBatch out;
    ToolBarFrame bar;
    AutoUpgrade page;
    openPage(page, bar, path);
    page.form().m_pEditPassword->setText(password);
    CheckBoxTableModel* model = page.tableModel();

    const std::set<int> shown { DeviceStatus::AutoUploading, DeviceStatus::SearchingAgain,
        DeviceStatus::NotFoundYet, DeviceStatus::Working };
    const int family = CheckBoxTableModel::statusFamily(
        GKAppSetting::instance()->customerId(), CheckBoxTableModel::AutoUpgradeTable);
    std::map<DeviceInfo*, double> ended;
    QElapsedTimer clock;
    clock.start();
    const vltest::CpuTimer cpu;
    page.form().m_pBtnUpgrade->click();
    while ((page.isBatchRunning() || !page.work().idle()) && clock.elapsed() < 1800 * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing waits: without a
        // pause the wait would spin, and its CPU time would be counted as
        // the batch's.
        QThread::msleep(1);
        const double now = clock.elapsed() / 1000.0;
        for (DeviceInfo* d : model->devices()) {
            if (!d->autoUpgradeRunning.load() && !ended.count(d))
                ended[d] = now;
            const int s = d->status(family);
            if (!shown.count(s) || out.texts.count(s))
                continue;
            if (s == DeviceStatus::AutoUploading && d->autoUpgradePercent.load() <= 0)
                continue;
            out.texts[s]
                = model->data(d->statusCellIndex[CheckBoxTableModel::AutoUpgradeTable], Qt::DisplayRole)
                      .toString();
        }
    }
    out.wall = clock.elapsed() / 1000.0;
    out.cpuMs = cpu.elapsedMs();
    for (const auto& e : ended)
        out.sumSequences += e.second;
    out.ended = int(ended.size());
    return out;
}

int runAuto(vltest::Devsim& sim, int count, const QString& path, double scale)
{
    const char* const password = "Auto_pass42";
    std::vector<std::string> before;
    std::vector<std::string> ips;
    for (int n = 0; n < count; ++n) {
        const Json::Value s = stateOf(sim, n);
        before.push_back(s["firmware"].asString());
        ips.push_back(s["network"]["ip"].asString());
    }
    DeviceInfoMng::instance()->setDevices(records(sim, 0, count, true));
    AutoBatch b;
    {
        ScaledClock scaled(scale);
        b = runAutoBatch(path, QLatin1String(password));
    }
    int upgraded = 0;
    int inPlace = 0;
    for (int n = 0; n < count; ++n) {
        const Json::Value s = stateOf(sim, n);
        if (s["firmware"].asString() != before[std::size_t(n)])
            ++upgraded;
        if (s["network"]["ip"].asString() == ips[std::size_t(n)])
            ++inPlace;
    }
    std::printf("upgrade_page_bench --auto: %d cameras (%d new), program clock x%g (%s)\n", count,
        (count + 4) / 5, 1 / scale, ScaledClock::deadlinesNote());
    std::printf("  batch wall time %.2f s against the sum of the %d sequence times %.2f s: %.2f\n", b.wall,
        b.ended, b.sumSequences, b.sumSequences > 0 ? b.wall / b.sumSequences : 0.0);
    std::printf("  came back with the new version: %d/%d, at their old address: %d/%d\n", upgraded, count,
        inPlace, count);
    for (const auto& t : b.texts)
        std::printf("  status %d: \"%s\"\n", t.first, qPrintable(t.second));
    std::printf("  CPU of this process per device: %.2f ms\n", count > 0 ? b.cpuMs / count : 0.0);
    if (upgraded != count || inPlace != count)
        std::printf("  FAILED: %d/%d came back with the new version, %d/%d at their old address\n", upgraded,
            count, inPlace, count);
    return upgraded == count && inPlace == count ? 0 : 1;
}

// The warnings the page showed (a refusal: the batch did not start), each
// said. How many.
int warnings(const DialogAnswers& answers)
{
    int n = 0;
    for (const Dialogs::MessageRequest& m : answers.messages) {
        if (m.iconKind == GKMessageBox::WarningIcon) {
            ++n;
            std::printf("  FAILED: the page warned \"%s\"\n", qPrintable(m.text));
        }
    }
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "upgrade_page_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const int count = std::max(1, std::atoi(textArg(argc, argv, "--devices", "30")));
    const int mib = std::max(1, std::atoi(textArg(argc, argv, "--size-mib", "64")));
    const bool vlnet = flag(argc, argv, "--vlnet");
    const bool automatic = flag(argc, argv, "--auto");
    const double scale = std::max(0.01, std::atof(textArg(argc, argv, "--scale", "0.1")));
    const bool skipMoot = flag(argc, argv, "--skip-moot-waits");

    vltest::Devsim sim({ "--generate", std::to_string(count + 1), "--seed", "59", "--inactive-percent", "0",
        "--onvif-percent", "0", "--password", automatic ? "Auto_pass42" : GKAppSetting::kDefaultPassword,
        "--reboot-seconds", "1" });
    for (int n = 0; n <= count; ++n)
        sim.must("{\"cmd\":\"set\",\"device\":" + std::to_string(n)
            + R"(,"state":{"kind":"ipc","channels":1,"network":{"https_port":0},)"
              R"("record":{"ControlBitArray":[0,256,0,0,0,0,0,0]},)"
              R"("upgrade_plan":{"flash_ms":300,"reboot_ms":1500}}})");
    if (!HttpClient::globalInit())
        return 1;
    VLNetInit();
    int code = 0;
    {
        ShellTestOptions options;
        options.curpro = vlnet ? 1 : 0;
        ShellTestEnv env(options);
        // The batch's summary, and any other dialog, answered at once.
        DialogAnswers answers;
        WorkPool::instance();

        QTemporaryDir dir;
        QByteArray image(mib * 1024 * 1024, 0);
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7 + (i >> 11));
        const QString path = dir.filePath(QStringLiteral("IPC_bench-firmware.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size())
            return 1;
        file.close();

        if (automatic) {
            // Every fifth camera new: activated first.
            for (int n = 0; n < count; n += 5)
                sim.must(
                    "{\"cmd\":\"set\",\"device\":" + std::to_string(n) + R"(,"state":{"activated":false}})");
            code = runAuto(sim, count, path, scale);
            if (warnings(answers) > 0)
                code = 1;
            WorkPool::instance()->stopAndWait(5000);
            DeviceInfoMng::instance()->setDevices({});
            VLNetRelease();
            HttpClient::globalCleanup();
            return code;
        }
        std::vector<std::string> before;
        for (int n = 0; n <= count; ++n)
            before.push_back(stateOf(sim, n)["firmware"].asString());
        double singleCpuMs = 0;
        const double single = plainUpload(sim, 0, image, singleCpuMs);
        const QList<DeviceInfo*> listed = records(sim, 1, count);
        std::map<const DeviceInfo*, int> numbers; // devsim's number of each listed device
        for (int i = 0; i < listed.size(); ++i)
            numbers[listed[i]] = 1 + i;
        DeviceInfoMng::instance()->setDevices(listed);
        Batch b;
        {
            ScaledClock scaled(scale);
            b = runBatch(path, skipMoot ? &scaled : nullptr, [&](const DeviceInfo* d) {
                const auto it = numbers.find(d);
                return it == numbers.end() ? Json::Value() : stateOf(sim, it->second);
            });
        }
        const double bytes = double(image.size());
        const double singleRate = single > 0 ? bytes / single : 0;
        const double span = b.lastEnd - b.firstStart;
        const double batchRate = span > 0 ? bytes * b.uploads / span : 0;
        std::printf("upgrade_page_bench: %d devices, %d MiB firmware, %s, program clock x%g (%s)\n", count,
            mib, vlnet ? "VLNet (one upload at a time)" : "web interface (up to 30 uploads at once)",
            1 / scale, ScaledClock::deadlinesNote());
        std::printf("  baseline, one plain HTTP upload:   %7.2f s, %7.2f MiB/s\n", single,
            singleRate / (1024 * 1024));
        std::printf("  batch uploads, first start to last end: %7.2f s, %d uploads, %7.2f MiB/s aggregate\n",
            span, b.uploads, batchRate / (1024 * 1024));
        std::printf(
            "  ratio aggregate / single upload:   %.2f\n", singleRate > 0 ? batchRate / singleRate : 0.0);
        std::printf("  batch wall time %.2f s against the sum of upload times %.2f s: %.2f\n", b.wall,
            b.sumUploads, b.sumUploads > 0 ? b.wall / b.sumUploads : 0.0);
        std::printf("  completed: %d/%d\n", b.completed, count);
        if (skipMoot)
            std::printf("  waits the devices made moot skipped: %lld program s\n",
                static_cast<long long>(b.skippedSeconds));
        std::printf("  a status cell while uploading: \"%s\"; while waiting: \"%s\"\n",
            qPrintable(b.uploadingText), qPrintable(b.waitingText));
        std::printf("  CPU of this process per device: plain upload %.2f ms, batch %.2f ms\n", singleCpuMs,
            b.cpuMs / count);
        if (single < 0)
            std::printf("  FAILED: the plain upload was refused\n");
        const int upgraded = upgrade_bench::upgradedDevices(sim, 1, count, before);
        code = single >= 0 && b.completed == count && upgraded == count && warnings(answers) == 0 ? 0 : 1;
        WorkPool::instance()->stopAndWait(5000);
        DeviceInfoMng::instance()->setDevices({});
    }
    VLNetRelease();
    HttpClient::globalCleanup();
    return code;
}
