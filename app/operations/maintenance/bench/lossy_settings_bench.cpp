// Settings on a lossy link: starts the device simulator with N devices in
// the lab and runs, as their pages do (entry, login, the worker on the work
// pool, logout; all devices of a batch handed to the work pool at once),
// over VLNet the date-and-time and the password change, then over the web
// interface the date-and-time, the password change and the OSD. First one
// batch of each on the clean link (the baseline), then `--batches` batches
// of each with `--loss` percent of the packets dropped both ways on the
// lab's link (nftables in this namespace, the "pc" side: the lab's kernel
// has no netem) and, over VLNet, every frame a device sends `--delay-ms`
// later (devsim's `delay_ms`). A lost packet of a settings answer is
// resent by TCP after doubling waits, and now and then comes past VLNet's
// 5 s reply limit or the web client's bound, or the connection is given up
// half-way through the answer: the row must then say what the device holds,
// read back, and the setting must reach the device once.
//
// Each batch prints its wall time and its ratio to the baseline's, this
// process's CPU time per device, and the rows by status; then each row
// against devsim's view of its device: "taken" when devsim holds the new
// clock (a time far from any other batch's), the new password or the new
// channel name, the number of times the device received the write, and
// whether a read of it or a login on another session followed (the
// worker's read-back of a write whose answer was lost: "read back"). A
// device ends as expected when a taken change shows "Succeeded" (or "may
// have taken" when nothing could be read back either), a change not taken
// does not show "Succeeded", and no device got the setting twice; the
// bench exits non-zero otherwise, or when a batch does not end.
//
//   tests/lab/lab run -- build/tests/bin/lossy_settings_bench [--devices 200]
//       [--batches 5] [--loss 20] [--delay-ms 50]
//
// Not a test: its times depend on the host.
#include "SettingsLab.h"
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
    void removeWorkDevice(DeviceInfo*, bool) override { ended = true; }
    std::atomic<bool> ended { false };
};

// What one batch came to.
struct Batch {
    qint64 ms = 0;
    double cpuPerDevice = 0;
    bool ended = false;
    std::map<int, int> statuses; // final status: devices
    int taken = 0; // devsim holds the change
    int takenFailed = 0; // taken, and the row says "Failed" (the mark: none)
    int takenUnread = 0; // taken, the row says it may have been taken
    int answerLost = 0; // rows that say the device may have taken it
    int notTakenSucceeded = 0; // not taken, and the row says "Succeeded"
    int sentTwice = 0;
    int readBack = 0; // rows whose write was read back on a login of the worker's own
    int unexpected = 0;
};

// Waits, delivering the devices' events, until every device's page heard
// the end and no device is busy; false after ten minutes.
bool waitEnded(
    const std::vector<std::unique_ptr<DeviceInfo>>& records, const std::vector<std::unique_ptr<Page>>& pages)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::sendPostedEvents();
        bool all = true;
        for (std::size_t i = 0; i < records.size() && all; ++i)
            all = pages[i]->ended.load() && !records[i]->isBusy();
        if (all)
            return true;
        if (waited.elapsed() > 600000)
            return false;
        QThread::msleep(1);
    }
}

std::string deviceKey(int n)
{
    return "\"device\":" + std::to_string(n);
}

// What device n received since the last look (which forgets it): the
// SET_PARAM of `message`, and whether a login on another session followed
// the first (the worker's read-back of a write whose answer was lost).
struct Received {
    int sets = 0;
    bool readBack = false;
    std::string what; // each entry's command and session, for a device not as expected
};
Received received(vltest::Devsim& sim, int n, int message)
{
    Received got;
    const Json::Value answer = sim.must("{\"cmd\":\"received\",\"clear\":true," + deviceKey(n) + "}");
    int setSession = -1;
    for (const Json::Value& r : answer["received"]) {
        const std::string what = r["what"].asString();
        got.what += " " + what + "@" + r["session"].asString()
            + (r.isMember("msg") ? ":" + r["msg"].asString() : "") + (r.isMember("answer_fault") ? "!" : "");
        if (what == "SET_PARAM" && r["msg"].asInt() == message) {
            if (++got.sets == 1)
                setSession = r["session"].asInt();
        } else if (what == "LOGIN" && got.sets > 0 && r["session"].asInt() != setSession) {
            got.readBack = true;
        }
    }
    return got;
}

// The same for a web write to `path`: how often it came, and whether a read
// of it (`readPath`) or a web login followed the first.
Received receivedWeb(vltest::Devsim& sim, int n, const std::string& path, const std::string& readPath)
{
    Received got;
    const Json::Value answer = sim.must("{\"cmd\":\"received\",\"clear\":true," + deviceKey(n) + "}");
    for (const Json::Value& r : answer["received"]) {
        const std::string what = r["what"].asString();
        got.what += " " + what + (r.isMember("fault") ? "!" + r["fault"].asString() : "");
        if (what == path)
            ++got.sets;
        else if (got.sets > 0 && (what == readPath || what.find("Login") != std::string::npos))
            got.readBack = true;
    }
    return got;
}

using settings_lab::clockDistance;
using settings_lab::passwordOf;

// Judges one device's row against devsim's view of it.
void judgeRow(Batch& b, int n, int status, bool taken, const Received& got, const std::string& holds)
{
    const int before = b.unexpected;
    const int sets = got.sets;
    b.readBack += got.readBack;
    ++b.statuses[status];
    const bool lost = status == DeviceStatus::AnswerLost;
    b.answerLost += lost;
    b.sentTwice += sets > 1;
    if (taken) {
        ++b.taken;
        b.takenFailed += status == DeviceStatus::Failed;
        b.takenUnread += lost;
        b.unexpected += status != DeviceStatus::Succeeded && !lost;
    } else {
        b.notTakenSucceeded += status == DeviceStatus::Succeeded;
        b.unexpected += status == DeviceStatus::Succeeded;
    }
    b.unexpected += sets > 1;
    if (b.unexpected > before)
        std::printf("  device %d: status %d, %s, holds %s; received:%s\n", n, status,
            taken ? "taken" : "not taken", holds.c_str(), got.what.c_str());
}

class Bench
{
public:
    // `web`: the workers go over the web interface (the protocol setting
    // 0), and the devices' writes are judged by the write's path.
    Bench(vltest::Devsim& sim, int devices, bool web)
        : m_sim(sim)
        , m_web(web)
    {
        for (int n = 0; n < devices; ++n) {
            const Json::Value net = m_sim.must("{\"cmd\":\"get\"," + deviceKey(n) + "}")["state"]["network"];
            auto d = std::make_unique<DeviceInfo>();
            copyRecordText(d->searchRecord.sdk.ip, net["ip"].asCString());
            d->searchRecord.sdk.web_port = net["web_port"].asUInt();
            d->searchRecord.sdk.media_port = net["media_port"].asUInt();
            m_pages.push_back(std::make_unique<Page>());
            d->streamConfigPage = m_pages.back().get();
            d->changePasswordPage = m_pages.back().get();
            d->osdConfigPage = m_pages.back().get();
            d->searchRecord.sdk.channel_number = 1;
            // The main account, whose password the change writes.
            d->user = QStringLiteral("admin");
            d->password = QLatin1String(GKAppSetting::kDefaultPassword);
            m_records.push_back(std::move(d));
        }
    }

    // One date-and-time batch setting `at` on every device.
    Batch dateTime(const QDateTime& at)
    {
        for (auto& d : m_records)
            d->setDateTimeParam(at);
        Batch b = runBatch(&DeviceInfo::doDateTimeWork);
        for (std::size_t n = 0; n < m_records.size(); ++n) {
            const Json::Value state = m_sim.must("{\"cmd\":\"get\"," + deviceKey(int(n)) + "}")["state"];
            const qint64 distance = clockDistance(state, at);
            judgeRow(b, int(n), m_records[n]->lastStatus(), distance < 600,
                got(int(n), VLNET_PARAM_TIME, "/API/SystemConfig/DateTime/Set",
                    "/API/SystemConfig/DateTime/Get"),
                std::to_string(distance) + " s off");
        }
        return b;
    }

    // One password batch giving every device `fresh`; each record then
    // logs in with what its device holds, as its user would.
    Batch password(const QString& fresh)
    {
        for (auto& d : m_records) {
            d->newPassword = fresh;
            d->secondPassword = fresh;
        }
        Batch b = runBatch(&DeviceInfo::doChangePasswordWork);
        for (std::size_t n = 0; n < m_records.size(); ++n) {
            const Json::Value state = m_sim.must("{\"cmd\":\"get\"," + deviceKey(int(n)) + "}")["state"];
            const QString holds = passwordOf(state);
            judgeRow(b, int(n), m_records[n]->lastStatus(), holds == fresh,
                got(int(n), VLNET_PARAM_USERS, "/API/SystemConfig/User/Set", "/API/SystemConfig/User/Get"),
                holds.toStdString());
            m_records[n]->password = holds;
        }
        return b;
    }

    // One OSD batch over the web interface naming every device's first
    // channel `name`.
    Batch webOsd(const QString& name, const QDateTime& at)
    {
        for (auto& d : m_records) {
            d->setOsdParams(10, 20, 30, 40, name);
            d->setDateTimeParam(at);
        }
        Batch b = runBatch(&DeviceInfo::doSetOsdWork);
        for (std::size_t n = 0; n < m_records.size(); ++n) {
            const Json::Value state = m_sim.must("{\"cmd\":\"get\"," + deviceKey(int(n)) + "}")["state"];
            const std::string holds = state["channels"][0]["name"].asString();
            judgeRow(b, int(n), m_records[n]->lastStatus(), holds == name.toStdString(),
                receivedWeb(m_sim, int(n), "/API/ChannelConfig/OSD/Set", "/API/ChannelConfig/OSD/Get"),
                holds);
        }
        return b;
    }

    // The password record n logs in with.
    void setPassword(int n, const QString& password) { m_records[std::size_t(n)]->password = password; }

    // Forgets what the devices received (before the first batch).
    void forgetReceived()
    {
        for (std::size_t n = 0; n < m_records.size(); ++n)
            m_sim.must("{\"cmd\":\"received\",\"clear\":true," + deviceKey(int(n)) + "}");
    }

private:
    // What device n received of the write: its parameter message over
    // VLNet, its path over the web interface (a read of `readPath` after it
    // is a read-back).
    Received got(int n, int message, const std::string& path, const std::string& readPath)
    {
        return m_web ? receivedWeb(m_sim, n, path, readPath) : received(m_sim, n, message);
    }

    Batch runBatch(void (*entry)(void*))
    {
        Batch b;
        for (auto& p : m_pages)
            p->ended = false;
        vltest::CpuTimer cpu;
        QElapsedTimer wall;
        wall.start();
        for (auto& d : m_records)
            WorkPool::instance()->submit(entry, d.get(), WorkPool::NormalQueue);
        b.ended = waitEnded(m_records, m_pages);
        b.ms = wall.elapsed();
        b.cpuPerDevice = cpu.perDeviceMs(int(m_records.size()));
        return b;
    }

    vltest::Devsim& m_sim;
    bool m_web = false;
    std::vector<std::unique_ptr<DeviceInfo>> m_records;
    std::vector<std::unique_ptr<Page>> m_pages;
};

int g_failures = 0;

void print(const char* name, const char* when, const Batch& b, const Batch& baseline, int devices)
{
    std::printf("%-10s %-9s %4d devices: %7lld ms wall, %.2fx baseline; CPU of this process per device "
                "%.2f ms%s\n",
        name, when, devices, static_cast<long long>(b.ms),
        baseline.ms > 0 ? double(b.ms) / double(baseline.ms) : 0.0, b.cpuPerDevice,
        b.ended ? "" : ", NOT ALL ENDED");
    std::printf("%-10s %-9s rows:", "", "");
    for (const auto& [status, n] : b.statuses)
        std::printf(" %d x status %d", n, status);
    std::printf("\n%-10s %-9s devsim: %d took the change; taken but \"Failed\": %d; taken, \"may have "
                "taken\": %d; not taken but \"Succeeded\": %d; sent twice: %d; read back: %d; not as "
                "expected: %d\n",
        "", "", b.taken, b.takenFailed, b.takenUnread, b.notTakenSucceeded, b.sentTwice, b.readBack,
        b.unexpected);
    if (!b.ended || b.unexpected > 0)
        ++g_failures;
}

// Drops `percent` of the packets both ways between this namespace and the
// devices (nftables: the lab's kernel has no netem); 0 takes it away.
bool setLoss(int percent)
{
    std::system("nft delete table inet vl_bench_loss 2>/dev/null");
    if (percent <= 0)
        return true;
    const std::string p = std::to_string(percent);
    const std::string rules
        = "nft add table inet vl_bench_loss"
          " && nft add chain inet vl_bench_loss out '{ type filter hook output priority 0; }'"
          " && nft add chain inet vl_bench_loss in '{ type filter hook input priority 0; }'"
          " && nft add rule inet vl_bench_loss out ip daddr 192.168.0.0/16 numgen random mod 100 '<' "
        + p + " drop && nft add rule inet vl_bench_loss in ip saddr 192.168.0.0/16 numgen random mod 100 '<' "
        + p + " drop";
    return std::system(rules.c_str()) == 0;
}

void setDelay(vltest::Devsim& sim, int devices, int ms)
{
    for (int n = 0; n < devices; ++n)
        sim.must("{\"cmd\":\"fault\"," + deviceKey(n) + ",\"delay_ms\":" + std::to_string(ms) + "}");
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(
            stderr, "lossy_settings_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const int devices = vltest::numberArg(argc, argv, "--devices", 200);
    const int batches = vltest::numberArg(argc, argv, "--batches", 5);
    const int loss = vltest::numberArg(argc, argv, "--loss", 20);
    const int delayMs = vltest::numberArg(argc, argv, "--delay-ms", 50);
    setenv("VL_BUILD_BIN", VL_BENCH_BUILD_BIN, 0);
    vltest::Devsim sim({ "--generate", std::to_string(devices), "--seed", "5", "--inactive-percent", "0",
        "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
    VLNetInit();
    WorkPool::instance();
    {
        ShellTestOptions options;
        options.curpro = 1; // VLNet
        ShellTestEnv env(options);
        Bench bench(sim, devices, false);
        bench.forgetReceived();
        // Each batch sets a time days away from every other's, so that a
        // clock shows which batch it took.
        auto batchTime = [](int batch) {
            return QDateTime(
                QDate(2031, 1, 1).addDays(3 * batch), QTime(10, 20, 30), Qt::OffsetFromUTC, 3600);
        };
        auto batchPassword = [](int batch) { return QStringLiteral("Lossy_%1_pw").arg(batch); };

        const Batch timeBase = bench.dateTime(batchTime(0));
        print("date-time", "baseline", timeBase, timeBase, devices);
        const Batch passwordBase = bench.password(batchPassword(0));
        print("password", "baseline", passwordBase, passwordBase, devices);

        if (!setLoss(loss)) {
            std::fprintf(stderr, "lossy_settings_bench: nftables refused the loss rules\n");
            return 2;
        }
        setDelay(sim, devices, delayMs);
        Batch timeAll, passwordAll;
        for (int b = 1; b <= batches; ++b) {
            const std::string when = "lossy " + std::to_string(b);
            const Batch t = bench.dateTime(batchTime(b));
            print("date-time", when.c_str(), t, timeBase, devices);
            const Batch p = bench.password(batchPassword(b));
            print("password", when.c_str(), p, passwordBase, devices);
            for (auto [all, one] :
                { std::pair<Batch*, const Batch*> { &timeAll, &t }, { &passwordAll, &p } }) {
                all->taken += one->taken;
                all->takenFailed += one->takenFailed;
                all->takenUnread += one->takenUnread;
                all->answerLost += one->answerLost;
                all->notTakenSucceeded += one->notTakenSucceeded;
                all->sentTwice += one->sentTwice;
                all->readBack += one->readBack;
                all->unexpected += one->unexpected;
            }
        }
        setLoss(0);
        setDelay(sim, devices, 0);
        std::printf("%d%% loss, %d ms delay, %d batches of %d: date-time %d taken, %d of them \"Failed\", %d "
                    "\"may have taken\", %d read back; password %d taken, %d of them \"Failed\", %d \"may "
                    "have taken\", %d read back; not as expected: %d\n",
            loss, delayMs, batches, devices, timeAll.taken, timeAll.takenFailed, timeAll.takenUnread,
            timeAll.readBack, passwordAll.taken, passwordAll.takenFailed, passwordAll.takenUnread,
            passwordAll.readBack, timeAll.unexpected + passwordAll.unexpected);
    }
    {
        // The web interface: the same loss, no frame delay (a web answer
        // is one write of the device's).
        ShellTestOptions options;
        options.curpro = 0;
        ShellTestEnv env(options);
        Bench bench(sim, devices, true);
        bench.forgetReceived();
        auto batchTime = [](int batch) {
            return QDateTime(
                QDate(2032, 1, 1).addDays(3 * batch), QTime(10, 20, 30), Qt::OffsetFromUTC, -7200);
        };
        auto batchPassword = [](int batch) { return QStringLiteral("Webloss_%1_pw").arg(batch); };
        auto batchName = [](int batch) { return QStringLiteral("Lossy cam %1").arg(batch); };
        // The records log in with what the VLNet batches left.
        for (int n = 0; n < devices; ++n)
            bench.setPassword(n, passwordOf(sim.must("{\"cmd\":\"get\"," + deviceKey(n) + "}")["state"]));

        const Batch timeBase = bench.dateTime(batchTime(0));
        print("web time", "baseline", timeBase, timeBase, devices);
        const Batch passwordBase = bench.password(batchPassword(0));
        print("web passwd", "baseline", passwordBase, passwordBase, devices);
        const Batch osdBase = bench.webOsd(batchName(0), batchTime(0));
        print("web OSD", "baseline", osdBase, osdBase, devices);

        if (!setLoss(loss)) {
            std::fprintf(stderr, "lossy_settings_bench: nftables refused the loss rules\n");
            return 2;
        }
        Batch all[3];
        for (int b = 1; b <= batches; ++b) {
            const std::string when = "lossy " + std::to_string(b);
            const Batch one[3] = { bench.dateTime(batchTime(b)), bench.password(batchPassword(b)),
                bench.webOsd(batchName(b), batchTime(b)) };
            print("web time", when.c_str(), one[0], timeBase, devices);
            print("web passwd", when.c_str(), one[1], passwordBase, devices);
            print("web OSD", when.c_str(), one[2], osdBase, devices);
            for (int k = 0; k < 3; ++k) {
                all[k].taken += one[k].taken;
                all[k].takenFailed += one[k].takenFailed;
                all[k].takenUnread += one[k].takenUnread;
                all[k].readBack += one[k].readBack;
                all[k].unexpected += one[k].unexpected;
            }
        }
        setLoss(0);
        std::printf(
            "web, %d%% loss, %d batches of %d: date-time %d taken, %d of them \"Failed\", %d \"may have "
            "taken\", %d read back; password %d taken, %d \"Failed\", %d \"may have taken\", %d read "
            "back; OSD %d taken, %d \"Failed\", %d \"may have taken\", %d read back; not as expected: "
            "%d\n",
            loss, batches, devices, all[0].taken, all[0].takenFailed, all[0].takenUnread, all[0].readBack,
            all[1].taken, all[1].takenFailed, all[1].takenUnread, all[1].readBack, all[2].taken,
            all[2].takenFailed, all[2].takenUnread, all[2].readBack,
            all[0].unexpected + all[1].unexpected + all[2].unexpected);
    }
    WorkPool::instance()->stopAndWait(10000);
    VLNetRelease();
    return sim.stopCleanly() && g_failures == 0 ? 0 : 1;
}
