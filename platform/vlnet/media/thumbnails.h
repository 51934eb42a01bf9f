#pragma once
// The playback thumbnails of the stand-in (VLNetStartGetPlaybackThumbnails,
// VLNetStopGetPlaybackThumbnails; PROTOCOL.md, "Playback thumbnails"): one
// THUMBNAIL_OPEN on the login's session asks the device for a picture of
// each record; its THUMBNAIL_PICTURE frames become one report each on the
// login connection's dispatch thread, the picture written into the
// caller's directory first (thumbnail_file.h).
//
// Every asked record is reported exactly once: a record the device never
// sent a picture for is reported without one (VLNET_THUMBNAIL_LOST) when
// the device's last frame comes or the session drops, and then the end (a
// null report) follows. A stop, or the stop of the login, ends the fetch
// with nothing more handed over.
//
// Threads: the start copies the request, waits for the device's answer and
// returns the fetch's handle; pictures are read on the I/O thread and
// handed to the dispatch thread, where the file is written and the handler
// called. No handler runs before the start has returned, and none once the
// stop (or the login's stop) has returned, unless the stop is called from
// inside that very handler.
#include "vlnet.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vlnet
{

// A THUMBNAIL_PICTURE frame of login `login` (I/O thread): the delivery to
// run on the dispatch thread, or nothing for a frame that does not read or
// names no running fetch of that login.
std::function<void()> thumbnailFrame(int login, const std::vector<std::uint8_t>& payload);
// The login's session dropped or was reset: the device forgot its fetches.
// The deliveries (to run on the dispatch thread) report every record not
// reported yet as lost, then the end.
std::vector<std::function<void()>> cutThumbnailsOf(int login);
// The login's stop: its fetches hand nothing more over (their handles stay
// until their own stop; StopPlace::Thumbnails).

} // namespace vlnet
