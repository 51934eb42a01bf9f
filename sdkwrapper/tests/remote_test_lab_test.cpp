// Remote tests end to end: vl_remote_test through the VLNet stand-in to
// simulated devices, the data blocks the devices received, and their
// replies as the caller's remote-test reports.
#include "lab_session.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace remote_test_lab_test
{

using lab_session::DeviceLab;
using lab_session::parse;
using lab_session::Session;

namespace
{

// The remote-test reports of one device, from the network SDK's thread.
struct Reports {
    // Guards got. on_report appends on the network SDK's thread while the test thread waits on or
    // copies the vector.
    std::mutex lock;
    std::condition_variable changed;
    // Each entry pairs the message number passed to on_report with the parsed JSON, in arrival
    // order.
    std::vector<std::pair<int, Json::Value>> got;

    // Given to vl_remote_test with this object as user. The JSON is parsed before the lock is
    // taken, so the lock covers only the append and the notify.
    static void VL_CALL on_report(int msg, const char* json, void* user)
    {
        auto* r = static_cast<Reports*>(user);
        const Json::Value v = parse(json);
        // Under the lock: a waiter that returns may end the test at once.
        std::lock_guard<std::mutex> hold(r->lock);
        r->got.emplace_back(msg, v);
        r->changed.notify_all();
    }
    // Waits until the total count reaches n, not until n new reports arrive, or until ms passes,
    // and returns false on time-out. A test that runs several commands on one Reports therefore
    // waits for 1, then 2, then 3.
    bool wait(size_t n, int ms = 15000)
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return got.size() >= n; });
    }
    // Returns a copy, so the caller can index it safely while the callback may still append.
    std::vector<std::pair<int, Json::Value>> all()
    {
        std::lock_guard<std::mutex> hold(lock);
        return got;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> hold(lock);
        return got.size();
    }
};

// A logged-in device object, destroyed at the end of the scope.
struct Logged {
    // The destructor body runs before the members are destroyed, so vl_destroy_device runs while
    // session still exists.
    device* dev = vl_create_device();
    Session session;
    ~Logged() { vl_destroy_device(dev); }
};

// Every test in the suite shares the same running lab and its devices. A test that sets switches
// clears them at its end so that later tests start from the defaults.
class RemoteTestLab : public DeviceLab
{
protected:
    // Runs once for the whole suite, not once per test, and starts 16 generated devices.
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "16", "--seed", "7", "--inactive-percent", "0", "--reboot-seconds", "1" });
    }

    // The ASSERT_ macros here return only from this helper, not from the calling test. The helper
    // waits for the session to report "success" and prints the statuses it saw if that never
    // happens.
    static void login(Logged& l, int n)
    {
        ASSERT_EQ(DeviceLab::login(l.dev, l.session, n), vl_success);
        ASSERT_TRUE(l.session.wait_status("success")) << l.session.status_list();
    }
    // The device's remote-test switches; `clear` resets them first.
    static void switches(int n, const std::string& json)
    {
        // The caller passes only the switch values. cmd and device are added here and overwrite
        // any keys of those names in json.
        Json::Value r = parse(json);
        r["cmd"] = "remote_test";
        r["device"] = n;
        sim->must(r);
    }
    static int run(Logged& l, Reports& reports, int command, const std::string& json)
    {
        // Returns only vl_remote_test's immediate result. Any reply arrives later through
        // on_report into reports, which is why each test declares its Reports before the device.
        return vl_remote_test(l.dev, command, json.c_str(), &Reports::on_report, &reports);
    }
    // The REMOTE_TEST entries device n received since the last call.
    static std::vector<Json::Value> received(int n) { return takeReceived(n, "REMOTE_TEST"); }
};

TEST_F(RemoteTestLab, WifiScanListsTheDevicesNetworks)
{
    const int n = first("ipc");
    // clear drops switches left from earlier runs. The third network gives only an ssid and an
    // rssi.
    switches(n,
        R"({"clear": true, "wifi": [{"ssid": "north", "mac": "02:00:00:00:00:0a", "security": "WPA2", "rssi": -40},
            {"ssid": "south", "security": "OPEN", "rssi": -70}, {"ssid": "east", "rssi": -80}]})");
    Reports reports; // outlives the device, whose logout ends its replies
    Logged l;
    login(l, n);
    ASSERT_EQ(run(l, reports, 420, "{}"), vl_success);
    ASSERT_TRUE(reports.wait(1));
    Json::Value r = reports.all()[0].second;
    EXPECT_EQ(reports.all()[0].first, 420);
    EXPECT_EQ(r["COUNT"].asInt(), 3);
    ASSERT_EQ(r["DATA"].size(), 3u);
    EXPECT_EQ(r["DATA"][0]["ssid"].asString(), "north");
    EXPECT_EQ(r["DATA"][0]["mac"].asString(), "02:00:00:00:00:0a");
    EXPECT_EQ(r["DATA"][0]["security"].asString(), "WPA2");
    EXPECT_EQ(r["DATA"][0]["rssi"].asInt(), -40);
    EXPECT_EQ(r["DATA"][2]["ssid"].asString(), "east");

    // A reply of 600 bytes holds two whole entries; one of no bytes none.
    switches(n, R"({"lengths": {"420": 600}})");
    ASSERT_EQ(run(l, reports, 420, "{}"), vl_success);
    // reports is cumulative here, so the second reply is awaited as the second entry.
    ASSERT_TRUE(reports.wait(2));
    EXPECT_EQ(reports.all()[1].second["COUNT"].asInt(), 2);
    switches(n, R"({"lengths": {"420": 0}})");
    ASSERT_EQ(run(l, reports, 420, "{}"), vl_success);
    ASSERT_TRUE(reports.wait(3));
    // A reply of no bytes still produces a report, with COUNT 0 and an empty DATA.
    EXPECT_EQ(vljson::write_compact(reports.all()[2].second), R"({"COUNT":0,"DATA":[]})");
    switches(n, R"({"clear": true})");
}

TEST_F(RemoteTestLab, DiskFormatReportsProgressToCompletion)
{
    const int n = first("nvr");
    switches(n, R"({"clear": true, "format_step_ms": 20})");
    Reports reports; // outlives the device, whose logout ends its replies
    Logged l;
    login(l, n);
    // HddBitmap 4 is binary 100, with only bit 2 set. The reports carry HddNO 2, the bit's index.
    ASSERT_EQ(run(l, reports, 309, R"({"HddBitmap": 4, "ChBitmap": 1})"), vl_success);
    // Five reports are awaited: progress from 0 to 100 in steps of 25, each one checked below.
    ASSERT_TRUE(reports.wait(5));
    const auto got = reports.all();
    std::vector<int> percents;
    for (const auto& [msg, r] : got) {
        EXPECT_EQ(msg, 309);
        EXPECT_EQ(r["HddNO"].asInt(), 2);
        percents.push_back(r["Process"].asInt());
    }
    EXPECT_EQ(percents, (std::vector<int> { 0, 25, 50, 75, 100 }));
    EXPECT_EQ(got.back().second["State"].asInt(), 1) << "done";
    EXPECT_EQ(got.front().second["State"].asInt(), 0);
    const auto seen = received(n);
    ASSERT_EQ(seen.size(), 1u);
    // 10000 ms is the time-out the unit test's table gives command 309.
    EXPECT_EQ(seen[0]["timeout"].asInt(), 10000);
    EXPECT_EQ(seen[0]["fields"]["HddBitmap"].asUInt(), 4u);
}

TEST_F(RemoteTestLab, RequestLayoutsAsTheDeviceReceivedThem)
{
    const int n = first("nvr", 1);
    switches(n, R"({"clear": true, "email_delay_ms": 0})");
    Reports reports; // outlives the device, whose logout ends its replies
    Logged l;
    login(l, n);
    // Drops the entries received during login, so that seen below holds only this test's six
    // requests.
    received(n);
    // 200 characters exceed both SMTP fields: 128 bytes in 427's block and 36 in 301's, as the
    // checks below show.
    const std::string smtp(200, 'x');
    const std::string mail = R"({"SMTP": ")" + smtp + R"(", "RecvEmail": "desk@lab", "Port": 25})";
    struct Case {
        int command;
        std::string json;
        int result;
    };
    const Case cases[] = { { 427, mail, vl_success }, { 301, mail, vl_success }, { 723, "{}", vl_success },
        { 723, R"({"channel": 33})", vl_success }, { 710, R"({"startTime": "2024-05-07"})", vl_success },
        { 999, R"({"anything": 1})", vl_fail } };
    for (const Case& c : cases)
        EXPECT_EQ(run(l, reports, c.command, c.json), c.result) << c.command;
    const auto seen = received(n);
    // The failed 999 still counts. An unknown command reaches the device as an all-zero request.
    ASSERT_EQ(seen.size(), 6u);

    EXPECT_EQ(seen[0]["command"].asInt(), 427);
    EXPECT_EQ(seen[0]["size"].asInt(), 1044);
    EXPECT_EQ(seen[0]["timeout"].asInt(), 60000);
    EXPECT_EQ(seen[0]["fields"]["SMTP"].asString(), smtp.substr(0, 128));
    EXPECT_EQ(seen[0]["fields"]["RecvEmail"].asString(), "desk@lab");
    // RecvEmail is written a second time as the first entry of the RecvEmail list.
    EXPECT_EQ(seen[0]["fields"]["RecvEmail_0"].asString(), "desk@lab");
    // data is hex text with two characters per byte. Characters 8 to 15 are bytes 4 to 7, where
    // the SMTP field starts, and each holds 'x' (0x78).
    EXPECT_EQ(seen[0]["data"].asString().substr(8, 8), "78787878") << "the text right after the port";
    EXPECT_EQ(seen[1]["size"].asInt(), 308);
    EXPECT_EQ(seen[1]["fields"]["SMTP"].asString(), smtp.substr(0, 36));
    EXPECT_EQ(seen[1]["fields"]["RecvEmail_0"].asString(), "desk@lab");

    // With no channel, all eight mask words are all ones. Channel 33 selects word 33 / 32 = 1 and
    // bit 33 % 32 = 1, giving 2.
    for (unsigned w = 0; w < 8; ++w) {
        EXPECT_EQ(seen[2]["fields"]["mask"][w].asUInt(), 0xFFFFFFFFu) << w;
        EXPECT_EQ(seen[3]["fields"]["mask"][w].asUInt(), w == 1 ? 2u : 0xFFFFFFFFu) << w;
    }
    EXPECT_EQ(seen[4]["fields"]["year"].asInt(), 2024);
    EXPECT_EQ(seen[4]["fields"]["month"].asInt(), 5);
    EXPECT_EQ(seen[4]["fields"]["day"].asInt(), 7);
    EXPECT_EQ(seen[5]["command"].asInt(), 0) << "an unknown command goes as the all-zero request";
    EXPECT_EQ(seen[5]["size"].asInt(), 0);
    EXPECT_EQ(seen[5]["result"].asInt(), -4);
    // Five replies, not six: the unknown 999 request brings none.
    EXPECT_TRUE(reports.wait(5)) << "the two e-mail tests, both PIR queries, the statistics";
}

TEST_F(RemoteTestLab, EachCommandsReply)
{
    const int n = first("nvr", 2);
    const int other = first("ipc", 1);
    switches(n, R"({"clear": true, "total_bandwidth": 1000000000, "used_bandwidth": 250000000})");
    // A deque keeps references to existing elements valid across emplace_back. Each callback's
    // Reports therefore stays where it is while later cases add more.
    std::deque<Reports> kept; // one per test, outliving the device
    Logged l;
    login(l, n);
    struct Case {
        int command;
        std::string json;
        std::function<void(const Json::Value&)> check;
    };
    // An address held by another lab device makes 365 report ipValid 0, and an unused one reports
    // 1.
    const std::string otherIp = state(other)["network"]["ip"].asString();
    const Case cases[] = {
        { 425, "{}",
            [](const Json::Value& r) {
                EXPECT_TRUE(r["TotalBandWidth"].isDouble());
                // The values equal the switches set above, and they come back as doubles.
                EXPECT_EQ(r["TotalBandWidth"].asDouble(), 1e9);
                EXPECT_EQ(r["UsedBandWidth"].asDouble(), 2.5e8);
            } },
        { 365, R"({"IP": ")" + otherIp + R"("})",
            [](const Json::Value& r) { EXPECT_EQ(r["ipValid"].asUInt(), 0u); } },
        { 365, R"({"IP": "192.168.200.77"})",
            [](const Json::Value& r) { EXPECT_EQ(r["ipValid"].asUInt(), 1u); } },
        { 321, R"({"RetMsgInfo": "hello"})",
            [](const Json::Value& r) {
                EXPECT_EQ(r["RetMsg"], "hello");
                EXPECT_EQ(r["InfoFlag"], 1);
            } },
        { 302, R"({"HostName": ""})",
            [](const Json::Value& r) {
                EXPECT_EQ(r["RetVal"], -1);
                EXPECT_EQ(r["RetMsg"], "no host name");
            } },
        { 421, R"({"ssid": "lab-guest"})", [](const Json::Value& r) { EXPECT_EQ(r["RetVal"], 0); } },
        { 421, R"({"ssid": "lab-office"})", [](const Json::Value& r) { EXPECT_EQ(r["RetMsg"], "no key"); } },
        { 336, "{}",
            [](const Json::Value& r) {
                EXPECT_EQ(r["SplitMode"].asUInt(), 4u);
                EXPECT_EQ(r["ChnList"].size(), 32u);
                EXPECT_EQ(r["ChnList"][0].asUInt(), 1u);
            } },
        { 337, R"({"ReqType": 3, "ReqSubType": 4})",
            [](const Json::Value& r) {
                EXPECT_EQ(r["MainType"].asUInt(), 3u);
                EXPECT_EQ(r["SubType"].asUInt(), 4u);
            } },
        { 366, "{}", [](const Json::Value& r) { EXPECT_EQ(vljson::write_compact(r), "{}"); } },
        { 403, "{}", [](const Json::Value& r) { EXPECT_EQ(r["RetMsg"], "ok"); } },
        { 422, R"({"channel": 9999})", [](const Json::Value& r) { EXPECT_EQ(r["ErrorCode"], 1); } },
        { 436, R"({"subType": 0, "type": 2})",
            [](const Json::Value& r) {
                EXPECT_EQ(r["alg_num"], 3);
                EXPECT_EQ(r["statusParam"][1]["alg_list"], "lcd");
            } },
        { 436, R"({"subType": 1, "type": 3, "algParam": "{}"})",
            [](const Json::Value& r) {
                EXPECT_EQ(r["subType"].asUInt(), 1u);
                // The parameter sent with a set is not echoed in the reply.
                EXPECT_FALSE(r.isMember("algParam"));
            } },
        { 438, "{}", [](const Json::Value& r) { EXPECT_EQ(r["RetVal"].asUInt(), 1u); } },
        { 626, "{}", [](const Json::Value& r) { EXPECT_EQ(r["status"], 0); } },
        { 710, R"({"startTime": "2024-05-07", "channel": 2, "alarmType": 1})",
            [](const Json::Value& r) {
                EXPECT_EQ(r["channel"].asUInt(), 2u);
                EXPECT_EQ(r["alarmType"].asUInt(), 1u);
                EXPECT_EQ(r["report"].size(), 32u);
                EXPECT_EQ(r["report"][0]["item"], 7) << "(day + 0) % 17";
            } },
        { 723, R"({"channel": 1})",
            [](const Json::Value& r) {
                EXPECT_EQ(r["PirFlag"].size(), 1u);
                EXPECT_EQ(r["PIRTestEnable"][0].asUInt(), 1u);
            } },
    };
    // Each case gets a fresh Reports, so wait(1) and all()[0] refer to this case's reply alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Reports& reports = kept.emplace_back();
        ASSERT_EQ(run(l, reports, c.command, c.json), vl_success);
        ASSERT_TRUE(reports.wait(1));
        EXPECT_EQ(reports.all()[0].first, c.command);
        c.check(reports.all()[0].second);
    }

    // PIR records whose length word describes none.
    for (const char* length : { "0", "-4" }) {
        SCOPED_TRACE(length);
        // Builds, for example, {"pir_record_length": -4}. A zero or negative length word yields
        // empty arrays rather than records.
        switches(n, std::string(R"({"pir_record_length": )") + length + "}");
        Reports& reports = kept.emplace_back();
        ASSERT_EQ(run(l, reports, 723, "{}"), vl_success);
        ASSERT_TRUE(reports.wait(1));
        EXPECT_EQ(vljson::write_compact(reports.all()[0].second),
            R"({"PIRTestEnable":[],"PirFlag":[],"SensitivityMode":[]})");
    }
    // Restores the defaults for the tests that run later on the shared lab.
    switches(n, R"({"clear": true})");
}

TEST_F(RemoteTestLab, RebootDropsTheLoginWhichComesBack)
{
    const int n = first("ipc", 2);
    Reports reports;
    Logged l;
    login(l, n);
    // The boot count before the request shows below that the device really restarted.
    const int boots = state(n)["boots"].asInt();
    received(n);
    // The unit test's table gives 303 no data block and a time-out of 0.
    ASSERT_EQ(run(l, reports, 303, "{}"), vl_success);
    // Waits up to 20000 ms for the second "success", the login that comes back after the reboot.
    ASSERT_TRUE(l.session.wait_status("success", 2, 20000)) << l.session.status_list();
    const auto statuses = l.session.status_texts();
    EXPECT_GT(statuses.size(), 2u) << "the drop is reported between the two logins";
    // The status just before the last "success" is the drop between the two logins.
    EXPECT_NE(statuses[statuses.size() - 2], "success");
    EXPECT_GT(state(n)["boots"].asInt(), boots);
    const auto seen = received(n);
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(seen[0]["command"].asInt(), 303);
    EXPECT_EQ(seen[0]["size"].asInt(), 0);
    EXPECT_EQ(seen[0]["timeout"].asInt(), 0);
    // The request was sent, yet the reboot brings no report.
    EXPECT_EQ(reports.size(), 0u) << "a reboot brings no reply";
}

TEST_F(RemoteTestLab, AStopEndsTheLastEmailTestOnly)
{
    const int n = first("ipc", 3);
    Reports reports;
    Logged l;
    login(l, n);
    received(n);
    // The first e-mail test replies after 300 ms. The second is then set to 600000 ms, so it
    // cannot reply during the test.
    switches(n, R"({"clear": true, "email_delay_ms": 300})");
    ASSERT_EQ(run(l, reports, 413, R"({"SMTP": "smtp.lab", "RecvEmail": "a@lab"})"), vl_success);
    switches(n, R"({"email_delay_ms": 600000})");
    ASSERT_EQ(run(l, reports, 413, R"({"SMTP": "smtp.lab", "RecvEmail": "a@lab"})"), vl_success);
    // 412 stops only the most recently started test, the second 413, as the single stop entry
    // shows.
    ASSERT_EQ(run(l, reports, 412, "{}"), vl_success);
    const auto stops = takeReceived(n, "REMOTE_TEST_STOP");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_TRUE(stops[0]["stopped"].asBool());
    // The first test, left running, still sends its reply after its delay.
    ASSERT_TRUE(reports.wait(1)) << "the first test still replies";
    EXPECT_EQ(reports.all()[0].first, 413);
    EXPECT_EQ(reports.all()[0].second["RetVal"].asInt(), 0);
    EXPECT_EQ(reports.all()[0].second["RetMsg"].asString(), "test mail sent");
    switches(n, R"({"clear": true})");
}

TEST_F(RemoteTestLab, ADestroyedDeviceGetsNoLateReply)
{
    const int gone = first("ipc", 4);
    const int kept = first("ipc", 5);
    // The gone device replies after 200 ms, and the kept one starts later and replies after 400
    // ms. By the time kept has replied, gone's reply would already have been delivered.
    switches(gone, R"({"clear": true, "email_delay_ms": 200})");
    switches(kept, R"({"clear": true, "email_delay_ms": 400})");
    Reports lateReports, reports;
    {
        Logged l;
        login(l, gone);
        // The scope ends here, so the device is destroyed before its 200 ms reply comes.
        ASSERT_EQ(run(l, lateReports, 301, R"({"SMTP": "smtp.lab", "RecvEmail": "a@lab"})"), vl_success);
    }
    // A test that starts later and replies later than the destroyed one
    // would have.
    Logged k;
    login(k, kept);
    ASSERT_EQ(run(k, reports, 301, R"({"SMTP": "smtp.lab", "RecvEmail": "a@lab"})"), vl_success);
    ASSERT_TRUE(reports.wait(1));
    // Nothing reached lateReports, even though its device's test ran.
    EXPECT_EQ(lateReports.size(), 0u);
    switches(gone, R"({"clear": true})");
    switches(kept, R"({"clear": true})");
}

} // namespace

} // namespace remote_test_lab_test
