#pragma once
// What a device offers for restoring its defaults (Device::reset): the reset
// items of its web interface, its factory-reset types and the network it
// returns to, as generated devices have them. The reset itself is
// settings/device_reset.h.
#include "model/device.h"

#include <string>

namespace devsim
{

// The reset items of the web interface, in the order Reset/Range lists
// them. "secondary_authentication" is no category: it tells that Reset/Set
// wants the second authentication.
extern const char* const kResetItems[11];
bool isResetItem(const std::string& name);

// The factory address of generated device n: counted down from
// 192.168.254.1 by 250 a block, in the lab's device range and clear of the
// generated addresses (192.168.1.10 up).
std::string factoryIp4(int n);
// What a generated device offers: every item but "storage" on recorders;
// cameras offer "storage" (their card) in place of "device"; the factory
// types "restore_defaults", "restore_to_inactive"
// and "factory_defaults"; the factory network of factoryIp4(n).
ResetProfile defaultResetProfile(Kind kind, int n, const Network& generated);

} // namespace devsim
