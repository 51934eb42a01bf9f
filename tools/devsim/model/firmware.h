#pragma once
// What a device does once it has taken a whole firmware image, over the web
// interface or over VLNet alike: it flashes (stays, with its sessions, for
// the plan's flash delay), then reboots into the new version
// (UpgradePlan, device.h).
#include "model/store.h"

#include <string>

namespace devsim
{

// The version after an upgrade from `old`: its last number one higher
// ("V8.1.9" -> "V8.1.10"), or ".1" added when it has none.
std::string nextVersion(const std::string& old);

// Flashes `version` (empty: the plan's version, else nextVersion) and
// reboots as the device's plan says (for `rebootMs` when not -1). The
// version the device will come back with is returned.
std::string flashAndReboot(DeviceStore& store, int device, const std::string& version, int rebootMs = -1);

} // namespace devsim
