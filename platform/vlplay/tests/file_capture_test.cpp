// Pictures taken at positions of an open file: the key frame at or before
// each position, encoded as PNG or JPEG with its stamp, in the order the
// positions came; a thumbnail player shows nothing else.
#include "image_file.h"
#include "picture.h"
#include "recordings.h"
#include "seen.h"
#include "support/lab.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace
{

using namespace vlplay_tests;

constexpr uint64_t kStartMs = kStart / 1000;

// What the capture handler was handed: each picture decoded.
struct Captures {
    std::mutex lock;
    struct picture {
        std::vector<uint8_t> bytes;
        int32_t width = 0;
        int32_t height = 0;
    };
    std::vector<picture> got;

    static void VLPLAY_CALL on_capture(
        uintptr_t data, int32_t length, int32_t width, int32_t height, void* context)
    {
        auto* c = static_cast<Captures*>(context);
        const auto* p = reinterpret_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> hold(c->lock);
        c->got.push_back({ std::vector<uint8_t>(p, p + length), width, height });
    }
    std::vector<picture> taken()
    {
        std::lock_guard<std::mutex> hold(lock);
        return got;
    }
    // The stamps' times, in order; 0 for a picture that does not decode or
    // carries no stamp of channel 2.
    std::vector<uint64_t> times()
    {
        std::vector<uint64_t> out;
        for (const picture& p : taken()) {
            vlmedia::picture decoded;
            vlmedia::stamp s;
            const bool ok = vlmedia::decode_image(p.bytes.data(), p.bytes.size(), &decoded)
                && decoded.width == p.width && decoded.height == p.height && vlmedia::read_stamp(decoded, &s)
                && s.channel == 2;
            out.push_back(ok ? s.timestamp_us : 0);
        }
        return out;
    }
};

vlmedia::stream_params capture_source(uint16_t width, uint16_t height)
{
    vlmedia::stream_params s;
    s.channel = 2;
    s.width = width;
    s.height = height;
    s.gop = 10;
    s.audio = true;
    s.start_us = kStart;
    return s;
}

class FileCapture : public ::testing::Test
{
protected:
    void SetUp() override { VLPlayTestReset(); }
    void TearDown() override { VLPlayTestReset(); }

    // A thumbnail player of the file, its handler registered for the type.
    int32_t open(const std::string& path, int32_t type)
    {
        const int32_t h = VLPlayCreatePlayInstance(VLPLAY_KIND_THUMBNAILS);
        EXPECT_GT(h, 0);
        EXPECT_EQ(VLPlayOpenPlayFile(h, path.c_str()), VLPLAY_OPEN_OK);
        EXPECT_EQ(VLPlaySetCapturePictureCallback(h, type, &Captures::on_capture, &captures), 0);
        return h;
    }

    vltest::TempDir dir;
    Captures captures;
};

} // namespace

TEST_F(FileCapture, EachPositionGivesTheKeyFrameAtOrBeforeIt)
{
    // Key frames every ten frames: at 0, 400 and 800 ms; the last frame at
    // 1160 ms.
    const std::string path = dir.file("a.vlrf");
    write_recording(path, capture_source(320, 180), 0, 30);
    const int32_t h = open(path, VLPLAY_PICTURE_PNG);
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    struct Row {
        uint64_t ms;
        uint64_t key_ms;
    };
    const std::vector<Row> rows {
        { kStartMs + 500, 400 }, // between two key frames
        { kStartMs + 399, 0 },
        { kStartMs + 800, 800 }, // on one
        { kStartMs - 5000, 0 }, // before the file: its first
        { kStartMs + 60000, 800 }, // past its end: the last frame's
        { kStartMs + 1160, 800 },
    };
    std::vector<uint64_t> expected;
    for (const Row& row : rows) {
        EXPECT_EQ(VLPlaySetCurPlayedTime(h, row.ms), 0) << row.ms;
        expected.push_back(kStart + row.key_ms * 1000);
        ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
        EXPECT_EQ(VLPlayGetCurPlayedTime(h), expected.back()) << "the picture taken is the one shown";
    }
    EXPECT_EQ(captures.times(), expected);
    for (const auto& p : captures.taken()) {
        EXPECT_TRUE(p.bytes.size() > 8 && p.bytes[1] == 'P' && p.bytes[2] == 'N' && p.bytes[3] == 'G');
        EXPECT_EQ(p.width, 320);
        EXPECT_EQ(p.height, 180);
    }
    // Nothing but the pictures taken was shown, and the file never ended.
    const VLPLAY_TEST_PLAYER t = player_of(h);
    EXPECT_EQ(t.rendered, rows.size());
    EXPECT_EQ(t.queued, 0);
    EXPECT_EQ(VLPlayDestroyPlayInstance(h), 1);
}

TEST_F(FileCapture, JpegPicturesCarryTheirStampAndTheOtherSeeksTakeNone)
{
    // From 832 pixels on the stamp's cells fill whole JPEG blocks.
    const std::string path = dir.file("wide.vlrf");
    write_recording(path, capture_source(832, 468), 0, 20);
    const int32_t h = open(path, VLPLAY_PICTURE_JPEG);
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    EXPECT_EQ(VLPlaySetCurPlayedTime(h, kStartMs + 700), 0);
    // Seeks in microseconds and by key frame move the position only.
    EXPECT_EQ(VLPlaySetCurPlayedTimeEX(h, uint32_t(kStart + 500000), uint32_t((kStart + 500000) >> 32)), 0);
    EXPECT_EQ(VLPlaySeekByKeyFrameIndex(h, 0), 0);
    ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
    EXPECT_EQ(captures.times(), std::vector<uint64_t> { kStart + 400000 });
    const auto taken = captures.taken();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_TRUE(taken[0].bytes.size() > 2 && taken[0].bytes[0] == 0xFF && taken[0].bytes[1] == 0xD8);

    // The handler removed, a position takes nothing.
    EXPECT_EQ(VLPlaySetCapturePictureCallback(h, 0, nullptr, nullptr), 0);
    EXPECT_EQ(VLPlaySetCurPlayedTime(h, kStartMs), 0);
    ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
    EXPECT_EQ(captures.taken().size(), 1u);
    // Types other than PNG and JPEG, and unknown handles, are refused.
    EXPECT_EQ(VLPlaySetCapturePictureCallback(h, 3, &Captures::on_capture, &captures), -1);
    EXPECT_EQ(VLPlaySetCapturePictureCallback(h, 0, &Captures::on_capture, &captures), -1);
    EXPECT_EQ(VLPlaySetCapturePictureCallback(h + 1000, 1, &Captures::on_capture, &captures), -1);
    EXPECT_EQ(VLPlayDestroyPlayInstance(h), 1);
}

TEST_F(FileCapture, PositionsWaitForThePlayerInOrderUpToTheirBound)
{
    const std::string path = dir.file("a.vlrf");
    write_recording(path, capture_source(320, 180), 0, 30);
    const int32_t h = open(path, VLPLAY_PICTURE_PNG);
    // Not started: the positions wait, the last one past the bound refused.
    std::vector<uint64_t> expected;
    for (int i = 0; i < VLPLAY_MAX_CAPTURES; ++i) {
        const uint64_t key_ms = uint64_t(i % 3) * 400;
        EXPECT_EQ(VLPlaySetCurPlayedTime(h, kStartMs + key_ms + 10), 0) << i;
        expected.push_back(kStart + key_ms * 1000);
    }
    EXPECT_EQ(VLPlaySetCurPlayedTime(h, kStartMs), -1);
    EXPECT_TRUE(captures.taken().empty()) << "nothing before the player plays";
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
    EXPECT_EQ(captures.times(), expected);

    // A stop drops what waits.
    ASSERT_EQ(VLPlayStopPlay(h), 0);
    EXPECT_EQ(VLPlaySetCurPlayedTime(h, kStartMs), 0);
    ASSERT_EQ(VLPlayStopPlay(h), 0);
    ASSERT_EQ(VLPlayStartPlay(h), 0);
    ASSERT_EQ(VLPlayTestWaitIdle(h, kIdleMs), 0);
    EXPECT_EQ(captures.taken().size(), expected.size());
    EXPECT_EQ(VLPlayDestroyPlayInstance(h), 1);
}
