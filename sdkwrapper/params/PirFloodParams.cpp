/*
 * Turns the passive-infrared and flood-light records into JSON and back. Each page's field table
 * covers its fixed bytes, and the overrides add what a table does not: for AlarmPIR, the detection
 * linkage and the eight-point detection area; for both pages, the 200-byte region, answered as
 * blocks and as rectangles from the same bytes. A set runs the table first and then the region.
 * The region's form comes from the record's "MbRow" byte as the device sent it, so the table must
 * never write that byte. Each set step returns false to stop the chain.
 */
#include "params/PirFloodParams.h"

#include "params/alarm_linkage.h"
#include "vlnet.h"

#include <algorithm>

using namespace vlparam;
using namespace vlparam::linkage;

namespace
{

constexpr uint32_t kPirSize = VLNET_PARAM_PIR_SIZE;
constexpr uint32_t kFloodSize = VLNET_PARAM_FLOOD_LIGHT_SIZE;
// Every offset below is laid out against these two sizes, so a change to either record means
// checking both tables again.
static_assert(kPirSize == 472 && kFloodSize == 628, "the deterrence records' sizes");

// ---- AlarmPIR -----------------------------------------------------------------------

constexpr size_t kPirRows = 52; // "MbRow"
// The region fills bytes 72 to 271, so this page's own rows start at 272 with kFtpLink.
constexpr size_t kPirRegion = 72; // 200 bytes
// Eight points of 4 bytes take bytes 440 to 471, which ends the 472-byte record exactly.
constexpr size_t kPirArea = 440; // "DetectArea": 8 points of {u16 x, u16 y}
constexpr size_t kAreaPoints = 8;
constexpr size_t kPointSize = 4;
constexpr const char* kPirDetectArea = "DetectArea";

constexpr field kPointRows[] = {
    num("x", 0, kU16),
    num("y", 2, kU16),
};
constexpr field_table kPoint = table_of(kPointRows);

constexpr std::array<field, 15> pir_own_rows()
{
    return { {
        num(kFtpLink, 272, kByte),
        num(kPushSwitch, 273, kByte),
        num("WirelessAlarmSensor", 274, kByte),
        num("LlluminationRing", 275, kByte),
        num("AudioAlert", 276, kByte),
        num("AudioSelect", 277, kByte),
        num("AlarmDurationTime", 278, kByte),
        num(kCloudNotify, 279, kByte),
        answered(num("PIRFlag", 280, kByte)),
        num("LightLinkage", 283, kByte),
        num("LoudSpeaker", 284, kByte),
        num(kFtpVideoLink, 285, kByte),
        num(kCloudPicUpload, 286, kByte),
        num(kCloudVideoUpload, 287, kByte),
        // Written by points_from_json, as far as the array goes.
        answered(object(kPirDetectArea, kPirArea, kPoint, kAreaPoints, kPointSize)),
    } };
}
constexpr auto kPirArray = join(detection_rows(), pir_own_rows());

// The points "DetectArea" gives, point j from element j; a longer array
// has the rest ignored, a missing one writes nothing.
bool points_from_json(const Json::Value& element, uint8_t* area)
{
    const Json::Value& points = Member(element, kPirDetectArea);
    if (points.isNull())
        return true;
    if (!points.isArray())
        return false;
    // For example, an array of 10 points writes points 0 to 7 and ignores 8 and 9, while an array
    // of 3 writes points 0 to 2 and leaves points 3 to 7 as the record held them.
    const size_t n = std::min<size_t>(points.size(), kAreaPoints);
    for (size_t j = 0; j < n; ++j) {
        const Json::Value& point = points[Json::ArrayIndex(j)];
        uint8_t* p = area + kPointSize * j;
        // A point that is neither null nor an object, or an x or y that the u16 reader refuses,
        // fails the whole set. The x value goes at the point's offset 0 and y at offset 2, as in
        // kPointRows.
        if ((!point.isNull() && !point.isObject()) || !U16FromJson(Member(point, "x"), p)
            || !U16FromJson(Member(point, "y"), p + 2))
            return false;
    }
    return true;
}

// ---- FloodLight ---------------------------------------------------------------------

constexpr size_t kFloodRows = 13; // "MbRow"
// The region takes bytes 400 to 599, so the next field, kAlarmOutTime, sits at 600.
constexpr size_t kFloodRegion = 400; // 200 bytes

// "MbRow" sits at kFloodRows, which is the byte region_from_json reads. Because the table only
// answers it, a set leaves it as the device sent it.
constexpr field kFloodArray[] = {
    num("BrightTime", 8, kByte),
    num("FloodLightMode", 9, kByte),
    num("FloodLightValue", 10, kByte),
    num("FloodLightSwitch", 11, kByte),
    num("StrobeFrequency", 12, kByte),
    answered(num("MbRow", kFloodRows, kByte)),
    answered(num("MbCol", 14, kByte)),
    num("Sensitivity", 15, kByte),
    // Seven days of 48 slot bytes; a set leaves each slot byte 0 or 1.
    day_pattern("Flood", "FloodLo", "FloodHi", 16, 1, 0, slot_write::alone),
    num(kAlarmOutTime, 600, kByte),
    num(kRecordDelayTime, 601, kByte),
    num("EmailLink", 602, kByte),
    num("RecordSwitch", 603, kByte),
    num(kAlarmOut, 604, kByte),
    num("SensitivityExNight", 605, kByte),
    num("loudAlarmLink", 606, kByte),
    num("SirenSwitch", 607, kByte),
    num("SirenValue", 608, kByte),
    num("SirenTime", 609, kByte),
    num("ColorImageCtrl", 611, kByte),
    num("PageBit", 613, kByte),
    num("WirelessLightMode", 614, kByte),
    num("HideBit", 617, kByte),
};

// ---- The region, both ways --------------------------------------------------------------

void regions_to_json(const uint8_t* area, Json::Value& doc)
{
    // Both forms are written from the same 200 bytes, so every answer carries "BlockRegion" and
    // "RectRegion" together.
    BlockRegionToJson(area, doc);
    RectRegionToJson(area, doc);
}

// For example, an mb_row of 201 writes the rectangles and an mb_row of 16 writes the blocks.
bool region_from_json(const Json::Value& element, uint8_t mb_row, uint8_t* area)
{
    return RegionRowsSelectRects(mb_row) ? RectRegionFromJson(element, area)
                                         : BlockRegionFromJson(element, area);
}

} // namespace

const field_table kAlarmPirFields = table_of(kPirArray);
const field_table kFloodLightFields = table_of(kFloodArray);

bool RegionRowsSelectRects(uint8_t mb_row)
{
    // The range is inclusive: 199 and 203 select blocks, while 200, 201 and 202 select rectangles.
    return mb_row >= 200 && mb_row <= 202;
}

// ---- AlarmPIR -----------------------------------------------------------------------

AlarmPIR::AlarmPIR()
    : CAlarmOutputList({ VLNET_PARAM_PIR, kPirSize, 0, kAlarmPirFields, false, 0, true })
{
}

void AlarmPIR::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    CParamList::RecordToJson(state, index, doc);
    const uint8_t* record = state.records.data() + index * kPirSize;
    DetectionToJson(record, AlarmOutputs(), doc);
    regions_to_json(record + kPirRegion, doc);
}

// The steps run in order and stop at the first false: the table keys, then the detection with the
// alarm-output count kept from the last query, then the region, then the points.
bool AlarmPIR::JsonToRecord(
    const ParamDeviceState& state, const Json::Value& element, size_t index, uint8_t* record) const
{
    // "MbRow" is never written, so the record still holds the device's.
    return CParamList::JsonToRecord(state, element, index, record)
        && DetectionFromJson(element, state.alarm_out_count, record)
        && region_from_json(element, record[kPirRows], record + kPirRegion)
        && points_from_json(element, record + kPirArea);
}

// ---- FloodLight ---------------------------------------------------------------------

FloodLight::FloodLight()
    : CParamList({ VLNET_PARAM_FLOOD_LIGHT, kFloodSize, 0, kFloodLightFields, false, 0, false })
{
}

void FloodLight::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    CParamList::RecordToJson(state, index, doc);
    // Unlike AlarmPIR, this page has no detection step, so only the region is added to the table's
    // keys.
    regions_to_json(state.records.data() + index * kFloodSize + kFloodRegion, doc);
}

bool FloodLight::JsonToRecord(
    const ParamDeviceState& state, const Json::Value& element, size_t index, uint8_t* record) const
{
    return CParamList::JsonToRecord(state, element, index, record)
        && region_from_json(element, record[kFloodRows], record + kFloodRegion);
}
