#pragma once
// Recordings of the synthetic stream as the player's local recording writes
// them (each frame whole, key frames as key frames), for the tests of the
// player and of its callers.
#include "frame.h"
#include "record_file.h"

#include <cstdint>
#include <gtest/gtest.h>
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

} // namespace vlplay_tests
