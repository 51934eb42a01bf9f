#pragma once
// A record play backwards (net speeds 20 to 23): the key frames of a
// channel's recordings from one time down to another, newest first, one
// along one time line (where records overlap, a time is sent once). Only
// key frames: a player plays backwards one picture per group. Made one at
// a time from the schedule, as the forward frames are (model/recordings.h).
#include "model/recordings.h"

#include <cstdint>
#include <vector>

namespace devsim
{

class ReverseKeyFrames
{
public:
    // From `from` (seconds; the key frame at or before it first) down to
    // `downTo` (seconds, included).
    ReverseKeyFrames(const RecordingSchedule& s, const RecordingShape& shape, std::uint32_t channel,
        std::uint8_t stream, std::int64_t from, std::int64_t downTo, std::uint32_t typeMask,
        std::int64_t now);

    bool any() const { return !m_keys.empty(); }
    // The next key frame's bytes (a whole media frame), or false at the end.
    bool next(std::vector<std::uint8_t>& frame, std::uint64_t* timestampUs = nullptr);

private:
    RecordingShape m_shape;
    std::uint32_t m_channel;
    std::uint8_t m_stream;
    std::uint32_t m_keyPayload = 0;
    std::vector<std::uint64_t> m_keys; // newest first
    std::size_t m_next = 0;
    std::uint32_t m_sequence = 0;
};

} // namespace devsim
