/*
 * Pairs a device's per-channel records with JSON elements and one-channel requests by the channel
 * each record's mask word at offset 4 names, falling back to the record's place when the word
 * names no single channel. The element matching is one template per task, instantiated for both
 * JSON value types through thin overloads. One-channel pages keep a record per channel in
 * ParamDeviceState. ChannelRecordToWrite serves that kept record or queries the device,
 * QueryChannelRecord collects the reply through a callback, and RefreshListRecord copies a
 * one-channel result into the list records.
 */
#include "params/channel_record.h"

#include "common/json_fast.h"
#include "params/CParamRecords.h"
#include "params/param_bytes.h"
#include "params/param_structs.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <cstring>
#include <utility>

namespace
{

// What the channel-record callback writes into: the record, and how many
// the device delivered.
struct ChannelScratch {
    // Points at the caller's buffer, already sized for the query; the callback copies exactly that
    // many bytes.
    std::vector<uint8_t>* record;
    int delivered = 0;
};

int VLNET_CALL CopyChannelRecord(const void* record, void* user)
{
    auto* s = static_cast<ChannelScratch*>(user);
    if (!s || !record)
        return 0;
    // Each delivery overwrites the whole buffer, so when several records arrive the last one wins.
    std::memcpy(s->record->data(), record, s->record->size());
    // The running count is what QueryChannelRecord checks to tell a delivered record from an empty
    // answer.
    return ++s->delivered;
}

template <class V>
bool element_record(
    const V& element, size_t k, const std::vector<uint8_t>& records, uint32_t size, size_t& record)
{
    // A zero record size gives zero records, so every element maps to kNoRecord.
    const size_t count = size ? records.size() / size : 0;
    // Without a usable "ch", the element writes the record at its own place k, if the device sent
    // that many.
    record = k < count ? k : kNoRecord;
    if (!element.isObject())
        return true;
    const auto& channel = element["ch"];
    if (channel.isNull())
        return true;
    uint32_t named = 0;
    if (!vlparam::read_u32(channel, named))
        return false;
    // For example, "ch":3 finds the record whose mask word names channel 3, wherever it sits; 256
    // or more names no record.
    record = named < 256 ? RecordOfChannel(records, size, int(named)) : kNoRecord;
    return true;
}

template <class V>
size_t element_of_channel(const V& root, const std::vector<uint8_t>& records, uint32_t size, int channel)
{
    const size_t count = root.isArray() ? root.size() : 0;
    const size_t wanted = RecordOfChannel(records, size, channel);
    // When the device sent no record of the channel, the loop never runs and the array's size is
    // returned.
    for (size_t k = 0; wanted != kNoRecord && k < count; ++k) {
        size_t at = kNoRecord;
        // An element whose "ch" is not a number is skipped here rather than failing the search.
        if (element_record(root[Json::ArrayIndex(k)], k, records, size, at) && at == wanted)
            return k;
    }
    return count;
}

} // namespace

int ChannelOfMaskWord(uint32_t word)
{
    // Example: 0xFFFF0005 gives 5, while 0xFFFF0100 gives -1.
    if ((word & 0xFFFF0000u) == 0xFFFF0000u) {
        const uint32_t channel = word & 0xFFFFu;
        return channel < 256 ? int(channel) : -1;
    }
    // A zero word or one with several bits names no single channel; 0x8 shifts three times and
    // gives 3.
    if (word == 0 || (word & (word - 1)) != 0)
        return -1;
    int channel = 0;
    while (!(word & 1u)) {
        word >>= 1;
        ++channel;
    }
    return channel;
}

int RecordChannel(const std::vector<uint8_t>& records, uint32_t size, size_t index)
{
    // Records under 8 bytes have no mask word, and an index past the records falls back to its
    // place as well.
    if (size < 8 || (index + 1) * size > records.size())
        return int(index);
    const int named = ChannelOfMaskWord(vlparam::u32_at(records.data() + index * size + 4));
    return named >= 0 ? named : int(index);
}

size_t RecordOfChannel(const std::vector<uint8_t>& records, uint32_t size, int channel)
{
    const size_t count = size ? records.size() / size : 0;
    // Linear scan: if two records name one channel, the first wins.
    for (size_t i = 0; i < count; ++i) {
        if (RecordChannel(records, size, i) == channel)
            return i;
    }
    return kNoRecord;
}

bool ElementRecord(
    const Json::Value& element, size_t k, const std::vector<uint8_t>& records, uint32_t size, size_t& record)
{
    return element_record(element, k, records, size, record);
}

bool ElementRecord(const vljson::fast_value& element, size_t k, const std::vector<uint8_t>& records,
    uint32_t size, size_t& record)
{
    return element_record(element, k, records, size, record);
}

size_t ElementOfChannel(
    const Json::Value& root, const std::vector<uint8_t>& records, uint32_t size, int channel)
{
    return element_of_channel(root, records, size, channel);
}

size_t ElementOfChannel(
    const vljson::fast_value& root, const std::vector<uint8_t>& records, uint32_t size, int channel)
{
    return element_of_channel(root, records, size, channel);
}

std::vector<uint8_t> KeptChannelRecord(const ParamDeviceState& state, int channel, uint32_t size)
{
    auto it = state.channel_records.find(channel);
    // A kept record of another size is ignored and zeros are used instead.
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
    // Result 2 is passed through, and any other failure becomes 0. A reply of the wrong size also
    // gives 0, leaving `record` empty.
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
    // Result 2 is returned even when nothing arrived. Any other nonzero result stands only when
    // the callback delivered at least one record.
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
    const size_t place = RecordOfChannel(state.records, size, channel);
    if (record.size() != size || place == kNoRecord)
        return;
    uint8_t* held = state.records.data() + place * size;
    std::vector<uint8_t> own;
    // The listed bytes are saved before memcpy overwrites them. An offset past the record saves a
    // placeholder 0, so `own` stays indexed alongside `list_own`.
    for (size_t at : list_own)
        own.push_back(at < size ? held[at] : 0);
    std::memcpy(held, record.data(), size);
    // k advances for every offset, skipped ones included, so it keeps matching the saved values.
    size_t k = 0;
    for (size_t at : list_own) {
        if (at < size)
            held[at] = own[k];
        ++k;
    }
}
