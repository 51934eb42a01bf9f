#pragma once
// Records that name their channel.
//
// A per-channel record carries the mask word of its channel at offset 4
// (ChannelMaskWord), and that word, not the record's place, says which
// channel it is: a recorder sends no record of some messages for a channel
// whose camera is offline (the alarm stream), so the records after it are
// not at their channel's place, and two messages of one page need not hold
// the same channels. Every page pairs a record with an element, another
// message's record or a one-channel request by the channel it names
// (RecordChannel, RecordOfChannel, ElementRecord), never by place.
//
// The one-channel form of the pages that read and write one channel's
// record of their own instead of a record of the list (the image settings,
// the live-view controls): each device keeps, per channel, the record its
// last one-channel query or set of that channel left, so that a set for
// one channel never sends the bytes another channel's query delivered.
#include "core/device.h"
#include "params/CParamBase.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace vljson
{
class fast_value;
}

// The channel a mask word names alone: the one bit of a word that has one,
// the low 16 bits (up to 255) of a word whose high 16 bits are all set; -1
// for a word that names none or several.
int ChannelOfMaskWord(uint32_t word);
// The channel record `index` of `records` (each `size` bytes) names: the
// one its mask word names alone, else its place, `index` (a device that
// marks a record with no single channel, such as the status of a channel
// it has no camera on, still sends its records in channel order).
int RecordChannel(const std::vector<uint8_t>& records, uint32_t size, size_t index);
// The place of the record of `channel` among `records`; kNoRecord when the
// device sent none for it.
constexpr size_t kNoRecord = static_cast<size_t>(-1);
size_t RecordOfChannel(const std::vector<uint8_t>& records, uint32_t size, int channel);

// The record of `records` an element of a list set writes: the one of the
// channel its "ch" names, or, without a "ch" (absent or null), the record
// at the element's place `k` (the answer's element k). kNoRecord for an
// element whose channel the device sent no record of, which the set does
// not read (as it reads no element beyond the records). False for a "ch"
// that is no number (the values rule, param_values.h): the set is refused.
bool ElementRecord(
    const Json::Value& element, size_t k, const std::vector<uint8_t>& records, uint32_t size, size_t& record);
bool ElementRecord(const vljson::fast_value& element, size_t k, const std::vector<uint8_t>& records,
    uint32_t size, size_t& record);
// The place in `root` (an array) of the first element that writes the
// record of `channel` (ElementRecord); the array's size (no element) when
// none does, or the device sent no record of that channel.
size_t ElementOfChannel(
    const Json::Value& root, const std::vector<uint8_t>& records, uint32_t size, int channel);
size_t ElementOfChannel(
    const vljson::fast_value& root, const std::vector<uint8_t>& records, uint32_t size, int channel);

// The record of `channel` the device's last one-channel query or set of
// that channel left, or, when there is none, zeros of `size` bytes; either
// way with `size` in its first int32.
std::vector<uint8_t> KeptChannelRecord(const ParamDeviceState& state, int channel, uint32_t size);

// The record a one-channel set writes its values into: the one the device's
// last one-channel query or set left under `key` (a channel, or the mask
// word a page keeps its structures by), else the device's own, asked for
// now through `ask` (one one-channel query). Never zeros: a set names one or
// a few values, and every other byte must go back as it was last read or
// written, never as zeros the device did not send.
// Returns the network SDK's result of that query (1 when a kept record
// served, with no traffic); on 0 and 2 `record` is empty and the set must
// send nothing.
using ChannelQuery = std::function<int(std::vector<uint8_t>& record)>;
int ChannelRecordToWrite(const ParamDeviceState& state, int key, uint32_t size, const ChannelQuery& ask,
    std::vector<uint8_t>& record);

// The one-channel query of `command` for `channel` into `record` (zeroed to
// `size` bytes, its size word set, then overwritten whole by the record the
// device delivers). The network SDK's result, except that a query the
// device answered without delivering a record (a channel it does not have)
// counts as failed (0).
int QueryChannelRecord(device* dev, int command, int channel, uint32_t size, std::vector<uint8_t>& record);

// One record sent alone (the list form of one record); the network SDK's
// result.
int SendChannelRecord(device* dev, int command, const std::vector<uint8_t>& record);

// Replaces the record of `channel` among the device's list records (each
// `size` bytes) with `record`, when the list holds that channel: a one-channel
// query or set keeps the list the device's last query of every channel
// left in step, so that a list set does not undo it. The bytes at
// `list_own` stay as the list had them: they belong to the one-channel form
// alone (a flag that asks the device to act), and a list set must not send
// them.
void RefreshListRecord(ParamDeviceState& state, int channel, uint32_t size,
    const std::vector<uint8_t>& record, std::initializer_list<size_t> list_own = {});
