/*
 * Converts the alarm-linkage parts of a device record between bytes and JSON: number and byte
 * readers that refuse a non-number or a non-array, byte arrays and grids, the 200-byte detection
 * region as blocks or as four rectangles, and the detection pages' shared bytes. The readers write
 * into the caller's record as they go, so a refusal partway leaves the bytes already read written.
 * CAlarmOutputList puts the device's output count into a per-thread value before the base query
 * runs; the record conversions read it through AlarmOutputs, and TakeQuery or QueryChannelParam
 * stores it in the device state for the next set.
 */
#include "params/alarm_linkage.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/device.h"
#include "params/param_values.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vlparam
{
namespace linkage
{

namespace
{

// Null passes as an array with no entries, so a missing member is accepted and writes zeros or
// nothing, depending on the caller.
template <class V> bool array_or_null(const V& v)
{
    return v.isNull() || v.isArray();
}

void bytes_to_json(const char* key, const uint8_t* p, size_t n, Json::Value& doc)
{
    Json::Value arr(Json::arrayValue);
    for (size_t i = 0; i < n; ++i)
        arr.append(Json::UInt(p[i]));
    doc[key] = std::move(arr);
}

// Every byte of `n` from the array `v` (a missing entry writes 0).
bool all_bytes(const Json::Value& v, uint8_t* p, size_t n)
{
    // All `n` bytes are visited. An entry past the array's end reads as null through Entry, and a
    // refused entry stops the loop with the earlier bytes already written.
    if (!array_or_null(v))
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (!ByteFromJson(Entry(v, i), p + i))
            return false;
    }
    return true;
}

constexpr size_t kRectCount = 4;
constexpr size_t kMotionNum = 0;
constexpr size_t kRects = 4;
constexpr size_t kRectStride = 8;
constexpr size_t kSensitivities = 36;
constexpr const char* kRectKeys[] = { "x", "y", "w", "h" };

} // namespace

int AlarmOutputCount(device* dev)
{
    const int n = dev->conn().record().alarm_out_num;
    // Only the upper bound is applied here. A negative count from the login passes through, and
    // the AlarmOutManager functions clamp it to 0.
    return std::min(n, kMaxAlarmOutputs);
}

bool ByteFromJson(const Json::Value& v, uint8_t* p)
{
    uint32_t n = 0;
    if (!read_u32(v, n))
        return false;
    *p = uint8_t(n);
    return true;
}

bool U16FromJson(const Json::Value& v, uint8_t* p)
{
    uint32_t n = 0;
    if (!read_u32(v, n))
        return false;
    // Low byte first: 0x1234 stores 0x34 at p[0] and 0x12 at p[1].
    p[0] = uint8_t(n);
    p[1] = uint8_t(n >> 8);
    return true;
}

const Json::Value& Member(const Json::Value& element, const char* key)
{
    return element.isObject() && element.isMember(key) ? element[key] : Json::Value::nullSingleton();
}

const Json::Value& Entry(const Json::Value& v, size_t i)
{
    return v.isArray() && i < v.size() ? v[Json::ArrayIndex(i)] : Json::Value::nullSingleton();
}

void AlarmOutManagerToJson(const uint8_t* field, int count, Json::Value& doc)
{
    // The count is clamped to 0..16: a count of 20 answers 16 entries, and -1 answers an empty
    // array while still adding the key.
    const size_t n = size_t(std::clamp(count, 0, kMaxAlarmOutputs));
    Json::Value arr(Json::arrayValue);
    for (size_t i = 0; i < n; ++i)
        arr.append(Json::UInt(field[i]));
    doc[kAlarmOutManager] = std::move(arr);
}

bool AlarmOutManagerFromJson(const Json::Value& element, int count, uint8_t* field)
{
    const size_t n = size_t(std::clamp(count, 0, kMaxAlarmOutputs));
    return all_bytes(Member(element, kAlarmOutManager), field, n);
}

bool GivenBytesFromJson(const Json::Value& element, const char* key, uint8_t* field, size_t width)
{
    const Json::Value& v = Member(element, key);
    if (!array_or_null(v))
        return false;
    // A null value gives n = 0, so nothing is written. A 250-entry array against a width of 200
    // writes 200 bytes, and bytes past a shorter array keep their values.
    const size_t n = v.isArray() ? std::min<size_t>(v.size(), width) : 0;
    for (size_t i = 0; i < n; ++i) {
        if (!ByteFromJson(v[Json::ArrayIndex(i)], field + i))
            return false;
    }
    return true;
}

void ByteGridToJson(const char* key, const uint8_t* field, size_t rows, size_t cols, Json::Value& doc)
{
    Json::Value grid(Json::arrayValue);
    for (size_t r = 0; r < rows; ++r) {
        Json::Value row(Json::arrayValue);
        for (size_t c = 0; c < cols; ++c)
            row.append(Json::UInt(field[r * cols + c]));
        grid.append(std::move(row));
    }
    doc[key] = std::move(grid);
}

void ByteGridToText(const char* key, const uint8_t* field, size_t rows, size_t cols, vljson::object_text& doc)
{
    vljson::array_text grid(doc.member(key));
    for (size_t r = 0; r < rows; ++r)
        vljson::append_byte_array(grid.next(), field + r * cols, cols);
    grid.close();
}

bool ByteGridFromJson(const Json::Value& element, const char* key, uint8_t* field, size_t rows, size_t cols)
{
    const Json::Value& grid = Member(element, key);
    if (!array_or_null(grid))
        return false;
    for (size_t r = 0; r < rows; ++r) {
        // A missing row comes back from Entry as null, and all_bytes then writes that whole row as
        // zeros.
        if (!all_bytes(Entry(grid, r), field + r * cols, cols))
            return false;
    }
    return true;
}

bool ByteGridFromJson(
    const vljson::fast_value& element, const char* key, uint8_t* field, size_t rows, size_t cols)
{
    // As above: a member or entry that is not there reads as null.
    const vljson::fast_value grid = element[key];
    if (!array_or_null(grid))
        return false;
    for (size_t r = 0; r < rows; ++r) {
        const vljson::fast_value row = grid[Json::ArrayIndex(r)];
        if (!array_or_null(row))
            return false;
        for (size_t c = 0; c < cols; ++c) {
            uint32_t n = 0;
            if (!read_u32(row[Json::ArrayIndex(c)], n))
                return false;
            // Only the low 8 bits are stored, as ByteFromJson does for the Json::Value path, so
            // both overloads write the same bytes.
            field[r * cols + c] = uint8_t(n);
        }
    }
    return true;
}

void BlockRegionToJson(const uint8_t* area, Json::Value& doc)
{
    bytes_to_json(kBlockRegion, area, kRegionAreaSize, doc);
}

bool BlockRegionFromJson(const Json::Value& element, uint8_t* area)
{
    return GivenBytesFromJson(element, kBlockRegion, area, kRegionAreaSize);
}

void RectRegionToJson(const uint8_t* area, Json::Value& doc)
{
    Json::Value region(Json::objectValue);
    // The area layout is counts at 0..3, then four 8-byte rectangles at 4..35, then sensitivities
    // at 36..39.
    bytes_to_json("MotionNum", area + kMotionNum, kRectCount, region);
    bytes_to_json("Sensitivities", area + kSensitivities, kRectCount, region);
    Json::Value rects(Json::arrayValue);
    for (size_t k = 0; k < kRectCount; ++k) {
        const uint8_t* p = area + kRects + kRectStride * k;
        Json::Value rect(Json::objectValue);
        for (size_t m = 0; m < 4; ++m)
            rect[kRectKeys[m]] = Json::Int(int16_t(uint16_t(p[2 * m] | p[2 * m + 1] << 8)));
        rects.append(std::move(rect));
    }
    region["Rect"] = std::move(rects);
    doc[kRectRegion] = std::move(region);
}

bool RectRegionFromJson(const Json::Value& element, uint8_t* area)
{
    const Json::Value& region = Member(element, kRectRegion);
    // A missing region reads as null, so Member returns null for every key and the counts,
    // sensitivities and all four rectangles are written as zeros.
    if (!region.isObject() && !region.isNull())
        return false;
    if (!all_bytes(Member(region, "MotionNum"), area + kMotionNum, kRectCount)
        || !all_bytes(Member(region, "Sensitivities"), area + kSensitivities, kRectCount))
        return false;
    const Json::Value& rects = Member(region, "Rect");
    if (!array_or_null(rects))
        return false;
    for (size_t k = 0; k < kRectCount; ++k) {
        const Json::Value& rect = Entry(rects, k);
        if (!rect.isObject() && !rect.isNull())
            return false;
        uint8_t* p = area + kRects + kRectStride * k;
        for (size_t m = 0; m < 4; ++m) {
            // U16FromJson keeps the low 16 bits, so -1 is written as 0xFFFF and answers -1 again
            // in RectRegionToJson.
            if (!U16FromJson(Member(rect, kRectKeys[m]), p + 2 * m))
                return false;
        }
    }
    return true;
}

// Record offsets: RegionSetting covers 20..51, the outputs 56..71, and the 3 x 32 grid 344..439.
constexpr size_t kRegionSetting = 20;
constexpr size_t kRegionSettingSize = 32;
constexpr size_t kDetectionOutputs = 56;
constexpr size_t kDetectionOutputsEx = 344;
constexpr size_t kOutputRows = 3;
constexpr size_t kOutputCols = 32;

void DetectionToJson(const uint8_t* record, int alarm_outputs, Json::Value& doc)
{
    // A count of 0 or less leaves "AlarmOutManager" out of the answer. On a set, the same count
    // writes no entries.
    if (alarm_outputs >= 1)
        AlarmOutManagerToJson(record + kDetectionOutputs, alarm_outputs, doc);
    ByteGridToJson(kAlarmOutManagerEx, record + kDetectionOutputsEx, kOutputRows, kOutputCols, doc);
}

bool DetectionFromJson(const Json::Value& element, int alarm_outputs, uint8_t* record)
{
    // The parts run in order and stop at the first refusal. A later refusal leaves the earlier
    // parts already written into the record.
    return GivenBytesFromJson(element, "RegionSetting", record + kRegionSetting, kRegionSettingSize)
        && AlarmOutManagerFromJson(element, alarm_outputs, record + kDetectionOutputs)
        && ByteGridFromJson(
            element, kAlarmOutManagerEx, record + kDetectionOutputsEx, kOutputRows, kOutputCols);
}

} // namespace linkage
} // namespace vlparam

namespace
{

// This value is per thread because each thread runs one parameter call at a time. A query sets it,
// and the same query's conversions and TakeQuery read it.
thread_local int t_outputs = 0;

} // namespace

int CAlarmOutputList::AlarmOutputs() const
{
    return t_outputs;
}

std::string CAlarmOutputList::QueryParam(device* dev, bool defaults)
{
    // The count must be set before the base query, because that query's record conversions and
    // TakeQuery read it.
    t_outputs = vlparam::linkage::AlarmOutputCount(dev);
    return CParamList::QueryParam(dev, defaults);
}

std::string CAlarmOutputList::QueryChannelParam(device* dev, int channel)
{
    t_outputs = vlparam::linkage::AlarmOutputCount(dev);
    std::string answer = CParamList::QueryChannelParam(dev, channel);
    // Only a real answer stores the count. The state is copied, changed and committed, so an error
    // or a no-right answer leaves the device's kept count as it was.
    if (answer != kParamAnswerErr && answer != kParamAnswerNoRight) {
        StateCopy copy = CopyState(dev);
        copy.state.alarm_out_count = t_outputs;
        Commit(dev, std::move(copy));
    }
    return answer;
}

void CAlarmOutputList::TakeQuery(ParamDeviceState& state) const
{
    state.alarm_out_count = t_outputs;
}
