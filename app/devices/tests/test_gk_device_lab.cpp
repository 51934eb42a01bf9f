// The login page's session against simulated devices: a VLNet login fills
// the device block from the device, a web login holds a session the device's
// web interface accepts, a refused VLNet login leaves its code as the state,
// and a reboot during a VLNet session gives 2, then 101 again.
#include "ShellTestEnv.h"
#include "devices/DeviceEvents.h"
#include "devices/GKDevice.h"
#include "support/ConnectEvents.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <httplib.h>
#include <vector>

namespace test_gk_device_lab
{

namespace
{

// Starts the simulated lab once for the whole suite; the helpers read device n's address and ports
// from the lab's state each time they are called, so a test always uses the device's current
// settings.
class GKDeviceLab : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Six generated devices from a fixed seed, so each run gets the same set, none inactive or
        // ONVIF, all given the application's default password so that user() and password() log in
        // to every one.
        startLab(vltest::kPatientTimes,
            { "--generate", "6", "--seed", "4", "--inactive-percent", "0", "--onvif-percent", "0",
                "--password", GKAppSetting::kDefaultPassword });
    }
    // Only curpro is set: the lab's tests use 1 with the media port (VLNet) and 0 with the web
    // port (the web interface).
    static ShellTestOptions protocol(int p)
    {
        ShellTestOptions o;
        o.curpro = p;
        return o;
    }
    static QString ip(int n) { return QString::fromStdString(state(n)["network"]["ip"].asString()); }
    static int mediaPort(int n) { return state(n)["network"]["media_port"].asInt(); }
    static int webPort(int n) { return state(n)["network"]["web_port"].asInt(); }
    static QString user() { return QLatin1String(GKAppSetting::kDefaultUser); }
    static QString password() { return QLatin1String(GKAppSetting::kDefaultPassword); }
};

// Fixed-size character fields need not end in a terminator: strnlen stops at `size`, so a full
// field gives exactly `size` characters and nothing beyond it is read.
std::string slot(const char* field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

} // namespace

TEST_F(GKDeviceLab, VlnetLoginFillsTheDeviceBlock)
{
    ShellTestEnv env(protocol(1));
    const int n = 1;
    GKDevice s;
    SessionOwner owner;
    s.setOwner(&owner);
    s.login(ip(n), mediaPort(n), user(), password());
    ASSERT_NE(s.connectionHandle(), 0);
    // waitFor serves events until the owner has that many codes; a login that never reports fails
    // here.
    ASSERT_TRUE(owner.waitFor(1));
    EXPECT_EQ(owner.codes, (std::vector<int> { 101 }));
    EXPECT_EQ(s.state(), 101);
    const Json::Value dev = state(n);
    const VLNET_DEVICE_INFO info = s.deviceInfo();
    EXPECT_EQ(slot(info.serial_number, sizeof info.serial_number), dev["serial"].asString());
    EXPECT_EQ(slot(info.device_type, sizeof info.device_type), dev["model"].asString());
    // One VLNet login holds exactly one session on the device.
    EXPECT_EQ(dev["sessions"].asInt(), 1);
    s.logout();
    EXPECT_EQ(s.connectionHandle(), 0);
    // The device notices the logout on its own time, so the count is polled rather than read once.
    EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["sessions"].asInt() == 0; }));
}

TEST_F(GKDeviceLab, WebLoginHoldsASessionTheDeviceAccepts)
{
    ShellTestEnv env(protocol(0));
    const int n = 2;
    GKDevice s;
    SessionOwner owner;
    s.setOwner(&owner);
    s.login(ip(n), webPort(n), user(), password());
    // A web login is under way (100) as soon as it starts; the owner hears 101 only when the
    // device's reply arrives.
    EXPECT_EQ(s.state(), 100);
    ASSERT_TRUE(owner.waitFor(1));
    EXPECT_EQ(owner.codes, (std::vector<int> { 101 }));
    const Json::Value dev = state(n);
    ASSERT_EQ(dev["web_sessions"].size(), 1u);
    EXPECT_EQ(s.cookie().toStdString(), dev["web_sessions"][0]["cookie"].asString());
    EXPECT_EQ(s.csrfToken().toStdString(), dev["web_sessions"][0]["token"].asString());
    const int httpsPort = dev["network"]["https_port"].asInt();
    // The session follows the reply: the HTTPS port when the device says HTTPS, else the web port
    // the login was given.
    EXPECT_EQ(s.port(), s.isHttps() ? httpsPort : webPort(n));
    EXPECT_EQ(s.deviceType(), dev["device_type"].asInt());

    // A heartbeat sent with the session's cookie and token shows that the device accepts them;
    // certificate checks are off for the simulated device.
    httplib::Client client(std::string(s.isHttps() ? "https://" : "http://") + ip(n).toStdString() + ":"
        + std::to_string(s.port()));
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(3, 0);
    const httplib::Headers headers
        = { { "Cookie", s.cookie().toStdString() }, { "X-csrftoken", s.csrfToken().toStdString() } };
    auto r = client.Post("/API/Web/Heartbeat", headers, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);

    s.logout();
    EXPECT_FALSE(s.hasWrapperDevice());
    // The device drops the web session after the logout, so the list is polled until empty.
    EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["web_sessions"].empty(); }));
}

TEST_F(GKDeviceLab, ARefusedVlnetLoginLeavesItsCodeAsTheState)
{
    ShellTestEnv env(protocol(1));
    {
        SCOPED_TRACE("wrong password");
        const int n = 3;
        GKDevice s;
        SessionOwner owner;
        s.setOwner(&owner);
        s.login(ip(n), mediaPort(n), user(), "not-the-password");
        ASSERT_TRUE(owner.waitFor(1));
        EXPECT_EQ(owner.codes, (std::vector<int> { 103 }));
        EXPECT_EQ(s.state(), 103);
        s.logout();
    }
    for (int status : { 107, 104 }) {
        SCOPED_TRACE(status);
        const int n = 4;
        // clear:true drops any earlier fault first, so each pass makes device 4 refuse with only
        // its own status.
        sim->must(R"({"cmd":"fault","device":4,"clear":true,"refuse_login":)" + std::to_string(status) + "}");
        GKDevice s;
        SessionOwner owner;
        s.setOwner(&owner);
        s.login(ip(n), mediaPort(n), user(), password());
        ASSERT_TRUE(owner.waitFor(1));
        // Only the first code is checked: what follows the refusal is not part of this test.
        EXPECT_EQ(owner.codes[0], status);
        EXPECT_EQ(s.state(), status);
        s.logout();
    }
    // Lifts the refusal so later tests find device 4 accepting logins.
    sim->must(R"({"cmd":"fault","device":4,"clear":true})");
}

TEST_F(GKDeviceLab, ARebootGivesTwoThenLoggedInAgain)
{
    ShellTestEnv env(protocol(1));
    const int n = 5;
    GKDevice s;
    SessionOwner owner;
    s.setOwner(&owner);
    s.login(ip(n), mediaPort(n), user(), password());
    ASSERT_TRUE(owner.waitFor(1));
    EXPECT_EQ(owner.codes, (std::vector<int> { 101 }));
    // A one-second reboot: the owner hears 2 when the session drops, then 101 when VLNet logs in
    // again by itself, within twenty seconds.
    sim->must(R"({"cmd":"reboot","device":5,"seconds":1})");
    ASSERT_TRUE(owner.waitFor(3, 20000));
    EXPECT_EQ(owner.codes, (std::vector<int> { 101, 2, 101 }));
    EXPECT_EQ(s.state(), 101);
    s.logout();
    EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["sessions"].asInt() == 0; }));
}

TEST_F(GKDeviceLab, EveryLoginAndLogoutStartsTheDeviceBlockAfresh)
{
    const int n = 0;
    // Set before the login, so the device block the login fills carries these two values.
    sim->must(R"({"cmd":"set","device":0,"state":{"record":{"UiType":52,"PageControl":8}}})");
    GKDevice s;
    {
        ShellTestEnv env(protocol(1));
        SessionOwner owner;
        s.setOwner(&owner);
        s.login(ip(n), mediaPort(n), user(), password());
        ASSERT_TRUE(owner.waitFor(1));
        ASSERT_EQ(owner.codes.front(), 101);
        EXPECT_EQ(s.deviceInfo().ui_type, 52);
        EXPECT_EQ(s.deviceInfo().page_control, 8u);
        s.logout();
        const VLNET_DEVICE_INFO cleared = s.deviceInfo();
        // Every byte of the block is compared with zero: the logout clears all of it, not just the
        // fields checked above.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cleared), sizeof cleared),
            std::string(sizeof cleared, '\0'));
        // The owner goes out of scope while the session lives on, so the session is detached from
        // it first.
        s.setOwner(nullptr);
    }
    {
        // A web login on the same session holds the device type and nothing
        // of the VLNet login before it.
        ShellTestEnv env(protocol(0));
        SessionOwner owner;
        s.setOwner(&owner);
        s.login(ip(n), webPort(n), user(), password());
        ASSERT_TRUE(owner.waitFor(1));
        ASSERT_EQ(owner.codes.front(), 101);
        const VLNET_DEVICE_INFO info = s.deviceInfo();
        EXPECT_EQ(s.deviceType(), state(n)["device_type"].asInt());
        // Every byte past the first eight stays zero: the web login brings nothing from the VLNet
        // login before it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info) + 8, sizeof info - 8),
            std::string(sizeof info - 8, '\0'));
        s.logout();
        s.setOwner(nullptr);
    }
}

} // namespace test_gk_device_lab
