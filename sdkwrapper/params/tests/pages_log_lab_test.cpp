// The JSON pages (429), the restore of defaults (521) and the device log
// (160608) end to end: the wrapper through the VLNet stand-in against
// devsim's devices.
#include "param_lab.h"
#include "params/ParamRegistry.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <gtest/gtest.h>
#include <json/json.h>
#include <mutex>
#include <string>
#include <vector>

namespace pages_log_lab_test
{

using lab_session::Session;

namespace
{

// What the device report callback received.
struct Reports {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> texts;

    static void VL_CALL on_report(int msg, const char* json, void* user)
    {
        // Told under the lock: a test that saw its report may end and
        // take these with it as soon as the lock is free.
        auto* r = static_cast<Reports*>(user);
        std::lock_guard<std::mutex> hold(r->lock);
        r->texts.push_back(std::to_string(msg) + " " + (json ? json : ""));
        r->changed.notify_all();
    }
    bool wait(size_t n, int ms = 10000)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return texts.size() >= n; });
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> hold(lock);
        return texts;
    }
};

class PagesLogLab : public ParamLab
{
protected:
    static void SetUpTestSuite() { startParamLab(6, 11, { "--reboot-seconds", "2" }); }

    static void listen(device* d, Reports& r)
    {
        vl_report_callback_param p { &Reports::on_report, &r };
        ASSERT_EQ(vl_cms_register_callback(d, &p), vl_success);
    }
    static std::pair<int, std::string> query(device* d, int message, const std::string& data, int type = 900)
    {
        Json::Value json;
        json["message"] = message;
        json["type"] = type;
        json["data"] = data;
        std::vector<char> out(1 << 18);
        const int r = vl_query_param(d, vljson::write_compact(json).c_str(), out.data(), int(out.size()));
        return { r, r == vl_success ? std::string(out.data()) : std::string() };
    }
    static int set(device* d, int message, const std::string& data)
    {
        const std::string json = R"({"message": )" + std::to_string(message) + R"(, "type": 2000})";
        return vl_set_param(d, json.c_str(), data.c_str());
    }
    // A settings page as the device answers it; null when the query failed.
    static Json::Value page(device* d, int message)
    {
        const std::string json = R"({"message": )" + std::to_string(message) + R"(, "type": 1000})";
        std::vector<char> out(1 << 20);
        if (vl_query_param(d, json.c_str(), out.data(), int(out.size())) != vl_success)
            return Json::Value();
        return lab_session::parse(out.data());
    }
    // The categories device n's last reset restored, by message.
    static std::vector<int> cleared(int n)
    {
        std::vector<int> out;
        for (const Json::Value& e : received(n, "SET_PARAM"))
            if (e["msg"] == 521)
                for (const Json::Value& m : e["reset"]["cleared"])
                    out.push_back(m.asInt());
        return out;
    }
    // The device's clock as a time_t read in UTC (its wall clock).
    static std::time_t device_now(int n)
    {
        Json::Value answer = sim->must(R"({"cmd":"device_log","device":)" + std::to_string(n) + "}");
        std::tm tm {};
        EXPECT_TRUE(strptime(answer["now"].asCString(), "%Y-%m-%d %H:%M:%S", &tm)) << answer;
        return timegm(&tm);
    }

    static Json::Value range(std::time_t from, std::time_t to, int main_type)
    {
        Json::Value data(Json::objectValue);
        for (int end = 1; end <= 2; ++end) {
            std::tm tm {};
            const std::time_t t = end == 1 ? from : to;
            gmtime_r(&t, &tm);
            const std::string s = std::to_string(end);
            data["year" + s] = tm.tm_year + 1900;
            data["month" + s] = tm.tm_mon + 1;
            data["day" + s] = tm.tm_mday;
            data["hour" + s] = tm.tm_hour;
            data["minute" + s] = tm.tm_min;
            data["second" + s] = tm.tm_sec;
        }
        data["MainType"] = main_type;
        return data;
    }
    static Json::Value received(int n, const char* what)
    {
        Json::Value out(Json::arrayValue);
        const Json::Value all
            = sim->must(R"({"cmd":"received","device":)" + std::to_string(n) + "}")["received"];
        for (const auto& r : all)
            if (r["what"].asString() == what)
                out.append(r);
        return out;
    }
};

TEST_F(PagesLogLab, JsonPageSetAsynchronouslyReportsThroughTheDeviceCallback)
{
    const int n = 0;
    Login l;
    log_in(l, n);
    Reports reports;
    listen(l.dev, reports);

    // Started: vl_fail all the same; the outcome comes as the report.
    EXPECT_EQ(set(l.dev, 429, R"({"page": "wifi", "Async": true, "data": {"ssid": "lab"}})"), vl_fail);
    ASSERT_TRUE(reports.wait(1)) << "no report";
    const std::string text = reports.all()[0];
    ASSERT_EQ(text.substr(0, 3), "35 ");
    const Json::Value report = lab_session::parse(text.substr(3));
    EXPECT_EQ(report["Page"], 429);
    EXPECT_EQ(report["ParamData"]["data"]["result"], 0);
    EXPECT_EQ(report["ParamData"]["result"], 0);
    EXPECT_EQ(report["ParamData"]["page"], "wifi");
    EXPECT_NE(text.find("\n\t\"Page\" : 429"), std::string::npos) << "styled: " << text;

    // The page as the device keeps it, and a synchronous set.
    auto [result, answer] = query(l.dev, 429, R"({"page": "wifi"})");
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(lab_session::parse(answer)["data"]["ssid"], "lab");
    EXPECT_EQ(set(l.dev, 429, R"({"page": "wifi", "data": {"ssid": "two"}})"), vl_success);
    EXPECT_EQ(lab_session::parse(query(l.dev, 429, R"({"page": "wifi"})").second)["data"]["ssid"], "two");
    EXPECT_EQ(reports.all().size(), 1u) << "a synchronous set reports nothing";

    // A device that refuses the page: the synchronous set fails, the
    // asynchronous one cannot start and reports nothing.
    sim->must(R"({"cmd":"json_page","device":0,"refuse_set":true})");
    EXPECT_EQ(set(l.dev, 429, R"({"page": "wifi", "data": {}})"), vl_fail);
    EXPECT_EQ(set(l.dev, 429, R"({"page": "wifi", "Async": true})"), vl_fail);
    // A reply that is no JSON reaches the report as the fixed text.
    sim->must(R"({"cmd":"json_page","device":0,"clear":true,"non_json":true})");
    EXPECT_EQ(set(l.dev, 429, R"({"page": "x", "Async": true})"), vl_fail);
    ASSERT_TRUE(reports.wait(2));
    EXPECT_EQ(lab_session::parse(reports.all()[1].substr(3))["ParamData"], "JsonPage json parse err.");
    sim->must(R"({"cmd":"json_page","device":0,"clear":true})");
}

TEST_F(PagesLogLab, AReplyThatIsNotThePagesJsonIsNoAnswerAndNothingIsHandedOn)
{
    const int n = 0;
    Login l;
    log_in(l, n);
    Json::Value request;
    request["message"] = 429;
    request["type"] = 900;
    request["data"] = R"({"page": "wifi"})";
    const std::string json = vljson::write_compact(request);
    auto switches = [](const std::string& more) {
        sim->must(R"({"cmd":"json_page","device":0,"clear":true)" + more + "}");
    };
    for (const char* fault : { "empty", "cut", "not_utf8" }) {
        SCOPED_TRACE(fault);
        switches(std::string(R"(,"reply_fault":")") + fault + R"(")");
        const size_t replies = received(n, "JSON_QUERY").size();
        std::vector<char> out(4096, '#');
        EXPECT_EQ(vl_query_param(l.dev, json.c_str(), out.data(), int(out.size())), vl_fail);
        EXPECT_EQ(std::count(out.begin(), out.end(), '#'), long(out.size())) << "nothing handed on";
        EXPECT_EQ(received(n, "JSON_QUERY").size(), replies + 1) << "the device was asked and replied";
    }
    // And so is a text that is no JSON at all.
    switches(R"(,"non_json":true)");
    std::vector<char> out(4096, '#');
    EXPECT_EQ(vl_query_param(l.dev, json.c_str(), out.data(), int(out.size())), vl_fail);
    EXPECT_EQ(out[0], '#');
    // The page's own reply is handed on.
    switches("");
    const auto [result, answer] = query(l.dev, 429, R"({"page": "wifi"})");
    EXPECT_EQ(result, vl_success);
    EXPECT_EQ(lab_session::parse(answer)["page"], "wifi");
}

TEST_F(PagesLogLab, ASetWhoseCompletionNeverComesEndsWithTheLogout)
{
    const int n = 1;
    Login l;
    log_in(l, n);
    Reports reports;
    listen(l.dev, reports);
    sim->must(R"({"cmd":"json_page","device":1,"never_complete":true})");
    EXPECT_EQ(set(l.dev, 429, R"({"page": "a", "Async": true})"), vl_fail);
    // Under way: the next set of the device is not sent.
    EXPECT_EQ(set(l.dev, 429, R"({"page": "b"})"), vl_fail);
    EXPECT_EQ(received(n, "JSON_SET").size(), 0u);

    ASSERT_EQ(vl_device_logout(l.dev), vl_success);
    sim->must(R"({"cmd":"json_page","device":1,"clear":true,"complete_ms":3000})");
    log_in(l, n, 2);
    EXPECT_EQ(set(l.dev, 429, R"({"page": "b"})"), vl_success);
    EXPECT_EQ(received(n, "JSON_SET").size(), 1u);

    // A slow completion stopped by the device's destroy: no report, and
    // the device drops the completion.
    EXPECT_EQ(set(l.dev, 429, R"({"page": "c", "Async": true})"), vl_fail);
    vl_destroy_device(l.dev);
    l.dev = vl_create_device();
    // One stop by the logout, one by the destroy.
    EXPECT_EQ(received(n, "JSON_SET_STOP").size(), 2u);
    EXPECT_FALSE(reports.wait(1, 4000));
    sim->must(R"({"cmd":"json_page","device":1,"clear":true})");
}

TEST_F(PagesLogLab, RestoreWithNetworkFlagTwoKeepsTheAddress)
{
    const int n = 2;
    const std::string ip = state(n)["network"]["ip"].asString();
    Login l;
    log_in(l, n);
    // The e-mail settings are the network's; the recording schedules not.
    Json::Value mail = page(l.dev, 514);
    ASSERT_EQ(mail["SMTP"], "smtp.mail.lan") << mail;
    mail["SMTP"] = "relay.mail.lan";
    ASSERT_EQ(set(l.dev, 514, vljson::write_compact(mail)), vl_success);
    takeReceived(n, "SET_PARAM");

    ASSERT_EQ(set(l.dev, 521, R"({"NetworkSet_flag": 2, "SystemSet_flag": 1})"), vl_success);
    const Json::Value sets = received(n, "SET_PARAM");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["msg"], 521);
    // The device reboots and comes back at its address: the login reports
    // its return.
    ASSERT_TRUE(l.session.wait_status("success", 2, 30000)) << l.session.status_list();
    EXPECT_EQ(state(n)["network"]["ip"].asString(), ip);
    // The network's other settings and the system settings read back at
    // the device's factory copy.
    EXPECT_EQ(page(l.dev, 514)["SMTP"], "smtp.mail.lan");
    EXPECT_FALSE(page(l.dev, 524).isNull());
}

TEST_F(PagesLogLab, RestoreOfTheRecordSettingsBringsTheSchedulesBackAfterTheReboot)
{
    const int n = 4;
    Json::Value s(Json::objectValue);
    s["kind"] = "nvr";
    s["analog_channels"] = 0;
    for (int c = 0; c < 4; ++c)
        s["channels"][c]["name"] = "CH" + std::to_string(c + 1);
    DeviceLab::set(n, s); // the simulator's state, not a page
    Login l;
    log_in(l, n);
    const Json::Value factory = page(l.dev, 520);
    ASSERT_EQ(factory.size(), 4u) << factory;
    Json::Value plans = factory;
    plans[1]["Motion"][1]["MotionLo"] = plans[1]["Motion"][1]["MotionLo"].asUInt() ^ 0x00FF0000u;
    ASSERT_EQ(set(l.dev, 520, vljson::write_compact(plans)), vl_success);
    ASSERT_NE(page(l.dev, 520), factory);
    Json::Value mail = page(l.dev, 514);
    mail["SMTP"] = "relay.mail.lan";
    ASSERT_EQ(set(l.dev, 514, vljson::write_compact(mail)), vl_success);

    ASSERT_EQ(set(l.dev, 521, R"({"RecordSet_flag": 1})"), vl_success);
    EXPECT_EQ(cleared(n), std::vector<int>({ 520 }));
    // Once the login reports the device back after its reboot: the
    // schedules at their defaults, the e-mail settings as they were set.
    ASSERT_TRUE(l.session.wait_status("success", 2, 30000)) << l.session.status_list();
    EXPECT_EQ(page(l.dev, 520), factory);
    EXPECT_EQ(page(l.dev, 514)["SMTP"], "relay.mail.lan");
}

TEST_F(PagesLogLab, LogOfTheLastHourByMainType)
{
    const int n = 3;
    Login l;
    log_in(l, n);
    const std::time_t now = device_now(n);
    // Every type in the last hour: an entry every 10 minutes.
    auto [result, answer] = query(l.dev, 160608, vljson::write_compact(range(now - 3600, now + 60, -1)));
    ASSERT_EQ(result, vl_success);
    const Json::Value hour = lab_session::parse(answer)["logArr"];
    ASSERT_GE(hour.size(), 6u) << answer;
    ASSERT_LE(hour.size(), 7u) << answer;

    // One main type over the day: every eighth entry, each with its members.
    std::tie(result, answer)
        = query(l.dev, 160608, vljson::write_compact(range(now - 24 * 3600, now + 60, 1)));
    ASSERT_EQ(result, vl_success);
    const Json::Value logins = lab_session::parse(answer)["logArr"];
    ASSERT_EQ(logins.size(), 18u) << answer;
    for (const Json::Value& e : logins) {
        EXPECT_EQ(e["MainType"], 1);
        EXPECT_EQ(
            e["LogInfo"].getMemberNames(), std::vector<std::string>({ "IPaddr", "MaxSize", "UserName" }));
        EXPECT_EQ(e["LogInfo"]["IPaddr"].asString().substr(0, 10), "192.168.1.");
    }
    // A range the log does not reach: the cleared document (an object, as
    // the device's searches before had entries), then the switches.
    std::tie(result, answer) = query(l.dev, 160608, vljson::write_compact(range(now + 7200, now + 9000, -1)));
    EXPECT_EQ(answer, "{}\n");
    sim->must(R"({"cmd":"device_log","device":3,"no_reply":true})");
    EXPECT_EQ(query(l.dev, 160608, "{}").second, "suc");
    sim->must(R"({"cmd":"device_log","device":3,"clear":true,"zero_count":true})");
    EXPECT_EQ(query(l.dev, 160608, vljson::write_compact(range(now - 3600, now, -1))).second, "{}\n");
    sim->must(R"({"cmd":"device_log","device":3,"clear":true})");
}

} // namespace

} // namespace pages_log_lab_test
