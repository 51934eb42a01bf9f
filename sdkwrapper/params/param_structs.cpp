/*
 * Chooses the bytes a structure set writes into: the kept structure, or a zeroed one.
 */
#include "params/param_structs.h"

std::vector<uint8_t> KeptStructure(const ParamDeviceState& state, uint32_t size)
{
    if (state.has_structure && state.structure.size() == size)
        return state.structure;
    return SizedStructure(size);
}
