// Playback thumbnails end to end: vl_start_playback_thumbnails and
// vl_start_playback_thumbnails_index against devsim's recordings through
// the VLNet stand-in, which writes the pictures into the caller's folder.
// Each picture decodes and its stamp names the recording's channel and
// begin; a delete goes to the device, which then has no picture of it; a
// fetch the device holds is stopped mid-way.
#include "image_file.h"
#include "lab_session.h"
#include "picture.h"
#include "support/poll.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace thumbnails_lab_test
{

using lab_session::Session;

namespace
{

// The thumbnail reports, read by their kind.
struct ThumbnailReports : lab_session::Answers {
    // The reports of one kind so far.
    std::vector<Json::Value> of(const std::string& type)
    {
        // Holds the base's lock while it filters, and returns copies, so the caller can keep
        // reading the result after the lock is dropped.
        std::lock_guard<std::mutex> hold(lock);
        std::vector<Json::Value> out;
        for (const auto& t : texts)
            if (t["callback type"].asString() == type)
                out.push_back(t);
        return out;
    }
    // Each comparison adds 1 or 0 to n. Unlike of, it takes no lock of its own, so the last test
    // holds r.lock around its final call.
    size_t count(const std::string& type)
    {
        size_t n = 0;
        for (const auto& t : texts)
            n += t["callback type"].asString() == type;
        return n;
    }
};

// Seconds since 1970 of "yyyy-mm-dd hh:mm:ss" as UTC.
std::int64_t utc_seconds(const std::string& text)
{
    std::tm t {};
    // Text with fewer than six numbers gives -1, so the seconds comparison in expect_picture fails
    // and prints the time.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
            &t.tm_min, &t.tm_sec)
        != 6)
        return -1;
    // std::tm counts years from 1900 and months from 0, so 2024-05-31 becomes tm_year 124 and
    // tm_mon 4.
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    // timegm reads the fields as UTC, where mktime would apply the local zone; 2024-05-31 08:00:00
    // gives 1717142400.
    return std::int64_t(timegm(&t));
}

// SetUp runs before each test and resets the recorder's recordings, devsim's thumbnail state and
// its remote_test settings, so a delete or a held fetch from one test does not carry into the
// next.
class ThumbnailsLab : public lab_session::DeviceLab
{
protected:
    static void SetUpTestSuite()
    {
        // The lab is started once for the suite, with four devices from seed 5, none inactive and
        // none ONVIF.
        startLab(vltest::kPatientTimes,
            { "--generate", "4", "--seed", "5", "--inactive-percent", "0", "--onvif-percent", "0" });
    }
    // A recorder with recordings from 30 May 2024, logged in.
    void SetUp() override
    {
        n = first("nvr");
        Json::Value s(Json::objectValue);
        // Two days from 30 May cover 31 May, the day kEightOClock asks for.
        s["recordings"]["first_day"] = "2024-05-30";
        s["recordings"]["days"] = 2;
        set(n, s);
        // Clears devsim's thumbnail state; the tests later read its "deleted" count and its
        // "fetches" list through this same command.
        control(R"({"clear": true})");
        // Also resets the device's remote_test switches, such as the thumbnail_delete_result that
        // the third test sets.
        sim->must("{\"cmd\": \"remote_test\", \"device\": " + std::to_string(n) + ", \"clear\": true}");
        // If the login fails, SetUp stops here and the test body does not run.
        ASSERT_NO_FATAL_FAILURE(open_session(dev, session, n));
        // Drains what the device received during login, so later takeReceived calls see only the
        // thumbnail commands.
        takeReceived(n, "");
    }
    void TearDown() override
    {
        // dev stays null if SetUp stopped before the login, and then nothing is destroyed.
        if (dev)
            vl_destroy_device(dev);
        DeviceLab::TearDown();
    }
    // devsim's `thumbnails` command for the device, with `members`.
    Json::Value control(const std::string& members)
    {
        Json::Value r = lab_session::parse(members);
        r["cmd"] = "thumbnails";
        r["device"] = n;
        // Only the "thumbnails" member of devsim's answer is returned.
        return sim->must(r)["thumbnails"];
    }
    std::string request(const std::string& members) const
    {
        // Drops the caller's opening brace and puts the folder in front: {"channel": 5} becomes
        // {"file directory": "<folder>", "channel": 5}. members must therefore be an object text
        // that starts with "{".
        return "{\"file directory\": \"" + pictures.path() + "\", " + members.substr(1);
    }
    // The picture a thumbnail report names: inside the folder, decoded,
    // its stamp's channel and begin.
    void expect_picture(const Json::Value& report, int channel)
    {
        const std::string path = report["file name"].asString();
        ASSERT_FALSE(path.empty()) << vljson::write_styled(report);
        // The picture must lie directly in the temp folder, which shows that "file directory"
        // chose where it was written.
        EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(pictures.path())) << path;
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(vlmedia::read_file(path, &bytes)) << path;
        vlmedia::picture pic;
        ASSERT_TRUE(vlmedia::decode_image(bytes.data(), bytes.size(), &pic)) << path;
        vlmedia::stamp s;
        // The stamp is read from the decoded pixels, so it tells which recording the picture
        // really came from.
        ASSERT_TRUE(vlmedia::read_stamp(pic, &s)) << path;
        EXPECT_EQ(s.channel, channel);
        const std::string time = report["detail info"][0]["time"].asString();
        // The stamp holds microseconds, and integer division drops the fraction. Only the first 19
        // characters of the report's time (yyyy-mm-dd hh:mm:ss) are parsed.
        EXPECT_EQ(std::int64_t(s.timestamp_us / 1000000), utc_seconds(time.substr(0, 19))) << time;
    }

    // One hour on 31 May. The tests rely on it holding two records of the generated recordings.
    static constexpr const char* kEightOClock
        = R"("begin time": "2024-05-31 08:00:00", "end time": "2024-05-31 08:59:59")";
    // devsim's number for the recorder. Every control and takeReceived call uses it.
    int n = 0;
    device* dev = nullptr;
    Session session;
    // Fresh for each test; expect_picture requires each picture to lie directly in it.
    vltest::TempDir pictures;
};

} // namespace

TEST_F(ThumbnailsLab, ADayIsReportedThenEachRecordingsPictureThenTheEnd)
{
    ThumbnailReports r;
    base_instance* t = vl_start_playback_thumbnails(dev,
        request(std::string(R"({"channel": 5, "picture type": "png", )") + kEightOClock + "}").c_str(),
        &ThumbnailReports::on_answer, &r);
    ASSERT_NE(t, nullptr);
    // The null report marks the end of the run. Every later check reads reports that have already
    // arrived.
    ASSERT_TRUE(r.wait_end());
    const auto day = r.of("day search");
    ASSERT_EQ(day.size(), 1u);
    // The day search must come before any picture report.
    EXPECT_EQ(r.texts.front()["callback type"].asString(), "day search") << "first";
    const Json::Value& detail = day[0]["detail info"];
    ASSERT_EQ(detail.size(), 2u) << "the hourly file and the motion of 08:15";
    const auto pictures_reported = r.of("thumbnail search");
    // One picture report for each record the day search listed.
    ASSERT_EQ(pictures_reported.size(), detail.size());
    for (const auto& p : pictures_reported) {
        expect_picture(p, 5);
        EXPECT_EQ(std::filesystem::path(p["file name"].asString()).extension(), ".png");
        // Its index is the one the day search gave the record.
        bool listed = false;
        // A picture counts as listed only when both index and time match one record, so a right
        // index paired with another record's time fails.
        for (const auto& d : detail)
            listed = listed
                || (d["index"].asInt() == p["detail info"][0]["index"].asInt()
                    && d["time"] == p["detail info"][0]["time"]);
        EXPECT_TRUE(listed) << vljson::write_styled(p);
    }
    // The run ends with exactly one null report, not one for each picture.
    EXPECT_EQ(r.nulls, 1);
    EXPECT_EQ(vl_stop_playback_thumbnails(t), vl_success);
    const auto asked = takeReceived(n, "THUMBNAIL_OPEN");
    // Both records were asked for in a single THUMBNAIL_OPEN; the device saw a png request as
    // picture_type 6 and a count of 2.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["picture_type"].asInt(), 6);
    EXPECT_EQ(asked[0]["count"].asInt(), 2);
    EXPECT_EQ(asked[0]["records"][0]["channel"].asInt(), 5);
}

TEST_F(ThumbnailsLab, ByIndexTheKeysOfAnEarlierDaySearchAreFetched)
{
    ThumbnailReports found;
    // A plain day search on channel 2 over the same hour supplies the keys that the index variant
    // takes.
    base_instance* s = vl_search_record_by_day(dev,
        (std::string(R"({"channel": 2, "count": 10, )") + kEightOClock + "}").c_str(),
        &ThumbnailReports::on_answer, &found);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(found.wait_end());
    EXPECT_EQ(vl_stop_search_record(s), vl_success);
    // Here each record is its own text. The playback call instead sends one "day search" report
    // that lists its records under "detail info".
    ASSERT_EQ(found.texts.size(), 2u);
    const unsigned first_key = found.texts[0]["index"].asUInt();
    const unsigned second_key = found.texts[1]["index"].asUInt();

    ThumbnailReports r;
    // The keys are given in reverse order; the check at the end shows that the pictures follow the
    // order asked.
    const std::string json = request("{\"channel\": 2, \"index\": [" + std::to_string(second_key) + ", "
        + std::to_string(first_key) + "]}");
    base_instance* t
        = vl_start_playback_thumbnails_index(dev, json.c_str(), &ThumbnailReports::on_answer, &r);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(r.wait_end());
    const auto got = r.of("thumbnail search");
    ASSERT_EQ(got.size(), 2u);
    // The index variant skips the day search, so no such report comes.
    EXPECT_EQ(r.count("day search"), 0u);
    std::vector<unsigned> keys;
    for (const auto& p : got) {
        expect_picture(p, 2);
        // No picture type was given, so the files are JPEG.
        EXPECT_EQ(std::filesystem::path(p["file name"].asString()).extension(), ".jpg");
        keys.push_back(p["detail info"][0]["index"].asUInt());
    }
    EXPECT_EQ(keys, (std::vector<unsigned> { second_key, first_key }));
    EXPECT_EQ(vl_stop_playback_thumbnails(t), vl_success);
}

TEST_F(ThumbnailsLab, ADeletedThumbnailIsGoneAndASwitchedFailureIsReported)
{
    ThumbnailReports r;
    base_instance* t = vl_start_playback_thumbnails(dev,
        request(std::string(R"({"channel": 1, )") + kEightOClock + "}").c_str(), &ThumbnailReports::on_answer,
        &r);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(r.wait_end());
    // Copied by value: of() returns a temporary vector, so a reference into it would dangle after
    // this line.
    const Json::Value detail = r.of("day search")[0]["detail info"];
    ASSERT_EQ(detail.size(), 2u);
    const int first_index = detail[0]["index"].asInt();

    ASSERT_EQ(
        vl_delete_playback_thumbnails(t, ("{\"index\": [" + std::to_string(first_index) + "]}").c_str()),
        vl_success);
    // The delete's outcome comes later, as a report of its own kind, so the test waits for it.
    ASSERT_TRUE(r.wait([&] { return r.count("thumbnail delete") == 1; }));
    const Json::Value deleted = r.of("thumbnail delete")[0];
    ASSERT_EQ(deleted["detail info"].size(), 1u);
    EXPECT_EQ(deleted["detail info"][0]["status"].asString(), "success");
    EXPECT_EQ(deleted["detail info"][0]["index"].asInt(), first_index);
    EXPECT_EQ(deleted["detail info"][0]["time"], detail[0]["time"]);
    // devsim has removed one picture.
    EXPECT_EQ(control("{}")["deleted"].asInt(), 1);
    const auto tests = takeReceived(n, "REMOTE_TEST");
    ASSERT_EQ(tests.size(), 1u);
    // The delete reached the device as one REMOTE_TEST with command 426, size 148 and timeout
    // 10000, naming channel 1's record.
    EXPECT_EQ(tests[0]["command"].asInt(), 426);
    EXPECT_EQ(tests[0]["size"].asInt(), 148);
    EXPECT_EQ(tests[0]["timeout"].asInt(), 10000);
    EXPECT_EQ(tests[0]["fields"]["records"][0]["channel"].asInt(), 1);

    // The device switched to fail its deletes.
    sim->must(
        "{\"cmd\": \"remote_test\", \"device\": " + std::to_string(n) + ", \"thumbnail_delete_result\": 1}");
    const int second_index = detail[1]["index"].asInt();
    ASSERT_EQ(
        vl_delete_playback_thumbnails(t, ("{\"index\": [" + std::to_string(second_index) + "]}").c_str()),
        vl_success);
    ASSERT_TRUE(r.wait([&] { return r.count("thumbnail delete") == 2; }));
    EXPECT_EQ(r.of("thumbnail delete")[1]["detail info"][0]["status"].asString(), "fail");
    // Still 1, because the refused delete removed nothing on the device.
    EXPECT_EQ(control("{}")["deleted"].asInt(), 1);
    EXPECT_EQ(vl_stop_playback_thumbnails(t), vl_success);

    // A new fetch of the day: the deleted record's report carries no path.
    ThumbnailReports again;
    t = vl_start_playback_thumbnails(dev,
        request(std::string(R"({"channel": 1, )") + kEightOClock + "}").c_str(), &ThumbnailReports::on_answer,
        &again);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(again.wait_end());
    const auto got = again.of("thumbnail search");
    ASSERT_EQ(got.size(), 2u);
    int without = 0;
    for (const auto& p : got) {
        // An empty file name marks the deleted record; its report still carries that record's
        // time.
        if (p["file name"].asString().empty()) {
            ++without;
            EXPECT_EQ(p["detail info"][0]["time"], detail[0]["time"]);
        } else {
            expect_picture(p, 1);
        }
    }
    EXPECT_EQ(without, 1);
    EXPECT_EQ(vl_stop_playback_thumbnails(t), vl_success);
}

TEST_F(ThumbnailsLab, AFetchTheDeviceHoldsIsStoppedMidWay)
{
    // With hold_after 1, devsim sends one picture and then holds the rest of the fetch.
    control(R"({"hold_after": 1})");
    ThumbnailReports r;
    base_instance* t = vl_start_playback_thumbnails(dev,
        request(std::string(R"({"channel": 3, )") + kEightOClock + "}").c_str(), &ThumbnailReports::on_answer,
        &r);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(r.wait([&] { return r.count("thumbnail search") == 1; }));
    // The fetch is still held on devsim's side when the stop is called.
    ASSERT_TRUE(control("{}")["fetches"][0]["held"].asBool());
    EXPECT_EQ(vl_stop_playback_thumbnails(t), vl_success);
    // The device drops the rest; nothing more is reported.
    bool stopped = false;
    // The stop can reach the device after vl_stop_playback_thumbnails returns, so the test polls.
    // Each drained THUMBNAIL_STOP overwrites stopped, so the last one decides, and it must show
    // exactly one picture sent.
    EXPECT_TRUE(vltest::pollUntil([&] {
        for (const auto& s : takeReceived(n, "THUMBNAIL_STOP"))
            stopped = s["stopped"].asBool() && s["sent"].asInt() == 1;
        return stopped;
    }));
    // No fetch remains held on devsim's side.
    EXPECT_TRUE(control("{}")["fetches"].empty());
    // The lock is held for the final reads because count takes none.
    std::lock_guard<std::mutex> hold(r.lock);
    EXPECT_EQ(r.count("thumbnail search"), 1u);
    // No null report came, because the stopped fetch never reached its end.
    EXPECT_EQ(r.nulls, 0);
}

} // namespace thumbnails_lab_test
