// The picture and live-view settings of each channel, kept as written
// (readKept, writeKept): the image settings 508 (both profiles, the bit
// fields of bytes 14 and 15, the sun times), the live-view controls 715 and
// the live and battery-camera structure 820 of the one channel a selector
// names, stored under the channel its mask word names.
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

// ---- 508: image settings ----

constexpr std::size_t kImageFields = 22;
constexpr std::size_t kSunRise = 88;
constexpr std::size_t kSunSet = 92;

// Chroma, brightness, contrast, saturation and sharpness of both profiles at
// the middle of their range; byte 14 colour mode 1, display rule 2 and show
// default on; byte 15 load balancing 1 with bit 2, a bit of the device's
// own; sunrise 6:30:15, sunset 18:30:45.
void imageFactory(const Device&, int index, std::uint8_t* rec, std::size_t size)
{
    if (index < 0 || size < kSunSet + 3)
        return;
    for (int at : { 8, 9, 10, 11, 13, 17, 18, 19, 20, 21 })
        rec[at] = 50;
    rec[16] = 1; // gamma
    rec[14] = 1 | 2 << 2 | 1 << 6;
    rec[15] = 1 | 1 << 2;
    const std::uint8_t rise[] = { 6, 30, 15 };
    const std::uint8_t set[] = { 18, 30, 45 };
    std::memcpy(rec + kSunRise, rise, sizeof rise);
    std::memcpy(rec + kSunSet, set, sizeof set);
}

// A generated device's own picture: brighter, less contrast than the
// factory copy.
void imageCurrent(const Device&, int index, std::uint8_t* rec, std::size_t size)
{
    if (index < 0 || size < kImageFields)
        return;
    rec[9] = 60; // brightness
    rec[10] = 45; // contrast
}

// ---- 715: live-view controls ----

// Preview audio on, the flood light at half, the line-out volume 80, flash
// frequency 2.
void liveFactory(const Device&, int index, std::uint8_t* rec, std::size_t size)
{
    if (index < 0 || size < 24)
        return;
    rec[12] = 1; // preview audio
    rec[14] = 50; // flood light value
    rec[17] = 80; // line-out volume
    rec[18] = 2; // flash frequency
}

// ---- 820: live channel structure ----

// Record-time and resolution choices, the channel name (bytes 96 to 223),
// four switches (224 to 227), then the battery camera's own bytes.
constexpr std::size_t kLiveName = 96;
constexpr std::size_t kLiveNameSize = 128;
constexpr std::size_t kLiveSwitches = 224;
constexpr std::size_t kLiveBattery = 228;

void liveChannelFactory(const Device& d, int index, std::uint8_t* rec, std::size_t size)
{
    if (index < 0 || index >= int(d.channels.size()) || size < kLiveBattery + 4)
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
    // The battery camera's own: its charge and its channel, past what a
    // client writes.
    rec[kLiveBattery] = 90;
    rec[kLiveBattery + 1] = std::uint8_t(index);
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

ParamRows viewParamRows()
{
    constexpr auto read = readKept;
    constexpr auto write = writeKept;
    using C = ParamCount;
    using R = RestoreCategory;
    return {
        { VLNET_PARAM_IMAGE, R::Channel, read, write, C::Channels, imageFactory, imageCurrent },
        { VLNET_PARAM_LIVE, R::Channel, read, write, C::Channels, liveFactory },
        { VLNET_PARAM_LIVE_CHANNEL, R::Channel, read, write, C::Channels, liveChannelFactory,
            liveChannelCurrent },
    };
}

} // namespace devsim
