#pragma once
// A recording of the synthetic stream as the player's local recording
// writer makes it (each frame whole, key frames as key frames), for the
// targets that play one or hand one out as a device's download. Aborts
// when it cannot be written: a target without it would test nothing.
#include "frame.h"
#include "record_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vlfuzz
{

inline void writeSyntheticRecording(const std::string& path, unsigned frames)
{
    vlmedia::stream_params s;
    s.width = 160;
    s.height = 90;
    s.gop = 5;
    s.start_us = 1714564800ull * 1000000ull;
    vlmedia::frame_generator gen(s);
    vlplay::record_file_writer w;
    if (!w.create(path, {}))
        std::abort();
    for (unsigned i = 0; i < frames; ++i) {
        const vlmedia::frame_header v = gen.video_header(i);
        const std::vector<std::uint8_t> f = vlmedia::encode_frame(v);
        w.add_frame(v.kind == vlmedia::frame_kind::key ? vlplay::frame_type::key : vlplay::frame_type::video,
            v.timestamp_us, f.data(), f.size());
    }
    if (!w.close())
        std::abort();
}

} // namespace vlfuzz
