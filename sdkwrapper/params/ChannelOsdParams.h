#pragma once
// The on-screen display of each channel: ChLive (message 573), one
// 1696-byte OSD record per channel (VLNET_OSD_PARAM): the channel name and
// date-time positions and switches, the time and date modes (the two
// nibbles of byte 58), a second and a longer channel name, the multi-row
// OSD lines, the watermark and four colours. Every channel is answered as
// a JSON array, one channel (types 0 to 254) as one object, refreshed in
// the device's records; a set writes the array back onto every record.
//
// "signalStrength" and "ShowLiveFpsFlag" are written only when the element
// has them (not null); the keys of what the device offers ("NewNameFlag",
// "ChnName2Enable", "NewOsdLenEnable", "NewChNameStrlen",
// "ShowMulitRowOsdEnable") are answered and never written. A refused
// factory-defaults query answers "no_right", as the current values' does.
#include "params/CParamRecords.h"
#include "params/param_fields.h"

#include <string>

// The field table (without "ColorArr", which the class reads and writes
// itself), for tests that prove it against the record.
extern const vlparam::field_table kChLiveFields;

class ChLive : public CParamList
{
public:
    ChLive();

protected:
    // "ColorArr": four arrays of four bytes, colour k at 1552 + 4 k.
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    void RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const override;
    bool JsonToRecord(const ParamDeviceState& state, const Json::Value& element, size_t index,
        uint8_t* record) const override;
    bool FastToRecord(const ParamDeviceState& state, const vljson::fast_value& element, size_t index,
        uint8_t* record) const override;
    bool ReadsInPlace() const override { return true; }
};
