#pragma once
// Recordings of the synthetic stream as the player's local recording writes
// them (each frame whole, key frames as key frames), for the tests of the
// player and of its callers.
#include "frame.h"
#include "record_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace vlplay_tests
{

// Video frames first .. first + n - 1 of the stream (and their audio when
// the stream has it), under the password when one is given.
inline void write_recording(const std::string& path, const vlmedia::stream_params& s, uint32_t first,
    uint32_t n, const std::string& password = {})
{
    vlmedia::frame_generator gen(s);
    vlplay::record_file_writer w;
    ASSERT_TRUE(w.create(path, password)) << path;
    for (uint32_t i = first; i < first + n; ++i) {
        const vlmedia::frame_header v = gen.video_header(i);
        const std::vector<uint8_t> f = vlmedia::encode_frame(v);
        const auto type
            = v.kind == vlmedia::frame_kind::key ? vlplay::frame_type::key : vlplay::frame_type::video;
        ASSERT_TRUE(w.add_frame(type, v.timestamp_us, f.data(), f.size()));
        if (s.audio) {
            const vlmedia::frame_header a = gen.audio_header(i);
            const std::vector<uint8_t> af = vlmedia::encode_frame(a);
            ASSERT_TRUE(w.add_frame(vlplay::frame_type::audio, a.timestamp_us, af.data(), af.size()));
        }
    }
    ASSERT_TRUE(w.close());
}

inline std::vector<uint8_t> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_all(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Beside a good recording, in its folder, a file for each open result that
// is not about a password: "checksum.vlr" (a frame's checksum), "cut.vlr"
// (its last frame cut short), "standard.mp4" and "other.mp4" (the two
// kinds of MP4 container) and "folder.vlr" (a folder).
inline void write_unopenable(const std::string& folder, const std::string& good)
{
    const std::vector<uint8_t> bytes = read_all(good);
    ASSERT_GT(bytes.size(), 64u + 16u);
    std::vector<uint8_t> bad_frame = bytes;
    bad_frame[64 + 16] ^= 1; // the first frame's payload
    write_all(folder + "/checksum.vlr", bad_frame);
    write_all(folder + "/cut.vlr", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3));
    std::vector<uint8_t> mp4 = { 0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0 };
    write_all(folder + "/standard.mp4", mp4);
    mp4[8] = 'q';
    write_all(folder + "/other.mp4", mp4);
    std::filesystem::create_directory(folder + "/folder.vlr");
}

} // namespace vlplay_tests
