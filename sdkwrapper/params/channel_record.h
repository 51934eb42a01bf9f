#pragma once
// The one-channel form of the pages that read and write one channel's
// record of their own instead of a record of the list (the image settings,
// the live-view controls): each device keeps, per channel, the record its
// last one-channel query or set of that channel left, so that a set for
// one channel never sends the bytes another channel's query delivered.
#include "core/device.h"
#include "params/CParamBase.h"

#include <cstdint>
#include <vector>

// The record of `channel` the device's last one-channel query or set left,
// or, when there is none, zeros of `size` bytes; either way with `size` in
// its first int32.
std::vector<uint8_t> KeptChannelRecord(const ParamDeviceState& state, int channel, uint32_t size);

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
// left in step, so that a list set does not undo it.
void RefreshListRecord(
    ParamDeviceState& state, int channel, uint32_t size, const std::vector<uint8_t>& record);
