// How long a password change takes on many devices over the web interface:
// starts the device simulator with N devices in the lab, changes every
// device's password once as the password page does, all devices handed to
// the work pool at once (the wall time), then once device by device (the
// sum of the devices' own times), and prints both, their ratio, and this
// process's CPU time per device in each (which, unlike the wall time,
// holds on a busy machine) with its page faults and context switches.
// The simulated devices share the machine: the simulator's CPU time per
// device is printed too, and what the two together leave a batch to gain
// on the processors the bench may use (the lab's ceiling): a ratio near
// it is bound by the processor, not by waiting.
//
// The first batch of a process also pays for what the process grows to run
// a batch (the stand-in's session threads, the warm-up of the workers'
// memory, memory touched the first time), and the simulator for its own
// threads: it runs first, so that it pays as a program's first batch after
// its start-up does; "--batches N" runs N - 1 batches
// more, each compared with the same device-by-device sum: what a batch
// costs once grown. "--marks" prints the monotonic clock where each phase
// begins and ends (cpu_time.h, phaseMark).
//
// "--https" gives the devices an HTTPS port: the logins and the requests
// after them go over HTTPS. Beside the CPU times it prints the connections
// a device took (devsim's count, its web and HTTPS ports) in each phase.
//
//   tests/lab/lab run -- build/tests/bin/password_bench [--devices 100]
//       [--batches 1] [--marks] [--https]
//
// Beside builds of other commits: each program "--baseline" names (this
// source built on another commit, LABEL the commit) runs as this one does,
// over HTTP and over HTTPS, round by round in turn with this build (each a
// process of its own, "--measure", starting its own simulator: the one of
// this build, VL_BUILD_BIN), and the table gives each one's CPU time per
// device (this process's, the simulator's left out) and connections per
// device, batch and one by one, the medians of the rounds, with the ratio
// of this build's CPU time to each baseline's.
//
//   tests/lab/lab run -- build/tests/bin/password_bench --baseline LABEL=PATH...
//       [--devices 100] [--rounds 3]
//
// Not a test: its times depend on the host. It exits non-zero when a device
// did not end with its password changed, by its status or as the simulator
// holds it, or a program of the comparison fails.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "support/bench_args.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "vlnet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

class Page : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override { ++ended; }
    std::atomic<int> ended { 0 };
};

// Any status but none (-1), the operation's start (0) and the login under
// way (4); a failed login ends a device too.
bool finalStatus(int s)
{
    return s >= 1 && s != 4;
}

// Waits, delivering the devices' events, until every device has a final
// status and is logged out.
bool waitAll(const std::vector<std::unique_ptr<DeviceInfo>>& devices, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::sendPostedEvents();
        bool all = true;
        for (const auto& d : devices)
            all = all && finalStatus(d->lastStatus()) && !d->loggedIn.load();
        if (all)
            return true;
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(2);
    }
}

void prepare(DeviceInfo& d, const QString& from, const QString& to)
{
    d.storeStatus(DeviceStatus::None);
    d.user = QStringLiteral("admin");
    d.password = from;
    d.newPassword = to;
    d.secondPassword = to;
}

// Every device's "admin" holds `password` now; each that does not is said.
// How many do not.
int notHeld(vltest::Devsim& sim, int count, const QString& password)
{
    int wrong = 0;
    for (int n = 0; n < count; ++n) {
        bool held = false;
        // Kept: a range over a member of the temporary answer would dangle.
        const Json::Value answer = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}");
        for (const Json::Value& u : answer["state"]["users"])
            held = held
                || (u["name"] == "admin" && QString::fromStdString(u["password"].asString()) == password);
        if (!held) {
            ++wrong;
            std::printf(
                "FAILED: device %d's admin does not have the password \"%s\"\n", n, qPrintable(password));
        }
    }
    return wrong;
}

// The connections devsim's devices have taken on their web and HTTPS ports
// so far, all together.
long long connectionsTaken(vltest::Devsim& sim, int count)
{
    long long all = 0;
    for (int n = 0; n < count; ++n)
        all += sim.must("{\"cmd\":\"web\",\"device\":" + std::to_string(n) + "}")["connections"].asInt64();
    return all;
}

// One batch: every device handed to the work pool at once.
struct Batch {
    qint64 wall = 0; // ms
    bool ended = false;
    double cpu = 0; // ms per device
    double simulatorCpu = 0; // ms per device
    double faults = 0; // per device
    double switches = 0; // per device
    double connections = 0; // per device
    int changed = 0;
    std::map<int, int> others; // other final statuses and their counts
};

Batch runBatch(vltest::Devsim& sim, const std::vector<std::unique_ptr<DeviceInfo>>& devices,
    const QString& from, const QString& to, int waitMs, bool marks)
{
    const int count = int(devices.size());
    const pid_t simulator = sim.pid();
    for (auto& d : devices)
        prepare(*d, from, to);
    const long long connectionsBefore = connectionsTaken(sim, count);
    Batch batch;
    vltest::phaseMark(marks, "batch-start");
    QElapsedTimer t;
    t.start();
    vltest::CpuTimer cpu;
    vltest::ProcessCpuTimer simulatorCpu(simulator);
    for (auto& d : devices)
        WorkPool::instance()->submit(&DeviceInfo::doChangePasswordWork, d.get(), WorkPool::NormalQueue);
    batch.ended = waitAll(devices, waitMs);
    batch.wall = t.elapsed();
    vltest::phaseMark(marks, "batch-end");
    batch.cpu = cpu.perDeviceMs(count);
    batch.simulatorCpu = simulatorCpu.perDeviceMs(count);
    batch.faults = cpu.faultsPerDevice(count);
    batch.switches = cpu.switchesPerDevice(count);
    batch.connections = double(connectionsTaken(sim, count) - connectionsBefore) / count;
    if (!batch.ended) {
        // Which devices did not end, and where they stand.
        for (std::size_t n = 0; n < devices.size(); ++n) {
            const DeviceInfo& d = *devices[n];
            if (!finalStatus(d.lastStatus()) || d.loggedIn.load())
                std::fprintf(stderr, "device %zu: status %d, logged in %d\n", n, d.lastStatus(),
                    int(d.loggedIn.load()));
        }
    }
    for (const auto& d : devices) {
        if (d->lastStatus() == DeviceStatus::Succeeded)
            ++batch.changed;
        else
            ++batch.others[d->lastStatus()];
    }
    return batch;
}

// What one "--measure" run of a program gave: CPU time and connections per
// device, batch and one by one.
struct Measured {
    double batchCpu = 0;
    double oneCpu = 0;
    double batchConnections = 0;
    double oneConnections = 0;
};

// A program of the comparison: this one, or a baseline.
struct Measuree {
    std::string label;
    std::string path;
    std::vector<Measured> runs[2]; // HTTP, HTTPS
};

// One run of `who`; false when it failed or printed no measure.
bool runOnce(Measuree& who, int devices, bool https)
{
    const std::string command = who.path + " --measure --devices " + std::to_string(devices)
        + (https ? " --https" : "") + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char line[512];
    int found = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        Measured m;
        if (std::sscanf(line, "measured %lf %lf %lf %lf", &m.batchCpu, &m.oneCpu, &m.batchConnections,
                &m.oneConnections)
            == 4) {
            who.runs[https ? 1 : 0].push_back(m);
            ++found;
        }
    }
    const int status = pclose(pipe);
    if (status != 0 || found != 1) {
        std::fprintf(stderr, "password_bench: %s (%s)%s ended with status %d\n", who.label.c_str(),
            who.path.c_str(), https ? " over HTTPS" : "", status);
        return false;
    }
    return true;
}

double medianOf(std::vector<Measured> runs, double Measured::*field)
{
    if (runs.empty())
        return 0;
    std::sort(runs.begin(), runs.end(),
        [field](const Measured& a, const Measured& b) { return a.*field < b.*field; });
    return runs[runs.size() / 2].*field;
}

// The comparison with the programs "--baseline" names.
int compare(int argc, char** argv)
{
    const int devices = vltest::numberArg(argc, argv, "--devices", 100);
    const int rounds = vltest::numberArg(argc, argv, "--rounds", 3);
    std::vector<vltest::BenchBuild> builds;
    if (!vltest::benchBuilds(argc, argv, "password_bench", &builds))
        return 2;
    std::vector<Measuree> programs;
    for (const auto& b : builds)
        programs.push_back({ b.label, b.path, {} });
    // The children start this build's simulator.
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const std::string loadBefore = vltest::machineLoad();
    bool ok = true;
    // Round by round, each program in turn, the first a different one each
    // round: a change of the machine's load weighs on all alike.
    for (int r = 0; r < rounds; ++r)
        for (const bool https : { false, true })
            for (std::size_t k = 0; k < programs.size(); ++k)
                ok = runOnce(programs[(k + std::size_t(r)) % programs.size()], devices, https) && ok;
    std::printf("machine load (/proc/loadavg) before: %s, after: %s\n", loadBefore.c_str(),
        vltest::machineLoad().c_str());
    std::printf(
        "password_bench, %d devices, the median of %d rounds: this process's CPU time per device (ms) "
        "and the ratio of this build's to each baseline's; connections per device (devsim's count)\n",
        devices, rounds);
    std::printf("%-22s %10s", "", "this ms");
    for (std::size_t k = 1; k < programs.size(); ++k)
        std::printf(" %10s %6s", (programs[k].label.substr(0, 7) + " ms").c_str(), "ratio");
    for (const Measuree& p : programs)
        std::printf(" %10s", (p.label.substr(0, 5) + " conn").c_str());
    std::printf("\n");
    const struct Row {
        const char* name;
        int scheme;
        double Measured::*cpu;
        double Measured::*connections;
    } rows[] = {
        { "HTTP, at once", 0, &Measured::batchCpu, &Measured::batchConnections },
        { "HTTP, one by one", 0, &Measured::oneCpu, &Measured::oneConnections },
        { "HTTPS, at once", 1, &Measured::batchCpu, &Measured::batchConnections },
        { "HTTPS, one by one", 1, &Measured::oneCpu, &Measured::oneConnections },
    };
    for (const Row& row : rows) {
        const double mine = medianOf(programs[0].runs[row.scheme], row.cpu);
        std::printf("%-22s %10.2f", row.name, mine);
        for (std::size_t k = 1; k < programs.size(); ++k) {
            const double theirs = medianOf(programs[k].runs[row.scheme], row.cpu);
            std::printf(" %10.2f %6.2f", theirs, theirs > 0 ? mine / theirs : 0.0);
        }
        for (const Measuree& p : programs)
            std::printf(" %10.2f", medianOf(p.runs[row.scheme], row.connections));
        std::printf("\n");
    }
    if (!ok)
        std::printf("FAILED: a program of the comparison did not end with every password changed\n");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "password_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--baseline") == 0)
            return compare(argc, argv);
    const bool measure = vltest::flagArg(argc, argv, "--measure");
    const bool https = vltest::flagArg(argc, argv, "--https");
    QCoreApplication app(argc, argv);
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const int count = vltest::numberArg(argc, argv, "--devices", 100);
    ShellTestOptions options;
    options.curpro = 0; // the web interface
    ShellTestEnv env(options);

    const QString first = QString::fromLatin1(GKAppSetting::kDefaultPassword);
    const QString second = QStringLiteral("Bench_pass_2");
    const QString third = QStringLiteral("Bench_pass_3");
    vltest::Devsim sim(
        { "--generate", std::to_string(count), "--seed", "9", "--inactive-percent", "0", "--onvif-percent",
            "0", "--https-port", https ? "443" : "0", "--password", GKAppSetting::kDefaultPassword });
    VLNetInit();
    // Made at start-up, as the program makes it: its threads' start is no
    // part of any device's change. Their memory is warmed as a batch sets
    // them to work, in that batch's time, as in the program (nothing before
    // the first batch sets them to work).
    WorkPool::instance();
    Page page;
    std::vector<std::unique_ptr<DeviceInfo>> devices;
    for (int n = 0; n < count; ++n) {
        const Json::Value net
            = sim.must("{\"cmd\":\"get\",\"device\":" + std::to_string(n) + "}")["state"]["network"];
        auto d = std::make_unique<DeviceInfo>();
        copyRecordText(d->searchRecord.sdk.ip, net["ip"].asCString());
        d->searchRecord.sdk.web_port = net["web_port"].asUInt();
        d->searchRecord.sdk.https_port = net["https_port"].asUInt();
        d->changePasswordPage = &page;
        devices.push_back(std::move(d));
    }

    // All at once first, as the page hands them to the work pool: the
    // process's first batch, which finds the pool's threads and the
    // stand-in's workers as a program's first batch after its start-up
    // finds them, their memory not yet warmed, and counts that warm-up.
    const bool marks = vltest::flagArg(argc, argv, "--marks");
    const int waitMs = vltest::numberArg(argc, argv, "--wait-ms", 120000);
    const Batch batch = runBatch(sim, devices, first, second, waitMs, marks);
    int failures = (batch.changed == count && batch.ended ? 0 : 1) + notHeld(sim, count, second);

    // Device by device: the sum of their own times.
    QElapsedTimer t;
    qint64 sum = 0;
    vltest::phaseMark(marks, "one-by-one-start");
    vltest::CpuTimer cpu;
    const long long connectionsBefore = connectionsTaken(sim, count);
    vltest::ProcessCpuTimer simulatorCpu(sim.pid());
    bool oneByOneEnded = true;
    for (auto& d : devices) {
        prepare(*d, second, third);
        t.start();
        WorkPool::instance()->submit(&DeviceInfo::doChangePasswordWork, d.get(), WorkPool::NormalQueue);
        while (!(finalStatus(d->lastStatus()) && !d->loggedIn.load())) {
            QCoreApplication::sendPostedEvents();
            QThread::msleep(1);
            if (t.elapsed() > 120000) {
                oneByOneEnded = false;
                std::fprintf(stderr, "a device did not end in 120 s: status %d, logged in %d\n",
                    d->lastStatus(), int(d->loggedIn.load()));
                break;
            }
        }
        sum += t.elapsed();
    }
    const double oneByOneCpu = cpu.perDeviceMs(count);
    const double oneByOneSimulatorCpu = simulatorCpu.perDeviceMs(count);
    const double oneByOneFaults = cpu.faultsPerDevice(count);
    const double oneByOneSwitches = cpu.switchesPerDevice(count);
    vltest::phaseMark(marks, "one-by-one-end");
    const double oneByOneConnections = double(connectionsTaken(sim, count) - connectionsBefore) / count;
    int changed = 0;
    for (const auto& d : devices)
        changed += d->lastStatus() == DeviceStatus::Succeeded;
    std::fprintf(stderr, "one by one: %lld ms, %d changed\n", static_cast<long long>(sum), changed);
    failures += (changed == count && oneByOneEnded ? 0 : 1) + notHeld(sim, count, third);

    std::printf("%d devices: one by one %lld ms in all (%d changed), at once %lld ms wall (%d changed)%s: "
                "%.1fx\n",
        count, static_cast<long long>(sum), changed, static_cast<long long>(batch.wall), batch.changed,
        batch.ended ? "" : ", not all ended", batch.wall > 0 ? double(sum) / double(batch.wall) : 0.0);
    std::printf(
        "CPU of this process per device: one by one %.2f ms, at once %.2f ms\n", oneByOneCpu, batch.cpu);
    const int cores = vltest::usableCores();
    std::printf(
        "CPU of the simulator per device: one by one %.2f ms, at once %.2f ms; the lab's ceiling on %d "
        "processors: %.1fx\n",
        oneByOneSimulatorCpu, batch.simulatorCpu, cores,
        vltest::labCeiling(double(sum), count, batch.cpu, batch.simulatorCpu, cores));
    std::printf(
        "page faults and context switches per device: one by one %.1f and %.1f, at once %.1f and %.1f\n",
        oneByOneFaults, oneByOneSwitches, batch.faults, batch.switches);
    std::printf("connections per device%s: one by one %.2f, at once %.2f\n", https ? " (HTTPS)" : "",
        oneByOneConnections, batch.connections);
    for (const auto& [status, n] : batch.others)
        std::printf("%d devices ended with status %d\n", n, status);
    if (measure)
        std::printf(
            "measured %.4f %.4f %.4f %.4f\n", batch.cpu, oneByOneCpu, batch.connections, oneByOneConnections);

    // The batches after the first.
    QString from = third;
    const int batches = vltest::numberArg(argc, argv, "--batches", 1);
    for (int b = 2; b <= batches; ++b) {
        const QString to = QStringLiteral("Bench_pass_b%1").arg(b);
        const Batch later = runBatch(sim, devices, from, to, waitMs, marks);
        from = to;
        std::printf(
            "batch %d: at once %lld ms wall (%d changed)%s: %.1fx (ceiling %.1fx); CPU %.2f ms "
            "(simulator %.2f ms), page faults %.1f, context switches %.1f, connections %.2f per device\n",
            b, static_cast<long long>(later.wall), later.changed, later.ended ? "" : ", not all ended",
            later.wall > 0 ? double(sum) / double(later.wall) : 0.0,
            vltest::labCeiling(double(sum), count, later.cpu, later.simulatorCpu, cores), later.cpu,
            later.simulatorCpu, later.faults, later.switches, later.connections);
        for (const auto& [status, n] : later.others)
            std::printf("%d devices ended with status %d\n", n, status);
        failures += (later.changed == count && later.ended ? 0 : 1) + notHeld(sim, count, to);
    }
    WorkPool::instance()->stopAndWait(10000);
    devices.clear();
    VLNetRelease();
    if (failures > 0)
        std::printf("FAILED: not every device ended with its password changed\n");
    return failures == 0 ? 0 : 1;
}
