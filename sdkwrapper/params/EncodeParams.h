#pragma once
// The video-encoding pages of a device, one class per stream: MainEncode
// (message 570), SubEncode (571), MobileEncode (572) and AlarmEncode (815,
// the alarm stream, answered together with the main stream). All four read
// and write the 132-byte encode record of each channel (VLNET_STREAM_PARAM:
// the settings, a flag byte and eight resolution entries the stream
// offers); MobileEncode takes the 160-byte area record of command 704
// instead on a device that announces it (bit 4 of the device information's
// "PageControl"). They answer every channel as a JSON array and write the
// array back; none answers a one-channel query.
//
// What each class keeps per device: its records (AlarmEncode: both
// streams' as its parts, CParamBase "Parts"; MobileEncode: the encode
// records in `records`, the area records under command 704, and the area
// flag of the device's last query, which its next set follows).
#include "params/CParamRecords.h"
#include "params/param_fields.h"

#include <string>

// The field tables, for tests that prove them against their records. The
// encode record's keys by stream: main and alarm stream; sub stream;
// mobile stream; the mobile stream's area record (the encode keys 20 bytes
// further on, with the area's own).
extern const vlparam::field_table kMainEncodeFields;
extern const vlparam::field_table kSubEncodeFields;
extern const vlparam::field_table kMobileEncodeFields;
extern const vlparam::field_table kAreaEncodeFields;

class MainEncode : public CParamList
{
public:
    MainEncode();

protected:
    void RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const override
    {
        PlainRecordText(state, index, out);
    }
    bool ReadsInPlace() const override { return true; }
};

class SubEncode : public CParamList
{
public:
    SubEncode();

protected:
    void RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const override
    {
        PlainRecordText(state, index, out);
    }
    bool ReadsInPlace() const override { return true; }
};

// The mobile stream, with the device's video format ("TvSystem") in every
// element.
class MobileEncode : public CParamList
{
public:
    MobileEncode();

    // Reads the area flag of the device anew on every call and keeps it for
    // the device's next set. In area mode the current area records are
    // answered, also when the factory copy is asked (the device offers no
    // factory copy of them).
    std::string QueryParam(device* dev, bool defaults) override;
    // Sends the records of the form the device's last query chose.
    int SetParam(device* dev, std::string data) override;

protected:
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    // The records of the form the device's last query chose.
    bool PageKept(const ParamDeviceState& state) const override;
};

// The alarm stream beside the main stream: one element per main-stream
// record with the alarm stream's record of the same index under
// "AlarmStream". A device may deliver fewer alarm-stream records than
// main-stream records; the elements past them carry no "AlarmStream". A
// page of two device requests, its parts (CParamBase "Parts"): 815, then
// 570.
class AlarmEncode : public CParamBase
{
public:
    AlarmEncode();
    // The alarm stream first, then the main stream (the factory copies when
    // asked): answered only when both came; the first the device refuses or
    // fails ends the query with its "no_right" or "err".
    std::string QueryParam(device* dev, bool defaults) override;
    // The alarm stream's records are sent first; the main stream's only
    // when the device took those.
    int SetParam(device* dev, std::string data) override;
    SetDataShape SetShape(int type) const override { return PageShape(type, SetDataShape::list); }
};
