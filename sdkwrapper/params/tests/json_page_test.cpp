// The JSON pages (429) through vl_query_param and vl_set_param with the
// fake network SDK: what goes out, the asynchronous set with its report to
// the device that started it, and the end of a set when its device logs
// out or goes away. The completions run on threads of the test, as VLNet's
// callback thread would run them.
#include "param_test_fixture.h"
#include "params/JsonPage.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace param_test;

namespace
{

constexpr int kPage = 429;

// The reports a device's report callback received.
struct Reports {
    std::mutex lock;
    std::vector<std::pair<int, std::string>> got;

    static void VL_CALL on_report(int msg, const char* json, void* user)
    {
        auto* r = static_cast<Reports*>(user);
        std::lock_guard<std::mutex> hold(r->lock);
        r->got.emplace_back(msg, json ? json : "");
    }
    std::vector<std::pair<int, std::string>> all()
    {
        std::lock_guard<std::mutex> hold(lock);
        return got;
    }
};

class JsonPageTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        listen(dev, reports);
    }
    void listen(device* d, Reports& r)
    {
        vl_report_callback_param p { &Reports::on_report, &r };
        ASSERT_EQ(vl_cms_register_callback(d, &p), vl_success);
    }
    std::pair<int, std::string> query_page(device* d, const Json::Value& request)
    {
        Json::Value json;
        json["message"] = kPage;
        json["type"] = 900;
        if (!request.isNull())
            json["data"] = request;
        std::vector<char> out(4096);
        const int r = vl_query_param(d, vljson::write_compact(json).c_str(), out.data(), int(out.size()));
        return { r, r == vl_success ? std::string(out.data()) : std::string() };
    }
    std::vector<fake::Sdk::JsonCall> json_calls(const std::string& kind)
    {
        std::vector<fake::Sdk::JsonCall> out;
        for (const auto& c : sdk.json())
            if (c.call == kind)
                out.push_back(c);
        return out;
    }
    // The completion of set `request` on a thread of its own.
    bool complete_on_thread(int request, const std::string& reply)
    {
        bool done = false;
        std::thread t([&] { done = sdk.complete_json(request, reply); });
        t.join();
        return done;
    }
    JsonPage& page() { return *static_cast<JsonPage*>(param_registry().Find(kPage)); }

    Reports reports;
};

TEST_F(JsonPageTest, QueryPassesTheTextAndAnswersTheReply)
{
    sdk.json_reply = std::string(R"({"data": {"x": 1}})");
    const auto answer = query_page(dev, Json::Value(R"({"page": "a"})"));
    EXPECT_EQ(answer.first, vl_success);
    EXPECT_EQ(answer.second, R"({"data": {"x": 1}})");
    const auto calls = json_calls("query");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, 429);
    EXPECT_EQ(calls[0].text, R"({"page": "a"})");
    EXPECT_EQ(calls[0].length, 13);
    EXPECT_EQ(calls[0].handle, dev->login_handle());

    // No reply: "err", whatever the call answered.
    sdk.json_reply.reset();
    EXPECT_EQ(query_page(dev, Json::Value(R"({"page": "a"})")).first, vl_fail);
}

TEST_F(JsonPageTest, AReplyThatIsNotThePagesJsonIsNoAnswer)
{
    const struct {
        const char* what;
        std::string reply;
    } cases[] = {
        { "empty", "" },
        { "cut", R"({"data": {"ssid": "lab"}, "res)" },
        { "cut at a value's end", R"({"data": {"ssid": "lab"})" },
        { "not UTF-8", "{\"data\": {\"ssid\": \"caf\xE9\"}}" },
        { "an overlong form", "{\"data\": \"\xC0\xAF\"}" },
        { "not JSON", "<html>busy</html>" },
        { "more after the value", R"({"data": {}} {"data": {}})" },
        { "no object", "5" },
    };
    Json::Value request;
    request["message"] = kPage;
    request["type"] = 900;
    request["data"] = R"({"page": "a"})";
    const std::string json = vljson::write_compact(request);
    for (const auto& c : cases) {
        sdk.json_reply = c.reply;
        std::vector<char> out(4096, '#');
        EXPECT_EQ(vl_query_param(dev, json.c_str(), out.data(), int(out.size())), vl_fail) << c.what;
        EXPECT_EQ(std::count(out.begin(), out.end(), '#'), long(out.size()))
            << c.what << ": nothing handed on";
    }
    // The page's JSON, in any script, is handed on as it came.
    sdk.json_reply = std::string("{\"data\": {\"ssid\": \"caf\xC3\xA9\"}}\n");
    EXPECT_EQ(query_page(dev, Json::Value(R"({"page": "a"})")).second, *sdk.json_reply);
}

TEST_F(JsonPageTest, QueryWithoutJsonDataSendsNothing)
{
    for (const Json::Value& data : { Json::Value(), Json::Value(""), Json::Value("{not json") }) {
        EXPECT_EQ(query_page(dev, data).first, vl_fail) << data;
    }
    EXPECT_TRUE(sdk.json().empty());
}

TEST_F(JsonPageTest, SetGoesSynchronouslyOrAsynchronouslyByAsync)
{
    EXPECT_EQ(set(dev, kPage, R"({"Async": false, "v": 1})"), vl_success);
    sdk.json_set_result = 0;
    EXPECT_EQ(set(dev, kPage, R"({"v": 2})"), vl_fail);
    // Started, yet vl_fail: the outcome comes as a report.
    EXPECT_EQ(set(dev, kPage, R"({"Async": true, "v": 3})"), vl_fail);

    const auto sync = json_calls("set");
    ASSERT_EQ(sync.size(), 2u);
    EXPECT_EQ(sync[0].text, R"({"Async": false, "v": 1})");
    EXPECT_EQ(sync[0].async_flag, 0);
    const auto async = json_calls("async");
    ASSERT_EQ(async.size(), 1u);
    EXPECT_EQ(async[0].text, R"({"Async": true, "v": 3})");
    EXPECT_EQ(async[0].async_flag, 1);
    EXPECT_EQ(async[0].command, 429);
    EXPECT_TRUE(page().SetUnderWay(dev));
}

TEST_F(JsonPageTest, SetsThatSendNothing)
{
    for (const char* data : { "null", "{oops", R"({"Async": "yes"})", R"({"Async": [true]})" })
        EXPECT_EQ(set(dev, kPage, data), vl_fail) << data;
    EXPECT_TRUE(sdk.json().empty());
    // A start that fails leaves nothing under way, so the next set goes out.
    sdk.next_json_set = 0;
    EXPECT_EQ(set(dev, kPage, R"({"Async": 1})"), vl_fail);
    EXPECT_FALSE(page().SetUnderWay(dev));
    sdk.next_json_set = 300;
    EXPECT_EQ(set(dev, kPage, R"({"Async": 1})"), vl_fail);
    EXPECT_EQ(json_calls("async").size(), 2u);
    EXPECT_TRUE(page().SetUnderWay(dev));
}

TEST_F(JsonPageTest, OneSetUnderWayPerDevice)
{
    device* other = make_device();
    ASSERT_EQ(set(dev, kPage, R"({"Async": true})"), vl_fail);
    // Refused and not sent while the first is under way: a second set of
    // either kind for the device.
    EXPECT_EQ(page().SetParam(dev, R"({"Async": true})"), kJsonSetBusy);
    EXPECT_EQ(page().SetParam(dev, R"({"v": 1})"), kJsonSetBusy);
    EXPECT_EQ(sdk.json().size(), 1u);
    // Another device's set goes out.
    EXPECT_EQ(set(other, kPage, R"({"v": 1})"), vl_success);
    EXPECT_EQ(json_calls("set").size(), 1u);
    // Queries are served meanwhile.
    EXPECT_EQ(query_page(dev, Json::Value("{}")).first, vl_success);

    // After the completion the device's next set goes out.
    ASSERT_TRUE(complete_on_thread(300, R"({"data": {"result": 0}})"));
    EXPECT_EQ(set(dev, kPage, R"({"v": 2})"), vl_success);
}

TEST_F(JsonPageTest, LogoutEndsTheSetSoTheNextGoesOut)
{
    ASSERT_EQ(set(dev, kPage, R"({"Async": true})"), vl_fail);
    const int login = dev->login_handle();
    ASSERT_EQ(vl_device_logout(dev), vl_success);
    ASSERT_EQ(sdk.async_stops.size(), 1u);
    EXPECT_EQ(sdk.async_stops[0], std::make_pair(login, 300));
    EXPECT_FALSE(page().SetUnderWay(dev));
    // The stopped set's completion reaches nobody.
    EXPECT_FALSE(complete_on_thread(300, "{}"));
    EXPECT_TRUE(reports.all().empty());

    ASSERT_EQ(dev->login(param(R"({"ip or id": "d"})")), vl_success);
    EXPECT_EQ(set(dev, kPage, R"({"Async": true})"), vl_fail);
    EXPECT_EQ(json_calls("async").size(), 2u);
    EXPECT_TRUE(page().SetUnderWay(dev));
    // A second login ends it too.
    vl_login_param login_again = param(R"({"ip or id": "d"})");
    login_again.dev = dev;
    ASSERT_EQ(vl_device_login_ex(&login_again), vl_success);
    EXPECT_FALSE(page().SetUnderWay(dev));
}

TEST_F(JsonPageTest, CompletionReportsTheReply)
{
    struct Case {
        const char* reply;
        const char* param_data; // styled, as written into the report
    };
    const Case cases[] = {
        { R"({"data": {"result": 0}, "x": 1})",
            "\n\t{\n\t\t\"data\" : \n\t\t{\n\t\t\t\"result\" : 0\n\t\t},\n\t\t\"result\" : 0,\n\t\t\"x\" : "
            "1\n\t}" },
        // No outcome in "data": a null "result".
        { R"({"x": 1})", "\n\t{\n\t\t\"result\" : null,\n\t\t\"x\" : 1\n\t}" },
        { R"({"data": 5, "result": 7})", "\n\t{\n\t\t\"data\" : 5,\n\t\t\"result\" : null\n\t}" },
        // Not an object: passed on unchanged.
        { "[1]", "\n\t[\n\t\t1\n\t]" },
        { "not json", "\"JsonPage json parse err.\"" },
        { "", "\"JsonPage json parse err.\"" },
    };
    int request = 300;
    for (const Case& c : cases) {
        ASSERT_EQ(set(dev, kPage, R"({"Async": true})"), vl_fail);
        ASSERT_TRUE(complete_on_thread(request++, c.reply)) << c.reply;
        const auto got = reports.all();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().first, 35);
        EXPECT_EQ(
            got.back().second, std::string("{\n\t\"Page\" : 429,\n\t\"ParamData\" : ") + c.param_data + "\n}")
            << c.reply;
    }
    EXPECT_EQ(reports.all().size(), std::size(cases));
}

TEST_F(JsonPageTest, ReportGoesToTheDeviceThatStartedTheSet)
{
    device* b = make_device();
    Reports b_reports;
    listen(b, b_reports);
    ASSERT_EQ(set(dev, kPage, R"({"Async": true})"), vl_fail);
    // The object's later calls are for B.
    EXPECT_EQ(query_page(b, Json::Value("{}")).first, vl_success);
    EXPECT_EQ(set(b, kPage, R"({"v": 1})"), vl_success);
    ASSERT_TRUE(complete_on_thread(300, R"({"data": {"result": 0}})"));
    EXPECT_EQ(reports.all().size(), 1u);
    EXPECT_TRUE(b_reports.all().empty());
    // A second completion of the same set reports nothing.
    EXPECT_FALSE(complete_on_thread(300, "{}"));
    EXPECT_EQ(reports.all().size(), 1u);
}

TEST_F(JsonPageTest, DestroyWithASetUnderWayReportsNothing)
{
    device* b = make_device();
    ASSERT_EQ(set(b, kPage, R"({"Async": true})"), vl_fail);
    destroy(b);
    EXPECT_EQ(sdk.async_stops.size(), 1u);
    EXPECT_FALSE(complete_on_thread(300, R"({"data": {"result": 0}})"));

    // A completion racing the destroy: reported before the destroy, or not
    // at all; never to a device that has gone.
    for (int round = 0; round < 20; ++round) {
        device* c = make_device();
        Reports c_reports;
        listen(c, c_reports);
        const int request = sdk.next_json_set;
        ASSERT_EQ(set(c, kPage, R"({"Async": true})"), vl_fail);
        std::atomic<bool> go { false };
        std::thread completion([&] {
            while (!go)
                std::this_thread::yield();
            sdk.complete_json(request, R"({"data": {"result": 0}})");
        });
        go = true;
        destroy(c);
        completion.join();
        EXPECT_LE(c_reports.all().size(), 1u);
    }
}

TEST_F(JsonPageTest, UninitStopsTheSetsUnderWay)
{
    ASSERT_EQ(set(dev, kPage, R"({"Async": true})"), vl_fail);
    param_registry().Clear();
    EXPECT_EQ(sdk.async_stops.size(), 1u);
    EXPECT_FALSE(complete_on_thread(300, "{}"));
    EXPECT_TRUE(reports.all().empty());
}

// A report callback that starts the device's next set: the completion holds
// no lock of the object while it reports.
TEST_F(JsonPageTest, ReportCallbackMayCallTheObjectAgain)
{
    struct Again {
        device* dev;
        int result = 0;
        static void VL_CALL on_report(int, const char*, void* user)
        {
            auto* a = static_cast<Again*>(user);
            a->result = vl_set_param(a->dev, R"({"message": 429, "type": 2000})", R"({"v": 9})");
        }
    } again { dev };
    vl_report_callback_param p { &Again::on_report, &again };
    ASSERT_EQ(vl_cms_register_callback(dev, &p), vl_success);
    ASSERT_EQ(set(dev, kPage, R"({"Async": true})"), vl_fail);
    ASSERT_TRUE(complete_on_thread(300, "{}"));
    // The set is over once its outcome is known: a caller told of it sets
    // again at once, from the report itself or right after it (a set
    // refused there would be lost to a caller that reacts to the report).
    EXPECT_EQ(again.result, vl_success);
    EXPECT_EQ(json_calls("set").size(), 1u);
    EXPECT_FALSE(page().SetUnderWay(dev));
    EXPECT_EQ(set(dev, kPage, R"({"v": 9})"), vl_success);
}

TEST_F(JsonPageTest, ASetStartedFromTheReportIsStoppedWithItsDevice)
{
    struct Again {
        device* dev;
        int result = 0;
        static void VL_CALL on_report(int, const char*, void* user)
        {
            auto* a = static_cast<Again*>(user);
            a->result = vl_set_param(a->dev, R"({"message": 429, "type": 2000})", R"({"Async": true})");
        }
    } again { dev };
    vl_report_callback_param p { &Again::on_report, &again };
    ASSERT_EQ(vl_cms_register_callback(dev, &p), vl_success);
    ASSERT_EQ(set(dev, kPage, R"({"Async": true})"), vl_fail);
    ASSERT_TRUE(complete_on_thread(300, "{}"));
    // Started from the report: under way, and refused while it is.
    EXPECT_EQ(again.result, vl_fail);
    EXPECT_TRUE(page().SetUnderWay(dev));
    EXPECT_EQ(page().SetParam(dev, R"({"v": 1})"), kJsonSetBusy);
    // The device's end stops it: its completion reports nothing.
    destroy(dev);
    dev = nullptr;
    EXPECT_FALSE(complete_on_thread(301, "{}"));
}

} // namespace
