/*
 * Builds the network SDK's channel selectors and requests for parameter pages, and sends them
 * through the device's connection and login handle. A record query sets the sizes on a
 * ParamRecordScratch and passes it as the user pointer, so AppendParamRecord and CopyParamHeader
 * copy each record and header the SDK delivers. Structure queries and sets pass a caller-sized
 * buffer whose first int32 StampSize fills.
 */
#include "params/param_requests.h"

#include <cstring>

uint32_t ChannelMaskWord(int channel)
{
    // Channel 5 gives 0x20; channel 40 gives 40 - 0x10000 as unsigned, 0xFFFF0028, with the
    // channel in the low 16 bits.
    return channel < 32 ? 1u << channel : uint32_t(channel - 0x10000);
}

void MakeChannelMask(VLNET_CHANNEL_MASK& selector, int channel)
{
    // Zeroed first, so a channel outside 0 to 255 leaves the mask empty; channel 40 sets bit 8 of
    // word 1.
    std::memset(&selector, 0, sizeof selector);
    selector.size = int32_t(sizeof selector);
    if (channel >= 0 && channel < 256)
        selector.mask[channel / 32] = 1u << (channel % 32);
}

void MakeAllChannelMask(VLNET_CHANNEL_MASK& selector)
{
    selector.size = int32_t(sizeof selector);
    for (uint32_t& word : selector.mask)
        word = 0xFFFFFFFFu;
}

int VLNET_CALL AppendParamRecord(const void* record, void* user)
{
    auto* s = static_cast<ParamRecordScratch*>(user);
    // With a zero record size nothing could be copied, and the count below divides by it, so the
    // call answers 0.
    if (!s || !record || !s->record_size)
        return 0;
    const auto* b = static_cast<const uint8_t*>(record);
    s->records.insert(s->records.end(), b, b + s->record_size);
    // The number of records collected so far: with 16-byte records, the third call leaves 48 bytes
    // and returns 3.
    return int(s->records.size() / s->record_size);
}

void VLNET_CALL CopyParamHeader(const void* header, void* user)
{
    auto* s = static_cast<ParamRecordScratch*>(user);
    if (!s || !header || !s->header_size)
        return;
    const auto* b = static_cast<const uint8_t*>(header);
    // assign replaces any earlier header, so only the last one delivered is kept.
    s->header.assign(b, b + s->header_size);
}

namespace
{

// A query of every record of `command`, with `channels` (null: none) as
// its selector.
int query_records(device* dev, bool defaults, int command, const VLNET_CHANNEL_MASK* channels,
    uint32_t record_size, uint32_t header_size, ParamRecordScratch& scratch)
{
    // The sizes go on the scratch before the request because the callbacks copy exactly that many
    // bytes; records already in the scratch stay, and new ones are appended.
    scratch.record_size = record_size;
    scratch.header_size = header_size;
    VLNET_QUERY_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = command;
    request.channels = channels;
    request.header_size = int32_t(header_size);
    // A callback is installed only for a nonzero size.
    request.header_callback = header_size ? &CopyParamHeader : nullptr;
    request.record_size = int32_t(record_size);
    request.record_callback = record_size ? &AppendParamRecord : nullptr;
    request.user = &scratch;

    const auto& sdk = dev->conn().sdk();
    const int handle = dev->login_handle();
    return defaults ? sdk.query_default_param(handle, &request, kFactoryDefaults)
                    : sdk.query_param(handle, &request);
}

} // namespace

int QueryEveryChannel(device* dev, bool defaults, int command, uint32_t record_size, uint32_t header_size,
    ParamRecordScratch& scratch)
{
    VLNET_CHANNEL_MASK selector;
    MakeAllChannelMask(selector);
    return query_records(dev, defaults, command, &selector, record_size, header_size, scratch);
}

int QueryEveryRecord(device* dev, bool defaults, int command, uint32_t record_size, uint32_t header_size,
    ParamRecordScratch& scratch)
{
    return query_records(dev, defaults, command, nullptr, record_size, header_size, scratch);
}

int SendParamList(
    device* dev, int command, const uint8_t* records, size_t count, const void* header, int32_t extra_word)
{
    VLNET_SET_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = command;
    request.record = header;
    // With no records, the request carries a null list; the header travels in the field a
    // structure set uses.
    request.records = count ? records : nullptr;
    request.record_count = int32_t(count);
    request.extra_word = extra_word;
    return dev->conn().sdk().set_param(dev->login_handle(), &request);
}

std::vector<uint8_t> SizedStructure(uint32_t size)
{
    std::vector<uint8_t> structure(size, 0);
    StampSize(structure);
    return structure;
}

void StampSize(std::vector<uint8_t>& structure)
{
    // A buffer under 4 bytes has no room for the size word and is left as it is.
    if (structure.size() < 4)
        return;
    const int32_t size = int32_t(structure.size());
    std::memcpy(structure.data(), &size, sizeof size);
}

int QueryStructure(device* dev, int command, std::vector<uint8_t>& structure, bool defaults)
{
    VLNET_QUERY_PARAM_EX request;
    std::memset(&request, 0, sizeof request);
    request.command = command;
    // The buffer size is the vector's current size, so the caller sizes it first, as
    // SizedStructure does.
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
    // No length is set in the request; the only length carried is the size stamped in the
    // structure's first int32.
    request.record = structure.data();
    return dev->conn().sdk().set_param(dev->login_handle(), &request);
}
