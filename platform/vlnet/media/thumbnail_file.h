#pragma once
// What a thumbnail fetch writes (VLNetStartGetPlaybackThumbnails): one
// picture the device sent for one asked record, checked and written into
// the caller's directory under a name of the stand-in's own. Nothing of the
// name comes from the device but the channel number, written as a number,
// so a device cannot place a file outside the directory; the begin time
// comes from the caller's record. The file is written under a temporary
// name beside its own and renamed into place: it appears whole or not at
// all, and it never replaces a file that is there.
//
// Any thread; names are unique within the process.
#include "vlnet.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vlnet
{

struct ThumbnailFile {
    std::int32_t status = VLNET_THUMBNAIL_NONE; // VLNET_THUMBNAIL_...
    std::string path; // the file written (WRITTEN only)
    std::uint32_t size = 0; // its bytes
};

// True when the bytes begin as a file of the picture type does (JPEG: FF
// D8 FF; PNG: its eight signature bytes); false for another type.
bool pictureOfType(std::int32_t pictureType, const std::uint8_t* bytes, std::size_t length);

// The file's name for a record of `channel` that begins at `begin`, the
// `n`th name made: "ch<channel>_<yyyymmdd>_<hhmmss>_<n>.jpg" (".png" for
// VLNET_THUMBNAIL_PNG). The numbers of the time are written as they are,
// so odd values give odd names, never a separator.
std::string thumbnailName(
    std::uint32_t channel, const VLNET_TIME& begin, std::int32_t pictureType, std::uint64_t n);

// Writes the picture into `directory`: REFUSED for no bytes, more than
// VLNET_THUMBNAIL_MAX_PICTURE, bytes that are not of the picture type, or a
// file that cannot be written (nothing is left of it); else WRITTEN with
// the path and size.
ThumbnailFile writeThumbnail(const std::string& directory, std::int32_t pictureType, std::uint32_t channel,
    const VLNET_TIME& begin, const std::uint8_t* bytes, std::size_t length);

} // namespace vlnet
