#pragma once
// The head a firmware image begins with, and the one check of an image as
// it arrives: the simulated devices run it over VLNet and the web interface
// alike (tools/devsim/README.md, "Firmware upgrade"); tests and benchmarks
// make their images with it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlwire
{

// The head a firmware image for a simulated device begins with (README,
// "Firmware upgrade"), little-endian: the magic "DVXFW01\0", the head's
// size (64), the kind of firmware (the upgrade's file type it is for), the
// whole image's byte count (head included), the CRC-32 of the bytes after
// the head, the version the device comes back with (32 bytes, NUL-padded
// printable ASCII, at least one character), 8 zero bytes. The second form,
// magic "DVXFW02\0" and size 96, also names the device model the firmware
// is for (32 bytes, as the version) before its 8 zero bytes. An image that
// does not begin with a magic is a plain image: no firmware at all to a
// device that checks its images (UpgradePlan::requireHead), else taken as
// it is with a version the device derives.
constexpr std::size_t kFirmwareHeadSize = 64; // the first form
constexpr std::size_t kFirmwareModelHeadSize = 96; // the second
constexpr std::size_t kFirmwareHeadMax = kFirmwareModelHeadSize;
constexpr std::size_t kFirmwareVersionSize = 32;
constexpr std::size_t kFirmwareModelSize = 32;
struct FirmwareHead {
    std::int32_t kind = 3;
    std::uint32_t length = 0;
    std::uint32_t checksum = 0;
    std::string version;
    std::string model; // empty: for any model (the first form)
};
// The head's bytes: the first form without a model, the second with one.
std::vector<std::uint8_t> encodeFirmwareHead(const FirmwareHead& head);
// The size of the head whose first 8 bytes are `magic`: 64, 96, or 0 for
// no magic.
std::size_t firmwareHeadSize(const std::uint8_t* magic);
// What the first kFirmwareHeadMax bytes of an image say.
enum class HeadKind {
    plain, // no magic: no head
    valid,
    damaged, // a magic, but a wrong size, no version, a version or model that is no text, a non-zero tail
};
HeadKind readFirmwareHead(const std::uint8_t* bytes, FirmwareHead& out);

// Why a device refuses an image (both transports).
enum class FirmwareRefusal {
    none,
    notFirmware, // no head, to a device that checks its images
    damaged, // the head is damaged
    wrongLength, // the head announces another byte count
    wrongKind, // firmware of another kind than the upgrade's file type
    wrongModel, // firmware for another model
    checksum, // the bytes do not match the head's checksum
};
const char* firmwareRefusalName(FirmwareRefusal refusal);

// An image as a device reads it while it arrives, over the web interface or
// over VLNet alike: it keeps the head and the checksum of what follows,
// never the image. The head is judged once kFirmwareHeadMax bytes have
// come (every image is longer), the checksum at the end.
class FirmwareReader
{
public:
    struct Expect {
        std::uint32_t length = 0; // the byte count the client announced
        std::int32_t kind = -1; // the upgrade's file type; -1: any
        std::string model; // the device's model
        bool requireHead = false; // a plain image is no firmware
    };
    explicit FirmwareReader(Expect expect);
    // The next bytes; the refusal as soon as the head tells one (`why`
    // then says it in words).
    FirmwareRefusal take(const std::uint8_t* bytes, std::size_t n, std::string* why);
    // The whole image has come: the checksum's refusal, if any.
    FirmwareRefusal finish(std::string* why);
    // The head, once judged; null for a plain image and before.
    const FirmwareHead* head() const { return m_headed ? &m_head : nullptr; }
    bool headJudged() const { return m_judged; }

private:
    FirmwareRefusal judgeHead(std::string* why);
    Expect m_expect;
    std::uint8_t m_first[kFirmwareHeadMax] = {};
    std::size_t m_have = 0;
    bool m_judged = false;
    bool m_headed = false;
    FirmwareHead m_head;
    std::uint32_t m_checksum = 0;
};

// CRC-32 (zlib's), continuing from `crc`.
std::uint32_t firmwareChecksum(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// An image of `size` bytes (at least the head's) with a valid head for
// `kind` and `version` (and `model`: the second form), its body made of
// `seed` (for tests, benchmarks and the sample files of scripts/run).
std::vector<std::uint8_t> firmwareImage(std::int32_t kind, const std::string& version, std::size_t size,
    std::uint32_t seed = 1, const std::string& model = std::string());

} // namespace vlwire
