#pragma once
// Rows that the encode record (VLNET_STREAM_PARAM) shares with the records
// that hold one or repeat its parts: the stream settings every stream's
// page writes, the flag byte and the eight resolution entries the stream
// offers. Each is a function of the byte at which the record (or the
// entries) begin.
#include "params/param_fields.h"

#include <array>

namespace vlparam
{

inline constexpr field kItemU8Fields[] = { num("item", 0, kind::u8) };
inline constexpr field kItemU16Fields[] = { num("item", 0, kind::u16) };
inline constexpr field kItemU32Fields[] = { num("item", 0, kind::u32) };
inline constexpr field_table kItemU8 = table_of(kItemU8Fields);
inline constexpr field_table kItemU16 = table_of(kItemU16Fields);
inline constexpr field_table kItemU32 = table_of(kItemU32Fields);

// Eight resolution entries of 12 bytes from `at`, answered as five arrays
// of eight {"item"} objects, one per entry; never written.
constexpr uint32_t kResolutionEntries = 8;
constexpr uint32_t kResolutionEntrySize = 12;
constexpr std::array<field, 5> capability_rows(uint32_t at)
{
    return { {
        answered(object("FrameRateMin", at + 0, kItemU8, kResolutionEntries, kResolutionEntrySize)),
        answered(object("FrameRateMax", at + 1, kItemU8, kResolutionEntries, kResolutionEntrySize)),
        answered(object("ResolutionWidth", at + 4, kItemU16, kResolutionEntries, kResolutionEntrySize)),
        answered(object("ResolutionHight", at + 6, kItemU16, kResolutionEntries, kResolutionEntrySize)),
        answered(object("BitrateRange", at + 8, kItemU32, kResolutionEntries, kResolutionEntrySize)),
    } };
}

// The keys of every stream's page in an encode record that begins at `at`:
// the settings it writes, and what the device tells of the stream.
constexpr std::array<field, 21> encode_rows(uint32_t at)
{
    const std::array<field, 16> own { {
        num("BitRateMode", at + 8, kind::u8),
        num("Bitrate", at + 9, kind::u8),
        num("CustomBitrate", at + 10, kind::u16),
        num("BitrateType", at + 12, kind::u8),
        num("VideoQuality", at + 13, kind::u8),
        num("AudioSwitch", at + 14, kind::u8),
        num("IFrameInterval", at + 16, kind::u8),
        num("Fps", at + 17, kind::u8),
        num("ResolutionsetIndex", at + 18, kind::u8),
        num("VideoEncType", at + 118, kind::u8),
        num("ProfileLevel", at + 119, kind::u8),
        num("UsedEncType", at + 120, kind::u8),
        answered(num("Num", at + 15, kind::u8)),
        answered(num("HaveAudio", at + 19, kind::u8)),
        // Bits 2 to 7 of the flag byte are the device's and are sent back
        // as they came.
        answered(bits("UseJPEG", at + 123, 0, 1)),
        answered(bits("HideEncType", at + 123, 1, 1)),
    } };
    return join(own, capability_rows(at + 20));
}

} // namespace vlparam
