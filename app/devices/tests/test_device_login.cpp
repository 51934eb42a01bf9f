// Login and logout of a device record without devices: the choice of the
// transport, the checks and JSON of a web login, the reading of the web
// login's replies, the callbacks' filters, refused starts, and what a logout
// closes in each mode. Connections that need a peer go to a closed port on
// the loopback address.
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceStatuses.h"
#include "devices/DeviceTexts.h"
#include "support/ConnectEvents.h"
#include "vlonvifs.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace test_device_login
{

namespace
{

ShellTestOptions edition(int number, int protocol)
{
    ShellTestOptions o;
    o.edition = number;
    o.curpro = protocol;
    return o;
}

// A record of a device at `ip` with ports, found by the given search.
void place(DeviceInfo& d, const char* ip, int webPort = 80, int mediaPort = 9000)
{
    copyRecordText(d.searchRecord.sdk.ip, ip);
    d.searchRecord.sdk.web_port = std::uint32_t(webPort);
    d.searchRecord.sdk.media_port = std::uint32_t(mediaPort);
}

QString logText()
{
    QFile f(GKAppSetting::instance()->logFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A closed port on the loopback address: connections there are under way
// (or fail) without reaching any device.
constexpr const char* kNowhere = "127.0.0.1";
constexpr int kClosedPort = 1;

} // namespace

TEST(DeviceLogin, TransportFollowsTheSearchTheEditionAndTheProtocol)
{
    using T = DeviceInfo::Transport;
    struct Case {
        int edition;
        int protocol;
        bool onSearchPage;
        int searchSource;
        bool onvif;
        T transport;
    } cases[] = {
        { 0, 0, true, 0, false, T::Web },
        { 0, 1, true, 1, false, T::VLNet },
        { 0, 1, true, 0, true, T::Onvif },
        { 43, 0, true, 0, true, T::Onvif },
        { 43, 1, false, 0, false, T::Web },
        { 44, 1, true, 1, false, T::Web },
        // Multicast finds on the search page go through their web interface.
        { 34, 1, true, 1, false, T::Web },
        { 34, 1, true, 2, false, T::Web },
        { 34, 0, true, 0, false, T::VLNet },
        { 11, 0, true, 0, false, T::VLNet },
        // Off the search page the protocol decides.
        { 34, 1, false, 1, false, T::VLNet },
        { 11, 0, false, 0, false, T::Web },
    };
    for (const auto& c : cases) {
        ShellTestEnv env(edition(c.edition, c.protocol));
        ASSERT_EQ(GKAppSetting::instance()->protocol(), c.protocol) << c.edition;
        GKAppSetting::instance()->setOnSearchPage(c.onSearchPage);
        DeviceInfo d;
        d.searchSource = c.searchSource;
        d.isOnvif = c.onvif;
        EXPECT_EQ(d.loginTransport(), c.transport)
            << "edition " << c.edition << ", protocol " << c.protocol << ", search page " << c.onSearchPage
            << ", source " << c.searchSource << ", onvif " << c.onvif;
    }
}

TEST(DeviceLogin, IncompleteWebLoginPostsInvalidParametersAndStartsNothing)
{
    ShellTestEnv env(edition(0, 0));
    struct Case {
        const char* what;
        const char* user;
        const char* password;
        const char* ip;
        int port;
    } cases[] = {
        { "port 0", "admin", "pw", "192.168.1.10", 0 },
        { "port 65536", "admin", "pw", "192.168.1.10", 65536 },
        { "empty password", "admin", "", "192.168.1.10", 80 },
        { "empty user", "", "pw", "192.168.1.10", 80 },
        { "no address", "admin", "pw", "", 80 },
    };
    for (const auto& c : cases) {
        DeviceInfo d;
        ConnectEvents events(&d);
        place(d, c.ip, c.port);
        d.user = QString::fromUtf8(c.user);
        d.password = QString::fromUtf8(c.password);
        d.operation = DeviceInfo::Upgrade;
        d.loginDevice();
        events.settle();
        EXPECT_EQ(events.codes, (std::vector<int> { 103 })) << c.what;
        EXPECT_EQ(d.wrapperDevice, nullptr) << c.what;
        EXPECT_FALSE(d.loggedIn) << c.what;
        EXPECT_EQ(d.lastStatus(), DeviceInfo::kNoStatus) << c.what << ": no status changes";
    }
}

TEST(DeviceLogin, WebLoginJsonCarriesTheCredentialsAndTheEditionsCode)
{
    for (auto [number, oem] :
        { std::pair<int, const char*> { 0, "default" }, { 43, "dorvex_nc" }, { 8, "dorvex_kp" } }) {
        ShellTestEnv env(edition(number, 0));
        DeviceInfo d;
        place(d, "192.168.1.20", 8080);
        d.user = QStringLiteral("admin");
        d.password = QStringLiteral("Pa\"ss");
        const QJsonObject o = QJsonDocument::fromJson(d.webLoginJson()).object();
        EXPECT_EQ(o.size(), 9) << number;
        EXPECT_EQ(o.value(QStringLiteral("ip or id")).toString(), QStringLiteral("192.168.1.20"));
        EXPECT_EQ(o.value(QStringLiteral("user")).toString(), QStringLiteral("admin"));
        EXPECT_EQ(o.value(QStringLiteral("password")).toString(), QStringLiteral("Pa\"ss"));
        EXPECT_EQ(o.value(QStringLiteral("ddns id server addr")).toString(), QString());
        EXPECT_TRUE(o.value(QStringLiteral("ddns id server addr")).isString());
        EXPECT_EQ(o.value(QStringLiteral("p2p type")).toString(), QStringLiteral("ip"));
        EXPECT_EQ(o.value(QStringLiteral("oem type")).toString().toStdString(), oem);
        EXPECT_EQ(o.value(QStringLiteral("protocol")).toString(), QStringLiteral("auto"));
        EXPECT_TRUE(o.value(QStringLiteral("port")).isDouble());
        EXPECT_EQ(o.value(QStringLiteral("port")).toInt(), 8080);
        EXPECT_EQ(o.value(QStringLiteral("enable_new_cgi_check")), QJsonValue(true));
    }
}

TEST(DeviceLogin, LoginRepliesPostTheirCodeAndKeepTheSession)
{
    ShellTestEnv env(edition(0, 0));
    DeviceInfo d;
    ConnectEvents events(&d);
    place(d, "192.168.1.30");
    d.operation = DeviceInfo::Upgrade;
    d.wrapperDevice = vl_create_device();

    auto reply = [&](const char* json) {
        events.codes.clear();
        d.loggedIn = true;
        d.onLoginReply(json, &d);
        events.settle();
        return events.codes;
    };
    EXPECT_EQ(reply("not json"), (std::vector<int> { 3 }));
    EXPECT_FALSE(d.loggedIn);

    EXPECT_EQ(reply(R"({"status":"success","info":{"cookie":"session=c1","token":"t1","is_https":1,)"
                    R"("port":8443,"ip":"192.168.1.30","username":"admin"}})"),
        (std::vector<int> { 101 }));
    EXPECT_EQ(d.cookie, QByteArray("session=c1"));
    EXPECT_EQ(d.csrfToken, QByteArray("t1"));
    EXPECT_TRUE(d.isHttps);
    EXPECT_EQ(d.httpPort, 8443);
    EXPECT_EQ(d.webPort(), 8443);
    EXPECT_EQ(d.newWebPort, 8443);
    EXPECT_EQ(d.deviceType, vl_get_device_type(d.wrapperDevice));
    EXPECT_TRUE(d.loggedIn);
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("login info is"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("session=c1"))) << "no cookie in the log";
    EXPECT_FALSE(log.contains(QStringLiteral("\"t1\""))) << "no token in the log";

    EXPECT_EQ(
        reply(R"({"status":"success","info":{"is_https":false,"port":443}})"), (std::vector<int> { 101 }));
    EXPECT_FALSE(d.isHttps);
    EXPECT_EQ(d.cookie, QByteArray()) << "missing keys read as empty";
    EXPECT_EQ(d.httpPort, 443);

    // The port is a whole number a port field holds; a success without one
    // (0, out of range, no number, none), without the scheme, or without
    // "info" at all has no session to send to: a failed login (3, status 1),
    // the record's ports untouched, never a request to port 0.
    const struct {
        const char* info;
        int port; // 0: the login fails
    } ports[] = { { R"({"is_https":false,"port":8080})", 8080 }, { R"({"is_https":0,"port":80.9})", 80 },
        { R"({"is_https":true,"port":65535})", 65535 }, { R"({"is_https":1,"port":true})", 1 },
        { R"({"is_https":false,"port":0})", 0 }, { R"({"is_https":false,"port":65536})", 0 },
        { R"({"is_https":false,"port":-1})", 0 }, { R"({"is_https":false,"port":1e300})", 0 },
        { R"({"is_https":false,"port":-1e300})", 0 },
        { R"({"is_https":false,"port":9223372036854775808})", 0 }, { R"({"is_https":false,"port":"80"})", 0 },
        { R"({"is_https":false,"port":[80]})", 0 }, { R"({"is_https":false,"port":{}})", 0 },
        { R"({"is_https":false,"port":null})", 0 }, { R"({"is_https":false})", 0 }, { R"({"port":443})", 0 },
        { R"({"is_https":"1","port":443})", 0 }, { R"({"cookie":"session=c2","token":"t2"})", 0 },
        { R"(null)", 0 } };
    for (const auto& p : ports) {
        SCOPED_TRACE(p.info);
        d.searchRecord.sdk.web_port = 1234;
        d.httpPort = 1234;
        d.newWebPort = 1234;
        d.setFamilyStatus(DeviceInfo::LastStatus, DeviceStatus::Pending);
        const std::string json = std::string(R"({"status":"success","info":)") + p.info + "}";
        EXPECT_EQ(reply(json.c_str()), (std::vector<int> { p.port ? 101 : 3 }));
        const int port = p.port ? p.port : 1234;
        EXPECT_EQ(d.httpPort, port);
        EXPECT_EQ(d.webPort(), port);
        EXPECT_EQ(d.newWebPort, port);
        EXPECT_EQ(d.loggedIn, p.port != 0);
        EXPECT_EQ(d.lastStatus(), p.port ? DeviceStatus::Pending : DeviceStatus::LoginFailed);
    }
    EXPECT_EQ(reply(R"({"status":"success"})"), (std::vector<int> { 3 }));
    EXPECT_TRUE(logText().contains(QStringLiteral("without its session's port or scheme")));
    EXPECT_FALSE(logText().contains(QStringLiteral("session=c2"))) << "no cookie in the log";

    d.setStatus(0);
    EXPECT_EQ(reply(R"({"status":"login_failed_or_block"})"), (std::vector<int> { 105 }));
    EXPECT_EQ(d.lastStatus(), 1);
    EXPECT_EQ(d.status(DeviceInfo::UpgradeFamily), 0) << "the last status only";
    EXPECT_FALSE(d.loggedIn);
    EXPECT_EQ(reply(R"({"status":"user or password error"})"), (std::vector<int> { 104 }));
    EXPECT_EQ(d.lastStatus(), 3);
    EXPECT_FALSE(d.loggedIn);

    // "close" counts only while the login is under way.
    d.setStatus(12);
    EXPECT_EQ(reply(R"({"status":"close"})"), (std::vector<int> {}));
    EXPECT_TRUE(d.loggedIn);
    d.setStatus(4);
    EXPECT_EQ(reply(R"({"status":"close"})"), (std::vector<int> { 3 }));
    EXPECT_FALSE(d.loggedIn);
    for (const char* other : { R"({"status":"connecting"})", R"({"status":"max user"})", R"({})", "[1]" }) {
        const std::vector<int> got = reply(other);
        EXPECT_EQ(got, std::string(other) == "[1]" ? std::vector<int> { 3 } : std::vector<int> {}) << other;
    }
    vl_destroy_device(d.wrapperDevice);
    d.wrapperDevice = nullptr;
}

// The SDK may lose a session right after reporting its success (a heartbeat
// unanswered on a loaded host), before the state machine has taken the
// success: the close that follows is no failure of the login, or the record
// would be logged out under the operation's running worker, which logs it
// out as well. A close of a login that has not succeeded still fails it.
TEST(DeviceLogin, ACloseAfterTheLoginsSuccessIsNoFailureOfIt)
{
    ShellTestEnv env(edition(0, 0));
    DeviceInfo d;
    ConnectEvents events(&d);
    place(d, "192.168.1.33");
    d.wrapperDevice = vl_create_device();
    const char* const success
        = R"({"status":"success","info":{"cookie":"c","token":"t","is_https":0,"port":80}})";
    const char* const close = R"({"status":"close"})";

    const quint64 first = d.beginLogin();
    d.storeStatus(DeviceStatus::Pending);
    d.loggedIn = true;
    d.onLoginReply(success, &d, first);
    d.onLoginReply(close, &d, first);
    events.settle();
    EXPECT_EQ(events.codes, (std::vector<int> { ConnectCode::LoggedIn }));
    EXPECT_TRUE(d.loggedIn);

    events.codes.clear();
    const quint64 second = d.beginLogin();
    d.onLoginReply(close, &d, second);
    events.settle();
    EXPECT_EQ(events.codes, (std::vector<int> { ConnectCode::Closed }));
    EXPECT_FALSE(d.loggedIn);
    vl_destroy_device(d.wrapperDevice);
    d.wrapperDevice = nullptr;
}

TEST(DeviceLogin, AnHttpsLoginLeavesTheListedWebPortAndAChangeKeepsIt)
{
    ShellTestEnv env(edition(0, 0));
    DeviceInfo d;
    ConnectEvents events(&d);
    SearchDevRsp found {};
    copyRecordText(found.sdk.ip, "192.168.1.31");
    found.sdk.web_port = 80;
    found.sdk.media_port = 9000;
    d.setSearchResult(&found, QByteArray(), false);
    d.wrapperDevice = vl_create_device();
    d.onLoginReply(R"({"status":"success","info":{"is_https":true,"port":443}})", &d);
    events.settle();
    EXPECT_EQ(d.webPort(), 443) << "the session goes to the port the login named";
    // What the tables and the device list show, and what a change that
    // names no port sends: the device's own HTTP port, not the HTTPS one.
    EXPECT_EQ(d.listedWebPort(), 80);
    d.setNetworkParams(QStringLiteral("192.168.1.32"), 9000, 0, QStringLiteral("192.168.1.1"),
        QStringLiteral("255.255.255.0"), 0);
    EXPECT_EQ(d.newWebPort, 80);
    EXPECT_EQ(d.httpPort, 80);
    // A search that finds it again tells the port anew.
    found.sdk.web_port = 8080;
    d.setSearchResult(&found, QByteArray(), false);
    EXPECT_EQ(d.listedWebPort(), 8080);
    vl_destroy_device(d.wrapperDevice);
    d.wrapperDevice = nullptr;
}

TEST(DeviceLogin, CallbacksPostOnlyTheCodesTheStateMachineHandles)
{
    ShellTestEnv env(edition(0, 1));
    DeviceInfo d;
    ConnectEvents events(&d);
    DeviceInfo::LoginContext* login = d.newLoginContext();
    for (int code :
        { 0, 1, 2, 3, 4, 5, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 112, 113, 125, 151, 154 })
        DeviceInfo::connectionCallback(code, login);
    DeviceInfo::connectionCallback(101, nullptr);
    for (std::uint16_t message : { 113, 610, 611, 112 })
        DeviceInfo::messageCallback(message, nullptr, 0, login);
    DeviceInfo::messageCallback(113, nullptr, 0, nullptr);
    events.settle();
    EXPECT_EQ(
        events.codes, (std::vector<int> { 2, 3, 4, 101, 103, 104, 105, 106, 107, 108, 109, 112, 125, 113 }));
    // Each code carries its login's number.
    EXPECT_EQ(events.logins, std::vector<quint64>(events.codes.size(), login->login));

    // The wrapper's status reaches the reply only while the device is held,
    // and only for the login in force.
    events.codes.clear();
    DeviceInfo::loginStatusCallback(R"({"status":"user or password error"})", login);
    d.wrapperDevice = vl_create_device();
    DeviceInfo::loginStatusCallback(nullptr, login);
    DeviceInfo::loginStatusCallback(R"({"status":"user or password error"})", nullptr);
    DeviceInfo::loginStatusCallback(R"({"status":"user or password error"})", login);
    DeviceInfo::LoginContext* next = d.newLoginContext();
    DeviceInfo::loginStatusCallback(R"({"status":"success","info":{"cookie":"stale"}})", login);
    DeviceInfo::loginStatusCallback(R"({"status":"login_failed_or_block"})", next);
    events.settle();
    EXPECT_EQ(events.codes, (std::vector<int> { 104, 105 }));
    EXPECT_TRUE(d.cookie.isEmpty()) << "a reply of an earlier login changed the session";
    vl_destroy_device(d.wrapperDevice);
    d.wrapperDevice = nullptr;
}

// A connection start may report before it returns its handle. Its codes
// wait for the start's thread to store the handle, so the state machine
// never runs an operation without one (it would fail, log out nothing, and
// the start's return would then leave the record logged in and busy).
TEST(DeviceLogin, CodesOfAStartThatHasNotReturnedWaitForItsHandle)
{
    ShellTestEnv env(edition(0, 1));
    DeviceInfo d;
    ConnectEvents events(&d);
    DeviceInfo::LoginContext* login = d.newLoginContext();
    login->holdCodes();
    DeviceInfo::connectionCallback(101, login);
    DeviceInfo::messageCallback(113, nullptr, 0, login);
    events.settle();
    EXPECT_TRUE(events.codes.empty()) << "a code reached the state machine before the start returned";
    login->releaseCodes();
    DeviceInfo::connectionCallback(3, login);
    events.settle();
    EXPECT_EQ(events.codes, (std::vector<int> { 101, 113, 3 }));
    EXPECT_EQ(events.logins, std::vector<quint64>(3, login->login));
}

TEST(DeviceLogin, EveryLoginTakesANewNumberAndALogoutEndsIt)
{
    ShellTestEnv env(edition(0, 0));
    DeviceInfo d;
    ConnectEvents events(&d);
    const quint64 before = d.currentLogin();
    d.user.clear(); // refused at once with 103
    d.loginDevice();
    const quint64 first = d.currentLogin();
    EXPECT_GT(first, before);
    d.loginDevice();
    EXPECT_GT(d.currentLogin(), first);
    const quint64 second = d.currentLogin();
    events.settle();
    EXPECT_EQ(events.logins, (std::vector<quint64> { first, second }));
    d.logoutDevice(__LINE__);
    EXPECT_FALSE(d.isCurrentLogin(second));
    EXPECT_TRUE(d.isCurrentLogin(0));
}

// Neither VLNet nor VLOnvifs is started here: every transport refuses.
TEST(DeviceLogin, RefusedStartPostsAClosedConnectionOnEveryTransport)
{
    struct Case {
        int protocol;
        bool onvif;
    } cases[] = { { 1, false }, { 1, true }, { 0, false } };
    for (const auto& c : cases) {
        ShellTestEnv env(edition(0, c.protocol));
        DeviceInfo d;
        ConnectEvents events(&d);
        place(d, kNowhere, kClosedPort, kClosedPort);
        d.isOnvif = c.onvif;
        d.password = QStringLiteral("Secret_77");
        d.operation = DeviceInfo::Upgrade;
        d.loginDevice();
        events.settle();
        EXPECT_EQ(events.codes, (std::vector<int> { 2 }))
            << "protocol " << c.protocol << ", onvif " << c.onvif;
        EXPECT_FALSE(logText().contains(QStringLiteral("Secret_77"))) << "no password in the log";
        EXPECT_FALSE(d.loggedIn);
        EXPECT_EQ(d.connectionHandle, 0);
    }
}

TEST(DeviceLogin, LogoutClosesTheSessionOfItsMode)
{
    VLNetInit();
    VLOnvifInit();
    struct Case {
        const char* what;
        int protocol;
        bool onvif;
        bool keepsWrapperDevice;
    } cases[] = {
        { "VLNet mode", 1, false, true },
        { "VLNet mode, ONVIF device", 1, true, true },
        { "web mode, a VLNet connection of a multicast find", 0, false, false },
        { "web mode, ONVIF device", 0, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShellTestEnv env(edition(0, c.protocol));
        DeviceInfo d;
        place(d, kNowhere, kClosedPort, kClosedPort);
        d.isOnvif = c.onvif;
        // A connection under way, whatever the mode says.
        if (c.onvif) {
            VLONVIF_CONNECTION_START s {};
            s.ip = kNowhere;
            s.port = kClosedPort;
            s.user = "admin";
            s.password = "pw";
            s.status_callback = &DeviceInfo::connectionCallback;
            d.connectionHandle = VLOnvifConnectionStart(&s);
        } else {
            VLNET_CONNECTION_START_EX s {};
            s.address = kNowhere;
            s.port = kClosedPort;
            s.status_callback = &DeviceInfo::connectionCallback;
            d.connectionHandle = VLNetConnectionStartEx(&s);
        }
        const int handle = d.connectionHandle;
        ASSERT_NE(handle, 0);
        d.wrapperDevice = vl_create_device();
        d.loggedIn = true;
        QSignalSpy logouts(&d, &DeviceInfo::logout);
        d.logoutDevice(__LINE__);
        EXPECT_EQ(d.connectionHandle, 0);
        int again = handle;
        EXPECT_EQ(c.onvif ? VLOnvifConnectionStop(&again) : VLNetConnectionStop(&again), 0)
            << "stopped by the logout, with the stop of its own library";
        EXPECT_EQ(d.wrapperDevice != nullptr, c.keepsWrapperDevice);
        EXPECT_FALSE(d.loggedIn);
        EXPECT_EQ(logouts.count(), 1);
        vl_destroy_device(d.wrapperDevice);
        d.wrapperDevice = nullptr;
    }
    VLOnvifRelease();
    VLNetRelease();
}

} // namespace test_device_login
