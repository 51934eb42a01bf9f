// The firmware upgrade with the fake network SDK: what a request becomes in
// the upgrade record (file type, channel masks, sleep time), the starts
// that fail before the network SDK is asked, the status reports as the
// fake plays them, the active flag around the start, and the stop.
#include "connection_fixture.h"
#include "core/device.h"
#include "instances/upgrade.h"
#include "vl_sdk_wrapper.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace upgrade_unit_test
{

namespace
{

struct Reports {
    std::vector<std::string> texts;
    std::vector<int> reserved;
    // Matches the status callback the upgrade export takes: each call appends the text and the
    // reserved value, so `texts` and `reserved` grow in step, one entry per report. A null text is
    // stored as "(null)" so a missing report fails a comparison instead of crashing the test.
    static void VL_CALL on_status(const char* json, int reserved, void* user)
    {
        auto* r = static_cast<Reports*>(user);
        r->texts.emplace_back(json ? json : "(null)");
        r->reserved.push_back(reserved);
    }
};

class UpgradeTest : public LoggedInDeviceTest
{
protected:
    // Goes through the exported C entry point with `reports` as the user pointer; returns the
    // instance, or nullptr when any step of the start refuses.
    base_instance* start(const std::string& json)
    {
        return vl_start_upgrade(dev.get(), json.c_str(), &Reports::on_status, &reports);
    }

    Reports reports;
};

std::string styled(const Json::Value& v)
{
    return base_instance::write_styled(v);
}

} // namespace

TEST_F(UpgradeTest, TheRecordCarriesTheFileTypeTheMasksAndTheSleepTime)
{
    struct Case {
        const char* request;
        int32_t file_type;
        uint32_t mask; // word 0
        std::vector<std::pair<int, uint32_t>> extended; // word, bits
        int32_t sleep = 0;
    };
    // Channels map to word channel/32, bit channel%32: "1 2 33" sets bits 1 and 2 of word 0 (0x6)
    // and bit 1 of word 1 (0x2); "0 543 64" sets bit 0 of word 0, bit 0 of word 2 and bit 31 of
    // word 16. Text after a number ("7x") still yields channel 7 (0x80), and a bare integer (31)
    // is accepted as well as a string.
    const Case cases[] = {
        { R"({"file name": "/fw/a.bin", "file type": "vl ipc", "channel": "1 2 33", "sleep time": 7})", 5,
            0x6u, { { 1, 0x2u } }, 7 },
        { R"({"file name": "/fw/a.bin", "file type": "vl ipc", "channel": "3 "})", 5, 0x9u, {} },
        { R"({"file name": "/fw/a.bin", "file type": "dorvex ipc", "channel": 31})", 4, 0x80000000u, {} },
        { R"({"file name": "/fw/a.bin", "file type": "vl ipc", "channel": "0 543 64"})", 5, 0x1u,
            { { 2, 0x1u }, { 16, 0x80000000u } } },
        { R"({"file name": "/fw/a.bin", "file type": "vl ipc", "channel": "7x"})", 5, 0x80u, {} },
        // The channel is no business of the other kinds.
        { R"({"file name": "/fw/a.bin", "file type": "normal", "channel": "all"})", 3, 0, {} },
        { R"({"file name": "/fw/a.bin", "file type": "normal", "channel": "-2"})", 3, 0, {} },
        { R"({"file name": "/fw/a.bin", "file type": "dvx"})", 6, 0, {} },
        { R"({"file name": "/fw/a.bin", "file type": "srp6", "sleep time": -1})", 7, 0, {}, -1 },
    };
    // Each case starts and stops its own upgrade, so `sdk.last_upgrade()` always describes the
    // current case's record.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        base_instance* u = start(c.request);
        ASSERT_NE(u, nullptr);
        EXPECT_TRUE(u->active());
        const auto s = sdk.last_upgrade();
        EXPECT_EQ(s.handle, dev->login_handle());
        EXPECT_EQ(s.file, std::optional<std::string>("/fw/a.bin"));
        EXPECT_EQ(s.record.file_type, c.file_type);
        // The handler gets the instance back through `user`; a record with another context would
        // route status reports to the wrong instance.
        EXPECT_EQ(s.record.user, u) << "the instance is the handler's context";
        EXPECT_NE(s.record.callback, nullptr);
        EXPECT_EQ(s.record.channel_mask, c.mask);
        // Word 0 of this array stays zero: the test expects channels 0..31 only in `channel_mask`,
        // and `channel_mask_ex` is indexed from word 1 upward by the same channel/32 rule.
        uint32_t extended[VLNET_UPGRADE_MASK_WORDS] = {};
        for (const auto& [word, bits] : c.extended)
            extended[word] = bits;
        EXPECT_EQ(std::memcmp(s.record.channel_mask_ex, extended, sizeof extended), 0);
        EXPECT_EQ(s.record.sleep_time, c.sleep);
        EXPECT_EQ(s.record.length, 0u) << "no image in memory: the network SDK reads the file";
        EXPECT_EQ(s.record.data, nullptr);
        // The stop also lets the log checks below find both the start and the stop line.
        EXPECT_EQ(vl_stop_upgrade(u), vl_success);
    }
    EXPECT_TRUE(logged("[nvr-1] call <upgrade start> result:success"));
    EXPECT_TRUE(logged("[nvr-1] call <upgrade stop> result:success"));
}

TEST_F(UpgradeTest, StartsRefusedBeforeTheNetworkSdkIsAsked)
{
    struct Case {
        const char* request;
        int result; // of the instance's start
        bool logged; // the parse-error line
    };
    // Unknown file types fail with vl_fail, missing or unusable names or channels with
    // vl_invalid_argument, and mistyped or truncated JSON with vl_parse_json_error, the only kind
    // that writes the parse-error line. Channel 544 would need word 17, past the last word the
    // masks hold.
    const Case cases[] = {
        { R"({"file name": "a.bin", "file type": "ipc"})", vl_fail, false },
        { R"({"file name": "a.bin"})", vl_fail, false },
        { R"({"file name": "a.bin", "file type": "Normal"})", vl_fail, false },
        { R"({"file type": "vl ipc", "channel": "all"})", vl_invalid_argument, false },
        { R"({"file type": "vl ipc", "channel": ""})", vl_invalid_argument, false },
        { R"({"file type": "dorvex ipc"})", vl_invalid_argument, false },
        // A channel that has no place in the masks.
        { R"({"file type": "vl ipc", "channel": "544"})", vl_invalid_argument, false },
        { R"({"file type": "vl ipc", "channel": "1 -2"})", vl_invalid_argument, false },
        { R"({"file type": "vl ipc", "channel": "99999999999999999999"})", vl_invalid_argument, false },
        { R"({"file type": "normal", "sleep time": "long"})", vl_parse_json_error, true },
        { R"({"file type": ["normal"]})", vl_parse_json_error, true },
        { "{\"file type\": ", vl_parse_json_error, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        {
            // The log is shared with other threads, so it is cleared under its lock; clearing per
            // case keeps one case's lines from satisfying the next case's checks.
            std::lock_guard<std::mutex> hold(connection_test::g_log_lock);
            connection_test::g_log.clear();
        }
        // A bare instance exposes its start result code, which the export hides behind nullptr.
        upgrade u(dev.get(), dev->conn());
        EXPECT_EQ(u.start(c.request, &Reports::on_status, &reports), c.result);
        EXPECT_FALSE(u.active());
        EXPECT_EQ(logged("[nvr-1] call <upgrade start> error:vl_parse_json_error"), c.logged);
        EXPECT_FALSE(logged("call <upgrade start> result")) << "no start line";
        // The export must refuse the same request too, leaving no instance behind.
        EXPECT_EQ(start(c.request), nullptr);
    }
    EXPECT_TRUE(sdk.upgrade_starts.empty()) << "nothing reached the network SDK";
    EXPECT_EQ(dev->instance_count(), 0u);

    // Here the request is valid but the network SDK refuses: exactly one call reaches it, the
    // failure is logged as a result line, and the device still keeps no instance.
    sdk.refuse_upgrade = true;
    EXPECT_EQ(start(R"({"file name": "a.bin", "file type": "normal"})"), nullptr);
    EXPECT_TRUE(logged("[nvr-1] call <upgrade start> result:fail"));
    EXPECT_EQ(sdk.upgrade_starts.size(), 1u);
    EXPECT_EQ(dev->instance_count(), 0u);
    EXPECT_EQ(
        vl_start_upgrade(nullptr, R"({"file type": "normal"})", &Reports::on_status, &reports), nullptr);
}

TEST_F(UpgradeTest, StatusReports)
{
    // The camera report's percent is a signed byte, so 200 is stored as -56 and 0xFF as -1.
    const auto camera = [](int32_t channel, uint8_t state, uint8_t percent) {
        VLNET_UPGRADE_IPC_REPORT r {};
        r.channel = channel;
        r.state = state;
        r.percent = int8_t(percent);
        return r;
    };
    // -1 stands for "absent": a percent or channel of -1 leaves that member out of the expected
    // text, which is why a 0xFF percent and a -1 channel produce no member.
    const auto text = [](const char* status, int percent = -1, int channel = -1) {
        Json::Value v(Json::objectValue);
        v["status"] = status;
        if (percent != -1)
            v["percent"] = percent;
        if (channel != -1)
            v["channel"] = channel;
        return styled(v);
    };
    struct Case {
        uint32_t code;
        intptr_t value; // the data of every code but 402
        std::optional<VLNET_UPGRADE_IPC_REPORT> report;
        std::string expected;
    };
    // Codes 400 and 401 both fall to "unknown error", as does any camera state other than 0, 1,
    // 254 and 255.
    const Case cases[] = {
        { 390, 0, {}, text("upgrade close") },
        { 391, 0, {}, text("upgrade ok") },
        { 392, 0, {}, text("read file error") },
        { 393, 0, {}, text("invalid file") },
        { 394, 42, {}, text("percent", 42) },
        { 394, -1, {}, text("percent") },
        { 395, 0, {}, text("version error") },
        { 396, 0, {}, text("upgrading") },
        { 397, 0, {}, text("version same") },
        { 398, 0, {}, text("language error") },
        { 399, 0, {}, text("user interface") },
        { 764, 0, {}, text("write flash progress") },
        { 400, 0, {}, text("unknown error") },
        { 401, 0, {}, text("unknown error") },
        { 402, 0, camera(3, 0, 200), text("ipc upgrade percent", -56, 3) },
        { 402, 0, camera(3, 0, 55), text("ipc upgrade percent", 55, 3) },
        { 402, 0, camera(3, 0, 0xFF), text("ipc upgrade percent", -1, 3) },
        { 402, 0, camera(33, 1, 100), text("ipc upgrade success", -1, 33) },
        { 402, 0, camera(4, 254, 0), text("ipc upgrade error", -1, 4) },
        { 402, 0, camera(4, 255, 0), text("ipc upgrade fail", -1, 4) },
        { 402, 0, camera(4, 7, 0), text("ipc upgrade unknown error", -1, 4) },
        { 402, 0, camera(-1, 1, 0), text("ipc upgrade success") },
    };
    base_instance* u = start(R"({"file name": "a.bin", "file type": "vl ipc", "channel": "3 4 33"})");
    ASSERT_NE(u, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        reports.texts.clear();
        VLNET_UPGRADE_IPC_REPORT report = c.report.value_or(VLNET_UPGRADE_IPC_REPORT {});
        // Code 402 passes a pointer to the camera report; every other code passes its value cast
        // into the data pointer, as code 394 does with its percent.
        void* data = c.report ? static_cast<void*>(&report) : reinterpret_cast<void*>(c.value);
        sdk.upgrade_status(c.code, data);
        ASSERT_EQ(reports.texts.size(), 1u);
        EXPECT_EQ(reports.texts[0], c.expected);
    }
    // Only the last case's text is left, because the loop clears the texts each time.
    EXPECT_EQ(reports.texts.size(), 1u);
    // `reserved` is never cleared, so it holds exactly one entry per case, each of them 0.
    EXPECT_EQ(reports.reserved, std::vector<int>(std::size(cases), 0)) << "reserved is always 0";
    // The members in the styled writer's order.
    VLNET_UPGRADE_IPC_REPORT report = camera(9, 0, 30);
    reports.texts.clear();
    sdk.upgrade_status(402, &report);
    // The styled writer orders members by name, so channel comes before percent and status,
    // whatever order they were set in.
    EXPECT_EQ(reports.texts,
        std::vector<std::string> { "{\n\t\"channel\" : 9,\n\t\"percent\" : 30,\n"
                                   "\t\"status\" : \"ipc upgrade percent\"\n}" });
    // A camera status without its report has nothing to read.
    reports.texts.clear();
    // A null camera report yields no callback at all rather than an empty text.
    sdk.upgrade_status(402, nullptr);
    EXPECT_TRUE(reports.texts.empty());
    EXPECT_EQ(vl_stop_upgrade(u), vl_success);
}

TEST_F(UpgradeTest, ActiveOnlyOnceTheStartReturnedAndSilentFromItsStop)
{
    // What the network SDK reports while its start call runs is dropped.
    sdk.on_upgrade_start = [](const VLNET_UPGRADE_PARAM_EX& r) {
        // This runs inside the start call, before the instance counts as active, so the report
        // must be dropped.
        r.callback(VLNET_UPGRADE_PROGRESS, reinterpret_cast<void*>(intptr_t(1)), r.user);
    };
    base_instance* u = start(R"({"file name": "a.bin", "file type": "normal"})");
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(reports.texts.empty());
    sdk.upgrade_status(VLNET_UPGRADE_PROGRESS, reinterpret_cast<void*>(intptr_t(2)));
    EXPECT_EQ(reports.texts.size(), 1u);

    // The stop ends the network SDK's upgrade by its handle; what it
    // reports while it stops goes nowhere.
    const int handle = sdk.last_upgrade().upgrade;
    // Copies the record so the stop hook can call its handler after the instance has stopped.
    const auto record = sdk.last_upgrade().record;
    sdk.on_upgrade_stop = [&](int) { record.callback(VLNET_UPGRADE_DONE, nullptr, record.user); };
    EXPECT_EQ(vl_stop_upgrade(u), vl_success);
    // The stop must pass the SDK's own upgrade handle, not the wrapper's instance.
    EXPECT_EQ(sdk.upgrade_stops, std::vector<int> { handle });
    EXPECT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(dev->instance_count(), 0u);

    // A running upgrade ends with its device's logout.
    sdk.on_upgrade_stop = nullptr;
    ASSERT_NE(start(R"({"file name": "a.bin", "file type": "normal"})"), nullptr);
    // Logout stops the upgrade still running, and that stop uses its handle.
    EXPECT_EQ(dev->logout(), vl_success);
    EXPECT_EQ(sdk.upgrade_stops.size(), 2u);
    EXPECT_EQ(sdk.upgrade_stops.back(), sdk.last_upgrade().upgrade);
}

TEST_F(UpgradeTest, AnOutcomeTheSdkReportsAsItsStartReturnsIsNotLost)
{
    // The SDK's own thread reports while the start call is still under
    // way on the caller's thread (as the stand-in may, once it has let its
    // worker go): the report waits for the start to end, then arrives.
    std::thread sdk_thread;
    std::mutex lock;
    std::condition_variable changed;
    bool reporting = false;
    sdk.on_upgrade_start = [&](const VLNET_UPGRADE_PARAM_EX& r) {
        // The record is copied into the thread because `r` refers to data that may not outlive
        // this hook.
        sdk_thread = std::thread([&, r] {
            {
                std::lock_guard<std::mutex> hold(lock);
                reporting = true;
            }
            changed.notify_all();
            r.callback(VLNET_UPGRADE_FILE_UNREADABLE, nullptr, r.user);
        });
        std::unique_lock<std::mutex> hold(lock);
        // The hook returns only after the worker has begun reporting, so the report can race the
        // start's return; the test expects it queued rather than dropped.
        changed.wait(hold, [&] { return reporting; });
    };
    base_instance* u = start(R"({"file name": "none.bin", "file type": "normal"})");
    ASSERT_NE(u, nullptr);
    // Joining first guarantees the callback has finished before its text is checked.
    sdk_thread.join();
    EXPECT_EQ(reports.texts, std::vector<std::string> { "{\n\t\"status\" : \"read file error\"\n}" });
    EXPECT_EQ(vl_stop_upgrade(u), vl_success);
}

TEST_F(UpgradeTest, AStartOnARunningUpgradeStopsItFirstAndASecondStopDoesNothing)
{
    upgrade u(dev.get(), dev->conn());
    ASSERT_EQ(u.start(R"({"file name": "a.bin", "file type": "normal"})", &Reports::on_status, &reports),
        vl_success);
    const int first = u.upgrade_handle();
    ASSERT_EQ(u.start(R"({"file name": "b.bin", "file type": "normal"})", &Reports::on_status, &reports),
        vl_success);
    // The second start stopped the first upgrade, by its handle, before starting the new one.
    EXPECT_EQ(sdk.upgrade_stops, std::vector<int> { first });
    EXPECT_NE(u.upgrade_handle(), first);
    EXPECT_EQ(u.stop(), vl_success);
    EXPECT_EQ(u.upgrade_handle(), 0);
    const size_t lines = log_lines().size();
    // With the handle back at 0, a second stop neither calls the SDK (two stops in all) nor writes
    // a log line.
    EXPECT_EQ(u.stop(), vl_success);
    EXPECT_EQ(sdk.upgrade_stops.size(), 2u);
    EXPECT_EQ(log_lines().size(), lines) << "a stop at rest writes nothing";
}

} // namespace upgrade_unit_test
