#pragma once
// The recording pages of a device: RecConfig (message 519), the recording
// configuration of each channel with four settings of the whole device
// (the recording mode, the packing time, the pre-recording time and
// redundant recording, a header the device sends before the channels'
// records), and RecInfo (702), the recording status of each channel, read
// only. Both answer every channel as a JSON array; neither answers a
// one-channel query.
#include "params/CParamRecords.h"
#include "params/param_fields.h"

#include <string>

// The field tables, for tests that prove them against their records.
extern const vlparam::field_table kRecConfigFields;
extern const vlparam::field_table kRecConfigHeaderFields;
extern const vlparam::field_table kRecInfoFields;

// Every element carries the header's four keys. A set takes the header's
// values from the element that "curCh" of element 0 names (element 0
// itself without it); an element the array does not have, or a root that
// is not an array, gives a header of zeros.
class RecConfig : public CParamList
{
public:
    RecConfig();

protected:
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    void RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const override;
    bool HeaderToSend(
        const ParamDeviceState& state, const Json::Value& root, std::vector<uint8_t>& header) const override;
    bool FastHeaderToSend(const ParamDeviceState& state, const vljson::fast_value& root,
        std::vector<uint8_t>& header) const override;
    bool ReadsInPlace() const override { return true; }
};

// Always the current status, also when the factory copy is asked. A
// record the device marks with no channel (mask word 0) is answered as
// {"ch"} alone. Nothing can be written: a set fails and sends nothing.
class RecInfo : public CParamList
{
public:
    RecInfo();

    std::string QueryParam(device* dev, bool defaults) override;
    int SetParam(device* dev, std::string data) override;

protected:
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
};
