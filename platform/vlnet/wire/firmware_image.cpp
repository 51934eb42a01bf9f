/*
 * Writes and recognises the head that opens a firmware image, and checks an image as it streams
 * in. FirmwareReader buffers the first kFirmwareHeadMax bytes and judges the head once all of them
 * have come, checking it with readFirmwareHead and then against its Expect values. It keeps a
 * running CRC-32 of the bytes after the head, and finish() compares that with the head's checksum.
 * take() is called for each chunk, then finish() once. firmwareImage() builds images whose head
 * and checksum pass this check.
 */
#include "firmware_image.h"

#include "frame.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vlwire
{

namespace
{

// The first magic opens the 64-byte head and the second the 96-byte head with a model.
constexpr char kFirmwareMagic[8] = { 'D', 'V', 'X', 'F', 'W', '0', '1', '\0' };
constexpr char kFirmwareModelMagic[8] = { 'D', 'V', 'X', 'F', 'W', '0', '2', '\0' };

// A NUL-padded text field of printable ASCII: its text, or nothing when
// it is empty or no such text.
std::optional<std::string> fieldText(const std::uint8_t* bytes, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    // strnlen stops at the first NUL, or at size when there is none.
    const std::size_t n = strnlen(text, size);
    if (n == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        // Bytes before the first NUL must be 0x21..0x7E, so no spaces; every byte after it must be
        // NUL. Example: "1.2" followed by NULs passes, but a "1 2" or a stray byte after the NUL
        // fails.
        if (i < n ? (c < 0x21 || c > 0x7E) : c != 0)
            return std::nullopt;
    }
    return std::string(text, n);
}

} // namespace

std::vector<std::uint8_t> encodeFirmwareHead(const FirmwareHead& head)
{
    // Whether a model is given picks the form.
    const bool withModel = !head.model.empty();
    const std::size_t size = withModel ? kFirmwareModelHeadSize : kFirmwareHeadSize;
    std::vector<std::uint8_t> out(size, 0);
    std::memcpy(out.data(), withModel ? kFirmwareModelMagic : kFirmwareMagic, sizeof kFirmwareMagic);
    vlwire::putU32(out.data() + 8, std::uint32_t(size));
    vlwire::putU32(out.data() + 12, std::uint32_t(head.kind));
    vlwire::putU32(out.data() + 16, head.length);
    vlwire::putU32(out.data() + 20, head.checksum);
    // A version longer than 32 bytes is cut. One of exactly 32 has no NUL, which fieldText accepts
    // because strnlen is bounded.
    std::memcpy(out.data() + 24, head.version.data(), std::min(head.version.size(), kFirmwareVersionSize));
    if (withModel)
        std::memcpy(out.data() + 56, head.model.data(), std::min(head.model.size(), kFirmwareModelSize));
    return out;
}

std::size_t firmwareHeadSize(const std::uint8_t* magic)
{
    // Reads 8 bytes at magic, so the caller must supply at least 8.
    if (std::memcmp(magic, kFirmwareMagic, sizeof kFirmwareMagic) == 0)
        return kFirmwareHeadSize;
    if (std::memcmp(magic, kFirmwareModelMagic, sizeof kFirmwareModelMagic) == 0)
        return kFirmwareModelHeadSize;
    return 0;
}

HeadKind readFirmwareHead(const std::uint8_t* bytes, FirmwareHead& out)
{
    const std::size_t size = firmwareHeadSize(bytes);
    if (size == 0)
        return HeadKind::plain;
    // The size field must match the form its magic names.
    if (vlwire::getU32(bytes + 8) != size)
        return HeadKind::damaged;
    // The last 8 bytes of either form must be zero.
    for (std::size_t i = size - 8; i < size; ++i)
        if (bytes[i] != 0)
            return HeadKind::damaged;
    FirmwareHead head;
    const auto version = fieldText(bytes + 24, kFirmwareVersionSize);
    if (!version)
        return HeadKind::damaged;
    head.version = *version;
    if (size == kFirmwareModelHeadSize) {
        const auto model = fieldText(bytes + 56, kFirmwareModelSize);
        if (!model)
            return HeadKind::damaged;
        head.model = *model;
    }
    head.kind = std::int32_t(vlwire::getU32(bytes + 12));
    head.length = vlwire::getU32(bytes + 16);
    head.checksum = vlwire::getU32(bytes + 20);
    // out is written only for a valid head.
    out = head;
    return HeadKind::valid;
}

const char* firmwareRefusalName(FirmwareRefusal refusal)
{
    switch (refusal) {
    case FirmwareRefusal::none:
        return "ok";
    case FirmwareRefusal::notFirmware:
        return "not_firmware";
    case FirmwareRefusal::damaged:
        return "damaged_head";
    case FirmwareRefusal::wrongLength:
        return "wrong_length";
    case FirmwareRefusal::wrongKind:
        return "wrong_kind";
    case FirmwareRefusal::wrongModel:
        return "wrong_model";
    case FirmwareRefusal::checksum:
        return "checksum";
    }
    return "?";
}

FirmwareReader::FirmwareReader(Expect expect)
    : m_expect(std::move(expect))
{
}

FirmwareRefusal FirmwareReader::judgeHead(std::string* why)
{
    // This is set before any check, so finish() never judges a second time, even after a refusal.
    m_judged = true;
    FirmwareHead head;
    switch (readFirmwareHead(m_first, head)) {
    case HeadKind::plain:
        // A plain image that is accepted leaves m_headed false, so finish() checks no checksum.
        if (m_expect.requireHead) {
            *why = "no firmware head: not firmware for this device";
            return FirmwareRefusal::notFirmware;
        }
        return FirmwareRefusal::none;
    case HeadKind::damaged:
        *why = "damaged firmware head";
        return FirmwareRefusal::damaged;
    case HeadKind::valid:
        break;
    }
    // The head's length covers the whole image, head included. It must match the byte count the
    // client announced.
    if (head.length != m_expect.length) {
        *why = "the head announces " + std::to_string(head.length) + " bytes";
        return FirmwareRefusal::wrongLength;
    }
    if (m_expect.kind >= 0 && head.kind != m_expect.kind) {
        *why = "firmware of kind " + std::to_string(head.kind);
        return FirmwareRefusal::wrongKind;
    }
    // A first-form head, with no model, fits any device; a second-form head must name this
    // device's model exactly.
    if (!head.model.empty() && head.model != m_expect.model) {
        *why = "firmware for model " + head.model;
        return FirmwareRefusal::wrongModel;
    }
    m_headed = true;
    m_head = head;
    return FirmwareRefusal::none;
}

FirmwareRefusal FirmwareReader::take(const std::uint8_t* bytes, std::size_t n, std::string* why)
{
    std::size_t skip = 0;
    // Example with 96 head bytes: a 60-byte chunk is only buffered. A following 100-byte chunk
    // copies 36 more bytes, judges the head, checksums m_first after the head, then checksums the
    // chunk's other 64 bytes.
    if (m_have < kFirmwareHeadMax) {
        skip = std::min(n, kFirmwareHeadMax - m_have);
        std::memcpy(m_first + m_have, bytes, skip);
        m_have += skip;
        if (m_have < kFirmwareHeadMax)
            return FirmwareRefusal::none;
        // A refused image gets no checksum.
        if (const FirmwareRefusal refused = judgeHead(why); refused != FirmwareRefusal::none)
            return refused;
        // The checksum covers what follows the head, in order: the rest of
        // the first bytes, then everything after them.
        const std::size_t head = m_headed ? firmwareHeadSize(m_first) : 0;
        m_checksum = firmwareChecksum(0, m_first + head, kFirmwareHeadMax - head);
    }
    // Once the head is judged, skip is 0 and every byte goes straight into the checksum.
    m_checksum = firmwareChecksum(m_checksum, bytes + skip, n - skip);
    return FirmwareRefusal::none;
}

FirmwareRefusal FirmwareReader::finish(std::string* why)
{
    // This path is reached only when fewer than kFirmwareHeadMax bytes came in all. m_first is
    // zero past m_have, so the head is read with zeros there.
    if (!m_judged) {
        // An image no longer than a head (only clients that skip the size
        // check send one): judged as it is.
        if (const FirmwareRefusal refused = judgeHead(why); refused != FirmwareRefusal::none)
            return refused;
        const std::size_t head = m_headed ? firmwareHeadSize(m_first) : 0;
        // If fewer bytes came than the head's size, nothing is checksummed.
        m_checksum = firmwareChecksum(0, m_first + head, m_have > head ? m_have - head : 0);
    }
    // Only an image with a head has a checksum to match.
    if (m_headed && m_checksum != m_head.checksum) {
        *why = "the image does not match its head's checksum";
        return FirmwareRefusal::checksum;
    }
    return FirmwareRefusal::none;
}

std::uint32_t firmwareChecksum(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    return vlmedia::crc32(crc, data, size);
}

std::vector<std::uint8_t> firmwareImage(std::int32_t kind, const std::string& version, std::size_t size,
    std::uint32_t seed, const std::string& model)
{
    const std::size_t headSize = model.empty() ? kFirmwareHeadSize : kFirmwareModelHeadSize;
    // A size smaller than the head is raised to the head's size.
    std::vector<std::uint8_t> image(std::max(size, headSize));
    // This is xorshift32 with shifts 13, 17 and 5. A zero state would stay zero, so seed 0 is
    // replaced by 1.
    std::uint32_t x = seed ? seed : 1;
    for (std::size_t i = headSize; i < image.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        image[i] = std::uint8_t(x);
    }
    FirmwareHead head;
    head.kind = kind;
    head.length = std::uint32_t(image.size());
    // The checksum covers only the body and the length covers the whole image, as FirmwareReader
    // expects.
    head.checksum = firmwareChecksum(0, image.data() + headSize, image.size() - headSize);
    head.version = version;
    head.model = model;
    const auto bytes = encodeFirmwareHead(head);
    // The head overwrites the first headSize bytes, which were left zero.
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

} // namespace vlwire
