// Network settings whose answer is lost after the device acted on them,
// against simulated devices: VLNet's network change (operation 0) whose
// answer never comes or is cut, looked for by a search of its new and old
// address, and the NTP switch (operation 7) read back on a login of its
// own. The row says what the device holds (devsim's state), the write
// reached the device once (devsim's `received`), and only where nothing
// could be read does the row say that the device may have taken it.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "support/delays.h"
#include "support/poll.h"
#include "support/process.h"
#include "support/qt_poll.h"
#include "support/vlnet_lab.h"

#include <QCoreApplication>
#include <atomic>
#include <gtest/gtest.h>
#include <string>

namespace test_network_read_back_lab
{

namespace
{

// Both pages that start operation 0 (the device-settings page also starts
// operation 7), told when it has ended.
class Pages : public DeviceWatcher, public SearchDeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool remove) override
    {
        settingsEnded = settingsEnded || remove;
        vltest::holdAnnouncer();
    }
    void removeWorkDevice(DeviceInfo*, bool, bool remove) override
    {
        searchEnded = searchEnded || remove;
        vltest::holdAnnouncer();
    }
    std::atomic<bool> settingsEnded { false };
    std::atomic<bool> searchEnded { false };
};

class NetworkReadBackLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kLateAnswerTimes,
            { "--generate", "10", "--seed", "37", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
    }

    static ShellTestOptions vlnetProtocol()
    {
        ShellTestOptions o;
        o.curpro = 1;
        return o;
    }
    static std::string device(int n) { return "\"device\":" + std::to_string(n); }
    static void fault(int n, const std::string& faults)
    {
        sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"clear\":true," + faults + "}");
    }
    static void clearFaults(int n) { sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"clear\":true}"); }
    static void forget(int n) { sim->must("{\"cmd\":\"received\",\"clear\":true," + device(n) + "}"); }
    static std::string ipOf(int n) { return state(n)["network"]["ip"].asString(); }

    // Device n as a search found it, with its credentials and new settings
    // that keep its ports.
    static void place(DeviceInfo& d, int n, const std::string& newIp)
    {
        const Json::Value s = state(n);
        const Json::Value net = s["network"];
        copyRecordText(d.searchRecord.sdk.ip, net["ip"].asCString());
        copyRecordText(d.searchRecord.sdk.mac_addr, s["mac"].asCString());
        d.searchRecord.sdk.web_port = net["web_port"].asUInt();
        d.searchRecord.sdk.media_port = net["media_port"].asUInt();
        d.user = QLatin1String(GKAppSetting::kDefaultUser);
        d.password = QLatin1String(GKAppSetting::kDefaultPassword);
        d.newIp = QString::fromStdString(newIp);
        d.newMask = QStringLiteral("255.255.0.0");
        d.newGateway = QStringLiteral("192.168.0.1");
        d.newDns1 = QStringLiteral("192.168.0.53");
        d.newDns2 = QStringLiteral("192.168.0.54");
        d.newMediaPort = quint16(net["media_port"].asUInt());
        d.newWebPort = quint16(net["web_port"].asUInt());
        d.httpPort = int(net["web_port"].asUInt());
        d.addressMode = 1;
    }

    // Operation 0 handed to the work pool, as its page does, and this
    // thread's events until both pages are told.
    static bool modify(DeviceInfo& d, Pages& pages)
    {
        d.searchPage = &pages;
        d.deviceInfoPage = &pages;
        WorkPool::instance()->submit(&DeviceInfo::doModifyWork, &d, WorkPool::NormalQueue);
        return vltest::pumpUntil([&] { return pages.searchEnded && pages.settingsEnded; }, 60000);
    }
};

} // namespace

TEST_F(NetworkReadBackLab, AVlnetNetworkChangeWhoseAnswerIsLostIsLookedForWhereItWasAskedToGo)
{
    ShellTestEnv env(vlnetProtocol());
    struct Case {
        const char* what;
        int device;
        const char* answer; // devsim's fate of the change's answer
        bool wrongPassword; // the device refuses the change
        bool probesLost; // no search reaches the device
        int status;
        bool moved;
    };
    const Case cases[] = {
        { "the answer never comes", 0, "drop", false, false, DeviceStatus::Succeeded, true },
        { "the answer is cut and the connection reset", 1, "reset", false, false, DeviceStatus::Succeeded,
            true },
        { "refused, and its answer cut", 2, "reset", true, false, DeviceStatus::Failed, false },
        { "taken, and no search reaches the device", 3, "drop", false, true, DeviceStatus::AnswerLost, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget(c.device);
        fault(
            c.device, std::string(R"("command_faults":{"SET_NEW_DEV_INFO":{"answer":")") + c.answer + "\"}}");
        const std::string before = ipOf(c.device);
        const std::string asked = "192.168.52." + std::to_string(10 + c.device);
        DeviceInfo d;
        place(d, c.device, asked);
        if (c.wrongPassword)
            d.password = QStringLiteral("Not_the_password1");
        Pages pages;
        {
            // This computer's probes (the VLNet search's datagrams to the
            // devices' probe port) dropped, as a lossy link may drop them
            // all for a while.
            std::unique_ptr<vltest::OutgoingDropped> lost;
            if (c.probesLost) {
                lost = std::make_unique<vltest::OutgoingDropped>(
                    "vl_network_read_back_test", std::vector<std::string> { "udp", "dport", "9610" });
                ASSERT_TRUE(lost->on());
            }
            ASSERT_TRUE(modify(d, pages));
        }
        clearFaults(c.device);
        EXPECT_EQ(d.status(DeviceInfo::NetworkFamily), c.status)
            << env.logTail(QStringLiteral("modifyDevice")).toStdString();
        EXPECT_EQ(received(c.device, "SET_NEW_DEV_INFO").size(), 1u) << "sent once";
        EXPECT_EQ(ipOf(c.device), c.moved ? asked : before);
        // The record shows the new address only where the device was seen
        // there.
        EXPECT_EQ(d.ip().toStdString(), c.status == DeviceStatus::Succeeded ? asked : before);
    }
    const QString log = env.logTail(QStringLiteral("modifyDevice"), 20);
    EXPECT_TRUE(log.contains(QStringLiteral("a search found the device at 192.168.52.10, mask 255.255.0.0")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("not as asked: it kept its settings"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("4 searches did not find the device at 192.168.52.13")))
        << log.toStdString();
}

// A change that never reaches the device (this computer drops every packet
// that carries it, as a lossy link may for a while): its wait ends, the
// look finds the device where it was, and the connection that carried it
// was reset, so that TCP does not deliver it afterwards, once the link is
// back, to a device whose row says it kept its settings.
TEST_F(NetworkReadBackLab, AChangeThatNeverArrivedIsNotDeliveredAfterTheLook)
{
    ShellTestEnv env(vlnetProtocol());
    const int n = 4;
    const std::string before = ipOf(n);
    // SET_NEW_DEV_INFO frames (command 9) to the device.
    const vltest::OutgoingDropped dropped("vl_network_change_test",
        vltest::OutgoingDropped::vlnetFrames(before, state(n)["network"]["media_port"].asInt(), "0x0900"));
    ASSERT_TRUE(dropped.on());
    forget(n);
    DeviceInfo d;
    place(d, n, "192.168.52.40");
    Pages pages;
    ASSERT_TRUE(modify(d, pages));
    EXPECT_EQ(d.status(DeviceInfo::NetworkFamily), DeviceStatus::Failed)
        << env.logTail(QStringLiteral("modifyDevice")).toStdString();
    // No connection to the device holds anything still to be sent.
    vltest::TempDir dir;
    vltest::Process ss({ "ss", "-Htn", "dst", before }, dir.file("ss.txt"));
    ASSERT_EQ(ss.wait(20000), 0);
    for (const QString& line :
        QString::fromStdString(ss.log()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        ASSERT_GE(fields.size(), 3) << line.toStdString();
        EXPECT_EQ(fields[2], QStringLiteral("0")) << "unsent: " << line.toStdString();
    }
    EXPECT_TRUE(received(n, "SET_NEW_DEV_INFO").empty());
    EXPECT_EQ(ipOf(n), before);
}

namespace
{
// Runs operation 7 through its entry, the VLNet login and the state machine.
bool enableNtp(DeviceInfo& d, Pages& pages)
{
    d.deviceInfoPage = &pages;
    DeviceInfo::doEnableNtpWork(&d);
    return vltest::pollUntil(
        [&] {
            QCoreApplication::sendPostedEvents();
            return pages.settingsEnded.load();
        },
        4 * vltest::kLateAnswerMs);
}
} // namespace

TEST_F(NetworkReadBackLab, AnNtpSwitchWhoseAnswerIsLostIsReadBack)
{
    ShellTestEnv env(vlnetProtocol());
    struct Case {
        const char* what;
        int device;
        const char* fault; // of message 524's set
        int status;
        bool ntp;
    };
    const std::string late = "{\"set_answer_delay_ms\":" + std::to_string(vltest::kLateAnswerMs) + "}";
    const Case cases[] = {
        { "the answer never comes", 5, R"({"set_answer":"drop"})", DeviceStatus::Succeeded, true },
        { "the answer comes past the reply limit", 6, late.c_str(), DeviceStatus::Succeeded, true },
        { "refused, and its answer cut", 7, R"({"set":-2,"set_answer":"reset"})", DeviceStatus::Failed,
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget(c.device);
        sim->must("{\"cmd\":\"set\"," + device(c.device) + R"(,"state":{"time":{"ntp":false}}})");
        fault(c.device, std::string("\"param_faults\":{\"524\":") + c.fault + "}");
        DeviceInfo d;
        place(d, c.device, std::string());
        Pages pages;
        ASSERT_TRUE(enableNtp(d, pages));
        clearFaults(c.device);
        EXPECT_EQ(d.lastStatus(), c.status);
        EXPECT_EQ(d.connectionHandle, 0) << "logged out";
        EXPECT_EQ(received(c.device, "SET_PARAM", VLNET_PARAM_TIME).size(), 1u) << "sent once";
        EXPECT_EQ(state(c.device)["time"]["ntp"].asBool(), c.ntp);
    }
}

} // namespace test_network_read_back_lab
