// The record download end to end: a day search of a devsim channel gives
// the keys; vl_start_download_by_file downloads one recorded file by its
// key and vl_start_download_by_time the recordings of a range, through the
// VLNet stand-in into files whose frames are the catalogue's, with the
// percent rising to 100 before "download ok"; the largest file size splits
// the files; pause holds the percent and resume finishes; a data callback
// gets the same bytes as the file.
#include "frame.h"
#include "lab_session.h"
#include "record_file.h"
#include "support/lab.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace download_lab_test
{

using lab_session::Session;
using lab_session::StatusReports;

namespace
{

// Every wait on a callback here is bounded by this, so a download or search that never ends fails
// the assertion instead of hanging the suite.
constexpr auto kPatient = std::chrono::seconds(60);
// 2024-05-30 11:00:00 UTC.
constexpr uint64_t kElevenUs = 1717066800ull * 1000000ull;

// Collects a day search's result texts; a null text ends the search and is counted in nulls. Every
// callback notifies changed, so a waiter holding lock can recheck its predicate.
struct DownloadResults {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> texts;
    int nulls = 0;

    // user must be the DownloadResults handed to the search. The callback runs on the SDK's
    // thread, which is why every access goes through lock.
    static void VL_CALL on_result(const char* json, void* user)
    {
        auto* r = static_cast<DownloadResults*>(user);
        std::lock_guard<std::mutex> hold(r->lock);
        if (json)
            r->texts.emplace_back(json);
        else
            ++r->nulls;
        r->changed.notify_all();
    }
};

// Reads the whole file in binary mode so it compares byte for byte with what a data callback
// received; a file that cannot be opened gives an empty string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Checks that a file's frames are the catalogue's frames of channel 0's sub
// stream, one every 1/fps second from `from_us` on, a key frame each
// second; answers how many.
size_t expect_catalogue_frames(const std::string& path, uint64_t from_us)
{
    // A failed open records a test failure and answers 0 frames rather than reading from a null
    // reader.
    auto reader = vlplay::record_file_reader::open(path);
    EXPECT_TRUE(reader) << path;
    if (!reader)
        return 0;
    // Frames begin after the record header, and each read hands back the offset of the next frame
    // in next.
    uint64_t offset = vlplay::kRecordHeaderSize;
    size_t n = 0;
    uint64_t interval = 0;
    vlplay::record_frame f;
    uint64_t next = 0;
    while (reader->read(offset, &f, &next)) {
        vlmedia::frame_header h;
        EXPECT_EQ(vlmedia::check_frame(f.payload.data(), f.payload.size(), &h), vlmedia::frame_check::ok);
        EXPECT_TRUE(vlmedia::payload_is_generated(h, f.payload.data() + vlmedia::kFrameHeaderSize));
        EXPECT_EQ(h.channel, 0);
        EXPECT_EQ(h.stream, 1);
        EXPECT_EQ(h.timestamp_us, f.time_us);
        // The spacing is learned from the second frame. For example, a second frame at from_us +
        // 40000 gives 40000 (25 fps), and frame n must then lie at from_us + 40000 * n.
        if (n == 1)
            interval = f.time_us - from_us;
        if (n > 0 && interval) {
            EXPECT_EQ(f.time_us, from_us + interval * n) << n;
        }
        // At n == 0 interval is still 0, so the first frame must be a key frame. After that a
        // frame is a key frame exactly when it falls on a whole second after from_us; at 40000 µs
        // spacing that is frames 25, 50 and so on.
        EXPECT_EQ(f.type == vlplay::frame_type::key, interval ? (f.time_us - from_us) % 1000000u == 0 : true);
        offset = next;
        ++n;
    }
    // The loop stops at the first read that fails; ending at the file's size shows it stopped at
    // the end, not at an unreadable frame.
    EXPECT_EQ(offset, reader->size()) << "every frame read";
    return n;
}

class DownloadLab : public lab_session::DeviceLab
{
protected:
    // The lab starts once for the whole suite. The fixed seed makes every run see the same
    // generated devices and catalogue.
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes,
            { "--generate", "2", "--seed", "9", "--inactive-percent", "0", "--onvif-percent", "0" });
    }
    // Order matters: the device's recordings are set before the session opens and the search runs.
    // Otherwise the search would not find the 20-second file whose key every test downloads.
    void SetUp() override
    {
        DeviceLab::SetUp();
        n = first("ipc");
        Json::Value s(Json::objectValue);
        s["recordings"]["first_day"] = "2024-05-30";
        s["recordings"]["days"] = 1;
        set(n, s);
        // The pause test raises this rate so its download is still running when paused, then sets
        // it back to 0 before resuming.
        control(R"({"rate": 0})");
        ASSERT_NO_FATAL_FAILURE(open_session(dev, session, n));
        // Motion on the sub stream of channel 0: the file of 11:00:00 to
        // 11:00:20 (an alarm file begins in the same second).
        DownloadResults r;
        // The search reports one text per record and then a null; the key is taken from the texts
        // once the null has arrived.
        base_instance* search = vl_search_record_by_day(dev,
            R"({"channel": 0, "stream type": "sub stream", "record type": 2,
                "begin time": "2024-05-30 11:00:00", "end time": "2024-05-30 11:00:30"})",
            &DownloadResults::on_result, &r);
        ASSERT_NE(search, nullptr);
        {
            std::unique_lock<std::mutex> hold(r.lock);
            // Waits on the null rather than on texts, because the number of records the range
            // returns is not fixed.
            ASSERT_TRUE(r.changed.wait_for(hold, kPatient, [&] { return r.nulls > 0; }));
        }
        // By now the callback has delivered the null, so r.texts is complete and is read without
        // the lock.
        vl_stop_search_record(search);
        for (const auto& t : r.texts) {
            const Json::Value v = lab_session::parse(t);
            // Matches the whole time text, not only the begin, because an alarm file starts in the
            // same second and must not supply the key.
            if (v["time"].asString() == "2024-05-30 11:00:00 - 2024-05-30 11:00:20")
                key = v["index"].asUInt();
        }
        // A key of 0 means no record matched; the number of texts received is printed to help
        // diagnose.
        ASSERT_NE(key, 0u) << r.texts.size();
    }
    void TearDown() override
    {
        // The device is destroyed before the lab tears down, while the simulated device still
        // answers.
        if (dev)
            vl_destroy_device(dev);
        DeviceLab::TearDown();
    }
    // Sends a "download" command about this test's device to the simulator and returns its answer.
    // The pause test reads downloads[0].paused from that answer.
    Json::Value control(const std::string& json)
    {
        Json::Value c = lab_session::parse(json);
        c["cmd"] = "download";
        c["device"] = n;
        return sim->must(c);
    }
    // more is always preceded by a comma, so it must be a non-empty list of members. For example,
    // key 5 and file_name("a") give {"channel": 0, "index": 5, "file name": "a"}.
    std::string request(const std::string& more)
    {
        return "{\"channel\": 0, \"index\": " + std::to_string(key) + ", " + more + "}";
    }
    // The path goes into the JSON as it stands, without escaping.
    static std::string file_name(const std::string& path) { return "\"file name\": \"" + path + "\""; }

    int n = 0;
    device* dev = nullptr;
    Session session;
    unsigned key = 0;
    vltest::TempDir dir;
};

} // namespace

TEST_F(DownloadLab, AFileByItsKeyAndARangeByTime)
{
    StatusReports file_progress;
    const std::string file = dir.file("motion.vlrf");
    base_instance* d = vl_start_download_by_file(
        dev, request(file_name(file)).c_str(), &StatusReports::on_status, &file_progress);
    ASSERT_NE(d, nullptr);
    // wait_download_end answers the status text that ended the download, so a failure shows which
    // status came instead.
    ASSERT_EQ(file_progress.wait_download_end(), "download ok");
    const auto p = file_progress.download_percents();
    ASSERT_FALSE(p.empty());
    // The percents must never go down between reports.
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(p.back(), 100u);
    EXPECT_EQ(file_progress.reports.back()["percent"].asUInt(), 100u);
    EXPECT_EQ(vl_stop_download(d), vl_success);
    vlplay::record_file_facts facts;
    ASSERT_EQ(vlplay::check_record_file(file.c_str(), nullptr, &facts), vlplay::open_ok);
    EXPECT_EQ(facts.begin_us, kElevenUs);
    EXPECT_EQ(facts.key_frames, 20u); // twenty seconds
    // Counting frames by reading them must agree with the frame count check_record_file reports.
    EXPECT_EQ(expect_catalogue_frames(file, kElevenUs), facts.frames);

    // Ten seconds of the range, the record's type (motion) alone.
    StatusReports range_progress;
    const std::string range = dir.file("range.vlrf");
    d = vl_start_download_by_time(dev,
        request(
            R"("begin time": "2024-05-30 11:00:00", "end time": "2024-05-30 11:00:10", )" + file_name(range))
            .c_str(),
        &StatusReports::on_status, &range_progress);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(range_progress.wait_download_end(), "download ok");
    EXPECT_EQ(range_progress.download_percents().back(), 100u);
    EXPECT_EQ(vl_stop_download(d), vl_success);
    ASSERT_EQ(vlplay::check_record_file(range.c_str(), nullptr, &facts), vlplay::open_ok);
    EXPECT_EQ(facts.key_frames, 10u);
    EXPECT_EQ(expect_catalogue_frames(range, kElevenUs), facts.frames);
    // The device was asked for the range with the bytes the index counted.
    const auto asked = takeReceived(n, "DOWNLOAD_OPEN");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0]["kind"].asString(), "file");
    EXPECT_EQ(asked[1]["kind"].asString(), "range");
    EXPECT_GT(asked[1]["range_bytes"].asUInt64(), 0u);
}

TEST_F(DownloadLab, TheLargestFileSizeSplitsAndTheDataCallbackGetsTheFilesBytes)
{
    // Split into files of at most 64 KiB, each of which opens.
    StatusReports split;
    const std::string base = dir.file("split.vlrf");
    base_instance* d = vl_start_download_by_file(dev,
        request(file_name(base) + R"(, "max single file size": 65536)").c_str(), &StatusReports::on_status,
        &split);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(split.wait_download_end(), "download ok");
    vl_stop_download(d);
    uint32_t keys = 0;
    int files = 0;
    // Split parts are named split.vlrf, then split_1.vlrf, split_2.vlrf and so on. The loop stops
    // at the first name that does not open, and at 100 parts at most.
    for (int part = 0; part < 100; ++part) {
        const std::string name = part ? "split_" + std::to_string(part) + ".vlrf" : "split.vlrf";
        vlplay::record_file_facts facts;
        if (vlplay::check_record_file(dir.file(name).c_str(), nullptr, &facts) != vlplay::open_ok)
            break;
        ++files;
        EXPECT_LE(facts.size, 65536u) << name;
        keys += facts.key_frames;
    }
    EXPECT_GT(files, 1);
    // The parts together hold the whole file's 20 key frames, so splitting neither loses nor
    // repeats a second.
    EXPECT_EQ(keys, 20u);

    // With a data callback (the record form of the export).
    StatusReports data;
    const std::string file = dir.file("data.vlrf");
    const std::string json = request(file_name(file));
    // The value-initialized parameter leaves every field this test does not set zero or null.
    vl_download_param param {};
    param.dev = dev;
    param.json = json.c_str();
    param.status_callback = &StatusReports::on_status;
    param.data_callback = &StatusReports::on_data;
    param.user = &data;
    d = vl_start_download_by_file_v1(&param);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(data.wait_download_end(), "download ok");
    vl_stop_download(d);
    // The bytes were appended on the callback thread, so they are read under the same lock.
    std::lock_guard<std::mutex> hold(data.lock);
    EXPECT_FALSE(data.bytes.empty());
    EXPECT_EQ(data.bytes, read_file(file));
}

TEST_F(DownloadLab, PauseHoldsThePercentAndResumeFinishes)
{
    control(R"({"rate": 204800})");
    StatusReports progress;
    const std::string file = dir.file("paused.vlrf");
    base_instance* d = vl_start_download_by_file(
        dev, request(file_name(file)).c_str(), &StatusReports::on_status, &progress);
    ASSERT_NE(d, nullptr);
    {
        std::unique_lock<std::mutex> hold(progress.lock);
        // Waits for the first status report so the pause comes after the download has really
        // begun.
        ASSERT_TRUE(progress.changed.wait_for(hold, kPatient, [&] { return !progress.reports.empty(); }));
    }
    ASSERT_EQ(vl_pause_download(d), vl_success);
    // Once the pause has returned no percent comes until the resume.
    const auto before = progress.download_percents();
    // Polls the simulator every 50 ms for up to 600 times (30 s) until it reports the download
    // paused.
    for (int i = 0; i < 600 && !control("{}")["downloads"][0]["paused"].asBool(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(control("{}")["downloads"][0]["paused"].asBool());
    // Half a second with the download paused must add no percent report.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(progress.download_percents(), before);
    ASSERT_FALSE(before.empty());
    EXPECT_LT(before.back(), 100u);
    // The rate goes back to 0 before the resume so the rest downloads within kPatient.
    control(R"({"rate": 0})");
    ASSERT_EQ(vl_resume_download(d), vl_success);
    ASSERT_EQ(progress.wait_download_end(), "download ok");
    EXPECT_EQ(progress.download_percents().back(), 100u);
    EXPECT_EQ(vl_stop_download(d), vl_success);
    EXPECT_EQ(vlplay::check_record_file(file.c_str(), nullptr, nullptr), vlplay::open_ok);
}

} // namespace download_lab_test
