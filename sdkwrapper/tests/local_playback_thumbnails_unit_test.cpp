// Local thumbnails with recordings written by the player stand-in's writer
// and the stand-in's test control: the file entry and picture type the
// player is given, the open results as start results with their log lines,
// positions as milliseconds (and those that do not fit refused), the
// pictures reaching the caller, and the stop.
#include "connection_fixture.h"
#include "image_file.h"
#include "instances/local_playback_thumbnails.h"
#include "picture.h"
#include "player_calls.h"
#include "recordings.h"
#include "test_dir.h"
#include "vl_sdk_wrapper.h"
#include "vlplay_test.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using namespace connection_test;
using vlplay_calls::gone;

// 2024-05-01 12:00:00 UTC, in seconds; the recording's key frames come
// every 400 ms from there.
constexpr uint64_t kNoon = 1714564800ull;

struct Pictures {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> got;
    std::vector<int> reserved;

    static void VL_CALL on_picture(const void* picture, int length, int reserved, void* user)
    {
        auto* p = static_cast<Pictures*>(user);
        const auto* bytes = static_cast<const uint8_t*>(picture);
        std::lock_guard<std::mutex> hold(p->lock);
        p->got.emplace_back(bytes, bytes + length);
        p->reserved.push_back(reserved);
    }
    // The stamps' times of the pictures, 0 for one that does not decode.
    std::vector<uint64_t> times()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<uint64_t> out;
        for (const auto& bytes : got) {
            vlmedia::picture pic;
            vlmedia::stamp s;
            out.push_back(
                vlmedia::decode_image(bytes.data(), bytes.size(), &pic) && vlmedia::read_stamp(pic, &s)
                    ? s.timestamp_us
                    : 0);
        }
        return out;
    }
};

class LocalThumbnailsTest : public PlayerTest
{
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        good = dir.file("good.vlr");
        write(good);
    }

    static void write(const std::string& path, const std::string& password = {})
    {
        vlmedia::stream_params s;
        s.width = 320;
        s.height = 180;
        s.gop = 10;
        s.start_us = kNoon * 1000000;
        vlplay_tests::write_recording(path, s, 0, 30, password);
    }
    static std::string request(const std::string& file, const std::string& more = {})
    {
        return "{\"file name\": \"" + file + "\"" + more + "}";
    }
    base_instance* start(const std::string& json)
    {
        return vl_start_local_playback_thumbnails(json.c_str(), &Pictures::on_picture, &pictures);
    }
    // The start's own result, on an instance the test keeps.
    int start_result(const std::string& json, std::unique_ptr<local_playback_thumbnails>* kept = nullptr)
    {
        auto instance = std::make_unique<local_playback_thumbnails>();
        const int result = instance->start(json.c_str(), &Pictures::on_picture, &pictures);
        if (kept)
            *kept = std::move(instance);
        return result;
    }
    static void clear_log()
    {
        std::lock_guard<std::mutex> hold(g_log_lock);
        g_log.clear();
    }

    TestDir dir;
    std::string good;
    Pictures pictures;
};

} // namespace

TEST_F(LocalThumbnailsTest, TheFileEntryAndPictureTypeReachThePlayer)
{
    // A path of 1100 bytes and a password of 80 are cut to 1023 and 63.
    std::string path;
    while (path.size() < 1100)
        path += "/" + std::string(99, 'a');
    path.resize(1100);
    const std::string password(80, 'p');
    std::unique_ptr<local_playback_thumbnails> cut;
    EXPECT_EQ(start_result(request(path, ", \"password\": \"" + password + "\""), &cut), vl_file_not_found);
    EXPECT_EQ(vlplay_calls::take(),
        (std::vector<std::string> { "VLPlayCreatePlayInstance 7",
            "VLPlayNewOpenPlayFileListExV1 " + std::to_string(cut->player()) + " 1 0 \""
                + path.substr(0, 1023) + "\" 0 0 \"" + password.substr(0, 63) + "\" 0" }));

    // "png" exactly gives PNG (1); anything else, or nothing, JPEG (2).
    const struct {
        const char* more;
        int type;
    } rows[] = {
        { ", \"picture type\": \"png\"", 1 },
        { ", \"picture type\": \"PNG\"", 2 },
        { ", \"picture type\": \"jpeg\"", 2 },
        { "", 2 },
    };
    for (const auto& row : rows) {
        std::unique_ptr<local_playback_thumbnails> kept;
        ASSERT_EQ(start_result(request(good, row.more), &kept), vl_success) << row.more;
        const std::vector<std::string> capture = vlplay_calls::take_of("VLPlaySetCapturePictureCallback");
        EXPECT_EQ(capture,
            std::vector<std::string> { "VLPlaySetCapturePictureCallback " + std::to_string(kept->player())
                + " " + std::to_string(row.type) })
            << row.more;
        EXPECT_EQ(vl_get_play_handle(kept.get()), kept->player()) << "the player is the play handle";
    }
}

TEST_F(LocalThumbnailsTest, OpenResultsBecomeStartResultsWithTheirLogLines)
{
    vlplay_tests::write_unopenable(dir.path(), good);
    write(dir.file("locked.vlr"), "secret");

    struct Row {
        std::string json;
        int code;
        const char* text;
    };
    const std::vector<Row> rows {
        { request(dir.file("missing.vlr")), vl_file_not_found, "error:vl_file_not_found" },
        { request(dir.file("folder.vlr")), vl_file_access_error, "error:vl_file_access_error" },
        { request(dir.file("locked.vlr")), vl_need_input_password, "error:vl_need_input_password" },
        { request(dir.file("locked.vlr"), ", \"password\": \"wrong\""), vl_need_input_password,
            "error:vl_need_input_password" },
        { request(dir.file("standard.mp4")), vl_hk_mp4_file, "error:vl_hk_mp4_file" },
        { request(dir.file("other.mp4")), vl_unknown_mp4_file, "error:vl_unknown_mp4_file" },
        // The player's other answers have no code of their own here.
        { request(dir.file("cut.vlr")), vl_unknown_error, "error:vl_unknown_error" },
        { request(dir.file("checksum.vlr")), vl_unknown_error, "error:vl_unknown_error" },
        { "{", vl_parse_json_error, "error:vl_parse_json_error" },
        { request(good, ", \"picture type\": [\"png\"]"), vl_parse_json_error, "error:vl_parse_json_error" },
        { request(dir.file("locked.vlr"), ", \"password\": \"secret\""), vl_success, "result:success" },
    };
    const std::string prefix = "[:] call <local_playback_thumbnails start> ";
    for (const Row& row : rows) {
        clear_log();
        base_instance* started = start(row.json);
        EXPECT_EQ(started != nullptr, row.code == vl_success) << row.json;
        if (started)
            vl_stop_local_playback_thumbnails(started);
        std::unique_ptr<local_playback_thumbnails> kept;
        EXPECT_EQ(start_result(row.json, &kept), row.code) << row.json;
        EXPECT_TRUE(logged(prefix + row.text + "\n")) << row.json;
        // A failed open leaves the player with the instance until it goes,
        // and the stop then destroys it and logs.
        const int play = kept->player();
        EXPECT_EQ(play != 0, row.code != vl_parse_json_error) << row.json;
        EXPECT_EQ(kept->active(), row.code == vl_success) << row.json;
        clear_log();
        kept.reset();
        EXPECT_TRUE(play == 0 || gone(play)) << row.json;
        EXPECT_EQ(logged("[:] call <local_playback_thumbnails stop> result:success\n"), play != 0)
            << row.json;
    }

    VLPlayTestFailCall("VLPlayNewOpenPlayFileListExV1", 1);
    EXPECT_EQ(start_result(request(good)), vl_unknown_error);
    VLPlayTestFailCall("VLPlayNewOpenPlayFileListExV1", 0);
    VLPlayTestFailCall("VLPlayCreatePlayInstance", 1);
    EXPECT_EQ(start_result(request(good)), vl_fail);
    EXPECT_TRUE(logged("[:] call <local_playback_thumbnails start> result:fail\n"));
    VLPlayTestFailCall("VLPlayCreatePlayInstance", 0);
    EXPECT_TRUE(pictures.times().empty()) << "nothing reached the caller";
}

TEST_F(LocalThumbnailsTest, PositionsReachThePlayerAsMillisecondsOnlyWhenTheyFit)
{
    std::unique_ptr<local_playback_thumbnails> t;
    ASSERT_EQ(start_result(request(good), &t), vl_success);
    const std::string play = std::to_string(t->player());
    vlplay_calls::take();
    // The largest count of seconds whose milliseconds fit 64 bits.
    const uint64_t largest = UINT64_MAX / 1000;
    const struct {
        uint32_t low;
        uint32_t high;
        bool called;
        uint64_t ms;
    } rows[] = {
        { 5, 0, true, 5000 },
        { 0, 1, true, 4294967296000ull },
        { 5, 1, true, (4294967296ull + 5) * 1000 },
        { 0xFFFFFFFFu, 0, true, 4294967295000ull }, // the low word is unsigned
        { uint32_t(largest), uint32_t(largest >> 32), true, largest * 1000 },
        { uint32_t(largest + 1), uint32_t((largest + 1) >> 32), false, 0 },
        { 0, 0x7FFFFFFF, false, 0 },
        { 0xFFFFFFFFu, 0xFFFFFFFFu, false, 0 },
    };
    for (const auto& row : rows) {
        // Past the file's end is still a position: the last key frame's.
        EXPECT_EQ(vl_input_local_playback_time(t.get(), int(row.low), int(row.high)),
            row.called ? vl_success : vl_fail)
            << row.low << " " << row.high;
        const std::vector<std::string> expected = row.called
            ? std::vector<std::string> { "VLPlaySetCurPlayedTime " + play + " "
                  + std::to_string(static_cast<long long>(row.ms)) }
            : std::vector<std::string> {};
        EXPECT_EQ(vlplay_calls::take_of("VLPlaySetCurPlayedTime"), expected) << row.low << " " << row.high;
    }
    // The player's refusal is the position's.
    VLPlayTestFailCall("VLPlaySetCurPlayedTime", 1);
    EXPECT_EQ(t->input_local_playback_time(int(kNoon), 0), vl_fail);
    VLPlayTestFailCall("VLPlaySetCurPlayedTime", 0);

    // Inactive: no call at all, before a start and after a stop.
    local_playback_thumbnails idle;
    EXPECT_EQ(idle.input_local_playback_time(5, 0), vl_fail);
    EXPECT_EQ(t->stop(), vl_success);
    vlplay_calls::take();
    EXPECT_EQ(t->input_local_playback_time(5, 0), vl_fail);
    EXPECT_EQ(vlplay_calls::take_of("VLPlaySetCurPlayedTime"), std::vector<std::string> {});
}

TEST_F(LocalThumbnailsTest, PicturesOfTheKeyFramesReachTheCallerUntilTheStop)
{
    base_instance* t = start(request(good, ", \"picture type\": \"png\""));
    ASSERT_NE(t, nullptr);
    const int play = vl_get_play_handle(t);
    // Key frames at 0, 400 and 800 ms after noon: a second after noon is the
    // last one's, noon itself the first's.
    ASSERT_EQ(vl_input_local_playback_time(t, int(kNoon + 1), 0), vl_success);
    ASSERT_EQ(vl_input_local_playback_time(t, int(kNoon), 0), vl_success);
    ASSERT_EQ(VLPlayTestWaitIdle(play, 30000), 0);
    EXPECT_EQ(pictures.times(), (std::vector<uint64_t> { kNoon * 1000000 + 800000, kNoon * 1000000 }));
    {
        std::lock_guard<std::mutex> hold(pictures.lock);
        EXPECT_EQ(pictures.reserved, (std::vector<int> { 0, 0 }));
    }
    EXPECT_TRUE(logged("[:] call <local_playback_thumbnails start> result:success\n"));
    EXPECT_EQ(vl_stop_local_playback_thumbnails(t), vl_success);
    EXPECT_TRUE(gone(play));
    EXPECT_TRUE(logged("[:] call <local_playback_thumbnails stop> result:success\n"));
    EXPECT_EQ(vl_stop_local_playback_thumbnails(nullptr), vl_invalid_instance);
}
