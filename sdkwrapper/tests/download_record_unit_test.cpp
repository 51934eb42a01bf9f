// The record download with the fake network SDK: what a start request and
// a record of the record index become in the by-file and by-time requests,
// the status, text and data handlers as the fake plays them, the stop, and
// a day search of the channel that replaces the record while a download of
// it starts.
#include "connection_fixture.h"
#include "core/device.h"
#include "core/record_index.h"
#include "instances/download_record.h"
#include "instances/starters.h"
#include "vl_sdk_wrapper.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace download_record_unit_test
{

namespace
{

// Records status texts, with a null kept as "(null)", and data blocks. The data callback returns
// answer, which tests change to see what the SDK gets back.
struct Reports {
    std::mutex lock;
    std::vector<std::string> texts;
    int answer = 1; // what the data callback answers
    std::vector<std::string> blocks;

    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* r = static_cast<Reports*>(user);
        std::lock_guard<std::mutex> hold(r->lock);
        r->texts.emplace_back(json ? json : "(null)");
    }
    // Copies length bytes, so a block may contain zero bytes; the return value goes back to the
    // SDK unchanged.
    static int VL_CALL on_data(const char* data, int length, void* user)
    {
        auto* r = static_cast<Reports*>(user);
        std::lock_guard<std::mutex> hold(r->lock);
        r->blocks.emplace_back(data, size_t(length));
        return r->answer;
    }
    // Returns a copy taken under the lock, so callers can compare it while callbacks keep
    // arriving.
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return texts;
    }
};

// A time of 1 May 2024.
VLNET_TIME at(int h, int mi, int s = 0)
{
    return vlnet_time(2024, 5, 1, h, mi, s);
}

// Builds any of the record forms. The memset zeroes padding too, so the later memcmp against what
// the SDK received compares whole bytes. The type words 11 to 14 are distinct so a word moved to
// the wrong place is noticed.
template <class R> R record_of(int from_minute, int to_minute, uint32_t size)
{
    R r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    r.begin = at(10, from_minute);
    r.end = at(10, to_minute);
    r.record_type = 2;
    r.file_size = size;
    for (uint32_t i = 0; i < 4; ++i)
        r.type_words[i] = 11 + i;
    return r;
}

// Uses the same writer as the code under test, so expected reports match its formatting, such as
// the tab indentation checked on want[10].
std::string styled(const Json::Value& v)
{
    return base_instance::write_styled(v);
}

Json::Value report(uint32_t percent, const char* status)
{
    Json::Value v(Json::objectValue);
    v["percent"] = percent;
    v["status"] = status;
    return v;
}

class DownloadRecordTest : public LoggedInDeviceTest
{
protected:
    // Stores records into channel 3 as a day search of the sub stream
    // would, and answers their keys.
    template <class R> std::vector<uint32_t> store(const std::vector<R>& records, int channel = 3)
    {
        std::vector<uint32_t> keys;
        EXPECT_TRUE(dev->records().store(channel, 1, records.data(), records.size(), keys));
        return keys;
    }
    // With more empty no comma is added, e.g. {"channel": 3, "index": 9}.
    std::string request(uint32_t key, const std::string& more = "", int channel = 3)
    {
        return "{\"channel\": " + std::to_string(channel) + ", \"index\": " + std::to_string(key)
            + (more.empty() ? "" : ", " + more) + "}";
    }
    base_instance* by_file(const std::string& json, vl_data_callback data = nullptr)
    {
        return start_download_by_file(*dev, json.c_str(), &Reports::on_status, &reports, data);
    }
    base_instance* by_time(const std::string& json)
    {
        return start_download_by_time(*dev, json.c_str(), &Reports::on_status, &reports, nullptr);
    }

    Reports reports;
};

} // namespace

TEST_F(DownloadRecordTest, ByFileRequestCarriesTheRecordAndTheCutTexts)
{
    const auto keys = store(std::vector<record_info_ex> { record_of<record_info_ex>(0, 10, 600000) });
    // A 300-character name shows the SDK's file name being cut to its first 255 characters.
    const std::string long_name(300, 'n');
    base_instance* d = by_file(request(keys[0],
        "\"file name\": \"" + long_name
            + "\", \"password\": \"\", \"exe name\": \"\", \"max single file size\": 4096"));
    ASSERT_NE(d, nullptr);
    const auto s = sdk.last_download();
    ASSERT_TRUE(s.by_file);
    EXPECT_EQ(s.handle, 7);
    EXPECT_EQ(s.file.channel, 3);
    EXPECT_EQ(s.file.stream_type, 1);
    EXPECT_EQ(s.file.form, 2); // record_info_ex: form 1, passed as 2
    EXPECT_EQ(s.file.one, 1);
    EXPECT_EQ(s.file.max_file_size, 4096);
    ASSERT_TRUE(s.file_name);
    EXPECT_EQ(*s.file_name, long_name.substr(0, 255));
    EXPECT_FALSE(s.password); // empty: null, not an empty text
    EXPECT_FALSE(s.exe);
    EXPECT_FALSE(s.types);
    // The text handed over is the request exactly as given, long name uncut.
    EXPECT_EQ(*s.text,
        request(keys[0],
            "\"file name\": \"" + long_name
                + "\", \"password\": \"\", \"exe name\": \"\", \"max single file size\": 4096"));
    const record_info_ex want = record_of<record_info_ex>(0, 10, 600000);
    ASSERT_EQ(s.record.size(), sizeof want);
    // The stored record reaches the SDK byte for byte.
    EXPECT_EQ(std::memcmp(s.record.data(), &want, sizeof want), 0);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(s.file.type_words[i], 11 + i);
    EXPECT_TRUE(logged("[nvr-1 ch:3] call <download_record start> result:success"));
    EXPECT_EQ(dev->stop_instance(d), 0);
    // The SDK saw one by-file start and one stop, and the stop names the download that start
    // returned.
    EXPECT_EQ(sdk.downloads(), (std::vector<std::string> { "file 7 300", "stop 300" }));
}

TEST_F(DownloadRecordTest, PasswordAndTypeWordsByRecordForm)
{
    // A 56-byte record keeps its type words at offset 28, the others at 48.
    record_info basic = record_of<record_info>(0, 10, 1000);
    const auto keys = store(std::vector<record_info> { basic });
    ASSERT_NE(by_file(request(keys[0], R"("password": "pw", "exe name": "player.exe")")), nullptr);
    const auto s = sdk.last_download();
    // The plain record form goes out as form 1, and the password and exe name are passed when not
    // empty.
    EXPECT_EQ(s.file.form, 1);
    EXPECT_EQ(*s.password, "pw");
    EXPECT_EQ(*s.exe, "player.exe");
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(s.file.type_words[i], 11 + i);
    ASSERT_EQ(s.record.size(), sizeof basic);
    EXPECT_EQ(std::memcmp(s.record.data(), &basic, sizeof basic), 0);
}

TEST_F(DownloadRecordTest, FormTwoRecordTypeTexts)
{
    struct Case {
        const char* text;
        std::optional<std::string> passed;
    };
    Json::Value list(Json::arrayValue);
    list.append(1);
    list.append(2);
    // A bare array passes as it is. An object passes only its record_type_arr, rewritten in the
    // styled form. Broken JSON, or an object without that member, passes no text at all.
    const Case cases[] = {
        { "[1,2]", std::string("[1,2]") },
        { R"({"record_type_arr": [1,2], "other": 3})", styled(list) },
        { R"({"record_type_arr": [1,2)", std::nullopt },
        { R"({"other": [1,2]})", std::nullopt },
    };
    for (const auto& c : cases) {
        record_info_arr r = record_of<record_info_arr>(0, 10, 1000);
        // The pointer refers to the case's literal, which lives for the whole test.
        r.record_type_json = c.text;
        const auto keys = store(std::vector<record_info_arr> { r });
        base_instance* d = by_file(request(keys[0]));
        ASSERT_NE(d, nullptr) << c.text;
        const auto s = sdk.last_download();
        EXPECT_EQ(s.file.form, 3) << c.text;
        EXPECT_EQ(s.types, c.passed) << c.text;
        // Each case's download is stopped before the next one starts, so last_download always
        // belongs to the current case.
        dev->stop_instance(d);
    }
}

TEST_F(DownloadRecordTest, ByTimeRequestWithTheRangesBytes)
{
    // One record of 600000 bytes from 10:00 to 10:10.
    const auto keys = store(std::vector<record_info_ex> { record_of<record_info_ex>(0, 10, 600000) });
    struct Case {
        const char* begin;
        const char* end;
        uint64_t bytes;
    };
    // The bytes scale with the part of the record inside the range. Five of its ten minutes gives
    // 600000 * 5 / 10 = 300000, a range covering the record gives all 600000, and one outside it
    // gives 0 yet still starts.
    const Case cases[] = {
        { "2024-05-01 10:00:00", "2024-05-01 10:10:00", 600000 },
        { "2024-05-01 10:00:00", "2024-05-01 10:05:00", 300000 },
        { "2024-05-01 09:00:00", "2024-05-01 11:00:00", 600000 },
        { "2024-05-01 11:00:00", "2024-05-01 12:00:00", 0 },
    };
    for (const auto& c : cases) {
        base_instance* d = by_time(request(keys[0],
            std::string("\"begin time\": \"") + c.begin + "\", \"end time\": \"" + c.end
                + "\", \"file name\": \"range.vlrf\", \"type\": 4"));
        ASSERT_NE(d, nullptr) << c.begin;
        const auto s = sdk.last_download();
        ASSERT_FALSE(s.by_file);
        EXPECT_EQ(s.time.total_bytes, c.bytes) << c.begin << " - " << c.end;
        EXPECT_EQ(s.time.channel, 3);
        EXPECT_EQ(s.time.stream_type, 1);
        EXPECT_EQ(s.time.record_type, 4u); // "type" overrides the record's
        EXPECT_EQ(std::string(s.time.file_name), "range.vlrf");
        // c.begin + 11 points at the hour and c.begin + 14 at the minute. The begin is passed as
        // requested, not clipped to the record: 09:00 stays 09:00.
        EXPECT_EQ(s.time.begin.hour * 60 + s.time.begin.minute,
            std::atoi(c.begin + 11) * 60 + std::atoi(c.begin + 14));
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(s.time.type_words[i], 11 + i);
        dev->stop_instance(d);
    }
}

TEST_F(DownloadRecordTest, StatusCodesBecomeStyledReports)
{
    const auto keys = store(std::vector<record_info_ex> { record_of<record_info_ex>(0, 10, 1000) });
    ASSERT_NE(by_file(request(keys[0])), nullptr);
    struct Case {
        int32_t code;
        uint32_t value;
        const char* status;
    };
    // Each code maps to a status name and value becomes the percent whatever the code. 293 and -1
    // have no name of their own and give "unknown error"; 4294967295 is the unsigned value the SDK
    // reports.
    const Case cases[]
        = { { 295, 40, "download percent" }, { 291, 100, "download ok" }, { 290, 3, "download close" },
              { 292, 0, "no file" }, { 294, 5, "storage record file err" }, { 306, 0, "device playback" },
              { 307, 0, "hdd format" }, { 308, 0, "not enough bandwidth" }, { 310, 0, "no authority" },
              { 311, 0, "modify hdd" }, { 293, 7, "unknown error" }, { -1, 4294967295u, "unknown error" } };
    std::vector<std::string> want;
    for (const auto& c : cases) {
        sdk.download_status(c.code, c.value);
        want.push_back(styled(report(c.value, c.status)));
    }
    // A text from the device is passed through as it is, not wrapped in a styled report.
    sdk.download_text("a text of the device");
    want.emplace_back("a text of the device");
    EXPECT_EQ(reports.seen(), want);
    // want[10] is the report for code 293.
    EXPECT_EQ(want[10], "{\n\t\"percent\" : 7,\n\t\"status\" : \"unknown error\"\n}");
}

TEST_F(DownloadRecordTest, DataAnswersGoBackAndNothingComesAfterTheStop)
{
    const auto keys = store(std::vector<record_info_ex> { record_of<record_info_ex>(0, 10, 1000) });
    base_instance* d = by_file(request(keys[0]), &Reports::on_data);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(sdk.download_data("abc", 3), 1);
    reports.answer = 0; // holds: the SDK offers the block again
    EXPECT_EQ(sdk.download_data("def", 3), 0);
    reports.answer = 1;
    EXPECT_EQ(sdk.download_data("def", 3), 1);
    EXPECT_EQ(reports.blocks, (std::vector<std::string> { "abc", "def", "def" }));

    // A download without a data callback takes every block.
    auto plain = std::make_unique<download_record>(dev.get(), dev->conn());
    record_descriptor_ex ex {};
    ASSERT_TRUE(dev->records().find_record_ex(3, keys[0], &ex));
    ASSERT_EQ(plain->start(&ex, "{}", &Reports::on_status, &reports, true, true, 0, nullptr, 0), vl_success);
    EXPECT_EQ(sdk.download_data("ghi", 3), 1);

    // Two stops: one stop of the SDK's download, one log line.
    EXPECT_EQ(plain->stop(), vl_success);
    EXPECT_EQ(plain->stop(), vl_success);
    int lines = 0;
    for (const auto& line : log_lines())
        lines += line.find("call <download_record stop> result:success") != std::string::npos;
    EXPECT_EQ(lines, 1);
    const auto calls = sdk.downloads();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "stop 301"), 1);
    // After the stop the handlers reach nobody.
    const auto before = reports.seen().size();
    // These are the handlers and context the SDK received at the start. Called after the stop they
    // reach no Reports, and data is still answered with 1.
    const auto r = sdk.last_download().file;
    r.status_callback(291, 100, r.context);
    EXPECT_EQ(r.data_callback("x", 1, r.context), 1);
    EXPECT_EQ(reports.seen().size(), before);
    dev->stop_instance(d);
}

TEST_F(DownloadRecordTest, StartsThatDoNotRun)
{
    const auto keys = store(std::vector<record_info_ex> { record_of<record_info_ex>(0, 10, 1000) });
    // A value of a wrong type is refused as a request that does not parse.
    EXPECT_EQ(by_file(request(keys[0], R"("file name": [5])")), nullptr);
    EXPECT_TRUE(logged("call <download_record start> error:vl_parse_json_error"));
    // The SDK refuses.
    sdk.refuse_download = true;
    EXPECT_EQ(by_file(request(keys[0])), nullptr);
    EXPECT_TRUE(logged("[nvr-1 ch:3] call <download_record start> result:fail"));
    sdk.refuse_download = false;
    // An unknown key, another channel, a bad channel.
    EXPECT_EQ(by_file(request(keys[0] + 1)), nullptr);
    EXPECT_EQ(by_file(request(keys[0], "", 4)), nullptr);
    EXPECT_EQ(by_file(request(keys[0], "", 300)), nullptr);
    // Pause and resume go through the SDK while the download runs.
    base_instance* d = by_file(request(keys[0]));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(vl_pause_download(d), vl_success);
    EXPECT_EQ(vl_resume_download(d), vl_success);
    // The pause, resume and stop are the last three SDK calls, each naming this download's handle.
    const int handle = sdk.last_download().download;
    EXPECT_EQ(vl_stop_download(d), vl_success);
    const auto calls = sdk.downloads();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
        (std::vector<std::string> { "pause " + std::to_string(handle), "resume " + std::to_string(handle),
            "stop " + std::to_string(handle) }));
}

// A day search of the channel stores anew (freeing the texts of the records
// it replaces) while downloads of its form-2 records start: a download
// hands the SDK its own copies of the texts, never the slot's. Run under
// the sanitizers.
TEST_F(DownloadRecordTest, DaySearchWhileAFormTwoDownloadStarts)
{
    std::mutex keys_lock;
    std::vector<uint32_t> latest;
    std::atomic<bool> done { false };
    // Stores four form-2 records into channel 3 again and again until done, each store replacing
    // the last one's records and texts. The newest keys are published under keys_lock.
    std::thread search([&] {
        std::vector<record_info_arr> records(4, record_of<record_info_arr>(0, 10, 1000));
        const std::string types = R"({"record_type_arr": [1, 2, 3]})";
        const std::string events = R"({"new_event_id_arr": [4]})";
        for (auto& r : records) {
            // The texts point into strings that outlive the loop, so only the stored copies are
            // freed when a store replaces them.
            r.record_type_json = types.c_str();
            r.event_id_json = events.c_str();
            r.event_seq = "seq";
        }
        while (!done) {
            std::vector<uint32_t> keys;
            dev->records().store(3, 1, records.data(), records.size(), keys);
            std::lock_guard<std::mutex> hold(keys_lock);
            latest = keys;
        }
    });
    int started = 0;
    Json::Value list(Json::arrayValue);
    for (int v : { 1, 2, 3 })
        list.append(v);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Stops after 50 started downloads or 20 seconds, whichever comes first.
    while (started < 50 && std::chrono::steady_clock::now() < deadline) {
        uint32_t key = 0;
        {
            std::lock_guard<std::mutex> hold(keys_lock);
            if (!latest.empty())
                key = latest[size_t(started) % latest.size()];
        }
        // Until the first store has published keys, the loop spins without starting anything.
        if (!key)
            continue;
        base_instance* d = by_file(request(key));
        if (!d)
            continue; // the search replaced the record first
        ++started;
        // The types text must always arrive whole as the styled [1,2,3], even while the record it
        // came from is being replaced.
        EXPECT_EQ(sdk.last_download().types, styled(list));
        dev->stop_instance(d);
    }
    // The search thread stops and joins only after the starts, so it keeps replacing records for
    // the whole loop.
    done = true;
    search.join();
    EXPECT_EQ(started, 50);
}

} // namespace download_record_unit_test
