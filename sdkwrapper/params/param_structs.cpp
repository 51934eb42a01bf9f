#include "params/param_structs.h"

#include "params/CParamRecords.h"
#include "vlnet.h"

#include <cstring>

std::vector<uint8_t> SizedStructure(uint32_t size)
{
    std::vector<uint8_t> structure(size, 0);
    StampSize(structure);
    return structure;
}

void StampSize(std::vector<uint8_t>& structure)
{
    if (structure.size() < 4)
        return;
    const int32_t size = int32_t(structure.size());
    std::memcpy(structure.data(), &size, sizeof size);
}

std::vector<uint8_t> KeptStructure(const ParamDeviceState& state, uint32_t size)
{
    if (state.has_structure && state.structure.size() == size)
        return state.structure;
    return SizedStructure(size);
}

int QueryStructure(device* dev, int command, std::vector<uint8_t>& structure, bool defaults)
{
    VLNET_QUERY_PARAM_EX request;
    std::memset(&request, 0, sizeof request);
    request.command = command;
    request.buffer = structure.data();
    request.buffer_size = int32_t(structure.size());
    const auto& sdk = dev->conn().sdk();
    const int handle = dev->login_handle();
    return defaults ? sdk.query_default_param_ex(handle, &request, kFactoryDefaults)
                    : sdk.query_param_ex(handle, &request);
}

int SendStructure(device* dev, int command, const std::vector<uint8_t>& structure)
{
    VLNET_SET_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = command;
    request.record = structure.data();
    return dev->conn().sdk().set_param(dev->login_handle(), &request);
}
