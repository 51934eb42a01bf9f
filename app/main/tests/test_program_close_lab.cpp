// A close during a batch: the program's real start-up and shut-down
// (ProgramStartup with the real services but for the settings folder and a
// plain window) while a batch of simulated devices keeps its workers waiting
// on them: VLNet writes whose answers the devices drop (the reply limit a
// minute), and ONVIF changes whose answers are lost and whose devices cannot
// be read where they went, looked for by looks a minute apart (the looks'
// pauses stretched by the test's clock). The user closes the window while
// every device still waits. The close stops what the workers wait on
// (DeviceIo::beginClose), so shut-down runs whole: the work pool ends within
// its bound and nothing is left to the process's end; without the cancel
// the pool's five seconds would run out (StepPoolStopTimedOut), long before
// any of the waits would. The verdict reads the steps shut-down took, not
// how long it took.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/DeviceIo.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "main/ProgramStartup.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "support/devsim_lab.h"
#include "vlnet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace test_program_close_lab
{

namespace program_close_lab
{

using Step = ProgramStartup;

constexpr int kDevices = 9;

// The program's waits, a look's pause among them, forty times as long: a
// look a minute apart.
class StretchedClock : public Clock
{
public:
    int duration(int ms) const override { return ms * 40; }
};

// Every page of a device: told when its operation started, refreshed or
// ended.
class Page : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override { ++told; }
    std::atomic<int> told { 0 };
};

struct Device {
    DeviceInfo* record = nullptr; // DeviceInfoMng owns it
    std::unique_ptr<Page> page;
    int n = 0;
    void (*entry)(void*) = nullptr;
};

class CloseServices : public ProgramServices
{
public:
    QTemporaryDir dir;
    QPointer<QWidget> window;
    std::function<void(QWidget*)> duringLoop;

    QStringList steps() const
    {
        QMutexLocker hold(&m_lock);
        return m_steps;
    }

    GKAppSetting* settings() override
    {
        const QString data = dir.path() + QStringLiteral("/data");
        QDir().mkpath(data);
        QFile file(data + QStringLiteral("/config.xml"));
        ShellTestOptions options;
        options.curpro = 1;
        if (file.open(QIODevice::WriteOnly))
            file.write(ShellTestEnv::configText(options));
        file.close();
        return GKAppSetting::createTempInstance(data, ShellTestEnv::programDir());
    }
    QWidget* createMainWindow() override
    {
        window = new QWidget;
        return window;
    }
    int runEventLoop() override
    {
        QTimer::singleShot(0, window.data(), [this] { duringLoop(window); });
        return ProgramServices::runEventLoop();
    }
    void endProcess(int exitCode) override
    {
        stepDone(qPrintable(QStringLiteral("end process %1").arg(exitCode)));
    }
    void stepDone(const char* step) override
    {
        QMutexLocker hold(&m_lock);
        m_steps << QLatin1String(step);
    }

private:
    mutable QMutex m_lock;
    QStringList m_steps;
};

class ProgramCloseLab : public vltest::DevsimLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // A dropped answer is waited for ten minutes: no device's wait may
        // end by itself before the close, however slow the machine.
        setenv("VLNET_REPLY_TIMEOUT_MS", "600000", 1);
        setenv("VLNET_CONNECT_TIMEOUT_MS", "30000", 1);
        startDevsim({ "--generate", std::to_string(kDevices), "--seed", "43", "--inactive-percent", "0",
            "--onvif-percent", "100", "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
    }
    static void TearDownTestSuite() { stopDevsim(); }

    static void fault(int n, const std::string& members)
    {
        sim->must("{\"cmd\":\"fault\",\"device\":" + std::to_string(n) + "," + members + "}");
    }
    static int receivedOf(int n, const char* what)
    {
        Json::Value r(Json::objectValue);
        r["cmd"] = "received";
        r["device"] = n;
        const Json::Value got = sim->must(r)["received"];
        int count = 0;
        for (const Json::Value& e : got)
            count += e["what"].asString() == what || e["onvif"].asString() == what ? 1 : 0;
        return count;
    }
};

// Last in the program: the close is the process's.
TEST_F(ProgramCloseLab, ACloseWhileTheBatchWaitsOnItsDevicesEndsTheProgramWhole)
{
    StretchedClock clock;
    Clock::setInstance(&clock);
    CloseServices services;
    std::vector<Device> devices(kDevices);
    bool allWaiting = false;
    int endedAtClose = 0;
    services.duringLoop = [&](QWidget* window) {
        // The ONVIF change goes without its query first: the set, then the
        // looks.
        GKAppSetting::instance()->setOnvifTimeoutsSet(false);
        QList<DeviceInfo*> list;
        for (int n = 0; n < kDevices; ++n) {
            Device& dev = devices[std::size_t(n)];
            dev.n = n;
            dev.page = std::make_unique<Page>();
            auto* d = new DeviceInfo;
            dev.record = d;
            const Json::Value s = state(n);
            copyRecordText(d->searchRecord.sdk.ip, s["network"]["ip"].asCString());
            d->searchRecord.sdk.web_port = s["network"]["web_port"].asUInt();
            d->searchRecord.sdk.media_port = s["network"]["media_port"].asUInt();
            d->user = QStringLiteral("admin");
            d->password = QLatin1String(GKAppSetting::kDefaultPassword);
            d->deviceInfoPage = dev.page.get();
            switch (n % 3) {
            case 0: // the NTP switch: its write's answer dropped
                fault(n,
                    "\"param_faults\":{\"" + std::to_string(VLNET_PARAM_TIME)
                        + "\":{\"set_answer\":\"drop\"}}");
                dev.entry = &DeviceInfo::doEnableNtpWork;
                break;
            case 1: // the PTZ restore: its command's answer dropped
                fault(n, R"("command_faults":{"PTZ_CONTROL":{"answer":"drop"}})");
                dev.entry = &DeviceInfo::doPtzControlWork;
                break;
            default: // the ONVIF change: lost, and nothing read where it went
                fault(n,
                    R"("command_faults":{"SetNetworkInterfaces":{"answer":"reset"},)"
                    R"("GetNetworkDefaultGateway":{"answer":"reset"}})");
                d->isOnvif = true;
                d->newIp = QStringLiteral("192.168.58.%1").arg(n + 10);
                d->newMask = QStringLiteral("255.255.0.0");
                d->newGateway = QStringLiteral("192.168.0.1");
                d->addressMode = 1;
                dev.entry = &DeviceInfo::doOnvifParamWork;
                break;
            }
            list << d;
        }
        // The found devices are the program's: shut-down deletes them.
        DeviceInfoMng::instance()->setDevices(list);
        for (const Device& dev : devices)
            WorkPool::instance()->submit(dev.entry, dev.record, WorkPool::NormalQueue);
        // Once every device waits (its write or command went out: the
        // ONVIF change then sleeps before its first look, a minute on the
        // stretched clock), the user closes the window.
        auto* look = new QTimer(window);
        QObject::connect(look, &QTimer::timeout, window, [&, look, window] {
            for (const Device& dev : devices) {
                const char* what = dev.n % 3 == 0 ? "SET_PARAM"
                    : dev.n % 3 == 1              ? "PTZ_CONTROL"
                                                  : "SetNetworkInterfaces";
                if (receivedOf(dev.n, what) == 0)
                    return;
            }
            look->stop();
            allWaiting = true;
            for (const Device& dev : devices)
                endedAtClose += dev.record->isBusy() ? 0 : 1;
            window->close();
        });
        look->start(100);
        // Only against a batch that never gets under way.
        QTimer::singleShot(300000, window, [window] { window->close(); });
    };
    int argc = 1;
    char name[] = "dorvex-device-config";
    char* argv[] = { name, nullptr };
    EXPECT_EQ(ProgramStartup(services).run(argc, argv), 0);
    Clock::setInstance(nullptr);

    ASSERT_TRUE(allWaiting) << "the devices never got to their waits";
    EXPECT_EQ(endedAtClose, 0) << "devices had ended before the close";
    const QStringList steps = services.steps();
    EXPECT_TRUE(steps.contains(QLatin1String(Step::StepDeviceWorkCancelled)));
    EXPECT_FALSE(steps.contains(QLatin1String(Step::StepPoolStopTimedOut)))
        << steps.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(steps.contains(QLatin1String(Step::StepRequestsStopTimedOut)));
    EXPECT_TRUE(steps.contains(QLatin1String(Step::StepPoolStopped)));
    EXPECT_TRUE(steps.contains(QLatin1String(Step::StepDevicesReleased)));
    EXPECT_TRUE(steps.contains(QLatin1String(Step::StepApplicationDestroyed)));
    EXPECT_EQ(DeviceIo::guiThreadCalls(), 0) << DeviceIo::lastGuiThreadCall().toStdString();

    DeviceIo::endCloseForTests();
    GKAppSetting::resetInstance();
    for (int n = 0; n < kDevices; ++n)
        fault(n, "\"clear\":true");
}

} // namespace program_close_lab

} // namespace test_program_close_lab
