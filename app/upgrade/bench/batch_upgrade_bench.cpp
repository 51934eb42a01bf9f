// A whole batch upgrade under the supervisor, one device against many:
// starts the device simulator with N+1 cameras in the lab and runs, in the
// same run and on the same program clock (ten times as fast unless
// --scale says otherwise):
//   baseline  a batch of one device: its slot, login, upload, reboot and
//             the supervisor's search until it is found with its new
//             version;
//   batch     a batch of N devices the same way, over the 30 upload slots
//             of the web interface and the one searcher of the supervisor.
// Prints both times, how many devices ended Completed, the ratio
// batch / baseline (1.0: N devices take no longer than one) and this
// process's CPU time per device of each (which, unlike the wall times,
// holds on a busy machine).
//
//   tests/lab/lab run -- build/tests/bin/batch_upgrade_bench [--devices 50] [--kib 256] [--scale 0.1]
//       [--skip-moot-waits]
//
// --skip-moot-waits skips the supervisor's waits that the simulated devices
// have made moot (UpgradeWaits: the rest of the wait before the search once
// a device is back from its reboot, the rest of a search that can no longer
// change its outcome): a run then lasts as long as its devices take, on the
// real clock too (--scale 1), whose every bound is the program's own. The
// times then leave the skipped waits out.
//
// Not a test: its times depend on the host. It exits non-zero when a device
// did not end Completed, or is not back with a new version as the simulator
// sees it.
#include "ScaledClock.h"
#include "ShellTestEnv.h"
#include "UpgradeWaits.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/WorkPool.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradePackParser.h"
#include "upgrade_bench_lab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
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

class Page : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override { }
};

struct Outcome {
    double seconds = 0;
    double cpuMs = 0; // this process's, the same span
    int completed = 0;
    int ticks = 0;
    qint64 skippedSeconds = 0; // program seconds of waits skipped
};

// One batch of devsim's devices [first, first + count) until batchFinished;
// with `skipping`, the waits the devices made moot skipped on that clock.
Outcome batch(vltest::Devsim& sim, int first, int count, UpgradePackParser& firmware, const QString& path,
    ScaledClock* skipping)
{
    std::vector<std::unique_ptr<DeviceInfo>> records; // outlive the supervisor
    QList<DeviceInfo*> list;
    std::map<const DeviceInfo*, int> numbers; // devsim's number of each record
    Page page;
    for (int n = first; n < first + count; ++n) {
        const Json::Value s = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
        auto d = std::make_unique<DeviceInfo>();
        copyRecordText(d->searchRecord.sdk.ip, s["network"]["ip"].asCString());
        copyRecordText(d->searchRecord.sdk.mac_addr, s["mac"].asCString());
        copyRecordText(d->searchRecord.sdk.device_version, s["firmware"].asCString());
        d->searchRecord.sdk.web_port = s["network"]["web_port"].asUInt();
        d->searchRecord.sdk.media_port = s["network"]["media_port"].asUInt();
        d->upgradePage = &page;
        d->upgradeFirmware = &firmware;
        d->upgradeFilePath = path;
        list << d.get();
        numbers[d.get()] = n;
        records.push_back(std::move(d));
    }
    Outcome out;
    UpgradeManager supervisor;
    std::unique_ptr<UpgradeWaits> waits;
    if (skipping)
        waits = std::make_unique<UpgradeWaits>(&supervisor, skipping, [&](const DeviceInfo* d) {
            return sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(numbers.at(d)) + "}")["state"];
        });
    bool ended = false;
    QObject::connect(&supervisor, &UpgradeManager::phaseChanged,
        [&](UpgradeTask* t) { out.completed += t->phase == UpgradeTask::Completed; });
    QObject::connect(&supervisor, &UpgradeManager::batchFinished, [&] { ended = true; });
    QObject::connect(supervisor.masterTimer(), &ClockTimer::timeout, [&] { ++out.ticks; });
    QElapsedTimer timer;
    timer.start();
    const vltest::CpuTimer cpu;
    supervisor.startBatch(list, nullptr);
    for (DeviceInfo* d : list)
        WorkPool::instance()->submit(&DeviceInfo::doUpgradeWork, d, WorkPool::NormalQueue);
    while (!ended && timer.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing waits: without a pause
        // the wait would spin, and its CPU time would be counted as the
        // batch's.
        QThread::msleep(1);
    }
    out.seconds = timer.elapsed() / 1000.0;
    out.cpuMs = cpu.elapsedMs();
    if (waits)
        out.skippedSeconds = waits->skippedSeconds();
    if (!ended)
        std::printf("  FAILED: the batch of %d did not end in 600 s\n", count);
    // Every record logged out before it goes.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 30000
        && std::any_of(records.begin(), records.end(), [](const auto& d) { return d->isBusy(); })) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(
            stderr, "batch_upgrade_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const int count = std::max(1, std::atoi(textArg(argc, argv, "--devices", "50")));
    const int kib = std::max(1, std::atoi(textArg(argc, argv, "--kib", "256")));
    const double scale = std::max(0.01, std::atof(textArg(argc, argv, "--scale", "0.1")));
    bool skipMoot = false;
    for (int i = 1; i < argc; ++i)
        skipMoot = skipMoot || std::strcmp(argv[i], "--skip-moot-waits") == 0;

    vltest::Devsim sim({ "--generate", std::to_string(count + 1), "--seed", "57", "--inactive-percent", "0",
        "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword });
    upgrade_bench::setUpgradeCameras(sim, 0, count + 1, R"("flash_ms":300,"reboot_ms":1500)");
    if (!HttpClient::globalInit())
        return 1;
    VLNetInit();
    int code = 0;
    {
        ShellTestOptions options;
        options.curpro = 0;
        ShellTestEnv env(options);
        WorkPool::instance();

        QTemporaryDir dir;
        const QString path = upgrade_bench::writeFirmware(
            dir, QStringLiteral("IPC_bench-firmware.bin"), upgrade_bench::firmwareImage(kib));
        if (path.isEmpty())
            return 1;
        UpgradePackParser firmware;
        if (!firmware.load(path))
            return 1;

        std::vector<std::string> before;
        for (int n = 0; n <= count; ++n)
            before.push_back(
                sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"]["firmware"]
                    .asString());
        ScaledClock clock(scale);
        ScaledClock* skipping = skipMoot ? &clock : nullptr;
        const Outcome one = batch(sim, 0, 1, firmware, path, skipping);
        const Outcome many = batch(sim, 1, count, firmware, path, skipping);
        firmware.close();

        std::printf(
            "batch_upgrade_bench: %d KiB firmware, program clock x%.0f (a program minute in %.1f s; %s)\n",
            kib, 1.0 / scale, 60 * scale, ScaledClock::deadlinesNote());
        std::printf("  baseline, batch of 1:  %7.3f s (%.0f program s), %d/1 completed, %d ticks\n",
            one.seconds, one.seconds / scale, one.completed, one.ticks);
        std::printf("  batch of %-3d:          %7.3f s (%.0f program s), %d/%d completed, %d ticks\n", count,
            many.seconds, many.seconds / scale, many.completed, count, many.ticks);
        if (skipMoot)
            std::printf("  waits the devices made moot skipped: %lld program s (baseline), %lld (batch)\n",
                static_cast<long long>(one.skippedSeconds), static_cast<long long>(many.skippedSeconds));
        std::printf("  ratio batch / baseline: %.2f\n", one.seconds > 0 ? many.seconds / one.seconds : 0.0);
        std::printf("  CPU of this process per device: baseline %.2f ms, batch %.2f ms\n", one.cpuMs,
            many.cpuMs / count);
        const int back = upgrade_bench::upgradedDevices(sim, 0, count + 1, before);
        code = one.completed == 1 && many.completed == count && back == count + 1 ? 0 : 1;
        WorkPool::instance()->stopAndWait(5000);
    }
    VLNetRelease();
    HttpClient::globalCleanup();
    return code;
}
