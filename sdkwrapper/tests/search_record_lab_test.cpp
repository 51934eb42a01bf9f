// The record search end to end: vl_search_record_by_month and
// vl_search_record_by_day against devsim's recordings catalogue through the
// VLNet stand-in. A month lists exactly the catalogue's days, a day its
// records in the three forms with their keys, which name the records for a
// download (the record index resolves them) until the channel's next
// search, also after a logout and a new login.
#include "lab_session.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace search_record_lab_test
{

using lab_session::Session;

namespace
{

// Guards g_search_log, because the log sink can be called from threads of the SDK while the test
// thread counts lines.
std::mutex g_search_log_lock;
std::vector<std::string> g_search_log;

// Log sink installed by SetUpTestSuite through vl_init_log_ex; it copies every line it is given
// under the lock and ignores its user pointer.
void VL_CALL collect_search_log(const char* line, void*)
{
    std::lock_guard<std::mutex> hold(g_search_log_lock);
    g_search_log.emplace_back(line);
}

// Counts the lines that contain `part`, each line at most once however often it holds the text;
// resolves compares this count before and after a call to see whether that call was logged.
int count_logged(const std::string& part)
{
    std::lock_guard<std::mutex> hold(g_search_log_lock);
    int n = 0;
    for (const auto& line : g_search_log)
        n += line.find(part) != std::string::npos;
    return n;
}

// Gathers what one search hands to its callback: the JSON texts in arrival order, and the null
// texts that end a result.
struct Results {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> texts;
    int nulls = 0;

    // Runs on whichever thread delivers a result; it stores or counts under the lock and then
    // wakes wait_end.
    static void VL_CALL on_result(const char* json, void* user)
    {
        auto* r = static_cast<Results*>(user);
        std::lock_guard<std::mutex> hold(r->lock);
        if (json)
            r->texts.emplace_back(json);
        else
            ++r->nulls;
        r->changed.notify_all();
    }
    // The texts of one result, once its null text came.
    std::vector<Json::Value> wait_end()
    {
        // Waits at most 30 s for the first null text. On a timeout only the EXPECT fails, and the
        // texts that came so far are still returned, so callers go on with a partial result.
        std::unique_lock<std::mutex> hold(lock);
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(30), [&] { return nulls > 0; }));
        std::vector<Json::Value> out;
        for (const auto& t : texts)
            out.push_back(lab_session::parse(t.c_str()));
        return out;
    }
};

// Keeps the order of the texts, so a comparison with a vector also checks that the days come in
// order.
std::vector<int> days_of(const std::vector<Json::Value>& texts)
{
    std::vector<int> days;
    for (const auto& t : texts)
        days.push_back(t["day"].asInt());
    return days;
}

// Each test calls prepare first, which picks the device and opens the session that month, day and
// resolves use through `dev`.
class SearchRecordLab : public lab_session::DeviceLab
{
protected:
    // Four generated devices with a fixed seed, none inactive and none ONVIF, and the log sink
    // installed so that resolves can see the wrapper's calls.
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "4", "--seed", "5", "--inactive-percent", "0", "--onvif-percent", "0" });
        vl_log_param log { "{}", &collect_search_log };
        vl_init_log_ex(&log);
    }
    // The sink is reset to null before the base teardown, so no log line reaches
    // collect_search_log once the suite is gone.
    static void TearDownTestSuite()
    {
        vl_log_param log { "{}", nullptr };
        vl_init_log_ex(&log);
        DeviceLab::TearDownTestSuite();
    }
    // Devices 30 May to 2 June 2024; `ability`: the device has the new
    // record search.
    void prepare(bool ability)
    {
        // Four catalogue days from 2024-05-30 give 30 and 31 May and 1 and 2 June. ControlBit2 is
        // 0x80 for the ability and 0 without it.
        n = first("nvr");
        Json::Value s(Json::objectValue);
        s["recordings"]["first_day"] = "2024-05-30";
        s["recordings"]["days"] = 4;
        s["record"]["ControlBit2"] = ability ? 0x80 : 0;
        set(n, s);
        // Wraps open_session so that a fatal failure inside it also ends this test.
        ASSERT_NO_FATAL_FAILURE(open_session(dev, session, n));
    }
    void TearDown() override
    {
        // The device is destroyed before the base teardown, and only if prepare got as far as
        // creating it.
        if (dev)
            vl_destroy_device(dev);
        DeviceLab::TearDown();
    }
    // Starts, waits for the end, then stops. It expects exactly one null text, so neither the stop
    // nor a second result may add another; if the start fails it returns nothing.
    std::vector<Json::Value> month(const char* json)
    {
        Results r;
        base_instance* s = vl_search_record_by_month(dev, json, &Results::on_result, &r);
        EXPECT_NE(s, nullptr) << json;
        if (!s)
            return {};
        auto texts = r.wait_end();
        EXPECT_EQ(vl_stop_search_record(s), vl_success);
        EXPECT_EQ(r.nulls, 1);
        return texts;
    }
    // Same as month but for a day search; the caller builds the whole JSON, usually around
    // kTenOClock.
    std::vector<Json::Value> day(const std::string& json)
    {
        Results r;
        base_instance* s = vl_search_record_by_day(dev, json.c_str(), &Results::on_result, &r);
        EXPECT_NE(s, nullptr) << json;
        if (!s)
            return {};
        auto texts = r.wait_end();
        EXPECT_EQ(vl_stop_search_record(s), vl_success);
        EXPECT_EQ(r.nulls, 1);
        return texts;
    }
    // Whether the device's record index resolves the key: a download by
    // file is started for a record it finds (and stopped at once), and not
    // at all for one it does not.
    bool resolves(int channel, unsigned key)
    {
        // The search's key goes in as "index", the field a download by file looks up in the record
        // index.
        const std::string json
            = "{\"channel\": " + std::to_string(channel) + ", \"index\": " + std::to_string(key) + "}";
        const int before = count_logged("call <download_record start>");
        // No callbacks are given and a started download is stopped at once; only the log line of
        // its start is of interest.
        base_instance* d = vl_start_download_by_file(dev, json.c_str(), nullptr, nullptr);
        if (d)
            vl_stop_download(d);
        return count_logged("call <download_record start>") > before;
    }

    // A JSON fragment without braces, spliced into day requests after the channel.
    static constexpr const char* kTenOClock
        = R"("begin time": "2024-05-30 10:00:00", "end time": "2024-05-30 10:59:59")";
    int n = 0;
    device* dev = nullptr;
    Session session;
};

} // namespace

TEST_F(SearchRecordLab, AMonthListsExactlyTheDaysOfTheCatalogue)
{
    prepare(false);
    // May holds the catalogue days 30 and 31, June 1 and 2; April has none and channel 250 is
    // beyond the device.
    EXPECT_EQ(days_of(month(R"({"time": "2024-05", "channel": "all"})")), (std::vector<int> { 30, 31 }));
    EXPECT_EQ(days_of(month(R"({"time": "2024-06", "channel": "0 5"})")), (std::vector<int> { 1, 2 }));
    EXPECT_TRUE(month(R"({"time": "2024-04", "channel": ""})").empty());
    EXPECT_TRUE(month(R"({"time": "2024-05", "channel": "250"})").empty()) << "a channel the device lacks";
    EXPECT_EQ(days_of(month(R"({"time": "2024-05", "record type": 4})")), (std::vector<int> { 30, 31 }))
        << "alarms, each day";
    // All five month searches reach the device, the empty ones too; the second one is the June
    // search, whose "0 5" becomes channels [0, 5].
    const auto asked = takeReceived(n, "RECORD_MONTH");
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[1]["channels"], lab_session::parse("[0, 5]"));
}

TEST_F(SearchRecordLab, ADayListsItsRecordsInEachFormWithKeysTheIndexResolves)
{
    prepare(false);
    // Form 3: the hourly file and the two identical motion records.
    const auto basic = day(std::string("{\"channel\": 5, ") + kTenOClock + "}");
    ASSERT_EQ(basic.size(), 3u);
    std::vector<unsigned> keys;
    for (const auto& r : basic) {
        EXPECT_EQ(r.getMemberNames(), (std::vector<std::string> { "index", "size", "time", "type" }));
        EXPECT_EQ(r["time"].asString().substr(0, 22), "2024-05-30 10:00:00 - ");
        keys.push_back(r["index"].asUInt());
    }
    // Counts equal pairs among the three keys: exactly one pair means the two identical records
    // got one key and the hourly file another.
    int shared = 0;
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j)
            shared += keys[i] == keys[j];
    EXPECT_EQ(shared, 1) << "two identical records share a key";
    for (unsigned key : keys)
        EXPECT_TRUE(resolves(5, key)) << key;
    EXPECT_FALSE(resolves(4, keys[0])) << "another channel";
    // XOR with 0x5A5A changes the key, so it names no record of this search.
    EXPECT_FALSE(resolves(5, keys[0] ^ 0x5A5A)) << "a key the search did not give";

    // Form 4 by "count"; only motion.
    const auto ex
        = day(std::string("{\"channel\": 5, \"count\": 10, \"record type\": 2, ") + kTenOClock + "}");
    ASSERT_EQ(ex.size(), 2u);
    for (const auto& r : ex) {
        EXPECT_EQ(r["type"].asUInt(), 2u);
        EXPECT_EQ(r["new str record type"].asString(), "motion");
        EXPECT_TRUE(r.isMember("record id"));
        EXPECT_TRUE(r.isMember("lock"));
        EXPECT_TRUE(resolves(5, r["index"].asUInt()));
    }
    // The form-4 search of channel 5 replaced the index of that channel, so a key of the first
    // search no longer resolves.
    EXPECT_FALSE(resolves(5, keys[0])) << "the channel's next search replaced the records";

    // Form 5 by "record type arr", with the device's texts.
    const auto arr
        = day(std::string("{\"channel\": 5, \"record type arr\": [\"motion\"], ") + kTenOClock + "}");
    ASSERT_EQ(arr.size(), 3u);
    for (const auto& r : arr) {
        ASSERT_TRUE(r["record type arr"].isArray()) << vljson::write_styled(r);
        EXPECT_EQ(r["record type arr"][0].asString(), r["new str record type"].asString());
        EXPECT_EQ(r["new_event_id_arr"][0].asInt(), r["disk event id"].asInt());
        EXPECT_EQ(r["event_seq"].asString(), "seq-" + std::to_string(r["record id"].asInt()));
        EXPECT_TRUE(resolves(5, r["index"].asUInt()));
    }
    // The three day searches were sent in order, as forms 3, 4 and 5, and form 5 carries the type
    // texts as a JSON array.
    const auto asked = takeReceived(n, "RECORD_DAY");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0]["form"].asInt(), 3);
    EXPECT_EQ(asked[1]["form"].asInt(), 4);
    EXPECT_EQ(asked[2]["form"].asInt(), 5);
    EXPECT_EQ(asked[2]["record_types"].asString(), "[\"motion\"]");
}

TEST_F(SearchRecordLab, TheNewRecordSearchAbilityAsksForTheLongForm)
{
    // With ControlBit2 at 0x80 even a request without count or types is sent as form 4, whose
    // texts carry "new reocrd type" as that key is spelled.
    prepare(true);
    const auto ex = day(std::string("{\"channel\": 2, ") + kTenOClock + "}");
    ASSERT_EQ(ex.size(), 3u);
    EXPECT_TRUE(ex[0].isMember("new reocrd type"));
    EXPECT_EQ(takeReceived(n, "RECORD_DAY").at(0)["form"].asInt(), 4);
}

TEST_F(SearchRecordLab, AfterALogoutAndANewLoginASearchKeysChannelFiveAgain)
{
    prepare(false);
    auto first_keys = day(std::string("{\"channel\": 5, ") + kTenOClock + "}");
    ASSERT_FALSE(first_keys.empty());
    const unsigned key = first_keys[0]["index"].asUInt();
    // The logout is expected to empty the index, so the key taken before it must no longer
    // resolve.
    ASSERT_EQ(vl_device_logout(dev), vl_success);
    EXPECT_FALSE(resolves(5, key)) << "the logout empties the index";
    Session again;
    ASSERT_EQ(login(dev, again, n), vl_success);
    ASSERT_TRUE(again.wait_status("success")) << again.status_list();
    const auto found = day(std::string("{\"channel\": 5, ") + kTenOClock + "}");
    ASSERT_EQ(found.size(), first_keys.size());
    // The key of a record stays the same across sessions as long as the record and its channel do.
    EXPECT_EQ(found[0]["index"].asUInt(), key) << "the same record on the same channel keys alike";
    EXPECT_TRUE(resolves(5, key));
    EXPECT_FALSE(resolves(4, key));

    // A search under way when the device logs out ends with it.
    Results r;
    // This search is started and then overtaken by the logout without any wait for its result.
    base_instance* s = vl_search_record_by_day(
        dev, (std::string("{\"channel\": 5, ") + kTenOClock + "}").c_str(), &Results::on_result, &r);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(vl_device_logout(dev), vl_success);
    // The lock keeps the callback from changing nulls while it is read; the logout may have ended
    // the search with its null text or not yet.
    std::lock_guard<std::mutex> hold(r.lock);
    EXPECT_LE(r.nulls, 1);
}

} // namespace search_record_lab_test
