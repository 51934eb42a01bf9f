#pragma once
// What a device does once it has taken a whole firmware image, over the web
// interface or over VLNet alike: it flashes (stays, with its sessions, for
// the plan's flash delay), then reboots into the new version
// (UpgradePlan, device.h). The image's head and its check are the VLNet
// wire library's (firmware_image.h).
#include "firmware_image.h"
#include "model/store.h"

#include <cstdint>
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

// Writes into `folder` one image of `size` bytes for each model among
// `devices`, named "<model>.bin" (characters other than letters, digits,
// "-", "_" and "." as "_"), its head for file type 3, that model and the
// next version of the model's first device (nextVersion). The names
// written; false with `error` when the folder or a file cannot be written.
bool writeFirmwareFiles(const std::string& folder, const std::vector<Device>& devices, std::size_t size,
    std::vector<std::string>* written, std::string* error);

} // namespace devsim
