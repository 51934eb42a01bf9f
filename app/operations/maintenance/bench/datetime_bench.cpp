// How the date-and-time operation scales over many devices: starts the
// device simulator with N devices in the lab and sets their clocks as the
// page does (entry, login, the worker on the work pool, logout), once over
// the web interface and once over VLNet, each transport twice: all devices
// handed to the work pool at once (the wall time of the whole batch), then
// device by device (each device's entry handed to the work pool once the
// one before has ended; the sum of the devices' own times, from the entry
// to the page's word). Prints both, their ratio (the speed-up of the
// batch), this process's CPU time per device in each (which, unlike the
// wall time, holds on a busy machine) with its page faults and context
// switches, and how many devices ended set. The simulated devices share
// the machine: the simulator's CPU time per device is printed too, and what
// the two together leave a batch to gain on the processors the bench may
// use (the lab's ceiling): a ratio near it is bound by the processor, not
// by waiting.
//
// The first batch of a process also pays for what the process grows to run
// a batch (the stand-in's session threads, the warm-up of the workers'
// memory, memory touched the first time), and the simulator for its own
// threads: the web interface's batch runs first, so that it pays as a
// program's first batch after its start-up does; "--batches N" runs N - 1 batches
// more over each transport, each compared with the same device-by-device
// sum: what a batch costs once grown. "--marks" prints the monotonic clock
// where each phase begins and ends (cpu_time.h, phaseMark).
//
//   tests/lab/lab run -- build/tests/bin/datetime_bench [--devices 200]
//       [--https-port 0] [--batches 1] [--marks]
//
// Not a test: its times depend on the host. It exits non-zero when a device
// did not end set.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "support/bench_args.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "support/lab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The page: notes when its device's operation ended.
class Page : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override
    {
        if (!ended.exchange(true))
            endedMs = clock.elapsed();
    }
    // From the entry's hand-over to the page's word.
    void start()
    {
        ended = false;
        endedMs = 0;
        clock.start();
    }
    QElapsedTimer clock;
    std::atomic<bool> ended { false };
    std::atomic<qint64> endedMs { 0 };
};

// What one pass over the devices came to.
struct Pass {
    qint64 ms = 0; // the sum of the devices' own times, or the wall time
    double cpuPerDevice = 0; // ms
    double simulatorCpuPerDevice = 0; // ms
    double faultsPerDevice = 0;
    double switchesPerDevice = 0;
    int set = 0;
    std::map<int, int> others; // other final statuses and their counts
};

// Waits, delivering the devices' events, until the devices of `pages` from
// `first` to `last` (exclusive) have ended and are no longer busy; false
// after five minutes.
bool waitEnded(const std::vector<std::unique_ptr<DeviceInfo>>& records,
    const std::vector<std::unique_ptr<Page>>& pages, std::size_t first, std::size_t last)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::sendPostedEvents();
        bool all = true;
        for (std::size_t i = first; i < last && all; ++i)
            all = pages[i]->ended.load() && !records[i]->isBusy();
        if (all)
            return true;
        if (waited.elapsed() > 300000)
            return false;
        QThread::msleep(1);
    }
}

void count(const std::vector<std::unique_ptr<DeviceInfo>>& records, Pass& pass)
{
    for (const auto& d : records) {
        if (d->lastStatus() == DeviceStatus::Succeeded)
            ++pass.set;
        else
            ++pass.others[d->lastStatus()];
    }
}

// Every device handed to the work pool at once, as the page does.
Pass runBatch(const std::vector<std::unique_ptr<DeviceInfo>>& records,
    const std::vector<std::unique_ptr<Page>>& pages, bool marks, bool* ended, pid_t simulator)
{
    const int devices = int(records.size());
    Pass batch;
    const QDateTime now = QDateTime::currentDateTime();
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i]->setDateTimeParam(now);
        pages[i]->start();
    }
    vltest::phaseMark(marks, "batch-start");
    vltest::CpuTimer cpu;
    vltest::ProcessCpuTimer simulatorCpu(simulator);
    QElapsedTimer wall;
    wall.start();
    for (auto& d : records)
        WorkPool::instance()->submit(&DeviceInfo::doDateTimeWork, d.get(), WorkPool::NormalQueue);
    *ended = waitEnded(records, pages, 0, records.size());
    batch.ms = wall.elapsed();
    vltest::phaseMark(marks, "batch-end");
    batch.cpuPerDevice = cpu.perDeviceMs(devices);
    batch.simulatorCpuPerDevice = simulatorCpu.perDeviceMs(devices);
    batch.faultsPerDevice = cpu.faultsPerDevice(devices);
    batch.switchesPerDevice = cpu.switchesPerDevice(devices);
    count(records, batch);
    return batch;
}

// What did not end set, over every pass; main's exit status.
int g_failures = 0;

// A pass that did not end, or left a device not set, is a failure.
void judge(const char* name, const char* pass, const Pass& p, int devices, bool ended)
{
    if (ended && p.set == devices)
        return;
    ++g_failures;
    std::printf("%-14s FAILED: %d of %d devices set %s%s\n", name, p.set, devices, pass,
        ended ? "" : ", not all ended");
}

void runOnce(vltest::Devsim& sim, int devices, int protocol, const char* name, int batches, bool marks)
{
    ShellTestOptions options;
    options.curpro = protocol;
    ShellTestEnv env(options);
    std::vector<std::unique_ptr<DeviceInfo>> records;
    std::vector<std::unique_ptr<Page>> pages;
    for (int n = 0; n < devices; ++n) {
        const Json::Value state = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"];
        const Json::Value net = state["network"];
        auto d = std::make_unique<DeviceInfo>();
        copyRecordText(d->searchRecord.sdk.ip, net["ip"].asCString());
        d->searchRecord.sdk.web_port = net["web_port"].asUInt();
        d->searchRecord.sdk.media_port = net["media_port"].asUInt();
        pages.push_back(std::make_unique<Page>());
        d->streamConfigPage = pages.back().get();
        records.push_back(std::move(d));
    }

    // All at once first, as the page hands them to the work pool: the
    // first transport's batch is the process's first, which finds the
    // pool's threads and the stand-in's workers as a program's first batch
    // after its start-up does, their memory not yet warmed, and counts that
    // warm-up.
    bool ended = false;
    const Pass batch = runBatch(records, pages, marks, &ended, sim.pid());

    // Device by device.
    Pass alone;
    vltest::phaseMark(marks, "one-by-one-start");
    vltest::CpuTimer cpu;
    vltest::ProcessCpuTimer simulatorCpu(sim.pid());
    bool aloneEnded = true;
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i]->setDateTimeParam(QDateTime::currentDateTime());
        pages[i]->start();
        WorkPool::instance()->submit(&DeviceInfo::doDateTimeWork, records[i].get(), WorkPool::NormalQueue);
        aloneEnded = waitEnded(records, pages, i, i + 1) && aloneEnded;
        alone.ms += pages[i]->endedMs.load();
    }
    alone.cpuPerDevice = cpu.perDeviceMs(devices);
    alone.simulatorCpuPerDevice = simulatorCpu.perDeviceMs(devices);
    alone.faultsPerDevice = cpu.faultsPerDevice(devices);
    alone.switchesPerDevice = cpu.switchesPerDevice(devices);
    vltest::phaseMark(marks, "one-by-one-end");
    count(records, alone);

    std::printf("%-14s %4d devices: one by one %7lld ms in all (%d set), at once %6lld ms wall (%d set)%s: "
                "%.1fx\n",
        name, devices, static_cast<long long>(alone.ms), alone.set, static_cast<long long>(batch.ms),
        batch.set, ended ? "" : ", not all ended", batch.ms > 0 ? double(alone.ms) / double(batch.ms) : 0.0);
    std::printf("%-14s CPU of this process per device: one by one %.2f ms, at once %.2f ms\n", "",
        alone.cpuPerDevice, batch.cpuPerDevice);
    const int cores = vltest::usableCores();
    std::printf(
        "%-14s CPU of the simulator per device: one by one %.2f ms, at once %.2f ms; the lab's ceiling "
        "on %d processors: %.1fx\n",
        "", alone.simulatorCpuPerDevice, batch.simulatorCpuPerDevice, cores,
        vltest::labCeiling(
            double(alone.ms), devices, batch.cpuPerDevice, batch.simulatorCpuPerDevice, cores));
    std::printf(
        "%-14s page faults and context switches per device: one by one %.1f and %.1f, at once %.1f and "
        "%.1f\n",
        "", alone.faultsPerDevice, alone.switchesPerDevice, batch.faultsPerDevice, batch.switchesPerDevice);
    for (const auto& [status, n] : batch.others)
        std::printf("%-14s %4d devices ended with status %d at once\n", "", n, status);
    for (const auto& [status, n] : alone.others)
        std::printf("%-14s %4d devices ended with status %d one by one\n", "", n, status);
    judge(name, "one by one", alone, devices, aloneEnded);
    judge(name, "at once", batch, devices, ended);

    // The batches after the first.
    for (int b = 2; b <= batches; ++b) {
        bool laterEnded = false;
        const Pass later = runBatch(records, pages, marks, &laterEnded, sim.pid());
        std::printf("%-14s batch %d: at once %lld ms wall (%d set)%s: %.1fx (ceiling %.1fx); CPU %.2f ms "
                    "(simulator %.2f ms), page faults %.1f, context switches %.1f per device\n",
            "", b, static_cast<long long>(later.ms), later.set, laterEnded ? "" : ", not all ended",
            later.ms > 0 ? double(alone.ms) / double(later.ms) : 0.0,
            vltest::labCeiling(
                double(alone.ms), devices, later.cpuPerDevice, later.simulatorCpuPerDevice, cores),
            later.cpuPerDevice, later.simulatorCpuPerDevice, later.faultsPerDevice, later.switchesPerDevice);
        for (const auto& [status, n] : later.others)
            std::printf("%-14s %4d devices ended with status %d in batch %d\n", "", n, status, b);
        judge(name, "in a later batch", later, devices, laterEnded);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "datetime_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int devices = vltest::numberArg(argc, argv, "--devices", 200);
    setenv("VL_BUILD_BIN", VL_BENCH_BUILD_BIN, 0);
    std::vector<std::string> simArgs = { "--generate", std::to_string(devices), "--seed", "5",
        "--inactive-percent", "0", "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword };
    // Most generated devices serve HTTPS, which the web login then takes:
    // "--https-port 0" leaves them plain HTTP, which shows what the TLS
    // handshakes (the login's and the worker's) cost of the CPU.
    const int httpsPort = vltest::numberArg(argc, argv, "--https-port", -1);
    if (httpsPort >= 0) {
        simArgs.push_back("--https-port");
        simArgs.push_back(std::to_string(httpsPort));
    }
    vltest::Devsim sim(simArgs);
    VLNetInit();
    WorkPool::instance();
    const int batches = vltest::numberArg(argc, argv, "--batches", 1);
    const bool marks = vltest::flagArg(argc, argv, "--marks");
    // The web interface first: its first batch is the process's (above).
    runOnce(sim, devices, 0, "web interface", batches, marks);
    runOnce(sim, devices, 1, "VLNet", batches, marks);
    WorkPool::instance()->stopAndWait(10000);
    VLNetRelease();
    return sim.stopCleanly() && g_failures == 0 ? 0 : 1;
}
