#include "params/channel_record.h"

#include "params/CParamRecords.h"
#include "params/param_structs.h"
#include "vlnet.h"

#include <cstring>
#include <utility>

namespace
{

// What the channel-record callback writes into: the record, and how many
// the device delivered.
struct ChannelScratch {
    std::vector<uint8_t>* record;
    int delivered = 0;
};

int VLNET_CALL CopyChannelRecord(const void* record, void* user)
{
    auto* s = static_cast<ChannelScratch*>(user);
    if (!s || !record)
        return 0;
    std::memcpy(s->record->data(), record, s->record->size());
    return ++s->delivered;
}

} // namespace

std::vector<uint8_t> KeptChannelRecord(const ParamDeviceState& state, int channel, uint32_t size)
{
    auto it = state.channel_records.find(channel);
    std::vector<uint8_t> record = it != state.channel_records.end() && it->second.size() == size
        ? it->second
        : std::vector<uint8_t>(size, 0);
    StampSize(record);
    return record;
}

int ChannelRecordToWrite(const ParamDeviceState& state, int key, uint32_t size, const ChannelQuery& ask,
    std::vector<uint8_t>& record)
{
    auto it = state.channel_records.find(key);
    if (it != state.channel_records.end() && it->second.size() == size) {
        record = it->second;
        StampSize(record);
        return 1;
    }
    record.clear();
    std::vector<uint8_t> asked;
    const int result = ask(asked);
    if (result == 0 || result == 2 || asked.size() != size)
        return result == 2 ? 2 : 0;
    record = std::move(asked);
    StampSize(record);
    return result;
}

int QueryChannelRecord(device* dev, int command, int channel, uint32_t size, std::vector<uint8_t>& record)
{
    record = SizedStructure(size);
    ChannelScratch scratch { &record };
    VLNET_CHANNEL_MASK selector;
    MakeChannelMask(selector, channel);
    VLNET_QUERY_PARAM request;
    std::memset(&request, 0, sizeof request);
    request.command = command;
    request.channels = &selector;
    request.record_size = int32_t(size);
    request.record_callback = &CopyChannelRecord;
    request.user = &scratch;
    const int result = dev->conn().sdk().query_param(dev->login_handle(), &request);
    if (result != 0 && result != 2 && scratch.delivered == 0)
        return 0;
    return result;
}

int SendChannelRecord(device* dev, int command, const std::vector<uint8_t>& record)
{
    return SendParamList(dev, command, record.data(), 1, nullptr, 0);
}

void RefreshListRecord(ParamDeviceState& state, int channel, uint32_t size,
    const std::vector<uint8_t>& record, std::initializer_list<size_t> list_own)
{
    if (channel < 0 || record.size() != size || state.records.size() / size <= size_t(channel))
        return;
    uint8_t* held = state.records.data() + size_t(channel) * size;
    std::vector<uint8_t> own;
    for (size_t at : list_own)
        own.push_back(at < size ? held[at] : 0);
    std::memcpy(held, record.data(), size);
    size_t k = 0;
    for (size_t at : list_own) {
        if (at < size)
            held[at] = own[k];
        ++k;
    }
}
