// How long the window waits while many devices ask for the second
// authentication's proof: starts the device simulator with N devices in the
// lab and, on the GUI thread as the video-format flow and the web upgrade
// do, asks every device at once for a salt (requestTransKey) and turns each
// reply into its proof (onTransKeyReply), in two runs of the same program:
//   baseline  the devices' salts ask 1000 PBKDF2 rounds (what devices send)
//   heavy     they ask WebSecrets::kMaxIterations rounds, the most granted
// A timer of the GUI thread ticks every millisecond meanwhile; the longest
// gap between its ticks is how long the window could not answer. Prints
// both gaps, their ratio (heavy / baseline: about 1 when no proof is
// derived on the GUI thread), what one heavy proof costs when it is derived
// on the calling thread (what the window waited per request before), the
// process's CPU time per device (getrusage) and how many proofs the devices
// accepted.
//
//   tests/lab/lab run -- build/tests/bin/key_exchange_bench [--devices 40]
//
// Not a test: its times depend on the host. It exits non-zero when a device
// did not take its proof (its `received` list tells).
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "devices/WebSecrets.h"
#include "devices/tests/support/HttpWrites.h"
#include "shell/GKAppSetting.h"
#include "shell/Utilities.h"
#include "support/bench_args.h"
#include "support/cpu_time.h"
#include "support/devsim.h"
#include "support/lab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{

struct Run {
    qint64 longestGapMs = 0;
    double seconds = 0;
    double cpu = 0;
    int proved = 0; // proofs the devices took
};

Run run(vltest::Devsim& sim, int count, int rounds)
{
    std::vector<std::unique_ptr<DeviceInfo>> records;
    for (int n = 0; n < count; ++n) {
        const std::string device = std::to_string(n);
        sim.must("{\"cmd\":\"web\",\"device\":" + device + ",\"clear\":true,\"salt_iterations\":"
            + std::to_string(rounds) + R"(,"answers":{"/API/Bench/Prove":{}}})");
        const Json::Value state = sim.must("{\"cmd\":\"get\",\"device\":" + device + "}")["state"];
        const Json::Value session
            = sim.must("{\"cmd\":\"web\",\"device\":" + device + R"(,"login":{"user":"admin"}})")["session"];
        auto d = std::make_unique<DeviceInfo>();
        copyRecordText(d->searchRecord.sdk.ip, state["network"]["ip"].asCString());
        d->searchRecord.sdk.web_port = state["network"]["web_port"].asUInt();
        d->user = QStringLiteral("admin");
        d->password = QString::fromLatin1(GKAppSetting::kDefaultPassword);
        d->cookie = QByteArray::fromStdString(session["cookie"].asString());
        d->csrfToken = QByteArray::fromStdString(session["token"].asString());
        records.push_back(std::move(d));
    }

    Run r;
    int pending = count;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        r.longestGapMs = std::max(r.longestGapMs, now - lastTick);
        lastTick = now;
    });
    const double cpuBefore = vltest::cpuSeconds();
    clock.start();
    ticker.start(1);
    for (auto& d : records) {
        d->requestTransKey(
            QStringLiteral("base_salt"), 1030, 1034,
            [&](DeviceInfo* device, const QJsonObject& reply) {
                if (!device->onTransKeyReply(reply))
                    return;
                // The device's own check of the proof.
                HttpRequestParam p;
                p.path = QByteArrayLiteral("/API/Bench/Prove");
                p.write = HttpWriteKeysForTests::key(p.path);
                p.body = jsonToBytes(QJsonObject { { QStringLiteral("data"),
                    QJsonObject {
                        { QStringLiteral("base_secondary_authentication"), device->secondaryAuth } } } });
                p.onSuccess = [&](DeviceInfo*, const QJsonObject&) { --pending; };
                p.onFailure = [&](DeviceInfo*, const HttpRequestParam&) { --pending; };
                device->sendHttpRequest(p);
            },
            [&](DeviceInfo*, const HttpRequestParam&) { --pending; });
    }
    // Waits for the next event (the ticker's comes every millisecond)
    // instead of asking again at once: a spinning wait would take a
    // processor from the proofs' threads and count as the devices' CPU.
    while (pending > 0 && clock.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ticker.stop();
    r.seconds = clock.elapsed() / 1000.0;
    r.cpu = vltest::cpuSeconds() - cpuBefore;
    for (int n = 0; n < count; ++n) {
        const Json::Value got = sim.must(
            "{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}")["received"];
        for (const Json::Value& e : got)
            r.proved += e["path"] == "/API/Bench/Prove" && e["secondary_auth"] == "ok";
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (!vltest::Lab::active()) {
        std::fprintf(stderr, "key_exchange_bench: run it inside the lab: tests/lab/lab run -- %s\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    setenv("VL_BUILD_BIN", vltest::builtBinDir(), 0);
    const int count = std::max(1, vltest::numberArg(argc, argv, "--devices", 40));
    vltest::Devsim sim({ "--generate", std::to_string(count), "--seed", "43", "--inactive-percent", "0",
        "--onvif-percent", "0", "--password", GKAppSetting::kDefaultPassword });
    int code = 0;
    {
        ShellTestEnv env;
        const Run base = run(sim, count, 1000);
        const Run heavy = run(sim, count, WebSecrets::kMaxIterations);

        // One heavy proof where it was derived before: on the thread that
        // read the reply.
        QElapsedTimer one;
        one.start();
        const auto proof = WebSecrets::secondaryAuthCipher(QStringLiteral("Admin_123"),
            QStringLiteral("AAECAwQFBgcICQoLDA0ODw=="), WebSecrets::kMaxIterations);
        const qint64 oneMs = one.elapsed();

        std::printf("key_exchange_bench: %d devices at once, each a salt and its proof\n", count);
        std::printf(
            "  baseline, 1000 rounds:   longest event-loop gap %4lld ms, %6.3f s, CPU %.4f s per device, "
            "%d/%d proofs taken\n",
            static_cast<long long>(base.longestGapMs), base.seconds, base.cpu / count, base.proved, count);
        std::printf("  heavy, %d rounds: longest event-loop gap %4lld ms, %6.3f s, CPU %.4f s per device, "
                    "%d/%d proofs taken\n",
            WebSecrets::kMaxIterations, static_cast<long long>(heavy.longestGapMs), heavy.seconds,
            heavy.cpu / count, heavy.proved, count);
        std::printf("  ratio of the gaps heavy / baseline: %.2f\n",
            base.longestGapMs > 0 ? double(heavy.longestGapMs) / double(base.longestGapMs) : 0.0);
        std::printf("  one proof of %d rounds on the calling thread: %lld ms (the window's wait per request "
                    "had it been derived there)\n",
            WebSecrets::kMaxIterations, static_cast<long long>(oneMs));
        code = proof && base.proved == count && heavy.proved == count ? 0 : 1;
    }
    return code;
}
