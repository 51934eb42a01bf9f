// Local playback end to end: two recordings that follow each other are
// found by a day search of a devsim channel, downloaded by their keys
// through the VLNet stand-in, and played as one "file list" through the
// VLPlay stand-in on a clock the test moves: the played time runs through
// the first file, "file play next" comes and the second plays, "file play
// end" comes at its end; seeks by time and by key-frame index land where
// asked; the file-time export gives each file its catalogue times. Local
// thumbnails of a downloaded recording at positions given as seconds since
// 1970 show its key frames at or before them; the recording converted
// plays as a local playback.
#include "image_file.h"
#include "picture.h"
#include "player_lab.h"
#include "record_file.h"
#include "support/lab.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace local_playback_lab_test
{

using lab_session::Session;
using lab_session::StatusReports;

namespace
{

constexpr auto kPlayPatient = std::chrono::seconds(60);
// 2024-05-30 11:00:00 UTC.
constexpr uint64_t kPlayElevenUs = 1717066800ull * 1000000ull;
constexpr uint64_t kPlaySecond = 1000000;

// The pictures local thumbnails handed over, as the times of their stamps
// (0 for one that does not decode or carries no stamp).
struct Thumbnails {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint64_t> times;

    static void VL_CALL on_picture(const void* picture, int length, int reserved, void* user)
    {
        auto* t = static_cast<Thumbnails*>(user);
        vlmedia::picture pic;
        vlmedia::stamp s;
        const bool read = reserved == 0
            && vlmedia::decode_png(static_cast<const uint8_t*>(picture), size_t(length), &pic)
            && vlmedia::read_stamp(pic, &s) && s.channel == 0;
        std::lock_guard<std::mutex> hold(t->lock);
        t->times.push_back(read ? s.timestamp_us : 0);
        t->changed.notify_all();
    }
    std::vector<uint64_t> wait(size_t count)
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, kPlayPatient, [&] { return times.size() >= count; });
        return times;
    }
};

class LocalPlaybackLab : public lab_session::PlayerLab
{
protected:
    static void SetUpTestSuite()
    {
        startPlayerLab(
            { "--generate", "2", "--seed", "11", "--inactive-percent", "0", "--onvif-percent", "0" });
    }
    void SetUp() override
    {
        PlayerLab::SetUp();
        n = first("ipc");
        // Two motion recordings of four seconds each, the second where the
        // first ends, and nothing else.
        Json::Value s(Json::objectValue);
        Json::Value& r = s["recordings"];
        r["first_day"] = "2024-05-30";
        r["days"] = 1;
        r["segment_minutes"] = 0;
        r["edge_cases"] = false;
        r["events"] = lab_session::parse(R"([{"at": "11:00:00", "seconds": 4, "type": "motion"},
                                              {"at": "11:00:04", "seconds": 4, "type": "motion"}])");
        set(n, s);
        Json::Value rate(Json::objectValue);
        rate["cmd"] = "download";
        rate["device"] = n;
        rate["rate"] = 0;
        sim->must(rate);
        ASSERT_NO_FATAL_FAILURE(open_session(dev, session, n));
    }
    void TearDown() override
    {
        if (dev)
            vl_destroy_device(dev);
        VLPlayTestUseManualClock(0);
        PlayerLab::TearDown();
    }

    // The day search's records of channel 0's sub stream: "time" and "index".
    std::vector<Json::Value> search()
    {
        struct Collected {
            std::mutex lock;
            std::condition_variable changed;
            std::vector<Json::Value> records;
            bool ended = false;
            static void VL_CALL on_result(const char* json, void* user)
            {
                auto* c = static_cast<Collected*>(user);
                std::lock_guard<std::mutex> hold(c->lock);
                if (json)
                    c->records.push_back(lab_session::parse(json));
                else
                    c->ended = true;
                c->changed.notify_all();
            }
        } collected;
        base_instance* search = vl_search_record_by_day(dev,
            R"({"channel": 0, "stream type": "sub stream", "record type": 2,
                "begin time": "2024-05-30 10:00:00", "end time": "2024-05-30 12:00:00"})",
            &Collected::on_result, &collected);
        EXPECT_NE(search, nullptr);
        if (!search)
            return {};
        {
            std::unique_lock<std::mutex> hold(collected.lock);
            EXPECT_TRUE(collected.changed.wait_for(hold, kPlayPatient, [&] { return collected.ended; }));
        }
        vl_stop_search_record(search);
        return collected.records;
    }
    // Downloads the record of the key into path; true once "download ok".
    bool download(unsigned key, const std::string& path)
    {
        StatusReports progress;
        const std::string json
            = "{\"channel\": 0, \"index\": " + std::to_string(key) + ", \"file name\": \"" + path + "\"}";
        base_instance* d = vl_start_download_by_file(dev, json.c_str(), &StatusReports::on_status, &progress);
        if (!d)
            return false;
        const std::string end = progress.wait_download_end();
        vl_stop_download(d);
        return end == "download ok";
    }
    // Moves the players' clock by `us` and lets the player catch up.
    static void advance(int play, uint64_t us)
    {
        ASSERT_EQ(VLPlayTestWaitIdle(play, 30000), 0);
        VLPlayTestAdvanceClock(us);
        ASSERT_EQ(VLPlayTestWaitIdle(play, 30000), 0);
    }

    int n = 0;
    device* dev = nullptr;
    Session session;
    vltest::TempDir dir;
};

} // namespace

TEST_F(LocalPlaybackLab, TwoDownloadedRecordingsPlayAsOneListAndSeeksLandWhereAsked)
{
    const std::vector<Json::Value> records = search();
    ASSERT_EQ(records.size(), 2u);
    const std::string first = dir.file("first.vlrf");
    const std::string second = dir.file("second.vlrf");
    ASSERT_EQ(records[0]["time"].asString(), "2024-05-30 11:00:00 - 2024-05-30 11:00:04");
    ASSERT_EQ(records[1]["time"].asString(), "2024-05-30 11:00:04 - 2024-05-30 11:00:08");
    ASSERT_TRUE(download(records[0]["index"].asUInt(), first));
    ASSERT_TRUE(download(records[1]["index"].asUInt(), second));

    // Each file's times are the catalogue's.
    for (size_t i = 0; i < 2; ++i) {
        char out[512];
        ASSERT_EQ(vl_get_file_time(i ? second.c_str() : first.c_str(), out, sizeof out), vl_success);
        const Json::Value times = lab_session::parse(out);
        EXPECT_EQ(times["begin time"].asString() + " - " + times["end time"].asString(),
            records[i]["time"].asString());
    }
    vlplay::record_file_facts a;
    vlplay::record_file_facts b;
    ASSERT_EQ(vlplay::check_record_file(first.c_str(), nullptr, &a), vlplay::open_ok);
    ASSERT_EQ(vlplay::check_record_file(second.c_str(), nullptr, &b), vlplay::open_ok);
    ASSERT_EQ(a.begin_us, kPlayElevenUs);
    ASSERT_EQ(b.begin_us, kPlayElevenUs + 4 * kPlaySecond);
    ASSERT_EQ(a.key_frames, 4u);
    ASSERT_EQ(b.key_frames, 4u);
    const uint64_t interval = (a.end_us - a.begin_us) / (a.frames - 1);
    ASSERT_EQ(a.end_us + interval, b.begin_us) << "the second follows the first";

    VLPlayTestUseManualClock(1);
    StatusReports played;
    const std::string json
        = "{\"file list\": [{\"path\": \"" + first + "\"}, {\"path\": \"" + second + "\"}]}";
    vl_local_playback_param param {};
    param.json = json.c_str();
    param.window = reinterpret_cast<void*>(0x83);
    param.status_callback = &StatusReports::on_status;
    param.user = &played;
    base_instance* playback = vl_start_local_playback(&param);
    ASSERT_NE(playback, nullptr);
    const int play = vl_get_play_handle(playback);
    ASSERT_NE(play, 0);

    // Through the first file at its pace, a second at a time.
    advance(play, 0);
    EXPECT_EQ(VLPlayGetCurPlayedTime(play), a.begin_us);
    for (uint64_t t = a.begin_us + kPlaySecond; t <= a.end_us; t += kPlaySecond) {
        advance(play, kPlaySecond);
        EXPECT_EQ(VLPlayGetCurPlayedTime(play), t);
        EXPECT_EQ(played.count("file play next"), 0);
    }
    advance(play, a.end_us - (a.begin_us + 3 * kPlaySecond));
    EXPECT_EQ(VLPlayGetCurPlayedTime(play), a.end_us);
    EXPECT_EQ(played.count("file play next"), 1) << "the first file's last frame was shown";
    advance(play, interval);
    EXPECT_EQ(VLPlayGetCurPlayedTime(play), b.begin_us) << "the second at the same pace";
    advance(play, b.end_us - b.begin_us);
    EXPECT_EQ(VLPlayGetCurPlayedTime(play), b.end_us);
    EXPECT_EQ(played.count("file play end"), 1);
    EXPECT_EQ(played.count("file play next"), 1);
    EXPECT_EQ(played.count("render picture"), 1);

    // A seek by time into the second file, and by key-frame index into
    // either (the list counts the first file's four first).
    EXPECT_EQ(vl_seek_by_time(playback, "2024-05-30 11:00:05"), vl_success);
    advance(play, 0);
    EXPECT_EQ(VLPlayGetCurPlayedTime(play), kPlayElevenUs + 5 * kPlaySecond);
    EXPECT_EQ(vl_seek_by_time_v1(playback, R"({"time": "2024-05-30 11:00:06", "index": 0})"), vl_success);
    advance(play, 0);
    EXPECT_EQ(VLPlayGetCurPlayedTime(play), a.end_us) << "the first file's part holds the time to its end";
    for (const int key : { 2, 6 }) {
        EXPECT_EQ(vl_seek_by_key_frame_index(playback, key), vl_success) << key;
        advance(play, 0);
        EXPECT_EQ(VLPlayGetCurPlayedTime(play), kPlayElevenUs + uint64_t(key) * kPlaySecond) << key;
    }
    EXPECT_EQ(vl_seek_by_key_frame_index(playback, 8), vl_fail);
    EXPECT_EQ(vl_stop_playback(playback), vl_success);
}

TEST_F(LocalPlaybackLab, ADownloadGivesThumbnailsAtItsKeyFramesAndConvertsToAFileThatPlays)
{
    const std::vector<Json::Value> records = search();
    ASSERT_EQ(records.size(), 2u);
    const std::string recording = dir.file("first.vlrf");
    ASSERT_TRUE(download(records[0]["index"].asUInt(), recording));
    vlplay::record_file_facts facts;
    ASSERT_EQ(vlplay::check_record_file(recording.c_str(), nullptr, &facts), vlplay::open_ok);
    ASSERT_EQ(facts.begin_us, kPlayElevenUs);
    ASSERT_GE(facts.keys.size(), 2u);

    // Three positions in seconds since 1970, the last past the file's end:
    // each picture is of the key frame at or before its position.
    Thumbnails thumbnails;
    const std::string json = "{\"file name\": \"" + recording + "\", \"picture type\": \"png\"}";
    base_instance* t = vl_start_local_playback_thumbnails(json.c_str(), &Thumbnails::on_picture, &thumbnails);
    ASSERT_NE(t, nullptr);
    const uint64_t eleven = kPlayElevenUs / kPlaySecond;
    std::vector<uint64_t> expected;
    for (const uint64_t seconds : { eleven + 2, eleven + 1, eleven + 30 }) {
        ASSERT_EQ(vl_input_local_playback_time(t, int(uint32_t(seconds)), int(uint32_t(seconds >> 32))),
            vl_success);
        const uint64_t at = std::min(seconds * kPlaySecond, facts.end_us);
        uint64_t key = 0;
        for (const vlplay::record_key& k : facts.keys)
            key = k.time_us <= at ? k.time_us : key;
        expected.push_back(key);
    }
    EXPECT_EQ(thumbnails.wait(3), expected);
    EXPECT_EQ(vl_stop_local_playback_thumbnails(t), vl_success);

    // The recording converted: progress to 100, then a file of the same
    // frames, marked as converted.
    StatusReports progress;
    const std::string converted = dir.file("converted.vlrf");
    const std::string convert
        = "{\"source file\": \"" + recording + "\", \"target file\": \"" + converted + "\"}";
    base_instance* c = vl_start_convert_file(convert.c_str(), &StatusReports::on_status, &progress);
    ASSERT_NE(c, nullptr);
    {
        std::unique_lock<std::mutex> hold(progress.lock);
        EXPECT_TRUE(progress.changed.wait_for(hold, kPlayPatient,
            [&] { return !progress.reports.empty() && progress.reports.back()["progress"].asInt() == 100; }));
        EXPECT_EQ(progress.reports.front()["progress"].asInt(), 0);
    }
    EXPECT_EQ(vl_stop_convert_file(c), vl_success);
    vlplay::record_file_facts out;
    ASSERT_EQ(vlplay::check_record_file(converted.c_str(), nullptr, &out), vlplay::open_ok);
    EXPECT_TRUE(out.converted);
    EXPECT_EQ(out.frames, facts.frames);
    EXPECT_EQ(out.key_frames, facts.key_frames);

    // The converted file plays from its first frame to its last.
    VLPlayTestUseManualClock(1);
    StatusReports played;
    const std::string play_json = "{\"file name\": \"" + converted + "\"}";
    vl_local_playback_param param {};
    param.json = play_json.c_str();
    param.status_callback = &StatusReports::on_status;
    param.user = &played;
    base_instance* playback = vl_start_local_playback(&param);
    ASSERT_NE(playback, nullptr);
    const int play = vl_get_play_handle(playback);
    advance(play, 0);
    EXPECT_EQ(VLPlayGetCurPlayedTime(play), out.begin_us);
    advance(play, out.end_us - out.begin_us);
    EXPECT_EQ(VLPlayGetCurPlayedTime(play), out.end_us);
    EXPECT_EQ(played.count("file play end"), 1);
    EXPECT_EQ(vl_stop_playback(playback), vl_success);
}

} // namespace local_playback_lab_test
