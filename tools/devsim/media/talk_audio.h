#pragma once
// What a device reads of a two-way talk (platform/vlnet/PROTOCOL.md,
// "Two-way talk"): whether it takes a TALK_OPEN, the talk's pace from the
// caller's request text, and the check of the audio the caller sends. Pure
// functions over a Device (the caller holds the store's lock), so that the
// session and the fuzz targets read talks alike.
#include "model/device.h"
#include "wire.h"

#include <cstdint>
#include <json/value.h>
#include <string>

namespace devsim
{

// The reply's result that refuses a talk: kBadRequest for a channel the
// device does not have, kUnsupported when a talk with that channel runs
// already (`busy`); kOk to take it.
std::int32_t talkRefusal(const Device& d, const vlwire::TalkOpen& request, bool busy);

// The sample rate of the caller's request text ("sample rate"; 0, missing,
// unreadable or outside 8000 to 48000: 8000), which paces the device's
// audio frames (platform/media/FRAMES.md, "Talk audio").
int talkSampleRate(const std::string& request);

// What TALK_OPEN notes in the device's `received` list: the channel, the
// mode flags A to D and the request text.
Json::Value talkOpenNote(const vlwire::TalkOpen& request);

// The audio a caller sends, block by block: audio frames of the synthetic
// format (the player's capture) are checked and their sequence followed
// from 0; any other block (the caller's own audio) is counted, and a CRC-32
// runs over those blocks back to back, so that a test can tell they came
// intact and in order.
class TalkAudioCheck
{
public:
    void add(const std::uint8_t* data, std::size_t size);
    Json::Value json() const;

    std::uint64_t frames() const { return m_frames; }
    std::uint64_t inOrder() const { return m_inOrder; }

private:
    std::uint64_t m_frames = 0; // audio frames whose check passed
    std::uint64_t m_inOrder = 0; // ... with the sequence expected next
    std::uint64_t m_outOfOrder = 0; // ... with another (a gap or a repeat)
    std::uint64_t m_bad = 0; // blocks that begin as a frame and fail its check, or are not audio
    std::uint64_t m_raw = 0; // other blocks
    std::uint64_t m_rawBytes = 0;
    std::uint32_t m_rawCrc = 0;
    std::uint32_t m_next = 0; // the sequence expected next
    std::uint32_t m_lastLength = 0; // of the last block
};

} // namespace devsim
