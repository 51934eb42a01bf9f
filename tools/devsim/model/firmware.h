#pragma once
// What a device does once it has taken a whole firmware image, over the web
// interface or over VLNet alike: it flashes (stays, with its sessions, for
// the plan's flash delay), then reboots into the new version
// (UpgradePlan, device.h).
#include "model/store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devsim
{

// The version after an upgrade from `old`: its last number one higher
// ("V8.1.9" -> "V8.1.10"), or ".1" added when it has none.
std::string nextVersion(const std::string& old);

// Flashes `version` (empty: the plan's version, else nextVersion) and
// reboots as the device's plan says (for `rebootMs` when not -1). The
// version the device will come back with is returned. A plan's flash_hold
// keeps it flashing past flash_ms until cleared, for at most kFlashHoldMs.
constexpr int kFlashHoldMs = 600000;
std::string flashAndReboot(DeviceStore& store, int device, const std::string& version, int rebootMs = -1);

// The head a firmware image for a simulated device may begin with (README,
// "Firmware upgrade"), 64 bytes, little-endian: the magic "DVXFW01\0", the
// head's size (64), the kind of firmware (the upgrade's file type it is
// for), the whole image's byte count (head included), the CRC-32 of the
// bytes after the head, the version the device comes back with (32 bytes,
// NUL-padded printable ASCII, at least one character), 8 zero bytes. An
// image that does not begin with the magic is a plain image: the device
// takes it as it is and derives its new version.
constexpr std::size_t kFirmwareHeadSize = 64;
constexpr std::size_t kFirmwareVersionSize = 32;
struct FirmwareHead {
    std::int32_t kind = 3;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
    std::string version;
};
std::vector<std::uint8_t> encodeFirmwareHead(const FirmwareHead& head);
// What the first kFirmwareHeadSize bytes of an image say.
enum class HeadKind {
    plain, // no magic: no head
    valid,
    damaged, // the magic, but a wrong size, no version or a version that is no text
};
HeadKind readFirmwareHead(const std::uint8_t* bytes, FirmwareHead& out);

// CRC-32 (zlib's), continuing from `crc`.
std::uint32_t firmwareChecksum(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// An image of `size` bytes (at least the head's) with a valid head for
// `kind` and `version`, its body made of `seed` (for tests and
// benchmarks).
std::vector<std::uint8_t> firmwareImage(
    std::int32_t kind, const std::string& version, std::size_t size, std::uint32_t seed = 1);

} // namespace devsim
