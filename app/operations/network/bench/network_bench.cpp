// How a batch of network changes scales: starts the device simulator with N
// devices in the lab, finds them with a multicast search, and re-addresses
// all of them at once through the program's operation 0, the way the search
// page does (every device's entry handed to the work pool): first by
// multicast, then through VLNet back to where they were. Prints, per batch,
// the wall time, the sum of the devices' own round trips (from the moment
// a pool thread takes the device's entry to its final status), this
// process's CPU time per device (which, unlike the wall time, holds on a
// busy machine) and how many devices ended with success.
//
// With --loss P a third batch re-addresses them by multicast once more while
// the lab's link drops P % of the datagrams each way (nftables on the
// link's interface in "pc", both directions; `nft` must be installed: the
// lab's kernel has no netem). Under loss some devices never take their
// update (every answer of the first pass lost: the second cannot be
// sealed) and rightly end failed; the bench checks each device against the
// simulator: one that moved must end "succeeded" (61), whatever its
// answers and the check's searches lost, and one that did not must not. It
// prints the batch's wall and CPU time as ratios against the lossless
// multicast batch of the same run (the baseline), the check's searches,
// the devices it found only at a later look, and the datagrams the link
// dropped.
//
// With --loss a fourth batch re-addresses them through VLNet while the link
// drops as many: a change whose answer was lost is looked for where it was
// asked to go. The same judge holds (a device that moved and that no look
// found may end "it may have taken the change", counted apart), and no
// device may receive its change twice.
//
// After each multicast batch it says how many requests the simulator's
// sockets dropped for want of buffer (any is a failure: the figures are then
// the simulator's), and, for each device not where it should be, which of
// the update's requests the device read and what it answered; the lossy
// batch sums this up for the devices that stayed.
//
//   tests/lab/lab run -- build/tests/bin/network_bench [--devices 100] [--loss 20]
//
// A run on the development host (100 devices): multicast wall 16.1 s
// against 1604 s of round trips (each device's update listens through both
// of its passes, 8 s each); VLNet wall 26 ms against 537 ms.
//
// Not a test: its times depend on the host. It exits non-zero when the
// search missed a device, or a device did not end as the simulator says it
// should (with success where it moved, and, for the lossless batches, where
// its batch sent it), or the simulator dropped requests.
#include "ShellTestEnv.h"
#include "common/json.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "operations/UpdateCheck.h"
#include "support/bench_args.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace std::chrono;

namespace
{

struct Answers {
    std::mutex lock;
    std::vector<std::string> texts;
    bool ended = false;

    static void VL_CALL on_result(const char* json, void* user)
    {
        auto* a = static_cast<Answers*>(user);
        std::lock_guard<std::mutex> hold(a->lock);
        if (!json)
            a->ended = true;
        else
            a->texts.emplace_back(json);
    }
};

// One device of the batch, with the times of its run.
struct Run {
    DeviceInfo* device = nullptr;
    steady_clock::time_point taken;
    steady_clock::time_point ended;
    bool done = false;
};

// The search page as the batch sees it: notes when each device has ended.
class Page : public SearchDeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo* device, bool, bool remove) override
    {
        if (!remove)
            return;
        QMutexLocker hold(&m_lock);
        for (Run& r : *runs) {
            if (r.device == device && !r.done) {
                r.ended = steady_clock::now();
                r.done = true;
                ++ended;
            }
        }
    }
    int endedCount()
    {
        QMutexLocker hold(&m_lock);
        return ended;
    }
    std::vector<Run>* runs = nullptr;

private:
    QMutex m_lock;
    int ended = 0;
};

void timedEntry(void* argument)
{
    auto* run = static_cast<Run*>(argument);
    run->taken = steady_clock::now();
    DeviceInfo::doModifyWork(run->device);
}

// What a batch took, and how many devices ended with success.
struct Figures {
    long long wallMs = 0;
    double cpuPerDevice = 0;
    int ok = 0;
};

Figures batch(const char* name, std::vector<Run>& runs, int successStatus)
{
    Page page;
    page.runs = &runs;
    for (Run& r : runs) {
        r.done = false;
        r.device->searchPage = &page;
        r.device->setFamilyStatus(DeviceInfo::NetworkFamily, DeviceStatus::Pending);
    }
    const auto start = steady_clock::now();
    const vltest::CpuTimer cpu;
    for (Run& r : runs)
        WorkPool::instance()->submit(&timedEntry, &r, WorkPool::NormalQueue);
    QElapsedTimer limit;
    limit.start();
    while (page.endedCount() < int(runs.size()) && limit.elapsed() < 180000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    const auto end = steady_clock::now();
    const double cpuPerDevice = cpu.perDeviceMs(int(runs.size()));
    long long sum = 0;
    long long longest = 0;
    int ok = 0;
    for (const Run& r : runs) {
        if (!r.done)
            continue;
        const long long ms = duration_cast<milliseconds>(r.ended - r.taken).count();
        sum += ms;
        longest = std::max(longest, ms);
        ok += r.device->status(DeviceInfo::NetworkFamily) == successStatus ? 1 : 0;
    }
    std::printf("%-9s %zu devices: wall %lld ms, sum of round trips %lld ms (longest %lld ms), "
                "%d ended, %d with success; CPU of this process %.2f ms a device\n",
        name, runs.size(), (long long)duration_cast<milliseconds>(end - start).count(), sum, longest,
        page.endedCount(), ok, cpuPerDevice);
    std::fflush(stdout);
    for (Run& r : runs)
        r.device->searchPage = nullptr;
    return { (long long)duration_cast<milliseconds>(end - start).count(), cpuPerDevice, ok };
}

// A MAC's hex digits alone, in lower case.
std::string macDigits(const QString& mac)
{
    std::string out;
    for (const QChar c : mac.toLower()) {
        if (c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            out += char(c.toLatin1());
    }
    return out;
}

// What the simulator's multicast sockets have dropped so far for want of
// buffer, both families: requests that reached it but no device.
long long simulatorDropped(vltest::Devsim& sim)
{
    const Json::Value dropped = sim.must(R"({"cmd":"multicast"})")["dropped"];
    return dropped["v4"].asInt64() + dropped["v6"].asInt64();
}

// Says what the simulator dropped since `before`; 1 when it dropped any: the
// batch's figures are then the simulator's, not the program's.
int simulatorDroppedSince(vltest::Devsim& sim, long long before, const char* name)
{
    const long long dropped = simulatorDropped(sim) - before;
    std::printf("%-9s %sthe simulator's sockets dropped %lld requests for want of buffer\n", name,
        dropped > 0 ? "FAILED: " : "", dropped);
    return dropped > 0 ? 1 : 0;
}

// Empties every device's list of what it received, so that the next batch's
// requests are all it holds.
void clearReceived(vltest::Devsim& sim, const std::vector<Run>& runs)
{
    for (const Run& r : runs)
        sim.must(
            "{\"cmd\":\"received\",\"clear\":true,\"device\":\"" + r.device->mac().toStdString() + "\"}");
}

// The update requests a device read since its list was cleared, by pass
// (each pass has a key blob of its own, the first seen is the first pass),
// with the results it answered.
struct DeviceSide {
    int requests[2] = {};
    std::string results[2];
    int secondWithNonce = 0; // requests of the second pass that carried a nonce

    // "read 3 requests of the first pass (results 3 3 3), 0 of the second"
    std::string text() const
    {
        auto pass = [&](int n) {
            return std::to_string(requests[n]) + (results[n].empty() ? "" : " (results " + results[n] + ")");
        };
        return "read " + pass(0) + " requests of the first pass, " + pass(1) + " of the second";
    }
    // In short, for a device that did not move.
    std::string kind() const
    {
        if (requests[0] == 0)
            return "read nothing";
        if (requests[1] == 0)
            return "read the first pass only";
        // Without a nonce the second pass is a first one again: every answer
        // of the first pass was lost.
        return secondWithNonce == 0 ? "read both passes, the second without a nonce"
                                    : "read both passes, the second with a nonce";
    }
};

// How many requests of `what` the device received since its list was
// cleared.
int deviceReceived(vltest::Devsim& sim, const Run& run, const char* what)
{
    const Json::Value list = sim.must(
        "{\"cmd\":\"received\",\"device\":\"" + run.device->mac().toStdString() + "\"}")["received"];
    int count = 0;
    for (const Json::Value& r : list)
        count += r["what"].asString() == what ? 1 : 0;
    return count;
}

DeviceSide deviceSide(vltest::Devsim& sim, const Run& run)
{
    const Json::Value list = sim.must(
        "{\"cmd\":\"received\",\"device\":\"" + run.device->mac().toStdString() + "\"}")["received"];
    DeviceSide side;
    std::string firstKey;
    for (const Json::Value& r : list) {
        if (r["transport"].asString() != "multicast" || r["what"].asString() != "UPDATE_INFO")
            continue;
        const std::string key = r["key"].asString();
        if (firstKey.empty())
            firstKey = key;
        const int pass = key == firstKey ? 0 : 1;
        ++side.requests[pass];
        side.secondWithNonce += pass == 1 && !r["nonce"].asString().empty() ? 1 : 0;
        side.results[pass] += (side.results[pass].empty() ? "" : " ")
            + (r["answered"].asBool() ? std::to_string(r["result"].asInt()) : std::string("-"));
    }
    return side;
}

// Each device's address as the simulator has it (by MAC); those that are
// not at `wanted` (by the same MAC) are said. How many.
int misplaced(
    vltest::Devsim& sim, const std::vector<Run>& runs, const std::vector<QString>& wanted, const char* name)
{
    std::map<std::string, std::string> at;
    // Kept: a range over a member of the temporary answer would dangle.
    const Json::Value list = sim.must(R"({"cmd":"list"})");
    for (const Json::Value& d : list["devices"])
        at[macDigits(QString::fromStdString(d["mac"].asString()))] = d["ip"].asString();
    int wrong = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string mac = macDigits(runs[i].device->mac());
        const auto found = at.find(mac);
        const std::string ip = found == at.end() ? std::string("nowhere") : found->second;
        if (QString::fromStdString(ip) != wanted[i]) {
            ++wrong;
            std::printf("%-9s FAILED: %s is at %s, not %s; it %s\n", name, mac.c_str(), ip.c_str(),
                qPrintable(wanted[i]), deviceSide(sim, runs[i]).text().c_str());
        }
    }
    return wrong;
}

// The lab's link dropping `percent` % of the datagrams each way while it
// lives: a table of nftables on the link's interface in "pc", at its
// ingress and its egress, counting what passed and what it dropped.
class LinkLoss
{
public:
    explicit LinkLoss(int percent)
    {
        const std::string dev = vltest::Lab::ifName();
        std::string rules = "table netdev " + std::string(kTable) + " {\n";
        for (const char* way : { "ingress", "egress" })
            rules += std::string("  chain ") + way + " { type filter hook " + way + " device \"" + dev
                + "\" priority 0; counter; numgen random mod 100 < " + std::to_string(percent)
                + " counter drop; }\n";
        rules += "}\n";
        std::FILE* nft = popen("nft -f - 2>&1", "w");
        if (!nft)
            return;
        std::fputs(rules.c_str(), nft);
        m_on = pclose(nft) == 0;
    }
    ~LinkLoss() { off(); }
    bool on() const { return m_on; }
    void off()
    {
        if (!m_on)
            return;
        m_counts = run("nft list table netdev " + std::string(kTable));
        run("nft delete table netdev " + std::string(kTable));
        m_on = false;
    }
    // "out 1234 of 6000, in ..." from the counters (after off()).
    std::string dropped() const
    {
        // Each chain lists its counter of all packets, then that of the
        // dropped ones.
        std::vector<std::string> packets;
        for (std::size_t at = m_counts.find("packets "); at != std::string::npos;
             at = m_counts.find("packets ", at + 8))
            packets.push_back(m_counts.substr(at + 8, m_counts.find(' ', at + 8) - at - 8));
        if (packets.size() != 4)
            return "(no counts)";
        return "in " + packets[1] + " of " + packets[0] + ", out " + packets[3] + " of " + packets[2];
    }

private:
    static constexpr const char* kTable = "vl_bench_loss";
    static std::string run(const std::string& command)
    {
        std::string out;
        if (std::FILE* p = popen((command + " 2>&1").c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, p))
                out += buffer;
            pclose(p);
        }
        return out;
    }
    bool m_on = false;
    std::string m_counts;
};

// A lossy batch judged by the simulator: a device at `wanted` must have
// ended with success, or with "it may have taken the change" (96: nothing
// could be read back, which is no failure and is counted apart); one still
// at `home` with anything but success; one elsewhere is wrong either way.
// `multicast`: what the devices that stayed read of the update is said.
// How many are wrong.
int judgeLossy(vltest::Devsim& sim, const std::vector<Run>& runs, const std::vector<QString>& home,
    const std::vector<QString>& wanted, int successStatus, const char* name, bool multicast)
{
    std::map<std::string, std::string> at;
    const Json::Value list = sim.must(R"({"cmd":"list"})");
    for (const Json::Value& d : list["devices"])
        at[macDigits(QString::fromStdString(d["mac"].asString()))] = d["ip"].asString();
    int wrong = 0;
    int moved = 0;
    int inDoubt = 0;
    std::map<int, int> stayed; // status -> devices
    std::map<std::string, int> side; // what the devices that stayed read -> devices
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string mac = macDigits(runs[i].device->mac());
        const auto found = at.find(mac);
        const QString ip = QString::fromStdString(found == at.end() ? std::string("nowhere") : found->second);
        const int status = runs[i].device->status(DeviceInfo::NetworkFamily);
        if (ip == wanted[i]) {
            ++moved;
            if (status == DeviceStatus::AnswerLost) {
                ++inDoubt;
            } else if (status != successStatus) {
                ++wrong;
                std::printf("%-9s FAILED: %s moved to %s but ended with status %d\n", name, mac.c_str(),
                    qPrintable(ip), status);
            }
        } else if (ip == home[i]) {
            ++stayed[status];
            if (multicast)
                ++side[deviceSide(sim, runs[i]).kind()];
            if (status == successStatus) {
                ++wrong;
                std::printf("%-9s FAILED: %s stayed at %s but ended with success\n", name, mac.c_str(),
                    qPrintable(ip));
            }
        } else {
            ++wrong;
            std::printf("%-9s FAILED: %s is at %s, neither %s nor %s\n", name, mac.c_str(), qPrintable(ip),
                qPrintable(home[i]), qPrintable(wanted[i]));
        }
    }
    std::string statuses;
    for (const auto& [status, count] : stayed)
        statuses += (statuses.empty() ? "" : ", ") + std::to_string(count) + " with status "
            + std::to_string(status);
    std::string read;
    for (const auto& [what, count] : side)
        read += (read.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    std::printf(
        "%-9s the simulator: %d moved (%d of them \"may have taken the change\"), %zu stayed (%s; %s); "
        "%d not as expected\n",
        name, moved, inDoubt, runs.size() - std::size_t(moved), statuses.empty() ? "none" : statuses.c_str(),
        read.empty() ? "-" : read.c_str(), wrong);
    return wrong;
}

// The n-th address (n from 0) of a block of /24s starting at 192.168.`first`:
// 250 a block, so that a batch of any size gets addresses a device takes.
QString blockAddress(int first, std::size_t n)
{
    return QStringLiteral("192.168.%1.%2").arg(first + int(n / 250)).arg(n % 250 + 1);
}

void setText(char* field, std::size_t width, const std::string& text)
{
    std::memset(field, 0, width);
    copyRecordText(field, width, QByteArray::fromStdString(text));
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "network_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    setenv("VL_BUILD_BIN", VL_BENCH_BUILD_BIN, 0);
    QCoreApplication app(argc, argv);
    // Every multicast update logs its request: a hundred of them hide the
    // figures.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    const int devices = vltest::numberArg(argc, argv, "--devices", 100);
    const int loss = vltest::numberArg(argc, argv, "--loss", 0);
    if (loss < 0 || loss > 90) {
        std::fprintf(stderr, "network_bench: --loss takes a percent from 0 to 90\n");
        return 2;
    }

    vltest::Devsim sim({ "--generate", std::to_string(devices), "--seed", "5", "--inactive-percent", "0",
        "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword });
    VLNetInit();

    Answers answers;
    multicast_handle* search
        = vl_start_multi_search(R"({"delay":500,"timeout":3000})", Answers::on_result, &answers);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(answers.lock);
            if (answers.ended || !search)
                break;
        }
        QThread::msleep(20);
    }
    if (search)
        vl_stop_multi_search(search);

    std::vector<std::unique_ptr<DeviceInfo>> records;
    std::vector<Run> runs;
    for (const std::string& text : answers.texts) {
        Json::Value v;
        if (!vljson::parse_object(text, v) || !v.isMember("dev id"))
            continue;
        auto d = std::make_unique<DeviceInfo>();
        SearchDevRsp& r = d->searchRecord;
        setText(r.sdk.ip, sizeof r.sdk.ip, v["wired ip"].asString());
        setText(r.sdk.mac_addr, sizeof r.sdk.mac_addr, v["mac"].asString());
        setText(r.sdk.netmask, sizeof r.sdk.netmask, v["wired mask"].asString());
        setText(r.sdk.gateway, sizeof r.sdk.gateway, v["wired gateway"].asString());
        setText(r.devId, sizeof r.devId, v["dev id"].asString());
        setText(r.devEnc, sizeof r.devEnc, v["dev enc"].asString());
        r.sdk.media_port = v["media port"].asUInt();
        r.sdk.web_port = v["web port"].asUInt();
        d->searchSource = 1;
        records.push_back(std::move(d));
    }
    std::printf("found %zu of %d devices\n", records.size(), devices);
    int failures = int(records.size()) == devices ? 0 : 1;
    runs.resize(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        runs[i].device = records[i].get();

    // Away by multicast, then back through VLNet.
    std::vector<QString> home;
    std::vector<QString> away;
    Figures baseline;
    for (std::size_t i = 0; i < records.size(); ++i) {
        DeviceInfo* d = records[i].get();
        home.push_back(d->ip());
        d->user = QLatin1String(GKAppSetting::kDefaultUser);
        d->password = QLatin1String(GKAppSetting::kDefaultPassword);
        away.push_back(blockAddress(60, i));
        d->setModifyParams(
            away.back(), 0, 0, QString(), QStringLiteral("255.255.0.0"), 1, QString(), QString());
    }
    {
        ShellTestOptions o;
        o.curpro = 0;
        ShellTestEnv env(o);
        for (auto& d : records)
            d->httpPort = d->webPort();
        clearReceived(sim, runs);
        const long long dropped = simulatorDropped(sim);
        baseline = batch("multicast", runs, 61);
        failures += simulatorDroppedSince(sim, dropped, "multicast");
        failures += int(runs.size()) - baseline.ok;
        failures += misplaced(sim, runs, away, "multicast");
    }
    {
        ShellTestOptions o;
        o.curpro = 1;
        ShellTestEnv env(o);
        for (std::size_t i = 0; i < records.size(); ++i) {
            DeviceInfo* d = records[i].get();
            // Where the multicast batch put it, as a new search would show.
            setText(d->searchRecord.sdk.ip, sizeof d->searchRecord.sdk.ip, d->newIp.toStdString());
            d->newIp = home[i];
            d->newWebPort = quint16(d->webPort());
        }
        failures += int(runs.size()) - batch("VLNet", runs, 5).ok;
        failures += misplaced(sim, runs, home, "VLNet");
    }
    if (loss > 0) {
        ShellTestOptions o;
        o.curpro = 0;
        ShellTestEnv env(o);
        std::vector<QString> lossy;
        for (std::size_t i = 0; i < records.size(); ++i) {
            DeviceInfo* d = records[i].get();
            // Home again, as the VLNet batch left the record.
            setText(d->searchRecord.sdk.ip, sizeof d->searchRecord.sdk.ip, home[i].toStdString());
            lossy.push_back(blockAddress(70, i));
            d->setModifyParams(
                lossy.back(), 0, 0, QString(), QStringLiteral("255.255.0.0"), 1, QString(), QString());
            d->httpPort = d->webPort();
        }
        const int searchesBefore = UpdateCheck::instance()->searchesStarted();
        LinkLoss link(loss);
        if (!link.on()) {
            std::fprintf(stderr, "network_bench: the link's loss could not be set (is nft installed?)\n");
            return 2;
        }
        std::printf("lossy     the link drops %d %% of the datagrams each way\n", loss);
        clearReceived(sim, runs);
        const long long dropped = simulatorDropped(sim);
        const Figures f = batch("lossy", runs, 61);
        link.off();
        failures += simulatorDroppedSince(sim, dropped, "lossy");
        const QString log = env.logTail(QStringLiteral("as asked: verified (look "), 1 << 20);
        int later = 0;
        for (const QString& line : log.split(QLatin1Char('\n')))
            later += line.contains(QStringLiteral("as asked: verified (look 1 ")) || line.isEmpty() ? 0 : 1;
        std::printf("lossy     against the lossless multicast batch: wall %.2fx (%lld ms against %lld ms), "
                    "CPU of this process %.2fx (%.2f ms a device against %.2f ms)\n",
            baseline.wallMs > 0 ? double(f.wallMs) / double(baseline.wallMs) : 0.0, f.wallMs, baseline.wallMs,
            baseline.cpuPerDevice > 0 ? f.cpuPerDevice / baseline.cpuPerDevice : 0.0, f.cpuPerDevice,
            baseline.cpuPerDevice);
        std::printf("lossy     the check after the update: %d searches, %d devices verified only by a later "
                    "look; datagrams the link dropped: %s\n",
            UpdateCheck::instance()->searchesStarted() - searchesBefore, later, link.dropped().c_str());
        failures += judgeLossy(sim, runs, home, lossy, 61, "lossy", true);
    }
    if (loss > 0) {
        // Through VLNet, from wherever the lossy batch left each device, to
        // addresses of their own, the link as lossy: a change whose answer
        // is lost is looked for by a search of its new and old address.
        ShellTestOptions o;
        o.curpro = 1;
        ShellTestEnv env(o);
        std::map<std::string, std::string> at;
        const Json::Value list = sim.must(R"({"cmd":"list"})");
        for (const Json::Value& d : list["devices"])
            at[macDigits(QString::fromStdString(d["mac"].asString()))] = d["ip"].asString();
        std::vector<QString> from;
        std::vector<QString> to;
        for (std::size_t i = 0; i < records.size(); ++i) {
            DeviceInfo* d = records[i].get();
            from.push_back(QString::fromStdString(at[macDigits(d->mac())]));
            setText(d->searchRecord.sdk.ip, sizeof d->searchRecord.sdk.ip, from.back().toStdString());
            to.push_back(blockAddress(80, i));
            d->newIp = to.back();
            d->newWebPort = quint16(d->webPort());
        }
        LinkLoss link(loss);
        if (!link.on()) {
            std::fprintf(stderr, "network_bench: the link's loss could not be set (is nft installed?)\n");
            return 2;
        }
        std::printf("lossyVLNet the link drops %d %% of the datagrams each way\n", loss);
        clearReceived(sim, runs);
        batch("lossyVLNet", runs, 5);
        link.off();
        const QString log = env.logTail(QStringLiteral("the network change's answer was lost"), 1 << 20);
        std::printf(
            "lossyVLNet answers lost: %d; the looks found %d as asked; datagrams the link dropped: %s\n",
            int(log.count(QStringLiteral("the network change's answer was lost"))),
            int(log.count(QStringLiteral("as asked: verified"))), link.dropped().c_str());
        failures += judgeLossy(sim, runs, from, to, 5, "lossyVLNet", false);
        int twice = 0;
        for (const Run& r : runs)
            twice += deviceReceived(sim, r, "SET_NEW_DEV_INFO") > 1 ? 1 : 0;
        std::printf("lossyVLNet devices that received their change more than once: %d\n", twice);
        failures += twice;
    }
    WorkPool::instance()->stopAndWait(5000);
    records.clear();
    VLNetRelease();
    return sim.stopCleanly() && failures == 0 ? 0 : 1;
}
