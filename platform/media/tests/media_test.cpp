// The synthetic media: frames round-trip through the checker and every
// damage is caught; pictures carry a stamp that survives the picture files;
// a save never leaves a partial file.
#include "frame.h"
#include "image_file.h"
#include "picture.h"
#include "support/lab.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>

using namespace vlmedia;

namespace
{

// 2024-05-01 12:00:00 UTC.
constexpr std::uint64_t kMay2024 = 1714564800ull * 1000000ull;

// Tests existence by opening the file for reading.
bool file_exists(const std::string& path)
{
    return std::ifstream(path).good();
}

} // namespace

TEST(MediaFrames, GeneratedFramesPassTheCheckerWithTheirFields)
{
    stream_params p;
    p.channel = 7;
    p.stream = 1;
    p.width = 640;
    p.height = 360;
    p.fps = 25;
    p.gop = 5;
    p.audio = true;
    p.fisheye = true;
    p.start_us = kMay2024;
    // With audio on, frames alternate video and audio, so an even i is video frame i / 2; gop 5
    // makes video frames 0, 5 and 10 key frames.
    frame_generator gen(p);
    // 1000000 microseconds / 25 fps = 40000.
    EXPECT_EQ(gen.interval_us(), 40000u);
    for (std::uint32_t i = 0; i < 12; ++i) {
        const std::vector<std::uint8_t> bytes = gen.next();
        frame_header h;
        ASSERT_EQ(check_frame(bytes.data(), bytes.size(), &h), frame_check::ok) << i;
        EXPECT_EQ(h.channel, 7);
        EXPECT_EQ(h.stream, 1);
        EXPECT_EQ(h.sequence, i);
        // i = 7 is the audio frame after video frame 3, so its time is start + 120000.
        EXPECT_EQ(h.timestamp_us, kMay2024 + (i / 2) * 40000u) << "audio shares its video frame's time";
        EXPECT_TRUE(payload_is_generated(h, bytes.data() + kFrameHeaderSize));
        if (i % 2) {
            EXPECT_EQ(h.kind, frame_kind::audio);
            EXPECT_EQ(h.width, 0);
        } else {
            EXPECT_EQ(h.kind, (i / 2) % 5 == 0 ? frame_kind::key : frame_kind::predicted) << i;
            EXPECT_EQ(h.width, 640);
            EXPECT_EQ(h.height, 360);
            EXPECT_TRUE(h.fisheye());
        }
    }
}

TEST(MediaFrames, EveryDamageIsCaughtAndNothingPastTheLengthIsRead)
{
    frame_generator gen(stream_params {});
    const std::vector<std::uint8_t> good = gen.next();
    // Each byte changed: the CRC or an earlier test catches it.
    for (std::size_t at = 0; at < good.size(); at += (at < kFrameHeaderSize ? 1 : 97)) {
        std::vector<std::uint8_t> bad = good;
        bad[at] ^= 0x5A;
        const frame_check r = check_frame(bad.data(), bad.size(), nullptr);
        EXPECT_NE(r, frame_check::ok) << "byte " << at;
        // Only bytes 4 to 27 and from 32 on must give bad_crc; a flip in bytes 0 to 3 or 28 to 31
        // only has to give something other than ok.
        if (at >= 4 && (at < 28 || at >= 32)) {
            EXPECT_EQ(r, frame_check::bad_crc) << "byte " << at;
        }
    }
    // Every cut: refused, read from an exact-size copy (the sanitizer build
    // sees any read past it).
    for (std::size_t n = 0; n < good.size(); n += (n < 64 ? 1 : 1001)) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        const frame_check r = check_frame(cut.data(), cut.size(), nullptr);
        EXPECT_EQ(r, n < kFrameHeaderSize ? frame_check::too_short : frame_check::bad_length) << n;
    }
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_EQ(check_frame(longer.data(), longer.size(), nullptr), frame_check::bad_length);
    EXPECT_EQ(check_frame(nullptr, 100, nullptr), frame_check::too_short);
}

TEST(MediaFrames, FieldsOutsideTheFormatAreRefusedEvenWithAGoodCrc)
{
    struct Case {
        const char* what;
        frame_header h;
    };
    frame_header video;
    video.width = 320;
    video.height = 240;
    video.payload_length = 100;
    std::vector<Case> cases;
    // Each case changes one field of a valid video header, while encode_frame still writes a
    // matching CRC, so only the field checks can refuse it.
    frame_header h = video;
    h.kind = static_cast<frame_kind>(4);
    cases.push_back({ "unknown kind", h });
    h = video;
    h.width = 0;
    cases.push_back({ "video without width", h });
    h = video;
    h.height = kMaxSide + 1;
    cases.push_back({ "too tall", h });
    h = video;
    h.flags = 2;
    cases.push_back({ "unknown flag", h });
    h = video;
    h.kind = frame_kind::audio;
    cases.push_back({ "audio with a size", h });
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> bytes = encode_frame(c.h);
        EXPECT_EQ(check_frame(bytes.data(), bytes.size(), nullptr), frame_check::bad_fields) << c.what;
    }
    h = video;
    h.payload_length = kMaxPayload + 1;
    const std::vector<std::uint8_t> capped = encode_frame(h);
    EXPECT_EQ(capped.size(), kMaxFrameSize) << "the writer never exceeds the format";
}

TEST(MediaPictures, TheStampSurvivesPngAndJpegAndTheTextIsDrawn)
{
    frame_header f;
    // 513 puts nonzero values in both channel bytes of the stamp, 0x02 and 0x01.
    f.channel = 513;
    f.stream = 2;
    f.kind = frame_kind::key;
    f.sequence = 99;
    f.timestamp_us = kMay2024 + 40000;
    f.width = 1280;
    f.height = 720;
    picture pic;
    renderer r;
    r.render(f, pic);
    ASSERT_EQ(pic.width, 1280);
    stamp s;
    ASSERT_TRUE(read_stamp(pic, &s));
    EXPECT_EQ(s.channel, 513);
    EXPECT_EQ(s.stream, 2);
    EXPECT_EQ(s.timestamp_us, kMay2024 + 40000);
    // The label box under the stamp band: white text on a dark box.
    int white = 0;
    // At height 720 the scale is 4, so the first label's box starts at y 20 and its text at x 16,
    // inside this area.
    for (int y = 12; y < 60; ++y)
        for (int x = 0; x < 400; ++x)
            white += pic.row(y)[x * 3] == 255 && pic.row(y)[x * 3 + 2] == 255;
    EXPECT_GT(white, 200);

    for (bool png : { true, false }) {
        std::vector<std::uint8_t> bytes;
        // The JPEG uses the default quality, kJpegQuality.
        ASSERT_TRUE(png ? encode_png(pic, &bytes) : encode_jpeg(pic, &bytes));
        picture back;
        ASSERT_TRUE(decode_image(bytes.data(), bytes.size(), &back)) << png;
        EXPECT_EQ(back.width, 1280);
        EXPECT_EQ(back.height, 720);
        stamp t;
        ASSERT_TRUE(read_stamp(back, &t)) << png;
        EXPECT_EQ(t.channel, 513);
        EXPECT_EQ(t.timestamp_us, kMay2024 + 40000);
        // A cut file is no picture.
        bytes.resize(bytes.size() / 2);
        EXPECT_FALSE(decode_image(bytes.data(), bytes.size(), &back)) << png;
    }

    // Narrow pictures: a stamp while there is room for one cell a bit.
    for (int width : { 103, 104, 400 }) {
        picture small = render_still(3, 0, 5, width, 60);
        EXPECT_EQ(read_stamp(small, &s), width >= kStampMinWidth) << width;
    }
    picture plain;
    plain.resize(1280, 20);
    // resize zero-fills, so the first byte reads 0, not the sync byte.
    EXPECT_FALSE(read_stamp(plain, &s)) << "no sync pattern in a black picture";
}

TEST(MediaPictures, UtcTexts)
{
    struct Case {
        std::uint64_t us;
        const char* text;
    } cases[] = {
        { 0, "1970-01-01 00:00:00.000" },
        { kMay2024 + 40999, "2024-05-01 12:00:00.040" },
        { 951782400ull * 1000000ull, "2000-02-29 00:00:00.000" },
        { 4102444799ull * 1000000ull + 999999, "2099-12-31 23:59:59.999" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(utc_text(c.us), c.text);
}

TEST(MediaFiles, SaveWritesWholeFilesOrNothing)
{
    vltest::TempDir dir;
    const picture pic = render_still(1, 0, kMay2024, 320, 180);
    // "b.PNG" checks the case-insensitive suffix; "c" has no suffix and is saved as JPEG.
    for (const char* name : { "a.jpg", "b.PNG", "c" }) {
        const std::string path = dir.file(name);
        ASSERT_TRUE(save_picture(pic, path)) << name;
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(read_file(path, &bytes));
        picture back;
        ASSERT_TRUE(decode_image(bytes.data(), bytes.size(), &back)) << name;
        // 0x89 is the first byte of the PNG signature; a JPEG starts with 0xFF.
        EXPECT_EQ(bytes[0] == 0x89, wants_png(path)) << name;
        stamp s;
        EXPECT_TRUE(read_stamp(back, &s)) << name;
    }
    // A folder that does not exist, an empty picture: no file, no part.
    EXPECT_FALSE(save_picture(pic, dir.file("missing/d.jpg")));
    EXPECT_FALSE(file_exists(dir.file("missing/d.jpg")));
    // An empty picture fails in encoding, before any file is opened.
    EXPECT_FALSE(save_picture(picture {}, dir.file("e.jpg")));
    EXPECT_FALSE(file_exists(dir.file("e.jpg")));
    // A save over an existing file replaces it.
    ASSERT_TRUE(save_picture(render_still(2, 0, 1, 320, 180), dir.file("a.jpg")));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(read_file(dir.file("a.jpg"), &bytes));
    picture back;
    ASSERT_TRUE(decode_image(bytes.data(), bytes.size(), &back));
    stamp s;
    ASSERT_TRUE(read_stamp(back, &s));
    EXPECT_EQ(s.channel, 2);
}
