// The identifiers, first-start wizard, push and cloud rows: messages whose
// device logic is only to keep what was written (readKept, writeKept), with
// the values a device reports before anything was written to it.
//   582 product information: a 32-byte header alone; the key identifier
//       (`device_id`), the board identifier (`hardware`, at most 15 bytes)
//       and the device-type byte. The program writes it with
//       VLNetSetParamEx (function code, custom type, 0xFF).
//   720 first-start wizard and 728 push subscription: one structure each,
//       with words whose bit 31 is set (clients must read them unsigned or
//       signed as the page says).
//   805 cloud storage: a 196-byte header, then one 164-byte record per
//       channel (the central code stamps each record's mask word).
//   596 push registration and 828 cloud-drive credentials: write only;
//       what a client sends is kept, the set request's last word noted as
//       `word16`.
#include "session/param_messages.h"
#include "vlnet.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace devsim
{

namespace
{

void putCloudText(std::uint8_t* at, std::size_t width, const std::string& text)
{
    std::memcpy(at, text.data(), std::min(text.size(), width));
}

void putU64(std::uint8_t* at, std::uint64_t v)
{
    vlwire::putU32(at, std::uint32_t(v));
    vlwire::putU32(at + 4, std::uint32_t(v >> 32));
}

// The channels of a device as bits of one word (the first 31), with bit 31
// set as the devices set it for "every channel".
std::uint32_t everyChannelWord(const Device& d)
{
    const std::size_t n = std::min<std::size_t>(d.channels.size(), 31);
    return 0x80000000u | ((1u << n) - 1u);
}

void productFactory(const Device& d, int index, std::uint8_t* rec, std::size_t size)
{
    if (index != 0 || size < VLNET_PARAM_PRODUCT_INFO_SIZE)
        return;
    vlwire::putU32(rec + 4, d.deviceId);
    putCloudText(rec + 8, 15, d.hardware); // room for the NUL
    rec[24] = std::uint8_t(d.deviceType);
}

// Offsets of the wizard structure (720).
constexpr std::size_t kWizardCity = 56;
constexpr std::size_t kWizardCityWidth = 128;

void wizardFactory(const Device&, int index, std::uint8_t* rec, std::size_t size)
{
    if (index != 0 || size < VLNET_PARAM_WIZARD_SIZE)
        return;
    rec[8] = std::uint8_t(2000 & 0xFF); // the clock: 2000-01-01 00:00:00
    rec[9] = std::uint8_t(2000 >> 8);
    rec[10] = 1;
    rec[11] = 1;
    putU64(rec + 16, 0x8000000000000003ull); // languages: English, Chinese and the last
    putU64(rec + 24, 0x00000000800000FFull); // regions
    rec[33] = 1; // the second region
    rec[36] = 1; // day, month, year
    rec[37] = 14; // UTC
    rec[38] = 1; // 50 Hz
    rec[39] = 1; // network time checked
    putCloudText(rec + kWizardCity, kWizardCityWidth - 1, "London");
}

void subscriptionFactory(const Device& d, int index, std::uint8_t* rec, std::size_t size)
{
    if (index != 0 || size < VLNET_PARAM_PUSH_SUBSCRIPTION_SIZE)
        return;
    rec[10] = 1; // intelligent events pushed
    rec[11] = 1; // disk events pushed
    vlwire::putU32(rec + 12, 0x80000001u);
    // Motion, PIR, video loss and I/O alarms of every channel; low power,
    // smart and person alarms of none.
    for (std::size_t at : { 76, 108, 140, 172 })
        vlwire::putU32(rec + at, everyChannelWord(d));
}

// Offsets of the cloud-storage header and record (805).
constexpr std::size_t kCloudHeaderMaxChannels = 136;
constexpr std::size_t kCloudHeaderRecordEnable = 164;
constexpr std::size_t kCloudDriveName = 36;
constexpr std::size_t kCloudDriveNameWidth = 64;

void cloudFactory(const Device& d, int index, std::uint8_t* rec, std::size_t size)
{
    if (index == kHeaderChannel) {
        if (size < VLNET_PARAM_CLOUD_STORAGE_HEADER_SIZE)
            return;
        vlwire::putU32(rec, std::uint32_t(size));
        rec[4] = 1; // the cloud type; no token, uploads off
        rec[134] = 1; // HTTPS offered
        rec[135] = 1; // video uploads offered
        rec[kCloudHeaderMaxChannels] = std::uint8_t(std::min<std::size_t>(d.channels.size(), 255));
        rec[137] = 1; // overwrite
        rec[139] = 5; // interval
        vlwire::putU32(rec + kCloudHeaderRecordEnable, everyChannelWord(d));
        return;
    }
    if (index < 0 || size < VLNET_PARAM_CLOUD_STORAGE_SIZE)
        return;
    putCloudText(rec + kCloudDriveName, kCloudDriveNameWidth, "CH" + std::to_string(index + 1));
    rec[100] = 1; // motion uploads
    rec[102] = 1; // the sub stream
    rec[103] = 30; // seconds a recording lasts
    rec[104] = 1;
}

} // namespace

ParamRows setupCloudParamRows()
{
    constexpr auto read = readKept;
    constexpr auto write = writeKept;
    using C = ParamCount;
    using R = RestoreCategory;
    return {
        { VLNET_PARAM_PRODUCT_INFO, R::None, read, write, C::Channels, productFactory },
        { VLNET_PARAM_WIZARD, R::System, read, write, C::Channels, wizardFactory },
        { VLNET_PARAM_PUSH_SUBSCRIPTION, R::Network, read, write, C::Channels, subscriptionFactory },
        { VLNET_PARAM_CLOUD_STORAGE, R::Network, read, write, C::Channels, cloudFactory },
        { VLNET_PARAM_PUSH, R::Network, nullptr, write },
        { VLNET_PARAM_DROPBOX, R::Network, nullptr, write },
    };
}

} // namespace devsim
