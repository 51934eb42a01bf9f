#pragma once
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

// Replaces record `channel` of the device's list records (each `size`
// bytes) with `record`, when the list holds that channel: a one-channel
// query or set keeps the list the device's last query of every channel
// left in step, so that a list set does not undo it. The bytes at
// `list_own` stay as the list had them: they belong to the one-channel form
// alone (a flag that asks the device to act), and a list set must not send
// them.
void RefreshListRecord(ParamDeviceState& state, int channel, uint32_t size,
    const std::vector<uint8_t>& record, std::initializer_list<size_t> list_own = {});
