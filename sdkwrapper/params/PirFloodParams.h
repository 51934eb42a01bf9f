#pragma once
// The deterrence pages of a device, with the alarm linkage and the
// detection region of alarm_linkage.h:
// - AlarmPIR (message 723): one 472-byte record per channel, the passive
//   infrared detection with its linkage, its region and a detection area of
//   eight points; it also answers one channel (types 0 to 254).
// - FloodLight (838): one 628-byte record per channel, the flood light and
//   the siren with the light's week schedule ("Flood", day patterns of bit
//   0 of each slot byte) and the detection region.
// Both answer the region both ways, "BlockRegion" (200 bytes) and
// "RectRegion" (the same bytes as rectangles); a set writes it through one
// of them, chosen by the record's "MbRow" as the device last sent it: 200,
// 201 or 202 "RectRegion" (a missing one writes zeros), any other value
// "BlockRegion" (as far as given; a missing one writes nothing). "MbRow"
// and "MbCol" are answered, never written.
//
// What AlarmPIR keeps per device besides the records: the alarm-output
// count of its last query, which its next set writes (CAlarmOutputList).
#include "params/CParamRecords.h"
#include "params/alarm_linkage.h"
#include "params/param_fields.h"

#include <cstdint>
#include <string>

// The field tables, for tests that prove them against their records.
extern const vlparam::field_table kAlarmPirFields;
extern const vlparam::field_table kFloodLightFields;

// Whether a record's "MbRow" selects the rectangles for a set.
bool RegionRowsSelectRects(uint8_t mb_row);

class AlarmPIR : public CAlarmOutputList
{
public:
    AlarmPIR();

protected:
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    // "DetectArea" writes the points it gives, from point 0 (at most 8);
    // the others stay.
    bool JsonToRecord(const ParamDeviceState& state, const Json::Value& element, size_t index,
        uint8_t* record) const override;
};

// No one-channel query: such a query answers "err".
class FloodLight : public CParamList
{
public:
    FloodLight();

protected:
    void RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const override;
    bool JsonToRecord(const ParamDeviceState& state, const Json::Value& element, size_t index,
        uint8_t* record) const override;
};
