#pragma once
// What a device's live stream looks like, and whether a request for one is
// taken: pure functions over a Device (the caller holds the store's lock),
// so that the session and the fuzz targets read requests alike.
//
// Streams 0, 1 and 2 of a channel take their resolution, frame rate and
// bitrate from the channel's stream settings (settings/stream_osd.h, the
// records of messages 570 to 572), so a setting changed there shows in the
// frames; the zero-channel stream (4) and the fourth stream (6) have fixed
// shapes of their own.
#include "model/device.h"
#include "wire.h"

#include <cstdint>
#include <string>

namespace devsim
{

struct StreamShape {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    int fps = 25;
    int kbps = 0; // the bitrate the frames' payloads add up to
};

// The shape of stream `stream` of channel `channel` (which the caller
// checked: streamRefusal answered 0).
StreamShape streamShape(const Device& d, std::uint32_t channel, std::uint8_t stream);

// The stream state that refuses an open request (VLNET_STREAM_*: 203 for a
// channel out of range or a stream the device does not serve, 309 for a
// user without the preview right or the device's "no_authority" switch, 208
// when `open` streams already reach `maxPreviews`, 0 = no limit), or 0.
std::uint32_t streamRefusal(const Device& d, const std::string& user, const vlwire::StreamOpen& request,
    int open, int maxPreviews, bool noAuthority);

// The payload length of a frame: a group of `gop` frames (one key frame,
// four times the size of each predicted one) carries the stream's bitrate.
std::uint32_t framePayload(const StreamShape& shape, bool key, int gop);

} // namespace devsim
