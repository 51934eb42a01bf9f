// The VLNet stand-in against simulated devices in the lab: login kinds and
// failures, the device record, the callback contract, drops and reconnects,
// simple commands and device messages.
#include "events.h"
#include "support/devsim.h"
#include "support/vlnet_lab.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace session_test
{

using vltest::Devsim;
using vltest::Events;
using vltest::startV1;

namespace
{

// The admin password the generated devices accept, until a test changes it on a device.
const char* kPassword = "Admin_123";

class Session : public vltest::VlnetLabSuite
{
protected:
    static void SetUpTestSuite()
    {
        // Short times so that drops and reconnects are seen in a test's span.
        startLab({ "200", "1500", "1500", "300" },
            { "--generate", "16", "--seed", "3", "--inactive-percent", "0" });
    }

    // Read from the simulator each time, since tests move devices to other addresses.
    static std::string ip(int n) { return state(n)["network"]["ip"].asString(); }
    static void set(int n, const std::string& stateJson)
    {
        // Sends the state JSON for device n to the simulator, which fails the test if the command
        // fails.
        sim->must("{\"cmd\":\"set\",\"device\":" + std::to_string(n) + ",\"state\":" + stateJson + "}");
    }
};

TEST_F(Session, MediaLoginReportsConnectingThenSuccessAndTheDeviceRecord)
{
    Events ev;
    int h = startV1(ev, ip(0), "admin", kPassword, VLNET_PROTOCOL_MEDIA);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(ev.waitStatus(101));
    // 0 comes first, then 101 once the media login has succeeded.
    EXPECT_EQ(ev.statusList(), (std::vector<int> { 0, 101 }));

    VLNET_DEVICE_INFO info;
    // Filled with 0xEE, so any byte the call does not write would still be 0xEE below.
    std::memset(&info, 0xEE, sizeof(info));
    ASSERT_EQ(VLNetGetDevInfo(h, &info, sizeof(info)), 1);
    Json::Value dev = state(0);
    EXPECT_EQ(std::string(info.mac_addr), dev["mac"].asString());
    EXPECT_EQ(std::string(info.serial_number), dev["serial"].asString());
    EXPECT_EQ(std::string(info.dev_ver), dev["firmware"].asString());
    EXPECT_EQ(std::string(info.device_name), dev["name"].asString());
    EXPECT_EQ(info.sys_channel_num, dev["channels"].size());
    EXPECT_EQ(info.channel_num, dev["channels"].size());
    // Bits 8 to 11 of high_type hold the device's type.
    EXPECT_EQ((info.high_type >> 8) & 0xF, dev["device_type"].asUInt());
    EXPECT_EQ(info.is_admin, 1);
    EXPECT_EQ(info.reserved895[0], 0) << "the record is zero-filled, not left as the caller's bytes";

    VLNET_HTTP_DEVICE_INFO http;
    ASSERT_EQ(VLNetGetHttpDevInfo(h, &http, sizeof(http)), 1);
    EXPECT_EQ(std::string(http.protocol), "media");
    EXPECT_EQ(std::string(http.address), ip(0));
    EXPECT_EQ(std::string(http.cookie), "");

    EXPECT_EQ(VLNetConnectionStop(&h), 1);
    // The stop also clears the caller's handle.
    EXPECT_EQ(h, 0);
    EXPECT_EQ(ev.early.load(), 0);
    EXPECT_EQ(ev.overlaps.load(), 0);
}

TEST_F(Session, MediaLoginOverIPv6)
{
    Json::Value dev = state(0);
    // The device's unique local IPv6 address, from its state.
    std::string ula = dev["network"]["ipv6"].asString();
    ASSERT_FALSE(ula.empty());
    Events ev;
    int h = startV1(ev, ula, "admin", kPassword);
    ASSERT_TRUE(ev.waitStatus(101)) << ula;
    VLNET_DEVICE_INFO info;
    ASSERT_EQ(VLNetGetDevInfo(h, &info, sizeof(info)), 1);
    EXPECT_EQ(std::string(info.mac_addr), dev["mac"].asString());
    VLNET_HTTP_DEVICE_INFO http;
    ASSERT_EQ(VLNetGetHttpDevInfo(h, &http, sizeof(http)), 1);
    // The address is reported as the caller gave it.
    EXPECT_EQ(std::string(http.address), ula);
    VLNetConnectionStop(&h);
}

TEST_F(Session, LoginFailuresReportTheirStatusAndEndTheSession)
{
    struct Case {
        const char* what;
        const char* user;
        const char* password;
        // Each fault object goes under the device's "faults" key, set on device 1 before the
        // login.
        const char* faults; // devsim faults to set first, or null
        int status;
    } cases[] = {
        { "wrong password", "admin", "nope", nullptr, 103 },
        { "unknown user", "ghost", kPassword, nullptr, 104 },
        { "device refuses logins", "admin", kPassword, R"({"refuse_login":108})", 108 },
        { "device blocks the account", "admin", kPassword, R"({"refuse_login":153})", 153 },
        { "device off the network", "admin", kPassword, R"({"offline":true})", 3 },
        { "device drops every answer", "admin", kPassword, R"({"drop":true})", 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.faults)
            set(1, std::string("{\"faults\":") + c.faults + "}");
        Events ev;
        int h = startV1(ev, ip(1), c.user, c.password);
        ASSERT_NE(h, 0);
        // Up to 8000 ms, because an offline or silent device is given up only after waiting.
        ASSERT_TRUE(ev.waitStatus(c.status, 8000)) << "got " << ev.statusList().size() << " statuses";
        // No retry after a refusal: nothing else arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(ev.statusList(), (std::vector<int> { 0, c.status }));
        VLNET_DEVICE_INFO info;
        // A failed login leaves no device record to read.
        EXPECT_EQ(VLNetGetDevInfo(h, &info, sizeof(info)), 0);
        VLNetConnectionStop(&h);
        // Clears the faults, so the next case starts with a normal device.
        sim->must(R"({"cmd":"fault","device":1,"clear":true})");
    }
}

TEST_F(Session, HttpLoginKindsReportTheirStatusAndTheWebSession)
{
    set(2, R"({"network":{"https_port":443}})");
    set(3, R"({"network":{"https_port":0}})");
    struct Case {
        const char* what;
        int device;
        std::uint8_t flags;
        int status;
        bool https;
        // Most cases name port 80, the web port; only the last one names 443.
        int port = 80; // the port the caller names
    } cases[] = {
        { "http", 2, VLNET_PROTOCOL_HTTP, 151, false },
        { "https", 2, VLNET_PROTOCOL_HTTPS, 152, true },
        { "auto", 2, VLNET_PROTOCOL_AUTO, 152, true },
        { "auto without https on the device", 3, VLNET_PROTOCOL_AUTO, 151, false },
        { "auto naming the HTTPS port", 2, VLNET_PROTOCOL_AUTO, 152, true, 443 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Events ev;
        // The caller names the web port; HTTPS is found from there.
        int h = startV1(ev, ip(c.device), "admin", kPassword, c.flags, c.port);
        ASSERT_TRUE(ev.waitStatus(c.status));
        EXPECT_EQ(ev.statusList(), (std::vector<int> { 0, c.status }));
        VLNET_HTTP_DEVICE_INFO http;
        ASSERT_EQ(VLNetGetHttpDevInfo(h, &http, sizeof(http)), 1);
        Json::Value dev = state(c.device);
        // The login left exactly one web session on the device, and its cookie and token are the
        // ones reported.
        ASSERT_EQ(dev["web_sessions"].size(), 1u);
        EXPECT_EQ(std::string(http.cookie), dev["web_sessions"][0]["cookie"].asString());
        EXPECT_EQ(std::string(http.token), dev["web_sessions"][0]["token"].asString());
        EXPECT_FALSE(std::string(http.cookie).empty());
        EXPECT_EQ(http.https, c.https ? 1 : 0);
        // An HTTPS login reports port 443; a plain one reports the device's web port.
        EXPECT_EQ(http.port, c.https ? 443 : dev["network"]["web_port"].asInt());
        EXPECT_EQ(std::string(http.address), ip(c.device));
        EXPECT_EQ(std::string(http.user_name), "admin");
        // The texts that come with an HTTP login.
        EXPECT_NE(ev.channelInfo.find("\"channel_param\""), std::string::npos);
        EXPECT_NE(ev.deviceInfo.find("\"talkback\""), std::string::npos);
        // The record comes over the web session, which the device accepts.
        sim->must("{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(c.device) + "}");
        VLNET_DEVICE_INFO info;
        EXPECT_EQ(VLNetGetDevInfo(h, &info, sizeof(info)), 1);
        EXPECT_EQ(std::string(info.mac_addr), dev["mac"].asString());
        const auto asked = takeReceived(c.device, "/API/Login/DeviceRecord/Get");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0]["authorized"].asBool());
        EXPECT_EQ(asked[0]["scheme"].asString(), c.https ? "https" : "http");
        VLNetConnectionStop(&h);
        // The web session ends with the connection.
        ASSERT_TRUE(vltest::pollUntil([&] { return state(c.device)["web_sessions"].empty(); }));
    }
}

TEST_F(Session, DeviceWithoutPasswordAsksForTheFirstOneThenCloses)
{
    set(4, R"({"activated":false})");
    Events ev;
    // An empty password on a device that is not activated.
    int h = startV1(ev, ip(4), "admin", "", VLNET_PROTOCOL_AUTO);
    ASSERT_TRUE(ev.waitStatus(2));
    // 154 reports that a first password is needed, then 2 follows and no retry is made.
    EXPECT_EQ(ev.statusList(), (std::vector<int> { 0, 154, 2 }))
        << "nothing to retry until it has a password";
    VLNET_HTTP_DEVICE_INFO http;
    ASSERT_EQ(VLNetGetHttpDevInfo(h, &http, sizeof(http)), 1);
    EXPECT_EQ(http.activation_password, 1);
    EXPECT_EQ(http.port, state(4)["network"]["web_port"].asInt());
    EXPECT_EQ(std::string(http.cookie), "");
    VLNET_DEVICE_INFO info;
    EXPECT_EQ(VLNetGetDevInfo(h, &info, sizeof(info)), 0);
    // Device 4 is set back to activated after the stop, for later tests.
    VLNetConnectionStop(&h);
    set(4, R"({"activated":true})");
}

TEST_F(Session, WebLoginFailuresReportTheirStatusOnce)
{
    const int n = 14;
    struct Case {
        const char* what;
        const char* user;
        const char* password;
        const char* faults; // devsim faults to set first, or null
        int status;
    } cases[] = {
        { "wrong password", "admin", "nope", nullptr, 103 },
        { "unknown user", "ghost", kPassword, nullptr, 104 },
        { "device refuses logins", "admin", kPassword, R"({"refuse_login":108})", 108 },
        { "device off the network", "admin", kPassword, R"({"offline":true})", 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.faults)
            set(n, std::string("{\"faults\":") + c.faults + "}");
        Events ev;
        int h = startV1(ev, ip(n), c.user, c.password, VLNET_PROTOCOL_AUTO, 80);
        ASSERT_NE(h, 0);
        ASSERT_TRUE(ev.waitStatus(c.status, 8000)) << "got " << ev.statusList().size() << " statuses";
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(ev.statusList(), (std::vector<int> { 0, c.status })) << "no retry after a refusal";
        // A failed web login leaves no session on the device.
        EXPECT_TRUE(state(n)["web_sessions"].empty());
        VLNetConnectionStop(&h);
        sim->must("{\"cmd\":\"fault\",\"device\":" + std::to_string(n) + ",\"clear\":true}");
    }
}

TEST_F(Session, ALaterWebLoginAnswersTheDevicesNonceAgain)
{
    const int n = 13;
    // Logs in over HTTP, stops at once and tells whether the login succeeded.
    auto login = [&] {
        Events ev;
        int h = startV1(ev, ip(n), "admin", kPassword, VLNET_PROTOCOL_HTTP, 80);
        const bool up = ev.waitStatus(151);
        VLNetConnectionStop(&h);
        return up;
    };
    // What the device saw of the logins: each request's Authorization
    // ("-" for none) and the status it answered.
    auto logins = [&] {
        // Taking the records also clears them, so each call sees only the logins made since the
        // previous one.
        std::vector<std::pair<std::string, int>> out;
        const Json::Value answer
            = sim->must("{\"cmd\":\"received\",\"clear\":true,\"device\":" + std::to_string(n) + "}");
        for (const Json::Value& r : answer["received"]) {
            if (r["what"] != "/API/Web/Login")
                continue;
            std::string authorization = "-";
            for (const Json::Value& h : r["headers"])
                if (h[0] == "Authorization")
                    authorization = h[1].asString();
            out.emplace_back(authorization, r["status"].asInt());
        }
        return out;
    };
    // Drops records left from earlier tests.
    logins();
    ASSERT_TRUE(login());
    const auto first = logins();
    ASSERT_EQ(first.size(), 2u);
    // The first login is asked for credentials once: the request with no Authorization gets 401,
    // the answer to its challenge gets 200.
    EXPECT_EQ(first[0], std::make_pair(std::string("-"), 401));
    EXPECT_EQ(first[1].second, 200);
    ASSERT_TRUE(login());
    const auto second = logins();
    // The second login uses the nonce it already holds and needs no 401 round.
    ASSERT_EQ(second.size(), 1u) << "no round for a fresh nonce";
    EXPECT_EQ(second[0].second, 200);
    // Cuts from nonce=" up to the closing quote. For nonce="abc", nc=... the result is nonce="abc;
    // with no nonce it is empty.
    const auto nonceOf = [](const std::string& authorization) {
        const std::size_t at = authorization.find("nonce=\"");
        return at == std::string::npos ? std::string()
                                       : authorization.substr(at, authorization.find('"', at + 7) - at);
    };
    EXPECT_EQ(nonceOf(second[0].first), nonceOf(first[1].first));
    // Not empty, so the equality above cannot pass just because both lack a nonce.
    EXPECT_NE(nonceOf(second[0].first), "");
    // The nonce count went up to 2 on its second use.
    EXPECT_NE(second[0].first.find("nc=00000002"), std::string::npos) << second[0].first;
}

TEST_F(Session, WrongPasswordsLockTheAccount)
{
    const int n = 15;
    auto loginStatus = [&](const char* password) {
        Events ev;
        int h = startV1(ev, ip(n), "admin", password, VLNET_PROTOCOL_HTTP, 80);
        // Waits for two statuses: 0 and the login's result.
        EXPECT_TRUE(ev.waitFor([&] { return ev.statuses.size() >= 2; }));
        VLNetConnectionStop(&h);
        return ev.statusList().back();
    };
    // Five wrong passwords in a row, each refused with 103.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(loginStatus("wrong"), 103) << "attempt " << i + 1;
    // After those five, even the right password gets 153.
    EXPECT_EQ(loginStatus(kPassword), 153) << "the right password too, while locked";
    // A reboot forgets the lock.
    sim->must(R"({"cmd":"reboot","device":15,"seconds":0})");
    ASSERT_TRUE(vltest::pollUntil([&] { return state(n)["online"].asBool(); }));
    EXPECT_EQ(loginStatus(kPassword), 151);
}

TEST_F(Session, AutoFallsBackToHttpWhereHttpsFails)
{
    const int n = 2;
    set(n, R"({"network":{"https_port":443}})");
    // The device refuses TLS, so HTTPS fails on it.
    sim->must(R"({"cmd":"web","device":2,"tls_refuse":true})");
    // Auto falls back to plain HTTP and gets 151, while HTTPS alone ends with 3.
    for (auto [flags, status] :
        { std::pair<std::uint8_t, int> { VLNET_PROTOCOL_AUTO, 151 }, { VLNET_PROTOCOL_HTTPS, 3 } }) {
        SCOPED_TRACE(int(flags));
        Events ev;
        int h = startV1(ev, ip(n), "admin", kPassword, flags, 80);
        ASSERT_TRUE(ev.waitStatus(status));
        EXPECT_EQ(ev.statusList(), (std::vector<int> { 0, status }));
        VLNetConnectionStop(&h);
    }
    // Clears the web fault for later tests.
    sim->must(R"({"cmd":"web","device":2,"clear":true})");
}

TEST_F(Session, WebSessionComesBackWithAFreshCookieAfterAReboot)
{
    const int n = 7;
    Events ev;
    int h = startV1(ev, ip(n), "admin", kPassword, VLNET_PROTOCOL_HTTP, 80);
    ASSERT_TRUE(ev.waitStatus(151));
    VLNET_HTTP_DEVICE_INFO before;
    ASSERT_EQ(VLNetGetHttpDevInfo(h, &before, sizeof(before)), 1);
    sim->must(R"({"cmd":"reboot","device":7,"seconds":1})");
    // Up to 15 s for the device to reboot and the session to log in again.
    ASSERT_TRUE(ev.waitFor([&] { return ev.statuses.size() >= 4 && ev.statuses.back() == 151; }, 15000));
    const auto got = ev.statusList();
    // 0 and 151, then a drop as 2 or 3, then 0 and 151 again.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_TRUE(got[2] == 2 || got[2] == 3) << got[2];
    EXPECT_EQ(got[3], 0);
    VLNET_HTTP_DEVICE_INFO after;
    ASSERT_EQ(VLNetGetHttpDevInfo(h, &after, sizeof(after)), 1);
    // The new login got its own cookie and token.
    EXPECT_STRNE(after.cookie, before.cookie);
    EXPECT_STRNE(after.token, before.token);
    const Json::Value web = state(n)["web_sessions"];
    // Only the new session is on the device; the one from before the reboot is gone.
    ASSERT_EQ(web.size(), 1u);
    EXPECT_EQ(web[0]["cookie"].asString(), std::string(after.cookie));
    VLNET_DEVICE_INFO info;
    EXPECT_EQ(VLNetGetDevInfo(h, &info, sizeof(info)), 1);
    EXPECT_EQ(std::string(info.mac_addr), state(n)["mac"].asString());
    VLNetConnectionStop(&h);
}

TEST_F(Session, NoCallbackBeforeTheHandleExistsOrAfterStopReturns)
{
    // Stops at every stage of a login: before the connect, during it, after
    // the success, while messages arrive.
    std::mt19937 rng(42);
    std::string address = ip(5);
    for (int i = 0; i < 150; ++i) {
        // A new Events for each round, so counts from one round cannot mix with the next.
        auto ev = std::make_unique<Events>();
        int h = startV1(*ev, address, "admin", kPassword);
        ASSERT_NE(h, 0);
        // A wait of 0 to 3999 microseconds before the stop.
        int wait = int(rng() % 4000);
        // Every third round waits for the login and asks for messages, so its stop lands while
        // messages are arriving.
        if (i % 3 == 0) {
            // The result is not checked: a login still running when the stop comes is one of the
            // cases under test.
            ev->waitStatus(101, 3000);
            VLNET_SIMPLE_CMD cmd { VLNET_CMD_REQUEST_MESSAGE, VLNET_MSG_REMOTE_CH_STATUS, { 0, 0 } };
            VLNetSimpleCmd(h, &cmd);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
        ASSERT_EQ(VLNetConnectionStop(&h), 1);
        ev->stopped = true;
        // A short grace for a callback that would come after the stop.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(ev->early.load(), 0) << "round " << i;
        ASSERT_EQ(ev->late.load(), 0) << "round " << i;
        ASSERT_EQ(ev->overlaps.load(), 0) << "round " << i;
        ASSERT_EQ(ev->inside.load(), 0) << "round " << i;
    }
}

TEST_F(Session, CallbacksOfOneConnectionRunInOrderOnOneThread)
{
    Events ev;
    int h = startV1(ev, ip(6), "admin", kPassword);
    ASSERT_TRUE(ev.waitStatus(101));
    // A burst of messages pushed while commands ask for more.
    for (int i = 0; i < 20; ++i)
        sim->must(R"({"cmd":"push","device":6,"id":611})");
    VLNET_SIMPLE_CMD cmd { VLNET_CMD_REQUEST_MESSAGE, VLNET_MSG_DEV_ALL_STATUS, { 0, 0 } };
    ASSERT_EQ(VLNetSimpleCmd(h, &cmd), 1);
    // 21 messages: the twenty pushes and the answer to the request.
    ASSERT_TRUE(ev.waitFor([&] { return ev.messages.size() == 21; }));
    VLNetConnectionStop(&h);
    EXPECT_EQ(ev.overlaps.load(), 0);
    // All the callbacks came on the same thread.
    EXPECT_EQ(ev.threads.size(), 1u);
    EXPECT_EQ(ev.messages.back().first, VLNET_MSG_DEV_ALL_STATUS)
        << "the answer comes after the earlier pushes";
}

TEST_F(Session, RebootDropsTheSessionAndItReconnectsByItself)
{
    Events ev;
    int h = startV1(ev, ip(7), "admin", kPassword);
    ASSERT_TRUE(ev.waitStatus(101));
    // Clears the request list, so a LOGIN found below comes from the reconnect.
    sim->must(R"({"cmd":"received","device":7,"clear":true})");
    sim->must(R"({"cmd":"reboot","device":7,"seconds":1})");
    ASSERT_TRUE(ev.waitFor([&] { return ev.statuses.size() >= 4 && ev.statuses.back() == 101; }, 10000));
    // 2 reports the drop, then 0 and 101 report the login made again without the caller doing
    // anything.
    EXPECT_EQ(ev.statusList(), (std::vector<int> { 0, 101, 2, 0, 101 }));
    // The device saw the new login once it was back.
    Json::Value got = sim->must(R"({"cmd":"received","device":7})")["received"];
    bool login = false;
    for (const auto& r : got)
        login = login || r["what"].asString() == "LOGIN";
    EXPECT_TRUE(login);
    VLNET_DEVICE_INFO info;
    EXPECT_EQ(VLNetGetDevInfo(h, &info, sizeof(info)), 1);
    VLNetConnectionStop(&h);
}

TEST_F(Session, ResetDropsTheSessionAndItReconnects)
{
    Events ev;
    int h = startV1(ev, ip(8), "admin", kPassword, VLNET_PROTOCOL_HTTP);
    ASSERT_TRUE(ev.waitStatus(151));
    ASSERT_EQ(VLNetResetConnection(h), 1);
    ASSERT_TRUE(ev.waitFor([&] { return ev.statuses.size() == 5; }));
    // A reset reports 4, then logs in again by itself.
    EXPECT_EQ(ev.statusList(), (std::vector<int> { 0, 151, 4, 0, 151 }));
    VLNetConnectionStop(&h);
    int none = 12345;
    // An unknown handle is refused with 0.
    EXPECT_EQ(VLNetResetConnection(none), 0);
}

TEST_F(Session, ChannelStatusRequestBringsTheChannelRecords)
{
    Events ev;
    int n = 9;
    int h = startV1(ev, ip(n), "admin", kPassword);
    ASSERT_TRUE(ev.waitStatus(101));
    Json::Value dev = state(n);
    VLNET_SIMPLE_CMD cmd { VLNET_CMD_REQUEST_MESSAGE, VLNET_MSG_REMOTE_CH_STATUS, { 0, 0 } };
    ASSERT_EQ(VLNetSimpleCmd(h, &cmd), 1);
    ASSERT_TRUE(ev.waitFor([&] { return !ev.messages.empty(); }));
    auto [id, data] = ev.messages[0];
    // Message 611 carries one VLNET_CHANNEL_STATUS record per channel.
    EXPECT_EQ(id, 611);
    ASSERT_EQ(data.size(), dev["channels"].size() * sizeof(VLNET_CHANNEL_STATUS));
    for (Json::ArrayIndex c = 0; c < dev["channels"].size(); ++c) {
        VLNET_CHANNEL_STATUS rec;
        std::memcpy(&rec, data.data() + c * sizeof(rec), sizeof(rec));
        EXPECT_EQ(rec.record_length, sizeof(rec));
        EXPECT_EQ(std::string(rec.cur_chn_name), dev["channels"][c]["name"].asString());
        // State 2 for a channel that is online, 0 for one that is not.
        EXPECT_EQ(rec.cur_chn_state, dev["channels"][c]["online"].asBool() ? 2 : 0);
    }
    // The all-status request is answered with its record; an unknown one is refused.
    cmd.param = VLNET_MSG_DEV_ALL_STATUS;
    ASSERT_EQ(VLNetSimpleCmd(h, &cmd), 1);
    ASSERT_TRUE(ev.waitFor([&] { return ev.messages.size() == 2; }));
    // 610 is the message that answers the all-status request.
    EXPECT_EQ(ev.messages[1].first, 610);
    EXPECT_EQ(ev.messages[1].second.size(), sizeof(VLNET_ALL_STATUS));
    cmd.param = 999;
    // An unknown message number is refused at once, with 0.
    EXPECT_EQ(VLNetSimpleCmd(h, &cmd), 0);
    VLNetConnectionStop(&h);
}

TEST_F(Session, EvenCheckWordReachesTheDevice)
{
    Events ev;
    int h = startV1(ev, ip(10), "admin", kPassword);
    ASSERT_TRUE(ev.waitStatus(101));
    // This call returns 0 on success, where most others here return 1.
    EXPECT_EQ(VLNetSetEvenCheck(h, 77), 0);
    EXPECT_EQ(state(10)["even_check"].asInt(), 77);
    VLNetConnectionStop(&h);
    // The stop set h to 0, so the call now gets -1.
    EXPECT_EQ(VLNetSetEvenCheck(h, 77), -1);
}

TEST_F(Session, MovedDeviceAnswersOnlyAtItsNewAddress)
{
    int n = 11;
    std::string oldIp = ip(n);
    Events ev;
    int h = startV1(ev, oldIp, "admin", kPassword);
    ASSERT_TRUE(ev.waitStatus(101));
    set(n, R"({"network":{"ip":"192.168.77.7"}})");
    // The session at the old address drops and cannot come back there.
    ASSERT_TRUE(ev.waitStatus(2));
    VLNetConnectionStop(&h);

    Events at;
    int h2 = startV1(at, "192.168.77.7", "admin", kPassword);
    ASSERT_TRUE(at.waitStatus(101));
    VLNET_DEVICE_INFO info;
    ASSERT_EQ(VLNetGetDevInfo(h2, &info, sizeof(info)), 1);
    EXPECT_EQ(std::string(info.mac_addr), state(n)["mac"].asString());
    VLNetConnectionStop(&h2);

    Events old;
    int h3 = startV1(old, oldIp, "admin", kPassword);
    // Logging in at the old address ends with 3.
    ASSERT_TRUE(old.waitStatus(3));
    VLNetConnectionStop(&h3);
}

TEST_F(Session, PasswordChangedOnTheDeviceIsTheOneThatLogsIn)
{
    int n = 12;
    set(n, R"({"users":[{"name":"admin","password":"Changed_9"}]})");
    // The old password is refused with 103; the changed one logs in with 101.
    for (auto [password, status] : { std::pair<const char*, int> { kPassword, 103 }, { "Changed_9", 101 } }) {
        Events ev;
        int h = startV1(ev, ip(n), "admin", password);
        ASSERT_TRUE(ev.waitStatus(status));
        VLNetConnectionStop(&h);
    }
}

TEST_F(Session, ProgramsOwnMediaLoginReportsThroughItsCallbacks)
{
    // The callbacks run on another thread, so each list is guarded by the lock.
    struct Got {
        std::mutex lock;
        std::vector<int> statuses;
        std::vector<int> messages;
    } got;
    std::string address = ip(13);
    VLNET_CONNECTION_START_EX s;
    std::memset(&s, 0, sizeof(s));
    s.address = address.c_str();
    // This start record takes the media port from the device instead of a protocol choice.
    s.port = state(13)["network"]["media_port"].asInt();
    s.user = "admin";
    s.password = kPassword;
    // user_data comes back as the last argument of each callback.
    s.user_data = &got;
    s.status_callback = [](std::int32_t status, void* user) {
        auto* g = static_cast<Got*>(user);
        std::lock_guard<std::mutex> hold(g->lock);
        g->statuses.push_back(status);
    };
    s.message_callback = [](std::uint16_t id, const char*, std::int32_t, void* user) {
        auto* g = static_cast<Got*>(user);
        std::lock_guard<std::mutex> hold(g->lock);
        g->messages.push_back(id);
    };
    int h = VLNetConnectionStartEx(&s);
    ASSERT_NE(h, 0);
    // 0 and then 101 arrive through status_callback.
    ASSERT_TRUE(vltest::pollUntil([&] {
        std::lock_guard<std::mutex> hold(got.lock);
        return got.statuses.size() == 2;
    }));
    EXPECT_EQ(got.statuses, (std::vector<int> { 0, 101 }));
    // A one-byte message with id 113, pushed by the device, reaches message_callback.
    sim->must(R"({"cmd":"push","device":13,"id":113,"hex":"00"})");
    ASSERT_TRUE(vltest::pollUntil([&] {
        std::lock_guard<std::mutex> hold(got.lock);
        return !got.messages.empty();
    }));
    EXPECT_EQ(got.messages[0], 113);
    VLNetConnectionStop(&h);
}

} // namespace

} // namespace session_test
