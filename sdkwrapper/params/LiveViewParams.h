#pragma once
// The settings around live view, one channel at a time.
//
// LiveChannelSet (message 820): the live and battery-camera settings of one
// channel, a 1248-byte structure the device answers for the one channel a
// selector names (types 0 to 254): the record-time and resolution choices
// and the chosen ones, the channel name and four switches. A set is
// addressed by its data's "channelmask" (else by the mask word of its
// type's channel) and writes only what its data gives: each value when
// present and not null, record times and resolutions only as far as its
// arrays go (at most 10 each; further entries are ignored), and the name
// when "ChName" is given: a text of at most 127 bytes (the field keeps its
// NUL); a longer one, or a value of another type, refuses the set, and
// nothing is sent; the name the structure answers, passed back, stays as
// the device's bytes. Everything else goes back as this library last read
// or wrote it (another client's change since then is written over): the
// set starts from the structure the device's last query or set of that
// mask word left, and where there is none it asks the device for that
// channel first (a mask word that names no single channel, or a query that
// fails, fails the set, and nothing is sent). The name is answered when it
// holds text, in any script (param_fields.h, text_read), and ends within
// its 128 bytes; else as "".
//
// LiveParam (message 715): the live-view controls of each channel (flood
// light, audio alarm, flash light, line-out volume), one 64-byte record per
// channel. Every channel is answered for type 900 (its data ignored; 1000
// answers "err"), one channel for types 0 to 254, each object with "chn".
// A one-channel set writes only the values its data gives (present and not
// null), never "PreviewAudioEnable"; the rest goes back as the device has
// it, from the record the device's last one-channel query or set of that
// channel left, or from a query of that channel made first (which, failing,
// fails the set: nothing is sent).
#include "params/CParamBase.h"
#include "params/param_fields.h"

#include <string>

// The field tables, for tests that prove them against the structure and the
// record.
extern const vlparam::field_table kLiveChannelFields;
extern const vlparam::field_table kLiveParamFields;

class LiveChannelSet : public CParamBase
{
public:
    std::string QueryChannelParam(device* dev, int channel) override;
    int SetChannelParam(device* dev, int channel, std::string data) override;
    SetDataShape SetShape(int type) const override { return ChannelShape(type); }
};

class LiveParam : public CParamBase
{
public:
    std::string QueryParamWithData(device* dev, std::string data) override;
    std::string QueryChannelParam(device* dev, int channel) override;
    int SetChannelParam(device* dev, int channel, std::string data) override;
    SetDataShape SetShape(int type) const override { return ChannelShape(type); }
};
