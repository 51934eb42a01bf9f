/*
 * Works out a live stream's shape (width, height, frame rate, bitrate), whether an open request is
 * refused, and each frame's payload size. The zero-channel and fourth streams have fixed shapes.
 * Other streams read the channel's stream settings, parse the resolution name as "width*height"
 * and fall back to defaults when values are unusable. framePayload then shares out the bytes of
 * one group of frames so that the frames add up to the shape's bitrate.
 */
#include "media/stream_shapes.h"

#include "frame.h"
#include "settings/stream_osd.h"
#include "vlnet.h"

#include <algorithm>
#include <cstdio>

namespace devsim
{

namespace
{

// The five stream kinds the device answers at all.
bool served(std::uint8_t stream)
{
    return stream == VLNET_STREAM_MAIN || stream == VLNET_STREAM_SUB || stream == VLNET_STREAM_MOBILE
        || stream == VLNET_STREAM_ZERO_CHANNEL || stream == VLNET_STREAM_FOURTH;
}

} // namespace

StreamShape streamShape(const Device& d, std::uint32_t channel, std::uint8_t stream)
{
    StreamShape shape;
    if (stream == VLNET_STREAM_ZERO_CHANNEL) {
        shape = { 1920, 1080, 25, 4096 };
        return shape;
    }
    if (stream == VLNET_STREAM_FOURTH) {
        shape = { 640, 360, 15, 256 };
        return shape;
    }
    // A stream or channel out of range falls back to 1280x720 at 25 fps and 2048 kbps, rather than
    // failing.
    if (stream >= kStreamCount || channel >= d.channels.size()) {
        shape = { 1280, 720, 25, 2048 };
        return shape;
    }
    const StreamSettings& s = d.channels[channel].streams[stream];
    unsigned width = 0;
    unsigned height = 0;
    // A name that does not parse, a zero side or a side above kMaxSide gives 1280x720.
    const std::string name = resolutionName(stream, s.resolution);
    if (std::sscanf(name.c_str(), "%u*%u", &width, &height) != 2 || !width || !height
        || width > vlmedia::kMaxSide || height > vlmedia::kMaxSide) {
        width = 1280;
        height = 720;
    }
    shape.width = std::uint16_t(width);
    shape.height = std::uint16_t(height);
    shape.fps = std::clamp(s.fps, 1, 60);
    // A bitrate of zero or less, custom or from the level, becomes 512 kbps.
    shape.kbps = s.custom ? s.customBitrate : levelBitrate(stream, s.level);
    if (shape.kbps <= 0)
        shape.kbps = 512;
    return shape;
}

std::uint32_t streamRefusal(const Device& d, const std::string& user, const vlwire::StreamOpen& request,
    int open, int maxPreviews, bool noAuthority)
{
    // The checks run in order: a user without the right who asks for a missing channel gets
    // OPEN_FAILED, not NO_AUTHORITY.
    if (!served(request.stream) || request.channel >= d.channels.size())
        return VLNET_STREAM_OPEN_FAILED;
    const User* u = d.findUser(user);
    if (noAuthority || !u || !u->rights.preview)
        return VLNET_STREAM_NO_AUTHORITY;
    // A maxPreviews of 0 or less means no limit.
    if (maxPreviews > 0 && open >= maxPreviews)
        return VLNET_STREAM_MAX_PREVIEWS;
    return 0;
}

std::uint32_t framePayload(const StreamShape& shape, bool key, int gop)
{
    const int fps = std::max(1, shape.fps);
    gop = std::max(1, gop);
    // Bytes of one group, shared out as 4 + (gop - 1) parts.
    const double group = double(std::max(1, shape.kbps)) * 1000.0 / 8.0 * gop / fps;
    const double part = group / (4 + gop - 1);
    const double bytes = key ? 4 * part : part;
    return std::uint32_t(std::clamp(bytes, 16.0, double(vlmedia::kMaxPayload)));
}

} // namespace devsim
