#pragma once
// The image settings of each channel: VideoSet (message 508), one 96-byte
// record per channel: chroma, brightness, contrast, saturation, sharpness
// and gamma of two image profiles, the sunrise and sunset times, and the
// bit fields of bytes 14 (colour mode, display rule, show default) and 15
// (load balancing).
//
// Every channel is answered as a JSON array and written back as one (the
// list form; the set never touches bytes 12, 14 and 15, the mask words or
// the seconds of the sun times). One channel (types 0 to 254) is read and
// written on a record of its own: the query answers the first profile, the
// bit fields of byte 14 and "sound", the player library's process-wide
// play volume; the set changes the one value chosen by "key" (5 sets the
// play volume, 6 raises the default flag, byte 12, which every other key
// sends as 0), and the sun hours and minutes the data gives, and sends the
// record with its channel's mask word. Whatever the data does not name
// goes back as this library last read or wrote it (another client's change
// since then is written over): the set starts from the record the
// device's last one-channel query or set of that channel left, and where
// there is none it asks the device for that channel first (one query; a
// query that fails fails the set, and nothing is sent). A one-channel query
// or set keeps the list's record of that channel in step, but for byte 12:
// the default flag asks the device to act and is never the list's to send.
#include "params/CParamRecords.h"
#include "params/param_fields.h"

#include <string>

// The field tables of the list (every channel) and of one channel's answer,
// for tests that prove them against the record.
extern const vlparam::field_table kVideoSetFields;
extern const vlparam::field_table kVideoSetChannelFields;

class VideoSet : public CParamList
{
public:
    VideoSet();

    std::string QueryChannelParam(device* dev, int channel) override;
    int SetChannelParam(device* dev, int channel, std::string data) override;

protected:
    // The record's keys alone: the image answers carry no "ch".
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    void RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const override;
    bool ReadsInPlace() const override { return true; }
};
