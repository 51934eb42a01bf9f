#pragma once
// The synthetic media frames of our stand-ins (FRAMES.md): what a simulated
// device streams and records and what the player stand-in plays. One
// writer (encode_frame, frame_generator) and one reader (check_frame) of
// the format; FRAMES.md and this header must agree.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlmedia
{

constexpr std::size_t kFrameHeaderSize = 36;
// The longest payload the format carries; a frame is at most
// kFrameHeaderSize + kMaxPayload bytes.
constexpr std::uint32_t kMaxPayload = 4u * 1024u * 1024u;
constexpr std::size_t kMaxFrameSize = kFrameHeaderSize + kMaxPayload;
// A picture side the format allows (the header holds 16 bits; a player
// must not be made to render more).
constexpr std::uint16_t kMaxSide = 4096;

enum class frame_kind : std::uint8_t {
    key = 1, // I frame
    predicted = 2, // P frame
    audio = 3,
};

// Flag bits.
constexpr std::uint16_t kFlagFisheye = 1;

struct frame_header {
    std::uint16_t channel = 0;
    std::uint8_t stream = 0; // 0 main, 1 sub, 2 mobile, ...
    frame_kind kind = frame_kind::key;
    std::uint32_t sequence = 0; // counts every frame of the stream
    std::uint64_t timestamp_us = 0; // microseconds since 1970, UTC
    std::uint16_t width = 0; // video: the picture; audio: 0
    std::uint16_t height = 0;
    std::uint16_t flags = 0;
    std::uint32_t payload_length = 0;

    bool video() const { return kind != frame_kind::audio; }
    bool fisheye() const { return (flags & kFlagFisheye) != 0; }
};

// What the checker found, in the order it tests.
enum class frame_check {
    ok,
    too_short, // fewer bytes than a header
    bad_magic,
    bad_length, // the payload length is above the maximum or disagrees with the bytes given
    bad_crc,
    bad_fields, // an unknown kind or flag, a video size of 0 or above kMaxSide, an audio size
};

// Reads one frame of exactly `length` bytes at data, never reading past
// them; fills *header (may be null) when the answer is ok.
frame_check check_frame(const void* data, std::size_t length, frame_header* header);
const char* check_name(frame_check result);
// The header's fields without the checksum or the fields' tests (a cheap
// look at a frame as it arrives): false for fewer bytes than a header,
// another magic or a payload length that disagrees with `length`.
bool peek_frame(const void* data, std::size_t length, frame_header* header);

// CRC-32 (IEEE, reflected, as zlib's crc32), continuing from `crc` (0 to
// begin).
std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size);

// The payload length the generator gives a frame of this kind and size.
std::uint32_t payload_length_for(frame_kind kind, std::uint16_t width, std::uint16_t height);
// The frame: the header (its payload_length decides the length) with the
// deterministic payload of its channel, stream, kind and sequence.
std::vector<std::uint8_t> encode_frame(const frame_header& header);
// True when the payload is the deterministic one of the header.
bool payload_is_generated(const frame_header& header, const void* payload);

// The pace of talk audio (FRAMES.md, "Talk audio"): one audio frame holds
// kTalkFrameSamples samples, so a talk at `sample_rate` Hz (0 or less:
// 8000) makes one frame every talk_frame_interval_us.
constexpr int kTalkFrameSamples = 160;
std::uint64_t talk_frame_interval_us(int sample_rate);

// What a stream looks like.
struct stream_params {
    std::uint16_t channel = 0;
    std::uint8_t stream = 0;
    std::uint16_t width = 1280;
    std::uint16_t height = 720;
    int fps = 25; // video frames per second, 1 to 1000
    int gop = 25; // one key frame every gop video frames
    bool fisheye = false;
    bool audio = false; // one audio frame after each video frame
    std::uint64_t start_us = 0; // the first frame's time
};

// A stream's frames in order: video frame i at start_us + i * interval,
// key frames at i % gop == 0, an audio frame of the same time after each
// video frame when audio is on. Sequences count every frame.
class frame_generator
{
public:
    explicit frame_generator(const stream_params& params);

    // The header of video frame `index` (its audio frame: audio_header).
    frame_header video_header(std::uint32_t index) const;
    frame_header audio_header(std::uint32_t index) const;
    std::uint64_t interval_us() const { return m_interval; }

    // The next frame of the stream.
    std::vector<std::uint8_t> next();
    frame_header next_header();

private:
    stream_params m_params;
    std::uint64_t m_interval;
    std::uint32_t m_index = 0;
    bool m_audioDue = false;
};

} // namespace vlmedia
