// What a thumbnail fetch writes, without a socket: the stand-in's own names
// inside the caller's directory whatever the device and the record say,
// the refusals, a file that appears whole and never over another.
#include "media/thumbnail_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vlnet;
namespace fs = std::filesystem;

namespace
{

class ThumbnailFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The directory name carries the process id, so separate test processes never share it. It
        // is emptied before each test and removed after.
        dir = fs::temp_directory_path() / ("vlnet_thumbnails_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Lists the names of the entries directly in dir.
    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        return out;
    }
    // Whether a path lies directly inside the directory.
    bool inside(const std::string& path) const
    {
        // True only when the path's parent equals dir as written and the file exists. A name that
        // leads into another directory fails.
        return fs::path(path).parent_path() == dir && fs::exists(path);
    }

    fs::path dir;
};

// Starts from a zeroed VLNET_TIME. The casts narrow each value, so callers can pass field maxima
// such as 65535 and 255.
VLNET_TIME time_of(int y, int mo, int d, int h, int mi, int s)
{
    VLNET_TIME t;
    std::memset(&t, 0, sizeof t);
    t.year = uint16_t(y);
    t.month = uint8_t(mo);
    t.day = uint8_t(d);
    t.hour = uint8_t(h);
    t.minute = uint8_t(mi);
    t.second = uint8_t(s);
    return t;
}

// The bytes start FF D8 FF and the rest is 0x11; size must be at least 3.
std::vector<uint8_t> jpeg(size_t size)
{
    std::vector<uint8_t> b(size, 0x11);
    b[0] = 0xFF;
    b[1] = 0xD8;
    b[2] = 0xFF;
    return b;
}

// The 8-byte PNG signature followed by 0x22; size must be at least 8.
std::vector<uint8_t> png(size_t size)
{
    std::vector<uint8_t> b(size, 0x22);
    const uint8_t sig[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    std::memcpy(b.data(), sig, sizeof sig);
    return b;
}

} // namespace

TEST_F(ThumbnailFileTest, NamesAreTheStandInsOwnInsideTheDirectory)
{
    const auto picture = jpeg(100);
    // Any channel number and any numbers in the record's time give a name
    // of digits inside the directory.
    const VLNET_TIME times[] = { time_of(2024, 5, 30, 10, 0, 0), time_of(65535, 255, 255, 255, 255, 255),
        time_of(0, 0, 0, 0, 0, 0) };
    // Each of the three channels, up to 0xFFFFFFFF, is combined with each time, including all
    // fields at maximum and all at zero. None of these may be refused.
    for (uint32_t channel : { 0u, 7u, 0xFFFFFFFFu })
        for (const auto& t : times) {
            const ThumbnailFile f = writeThumbnail(
                dir.string(), VLNET_THUMBNAIL_JPEG, channel, t, picture.data(), picture.size());
            ASSERT_EQ(f.status, VLNET_THUMBNAIL_WRITTEN);
            EXPECT_TRUE(inside(f.path)) << f.path;
            EXPECT_EQ(f.size, 100u);
            const std::string name = fs::path(f.path).filename().string();
            // The name must start with "ch", the decimal channel and "_", for example
            // "ch4294967295_".
            EXPECT_EQ(name.rfind("ch" + std::to_string(channel) + "_", 0), 0u) << name;
            EXPECT_EQ(fs::path(f.path).extension(), ".jpg");
        }
    const ThumbnailFile f
        = writeThumbnail(dir.string(), VLNET_THUMBNAIL_JPEG, 3, times[0], picture.data(), picture.size());
    // For 2024-05-30 10:00:00 on channel 3, the name starts "ch3_20240530_100000_". The test does
    // not fix what follows.
    EXPECT_EQ(fs::path(f.path).filename().string().rfind("ch3_20240530_100000_", 0), 0u) << f.path;
    std::ifstream in(f.path, std::ios::binary);
    const std::vector<uint8_t> back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds exactly the picture's bytes.
    EXPECT_EQ(back, picture);
    // No name containing ".part" is left behind after a write.
    for (const auto& name : files())
        EXPECT_EQ(name.find(".part"), std::string::npos) << "no temporary file stays: " << name;
}

TEST_F(ThumbnailFileTest, TheNameNeverTakesAFileThatIsThere)
{
    const VLNET_TIME t = time_of(2024, 5, 30, 10, 0, 0);
    const auto picture = png(64);
    const ThumbnailFile first
        = writeThumbnail(dir.string(), VLNET_THUMBNAIL_PNG, 1, t, picture.data(), picture.size());
    ASSERT_EQ(first.status, VLNET_THUMBNAIL_WRITTEN);
    EXPECT_EQ(fs::path(first.path).extension(), ".png");
    // The next names taken already (an earlier run's files): they stay.
    for (int n = 1; n <= 3; ++n) {
        // name is first.path up to and including its last '_', and stoull parses the rest,
        // stopping at ".png". For a suffix of 0, the loop creates _1.png, _2.png and _3.png
        // holding "earlier".
        const std::string name = first.path.substr(0, first.path.rfind('_') + 1);
        const std::string next
            = name + std::to_string(std::stoull(first.path.substr(name.size())) + n) + ".png";
        std::ofstream(next) << "earlier";
    }
    const ThumbnailFile second
        = writeThumbnail(dir.string(), VLNET_THUMBNAIL_PNG, 1, t, picture.data(), picture.size());
    ASSERT_EQ(second.status, VLNET_THUMBNAIL_WRITTEN);
    // The second write must pick a name other than the first write's.
    EXPECT_NE(second.path, first.path);
    int earlier = 0;
    // Counts the files whose first word is "earlier"; all three must still hold it.
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path());
        std::string text;
        in >> text;
        earlier += text == "earlier";
    }
    EXPECT_EQ(earlier, 3) << "no earlier file was replaced";
}

TEST_F(ThumbnailFileTest, PicturesThatDoNotFitAreRefusedAndLeaveNothing)
{
    const VLNET_TIME t = time_of(2024, 5, 30, 10, 0, 0);
    struct Case {
        const char* what;
        int32_t type;
        std::vector<uint8_t> bytes;
        std::string directory;
    };
    // Each case must be refused with an empty path: no bytes, a type that does not match the
    // signature, an unknown type, one byte over the maximum, a missing directory, and an empty
    // directory name.
    const Case cases[] = {
        { "no bytes", VLNET_THUMBNAIL_JPEG, {}, dir.string() },
        { "a PNG asked as JPEG", VLNET_THUMBNAIL_JPEG, png(64), dir.string() },
        { "a JPEG asked as PNG", VLNET_THUMBNAIL_PNG, jpeg(64), dir.string() },
        { "another type", 7, jpeg(64), dir.string() },
        { "too large", VLNET_THUMBNAIL_JPEG, jpeg(VLNET_THUMBNAIL_MAX_PICTURE + 1), dir.string() },
        { "no directory", VLNET_THUMBNAIL_JPEG, jpeg(64), (dir / "missing").string() },
        { "an empty directory name", VLNET_THUMBNAIL_JPEG, jpeg(64), "" },
    };
    for (const auto& c : cases) {
        const ThumbnailFile f = writeThumbnail(
            c.directory, c.type, 1, t, c.bytes.empty() ? nullptr : c.bytes.data(), c.bytes.size());
        EXPECT_EQ(f.status, VLNET_THUMBNAIL_REFUSED) << c.what;
        EXPECT_TRUE(f.path.empty()) << c.what;
    }
    // No refused case leaves any file.
    EXPECT_TRUE(files().empty());
    // A picture of exactly VLNET_THUMBNAIL_MAX_PICTURE bytes is written, so the bound is
    // inclusive.
    const auto largest = jpeg(VLNET_THUMBNAIL_MAX_PICTURE);
    EXPECT_EQ(writeThumbnail(dir.string(), VLNET_THUMBNAIL_JPEG, 1, t, largest.data(), largest.size()).status,
        VLNET_THUMBNAIL_WRITTEN);
}
