// The device's name and type against simulated devices, as the change-device
// page starts them (the entry, the login, the state machine, the worker on
// the work pool), their answer lost after the device acted on them: late
// past VLNet's reply limit, cut with a reset, never sent, or, over the web
// interface, the connection reset once the device took the request. The
// row says what the device holds (devsim's state), the write reached the
// device once (devsim's `received`), and only where nothing could be read
// back does the row say that the device may have taken it.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "support/delays.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"

#include <QCoreApplication>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace test_device_name_lab
{

namespace
{

// The change-device page: told when the device's operation has ended.
class ChangePage : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override
    {
        ++calls;
        vltest::holdAnnouncer();
    }
    std::atomic<int> calls { 0 };
};

class DeviceNameLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kLateAnswerTimes,
            { "--generate", "12", "--seed", "31", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword, "--https-port", "0" });
        WorkPool::instance();
    }

    static std::string device(int n) { return "\"device\":" + std::to_string(n); }
    static void clearFaults(int n)
    {
        sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"clear\":true}");
        sim->must("{\"cmd\":\"web\"," + device(n) + ",\"clear\":true,\"faults\":{}}");
        sim->must("{\"cmd\":\"received\",\"clear\":true," + device(n) + "}");
    }

    // Device n as a search found it, the change-device page's credentials
    // and texts set, and the edition that sends them over `protocol`'s
    // transport.
    static void place(DeviceInfo& d, int n, const QString& name, const QString& type)
    {
        const Json::Value net = state(n)["network"];
        copyRecordText(d.searchRecord.sdk.ip, net["ip"].asCString());
        d.searchRecord.sdk.web_port = net["web_port"].asUInt();
        d.searchRecord.sdk.media_port = net["media_port"].asUInt();
        d.setNameTypeParams(
            QStringLiteral("admin"), QLatin1String(GKAppSetting::kDefaultPassword), name, type);
    }
    static ShellTestOptions over(int protocol)
    {
        ShellTestOptions o;
        // Edition 0 names devices over the web interface whatever the
        // protocol; edition 5 over VLNet with protocol 1.
        o.edition = protocol == 0 ? 0 : 5;
        o.curpro = protocol;
        return o;
    }

    // Runs the change through its entry on this thread (as a pool thread
    // would) and the device's events until its worker has told the page and
    // logged out; `meanwhile` runs on each pass of the wait. The status.
    static int change(DeviceInfo& d, const std::function<void()>& meanwhile = {})
    {
        ChangePage page;
        d.changeDevicePage = &page;
        std::atomic<int> logouts { 0 };
        const QMetaObject::Connection counting
            = QObject::connect(&d, &DeviceInfo::logout, [&logouts] { ++logouts; });
        DeviceInfo::doChangeDeviceWork(&d);
        const bool ended = vltest::pollUntil(
            [&] {
                QCoreApplication::sendPostedEvents();
                if (meanwhile)
                    meanwhile();
                return logouts.load() > 0 && page.calls.load() > 0;
            },
            4 * vltest::kLateAnswerMs);
        QObject::disconnect(counting);
        EXPECT_TRUE(ended);
        d.changeDevicePage = nullptr;
        return d.status(DeviceInfo::ChangeDeviceFamily);
    }

    // Takes device n off the network once it has received the write of
    // message 700: its answer, held back, never comes, and no read-back
    // reaches it.
    static std::function<void()> offlineOnceWritten(int n)
    {
        auto done = std::make_shared<bool>(false);
        return [n, done] {
            if (*done || received(n, "SET_PARAM", VLNET_PARAM_DEVICE_INFO).empty())
                return;
            sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"offline\":true}");
            *done = true;
        };
    }
};

} // namespace

TEST_F(DeviceNameLab, AVlnetNameAndTypeWhoseAnswerIsLostSayWhatTheDeviceHolds)
{
    ShellTestEnv env(over(1));
    struct Case {
        const char* what;
        int device;
        const char* fault; // of message 700's set
        bool offline; // the device goes away once it received the write
        int status;
        bool taken;
    };
    const std::string late = "{\"set_answer_delay_ms\":" + std::to_string(vltest::kLateAnswerMs) + "}";
    const Case cases[] = {
        { "the answer comes past the reply limit", 0, late.c_str(), false, DeviceStatus::Changed, true },
        { "the answer is cut and the connection reset", 1, R"({"set_answer":"reset"})", false,
            DeviceStatus::Changed, true },
        { "the answer never comes", 2, R"({"set_answer":"drop"})", false, DeviceStatus::Changed, true },
        { "refused, and its answer cut", 3, R"({"set":-2,"set_answer":"reset"})", false,
            DeviceStatus::ChangeRefused, false },
        { "the device goes away before it answers", 4, late.c_str(), true, DeviceStatus::AnswerLost, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearFaults(c.device);
        sim->must("{\"cmd\":\"fault\"," + device(c.device) + ",\"param_faults\":{\"700\":" + c.fault + "}}");
        const std::string name = "Gate " + std::to_string(c.device);
        const Json::Value before = state(c.device);
        DeviceInfo d;
        place(d, c.device, QString::fromStdString(name), QStringLiteral("IPC-N7"));
        EXPECT_EQ(change(d, c.offline ? offlineOnceWritten(c.device) : nullptr), c.status);
        EXPECT_EQ(received(c.device, "SET_PARAM", VLNET_PARAM_DEVICE_INFO).size(), 1u) << "sent once";
        clearFaults(c.device); // the device back on the network too
        const Json::Value after = state(c.device);
        EXPECT_EQ(after["name"].asString(), c.taken ? name : before["name"].asString());
        EXPECT_EQ(after["model"].asString(), c.taken ? "IPC-N7" : before["model"].asString());
    }
}

TEST_F(DeviceNameLab, AWebNameAndTypeWhoseConnectionDropsAreReadBack)
{
    ShellTestEnv env(over(0));
    struct Case {
        const char* what;
        int device;
        const char* fault; // on the write's path
        int status;
        bool taken;
    };
    // "reset" drops the connection before the device acts on the request,
    // "reset_after" once it has.
    const Case cases[] = {
        { "taken, then the connection reset", 6, R"({"reset_after":true})", DeviceStatus::Changed, true },
        { "reset before the device took it", 7, R"({"reset":true})", DeviceStatus::ChangeRefused, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearFaults(c.device);
        sim->must("{\"cmd\":\"web\"," + device(c.device)
            + ",\"faults\":{\"/API/Maintenance/Customfactory/Set\":" + c.fault + "}}");
        const std::string name = "Door " + std::to_string(c.device);
        const Json::Value before = state(c.device);
        DeviceInfo d;
        place(d, c.device, QString::fromStdString(name), QStringLiteral("IPC-W7"));
        EXPECT_EQ(change(d), c.status);
        // A write goes on a connection of its own, which libcurl never sends
        // a request again on: the one reset reached the device once.
        EXPECT_EQ(received(c.device, "/API/Maintenance/Customfactory/Set").size(), 1u);
        EXPECT_EQ(received(c.device, "/API/Maintenance/Customfactory/Get").size(), 1u) << "read back";
        clearFaults(c.device);
        const Json::Value after = state(c.device);
        EXPECT_EQ(after["name"].asString(), c.taken ? name : before["name"].asString());
        EXPECT_EQ(after["model"].asString(), c.taken ? "IPC-W7" : before["model"].asString());
    }
}

} // namespace test_device_name_lab
