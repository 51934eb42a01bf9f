#pragma once
// The weekly recording schedules of a device, one 2268-byte record per
// channel (command 520), read by two pages:
// - RecPlan (message 520): normal, motion, alarm, PIR and intelligent
//   recording, the smart-schedule settings and the hours per day;
// - RecPlanIPC (160825, the camera's page, also command 520): normal,
//   motion, alarm, PIR and sound recording.
// Each day of each kind is a day pattern (param_fields.h): the slot bytes
// of days 0 to 6 (at 348, 48 a day) carry normal recording in bit 0,
// motion in bit 1, alarm in bit 2 and PIR in bit 7, the slot words (at 732,
// 48 a day) intelligent recording in bit 0 and sound in bit 6. Day 7 and
// entry 7 of the per-day arrays are never answered and go back as the
// device sent them.
//
// Each page keeps its own records per device: a set writes onto what the
// same page's last query of the device delivered.
#include "params/CParamRecords.h"
#include "params/param_fields.h"

#include <string>

// The field tables, for tests that prove them against their records.
extern const vlparam::field_table kRecPlanFields;
extern const vlparam::field_table kRecPlanSmartFields;
extern const vlparam::field_table kRecPlanIPCFields;

// The answer holds the four smart arrays only for a record whose
// "SmartScheduleEnable" is non-zero. A set changes only each kind's bit of
// each slot, writes "ScheduleMode" and the hours, and writes the smart
// arrays only when the device's last query found smart schedules on some
// channel and the element's "ScheduleMode" is 1; "SmartScheduleEnable",
// "onlySDexit" and "PageBit" go back as the device sent them.
class RecPlan : public CParamList
{
public:
    RecPlan();

protected:
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    void RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const override;
    bool JsonToRecord(const ParamDeviceState& state, const Json::Value& element, size_t index,
        uint8_t* record) const override;
    bool FastToRecord(const ParamDeviceState& state, const vljson::fast_value& element, size_t index,
        uint8_t* record) const override;
    bool ReadsInPlace() const override { return true; }
    // Whether any channel of this query has smart schedules; a query of a
    // device without them lowers what an earlier one found.
    void TakeQuery(ParamDeviceState& state) const override;
};

// The answer holds "ch" and the five kinds, each an array of seven
// {"<Kind>Lo", "<Kind>Hi"} objects. A set reads instead ten flat arrays of
// a number per day ("NormalLo", "NormalHi", ... "SoundHi") and rebuilds the
// slots from them alone: each slot byte holds just the normal, motion,
// alarm and PIR bits, each slot word just the sound bit. An element in the
// answer's shape has none of those keys and so clears every slot.
class RecPlanIPC : public CParamList
{
public:
    RecPlanIPC();

protected:
    void RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const override
    {
        PlainRecordText(state, index, out);
    }
    bool ReadsInPlace() const override { return true; }
};
