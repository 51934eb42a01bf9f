#pragma once
// The structure a set of a class that reads and writes whole structures of
// a device (network settings, device information) writes into; the
// requests themselves are param_requests.h's.
#include "core/device.h"
#include "params/CParamBase.h"
#include "params/param_requests.h"

#include <cstdint>
#include <vector>

// What a set writes into, so that the bytes no key writes go back as the
// device delivered them: the structure of the device's last query, as it
// came, when it kept one of `size` bytes; before any such query, the
// SizedStructure of `size`.
std::vector<uint8_t> KeptStructure(const ParamDeviceState& state, uint32_t size);
