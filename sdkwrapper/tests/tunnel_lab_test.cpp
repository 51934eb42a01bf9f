// The P2P tunnel and the HTTP request through the wrapper's exports against
// simulated devices: a tunnel by P2P id reports "connecting", then
// "success" with the local port, which reaches the device's web interface;
// its stop reports nothing more and closes the port; GET and POST requests
// get the device's answer; a URL outside the allowed networks starts
// nothing.
#include "lab_session.h"
#include "support/poll.h"

#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <string>
#include <vector>

namespace tunnel_lab_test
{

namespace
{

using lab_session::parse;

// Collects callback texts that arrive on another thread; the condition variable lets a test block
// until a given number has come.
struct Texts {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen;
    static void VL_CALL on_text(const char* json, void* user)
    {
        auto* t = static_cast<Texts*>(user);
        std::lock_guard<std::mutex> hold(t->lock);
        t->seen.emplace_back(json);
        // Notified under the lock after the push, so a waiter re-checks the size and sees the new
        // text.
        t->changed.notify_all();
    }
    // Waits until `count` texts came; false after a generous bound.
    bool wait(size_t count)
    {
        std::unique_lock<std::mutex> hold(lock);
        // The predicate is checked again on each wake, so a spurious wakeup does not end the wait
        // early.
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return seen.size() >= count; });
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> hold(lock);
        // Returns a copy, so callers can index it without holding the lock.
        return seen;
    }
};

class TunnelLab : public lab_session::DeviceLab
{
protected:
    static void SetUpTestSuite()
    {
        // Three devices, all active and none ONVIF; the tests address them as 1 and 2.
        startLab(
            vltest::kPatientTimes, { "--generate", "3", "--inactive-percent", "0", "--onvif-percent", "0" });
    }
};

TEST_F(TunnelLab, ATunnelByP2pIdReachesTheWebInterfaceUntilItsStop)
{
    const Json::Value dev = state(2);
    Json::Value request(Json::objectValue);
    // The tunnel is asked for by the device's P2P id, not by its address.
    request["ip or id"] = dev["p2p_id"];
    request["p2p type"] = "id";
    request["protocol"] = "http";
    Texts reports;
    const std::string json = vljson::write_styled(request);
    base_instance* tunnel = vl_start_p2p_tunnel(json.c_str(), &Texts::on_text, &reports);
    ASSERT_NE(tunnel, nullptr);
    // Reports come from the tunnel's thread, so the test waits for both: "connecting" and then the
    // open state.
    ASSERT_TRUE(reports.wait(2));
    const auto seen = reports.all();
    EXPECT_EQ(parse(seen[0])["status"].asString(), "connecting");
    const Json::Value open = parse(seen[1]);
    ASSERT_EQ(open["status"].asString(), "success") << seen[1];
    EXPECT_EQ(open["info"]["real_ip_or_id"], dev["network"]["ip"]);
    // The tunnel resolved the id to the device's own address and web port.
    EXPECT_EQ(open["info"]["real_port"], dev["network"]["web_port"]);
    EXPECT_EQ(open["info"]["protocol"].asString(), "http");
    EXPECT_EQ(open["info"]["ip"].asString(), "127.0.0.1");
    const int port = open["info"]["port"].asInt();
    // The local end listens on loopback at a port the tunnel chose.
    ASSERT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    auto answer = client.Get("/API/Test/Echo");
    ASSERT_TRUE(answer);
    EXPECT_EQ(parse(answer->body)["data"]["method"].asString(), "GET");
    // The device saw it as a request to its own web interface.
    EXPECT_TRUE(vltest::pollUntil([&] { return !takeReceived(2, "/API/Test/Echo").empty(); }));

    EXPECT_EQ(vl_stop_p2p_tunnel(tunnel), vl_success);
    httplib::Client after("127.0.0.1", port);
    // After the stop, a new connection to the same port must fail within the 5 s connect timeout.
    after.set_connection_timeout(5, 0);
    EXPECT_FALSE(after.Get("/API/Test/Echo")) << "the port closed with the tunnel";
    EXPECT_EQ(reports.all().size(), 2u) << "no state after the stop";
}

TEST_F(TunnelLab, HttpGetAndPostGetTheDevicesAnswer)
{
    const Json::Value dev = state(1);
    // The URL goes straight to the device's address and web port, with no tunnel.
    const std::string url = "http://" + dev["network"]["ip"].asString() + ":"
        + std::to_string(dev["network"]["web_port"].asUInt()) + "/API/Test/Echo";
    struct Case {
        const char* method;
        const char* body; // null: none
        const char* seen_method;
        const char* seen_body;
    } cases[] = {
        { "get", nullptr, "GET", "" },
        { "post", "{\"channel\": 3}", "POST", "{\"channel\": 3}" },
    };
    // The lowercase method names in the requests still reach the device as GET and POST.
    for (const auto& c : cases) {
        Json::Value request(Json::objectValue);
        request["url"] = url;
        request["http_method"] = c.method;
        // With no body given, post_data is left out of the request entirely.
        if (c.body)
            request["post_data"] = c.body;
        const std::string json = vljson::write_styled(request);
        Texts answers;
        vl_http_client_param param { json.c_str(), &Texts::on_text, &answers };
        base_instance* http = vl_start_http_client(&param);
        ASSERT_NE(http, nullptr) << json;
        ASSERT_TRUE(answers.wait(1));
        const Json::Value data = parse(answers.all()[0])["data"];
        EXPECT_EQ(data["method"].asString(), c.seen_method);
        EXPECT_EQ(data["body"].asString(), c.seen_body);
        EXPECT_EQ(vl_stop_http_client(http), vl_success);
        // The stop adds no further text after the single answer.
        EXPECT_EQ(answers.all().size(), 1u);
    }
}

TEST_F(TunnelLab, NothingStartsOutsideTheAllowedNetworks)
{
    Texts texts;
    vl_http_client_param param { R"({"url": "http://10.20.30.40/API/Test/Echo", "http_method": "get"})",
        &Texts::on_text, &texts };
    EXPECT_EQ(vl_start_http_client(&param), nullptr);
    EXPECT_EQ(
        vl_start_p2p_tunnel(R"({"ip or id": "10.20.30.40", "port": 80})", &Texts::on_text, &texts), nullptr);
    // Neither refused start called the callback.
    EXPECT_TRUE(texts.all().empty());
}

} // namespace

} // namespace tunnel_lab_test
