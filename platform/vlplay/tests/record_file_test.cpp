// The recording file: what the writer writes, the reader takes back, and
// each kind of damage gives its own open result, through the player's calls.
#include "record_file.h"
#include "recordings.h"
#include "support/lab.h"
#include "vlplay.h"

#include <cstring>
#include <filesystem>
#if defined(__linux__)
#include <csignal>
#include <sys/resource.h>
#endif
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace
{

using vlplay_tests::read_all;
using vlplay_tests::write_all;

// Writes v little-endian over four bytes at `at`: 0x11223344 becomes 44 33 22 11. The vector must
// already hold at + 4 bytes, since nothing here grows it.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A frame as the format lays it out, with its checksum right.
std::vector<uint8_t> frame(uint8_t type, uint64_t time, const std::string& payload)
{
    // Layout built here: a 16-byte head (type at 0, bytes 1 to 3 zero, the time little-endian at 4
    // to 11, the payload length at 12 to 15), then the payload, then a 4-byte CRC. The payload
    // "key" gives 23 bytes with the CRC at 19.
    std::vector<uint8_t> f(16 + payload.size() + 4, 0);
    f[0] = type;
    for (int i = 0; i < 8; ++i)
        f[4 + size_t(i)] = uint8_t(time >> (8 * i));
    put32(f, 12, uint32_t(payload.size()));
    std::memcpy(f.data() + 16, payload.data(), payload.size());
    // The CRC covers head and payload from seed 0, so any later change to those bytes leaves a
    // checksum that no longer matches.
    put32(f, 16 + payload.size(), vlplay::crc32(0, f.data(), 16 + payload.size()));
    return f;
}

std::vector<uint8_t> file_of(
    const std::vector<std::vector<uint8_t>>& frames, const std::string& password = {})
{
    // The header comes from the library itself. The tests below read it as 64 bytes whose last
    // four (at 60) are a CRC of the first 60, so frames start at offset 64.
    std::vector<uint8_t> out = vlplay::record_header(password);
    for (const auto& f : frames)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

// Opens one file through the list call on a fresh kind-0 player and destroys that player before
// returning, so each call leaves no instance behind and yields only the open result.
int open_with(const std::string& path, const char* password)
{
    const int player = VLPlayCreatePlayInstance(0);
    EXPECT_GT(player, 0);
    VLPLAY_PLAY_FILE entry;
    // Zero-filling leaves begin_time and end_time at 0 (the whole file) and the password empty
    // unless one is given.
    std::memset(&entry, 0, sizeof entry);
    // snprintf cuts a path longer than 1023 bytes and always terminates it.
    std::snprintf(entry.file_name, sizeof entry.file_name, "%s", path.c_str());
    if (password)
        std::snprintf(entry.password, sizeof entry.password, "%s", password);
    VLPLAY_PLAY_FILE_LIST list {};
    list.entries = &entry;
    list.count = 1;
    const int result = VLPlayNewOpenPlayFileListExV1(player, &list);
    EXPECT_EQ(VLPlayDestroyPlayInstance(player), 1);
    return result;
}

} // namespace

TEST(VLPlayRecordFile, ChecksumsAreZlibs)
{
    // The check value of CRC-32 (IEEE), and a long text summed whole and in
    // pieces of every alignment.
    EXPECT_EQ(vlplay::crc32(0, "123456789", 9), 0xCBF43926u);
    // An empty input adds nothing to the seed, so seed 0 stays 0.
    EXPECT_EQ(vlplay::crc32(0, "", 0), 0u);
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += char(i * 7 + 3);
    const uint32_t whole = vlplay::crc32(0, text.data(), text.size());
    EXPECT_EQ(whole, 0x17BC2A46u) << "as zlib sums it";
    // A sum continued from the sum of the first `cut` bytes must equal the whole. Cut 0 starts
    // from an empty piece, and cuts up to 16 start the second piece at each offset from 0 to 16.
    for (size_t cut = 0; cut < 17; ++cut)
        EXPECT_EQ(
            vlplay::crc32(vlplay::crc32(0, text.data(), cut), text.data() + cut, text.size() - cut), whole)
            << cut;
}

TEST(VLPlayRecordFile, WrittenFileOpensWithItsRangeAndKeyFrames)
{
    vltest::TempDir dir;
    const std::string path = dir.file("a.vlr");
    vlplay::record_file_writer w;
    ASSERT_TRUE(w.create(path));
    ASSERT_TRUE(w.add_frame(vlplay::frame_type::key, 1000, "k", 1));
    ASSERT_TRUE(w.add_frame(vlplay::frame_type::video, 2000, "v", 1));
    // Equal times are allowed: the video and audio frames share 2000.
    ASSERT_TRUE(w.add_frame(vlplay::frame_type::audio, 2000, "a", 1));
    EXPECT_FALSE(w.add_frame(vlplay::frame_type::key, 1999, "k", 1)) << "time never goes backwards";
    // The refused frame at 1999 was not written: the range below still ends at 5000000 and only
    // two key frames count.
    ASSERT_TRUE(w.add_frame(vlplay::frame_type::key, 5000000, "k", 1));
    ASSERT_TRUE(w.close());

    const int player = VLPlayCreatePlayInstance(0);
    ASSERT_GT(player, 0);
    uint64_t begin = 0, end = 0;
    // With no file open, the range call answers 0.
    EXPECT_EQ(VLPlayGetPlayFileTimeRange(player, &begin, &end), 0) << "no file open yet";
    ASSERT_EQ(VLPlayOpenPlayFile(player, path.c_str()), VLPLAY_OPEN_OK);
    ASSERT_EQ(VLPlayGetPlayFileTimeRange(player, &begin, &end), 1);
    EXPECT_EQ(begin, 1000u);
    EXPECT_EQ(end, 5000000u);
    EXPECT_EQ(VLPlayGetKeyFrameCount(player), 2);
    EXPECT_EQ(VLPlayClosePlayFile(player), 1);
    // A second close finds nothing open and answers 0; the key-frame count then falls to 0.
    EXPECT_EQ(VLPlayClosePlayFile(player), 0);
    EXPECT_EQ(VLPlayGetKeyFrameCount(player), 0);
    EXPECT_EQ(VLPlayDestroyPlayInstance(player), 1);
    EXPECT_EQ(VLPlayDestroyPlayInstance(player), 0);
    // A destroyed handle is never handed out again, so it stays unknown and the open answers -1.
    EXPECT_EQ(VLPlayOpenPlayFile(player, path.c_str()), -1) << "a released instance";
}

TEST(VLPlayRecordFile, EachDamageHasItsOpenResult)
{
    vltest::TempDir dir;
    const auto key = frame(1, 10, "key");
    const auto video = frame(2, 20, "video");
    std::vector<uint8_t> good = file_of({ key, video });

    auto flipped = good;
    // Offset 64 + 16 starts the first frame's payload, so this flips one bit of its second byte
    // and only that frame's CRC stops matching.
    flipped[64 + 17] ^= 0x40; // in the first frame's payload
    auto bad_header = good;
    // The header's checksum is not redone, so the change shows as a bad checksum rather than as an
    // unknown header.
    bad_header[40] = 1; // a reserved byte, under the header's checksum
    auto version = good;
    version[4] = 2;
    // The header's checksum is redone over its first 60 bytes, so only the version differs and the
    // open answers undecodable rather than bad checksum.
    put32(version, 60, vlplay::crc32(0, version.data(), 60));
    // Dropping the last byte cuts the video frame's CRC short.
    auto cut = std::vector<uint8_t>(good.begin(), good.end() - 1);
    auto huge = file_of({ key });
    // The length field now reaches far past the file's end. This also breaks the frame's CRC, yet
    // the row expects undecodable, so a length past the end is judged before the checksum.
    put32(huge, 64 + 12, 0xFFFFFFF0u);

    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* password;
        int result;
    };
    // A wrong password answers the same as no password. The two MP4 rows differ only in the four
    // brand bytes after "ftyp".
    const std::vector<Row> rows = {
        { "good", good, nullptr, VLPLAY_OPEN_OK },
        { "flipped payload", flipped, nullptr, VLPLAY_OPEN_BAD_CHECKSUM },
        { "header changed", bad_header, nullptr, VLPLAY_OPEN_BAD_CHECKSUM },
        { "other version", version, nullptr, VLPLAY_OPEN_UNDECODABLE },
        { "cut short", cut, nullptr, VLPLAY_OPEN_UNDECODABLE },
        { "length past the end", huge, nullptr, VLPLAY_OPEN_UNDECODABLE },
        { "no frames", file_of({}), nullptr, VLPLAY_OPEN_UNDECODABLE },
        { "video before a key frame", file_of({ video }), nullptr, VLPLAY_OPEN_UNDECODABLE },
        { "time goes backwards", file_of({ frame(1, 30, "a"), frame(1, 29, "b") }), nullptr,
            VLPLAY_OPEN_UNDECODABLE },
        { "unknown frame type", file_of({ frame(9, 1, "x") }), nullptr, VLPLAY_OPEN_UNDECODABLE },
        { "not this format", std::vector<uint8_t>(100, 'z'), nullptr, VLPLAY_OPEN_UNDECODABLE },
        { "empty", {}, nullptr, VLPLAY_OPEN_UNDECODABLE },
        { "standard mp4", { 0, 0, 0, 20, 'f', 't', 'y', 'p', 'm', 'p', '4', '2', 0, 0, 0, 0 }, nullptr,
            VLPLAY_OPEN_STANDARD_MP4 },
        { "other mp4", { 0, 0, 0, 20, 'f', 't', 'y', 'p', 'x', 'y', 'z', 'w', 0, 0, 0, 0 }, nullptr,
            VLPLAY_OPEN_UNKNOWN_MP4 },
        { "protected, no password", file_of({ key }, "pw"), nullptr, VLPLAY_OPEN_NEED_PASSWORD },
        { "protected, wrong password", file_of({ key }, "pw"), "px", VLPLAY_OPEN_NEED_PASSWORD },
        { "protected, its password", file_of({ key }, "pw"), "pw", VLPLAY_OPEN_OK },
    };
    // Every row reuses one path, and write_all truncates it, so no bytes of an earlier row remain.
    // The open from disk and the check in memory must give the same result.
    for (const Row& row : rows) {
        const std::string path = dir.file("f.vlr");
        write_all(path, row.bytes);
        EXPECT_EQ(open_with(path, row.password), row.result) << row.name;
        EXPECT_EQ(
            vlplay::check_record_bytes(row.bytes.data(), row.bytes.size(), row.password, nullptr), row.result)
            << row.name << " (in memory)";
    }
    // A name with no file gives missing. The temporary folder itself exists but cannot be read as
    // a file.
    EXPECT_EQ(open_with(dir.file("missing.vlr"), nullptr), VLPLAY_OPEN_MISSING);
    EXPECT_EQ(open_with(dir.path(), nullptr), VLPLAY_OPEN_UNREADABLE) << "a folder";
}

TEST(VLPlayRecordFile, WriterRefusesWhatTheFormatCannotHold)
{
    vltest::TempDir dir;
    vlplay::record_file_writer w;
    // The password must fit its field with room for a terminator: 63 bytes pass, 64 fail.
    EXPECT_FALSE(w.create(dir.file("p.vlr"), std::string(64, 'p'))) << "a password of 64 bytes";
    EXPECT_TRUE(w.create(dir.file("p.vlr"), std::string(63, 'p')));
    // Closing with no frames leaves a file that holds only the header, as checked below.
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.create(dir.file("no/such/folder.vlr")));
    // The failed create leaves the writer without a file, so frames are refused.
    EXPECT_FALSE(w.add_frame(vlplay::frame_type::key, 1, "k", 1)) << "no file";
    const std::vector<uint8_t> file = read_all(dir.file("p.vlr"));
    // The failed create at another path left p.vlr untouched.
    EXPECT_EQ(file.size(), vlplay::kRecordHeaderSize);
}

TEST(VLPlayRecordFile, AConvertedFileOpensAndReadsAsItComesWhileUnknownFlagsDoNot)
{
    vltest::TempDir dir;
    const std::vector<std::vector<uint8_t>> frames { frame(1, 1000, "k"), frame(2, 2000, "v") };
    for (const bool with_password : { false, true }) {
        const std::string path = dir.file(with_password ? "locked.vlr" : "converted.vlr");
        vlplay::record_file_writer w;
        // kRecordFlagConverted is a flag the writer accepts; flag 4 below is refused.
        ASSERT_TRUE(w.create(path, with_password ? "pw" : "", vlplay::kRecordFlagConverted));
        ASSERT_TRUE(w.add_frame(vlplay::frame_type::key, 1000, "k", 1));
        ASSERT_TRUE(w.close());
        vlplay::record_file_facts facts;
        EXPECT_EQ(
            vlplay::check_record_file(path.c_str(), with_password ? "pw" : nullptr, &facts), vlplay::open_ok);
        EXPECT_TRUE(facts.converted);
        EXPECT_EQ(open_with(path, with_password ? "pw" : nullptr), VLPLAY_OPEN_OK);
        uint64_t size = 0;
        // With the wrong password the header check answers need_password and leaves size at 0.
        // Without a password it reports the whole file's size.
        EXPECT_EQ(vlplay::check_record_header(path.c_str(), with_password ? "x" : nullptr, &size),
            with_password ? vlplay::open_need_password : vlplay::open_ok);
        EXPECT_EQ(size, with_password ? 0u : read_all(path).size());
    }
    const std::vector<uint8_t> converted = read_all(dir.file("converted.vlr"));
    vlplay::record_stream_reader stream;
    int got = 0;
    // The callback runs once per whole frame, and returning true lets the feed go on, so got
    // counts the frames read.
    EXPECT_TRUE(stream.feed(converted.data(), converted.size(), [&](const auto&) { return ++got > 0; }));
    EXPECT_EQ(got, 1) << "a download of a converted file reads as it comes";

    // Any other flag is one this player does not know; the writer refuses
    // to set it.
    std::vector<uint8_t> other = file_of(frames);
    // Byte 6 holds the flags. The header checksum is redone below, so the unknown flag alone makes
    // the file undecodable.
    other[6] = 4;
    put32(other, 60, vlplay::crc32(0, other.data(), 60));
    write_all(dir.file("other.vlr"), other);
    EXPECT_EQ(open_with(dir.file("other.vlr"), nullptr), VLPLAY_OPEN_UNDECODABLE);
    EXPECT_EQ(vlplay::check_record_header(dir.file("other.vlr").c_str(), nullptr, nullptr),
        vlplay::open_undecodable);
    vlplay::record_file_writer w;
    EXPECT_FALSE(w.create(dir.file("flag.vlr"), "", 4));
    const std::vector<uint8_t> unmarked = file_of(frames);
    vlplay::record_file_facts plain;
    ASSERT_EQ(vlplay::check_record_bytes(unmarked.data(), unmarked.size(), nullptr, &plain), vlplay::open_ok);
    EXPECT_FALSE(plain.converted);
}

#if defined(__linux__)
// A disk that fills while a file is written: the process may not grow a
// file past a limit (RLIMIT_FSIZE), as a full disk refuses more bytes.
TEST(VLPlayRecordFile, AWriteThatFailsMidwayLeavesAFileOfWholeFrames)
{
    vltest::TempDir dir;
    const std::string path = dir.file("full.vlr");
    const std::vector<uint8_t> payload(3000, 0x5A);
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process. The old handler is kept so it can be restored.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Each frame takes 3000 + 20 = 3020 bytes. After the 64-byte header, 13 frames end at 39324
    // bytes, so the limit falls inside the fourteenth frame.
    limited.rlim_cur = 40000; // about 13 frames
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);

    vlplay::record_file_writer w;
    ASSERT_TRUE(w.create(path, "pw"));
    uint32_t flushed = 0;
    bool failed = false;
    for (uint32_t i = 0; i < 100 && !failed; ++i) {
        // Frames 0, 5, 10, ... are key frames, and frame i is stamped 1000000 + i * 40000
        // microseconds.
        const auto type = i % 5 == 0 ? vlplay::frame_type::key : vlplay::frame_type::video;
        failed = !w.add_frame(type, 1000000u + i * 40000u, payload.data(), payload.size());
        // A flush every other frame: what the system took is whole frames.
        if (!failed && i % 2 == 1) {
            failed = !w.flush();
            if (!failed)
                flushed = w.frames();
        }
    }
    EXPECT_TRUE(failed) << "the limit was reached";
    // The failure is kept, so close reports it as well.
    EXPECT_FALSE(w.close()) << "the failure is told";
    // Restored before the checks, so reading the file below runs without the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_GT(flushed, 0u);
    // After the failure the writer's count drops back to what the last flush took, which is what
    // the file holds.
    EXPECT_EQ(w.frames(), flushed) << "the frames taken at the last flush remain";
    vlplay::record_file_facts facts;
    ASSERT_EQ(vlplay::check_record_file(path.c_str(), "pw", &facts), vlplay::open_ok);
    EXPECT_EQ(facts.frames, flushed);
    EXPECT_EQ(facts.begin_us, 1000000u);
    // The last whole frame is number flushed - 1; for 12 frames it ends at 1000000 + 11 * 40000 =
    // 1440000.
    EXPECT_EQ(facts.end_us, 1000000u + (flushed - 1) * 40000u);
    EXPECT_EQ(facts.size, std::filesystem::file_size(path));
    // Among the first n frames the keys are 0, 5, 10, ..., which makes (n + 4) / 5 of them: 12
    // frames give 16 / 5 = 3.
    EXPECT_EQ(facts.keys.size(), (flushed + 4) / 5) << "the key-frame index comes from the same scan";
}
#endif
