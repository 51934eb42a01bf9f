// Device sessions end to end: vl_create_device and vl_device_login_ex
// against simulated devices in the lab, the statuses and messages the
// caller receives, and the login response compared with the device's state.
#include "common/json.h"
#include "lab_session.h"
#include "model/record_fields.h"
#include "support/devsim.h"
#include "support/poll.h"
#include "support/vlnet_lab.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace login_lab_test
{

using lab_session::kPassword;
using lab_session::parse;
using lab_session::Session;
using vltest::Devsim;

namespace
{

// Suite of 16 generated devices, all active, shared by every test; each test picks its device by
// kind and index with first.
class LoginLab : public lab_session::DeviceLab
{
protected:
    static void SetUpTestSuite()
    {
        // The host starts the network SDK itself, as the program does.
        startLab(vltest::kPatientTimes, { "--generate", "16", "--seed", "4", "--inactive-percent", "0" });
    }
};

// Destroys the device when the scope ends. Declared after the Session it reports to, it runs
// first, so no callback reaches a freed session.
struct DestroyAtEnd {
    device* d;
    ~DestroyAtEnd() { vl_destroy_device(d); }
};

// What a caller reads of its device from inside the status callback (the
// network SDK's thread) when its login reports "success" for the first time.
struct FactsAtSuccess {
    // Set before the login; the callback reads the device through it.
    device* dev = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    // Set once, under the lock, after the facts of the first success are stored; wait returns on
    // it.
    bool seen = false;
    std::vector<std::string> statuses;
    int type = -1;
    int channels = -1;
    std::vector<bool> main_stream; // per channel
    Json::Value rsp;

    // Runs on the network SDK's thread for every status, and each status is recorded. Only the
    // first success also reads the type, the channel count, each channel's main-stream ability and
    // the login response. It reads them with the lock released and stores them together under it,
    // so a waiter sees all of them or none.
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* f = static_cast<FactsAtSuccess*>(user);
        const bool success = parse(json)["status"].asString() == "success";
        bool first = false;
        {
            std::lock_guard<std::mutex> hold(f->lock);
            f->statuses.emplace_back(json);
            first = success && !f->seen;
        }
        // Other statuses only wake the waiters, which recheck seen and keep waiting.
        if (!first) {
            f->changed.notify_all();
            return;
        }
        const int type = vl_get_device_type(f->dev);
        const int channels = vl_get_channel_number(f->dev);
        std::vector<bool> main_stream;
        for (int c = 0; c < channels; ++c) {
            const std::string ask = R"({"term": "main stream", "channel": )" + std::to_string(c) + "}";
            main_stream.push_back(vl_has_ability(f->dev, ask.c_str()));
        }
        // A 64 KiB buffer; if the call does not return vl_success, rsp stays null and the test's
        // field checks fail.
        std::vector<char> out(65536);
        const Json::Value rsp = vl_get_login_rsp(f->dev, out.data(), int(out.size())) == vl_success
            ? parse(out.data())
            : Json::Value();
        {
            std::lock_guard<std::mutex> hold(f->lock);
            f->type = type;
            f->channels = channels;
            f->main_stream = main_stream;
            f->rsp = rsp;
            f->seen = true;
        }
        f->changed.notify_all();
    }
    // Whether the success came within a generous bound.
    bool wait()
    {
        std::unique_lock<std::mutex> hold(lock);
        // False when 60 seconds pass without a first success.
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return seen; });
    }
    std::string status_list()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::string out;
        for (const auto& s : statuses)
            out += s + "\n";
        return out;
    }
};

} // namespace

TEST_F(LoginLab, RecorderMediaLoginSucceedsOnceItsChannelsAreKnown)
{
    const int n = first("nvr");
    const Json::Value dev = state(n);
    device* d = vl_create_device();
    Session s;
    ASSERT_EQ(login(d, s, n, R"("protocol": "media")"), vl_success);
    ASSERT_TRUE(s.wait_status("success")) << "statuses: " << s.status_list();
    // Exactly two statuses, so there is no close or repeat between connecting and success.
    EXPECT_EQ(s.status_texts(), (std::vector<std::string> { "connecting", "success" }));
    ASSERT_TRUE(s.wait_message("MsgRemoteCHStatusReq"));
    const Json::Value channels = s.message("MsgRemoteCHStatusReq");
    ASSERT_EQ(channels.size(), dev["channels"].size());
    for (Json::ArrayIndex c = 0; c < channels.size(); ++c) {
        EXPECT_EQ(channels[c]["CurChnName"], dev["channels"][c]["name"]) << c;
        // Devsim's online flag becomes channel state 2, and offline becomes 0.
        EXPECT_EQ(channels[c]["CurChnState"].asInt(), dev["channels"][c]["online"].asBool() ? 2 : 0) << c;
    }
    // The raw events with codes 611 and 610 both arrive, in that order.
    ASSERT_TRUE(s.wait([&] { return s.raw.size() >= 2; }));
    {
        std::lock_guard<std::mutex> hold(s.lock);
        EXPECT_EQ(s.raw, (std::vector<int> { 611, 610 })) << "the device answers both requests";
        // The second status, the success, carries the device's IP in its info.
        EXPECT_EQ(parse(s.statuses[1])["info"]["ip"], dev["network"]["ip"]);
    }

    // The login response is the device as devsim holds it.
    EXPECT_EQ(vl_get_device_type(d), 3);
    const Json::Value rsp = login_rsp(d);
    EXPECT_EQ(rsp["DeviceName"], dev["name"]);
    EXPECT_EQ(rsp["DeviceName2"], dev["name"]);
    EXPECT_EQ(rsp["MacAddr"], dev["mac"]);
    EXPECT_EQ(rsp["SerialNumber"], dev["serial"]);
    EXPECT_EQ(rsp["DevVer"], dev["firmware"]);
    EXPECT_EQ(rsp["DeviceType"], dev["model"]);
    EXPECT_EQ(rsp["DeviceID"].asUInt(), dev["device_id"].asUInt());
    EXPECT_EQ(rsp["p2pId"], dev["p2p_id"]);
    EXPECT_EQ(rsp["ChannelNum"].asUInt(), dev["channels"].size());
    EXPECT_EQ(rsp["sys_channel_num"].asUInt(), dev["channels"].size());
    EXPECT_EQ(rsp["AnalogChNum"], dev["analog_channels"]);
    EXPECT_EQ(rsp["AlarmInNum"], dev["alarm_in"]);
    EXPECT_EQ(rsp["AlarmOutNum"], dev["alarm_out"]);
    EXPECT_EQ(rsp["VideoFormat"], dev["video_format"]);
    EXPECT_EQ(rsp["ISAdmin"], 1);
    EXPECT_EQ(rsp["HighType"], 768);
    EXPECT_EQ(rsp["https_port"], dev["network"]["https_port"]);
    EXPECT_EQ(rsp["http_api_version"], "1.0");

    EXPECT_EQ(vl_device_logout(d), vl_success);
    const size_t seen = s.events();
    // Devsim pushes another 611 event; after the logout it must not reach the session, checked
    // after a 300 ms wait.
    sim->must("{\"cmd\":\"push\",\"device\":" + std::to_string(n) + ",\"id\":611}");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(s.events(), seen) << "nothing reaches the caller after logout";
    // The logout keeps the stored login response.
    EXPECT_EQ(login_rsp(d)["MacAddr"], dev["mac"]) << "the last login's values stay";
    EXPECT_EQ(vl_destroy_device(d), vl_success);
}

TEST_F(LoginLab, CameraMediaLoginReportsItsChannelsOnline)
{
    const int n = first("ipc");
    const Json::Value dev = state(n);
    device* d = vl_create_device();
    Session s;
    ASSERT_EQ(login(d, s, n), vl_success);
    ASSERT_TRUE(s.wait_status("success")) << "statuses: " << s.status_list();
    ASSERT_TRUE(s.wait_message("VLSDKChannelStatusEx"));
    // Plain and extended channel status messages both arrive, with one entry per devsim channel,
    // and every extended entry is online.
    EXPECT_EQ(s.message("VLSDKChannelStatus").size(), dev["channels"].size());
    for (const auto& c : s.message("VLSDKChannelStatusEx"))
        EXPECT_EQ(c["online"], 1);
    // A camera is type 4.
    EXPECT_EQ(vl_get_device_type(d), 4);
    vl_destroy_device(d);
}

TEST_F(LoginLab, HttpLoginCarriesTheDevicesWebSession)
{
    const int n = first("nvr", 1);
    Json::Value channels(Json::arrayValue);
    // Four channels named Cam1 to Cam4, with the third offline, written into devsim before the
    // login.
    for (int c = 0; c < 4; ++c) {
        Json::Value ch(Json::objectValue);
        ch["name"] = "Cam" + std::to_string(c + 1);
        ch["online"] = c != 2;
        channels.append(ch);
    }
    Json::Value change(Json::objectValue);
    change["channels"] = channels;
    set(n, change);

    device* d = vl_create_device();
    Session s;
    const Json::Value dev = state(n);
    ASSERT_EQ(login(d, s, n, R"("protocol": "http", "port": )" + dev["network"]["web_port"].asString()),
        vl_success);
    ASSERT_TRUE(s.wait_status("success")) << "statuses: " << s.status_list();
    Json::Value success;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // The last status, the success, carries the web session.
        success = parse(s.statuses.back());
    }
    const Json::Value web = state(n)["web_sessions"];
    ASSERT_EQ(web.size(), 1u);
    const Json::Value& info = success["info"];
    // Cookie and token are those of the one session devsim opened.
    EXPECT_EQ(info["cookie"], web[0]["cookie"]);
    EXPECT_EQ(info["token"], web[0]["token"]);
    EXPECT_FALSE(info["cookie"].asString().empty());
    EXPECT_EQ(info["ip"], dev["network"]["ip"]);
    EXPECT_EQ(info["port"], dev["network"]["web_port"]);
    EXPECT_EQ(info["protocol"], "http");
    EXPECT_EQ(info["is_https"], 0);
    EXPECT_EQ(info["username"], "admin");
    EXPECT_TRUE(info.isMember("device_info"));
    EXPECT_TRUE(info.isMember("channel_info"));
    ASSERT_TRUE(s.wait_message("VLSDKChannelStatusEx"));
    Json::Value online(Json::arrayValue);
    for (int c = 0; c < 4; ++c) {
        Json::Value e(Json::objectValue);
        e["online"] = c != 2 ? 1 : 0;
        online.append(e);
    }
    // The extended channel status follows the changed channels: online 1, 1, 0, 1.
    EXPECT_EQ(s.message("VLSDKChannelStatusEx"), online);
    vl_destroy_device(d);
    // pollUntil retries until devsim lists no session or its bound ends.
    EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["web_sessions"].empty(); }))
        << "destroying the device ends its session";
}

namespace
{

// A request of the test's own to a protected path of the device's web
// interface, with or without the session's cookie and token.
int askWebInterface(const Json::Value& info, bool withSession)
{
    // Base URL from the success info: the scheme from is_https, then ip and port.
    const std::string base = std::string(info["is_https"].asInt() ? "https://" : "http://")
        + info["ip"].asString() + ":" + std::to_string(info["port"].asInt());
    httplib::Client client(base);
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(3, 0);
    httplib::Headers headers;
    if (withSession)
        headers = { { "Cookie", info["cookie"].asString() }, { "X-csrftoken", info["token"].asString() } };
    // POSTs an empty object to the heartbeat path and returns the status code, or -1 when no
    // response came.
    auto r = client.Post("/API/Web/Heartbeat", headers, "{}", "application/json");
    return r ? r->status : -1;
}

} // namespace

TEST_F(LoginLab, WebLoginsHandOverASessionTheWebInterfaceAccepts)
{
    // Devsim serves HTTPS at 443 on this camera before its state is read.
    const int n = first("ipc", 3);
    set(n, [] {
        Json::Value s(Json::objectValue);
        s["network"]["https_port"] = 443;
        return s;
    }());
    const Json::Value dev = state(n);
    const std::string webPort = dev["network"]["web_port"].asString();
    // Both logins ask for the web port. "http" stays on it without TLS, while "auto" ends on HTTPS
    // at 443, as is_https, port, protocol and devsim's session show.
    struct Case {
        const char* protocol;
        int https;
        int port;
    } cases[] = {
        { "http", 0, dev["network"]["web_port"].asInt() },
        { "auto", 1, 443 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        device* d = vl_create_device();
        Session s;
        ASSERT_EQ(login(d, s, n, std::string(R"("protocol": ")") + c.protocol + R"(", "port": )" + webPort),
            vl_success);
        ASSERT_TRUE(s.wait_status("success"));
        Json::Value info;
        {
            std::lock_guard<std::mutex> hold(s.lock);
            info = parse(s.statuses.back())["info"];
        }
        const Json::Value web = state(n)["web_sessions"];
        ASSERT_EQ(web.size(), 1u);
        EXPECT_EQ(info["cookie"], web[0]["cookie"]);
        EXPECT_EQ(info["token"], web[0]["token"]);
        EXPECT_EQ(info["is_https"], c.https);
        EXPECT_EQ(web[0]["https"].asBool(), c.https != 0);
        EXPECT_EQ(info["port"], c.port);
        EXPECT_EQ(info["protocol"], c.https ? "https" : "http");
        EXPECT_TRUE(info["device_info"].isString());
        EXPECT_TRUE(info["channel_info"].isString());
        EXPECT_EQ(vl_get_device_type(d), dev["device_type"].asInt());
        // The login response fields also come over the web session.
        EXPECT_EQ(login_rsp(d)["MacAddr"], dev["mac"]) << "the record comes over the web session";
        // With the session's cookie and token the device accepts the request (200); without them
        // it answers 401.
        EXPECT_EQ(askWebInterface(info, true), 200);
        EXPECT_EQ(askWebInterface(info, false), 401);
        vl_destroy_device(d);
        // Each case ends with no session left, so the next case again finds exactly one.
        EXPECT_TRUE(vltest::pollUntil([&] { return state(n)["web_sessions"].empty(); }));
    }
}

TEST_F(LoginLab, RebootOfAWebSessionReportsTheDropAndAFreshSession)
{
    const int n = first("ipc", 4);
    const Json::Value dev = state(n);
    Session s;
    device* d = vl_create_device();
    // Ended before the session it reports to, also when an assertion ends
    // the test early.
    DestroyAtEnd end { d };
    ASSERT_EQ(login(d, s, n, R"("protocol": "http", "port": )" + dev["network"]["web_port"].asString()),
        vl_success);
    ASSERT_TRUE(s.wait_status("success"));
    // Devsim reboots the device for one second. The session reports close, then a second success
    // within 15 s, with no new login call.
    sim->must("{\"cmd\":\"reboot\",\"device\":" + std::to_string(n) + ",\"seconds\":1}");
    ASSERT_TRUE(s.wait_status("close"));
    ASSERT_TRUE(s.wait_status("success", 2, 15000)) << "the web login comes back by itself";
    std::vector<Json::Value> successes;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        for (const auto& text : s.statuses)
            if (parse(text)["status"] == "success")
                successes.push_back(parse(text)["info"]);
    }
    ASSERT_EQ(successes.size(), 2u);
    // The new session has a fresh cookie and token; the session devsim now holds is the second
    // one, and the interface accepts it.
    EXPECT_NE(successes[1]["cookie"], successes[0]["cookie"]);
    EXPECT_NE(successes[1]["token"], successes[0]["token"]);
    const Json::Value web = state(n)["web_sessions"];
    ASSERT_EQ(web.size(), 1u);
    EXPECT_EQ(successes[1]["cookie"], web[0]["cookie"]);
    EXPECT_EQ(askWebInterface(successes[1], true), 200);
    EXPECT_EQ(vl_get_device_type(d), dev["device_type"].asInt());
}

TEST_F(LoginLab, LockedAccountReportsItsBlock)
{
    const int n = first("ipc", 5);
    const std::string extra = R"("protocol": "auto", "port": )" + state(n)["network"]["web_port"].asString();
    // One login with the given password on a new device. It waits for two statuses, connecting and
    // the outcome, destroys the device before its session leaves scope, and returns the last
    // status text.
    auto outcome = [&](const char* password) {
        device* d = vl_create_device();
        Session s;
        EXPECT_EQ(login(d, s, n, extra, password), vl_success);
        EXPECT_TRUE(s.wait([&] { return s.statuses.size() >= 2; }));
        const std::vector<std::string> texts = s.status_texts();
        vl_destroy_device(d);
        return texts.empty() ? std::string("(no status)") : texts.back();
    };
    // Five wrong passwords in a row each fail, and the sixth login, with the right password,
    // reports the block.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(outcome("wrong"), "user or password error") << "attempt " << i + 1;
    EXPECT_EQ(outcome(kPassword), "login_failed_or_block");
}

TEST_F(LoginLab, WrongPasswordReportsTheFailureOnly)
{
    const int n = first("ipc", 1);
    device* d = vl_create_device();
    Session s;
    ASSERT_EQ(login(d, s, n, {}, "wrong"), vl_success) << "the login starts; its outcome comes later";
    ASSERT_TRUE(s.wait_status("user or password error")) << "statuses: " << s.status_list();
    // A pause, so that any late status would show in the list.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(s.status_texts(), (std::vector<std::string> { "connecting", "user or password error" }));
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // The failure status is compact JSON with no info.
        EXPECT_EQ(s.statuses.back(), R"({"status":"user or password error"})");
    }
    // Without a successful login the type stays 0.
    EXPECT_EQ(vl_get_device_type(d), 0);
    vl_destroy_device(d);
}

TEST_F(LoginLab, RebootReportsTheDropAndTheReturn)
{
    const int n = first("dvr");
    device* d = vl_create_device();
    Session s;
    ASSERT_EQ(login(d, s, n), vl_success);
    ASSERT_TRUE(s.wait_status("success")) << "statuses: " << s.status_list();
    sim->must("{\"cmd\":\"reboot\",\"device\":" + std::to_string(n) + ",\"seconds\":1}");
    ASSERT_TRUE(s.wait_status("close")) << "statuses: " << s.status_list();
    ASSERT_TRUE(s.wait_status("success", 2, 15000))
        << "the connection comes back by itself; statuses: " << s.status_list();
    const auto texts = s.status_texts();
    // Connecting, success, close, connecting, and at least one more status up to the final
    // success.
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[2], "close");
    EXPECT_EQ(texts[3], "connecting");
    EXPECT_EQ(texts.back(), "success");
    // A DVR is type 6.
    EXPECT_EQ(vl_get_device_type(d), 6);
    vl_destroy_device(d);
}

TEST_F(LoginLab, RecorderWithoutMessageCallbackStillHearsItsSuccess)
{
    const int n = first("nvr", 2);
    device* d = vl_create_device();
    Session s;
    // Logs in with no message callback; the success must still arrive.
    ASSERT_EQ(login(d, s, n, {}, kPassword, false), vl_success);
    ASSERT_TRUE(s.wait_status("success")) << "statuses: " << s.status_list();
    vl_destroy_device(d);
}

TEST_F(LoginLab, RecorderWithoutMessageCallbackHasItsFactsAtEverySuccess)
{
    // The recorder answers the login first and its channel status after: a
    // caller without a message callback was told "success" in between in
    // about half of its logins, and read every channel's main stream as
    // absent.
    const int n = first("nvr", 3);
    const Json::Value dev = state(n);
    ASSERT_GT(dev["channels"].size(), 1u) << "a recorder of several channels";
    std::vector<bool> main_stream;
    // Bit 0 of each channel's abilities is its main stream in devsim; the callback's answers must
    // match channel by channel.
    for (const auto& c : dev["channels"])
        main_stream.push_back((c["abilities"].asUInt() & 1u) != 0);
    Json::Value req(Json::objectValue);
    req["ip or id"] = dev["network"]["ip"];
    req["user"] = "admin";
    req["password"] = kPassword;
    req["protocol"] = "media";
    // The request as styled JSON, the same text for all 50 logins.
    const std::string json = vljson::write_styled(req);

    for (int i = 1; i <= 50; ++i) {
        SCOPED_TRACE("login " + std::to_string(i));
        FactsAtSuccess facts;
        facts.dev = vl_create_device();
        const DestroyAtEnd end { facts.dev };
        // Logs in with no message callback and facts as the user pointer.
        ASSERT_EQ(vl_device_login(facts.dev, json.c_str(), &FactsAtSuccess::on_status, nullptr, &facts),
            vl_success);
        ASSERT_TRUE(facts.wait()) << "statuses: " << facts.status_list();
        std::lock_guard<std::mutex> hold(facts.lock);
        EXPECT_EQ(facts.type, 3);
        EXPECT_EQ(facts.channels, int(dev["channels"].size()));
        EXPECT_EQ(facts.main_stream, main_stream);
        EXPECT_EQ(facts.rsp["MacAddr"], dev["mac"]);
        EXPECT_EQ(facts.rsp["ChannelNum"].asUInt(), dev["channels"].size());
        // Stops at the first failing login, so one fault does not repeat 50 times.
        if (HasFailure())
            break;
    }
}

TEST_F(LoginLab, LoginAtAPortOutsideItsRangeIsRefusedAndNothingIsSent)
{
    // The network SDK takes a port it cannot use for its session port: such
    // a login reached the device at its own port instead of failing.
    const int n = first("nvr", 3);
    const Json::Value dev = state(n);
    // Clears the LOGIN requests devsim noted for this device, so the count at the end covers only
    // this test.
    takeReceived(n, "LOGIN");
    // Each device goes before the session its callbacks would write to.
    struct Refused {
        // session is declared before dev, and members are destroyed in reverse order, so the
        // device goes before the session its callbacks write to. Every Refused stays in refused
        // until the test ends.
        Session session;
        device* dev = vl_create_device();
        ~Refused() { vl_destroy_device(dev); }
    };
    std::vector<std::unique_ptr<Refused>> refused;
    for (const char* port : { "-1", "0", "65536", "70000" }) {
        refused.push_back(std::make_unique<Refused>());
        Refused& r = *refused.back();
        // Ports below 1 or above 65535 are refused when the request is parsed.
        EXPECT_EQ(login(r.dev, r.session, n, std::string(R"("port": )") + port), vl_parse_json_error)
            << "port " << port;
    }

    // A login at the device's own port, after them: the only one it heard.
    Session s;
    device* d = vl_create_device();
    const DestroyAtEnd end { d };
    ASSERT_EQ(login(d, s, n, R"("port": )" + dev["network"]["media_port"].asString()), vl_success);
    ASSERT_TRUE(s.wait_status("success")) << "statuses: " << s.status_list();
    // Only the last login reached the device.
    EXPECT_EQ(takeReceived(n, "LOGIN").size(), 1u);
    for (auto& r : refused)
        EXPECT_EQ(r->session.events(), 0u) << "a refused login reports nothing";
}

TEST_F(LoginLab, EveryFieldOfTheRecordReachesTheLoginResponse)
{
    const int n = first("ipc", 2);
    // A distinct value per field, as large as the field takes.
    Json::Value record(Json::objectValue);
    Json::Value expect(Json::objectValue);
    // The zeroed record only serves to learn each field's kind through readRecordField.
    VLNET_DEVICE_INFO zero;
    std::memset(&zero, 0, sizeof zero);
    uint32_t seed = 0x9E3779B9u;
    int k = 0;
    for (const auto& key : devsim::recordFieldKeys()) {
        ++k;
        // A linear congruential step per key gives each field a different seed.
        seed = seed * 1664525u + 1013904223u;
        const Json::Value kind = devsim::readRecordField(zero, key);
        Json::Value value;
        if (kind.isString()) {
            value = "T" + std::to_string(k);
        } else if (kind.isArray()) {
            value = Json::Value(Json::arrayValue);
            for (int i = 0; i < 8; ++i)
                value.append(Json::UInt(seed + uint32_t(i)));
        } else {
            // The widest of these that the field takes.
            for (uint32_t v :
                { seed, seed & 0xFFFFu, seed & 0xFFu, seed & 0xFu, seed & 3u, uint32_t(k & 1) }) {
                if (devsim::checkRecordField(key, Json::UInt(v), nullptr)) {
                    value = Json::UInt(v);
                    break;
                }
            }
        }
        // Every field has a value its check accepts, including string and array fields.
        ASSERT_TRUE(devsim::checkRecordField(key, value, nullptr)) << key;
        record[key] = value;
        // The playback-capability byte is read by the playback and shown in
        // no login response.
        if (key != "PlaybackCapability")
            expect[key] = value;
    }
    // UiType 52 is written, but the response must show 50 together with UI52Type true.
    record["UiType"] = 52;
    expect["UiType"] = 50;
    set(n, [&] {
        Json::Value s(Json::objectValue);
        s["record"] = record;
        return s;
    }());

    device* d = vl_create_device();
    Session s;
    ASSERT_EQ(login(d, s, n), vl_success);
    ASSERT_TRUE(s.wait_status("success")) << "statuses: " << s.status_list();
    Json::Value rsp = login_rsp(d);
    EXPECT_EQ(rsp["UI52Type"], true);
    // Flatten the two objects and compare every key both ways.
    for (const char* group : { "FishEye", "autoFocus" }) {
        // Members of FishEye and autoFocus are lifted to the top level, so the response can be
        // compared with the flat record.
        for (const auto& key : rsp[group].getMemberNames())
            rsp[key] = rsp[group][key];
        rsp.removeMember(group);
    }
    rsp.removeMember("UI52Type");
    for (const auto& key : expect.getMemberNames()) {
        // Compared as compact text, so signed and unsigned numbers of the same value match.
        EXPECT_EQ(vljson::write_compact(rsp[key]), vljson::write_compact(expect[key])) << key;
    }
    // Together with the loop, equal sizes show that the response has exactly the record's keys.
    EXPECT_EQ(rsp.size(), expect.size()) << "no key beyond the record's fields";
    // The device type is bits 8 to 11 of HighType.
    EXPECT_EQ(vl_get_device_type(d), int((expect["HighType"].asUInt() >> 8) & 0xF));
    vl_destroy_device(d);
}

} // namespace login_lab_test
