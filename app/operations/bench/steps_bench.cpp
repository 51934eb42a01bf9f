// The steps the state machine runs after a login and whose operation it
// ends (OperationCatalog::Runs::PoolMachineEnds): the NTP switch (7), the
// PTZ restore (4), the device information (2), the version query (10), the
// ONVIF network query (9) and change (8). Starts the device simulator with N
// devices in the lab and runs each as its page does (every device's entry
// handed to the work pool at once) while the window's event loop runs, with
// a heartbeat timer of 10 ms on the GUI thread: the longest it went without
// its tick is the longest the window did not answer.
//
// Each operation runs
// - "inline": the previous landing's road, measured in the same run on
//   `--inline-devices` devices of a clean link, and on at most 3 with the
//   answers dropped: the step runs on the GUI thread inside the login's
//   event (the pool's submit hook runs the state machine's hand-over where
//   it is made), one device after another;
// - "clean": the program's road (the step on the pool, its end handed
//   back) on every device of a clean link;
// - "lossy": the same while the lab's link drops `--loss` % of the packets
//   both ways (nftables in this namespace);
// - "dropped": the same on the clean link while every device drops the
//   operation's answer once it has acted on it (devsim's faults: the
//   write's answer, the command's answer, the ONVIF set's connection
//   reset): its read-back, its looks.
// A write devsim received (the NTP switch's and the device information's
// SET_PARAM, the PTZ restore carried out, the ONVIF change's gateway, a new
// one each batch) is one the device took: no fault here refuses one.
// Each prints the wall time, this process's CPU time per device (and the
// inline road's against the program's), the GUI thread's longest stall,
// the rows by status, and for the writes devsim's view: a device that took
// the change (the NTP switch on, the device name, the gateway asked; the
// PTZ restore carried out) and whose row says "Failed" is a failure.
// Beside the steps, the VLNet date-time (16), a worker's write read back on
// a login of its own where its answer is lost, runs on the program's road
// (clean, lossy, dropped; no inline road: it never ran on the GUI thread).
// "--batches N" runs the lossy batch N times over (each write a new value),
// and "--only" names the operations to run (a comma-separated list of the
// beginnings of their names, "ONVIF set,date-time"): the long run of the
// writes under loss, where a row whose read-back was itself lost must say
// that the device may have taken the change (96), never "Failed"; each
// operation's lossy batches end with a line of their sum.
// Last, the close: the ONVIF change on every device, its answer lost and
// nothing readable where it went, its looks a minute apart (the program's
// clock stretched for this batch), and once every device waits in its
// looks, the program's shut-down (DeviceIo::beginClose, then the pool's
// bounded stop): the time from the close to the pool's end, which the
// process's end follows. (A VLNet write's wait cancelled by the close is
// test_shell_program_close_lab's.)
//
//   tests/lab/lab run -- build/tests/bin/steps_bench [--devices 200] [--loss 20]
//       [--inline-devices 20] [--batches 1] [--only "ONVIF set,date-time"]
//
// Not a test: its times depend on the host. It exits non-zero when a batch
// does not end, a device that took a write reads "Failed" or one that did
// not reads "Succeeded", a step ran on the GUI thread on the program's road,
// or the close leaves the pool running past its bound.
#include "SettingsLab.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceIo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "operations/DeviceStateMachine.h"
#include "shell/Clock.h"
#include "support/bench_args.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "support/gui_heartbeat.h"
#include "support/lab.h"
#include "vlnet.h"
#include "vlonvifs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using D = DeviceInfo;

// Every page of a device: told of its operation.
class Page : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override { ++told; }
    std::atomic<int> told { 0 };
};

std::string deviceKey(int n)
{
    return "\"device\":" + std::to_string(n);
}

// What one batch came to.
struct Batch {
    qint64 ms = 0;
    double cpuPerDevice = 0;
    qint64 stallMs = 0;
    int guiThreadCalls = 0;
    bool ended = false;
    std::map<int, int> statuses;
    int taken = 0; // devsim holds the change
    int takenFailed = 0;
    int takenUnread = 0; // taken, and the row says it may have been (96)
    int answerLost = 0; // rows that say the device may have taken it (96)
    int notTakenSucceeded = 0;

    void add(const Batch& b)
    {
        taken += b.taken;
        takenFailed += b.takenFailed;
        takenUnread += b.takenUnread;
        answerLost += b.answerLost;
        notTakenSucceeded += b.notTakenSucceeded;
        for (const auto& [status, n] : b.statuses)
            statuses[status] += n;
        ended = ended && b.ended;
    }
};

// How an operation is run, and what devsim says of it.
struct Operation {
    const char* name;
    int code;
    void (*entry)(void*);
    bool onvif;
    // The record's parameters.
    std::function<void(DeviceInfo&, int n)> prepare;
    // devsim's fault members that drop the answer (after "device").
    std::string dropped;
    // Whether device n holds the change (writes), for the judge; empty for
    // a read.
    std::function<bool(vltest::Devsim&, int n)> taken;
    // A step the state machine hands to the pool, which the previous
    // landing ran on the GUI thread (the inline road); a worker's write is
    // none.
    bool step = true;
};

// What device n received since the batch began (its list is cleared
// first) as `what` (a session command, or an ONVIF operation), of
// `message` for a parameter write.
int receivedCount(vltest::Devsim& sim, int n, const char* what, int message = 0)
{
    const Json::Value got = sim.must("{\"cmd\":\"received\"," + deviceKey(n) + "}")["received"];
    int count = 0;
    for (const Json::Value& e : got)
        count += (e["what"].asString() == what || e["onvif"].asString() == what)
            && (message == 0 || e["msg"].asInt() == message);
    return count;
}

int g_failures = 0;

// What device n received since the batch began, for a row not as expected:
// each request (an ONVIF operation by its name), the ms since the first,
// its peer (the connection it came on) and the fault that spoiled it.
std::string receivedText(vltest::Devsim& sim, int n)
{
    const Json::Value got = sim.must("{\"cmd\":\"received\"," + deviceKey(n) + "}")["received"];
    std::string text;
    const long long first = got.empty() ? 0 : got[0]["t"].asInt64();
    for (const Json::Value& e : got) {
        const std::string what = e.isMember("onvif") ? e["onvif"].asString() : e["what"].asString();
        text += " " + what + "@" + std::to_string(e["t"].asInt64() - first);
        if (e.isMember("peer"))
            text += "(" + e["peer"].asString() + ")";
        if (e.isMember("fault"))
            text += "!" + e["fault"].asString();
    }
    return text;
}

// The program's waits forty times as long: the looks a minute apart.
class StretchedClock : public Clock
{
public:
    int duration(int ms) const override { return ms * 40; }
};
// The batches run so far: a write of each batch differs from the last's.
int g_round = 0;

// The date-time a batch writes: days away from every other batch's, so
// that a clock shows which batch it took.
QDateTime batchTime(int round)
{
    return QDateTime(QDate(2031, 1, 1).addDays(3 * round), QTime(10, 20, 30), Qt::OffsetFromUTC, 3600);
}

// The program's shut-down bound for the pool's running tasks
// (kPoolStopWaitMs).
constexpr int kPoolStopWaitMs = 5000;

class Bench
{
public:
    Bench(vltest::Devsim& sim, int devices)
        : m_sim(sim)
    {
        for (int n = 0; n < devices; ++n) {
            const Json::Value s = m_sim.must("{\"cmd\":\"get\"," + deviceKey(n) + "}")["state"];
            auto d = std::make_unique<DeviceInfo>();
            copyRecordText(d->searchRecord.sdk.ip, s["network"]["ip"].asCString());
            copyRecordText(d->searchRecord.sdk.mac_addr, s["mac"].asCString());
            d->searchRecord.sdk.web_port = s["network"]["web_port"].asUInt();
            d->searchRecord.sdk.media_port = s["network"]["media_port"].asUInt();
            d->user = QStringLiteral("admin");
            d->password = QLatin1String(GKAppSetting::kDefaultPassword);
            m_pages.push_back(std::make_unique<Page>());
            d->deviceInfoPage = m_pages.back().get();
            d->streamConfigPage = m_pages.back().get(); // the date-time's
            d->searchRecord.sdk.channel_number = 1;
            d->searchPage = nullptr;
            m_records.push_back(std::move(d));
        }
    }

    // Runs `op` on the first `count` devices; `inlineRoad`: on the GUI
    // thread, as the previous landing did.
    Batch run(const Operation& op, int count, bool inlineRoad, bool drop)
    {
        ++g_round;
        for (int n = 0; n < count; ++n)
            prepare(op, n, drop);
        if (inlineRoad) {
            WorkPool::setSubmitHook([](const WorkTask& task, int) {
                if (task.deviceFunction != &DeviceStateMachine::runStep)
                    return false;
                task.run(); // on the submitting thread: the GUI thread
                return true;
            });
            DeviceIo::setHandler([](const char*) {});
        }
        DeviceIo::resetGuiThreadCalls();
        Batch b;
        QEventLoop loop;
        vltest::Heartbeat heartbeat;
        auto ended = [&] {
            for (int n = 0; n < count; ++n)
                if (m_pages[std::size_t(n)]->told.load() == 0 || m_records[std::size_t(n)]->isBusy())
                    return false;
            return true;
        };
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (ended())
                loop.quit();
        });
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        vltest::CpuTimer cpu;
        QElapsedTimer wall;
        QTimer::singleShot(0, [&] {
            wall.start();
            heartbeat.start();
            look.start();
            for (int n = 0; n < count; ++n)
                WorkPool::instance()->submit(
                    op.entry, m_records[std::size_t(n)].get(), WorkPool::NormalQueue);
        });
        loop.exec();
        b.ms = wall.elapsed();
        b.cpuPerDevice = cpu.perDeviceMs(count);
        b.stallMs = heartbeat.longestMs();
        b.ended = ended();
        b.guiThreadCalls = DeviceIo::guiThreadCalls();
        if (inlineRoad) {
            WorkPool::setSubmitHook({});
            DeviceIo::setHandler(nullptr);
        }
        for (int n = 0; n < count; ++n) {
            const int status = m_records[std::size_t(n)]->lastStatus();
            ++b.statuses[status];
            if (!op.taken)
                continue;
            const bool taken = op.taken(m_sim, n);
            b.taken += taken;
            b.takenFailed += taken && status == DeviceStatus::Failed;
            b.takenUnread += taken && status == DeviceStatus::AnswerLost;
            b.answerLost += status == DeviceStatus::AnswerLost;
            b.notTakenSucceeded += !taken && status == DeviceStatus::Succeeded;
            if ((taken && status == DeviceStatus::Failed) || (!taken && status == DeviceStatus::Succeeded))
                std::printf("  device %d: status %d, %s; received:%s\n", n, status,
                    taken ? "taken" : "not taken", receivedText(m_sim, n).c_str());
        }
        for (int n = 0; n < count && drop && !op.dropped.empty(); ++n)
            m_sim.must("{\"cmd\":\"fault\"," + deviceKey(n) + ",\"clear\":true}");
        return b;
    }

    // Device n's record set up for `op`, its list of what it received
    // emptied and, with `drop`, the fault that drops `op`'s answer set.
    void prepare(const Operation& op, int n, bool drop)
    {
        DeviceInfo& d = *m_records[std::size_t(n)];
        m_pages[std::size_t(n)]->told = 0;
        d.isOnvif = op.onvif;
        if (op.prepare)
            op.prepare(d, n);
        m_sim.must("{\"cmd\":\"received\",\"clear\":true," + deviceKey(n) + "}");
        if (drop && !op.dropped.empty())
            m_sim.must("{\"cmd\":\"fault\"," + deviceKey(n) + "," + op.dropped + "}");
    }

    DeviceInfo& record(int n) { return *m_records[std::size_t(n)]; }
    int size() const { return int(m_records.size()); }

private:
    vltest::Devsim& m_sim;
    std::vector<std::unique_ptr<DeviceInfo>> m_records;
    std::vector<std::unique_ptr<Page>> m_pages;
};

void print(const char* name, const char* road, int devices, const Batch& b, bool judged)
{
    std::printf("%-13s %-8s %4d devices: %7lld ms wall; CPU of this process per device %.2f ms; GUI thread's "
                "longest stall %lld ms%s\n",
        name, road, devices, static_cast<long long>(b.ms), b.cpuPerDevice, static_cast<long long>(b.stallMs),
        b.ended ? "" : "; NOT ALL ENDED");
    std::printf("%-13s %-8s rows:", "", "");
    for (const auto& [status, n] : b.statuses)
        std::printf(" %d x status %d", n, status);
    if (judged)
        std::printf(
            "; devsim: %d took the change, %d of them \"Failed\", %d \"may have taken\"; not taken but "
            "\"Succeeded\": %d",
            b.taken, b.takenFailed, b.takenUnread, b.notTakenSucceeded);
    std::printf("\n");
    if (!b.ended || b.takenFailed > 0 || b.notTakenSucceeded > 0)
        ++g_failures;
}

// Drops `percent` of the packets both ways between this namespace and the
// devices; 0 takes it away.
bool setLoss(int percent)
{
    std::system("nft delete table inet vl_steps_loss 2>/dev/null");
    if (percent <= 0)
        return true;
    const std::string p = std::to_string(percent);
    const std::string rules
        = "nft add table inet vl_steps_loss"
          " && nft add chain inet vl_steps_loss out '{ type filter hook output priority 0; }'"
          " && nft add chain inet vl_steps_loss in '{ type filter hook input priority 0; }'"
          " && nft add rule inet vl_steps_loss out ip daddr 192.168.0.0/16 numgen random mod 100 '<' "
        + p + " drop && nft add rule inet vl_steps_loss in ip saddr 192.168.0.0/16 numgen random mod 100 '<' "
        + p + " drop";
    return std::system(rules.c_str()) == 0;
}

std::vector<Operation> operations()
{
    return {
        { "NTP (7)", D::EnableNtp, &D::doEnableNtpWork, false, {},
            "\"param_faults\":{\"" + std::to_string(VLNET_PARAM_TIME) + "\":{\"set_answer\":\"drop\"}}",
            [](vltest::Devsim& sim, int n) {
                return receivedCount(sim, n, "SET_PARAM", VLNET_PARAM_TIME) > 0;
            } },
        { "PTZ (4)", D::PtzDefault, &D::doPtzControlWork, false, {},
            R"("command_faults":{"PTZ_CONTROL":{"answer":"drop"}})",
            [](vltest::Devsim& sim, int n) {
                const Json::Value got = sim.must("{\"cmd\":\"received\"," + deviceKey(n) + "}")["received"];
                for (const Json::Value& e : got)
                    if (e["what"].asString() == "PTZ_CONTROL" && e["result"].asInt() == 0)
                        return true;
                return false;
            } },
        { "info (2)", D::SetSdkDevInfo, &D::doSetInfoWork, false,
            [](DeviceInfo& d, int n) {
                const VLNET_DEVICE_INFO_RECORD record
                    = settings_lab::nameRecord(QStringLiteral("Step %1").arg(n));
                d.setSdkDevInfoTexts(QString(), QString());
                d.setSdkDevInfo(&record);
            },
            "\"param_faults\":{\"" + std::to_string(VLNET_PARAM_DEVICE_INFO)
                + "\":{\"set_answer\":\"drop\"}}",
            [](vltest::Devsim& sim, int n) {
                return receivedCount(sim, n, "SET_PARAM", VLNET_PARAM_DEVICE_INFO) > 0;
            } },
        { "version (10)", D::QueryVersion, &D::doQueryParamWork, false, {}, std::string(), {} },
        { "ONVIF query (9)", D::OnvifQuery, &D::doOnvifQueryWork, true, {}, std::string(), {} },
        { "ONVIF set (8)", D::OnvifModify, &D::doOnvifParamWork, true,
            // A gateway of the batch's own: each batch changes it.
            [](DeviceInfo& d, int) {
                d.newIp.clear();
                d.newMask.clear();
                d.newGateway = QStringLiteral("192.168.0.%1").arg(100 + g_round % 100);
                d.addressMode = 1;
            },
            R"("command_faults":{"SetNetworkDefaultGateway":{"answer":"reset"}})",
            [](vltest::Devsim& sim, int n) {
                return receivedCount(sim, n, "SetNetworkDefaultGateway") > 0;
            } },
        { "date-time (16)", D::DateTime, &D::doDateTimeWork, false,
            [](DeviceInfo& d, int) { d.setDateTimeParam(batchTime(g_round)); },
            "\"param_faults\":{\"" + std::to_string(VLNET_PARAM_TIME) + "\":{\"set_answer\":\"drop\"}}",
            [](vltest::Devsim& sim, int n) {
                const Json::Value state = sim.must("{\"cmd\":\"get\"," + deviceKey(n) + "}")["state"];
                return settings_lab::clockDistance(state, batchTime(g_round)) < 600;
            },
            false },
    };
}

// The operations "--only" names (the beginnings of their names, separated
// by commas); every one where it is absent.
bool chosen(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--only") != 0)
            continue;
        const QStringList wanted = QString::fromLocal8Bit(argv[i + 1]).split(QLatin1Char(','));
        for (const QString& w : wanted)
            if (!w.trimmed().isEmpty() && QString::fromLatin1(name).startsWith(w.trimmed()))
                return true;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "steps_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    // Each line as it is printed: a long run is followed as it goes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtWarningMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const int devices = vltest::numberArg(argc, argv, "--devices", 200);
    const int loss = vltest::numberArg(argc, argv, "--loss", 20);
    const int inlineDevices = std::min(devices, vltest::numberArg(argc, argv, "--inline-devices", 20));
    const int batches = std::max(1, vltest::numberArg(argc, argv, "--batches", 1));
    setenv("VL_BUILD_BIN", VL_BENCH_BUILD_BIN, 0);
    vltest::Devsim sim({ "--generate", std::to_string(devices), "--seed", "7", "--inactive-percent", "0",
        "--onvif-percent", "100", "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
    VLNetInit();
    VLOnvifInit();
    VLOnvifSetSearchTimeout(2, 2, 2);
    WorkPool::instance();
    ShellTestOptions options;
    options.curpro = 1;
    ShellTestEnv env(options);
    // The ONVIF change goes without its query first.
    GKAppSetting::instance()->setOnvifTimeoutsSet(false);
    Bench bench(sim, devices);

    for (const Operation& op : operations()) {
        if (!chosen(argc, argv, op.name))
            continue;
        // One batch, printed; a step of the program's road on the GUI thread
        // fails the run.
        const auto runPrinted = [&](const char* road, int count, bool inlineRoad, bool drop) {
            const Batch b = bench.run(op, count, inlineRoad, drop);
            print(op.name, road, count, b, bool(op.taken));
            g_failures += !inlineRoad && b.guiThreadCalls > 0;
            return b;
        };
        Batch clean;
        if (op.step) {
            const Batch old = runPrinted("inline", inlineDevices, true, false);
            clean = runPrinted("clean", devices, false, false);
            std::printf(
                "%-13s CPU of this process per device: inline %.2f ms, on the pool %.2f ms (%.2fx); longest "
                "stall: inline %lld ms, on the pool %lld ms\n",
                op.name, old.cpuPerDevice, clean.cpuPerDevice,
                old.cpuPerDevice > 0 ? clean.cpuPerDevice / old.cpuPerDevice : 0.0,
                static_cast<long long>(old.stallMs), static_cast<long long>(clean.stallMs));
        } else {
            clean = runPrinted("clean", devices, false, false);
        }
        if (loss > 0) {
            if (!setLoss(loss)) {
                std::fprintf(stderr, "steps_bench: nftables refused the loss rules\n");
                return 2;
            }
            Batch all;
            all.ended = true;
            qint64 lossyMs = 0;
            for (int k = 1; k <= batches; ++k) {
                const std::string road = batches == 1 ? std::string("lossy") : "lossy " + std::to_string(k);
                const Batch b = runPrinted(road.c_str(), devices, false, false);
                all.add(b);
                lossyMs += b.ms;
            }
            setLoss(0);
            if (batches > 1 && op.taken) {
                std::printf(
                    "%-13s lossy: %d batches of %d, %lld ms wall in all (%.2fx the clean batch's each); "
                    "devsim: %d took the change, %d of them \"Failed\", %d \"may have taken\"; %d rows "
                    "\"may have taken\" in all; not taken but \"Succeeded\": %d\n",
                    op.name, batches, devices, static_cast<long long>(lossyMs),
                    clean.ms > 0 ? double(lossyMs) / batches / double(clean.ms) : 0.0, all.taken,
                    all.takenFailed, all.takenUnread, all.answerLost, all.notTakenSucceeded);
            }
        }
        if (!op.dropped.empty() && op.step) {
            // The previous landing's road with the answers dropped: each
            // device's wait is the window's, one after another.
            const int few = std::min(inlineDevices, 3);
            const Batch oldDropped = runPrinted("inline", few, true, true);
            const Batch dropped = runPrinted("dropped", devices, false, true);
            std::printf(
                "%-13s answers dropped: longest stall inline %lld ms (%d devices), on the pool %lld ms (%d "
                "devices)\n",
                op.name, static_cast<long long>(oldDropped.stallMs), few,
                static_cast<long long>(dropped.stallMs), devices);
        } else if (!op.dropped.empty()) {
            runPrinted("dropped", devices, false, true);
        }
    }

    // The close: every device waits in the looks of an ONVIF change whose
    // answer was lost and whose device cannot be read where it went.
    StretchedClock stretched;
    Clock::setInstance(&stretched);
    Operation onvif = operations()[5];
    onvif.dropped = R"("command_faults":{"SetNetworkDefaultGateway":{"answer":"reset"},)"
                    R"("GetNetworkDefaultGateway":{"answer":"reset"}})";
    ++g_round;
    for (int n = 0; n < devices; ++n) {
        bench.prepare(onvif, n, true);
        WorkPool::instance()->submit(onvif.entry, &bench.record(n), WorkPool::NormalQueue);
    }
    auto waiting = [&] {
        for (int n = 0; n < devices; ++n)
            if (receivedCount(sim, n, "GetNetworkDefaultGateway") == 0)
                return false;
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    while (!waiting() && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    int endedBefore = 0;
    for (int n = 0; n < devices; ++n)
        endedBefore += bench.record(n).isBusy() ? 0 : 1;
    QElapsedTimer close;
    close.start();
    DeviceIo::beginClose();
    const bool stopped = WorkPool::instance()->stopAndWait(kPoolStopWaitMs);
    const qint64 closeMs = close.elapsed();
    std::printf("close         %4d devices waiting (%d had ended): from the close to the pool's end %lld ms "
                "(bound %d ms)%s\n",
        devices, endedBefore, static_cast<long long>(closeMs), kPoolStopWaitMs,
        stopped ? "" : "; THE POOL OUTLIVED ITS BOUND");
    g_failures += stopped ? 0 : 1;
    for (int n = 0; n < devices; ++n)
        sim.must("{\"cmd\":\"fault\"," + deviceKey(n) + ",\"clear\":true}");
    std::printf("not as expected: %d\n", g_failures);
    std::fflush(stdout);
    const bool simEnded = sim.stopCleanly();
    // As the program: what the cancelled tasks leave ends with the process.
    std::_Exit(simEnded && g_failures == 0 ? 0 : 1);
}
