// Local playback with recordings written by the player stand-in's writer
// and the stand-in's test control: the start request and the files it
// opens, the open results as start results with their log lines, "sync
// play", the time texts of the seeks, the seek records and play modes the
// player is given, and the reports of the handlers.
#include "connection_fixture.h"
#include "core/session_requests.h"
#include "frame.h"
#include "instances/local_playback.h"
#include "player_calls.h"
#include "record_file.h"
#include "recordings.h"
#include "test_dir.h"
#include "vl_sdk_wrapper.h"
#include "vlplay_test.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace connection_test;
using vlplay_calls::gone;

// 2024-05-01 12:00:00 UTC.
constexpr uint64_t kNoonUs = 1714564800ull * 1000000ull;
// Length in microseconds of one frame step; the list test begins its first file one step after
// kNoonUs.
constexpr uint64_t kFrameUs = 40000;

// Collects the JSON texts that the status and zoom callbacks deliver. The callbacks run on the
// player's threads, so every access to either vector goes through lock, and a test that clears or
// reads them directly takes the same lock.
struct LocalPlayReports {
    std::mutex lock;
    std::vector<std::string> statuses;
    std::vector<std::string> zooms;

    // Returns a copy taken under the lock, so a caller can search it while callbacks keep
    // appending.
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> hold(lock);
        return statuses;
    }
    // Status callback placed in the start record; user is the LocalPlayReports that SetUp puts in
    // record.user.
    static void VL_CALL on_status(const char* json, void* user)
    {
        auto* r = static_cast<LocalPlayReports*>(user);
        std::lock_guard<std::mutex> hold(r->lock);
        r->statuses.emplace_back(json);
    }
    // Zoom callback; only the zoom test installs it, and it does so before its start.
    static void VL_CALL on_zoom(const char* json, void* user)
    {
        auto* r = static_cast<LocalPlayReports*>(user);
        std::lock_guard<std::mutex> hold(r->lock);
        r->zooms.emplace_back(json);
    }
};

// {"status": text} as the styled writer writes it.
std::string styled_status(const std::string& text)
{
    // The tab indent and the " : " separator match the styled writer, so reports can be compared
    // as exact strings. The text is inserted without escaping.
    return "{\n\t\"status\" : \"" + text + "\"\n}";
}

// A recording of `frames` video frames of the synthetic stream from
// kNoonUs on, a key frame every ten.
void write_recording(const std::string& path, uint32_t frames = 30, const std::string& password = {})
{
    // 320 by 180 with a key frame every ten frames: the default 30 frames give three key frames,
    // the count the sync-play test reads back.
    vlmedia::stream_params s;
    s.width = 320;
    s.height = 180;
    s.gop = 10;
    s.start_us = kNoonUs;
    vlplay_tests::write_recording(path, s, 0, frames, password);
}

// A JSON text of a string (paths here hold no character to escape).
std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// Every test gets a fresh directory holding good.vlr and a start record whose status callback
// reports into reports.
class LocalPlaybackTest : public PlayerTest
{
protected:
    LocalPlaybackTest()
        : PlayerTest(true)
    {
    }
    void SetUp() override
    {
        PlayerTest::SetUp();
        // Rewritten for each test, so no test sees files written or locked by an earlier one.
        good = dir.file("good.vlr");
        write_recording(good);
        // Only an opaque pointer value; the first test reads it back from the player's state.
        record.window = reinterpret_cast<void*>(0x5150);
        record.status_callback = &LocalPlayReports::on_status;
        record.user = &reports;
    }
    void TearDown() override { PlayerTest::TearDown(); }

    // Starts through the C entry, which returns nullptr when the start fails. The text is kept in
    // request because record.json points into it: a later start on the same record, as in the
    // first test, reads that text again.
    base_instance* start(const std::string& json)
    {
        request = json;
        record.json = request.c_str();
        return vl_start_local_playback(&record);
    }
    // The start's result itself, on an instance the test deletes.
    int start_result(const std::string& json, std::unique_ptr<local_playback>* kept = nullptr)
    {
        request = json;
        record.json = request.c_str();
        auto instance = std::make_unique<local_playback>();
        const int result = instance->start(&record);
        if (kept)
            *kept = std::move(instance);
        return result;
    }
    std::string file_name(const std::string& path) { return "{\"file name\": " + quoted(path) + "}"; }

    static std::vector<std::string> player_calls() { return vlplay_calls::take(); }
    static std::vector<std::string> calls_of(const std::string& name) { return vlplay_calls::take_of(name); }
    static VLPLAY_TEST_PLAYER player_state(int play)
    {
        VLPLAY_TEST_PLAYER p {};
        EXPECT_EQ(VLPlayTestGetPlayer(play, &p), 0);
        return p;
    }
    // Waits (bounded) until the caller got the report.
    bool wait_report(const std::string& json)
    {
        return wait_for([&] {
            const std::vector<std::string> seen = reports.seen();
            return std::find(seen.begin(), seen.end(), json) != seen.end();
        });
    }

    TestDir dir;
    std::string good;
    std::string request;
    // Zero-initialised, so any callback that SetUp does not set, such as the zoom callback, stays
    // null.
    vl_local_playback_param record {};
    LocalPlayReports reports;
};

} // namespace

TEST_F(LocalPlaybackTest, AFileOpensPlaysIntoTheWindowAndStops)
{
    // A single file with every option set; the player state and the open call must show each one.
    base_instance* playback = start(R"({"file name": ")" + good
        + R"(", "channel": 3, "disable hardware decode": true, "comv_index": 4, "password": "", "strategy": 2})");
    ASSERT_NE(playback, nullptr);
    const int play = vl_get_play_handle(playback);
    ASSERT_NE(play, 0);
    const VLPLAY_TEST_PLAYER p = player_state(play);
    EXPECT_EQ(p.kind, VLPLAY_KIND_FILE);
    EXPECT_EQ(p.playing, 1);
    EXPECT_EQ(p.channel, 3u);
    EXPECT_EQ(p.disable_hardware_decode, 1);
    EXPECT_EQ(p.window, 0x5150u);
    // The open call's text: player handle, file count 1, list switch 0, then for the file its
    // path, begin and end times 0, the empty password and index 4.
    EXPECT_EQ(calls_of("VLPlayNewOpenPlayFileListExV1"),
        std::vector<std::string> {
            "VLPlayNewOpenPlayFileListExV1 " + std::to_string(play) + " 1 0 \"" + good + "\" 0 0 \"\" 4" });
    EXPECT_TRUE(logged("[:] call <local_playback start> result:success\n"));
    EXPECT_TRUE(wait_report(styled_status("render picture")));
    EXPECT_FALSE(playback->is_sync_play());
    EXPECT_EQ(vl_get_decoded_frame(playback, nullptr), nullptr) << "nothing fills the queue";

    // A start on the running instance stops it first and opens again.
    auto* local = static_cast<local_playback*>(playback);
    // record still points at request, so the same file is opened again.
    ASSERT_EQ(local->start(&record), vl_success);
    EXPECT_TRUE(gone(play));
    EXPECT_TRUE(logged("[:] call <local_playback stop> result:success\n"));
    // The handle of the player that the restart opened; the stop must free this one too.
    const int again = vl_get_play_handle(playback);
    EXPECT_EQ(vl_stop_playback(playback), vl_success);
    EXPECT_TRUE(gone(again));
}

TEST_F(LocalPlaybackTest, OpenResultsBecomeStartResultsWithTheirLogLines)
{
    // Writes the files that the rows name, beside good.vlr.
    vlplay_tests::write_unopenable(dir.path(), good);
    write_recording(dir.file("locked.vlr"), 10, "secret");

    struct Row {
        std::string file;
        int code;
        const char* name;
    };
    // Each row pairs a file with the code start_result must return and the error name the C entry
    // logs for it.
    const std::vector<Row> rows {
        { "missing.vlr", vl_file_not_found, "vl_file_not_found" },
        { "folder.vlr", vl_file_access_error, "vl_file_access_error" },
        { "locked.vlr", vl_need_input_password, "vl_need_input_password" },
        { "standard.mp4", vl_hk_mp4_file, "vl_hk_mp4_file" },
        { "other.mp4", vl_unknown_mp4_file, "vl_unknown_mp4_file" },
        { "cut.vlr", vl_decode_failed, "vl_decode_failed" },
        { "checksum.vlr", vl_frame_check_crc_failed, "vl_frame_check_crc_failed" },
    };
    for (const Row& row : rows) {
        const std::string json = file_name(dir.file(row.file));
        // For every one of these failures the C entry returns null and logs the name of the code.
        EXPECT_EQ(start(json), nullptr) << row.file;
        EXPECT_TRUE(logged(std::string("[:] call <local_playback start> error:") + row.name + "\n"))
            << row.file;
        std::unique_ptr<local_playback> kept;
        EXPECT_EQ(start_result(json, &kept), row.code) << row.file;
        // The player stays with the instance until it goes.
        const int play = kept->player();
        EXPECT_NE(play, 0) << row.file;
        EXPECT_FALSE(gone(play)) << row.file;
        kept.reset();
        EXPECT_TRUE(gone(play)) << row.file;
    }
    // Across all rows no status reached the callback, so a failed open reports nothing to the
    // caller.
    EXPECT_EQ(reports.seen(), std::vector<std::string> {}) << "a failed start reports nothing";

    // Any other answer of the player: an unknown error.
    VLPlayTestFailCall("VLPlayNewOpenPlayFileListExV1", 1);
    EXPECT_EQ(start_result(file_name(good)), vl_unknown_error);
    EXPECT_TRUE(logged("[:] call <local_playback start> error:vl_unknown_error\n"));
    VLPlayTestFailCall("VLPlayNewOpenPlayFileListExV1", 0);
    // A failure to create the player instance gives vl_fail and a result:fail line instead of an
    // error name.
    VLPlayTestFailCall("VLPlayCreatePlayInstance", 1);
    EXPECT_EQ(start_result(file_name(good)), vl_fail);
    EXPECT_TRUE(logged("[:] call <local_playback start> result:fail\n"));
    VLPlayTestFailCall("VLPlayCreatePlayInstance", 0);
    // A null record is refused and yields no instance.
    EXPECT_EQ(vl_start_local_playback(nullptr), nullptr);
}

TEST_F(LocalPlaybackTest, TheFileNameWinsAndAListWithoutFilesIsRefused)
{
    // Every row refused for having no file logs this same line, whatever form the missing list
    // takes.
    const std::string empty_line = "[:] call <local_playback start> result:\"file list\" is empty\n";
    const std::string parse_line = "[:] call <local_playback start> error:vl_parse_json_error\n";
    struct Row {
        std::string json;
        int result;
        std::string line;
    };
    // With a usable file name the list is not checked, so a missing or malformed list still
    // starts. Without one, the list must be a non-empty array whose entries have a text path and
    // unsigned numeric times.
    const std::vector<Row> rows {
        { R"({"file name": ")" + good + R"(", "file list": [{"path": "/missing.vlr"}]})", vl_success, "" },
        { R"({"file name": ")" + good + R"(", "file list": [5, {"begin time": "soon"}]})", vl_success, "" },
        { R"({"file name": ""})", vl_fail, empty_line },
        { R"({})", vl_fail, empty_line },
        { R"({"file list": []})", vl_fail, empty_line },
        { R"({"file list": {}})", vl_fail, empty_line },
        // An object's members have no order to play in.
        { R"({"file list": {"a": {"path": ")" + good + R"("}}})", vl_fail, empty_line },
        { R"({"file list": "a.vlr"})", vl_fail, empty_line },
        { R"({"file list": [{"path": ")" + good + R"("}, null]})", vl_file_not_found,
            "[:] call <local_playback start> error:vl_file_not_found\n" },
        { R"({"file list": [5]})", vl_parse_json_error, parse_line },
        { R"({"file list": [{"path": ")" + good + R"(", "begin time": -1}]})", vl_parse_json_error,
            parse_line },
        { R"({"file list": [{"path": ")" + good + R"(", "end time": "soon"}]})", vl_parse_json_error,
            parse_line },
        { R"({"file list": [{"path": ["a"]}]})", vl_parse_json_error, parse_line },
        { R"({"channel": "one"})", vl_parse_json_error, parse_line },
        { "{", vl_parse_json_error, parse_line },
    };
    for (const Row& row : rows) {
        {
            std::lock_guard<std::mutex> hold(g_log_lock);
            g_log.clear();
        }
        EXPECT_EQ(start_result(row.json), row.result) << row.json;
        if (!row.line.empty()) {
            EXPECT_TRUE(logged(row.line)) << row.json;
        }
        // The success line appears exactly when the row succeeds, so a failing row must not log
        // success as well.
        EXPECT_EQ(logged("start> result:success"), row.result == vl_success) << row.json;
    }
}

TEST_F(LocalPlaybackTest, PathsAndPasswordsLongerThanTheirFieldsAreCut)
{
    // A file whose path is 1023 bytes long, under a password of 63.
    std::string path = dir.path();
    // Adds directory components of 200 bytes while one more still keeps the path under 1000, then
    // one file name that brings it to exactly 1023 bytes.
    while (path.size() + 1 + 200 < 1000) {
        path += "/" + std::string(200, 'd');
        std::filesystem::create_directory(path);
    }
    path += "/" + std::string(1023 - path.size() - 1, 'f');
    ASSERT_EQ(path.size(), 1023u);
    const std::string password(63, 'p');
    write_recording(path, 10, password);
    // "tail" and "EXTRA" push both texts past their fields. Only the cut to 1023 and 63 bytes
    // names the written file and its password, so the open succeeds only if both are cut.
    base_instance* playback = start(
        R"({"file name": ")" + path + R"(tail", "password": ")" + password + R"(EXTRA", "comv_index": 1})");
    ASSERT_NE(playback, nullptr) << "the cut path and password open the file";
    EXPECT_EQ(vl_stop_playback(playback), vl_success);
    // Drops the calls of the first start, so the next check sees only the list start.
    player_calls();

    // The list form: each path cut, the one password for all, each file's
    // own times and index, and the switch of the list.
    playback = start(R"({"file list": [{"path": ")" + path + R"(tail", "comv_index": 2, "begin time": )"
        + std::to_string(kNoonUs + kFrameUs) + R"(, "end time": 18446744073709551615},
                         {"path": ")"
        + good + R"(", "comv_index": 3}],
                         "password": ")"
        + password + R"(EXTRA", "disable_auto_goto_next_file": true})");
    ASSERT_NE(playback, nullptr);
    const int play = vl_get_play_handle(playback);
    // List form: count 2, switch 1 from disable_auto_goto_next_file, then the cut path with its
    // begin and end times, the shared cut password and index 2, then good with times 0 and 0, the
    // same password and index 3.
    EXPECT_EQ(calls_of("VLPlayNewOpenPlayFileListExV1"),
        std::vector<std::string> { "VLPlayNewOpenPlayFileListExV1 " + std::to_string(play) + " 2 1 \"" + path
            + "\" " + std::to_string(kNoonUs + kFrameUs) + " 18446744073709551615 \"" + password + "\" 2 \""
            + good + "\" 0 0 \"" + password + "\" 3" });
    EXPECT_EQ(vl_stop_playback(playback), vl_success);

    VLPLAY_PLAY_FILE entry;
    // Called directly with a 5000-byte path and a 500-byte password: the copies stop at 1023 and
    // 63 bytes, and the other three values pass through unchanged.
    fill_local_play_file(std::string(5000, 'x'), std::string(500, 'y'), 9, 1, 2, entry);
    EXPECT_EQ(strnlen(entry.file_name, sizeof entry.file_name), 1023u);
    EXPECT_EQ(strnlen(entry.password, sizeof entry.password), 63u);
    EXPECT_EQ(entry.begin_time, 1u);
    EXPECT_EQ(entry.end_time, 2u);
    EXPECT_EQ(entry.comv_index, 9);
}

TEST_F(LocalPlaybackTest, SyncPlayOpensTheFileButLeavesThePlayingToItsGroup)
{
    // "sync play" opens the file but leaves the player stopped.
    base_instance* playback = start(R"({"file name": ")" + good + R"(", "sync play": true})");
    ASSERT_NE(playback, nullptr);
    const int play = vl_get_play_handle(playback);
    EXPECT_EQ(player_state(play).playing, 0);
    // Three key frames, from 30 frames with a key frame every ten, show that the file was read.
    EXPECT_EQ(VLPlayGetKeyFrameCount(play), 3) << "opened";
    EXPECT_TRUE(playback->is_sync_play());
    // Once a group owns it, the caller's stop is refused.
    local_playback group_stand_in;
    playback->set_owning_group(&group_stand_in);
    EXPECT_EQ(vl_stop_playback(playback), vl_invalid_instance) << "its group owns it";
    EXPECT_FALSE(gone(play));
    // As its group would: start the player, then stop and delete it.
    ASSERT_EQ(VLPlayStartPlay(play), 0);
    EXPECT_TRUE(wait_report(styled_status("render picture"))) << "active while it waits";
    // The group's stop succeeds and clears sync play, and a second stop also succeeds. The player
    // survives until the instance is deleted.
    EXPECT_EQ(playback->stop(), vl_success);
    EXPECT_FALSE(playback->is_sync_play());
    EXPECT_EQ(playback->stop(), vl_success);
    delete playback;
    EXPECT_TRUE(gone(play));

    // One that no group took is the caller's: its stop frees it.
    playback = start(R"({"file name": ")" + good + R"(", "sync play": true})");
    ASSERT_NE(playback, nullptr);
    const int second = vl_get_play_handle(playback);
    EXPECT_EQ(vl_stop_playback(playback), vl_success);
    EXPECT_TRUE(gone(second));
}

// local_playback_time turns a date-and-time text into microseconds since the epoch, read as UTC,
// and returns false for text it refuses.
TEST(LocalPlaybackTime, TextsAreMicrosecondsSince1970ReadAsUtc)
{
    struct Row {
        const char* text;
        bool ok;
        int64_t us;
    };
    const int64_t day = 86400ll * 1000000;
    // Worked example: 1970 and 1971 give 730 days and the leap year 1972 adds 366, so 1096 days
    // reach the start of 1973. The second 60 counts as 86400 seconds into day 1095, which lands on
    // the same 1096 days. Missing parts count as 0, so a date alone is midnight and a bare hour
    // keeps minutes and seconds at 0.
    const Row rows[] = {
        { "1970-01-01 00:00:00", true, 0 },
        { "1970-01-01 00:00:01", true, 1000000 },
        { "2024-05-01 12:00:00", true, int64_t(kNoonUs) },
        { " 2024-5-1  12:0:0", true, int64_t(kNoonUs) },
        { "2024-05-01", true, int64_t(kNoonUs) - 12 * 3600ll * 1000000 }, // the time of day counts as 0
        { "2024-05-01 12", true, int64_t(kNoonUs) },
        { "2000-02-29 00:00:00", true, 11016 * day },
        { "2000-03-01 00:00:00", true, 11017 * day }, // follows the 29th
        { "2100-03-01 00:00:00", true, 47541 * day }, // 2100 is no leap year
        { "1972-12-31 23:59:60", true, 1096 * day }, // as counted, not checked
        { "2024-13-01 00:00:00", false, 0 },
        { "2024-00-10 00:00:00", false, 0 },
        { "2024-05", false, 0 }, // day 0
        { "2024-05-00 10:00:00", false, 0 },
        { "1969-12-31 23:59:59", false, 0 },
        { "1970-01-01 -1:00:00", false, 0 },
        { "99999999999999-01-01 00:00:00", false, 0 },
        { "300000-01-01 00:00:00", false, 0 }, // past a signed 64-bit count
        { "", false, 0 },
        { "soon", false, 0 },
    };
    for (const Row& row : rows) {
        // -7 shows a stale value if a successful parse fails to write us.
        int64_t us = -7;
        EXPECT_EQ(local_playback_time(row.text, us), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(us, row.us) << row.text;
        }
    }
    int64_t us = 0;
    // A null text is refused.
    EXPECT_FALSE(local_playback_time(nullptr, us));
}

TEST_F(LocalPlaybackTest, SeeksAndPlayModesReachThePlayer)
{
    base_instance* playback = start(R"({"file name": ")" + good + R"(", "strategy": 2})");
    ASSERT_NE(playback, nullptr);
    // The player handle as text, the first field of every player call line.
    const std::string h = std::to_string(vl_get_play_handle(playback));
    // Drops the start's calls, so each row sees only its own.
    player_calls();

    // Seeks: the time texts converted; one that does not convert reaches
    // no player call.
    const std::string noon = std::to_string(kNoonUs);
    // The plain seek passes the 64-bit time split into its low and high 32-bit halves; the v1 seek
    // passes it whole, followed by the index, which is -1 when the request has none.
    const std::string low = std::to_string(uint32_t(kNoonUs));
    const std::string high = std::to_string(uint32_t(kNoonUs >> 32));
    struct Row {
        std::function<int()> call;
        int result;
        std::string line; // the player call, or none
    };
    // In v1 texts, hours and days past their range roll over into later days, as the expected
    // counts show, while a month of 0 is refused. Index 1 and key frame 3 still reach the player,
    // and its refusal becomes vl_fail.
    const std::vector<Row> rows {
        { [&] { return vl_seek_by_time(playback, "2024-05-01 12:00:00"); }, vl_success,
            "VLPlaySetCurPlayedTimeEX " + h + " " + low + " " + high },
        { [&] { return vl_seek_by_time(playback, "2024-13-01 12:00:00"); }, vl_fail, "" },
        { [&] { return vl_seek_by_time(playback, "2024-05"); }, vl_fail, "" },
        { [&] { return vl_seek_by_time_v1(playback, R"({"time": "2024-05-01 12:00:00"})"); }, vl_success,
            "VLPlaySetCurPlayedTimeV1 " + h + " " + noon + " -1" },
        { [&] { return vl_seek_by_time_v1(playback, R"({"time": "2024-05-01 12:00:00", "index": 0})"); },
            vl_success, "VLPlaySetCurPlayedTimeV1 " + h + " " + noon + " 0" },
        { [&] { return vl_seek_by_time_v1(playback, R"({"time": "2024-05-01 12:00:00", "index": 1})"); },
            vl_fail, "VLPlaySetCurPlayedTimeV1 " + h + " " + noon + " 1" },
        { [&] { return vl_seek_by_time_v1(playback, R"({"time": "2024-02-30 25:00:00"})"); }, vl_success,
            "VLPlaySetCurPlayedTimeV1 " + h + " " + std::to_string(1709341200ull * 1000000) + " -1" },
        { [&] { return vl_seek_by_time_v1(playback, R"({"time": "2024-12-32"})"); }, vl_success,
            "VLPlaySetCurPlayedTimeV1 " + h + " " + std::to_string(1735689600ull * 1000000) + " -1" },
        { [&] { return vl_seek_by_time_v1(playback, R"({"time": "2024-0-1"})"); }, vl_fail, "" },
        { [&] { return vl_seek_by_time_v1(playback, "{"); }, vl_parse_json_error, "" },
        { [&] { return vl_seek_by_time_v1(playback, R"({"index": "one"})"); }, vl_parse_json_error, "" },
        { [&] { return vl_seek_by_key_frame_index(playback, 2); }, vl_success,
            "VLPlaySeekByKeyFrameIndex " + h + " 2" },
        { [&] { return vl_seek_by_key_frame_index(playback, 3); }, vl_fail,
            "VLPlaySeekByKeyFrameIndex " + h + " 3" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(), row.result) << row.line;
        const std::vector<std::string> calls = player_calls();
        EXPECT_EQ(
            calls, row.line.empty() ? std::vector<std::string> {} : std::vector<std::string> { row.line })
            << row.line;
    }
    // A malformed v1 request logs its parse error under the seek call.
    EXPECT_TRUE(logged("[:] call <local_playback seek> error:vl_parse_json_error\n"));

    // Play modes: the eleven texts with the start's strategy; reverse and
    // texts not in the table reach no call.
    const std::pair<const char*, int> modes[] = {
        { "normal", 1 },
        { "pause", 3 },
        { "single frame", 48 },
        { "2 times slower", 4 },
        { "4 times slower", 5 },
        { "8 times slower", 6 },
        { "16 times slower", 7 },
        { "2 times faster", 16 },
        { "4 times faster", 17 },
        { "8 times faster", 18 },
        { "16 times faster", 19 },
    };
    for (const auto& mode : modes) {
        const std::string json = std::string(R"({"operation type": ")") + mode.first + "\"}";
        EXPECT_EQ(vl_set_play_mode(playback, json.c_str()), vl_success) << mode.first;
        EXPECT_EQ(player_calls(),
            std::vector<std::string> {
                "VLPlaySetPlayModeEx " + h + " " + std::to_string(mode.second) + " 2" })
            << mode.first;
    }
    // Reverse, an unknown text, the wrong case and a missing field each fail before any player
    // call.
    for (const char* json : { R"({"operation type": "1 times reverse"})", R"({"operation type": "fast"})",
             R"({"operation type": "Pause"})", R"({})" }) {
        EXPECT_EQ(vl_set_play_mode(playback, json), vl_fail) << json;
        EXPECT_EQ(player_calls(), std::vector<std::string> {}) << json;
    }
    EXPECT_EQ(vl_set_play_mode(playback, "{"), vl_parse_json_error);
    EXPECT_EQ(vl_set_play_mode(playback, R"({"operation type": 5.5})"), vl_fail)
        << "a number reads as its text";
    // The player's refusal does not change the answer.
    VLPlayTestFailCall("VLPlaySetPlayModeEx", 1);
    EXPECT_EQ(vl_set_play_mode(playback, R"({"operation type": "pause"})"), vl_success);
    VLPlayTestFailCall("VLPlaySetPlayModeEx", 0);
    EXPECT_EQ(vl_stop_playback(playback), vl_success);

    // Without a player: -1, a request that does not parse aside.
    local_playback idle;
    EXPECT_EQ(idle.seek_by_time("2024-05-01 12:00:00"), vl_fail);
    EXPECT_EQ(idle.seek_by_time_v1(R"({"time": "2024-05-01 12:00:00"})"), vl_fail);
    EXPECT_EQ(idle.seek_by_time_v1("{"), vl_parse_json_error);
    EXPECT_EQ(idle.seek_by_key_frame_index(0), vl_fail);
    // On an idle instance set_play_mode answers vl_fail even to text that does not parse, while
    // seek_by_time_v1 reports the parse error.
    EXPECT_EQ(idle.set_play_mode("{"), vl_fail);
    EXPECT_EQ(idle.get_decoded_frame(), nullptr);
    EXPECT_EQ(idle.input_local_playback_time(1, 2), vl_fail);
}

TEST_F(LocalPlaybackTest, PlayMessagesTextsAndZoomReportsReachTheCaller)
{
    // Set before the start, so the start record carries it to the player.
    record.zoom_callback = &LocalPlayReports::on_zoom;
    base_instance* playback = start(file_name(good));
    ASSERT_NE(playback, nullptr);
    const int play = vl_get_play_handle(playback);
    // Waits for the first rendered picture, so the reports that follow are known to come after the
    // start's.
    ASSERT_TRUE(wait_report(styled_status("render picture")));
    // Each injected player message code and the status text it becomes; codes outside the table
    // report "unknown error".
    const std::pair<int, const char*> messages[] = {
        { 0, "unknown error" },
        { 1, "net file not enough" },
        { 33, "unknown error" },
        { 36, "decode failed" },
        { 38, "need password" },
        { 39, "network frame arrieved" },
        { 43, "file play next" },
        { 99, "unknown error" },
    };
    for (const auto& m : messages) {
        {
            std::lock_guard<std::mutex> hold(reports.lock);
            reports.statuses.clear();
        }
        ASSERT_EQ(VLPlayTestInjectMessage(play, m.first), 0);
        ASSERT_EQ(VLPlayTestWaitIdle(play, 20000), 0);
        EXPECT_EQ(reports.seen(), std::vector<std::string> { styled_status(m.second) }) << m.first;
    }
    {
        std::lock_guard<std::mutex> hold(reports.lock);
        reports.statuses.clear();
    }
    // A kind 0 text arrives wrapped as a styled status and an empty one reports nothing; a kind 1
    // text is passed on as it is, even when it is not JSON.
    ASSERT_EQ(VLPlayTestInjectText(play, 0, "a text"), 0);
    ASSERT_EQ(VLPlayTestInjectText(play, 0, ""), 0);
    ASSERT_EQ(VLPlayTestInjectText(play, 1, "passed {unchanged"), 0);
    // The view area from 10 to 110 and from 20 to 80 gives zoom left 10, width 110 − 10 = 100 and
    // height 80 − 20 = 60 against the 320-pixel picture.
    ASSERT_EQ(VLPlayAdjustViewArea(play, 10, 110, 20, 80), 0);
    ASSERT_EQ(VLPlayTestWaitIdle(play, 20000), 0);
    EXPECT_EQ(reports.seen(), (std::vector<std::string> { styled_status("a text"), "passed {unchanged" }));
    // Wrapped texts are also logged under the callback's name.
    EXPECT_TRUE(logged("[:] <local_callback>, param:" + styled_status("a text") + "\n"));
    {
        std::lock_guard<std::mutex> hold(reports.lock);
        ASSERT_EQ(reports.zooms.size(), 1u);
        const Json::Value zoom = json(reports.zooms[0]);
        EXPECT_EQ(zoom["picture width"].asInt(), 320);
        EXPECT_EQ(zoom["zoom left"].asInt(), 10);
        EXPECT_EQ(zoom["zoom width"].asInt(), 100);
        // Checked in the raw text, because only the text shows the styled writer's layout.
        EXPECT_NE(reports.zooms[0].find("\n\t\"zoom height\" : 60"), std::string::npos) << "styled";
    }
    EXPECT_EQ(vl_stop_playback(playback), vl_success);
    EXPECT_EQ(VLPlayTestInjectMessage(play, 11), -1) << "the player is gone";
}
