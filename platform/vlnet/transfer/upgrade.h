#pragma once
// The firmware upgrade of a media login (VLNetStartRemoteUpgradeEx,
// VLNetStartRemoteUpgrade, VLNetStopRemoteUpgrade; PROTOCOL.md, "Firmware
// upgrade"): a worker thread per upgrade sends the image in chunks; the
// device's status frames and the outcome reach the caller's callback on
// the connection's callback thread.
#include "vlnet.h"

#include <cstdint>

namespace vlnet
{

// What the caller asked for beside the image: the file type and, for the
// IP-camera kinds, the channel masks and the sleep time the device is
// handed.
struct UpgradeRequest {
    std::int32_t fileType = 0;
    std::int32_t sleepTime = 0;
    std::uint32_t masks[VLNET_UPGRADE_MASK_WORDS] = {};
};

// The image from `data` (length bytes) or, when data is null, read chunk by
// chunk from the file at `path`. The upgrade's handle, or 0: no media login
// with that handle, no callback or image, an upgrade of the connection
// still running, or no handles left (logged).
int startUpgrade(int handle, VLNET_UPGRADE_CALLBACK callback, void* user, const UpgradeRequest& request,
    const char* path, const std::uint8_t* data, std::uint32_t length);
// Ends the upgrade and forgets its handle (then zeroed): 1, or 0 for an
// unknown upgrade.
int stopUpgrade(int* handle);

} // namespace vlnet
