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

// The fetch's handle, or 0: not running, not a media login that is up, or
// the request refused (logged).
int startPlaybackThumbnails(int login, const VLNET_THUMBNAIL_REQUEST& request);
// 1 (and *handle zeroed), or 0 for an unknown fetch.
int stopPlaybackThumbnails(int* handle);

// The fetches take their THUMBNAIL_PICTURE frames from the login's session
// as its part (SessionPartPlace::Thumbnails); when the session drops or is
// reset, the device forgot them: every record not reported yet is
// reported as lost, then the end.
// The login's stop: its fetches hand nothing more over (their handles stay
// until their own stop; StopPlace::Thumbnails).

} // namespace vlnet
