#pragma once
// The structure requests of the classes that read and write several whole
// structures of a device (network settings, device information): one
// structure per call, its first int32 its own size.
#include "core/device.h"
#include "params/CParamBase.h"

#include <cstdint>
#include <vector>

// A zero-filled structure of `size` bytes whose first int32 holds `size`.
std::vector<uint8_t> SizedStructure(uint32_t size);
// Puts the structure's size into its first int32.
void StampSize(std::vector<uint8_t>& structure);
// What a set writes into, so that the bytes no key writes go back as the
// device delivered them: the structure of the device's last query, as it
// came, when it kept one of `size` bytes; before any such query, the
// SizedStructure of `size`.
std::vector<uint8_t> KeptStructure(const ParamDeviceState& state, uint32_t size);
// The network SDK's structure query of `command` into `structure` (its
// size as it stands); the defaults flag asks for the factory copy. The
// network SDK's result: 0 failed, 2 no right, else answered.
int QueryStructure(device* dev, int command, std::vector<uint8_t>& structure, bool defaults);
// Whether a structure query's result delivered the structure.
inline bool StructureAnswered(int result)
{
    return result != 0 && result != 2;
}
// The structure form of a set; the network SDK's result (2 no right, 0
// failed, else done).
int SendStructure(device* dev, int command, const std::vector<uint8_t>& structure);
