#pragma once
// How the end of a firmware upload over the web interface is settled: one
// rule, which the upgrade page's upload (its supervisor, UpgradeManager)
// and the automatic upgrade's (the state machine, UpgradeEvents.cpp) both
// follow, on the device's row and in the day's workbook alike.
//
// - Taken: the device answered its upload with HTTP 200; it flashes the
//   image and restarts into it.
// - Failed: the device cannot hold the image, and nothing needs to be
//   looked for: nothing reached it, the transfer ended before the image's
//   last byte went out (the device never had it whole), or its answer says
//   plainly that it did not take it: a 4xx status (the request refused), or
//   one of the words devices refuse an image or its session with
//   (StatusReasons). The program's own end of an upload (its close, the
//   upload's budget) fails it too.
// - ByVersion: the whole image went and no answer says what the device made
//   of it: the answer was lost, cut or reset, or a status that refuses
//   nothing (an error such as 500, a redirect, which a device may send after
//   acting on the request). The device may be flashing the image: the
//   search after its restart decides by the version it runs (upgraded):
//   another one than before, it took the image; the same one once the
//   search is over, it did not; not found at all, each page says so with a
//   status of its own.
//
// Pure functions; any thread.
#include "devices/DeviceWeb.h"

#include <QString>

namespace UploadSettle
{

enum class End {
    Taken,
    Failed,
    ByVersion,
};

// What came of one upload, as its thread saw it (httpRequest).
struct Upload {
    bool ok = false; // answered with HTTP 200, not cancelled
    bool cancelled = false; // ended by the program
    bool imageSent = false; // every byte of the image went out
    DeviceWeb::Reply answer; // its HTTP status, the device's word, its delivery
};

End of(const Upload& upload);

// Whether the answer says plainly that the device did not take the upload:
// a 4xx status, or a word of refusal.
bool refuses(const DeviceWeb::Reply& answer);

// Whether a device that ran `before` and answers the search with `found`
// runs the new firmware: another version than before. An answer that names
// no version, or a device whose version was not known, claims nothing
// against the upload: read as upgraded.
bool upgraded(const QString& before, const QString& found);

} // namespace UploadSettle
