/*
 * Checks a received thumbnail's leading bytes against its picture type, names it from the channel,
 * the record's begin time and a process-wide counter, and writes it into a directory.
 * writeThumbnail refuses bad input first, then tries up to kNameTries fresh names and skips any
 * name already present. The first free name is written through writeWhole, which writes a
 * temporary file beside it and renames it into place. All callers share the counter g_names, so
 * each try on any thread draws a different number.
 */
#include "media/thumbnail_file.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
// The process id goes into the temporary name, so two processes writing under the same name do not
// share a temporary file.
#define VLNET_PID _getpid()
#else
#include <unistd.h>
#define VLNET_PID getpid()
#endif

namespace vlnet
{

namespace
{

namespace fs = std::filesystem;

// Names tried before a picture is refused, when every one is taken.
constexpr int kNameTries = 1000;

// Pre-incremented once per try, so the first name made ends in _1 and no number is drawn twice
// within the process.
std::atomic<std::uint64_t> g_names { 0 };

// Writes the bytes to `temp`, then renames it to `path`; nothing is left
// of either on failure.
bool writeWhole(const fs::path& temp, const fs::path& path, const std::uint8_t* bytes, std::size_t length)
{
    // One error_code serves every filesystem call here, so failures come back through it or
    // through the stream and are not thrown.
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(bytes), std::streamsize(length));
        out.close();
        // Checked after close, so a failure while flushing also counts, and the partial temporary
        // is removed.
        if (!out) {
            fs::remove(temp, ec);
            return false;
        }
    }
    // Only the rename makes the picture appear under its own name; if it fails, the temporary is
    // removed too.
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace

bool pictureOfType(std::int32_t pictureType, const std::uint8_t* bytes, std::size_t length)
{
    static const std::uint8_t kJpeg[] = { 0xFF, 0xD8, 0xFF };
    static const std::uint8_t kPng[] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    // Null bytes are refused whatever the length.
    if (!bytes)
        return false;
    // Only the leading signature is compared. Input shorter than the signature is refused, and any
    // other picture type gives false.
    if (pictureType == VLNET_THUMBNAIL_JPEG)
        return length >= sizeof kJpeg && std::memcmp(bytes, kJpeg, sizeof kJpeg) == 0;
    if (pictureType == VLNET_THUMBNAIL_PNG)
        return length >= sizeof kPng && std::memcmp(bytes, kPng, sizeof kPng) == 0;
    return false;
}

std::string thumbnailName(
    std::uint32_t channel, const VLNET_TIME& begin, std::int32_t pictureType, std::uint64_t n)
{
    char name[96];
    // Every field is written as an unsigned number, zero-padded to at least the shown width; a
    // wider value lengthens the name instead of being cut to the width.
    std::snprintf(name, sizeof name, "ch%u_%04u%02u%02u_%02u%02u%02u_%llu.%s", unsigned(channel),
        unsigned(begin.year), unsigned(begin.month), unsigned(begin.day), unsigned(begin.hour),
        unsigned(begin.minute), unsigned(begin.second), static_cast<unsigned long long>(n),
        pictureType == VLNET_THUMBNAIL_PNG ? "png" : "jpg");
    return name;
}

ThumbnailFile writeThumbnail(const std::string& directory, std::int32_t pictureType, std::uint32_t channel,
    const VLNET_TIME& begin, const std::uint8_t* bytes, std::size_t length)
{
    ThumbnailFile out;
    out.status = VLNET_THUMBNAIL_REFUSED;
    // Every check runs before the disk is touched, and an empty directory string is refused as
    // well.
    if (length == 0 || length > VLNET_THUMBNAIL_MAX_PICTURE || !pictureOfType(pictureType, bytes, length)
        || directory.empty())
        return out;
    const fs::path dir = fs::u8path(directory);
    for (int i = 0; i < kNameTries; ++i) {
        const fs::path path = dir / fs::u8path(thumbnailName(channel, begin, pictureType, ++g_names));
        std::error_code ec;
        // symlink_status does not follow a link, so a link at the name, even one that points
        // nowhere, counts as taken.
        if (fs::exists(fs::symlink_status(path, ec)))
            continue; // a file of an earlier run, or of someone else: kept
        fs::path temp = path;
        temp += ".part" + std::to_string(VLNET_PID);
        // A failed write ends the call as REFUSED without trying another name.
        if (!writeWhole(temp, path, bytes, length))
            return out;
        out.status = VLNET_THUMBNAIL_WRITTEN;
        out.path = path.u8string();
        out.size = std::uint32_t(length);
        return out;
    }
    // All kNameTries names were taken, so the call returns REFUSED.
    return out;
}

} // namespace vlnet
