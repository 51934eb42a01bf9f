// Settings whose answer is lost after the device acted on them, against
// simulated devices, each as a page starts it (the entry, the login, the
// state machine, the worker on the work pool): the answer comes past VLNet's
// reply limit, or the connection is reset half-way through it, or the web
// connection is reset once the device took the request. The row says what
// the device holds (devsim's state), the setting reached the device once
// (devsim's `received`), and only where nothing could be read back does the
// row say that the device did not answer and may have taken the change.
#include "SettingsLab.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "devices/WorkPool.h"
#include "support/delays.h"
#include "support/lab.h"
#include "support/poll.h"
#include "support/process.h"
#include "support/vlnet_lab.h"

#include <QCoreApplication>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_setting_read_back_lab
{

namespace
{

constexpr const char* kOldPassword = GKAppSetting::kDefaultPassword;

// The page: told when the device's operation has ended.
class SettingsPage : public DeviceWatcher
{
public:
    void removeWorkDevice(DeviceInfo*, bool) override
    {
        ++calls;
        vltest::holdAnnouncer();
    }
    std::atomic<int> calls { 0 };
};

class SettingReadBackLab : public settings_lab::SettingsLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kLateAnswerTimes,
            { "--generate", "16", "--seed", "29", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", kOldPassword, "--https-port", "0" });
        WorkPool::instance();
    }

    // devsim's fault for the set of `message`'s answer ({} clears it).
    static void answerFault(int n, int message, const std::string& fault)
    {
        sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"param_faults\":{\"" + std::to_string(message)
            + "\":" + fault + "}}");
    }
    static void clearFaults(int n) { sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"clear\":true}"); }
    static void webFaults(int n, const std::string& faults)
    {
        sim->must("{\"cmd\":\"web\"," + device(n) + ",\"clear\":true,\"faults\":" + faults + "}");
    }
    static void forget(int n) { sim->must("{\"cmd\":\"received\",\"clear\":true," + device(n) + "}"); }
    static void place(DeviceInfo& d, int n) { SettingsLabSuite::place(d, n, kOldPassword); }
    // Runs the entry on this thread (as a pool thread would) and the
    // device's events until its worker has logged out; `meanwhile` runs on
    // each pass of the wait. The status.
    static int run(DeviceInfo& d, void (*entry)(void*), const std::function<void()>& meanwhile = {})
    {
        SettingsPage page;
        d.streamConfigPage = &page;
        d.osdConfigPage = &page;
        d.changePasswordPage = &page;
        std::atomic<int> logouts { 0 };
        const QMetaObject::Connection counting
            = QObject::connect(&d, &DeviceInfo::logout, [&logouts] { ++logouts; });
        entry(&d);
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
        d.streamConfigPage = nullptr;
        d.osdConfigPage = nullptr;
        d.changePasswordPage = nullptr;
        return d.lastStatus();
    }
    // Takes device n off the network once it has received the set of
    // `message`: its answer, held back, never comes, and no read-back
    // reaches it.
    static std::function<void()> offlineOnceSet(int n, int message)
    {
        auto done = std::make_shared<bool>(false);
        return [n, message, done] {
            if (*done || received(n, "SET_PARAM", message).empty())
                return;
            sim->must("{\"cmd\":\"fault\"," + device(n) + ",\"offline\":true}");
            *done = true;
        };
    }

    // The device's password back to the old one, its faults cleared.
    static void reset(int n)
    {
        clearFaults(n);
        sim->must("{\"cmd\":\"set\"," + device(n)
            + ",\"state\":{\"users\":[{\"name\":\"admin\",\"password\":\"" + kOldPassword + "\"}]}}");
        forget(n);
    }
};

// A time far from the device's own, so that a clock that did not take it
// shows.
QDateTime farTime(int hours)
{
    return QDateTime(QDate(2031, 3, 4), QTime(5, 6, 7), Qt::OffsetFromUTC, hours * 3600);
}

} // namespace

TEST_F(SettingReadBackLab, AVlnetDateTimeWhoseAnswerIsLostSaysWhatTheDeviceHolds)
{
    ShellTestEnv env(protocol(1));
    struct Case {
        const char* what;
        int device;
        const char* fault;
        bool offline; // the device goes away once it received the set
        int status;
        bool taken;
    };
    const std::string late = "{\"set_answer_delay_ms\":" + std::to_string(vltest::kLateAnswerMs) + "}";
    const Case cases[] = {
        { "the answer comes past the reply limit", 0, late.c_str(), false, DeviceStatus::Succeeded, true },
        { "the answer is cut and the connection reset", 1, R"({"set_answer":"reset"})", false,
            DeviceStatus::Succeeded, true },
        { "the answer never comes", 2, R"({"set_answer":"drop"})", false, DeviceStatus::Succeeded, true },
        { "refused, and its answer cut", 3, R"({"set":-2,"set_answer":"reset"})", false, DeviceStatus::Failed,
            false },
        { "the device goes away before it answers", 4, late.c_str(), true, DeviceStatus::AnswerLost, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget(c.device);
        answerFault(c.device, VLNET_PARAM_TIME, c.fault);
        const QDateTime at = farTime(3);
        DeviceInfo d;
        place(d, c.device);
        d.setDateTimeParam(at);
        const int status = run(
            d, &DeviceInfo::doDateTimeWork, c.offline ? offlineOnceSet(c.device, VLNET_PARAM_TIME) : nullptr);
        clearFaults(c.device);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(d.status(DeviceInfo::StreamFamily), c.status);
        EXPECT_EQ(received(c.device, "SET_PARAM", VLNET_PARAM_TIME).size(), 1u) << receivedText(c.device);
        if (c.taken) {
            EXPECT_LT(clockDistance(c.device, at), 120) << "the device holds the new clock";
        } else {
            EXPECT_GT(clockDistance(c.device, at), 3600) << "the device kept its clock";
        }
    }
}

TEST_F(SettingReadBackLab, AVlnetPasswordWhoseAnswerIsLostSaysWhatTheDeviceHolds)
{
    ShellTestEnv env(protocol(1));
    const QString fresh = QStringLiteral("Fresh_pass42");
    struct Case {
        const char* what;
        int device;
        bool c32;
        const char* fault;
        bool offline;
        int status;
        const char* holds; // the device's password afterwards
    };
    const std::string late = "{\"set_answer_delay_ms\":" + std::to_string(vltest::kLateAnswerMs) + "}";
    const Case cases[] = {
        { "the answer is cut and the connection reset", 5, true, R"({"set_answer":"reset"})", false,
            DeviceStatus::Succeeded, "Fresh_pass42" },
        { "8-byte slots (eight characters), the answer cut", 6, false, R"({"set_answer":"reset"})", false,
            DeviceStatus::Succeeded, "Fresh_pa" },
        { "the answer comes past the reply limit", 7, true, late.c_str(), false, DeviceStatus::Succeeded,
            "Fresh_pass42" },
        { "refused, and its answer cut: the old password holds", 8, true,
            R"({"set":-2,"set_answer":"reset"})", false, DeviceStatus::Failed, kOldPassword },
        { "the device goes away before it answers", 9, true, late.c_str(), true, DeviceStatus::AnswerLost,
            "Fresh_pass42" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset(c.device);
        sim->must("{\"cmd\":\"set\"," + device(c.device)
            + ",\"state\":{\"record\":{\"c32PasswordFlag\":" + (c.c32 ? "null" : "0") + "}}}");
        answerFault(c.device, VLNET_PARAM_USERS, c.fault);
        DeviceInfo d;
        place(d, c.device);
        // The 8-byte slots take a password of eight characters at most.
        d.newPassword = c.c32 ? fresh : fresh.left(8);
        d.secondPassword = d.newPassword;
        const int status = run(d, &DeviceInfo::doChangePasswordWork,
            c.offline ? offlineOnceSet(c.device, VLNET_PARAM_USERS) : nullptr);
        clearFaults(c.device);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(d.status(DeviceInfo::PasswordFamily), c.status);
        EXPECT_EQ(passwordOf(c.device), QLatin1String(c.holds));
        EXPECT_EQ(received(c.device, "SET_PARAM", VLNET_PARAM_USERS).size(), 1u) << "sent once";
    }
}

// A write that never reaches the device (this computer drops every packet
// that carries it, as a lossy link may for a while): its wait ends, the
// read-back finds the old value, and the session that carried the write is
// reset, so that TCP does not deliver it afterwards, once the link is back,
// to a device whose row says it kept its value.
TEST_F(SettingReadBackLab, AWriteThatNeverArrivedIsNotDeliveredAfterTheReadBack)
{
    ShellTestEnv env(protocol(1));
    const int n = 15;
    const std::string ip = state(n)["network"]["ip"].asString();
    // SET_PARAM frames (command 14) to the device.
    const vltest::OutgoingDropped dropped("vl_read_back_test",
        vltest::OutgoingDropped::vlnetFrames(ip, state(n)["network"]["media_port"].asInt(), "0x0e00"));
    ASSERT_TRUE(dropped.on());
    forget(n);
    const QDateTime at = farTime(7);
    DeviceInfo d;
    place(d, n);
    d.setDateTimeParam(at);
    EXPECT_EQ(run(d, &DeviceInfo::doDateTimeWork), DeviceStatus::Failed) << "the device kept its clock";
    // No connection to the device holds anything still to be sent.
    vltest::TempDir dir;
    vltest::Process ss({ "ss", "-Htn", "dst", ip }, dir.file("ss.txt"));
    ASSERT_EQ(ss.wait(20000), 0);
    for (const QString& line :
        QString::fromStdString(ss.log()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        ASSERT_GE(fields.size(), 3) << line.toStdString();
        EXPECT_EQ(fields[2], QStringLiteral("0")) << "unsent: " << line.toStdString();
    }
    EXPECT_GT(clockDistance(n, at), 3600);
}

TEST_F(SettingReadBackLab, VlnetStreamAndOsdWritesWhoseAnswerIsLostAreReadBack)
{
    ShellTestEnv env(protocol(1));
    const int n = 10;
    struct Case {
        const char* what;
        const char* fault;
        int status;
        bool taken;
    };
    const Case cases[] = {
        { "taken, the answer cut", R"({"set_answer":"reset"})", DeviceStatus::Succeeded, true },
        { "refused, the answer cut", R"({"set":-2,"set_answer":"reset"})", DeviceStatus::Failed, false },
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++round;
        forget(n);
        answerFault(n, VLNET_PARAM_OSD, c.fault);
        const QString name = QStringLiteral("Gate %1").arg(round);
        {
            DeviceInfo d;
            place(d, n);
            d.setOsdParams(40 + round, 50, 60, 70, name);
            EXPECT_EQ(run(d, &DeviceInfo::doSetOsdWork), c.status);
        }
        clearFaults(n);
        EXPECT_EQ(received(n, "SET_PARAM", VLNET_PARAM_OSD).size(), 1u) << "sent once";
        EXPECT_EQ(state(n)["channels"][0]["name"].asString() == name.toStdString(), c.taken);

        answerFault(n, VLNET_PARAM_MAIN_STREAM, c.fault);
        const Json::Value before = state(n)["channels"][0]["streams"]["main"];
        const int fps = before["fps"].asInt() == 12 ? 10 : 12;
        {
            DeviceInfo d;
            place(d, n);
            d.setWorkParams(d.user, d.password, d.password, QString(), QString::number(fps),
                QString::fromStdString(before["codec"].asString()),
                QString::fromStdString(before["resolution"].asString()), 0, before["level"].asInt(), 0, 0, 0);
            EXPECT_EQ(run(d, &DeviceInfo::doSetStreamWork), c.status);
        }
        clearFaults(n);
        EXPECT_EQ(received(n, "SET_PARAM", VLNET_PARAM_MAIN_STREAM).size(), 1u) << "sent once";
        EXPECT_EQ(state(n)["channels"][0]["streams"]["main"]["fps"].asInt() == fps, c.taken);
    }
}

TEST_F(SettingReadBackLab, WebSettingsWhoseConnectionDropsAreReadBack)
{
    ShellTestEnv env(protocol(0));
    struct Case {
        const char* what;
        int clock; // the device of the date-time
        int password; // the device of the password change
        const char* fault; // on the write's path
        int status;
        bool taken;
    };
    // "reset" drops the connection before the device acts on the request,
    // "reset_after" once it has.
    const Case cases[] = {
        { "taken, then the connection reset", 11, 12, R"({"reset_after":true})", DeviceStatus::Succeeded,
            true },
        { "reset before the device took it", 13, 14, R"({"reset":true})", DeviceStatus::Failed, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        forget(c.clock);
        webFaults(c.clock, std::string("{\"/API/SystemConfig/DateTime/Set\":") + c.fault + "}");
        const QDateTime at = farTime(-5);
        {
            DeviceInfo d;
            place(d, c.clock);
            d.setDateTimeParam(at);
            EXPECT_EQ(run(d, &DeviceInfo::doDateTimeWork), c.status);
        }
        webFaults(c.clock, "{}");
        // A write goes on a connection of its own, which libcurl never sends
        // a request again on: the one reset reached the device once.
        EXPECT_EQ(received(c.clock, "/API/SystemConfig/DateTime/Set").size(), 1u) << receivedText(c.clock);
        EXPECT_EQ(clockDistance(c.clock, at) < 120, c.taken);

        reset(c.password);
        webFaults(c.password, std::string("{\"/API/SystemConfig/User/Set\":") + c.fault + "}");
        const QString fresh = QStringLiteral("Fresh_web42");
        {
            DeviceInfo d;
            place(d, c.password);
            d.newPassword = fresh;
            d.secondPassword = fresh;
            EXPECT_EQ(run(d, &DeviceInfo::doChangePasswordWork), c.status);
        }
        webFaults(c.password, "{}");
        EXPECT_EQ(received(c.password, "/API/SystemConfig/User/Set").size(), 1u) << receivedText(c.password);
        EXPECT_EQ(passwordOf(c.password), c.taken ? fresh : QLatin1String(kOldPassword));
    }
}

} // namespace test_setting_read_back_lab
