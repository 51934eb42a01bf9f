// Login and logout of device records against simulated devices, with the
// program's own default credentials: the web interface over HTTP and HTTPS
// (a session the web interface accepts), VLNet with a reboot in the middle,
// ONVIF, and wrong passwords.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceTexts.h"
#include "support/ConnectEvents.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"
#include "vlonvifs.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace test_device_login_lab
{

namespace
{

// Suite sharing one lab across its tests: eight generated devices from seed 5, none inactive, with
// --onvif-percent 25, each holding the program's default password.
class DeviceLoginLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Every generated device takes the program's default user; its
        // password is the program's default too.
        startLab(vltest::kPatientTimes,
            { "--generate", "8", "--seed", "5", "--inactive-percent", "0", "--onvif-percent", "25",
                "--password", GKAppSetting::kDefaultPassword });
        // VLOnvifInit runs once, after the lab is up, so the ONVIF library is ready before any
        // test of the suite logs in through it.
        VLOnvifInit();
    }
    static void TearDownTestSuite()
    {
        // ONVIF is released before the base class stops the lab, which is the reverse of the
        // set-up order.
        VLOnvifRelease();
        VlnetLabSuite::TearDownTestSuite();
    }

    // Sends a set command for device n through sim->must. stateJson is pasted in unquoted as raw
    // JSON, so it must be an object's text: set(1, {"network":{"https_port":0}}) sends
    // {"cmd":"set","device":1,"state":{"network":{"https_port":0}}}.
    static void set(int n, const std::string& stateJson)
    {
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
    // The record of device n as a search fills it.
    static void place(DeviceInfo& d, int n)
    {
        // The simulator's state is read on each call, so a port changed by set() before place() is
        // the one the record gets.
        const Json::Value net = state(n)["network"];
        copyRecordText(d.searchRecord.sdk.ip, net["ip"].asCString());
        d.searchRecord.sdk.web_port = net["web_port"].asUInt();
        d.searchRecord.sdk.media_port = net["media_port"].asUInt();
        d.searchRecord.sdk.https_port = net["https_port"].asUInt();
    }
    // Options with only the protocol chosen; the tests pass 0 for the web interface and 1 for
    // VLNet.
    static ShellTestOptions protocol(int p)
    {
        ShellTestOptions o;
        o.curpro = p;
        return o;
    }
};

// A request of the test's own to a protected path, with the record's session.
int askWebInterface(const DeviceInfo& d)
{
    // The URL takes the record's own scheme flag, address and HTTP port, so the request reaches
    // whatever port the login stored, such as 443 on the HTTPS device.
    httplib::Client client(std::string(d.isHttps ? "https://" : "http://") + d.ip().toStdString() + ":"
        + std::to_string(d.httpPort));
    // Certificate checks are off, so the HTTPS case turns only on the session and not on the
    // device's certificate.
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(3, 0);
    const httplib::Headers headers
        = { { "Cookie", d.cookie.toStdString() }, { "X-csrftoken", d.csrfToken.toStdString() } };
    // The heartbeat carries the session's cookie and CSRF token. With no response at all (a failed
    // connect or a time-out) it returns -1; otherwise it returns the HTTP status, which the tests
    // expect to be 200.
    auto r = client.Post("/API/Web/Heartbeat", headers, "{}", "application/json");
    return r ? r->status : -1;
}

} // namespace

// Device 1 has HTTPS off (port 0) and device 2 has HTTPS on 443, so the same login must end on
// HTTP for one and on HTTPS for the other.
TEST_F(DeviceLoginLab, WebLoginHoldsASessionTheWebInterfaceAccepts)
{
    ShellTestEnv env(protocol(0));
    set(1, R"({"network":{"https_port":0}})");
    set(2, R"({"network":{"https_port":443}})");
    for (auto [n, https] : { std::pair { 1, false }, { 2, true } }) {
        SCOPED_TRACE(n);
        DeviceInfo d;
        ConnectEvents events(&d);
        place(d, n);
        EXPECT_EQ(d.user, QLatin1String(GKAppSetting::kDefaultUser));
        d.operation = DeviceInfo::QueryVersion;
        d.loginDevice();
        EXPECT_TRUE(d.loggedIn);
        // lastStatus is read as soon as loginDevice returns, before any event has arrived, so it
        // shows the state of a login that is still running.
        EXPECT_EQ(d.lastStatus(), 4) << "logging in";
        ASSERT_TRUE(events.waitFor(1));
        EXPECT_EQ(events.codes, (std::vector<int> { 101 }));
        const Json::Value dev = state(n);
        // The device must hold exactly one web session, and the record must hold that session's
        // cookie and token.
        ASSERT_EQ(dev["web_sessions"].size(), 1u);
        EXPECT_EQ(d.cookie.toStdString(), dev["web_sessions"][0]["cookie"].asString());
        EXPECT_EQ(d.csrfToken.toStdString(), dev["web_sessions"][0]["token"].asString());
        EXPECT_EQ(bool(d.isHttps), https);
        EXPECT_EQ(d.httpPort, https ? 443 : dev["network"]["web_port"].asInt());
        EXPECT_EQ(d.webPort(), d.httpPort);
        EXPECT_EQ(d.deviceType, dev["device_type"].asInt());
        EXPECT_EQ(askWebInterface(d), 200);

        // The next operation logs in again with the same wrapper device, at
        // the port the last login stored.
        device* const wrapper = d.wrapperDevice;
        // Clearing the codes lets waitFor(1) count only the second login's event.
        events.codes.clear();
        d.loginDevice();
        ASSERT_TRUE(events.waitFor(1));
        EXPECT_EQ(events.codes, (std::vector<int> { 101 }));
        EXPECT_EQ(d.wrapperDevice, wrapper);
        EXPECT_EQ(askWebInterface(d), 200);

        // Logout clears the wrapper device and the logged-in flag at once. The device drops its
        // session later, so that part is polled.
        d.logoutDevice(__LINE__);
        EXPECT_EQ(d.wrapperDevice, nullptr);
        EXPECT_FALSE(d.loggedIn);
        EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["web_sessions"].empty(); }));
    }
}

TEST_F(DeviceLoginLab, VLNetLoginComesBackAfterAReboot)
{
    ShellTestEnv env(protocol(1));
    const int n = 4;
    DeviceInfo d;
    ConnectEvents events(&d);
    place(d, n);
    d.loginDevice();
    ASSERT_NE(d.connectionHandle, 0);
    ASSERT_TRUE(events.waitFor(1));
    EXPECT_EQ(events.codes, (std::vector<int> { 101 }));
    EXPECT_EQ(state(n)["sessions"].asInt(), 1);
    // Device 4 reboots for one second. The record must report the loss and then log in again by
    // itself: three codes in all, within 15 s.
    sim->must(R"({"cmd":"reboot","device":4,"seconds":1})");
    ASSERT_TRUE(events.waitFor(3, 15000));
    EXPECT_EQ(events.codes, (std::vector<int> { 101, 2, 101 }));
    d.logoutDevice(__LINE__);
    EXPECT_EQ(d.connectionHandle, 0);
    EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["sessions"].asInt() == 0; }));
}

TEST_F(DeviceLoginLab, OnvifDeviceLogsInThroughVLOnvifs)
{
    ShellTestEnv env(protocol(0));
    const int n = 3;
    // The seed decides which devices speak ONVIF, so device 3 is checked first.
    ASSERT_TRUE(state(n)["onvif"].asBool());
    DeviceInfo d;
    ConnectEvents events(&d);
    place(d, n);
    d.isOnvif = true;
    d.loginDevice();
    ASSERT_NE(d.connectionHandle, 0);
    ASSERT_TRUE(events.waitFor(1));
    EXPECT_EQ(events.codes, (std::vector<int> { 101 }));
    // An ONVIF login leaves a connection handle and no wrapper device.
    EXPECT_EQ(d.wrapperDevice, nullptr);
    d.logoutDevice(__LINE__);
    EXPECT_EQ(d.connectionHandle, 0);
}

TEST_F(DeviceLoginLab, WrongPasswordIsReportedByEveryTransport)
{
    struct Case {
        const char* what;
        int protocol;
        bool onvif;
        int code;
    } cases[] = {
        { "web interface", 0, false, 104 },
        { "VLNet", 1, false, 103 },
        { "ONVIF", 0, true, 104 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellTestEnv env(protocol(c.protocol));
        DeviceInfo d;
        ConnectEvents events(&d);
        // Device 7 serves the ONVIF case and device 5 the other two; every case uses a wrong
        // password.
        place(d, c.onvif ? 7 : 5);
        d.isOnvif = c.onvif;
        d.password = QStringLiteral("not-the-password");
        d.loginDevice();
        ASSERT_TRUE(events.waitFor(1));
        // settle(300) waits a little longer, so a second, late code would show up in codes and
        // fail the exact match.
        events.settle(300);
        EXPECT_EQ(events.codes, (std::vector<int> { c.code }));
        // Only the plain web-interface case checks the record's own flags after the failure.
        if (c.protocol == 0 && !c.onvif) {
            EXPECT_FALSE(d.loggedIn);
            EXPECT_EQ(d.lastStatus(), 3);
        }
        d.logoutDevice(__LINE__);
    }
}

} // namespace test_device_login_lab
