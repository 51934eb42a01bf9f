#include "media/reverse_frames.h"

#include "frame.h"

#include <algorithm>

namespace devsim
{

namespace
{

// Key times of a whole day at 25 frames per second: a day back from the
// asked time is as far as one request goes.
constexpr std::size_t kMaxKeys = 2 * 86400;

} // namespace

ReverseKeyFrames::ReverseKeyFrames(const RecordingSchedule& s, const RecordingShape& shape,
    std::uint32_t channel, std::uint8_t stream, std::int64_t from, std::int64_t downTo,
    std::uint32_t typeMask, std::int64_t now)
    : m_shape(shape)
    , m_channel(channel)
    , m_stream(stream)
{
    m_shape.fps = std::clamp(m_shape.fps, 1, 1000);
    from = std::max<std::int64_t>(0, from);
    downTo = std::clamp<std::int64_t>(downTo, 0, from);
    const std::uint64_t interval = 1000000u / std::uint64_t(m_shape.fps);
    const std::uint64_t perKey = interval * std::uint64_t(m_shape.fps); // as the forward frames
    const std::uint64_t fromUs = std::uint64_t(from) * 1000000u;
    const std::uint64_t downUs = std::uint64_t(downTo) * 1000000u;
    // The key frames of every record in the range, at and before `from`.
    for (const Recording& r : catalogue(s, shape, channel, stream, downTo, from, typeMask, now)) {
        if (r.end <= r.begin)
            continue;
        const std::uint64_t begin = std::uint64_t(r.begin) * 1000000u;
        const std::uint64_t end = std::uint64_t(r.end) * 1000000u;
        for (std::uint64_t t = begin; t < end && t <= fromUs && m_keys.size() < kMaxKeys; t += perKey)
            if (t + perKey > downUs)
                m_keys.push_back(t);
    }
    // Newest first, each time once.
    std::sort(m_keys.begin(), m_keys.end(), std::greater<>());
    m_keys.erase(std::unique(m_keys.begin(), m_keys.end()), m_keys.end());
    // A key frame of the same size as the forward play gives it.
    if (!m_keys.empty()) {
        const std::int64_t at = std::int64_t(m_keys.front() / 1000000u);
        RecordingFrames probe(s, shape, channel, stream, at, at + 1, typeMask, now);
        std::vector<std::uint8_t> bytes;
        vlmedia::frame_header h;
        if (probe.next(bytes) && vlmedia::peek_frame(bytes.data(), bytes.size(), &h))
            m_keyPayload = h.payload_length;
    }
}

bool ReverseKeyFrames::next(std::vector<std::uint8_t>& frame, std::uint64_t* timestampUs)
{
    if (m_next >= m_keys.size())
        return false;
    const std::uint64_t t = m_keys[m_next++];
    vlmedia::frame_header h;
    h.channel = std::uint16_t(m_channel);
    h.stream = m_stream;
    h.kind = vlmedia::frame_kind::key;
    h.sequence = m_sequence++;
    h.timestamp_us = t;
    h.width = m_shape.width;
    h.height = m_shape.height;
    h.payload_length = m_keyPayload ? m_keyPayload : 1024;
    frame = vlmedia::encode_frame(h);
    if (timestampUs)
        *timestampUs = t;
    return true;
}

} // namespace devsim
