/*
 * Reads a two-way talk: whether a TALK_OPEN is taken, the sample rate from its JSON request text,
 * and the note that TALK_OPEN leaves. TalkAudioCheck tallies the caller's blocks one at a time.
 * Blocks that begin with the frame magic are checked as synthetic audio frames, and their sequence
 * is followed. All other blocks count as raw, and a CRC runs across them.
 */
#include "media/talk_audio.h"

#include "common/json.h"
#include "frame.h"

#include <cstring>

namespace devsim
{

std::int32_t talkRefusal(const Device& d, const vlwire::TalkOpen& request, bool busy)
{
    // The channel is checked first, so a missing channel gets kBadRequest even while a talk is
    // busy.
    if (request.channel >= d.channels.size())
        return vlwire::kBadRequest;
    if (busy)
        return vlwire::kUnsupported;
    return vlwire::kOk;
}

int talkSampleRate(const std::string& request)
{
    Json::Value root;
    if (!vljson::parse(request.c_str(), root) || !root.isObject())
        return 8000;
    const Json::Value& rate = root["sample rate"];
    // Rates outside 8000 to 48000 fall back to 8000: 44100 is kept, 96000 gives 8000.
    if (!rate.isIntegral() || rate.asInt64() < 8000 || rate.asInt64() > 48000)
        return 8000;
    return rate.asInt();
}

Json::Value talkOpenNote(const vlwire::TalkOpen& request)
{
    Json::Value note(Json::objectValue);
    note["channel"] = request.channel;
    Json::Value flags(Json::arrayValue);
    for (std::uint8_t f : request.flags)
        flags.append(f);
    note["flags"] = flags; // A, B, C, D
    note["request"] = request.request;
    return note;
}

void TalkAudioCheck::add(const std::uint8_t* data, std::size_t size)
{
    // Set for every block, including bad ones.
    m_lastLength = std::uint32_t(size);
    // A block with the magic that fails its check counts as bad, not raw, and leaves the expected
    // sequence unchanged.
    if (size >= 4 && std::memcmp(data, "VLMF", 4) == 0) {
        vlmedia::frame_header h;
        if (vlmedia::check_frame(data, size, &h) != vlmedia::frame_check::ok
            || h.kind != vlmedia::frame_kind::audio
            || !vlmedia::payload_is_generated(h, data + vlmedia::kFrameHeaderSize)) {
            ++m_bad;
            return;
        }
        ++m_frames;
        if (h.sequence == m_next)
            ++m_inOrder;
        else
            ++m_outOfOrder;
        // Expectation follows the last good frame: sequences 0, 1, 3, 4 give three in order and
        // one out of order.
        m_next = h.sequence + 1;
        return;
    }
    ++m_raw;
    m_rawBytes += size;
    // The CRC is chained across the raw blocks in the order they arrive, so a lost or reordered
    // block changes it.
    m_rawCrc = vlmedia::crc32(m_rawCrc, data, size);
}

Json::Value TalkAudioCheck::json() const
{
    Json::Value out(Json::objectValue);
    out["frames"] = Json::UInt64(m_frames);
    out["in_order"] = Json::UInt64(m_inOrder);
    out["out_of_order"] = Json::UInt64(m_outOfOrder);
    out["bad"] = Json::UInt64(m_bad);
    out["raw_blocks"] = Json::UInt64(m_raw);
    out["raw_bytes"] = Json::UInt64(m_rawBytes);
    out["raw_crc"] = m_rawCrc;
    out["last_length"] = m_lastLength;
    return out;
}

} // namespace devsim
