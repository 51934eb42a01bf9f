// What the program's upload to one device adds to the bare transfer: starts
// the device simulator with 2N cameras in the lab and uploads one firmware
// image to N of them in two ways, in the same run:
//   baseline  the bare uploads: each device's web session and upgrade token
//             made by the simulator's control channel, then N HttpClient
//             uploads at once on threads of their own, at the program's
//             send-speed factor;
//   program   the upgrade page's road: operation 1's entry on the work pool
//             for every device, the upload slots (30 at once), the web
//             login, the key exchange, the token and the upload thread,
//             until every device has its final status.
// Prints both times and their ratio (program / baseline), how many
// progress events the devices got, and this process's CPU time per device
// of each (which, unlike the wall times, holds on a busy machine).
//
//   tests/lab/lab run -- build/tests/bin/upload_bench [--devices 20] [--kib 8192]
//
// Not a test: its times depend on the host. It exits non-zero when a device
// did not take the whole image: an upload refused, or the simulator not
// holding it (its SHA-256 and the check of its upload).
#include "ShellTestEnv.h"
#include "devices/DeviceEvents.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/HttpClient.h"
#include "devices/WorkPool.h"
#include "operations/WriteSender.h"
#include "support/bench_args.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "support/lab.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradePackParser.h"
#include "upgrade/UpgradeRequests.h"
#include "upgrade_bench_lab.h"
#include "vlnet.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The page: counts the progress refreshes.
class Page : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool remove) override
    {
        if (!remove)
            ++refreshes;
    }
    std::atomic<int> refreshes { 0 };
};

struct Target {
    std::string ip;
    unsigned port = 0;
    std::string mac;
};

std::vector<Target> targets(vltest::Devsim& sim)
{
    std::vector<Target> out;
    const Json::Value answer = sim.must(R"({"cmd":"list"})");
    for (const Json::Value& d : answer["devices"])
        out.push_back({ d["ip"].asString(), d["web_port"].asUInt(), d["mac"].asString() });
    return out;
}

// Devices first .. first + count - 1 took an upload whose body's SHA-256
// is `sha256` (hex) and passed their check of it; each that did not is
// said. How many did.
int taken(vltest::Devsim& sim, int first, int count, const std::string& sha256)
{
    int n = 0;
    for (int i = first; i < first + count; ++i) {
        const Json::Value got
            = sim.must("{\"cmd\":\"received\",\"device\":" + std::to_string(i) + "}")["received"];
        bool whole = false;
        for (const Json::Value& e : got)
            whole = whole
                || (e["path"].asString() == "/API/Maintenance/SystemUpgrade/Upgrade" && e["check"] == "ok"
                    && e["sha256"].asString() == sha256);
        if (whole)
            ++n;
        else
            std::printf("  FAILED: device %d does not hold the image\n", i);
    }
    return n;
}

// `cpuMs`: this process's CPU time from the first upload's start to the
// last one's end.
double baseline(vltest::Devsim& sim, const std::vector<Target>& devices, int first, int count,
    const QByteArray& image, int& ok, double& cpuMs)
{
    struct Prepared {
        QByteArray cookie, token, url, host;
    };
    std::vector<Prepared> prepared;
    for (int i = first; i < first + count; ++i) {
        const std::string n = std::to_string(i);
        const Json::Value s = sim.must("{\"cmd\":\"web\",\"device\":" + n
            + ",\"login\":{\"user\":\"tavik\",\"https\":false},\"upgrade\":{\"size\":"
            + std::to_string(image.size()) + ",\"version\":\"V9.9.9\",\"token\":\"bench-" + n
            + "\"}}")["session"];
        Prepared p;
        p.cookie = QByteArray::fromStdString(s["cookie"].asString());
        p.token = QByteArray::fromStdString(s["token"].asString());
        p.host = QByteArray::fromStdString(devices[std::size_t(i)].ip);
        p.url = "http://" + p.host + ':' + QByteArray::number(devices[std::size_t(i)].port);
        prepared.push_back(p);
    }
    std::atomic<int> done { 0 };
    QElapsedTimer timer;
    timer.start();
    const vltest::CpuTimer cpu;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            const Prepared& p = prepared[std::size_t(i)];
            HttpClient client;
            client.setCookie(p.cookie);
            client.setCsrfToken(p.token);
            client.setHost(QString::fromLatin1(p.host));
            client.setHttps(0);
            if (client.upload(WriteSender::keyForTests(WriteTable::Write::UpgradeUpload), p.url,
                    "bench-" + QByteArray::number(first + i), QString(), image.constData(), image.size(),
                    UpgradeRequests::kUploadSpeedFactor))
                ++done;
        });
    }
    for (std::thread& t : threads)
        t.join();
    ok = done.load();
    cpuMs = cpu.elapsedMs();
    return timer.elapsed() / 1000.0;
}

// `cpuMs`: this process's CPU time from the first submit to the last
// final status.
double program(const std::vector<Target>& devices, int first, int count, UpgradePackParser& firmware,
    const QString& path, int& ok, int& progress, double& cpuMs)
{
    Page page;
    // The records outlive the supervisor, which ends their tasks.
    std::vector<std::unique_ptr<DeviceInfo>> records;
    UpgradeManager supervisor;
    for (int i = first; i < first + count; ++i) {
        auto d = std::make_unique<DeviceInfo>();
        copyRecordText(d->searchRecord.sdk.ip, devices[std::size_t(i)].ip.c_str());
        copyRecordText(d->searchRecord.sdk.mac_addr, devices[std::size_t(i)].mac.c_str());
        d->searchRecord.sdk.web_port = devices[std::size_t(i)].port;
        d->upgradePage = &page;
        d->upgradeFirmware = &firmware;
        d->upgradeFilePath = path;
        records.push_back(std::move(d));
    }
    QList<DeviceInfo*> batch;
    for (auto& d : records)
        batch.append(d.get());
    supervisor.startBatch(batch, nullptr);
    DeviceInfo::setUploadLimitForProtocol(0);
    QElapsedTimer timer;
    timer.start();
    const vltest::CpuTimer cpu;
    for (auto& d : records)
        WorkPool::instance()->submit(&DeviceInfo::doUpgradeWork, d.get(), WorkPool::NormalQueue);
    const auto final = [](const DeviceInfo& d) {
        const int s = d.status(DeviceInfo::UpgradeFamily);
        return s == DeviceStatus::UploadFinished || DeviceInfo::upgradeFailReason(s) >= 0;
    };
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents returns at once when nothing waits: without a pause
        // the wait would spin, and its CPU time would be counted as the
        // devices'.
        QThread::msleep(1);
        bool all = true;
        for (auto& d : records)
            all = all && final(*d);
        if (all || timer.elapsed() > 600000)
            break;
    }
    const double seconds = timer.elapsed() / 1000.0;
    cpuMs = cpu.elapsedMs();
    ok = 0;
    for (auto& d : records)
        ok += d->status(DeviceInfo::UpgradeFamily) == DeviceStatus::UploadFinished;
    progress = page.refreshes.load();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "upload_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const int count = std::max(1, vltest::numberArg(argc, argv, "--devices", 20));
    const int kib = std::max(1, vltest::numberArg(argc, argv, "--kib", 8192));

    vltest::Devsim sim({ "--generate", std::to_string(2 * count), "--seed", "41", "--inactive-percent", "0",
        "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword });
    upgrade_bench::setUpgradeCameras(sim, 0, 2 * count, R"("flash_ms":600000)");
    const std::vector<Target> devices = targets(sim);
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
        const QByteArray image = upgrade_bench::firmwareImage(kib);
        const QString path = upgrade_bench::writeFirmware(dir, QStringLiteral("bench-firmware.bin"), image);
        if (path.isEmpty())
            return 1;
        UpgradePackParser firmware;
        QElapsedTimer loadTimer;
        loadTimer.start();
        if (!firmware.load(path))
            return 1;
        const double loadSeconds = loadTimer.elapsed() / 1000.0;

        int baseOk = 0;
        double baseCpu = 0;
        const double base = baseline(sim, devices, 0, count, image, baseOk, baseCpu);
        int progOk = 0;
        int progress = 0;
        double progCpu = 0;
        const double prog = program(devices, count, count, firmware, path, progOk, progress, progCpu);
        firmware.close();

        std::printf("upload_bench: %d devices, %d KiB each, speed factor %d (%.1f MiB/s per upload)\n", count,
            kib, UpgradeRequests::kUploadSpeedFactor, UpgradeRequests::kUploadSpeedFactor * 0.5);
        std::printf("  firmware load (private copy and mapping): %.3f s\n", loadSeconds);
        std::printf("  baseline, bare parallel uploads:   %7.3f s, %d/%d taken\n", base, baseOk, count);
        std::printf("  program, slots/login/key/token/up: %7.3f s, %d/%d taken, %d progress refreshes\n",
            prog, progOk, count, progress);
        std::printf("  ratio program / baseline: %.2f\n", base > 0 ? prog / base : 0.0);
        std::printf("  CPU of this process per device: baseline %.2f ms, program %.2f ms\n", baseCpu / count,
            progCpu / count);
        const std::string sha256
            = QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex().toStdString();
        const int held = taken(sim, 0, 2 * count, sha256);
        code = baseOk == count && progOk == count && held == 2 * count ? 0 : 1;
        WorkPool::instance()->stopAndWait(5000);
    }
    VLNetRelease();
    HttpClient::globalCleanup();
    return code;
}
