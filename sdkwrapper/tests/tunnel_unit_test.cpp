// The P2P tunnel and the HTTP request on the fake network SDK: the request
// tables as the tunnel record and the request record carry them, the
// tunnel's status reports, the answer's way to the caller, the stops, and
// requests refused before they reach the SDK.
#include "connection_fixture.h"
#include "instances/p2p_tunnel.h"
#include "instances/vl_wrapper_http_client.h"
#include "vl_sdk_wrapper.h"

#include <string>
#include <vector>

namespace tunnel_unit_test
{

namespace
{

using namespace connection_test;

// Takes no lock. The fake SDK calls back within the call that triggers it, and the tests read
// texts right afterwards.
struct Reports {
    std::vector<std::string> texts;
    static void VL_CALL on_report(const char* json, void* user)
    {
        static_cast<Reports*>(user)->texts.emplace_back(json);
    }
};

class Tunnel : public ConnectionTest
{
protected:
    // Starts a tunnel on the fake SDK; the record it passed.
    const fake::Sdk::TunnelStart& started(const char* json)
    {
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(tunnel.start(json, &Reports::on_report, &reports), vl_success) << json;
        EXPECT_FALSE(sdk.tunnel_starts.empty());
        return sdk.tunnel_starts.back();
    }
    // Stopped while the fake SDK is still there.
    void TearDown() override
    {
        tunnel.stop();
        ConnectionTest::TearDown();
    }
    static VLNET_P2P_TUNNEL_STATUS state(int s)
    {
        VLNET_P2P_TUNNEL_STATUS r {};
        r.state = s;
        return r;
    }

    Reports reports;
    // fake::kCalls routes the tunnel's SDK calls to the fake.
    p2p_tunnel tunnel { fake::kCalls };
};

TEST(TunnelRequest, TheProtocolMaskComesFromTheHttpCheckAndTheProtocolText)
{
    struct Case {
        const char* json;
        int mask;
    } cases[] = {
        { R"({"protocol": "https"})", 4 },
        { R"({"protocol": "https,http"})", 6 },
        { R"({"protocol": "http"})", 2 },
        { R"({"protocol": "auto"})", 7 },
        { R"({"protocol": "media"})", 1 },
        { R"({"protocol": "media,https"})", 5 },
        { R"({"protocol": "media https http"})", 7 },
        // None of the words: 0, whatever the HTTP check says.
        { R"({"protocol": "ftp", "enable_http_check": true})", 0 },
        { R"({"protocol": "", "enable_http_check": true})", 0 },
        { R"({"enable_http_check": false})", 1 },
        { R"({"enable_http_check": true})", 7 },
        { R"({"protocol": "https", "enable_http_check": true})", 4 },
        { R"({})", 0 },
        { R"({"protocol": null, "enable_http_check": false})", 1 },
    };
    // The words add bits, media 1, http 2 and https 4, with "auto" giving all three, so
    // "media,https" is 1 + 4 = 5; commas or spaces separate them. Protocol text, when present,
    // decides alone, even when empty or unknown. When it is absent or null, enable_http_check
    // decides: 7 for true, 1 for false. With neither, the mask is 0.
    for (const auto& c : cases) {
        tunnel_request r;
        ASSERT_EQ(read_tunnel_request(c.json, r), vl_success) << c.json;
        EXPECT_EQ(r.protocol_mask, c.mask) << c.json;
    }
}

TEST(TunnelRequest, PortThenMediaPortAndTheLoginTablesNumbers)
{
    struct Case {
        const char* json;
        int port;
        int p2p_type;
    } cases[] = {
        { R"({"port": 80, "media port": 9000})", 80, 0 },
        { R"({"media port": 9000})", 9000, 0 },
        { R"({"port": null, "media port": 9000})", 9000, 0 },
        { R"({})", 0, 0 },
        { R"({"p2p type": "id"})", 0, 1 },
        { R"({"p2p type": "vl"})", 0, 24 },
        { R"({"p2p type": "ip"})", 0, 0 },
        { R"({"p2p type": "no such kind"})", 0, 0 },
    };
    // port wins over media port, and a null port falls back to media port. p2p type maps "id" to 1
    // and "vl" to 24; "ip" or any unknown word gives 0.
    for (const auto& c : cases) {
        tunnel_request r;
        ASSERT_EQ(read_tunnel_request(c.json, r), vl_success) << c.json;
        EXPECT_EQ(r.port, c.port) << c.json;
        EXPECT_EQ(r.p2p_type, c.p2p_type) << c.json;
    }
    // A member of the wrong type fails the whole read, just as text that is not JSON does.
    for (const char* bad :
        { "", "{", R"({"port": "80"})", R"({"enable_http_check": "yes"})", R"({"protocol": {}})" }) {
        tunnel_request r;
        EXPECT_EQ(read_tunnel_request(bad, r), vl_parse_json_error) << bad;
    }
    tunnel_request none;
    // A null text is a parse error, not a crash.
    EXPECT_EQ(read_tunnel_request(nullptr, none), vl_parse_json_error);
}

TEST_F(Tunnel, TheRecordCarriesTheRequestAndTheLabelNamesTheTarget)
{
    const auto& start = started(R"({"ip or id": "VLAB00000011", "port": 80, "p2p type": "id",
        "oem type": "default", "protocol": "http", "enable_http_api_version_check": true,
        "ddns id server addr": "ddns.example"})");
    // The fake records strings as optionals, so a string that was not passed can be told apart
    // from an empty one.
    EXPECT_EQ(start.ip_or_id, std::optional<std::string>("VLAB00000011"));
    EXPECT_EQ(start.record.port, 80);
    EXPECT_EQ(start.record.p2p_type, 1);
    EXPECT_EQ(start.ddns_server, std::optional<std::string>("ddns.example"));
    EXPECT_NE(start.record.status_callback, nullptr);
    // The SDK gets the instance itself as context; the status callback uses it to reach this
    // tunnel.
    EXPECT_EQ(start.record.context, static_cast<base_instance*>(&tunnel));
    EXPECT_EQ(start.record.oem_type, 0);
    // "http" gives mask 2, by the rules checked above.
    EXPECT_EQ(start.record.protocol_mask, 2);
    EXPECT_EQ(start.record.enable_http_api_version_check, 1);
    const auto* tail = start.record.reserved27;
    // Every reserved byte after the named fields must stay zero.
    EXPECT_TRUE(std::all_of(tail, tail + sizeof start.record.reserved27, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(tunnel.active());
    // The label is the ip or id; it prefixes the tunnel's log lines.
    EXPECT_EQ(tunnel.label(), "VLAB00000011");
    EXPECT_TRUE(logged("[VLAB00000011] call <p2p_tunnel start> result:success"));

    // An empty DDNS server is none.
    const auto& plain = started(R"({"ip or id": "192.168.1.11", "ddns id server addr": ""})");
    // An empty "ddns id server addr" is passed as no server at all.
    EXPECT_FALSE(plain.ddns_server.has_value());
    EXPECT_TRUE(logged("[VLAB00000011] call <p2p_tunnel stop> result:success")) << "a restart stops first";
    EXPECT_EQ(tunnel.label(), "192.168.1.11");
}

TEST_F(Tunnel, ARefusedStartOrABadRequestLeavesItAtRest)
{
    // A zero next_tunnel makes the fake SDK's start fail.
    sdk.next_tunnel = 0;
    EXPECT_EQ(tunnel.start(R"({"ip or id": "192.168.1.11"})", &Reports::on_report, &reports), vl_fail);
    EXPECT_FALSE(tunnel.active());
    EXPECT_TRUE(logged("[192.168.1.11] call <p2p_tunnel start> result:fail"));
    // The bad request is refused before it reaches the SDK, so only the first start is recorded.
    EXPECT_EQ(tunnel.start(R"({"port": [80]})", &Reports::on_report, &reports), vl_parse_json_error);
    EXPECT_TRUE(logged("call <p2p_tunnel start> error:vl_parse_json_error"));
    EXPECT_EQ(sdk.tunnel_starts.size(), 1u);
    // No stop was sent, since no tunnel had started.
    EXPECT_TRUE(sdk.tunnel_stops.empty());
}

TEST_F(Tunnel, StatesBecomeStyledReports)
{
    started(R"({"ip or id": "192.168.1.11"})");
    // Each state gives one report: 0 gives "connecting", 2 to 4 give "close", and 1, 5, 100 and -1
    // give an empty status.
    for (int s : { 0, 1, 2, 3, 4, 5, 100, -1 })
        sdk.tunnel_status(state(s));
    const std::vector<std::string> expected = { "connecting", "", "close", "close", "close", "", "", "" };
    ASSERT_EQ(reports.texts.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Json::Value v = json(reports.texts[i]);
        EXPECT_EQ(v["status"].asString(), expected[i]) << reports.texts[i];
        // Only the success state carries info.
        EXPECT_FALSE(v.isMember("info")) << reports.texts[i];
    }
    // The exact text is styled JSON with a newline and a tab indent.
    EXPECT_EQ(reports.texts[0], "{\n\t\"status\" : \"connecting\"\n}");

    reports.texts.clear();
    // State 101 reports "success", and its info copies the five address fields.
    VLNET_P2P_TUNNEL_STATUS open = state(101);
    open.real_ip_or_id = "192.168.1.11";
    open.real_port = 80;
    open.protocol = "http";
    open.ip = "127.0.0.1";
    open.port = 40001;
    sdk.tunnel_status(open);
    // The same state with null strings and zero ports still gives an info member, but an empty
    // object.
    sdk.tunnel_status(state(101));
    ASSERT_EQ(reports.texts.size(), 2u);
    const Json::Value full = json(reports.texts[0]);
    EXPECT_EQ(full["status"].asString(), "success");
    EXPECT_EQ(full["info"], json(R"({"real_ip_or_id": "192.168.1.11", "real_port": 80, "protocol": "http",
        "ip": "127.0.0.1", "port": 40001})"));
    const Json::Value bare = json(reports.texts[1]);
    EXPECT_EQ(bare["status"].asString(), "success");
    EXPECT_TRUE(bare["info"].isObject());
    EXPECT_EQ(bare["info"].size(), 0u);
}

TEST_F(Tunnel, StopEndsTheSdkTunnelAndTheReports)
{
    started(R"({"ip or id": "192.168.1.11"})");
    // Copied, so the callback and its context can still be called after the stop.
    const auto record = sdk.tunnel_starts.back().record;
    EXPECT_EQ(tunnel.stop(), vl_success);
    // Exactly one SDK stop, with 900.
    EXPECT_EQ(sdk.tunnel_stops, std::vector<int> { 900 });
    // The handle is cleared, which makes a second stop do nothing.
    EXPECT_EQ(tunnel.tunnel_handle(), 0);
    EXPECT_TRUE(logged("[192.168.1.11] call <p2p_tunnel stop> result:success"));
    // A report that comes late (it cannot, once the SDK's stop has
    // returned; this is the handler's own guard) reaches no one.
    VLNET_P2P_TUNNEL_STATUS late = state(0);
    late.context = record.context;
    // The handler finds the stopped tunnel through the context and passes nothing on.
    record.status_callback(&late);
    EXPECT_TRUE(reports.texts.empty());
    const size_t lines = log_lines().size();
    EXPECT_EQ(tunnel.stop(), vl_success);
    // A second stop neither logs nor calls the SDK again.
    EXPECT_EQ(log_lines().size(), lines) << "a second stop writes nothing";
    EXPECT_EQ(sdk.tunnel_stops.size(), 1u);
}

class HttpRequest : public ConnectionTest
{
protected:
    void TearDown() override
    {
        // The client stops before the base TearDown.
        client.stop();
        ConnectionTest::TearDown();
    }
    int start(const char* json)
    {
        // param keeps only the pointer, so each test's JSON literal must stay alive for the whole
        // start.
        param.json = json;
        return client.start(&param);
    }
    Reports answers;
    vl_http_client_param param { nullptr, &Reports::on_report, &answers };
    vl_wrapper_http_client client { fake::kCalls };
};

TEST_F(HttpRequest, TheRecordCarriesUrlBodyAndMethod)
{
    struct Case {
        const char* json;
        int method;
        std::optional<std::string> body;
    } cases[] = {
        { R"({"url": "http://127.0.0.1:8080/a", "http_method": "get"})", 0, std::nullopt },
        { R"({"url": "http://127.0.0.1:8080/a", "http_method": "GET"})", 1, std::nullopt },
        { R"({"url": "http://127.0.0.1:8080/a", "http_method": "post", "post_data": "{\"a\": 1}"})", 1,
            std::string("{\"a\": 1}") },
        { R"({"url": "http://127.0.0.1:8080/a", "post_data": null})", 1, std::nullopt },
        { R"({"url": "http://127.0.0.1:8080/a", "post_data": ""})", 1, std::string() },
    };
    // Only the exact word "get" gives method 0; "GET", "post" and no method give 1. A null
    // post_data sends no body, and an empty one sends an empty body.
    for (const auto& c : cases) {
        ASSERT_EQ(start(c.json), vl_success) << c.json;
        const auto& s = sdk.http_starts.back();
        EXPECT_EQ(s.url, std::optional<std::string>("http://127.0.0.1:8080/a"));
        EXPECT_EQ(s.record.method, c.method) << c.json;
        EXPECT_EQ(s.body, c.body) << c.json;
        EXPECT_EQ(s.record.context, static_cast<base_instance*>(&client));
        EXPECT_NE(s.record.answer_callback, nullptr);
    }
    // An HTTP client has no label, so its log prefix is "[]".
    EXPECT_TRUE(logged("[] call <vl_wrapper_http_client start> result:success"));
    // Five starts on one client: each of the last four stopped the one before it.
    EXPECT_EQ(sdk.http_stops.size(), std::size(cases) - 1) << "each restart stopped the one before";
}

TEST_F(HttpRequest, TheAnswerReachesTheCallerUnchangedUntilTheStop)
{
    ASSERT_EQ(start(R"({"url": "http://127.0.0.1/x"})"), vl_success);
    // A null answer is dropped, and the text reaches the caller byte for byte, trailing newline
    // included.
    sdk.http_answer("{\"method\": \"GET\", \"body\": \"\"}\n");
    sdk.http_answer(nullptr);
    ASSERT_EQ(answers.texts, std::vector<std::string> { "{\"method\": \"GET\", \"body\": \"\"}\n" });
    const auto record = sdk.http_starts.back().record;
    EXPECT_EQ(client.stop(), vl_success);
    // Exactly one SDK stop, with 950.
    EXPECT_EQ(sdk.http_stops, std::vector<int> { 950 });
    EXPECT_TRUE(logged("[] call <vl_wrapper_http_client stop> result:success"));
    VLNET_HTTP_ANSWER late { "late", record.context };
    // An answer sent to the stopped client's context reaches no one.
    record.answer_callback(&late);
    EXPECT_EQ(answers.texts.size(), 1u);
}

TEST_F(HttpRequest, TextsOfAnotherTypeAreRefusedWithoutReachingTheSdk)
{
    for (const char* bad : { R"({"url": 5})", R"({"url": ["http://127.0.0.1/"]})",
             R"({"url": "http://127.0.0.1/", "post_data": 5})",
             R"({"url": "http://127.0.0.1/", "post_data": {}})",
             R"({"url": "http://127.0.0.1/", "http_method": {}})", "{" }) {
        EXPECT_EQ(start(bad), vl_parse_json_error) << bad;
        // Through the export: null, and no exception.
        vl_http_client_param p { bad, &Reports::on_report, &answers };
        // The export turns the same refusal into a null return.
        EXPECT_EQ(vl_start_http_client(&p), nullptr) << bad;
    }
    EXPECT_TRUE(logged("[] call <vl_wrapper_http_client start> error:vl_parse_json_error"));
    // A null param is vl_fail, not a parse error.
    EXPECT_EQ(client.start(nullptr), vl_fail);
    // None of the refused starts reached the SDK.
    EXPECT_TRUE(sdk.http_starts.empty());

    // A zero next_http makes the SDK's start fail, and the client stays inactive.
    sdk.next_http = 0;
    EXPECT_EQ(start(R"({"url": "http://127.0.0.1/"})"), vl_fail);
    EXPECT_FALSE(client.active());
    EXPECT_TRUE(logged("[] call <vl_wrapper_http_client start> result:fail"));
}

} // namespace

} // namespace tunnel_unit_test
