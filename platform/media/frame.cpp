/*
 * Writes and reads a binary media frame: a 36-byte little-endian header and then a payload of
 * xorshift bytes seeded by the frame's identity, with a CRC-32 over header bytes 0 to 31 and the
 * payload stored at bytes 32 to 35. encode_frame writes the header fields, then the payload, then
 * the checksum. check_frame tests the same bytes in the order of frame_check (size, magic, length
 * field, checksum, field values), while peek_frame makes only the size and length tests.
 * frame_generator turns stream_params into headers in stream order, keeping only a frame index and
 * a pending-audio flag between calls.
 */
#include "frame.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vlmedia
{

namespace
{

constexpr unsigned char kMagic[4] = { 'V', 'L', 'M', 'F' };
// The checksum field follows the bytes it covers, so it can be computed before it is written and
// checked without masking it.
constexpr std::size_t kCrcOffset = 32;

// Each entry is a byte value after eight bit-steps of the reflected division, so crc32 consumes a
// whole byte per lookup.
std::array<std::uint32_t, 256> make_crc_table()
{
    std::array<std::uint32_t, 256> table {};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Every field is little-endian whatever the host: bytes 0x34 0x12 read as 0x1234.
std::uint16_t get16(const unsigned char* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t get32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

std::uint64_t get64(const unsigned char* p)
{
    return std::uint64_t(get32(p)) | (std::uint64_t(get32(p + 4)) << 32);
}

void put16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put64(unsigned char* p, std::uint64_t v)
{
    put32(p, std::uint32_t(v));
    put32(p + 4, std::uint32_t(v >> 32));
}

// The payload's bytes: xorshift32 from a seed of the frame's identity, so
// two frames of one stream differ and a frame is the same on every run.
void generate_payload(const frame_header& h, unsigned char* out)
{
    // Only channel, stream, kind and sequence feed the seed, so frames that differ only in time,
    // size or flags get the same payload bytes.
    std::uint32_t x = 0x9E3779B9u ^ (std::uint32_t(h.channel) << 16) ^ (std::uint32_t(h.stream) << 8)
        ^ std::uint32_t(h.kind) ^ (h.sequence * 2654435761u);
    // An xorshift state of 0 stays 0 forever, so it is replaced by 1.
    if (x == 0)
        x = 1;
    for (std::uint32_t i = 0; i < h.payload_length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<unsigned char>(x);
    }
}

// Layout: magic 0-3, channel 4-5, stream 6, kind 7, sequence 8-11, timestamp 12-19, width 20-21,
// height 22-23, flags 24-25, zero 26-27, payload length 28-31, checksum 32-35.
void write_header(const frame_header& h, unsigned char* p)
{
    std::memcpy(p, kMagic, 4);
    put16(p + 4, h.channel);
    p[6] = h.stream;
    p[7] = static_cast<unsigned char>(h.kind);
    put32(p + 8, h.sequence);
    put64(p + 12, h.timestamp_us);
    put16(p + 20, h.width);
    put16(p + 22, h.height);
    put16(p + 24, h.flags);
    put16(p + 26, 0);
    put32(p + 28, h.payload_length);
}

} // namespace

std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size)
{
    static const std::array<std::uint32_t, 256> table = make_crc_table();
    const auto* p = static_cast<const unsigned char*>(data);
    // Inverting on entry and exit makes the calls chain: crc32(crc32(0, a), b) equals the CRC of a
    // followed by b, which lets the writer and checker skip the checksum field.
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace
{

frame_header read_fields(const unsigned char* p)
{
    frame_header h;
    h.channel = get16(p + 4);
    h.stream = p[6];
    // The kind byte is cast unchecked, so peek_frame can report an unknown kind; only check_frame
    // tests byte 7.
    h.kind = static_cast<frame_kind>(p[7]);
    h.sequence = get32(p + 8);
    h.timestamp_us = get64(p + 12);
    h.width = get16(p + 20);
    h.height = get16(p + 22);
    h.flags = get16(p + 24);
    h.payload_length = get32(p + 28);
    return h;
}

} // namespace

bool peek_frame(const void* data, std::size_t length, frame_header* header)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p || length < kFrameHeaderSize || std::memcmp(p, kMagic, 4) != 0)
        return false;
    const frame_header h = read_fields(p);
    // length was checked to be at least a header, so the subtraction cannot wrap: 100 bytes with a
    // length field of 64 pass.
    if (h.payload_length > kMaxPayload || length - kFrameHeaderSize != h.payload_length)
        return false;
    if (header)
        *header = h;
    return true;
}

frame_check check_frame(const void* data, std::size_t length, frame_header* header)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p || length < kFrameHeaderSize)
        return frame_check::too_short;
    if (std::memcmp(p, kMagic, 4) != 0)
        return frame_check::bad_magic;
    // The length field is read from the raw bytes first, so the checksum below only reads bytes
    // the caller gave.
    const std::uint32_t payload = get32(p + 28);
    if (payload > kMaxPayload || length - kFrameHeaderSize != payload)
        return frame_check::bad_length;
    std::uint32_t crc = crc32(0, p, kCrcOffset);
    crc = crc32(crc, p + kFrameHeaderSize, payload);
    if (crc != get32(p + kCrcOffset))
        return frame_check::bad_crc;
    const frame_header h = read_fields(p);
    const bool known_kind = p[7] >= 1 && p[7] <= 3;
    bool fields_ok = known_kind && (h.flags & ~kFlagFisheye) == 0 && get16(p + 26) == 0;
    // Video sides must lie within 1 to kMaxSide, and audio must carry 0 for both.
    if (fields_ok && h.video())
        fields_ok = h.width > 0 && h.height > 0 && h.width <= kMaxSide && h.height <= kMaxSide;
    if (fields_ok && !h.video())
        fields_ok = h.width == 0 && h.height == 0;
    if (!fields_ok)
        return frame_check::bad_fields;
    if (header)
        *header = h;
    return frame_check::ok;
}

const char* check_name(frame_check result)
{
    switch (result) {
    case frame_check::ok:
        return "ok";
    case frame_check::too_short:
        return "too short";
    case frame_check::bad_magic:
        return "bad magic";
    case frame_check::bad_length:
        return "bad length";
    case frame_check::bad_crc:
        return "bad crc";
    case frame_check::bad_fields:
        return "bad fields";
    }
    return "?";
}

std::uint32_t payload_length_for(frame_kind kind, std::uint16_t width, std::uint16_t height)
{
    // 65535 × 65535 still fits in 32 bits. For 1280×720 (921600), a key frame gets 23040 bytes and
    // a predicted one 4608; every kind gets at least 16, and the result is capped at kMaxPayload.
    const std::uint32_t area = std::uint32_t(width) * height;
    std::uint32_t n = 0;
    switch (kind) {
    case frame_kind::key:
        n = area / 40;
        break;
    case frame_kind::predicted:
        n = area / 200;
        break;
    case frame_kind::audio:
        n = 320; // 20 ms of 8 kHz 16-bit sound
        break;
    }
    if (n < 16)
        n = 16;
    return n > kMaxPayload ? kMaxPayload : n;
}

std::vector<std::uint8_t> encode_frame(const frame_header& header)
{
    frame_header h = header;
    // The header that is written carries the clamped length, so the output never exceeds
    // kMaxFrameSize.
    if (h.payload_length > kMaxPayload)
        h.payload_length = kMaxPayload;
    std::vector<std::uint8_t> out(kFrameHeaderSize + h.payload_length);
    write_header(h, out.data());
    generate_payload(h, out.data() + kFrameHeaderSize);
    std::uint32_t crc = crc32(0, out.data(), kCrcOffset);
    crc = crc32(crc, out.data() + kFrameHeaderSize, h.payload_length);
    put32(out.data() + kCrcOffset, crc);
    return out;
}

bool payload_is_generated(const frame_header& header, const void* payload)
{
    // The caller must supply payload_length bytes at payload.
    if (header.payload_length > kMaxPayload)
        return false;
    std::vector<unsigned char> expected(header.payload_length);
    generate_payload(header, expected.data());
    return std::memcmp(expected.data(), payload, expected.size()) == 0;
}

frame_generator::frame_generator(const stream_params& params)
    : m_params(params)
{
    // fps is held within 1 to 1000 so the interval stays at least 1000 µs; 25 fps gives 40000 µs
    // and 3 fps 333333 (truncated).
    if (m_params.fps < 1)
        m_params.fps = 1;
    if (m_params.fps > 1000)
        m_params.fps = 1000;
    if (m_params.gop < 1)
        m_params.gop = 1;
    m_interval = 1000000u / std::uint64_t(m_params.fps);
}

frame_header frame_generator::video_header(std::uint32_t index) const
{
    frame_header h;
    h.channel = m_params.channel;
    h.stream = m_params.stream;
    // With gop 25, video frames 0, 25 and 50 are key frames.
    h.kind = index % std::uint32_t(m_params.gop) == 0 ? frame_kind::key : frame_kind::predicted;
    // With audio on, video frame i takes sequence 2i and its audio frame 2i+1, so sequences count
    // both.
    h.sequence = m_params.audio ? index * 2 : index;
    h.timestamp_us = m_params.start_us + index * m_interval;
    h.width = m_params.width;
    h.height = m_params.height;
    h.flags = m_params.fisheye ? kFlagFisheye : 0;
    h.payload_length = payload_length_for(h.kind, h.width, h.height);
    return h;
}

frame_header frame_generator::audio_header(std::uint32_t index) const
{
    frame_header h;
    h.channel = m_params.channel;
    h.stream = m_params.stream;
    h.kind = frame_kind::audio;
    h.sequence = index * 2 + 1;
    h.timestamp_us = m_params.start_us + index * m_interval;
    h.payload_length = payload_length_for(h.kind, 0, 0);
    return h;
}

// With audio on, successive calls give video 0 (sequence 0), audio 0 (sequence 1), video 1
// (sequence 2); the index advances only after the audio frame.
frame_header frame_generator::next_header()
{
    if (m_audioDue) {
        m_audioDue = false;
        return audio_header(m_index++);
    }
    const frame_header h = video_header(m_index);
    if (m_params.audio)
        m_audioDue = true;
    else
        ++m_index;
    return h;
}

std::vector<std::uint8_t> frame_generator::next()
{
    return encode_frame(next_header());
}

std::uint64_t talk_frame_interval_us(int sample_rate)
{
    const std::uint64_t rate = sample_rate > 0 ? std::uint64_t(sample_rate) : 8000u;
    // 8000 Hz gives 160 × 1000000 / 8000 = 20000 µs and 16000 Hz gives 10000; a rate above 160 MHz
    // would give 0 and is raised to 1.
    return std::max<std::uint64_t>(1, std::uint64_t(kTalkFrameSamples) * 1000000u / rate);
}

} // namespace vlmedia
