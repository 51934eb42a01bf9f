// The parameter messages whose device logic is only to keep what was
// written (readKept, writeKept): one row each, with what its records count
// and, where a client reads values, a filler for the factory copy and the
// device's own values that differ from it.
#include "session/param_messages.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace devsim
{

namespace
{

// Image settings (508): chroma, brightness, contrast, saturation and
// sharpness at the middle of their range.
void imageFactory(const Device&, int index, std::uint8_t* rec, std::size_t size)
{
    if (index < 0 || size < 22)
        return;
    for (int at : { 8, 9, 10, 11, 13, 17, 18, 19, 20, 21 })
        rec[at] = 50;
    rec[16] = 1; // gamma
}

// A generated device's own picture: brighter, less contrast than the
// factory copy.
void imageCurrent(const Device&, int index, std::uint8_t* rec, std::size_t size)
{
    if (index < 0 || size < 22)
        return;
    rec[9] = 60; // brightness
    rec[10] = 45; // contrast
}

// The live channel structure (820): record-time and resolution choices,
// the channel name (bytes 96 to 223) and four switches (224 to 227).
constexpr std::size_t kLiveName = 96;
constexpr std::size_t kLiveNameSize = 128;
constexpr std::size_t kLiveSwitches = 224;

void liveChannelFactory(const Device& d, int index, std::uint8_t* rec, std::size_t size)
{
    if (index < 0 || index >= int(d.channels.size()) || size < kLiveSwitches + 4)
        return;
    const std::uint32_t times[] = { 10, 20, 30, 60 }; // seconds a battery camera records
    const std::uint16_t widths[] = { 1920, 1280 };
    const std::uint16_t heights[] = { 1080, 720 };
    rec[8] = 0; // the first record time
    rec[9] = std::uint8_t(std::size(times));
    rec[10] = 0; // the first resolution
    rec[11] = std::uint8_t(std::size(widths));
    for (std::size_t i = 0; i < std::size(times); ++i)
        vlwire::putU32(rec + 16 + 4 * i, times[i]);
    for (std::size_t i = 0; i < std::size(widths); ++i) {
        rec[56 + 2 * i] = std::uint8_t(widths[i]);
        rec[57 + 2 * i] = std::uint8_t(widths[i] >> 8);
        rec[76 + 2 * i] = std::uint8_t(heights[i]);
        rec[77 + 2 * i] = std::uint8_t(heights[i] >> 8);
    }
    const std::string name = "CH" + std::to_string(index + 1);
    std::memcpy(rec + kLiveName, name.data(), name.size());
    rec[kLiveSwitches] = 1; // audio
}

// The device's own: its channel's name, the second record time and
// resolution, the white light on.
void liveChannelCurrent(const Device& d, int index, std::uint8_t* rec, std::size_t size)
{
    if (index < 0 || index >= int(d.channels.size()) || size < kLiveSwitches + 4)
        return;
    rec[8] = 1;
    rec[10] = 1;
    const std::string& name = d.channels[std::size_t(index)].name;
    std::memset(rec + kLiveName, 0, kLiveNameSize);
    std::memcpy(rec + kLiveName, name.data(), std::min(name.size(), kLiveNameSize - 1));
    rec[kLiveSwitches + 1] = 1;
}

} // namespace

ParamRows keptParamRows()
{
    constexpr auto read = readKept;
    constexpr auto write = writeKept;
    using C = ParamCount;
    return {
        { VLNET_PARAM_IMAGE, read, write, C::Channels, imageFactory, imageCurrent },
        { VLNET_PARAM_EMAIL, read, write },
        { VLNET_PARAM_LIVE, read, write },
        { VLNET_PARAM_EMAIL2, read, write },
        { VLNET_PARAM_LIVE_CHANNEL, read, write, C::Channels, liveChannelFactory, liveChannelCurrent },
    };
}

} // namespace devsim
