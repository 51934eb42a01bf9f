#include "params/AlarmParams.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/device.h"
#include "core/device_record.h"
#include "params/alarm_linkage.h"
#include "params/param_bytes.h"
#include "vlnet.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace vlparam;
using namespace vlparam::linkage;

namespace
{

constexpr uint32_t kAlarmInSize = VLNET_PARAM_ALARM_IN_SIZE;
constexpr uint32_t kGroupSize = VLNET_PARAM_ALARM_IN_GROUPS_SIZE;
constexpr uint32_t kMotionSize = VLNET_PARAM_MOTION_SIZE;
static_assert(kAlarmInSize == 136 && kGroupSize == 3632 && kMotionSize == 440, "the alarm records' sizes");

// ---- AlarmIO ----------------------------------------------------------------------

constexpr size_t kAlarmInOutputs = 20; // 16 bytes, one per alarm output

constexpr field kAlarmIORows[] = {
    // The size the device put there; a set writes 136 whatever is given.
    answered(num("StructSize", 0, kind::u32)),
    num("IoAlarmSet", 8, kByte),
    num(kAlarmOut, 9, kByte),
    num(kAlarmOutTime, 10, kByte),
    num(kBuzzerMooTime, 11, kByte),
    num(kRecordChannel, 12, kMask32),
    num(kRecordDelayTime, 16, kByte),
    num(kShowMessage, 17, kByte),
    num(kSendEmail, 18, kByte),
    num(kFullScreen, 19, kByte),
    num(kRecord, 36, kByte),
    num("AlarmIO", 37, kByte),
    num(kFtpLink, 38, kByte),
    // A page that does not show it leaves it out (or null): the device's
    // value stays.
    num(kC2CloudNotify, 39, kByte, set_rule::if_set),
    record_channel_ex(40, kInt32Mask),
    num(kPushSwitch, 72, kByte),
    num(kSendToFtp, 73, kByte),
    num(kFtpVideoLink, 74, kByte),
    num(kCloudPicUpload, 75, kByte),
    num(kCloudVideoUpload, 76, kByte),
    num(kFtpUpload, 77, kByte),
};

// ---- AlarmNewIO ---------------------------------------------------------------------

constexpr uint32_t kInputs = 3;
constexpr uint32_t kBlockSize = 152;
constexpr uint32_t kBlockOutputs = 48; // 3 x 32 bytes in each input's block
constexpr size_t kGridRows = 3;
constexpr size_t kGridCols = 32;

// The keys of input q: its block of 152 bytes, and its share of the PTZ
// areas after the three blocks.
constexpr std::array<field, 13> input_rows(uint32_t q)
{
    const uint32_t b = kBlockSize * q;
    return { {
        num("IoAlarmSet", b + 8, kUByte),
        num(kAlarmOutTime, b + 9, kUByte),
        num(kBuzzerMooTime, b + 10, kUByte),
        num(kRecordDelayTime, b + 11, kUByte),
        num(kRecord, b + 12, kUByte),
        num("LinkFlag", b + 13, kUByte),
        array(kRecordChannel, b + 16, kUByte, 32),
        num(kAlarmOut, b + 144, kUByte),
        array("AlarmLinkPtzEnable", 464 + 32 * q, kUByte, 32),
        array("LinkagePtzPresetIndex", 560 + 256 * q, kUByte, 256),
        array("LinkagePtzPatrolIndex", 1328 + 256 * q, kUByte, 256),
        array("LinkagePtzPatternIndex", 2096 + 256 * q, kUByte, 256),
        array("LinkagePtzMode", 2864 + 256 * q, kUByte, 256),
    } };
}
constexpr auto kInput0 = input_rows(0);
constexpr auto kInput1 = input_rows(1);
constexpr auto kInput2 = input_rows(2);

// ---- AlarmMotion --------------------------------------------------------------------

namespace
{

// The device of the running call: one a thread, for a thread runs one
// parameter call at a time, and calls of different devices run at once.
thread_local device* t_motionDevice = nullptr;

} // namespace

constexpr size_t kRegion = 72; // 200 bytes
constexpr std::array<field, 17> motion_own_rows()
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
        answered(num("Pirflag", 280, kByte)),
        num("SensitivityExNight", 281, kByte),
        answered(num("onlySDexit", 282, kByte)),
        num(kSendToFtp, 283, kByte),
        num("LightLinkage", 284, kByte),
        num("LoudSpeaker", 285, kByte),
        num("Distance", 286, kByte),
        answered(num("PageBit", 287, kByte)),
        num(kFtpVideoLink, 288, kByte),
    } };
}
constexpr std::array<field, 3> motion_upload_rows()
{
    return { {
        num(kCloudPicUpload, 289, kByte),
        num(kCloudVideoUpload, 290, kByte),
        num(kFtpUpload, 291, kByte),
    } };
}
constexpr auto kMotionArray = join(join(detection_rows(), motion_own_rows()), motion_upload_rows());

// The areas of points ("DetectArea"): room for 6 areas of 6 points.
constexpr size_t kMaxAreas = 6;
constexpr size_t kMaxPoints = 6;
constexpr size_t kAreaStride = 24;
constexpr size_t kPointStride = 4;
constexpr size_t kCurNum = 216; // one byte per area
constexpr size_t kPointCount = 222; // "MaxPonitNum"
constexpr size_t kAreaCount = 223; // "MaxRectNum"
constexpr size_t kWidth = 224;
constexpr size_t kHeight = 226;
constexpr const char* kAlarmDetectArea = "DetectArea";

// A device that says more areas or points than the record holds has the
// rest ignored: nothing beyond area 6 or point 6 is read or written.
size_t areas_of(const uint8_t* record)
{
    return std::min<size_t>(record[kAreaCount], kMaxAreas);
}
size_t points_of(const uint8_t* record)
{
    return std::min<size_t>(record[kPointCount], kMaxPoints);
}
uint8_t* point_at(uint8_t* record, size_t area, size_t point)
{
    return record + kRegion + kAreaStride * area + kPointStride * point;
}
const uint8_t* point_at(const uint8_t* record, size_t area, size_t point)
{
    return record + kRegion + kAreaStride * area + kPointStride * point;
}

void detect_area_to_json(const uint8_t* record, Json::Value& doc)
{
    Json::Value area(Json::objectValue);
    const size_t areas = areas_of(record);
    const size_t points = points_of(record);
    if (areas) {
        Json::Value current(Json::arrayValue);
        Json::Value coordinates(Json::arrayValue);
        for (size_t k = 0; k < areas; ++k) {
            current.append(Json::UInt(record[kCurNum + k]));
            Json::Value list(Json::arrayValue);
            for (size_t j = 0; j < points; ++j) {
                const uint8_t* p = point_at(record, k, j);
                Json::Value point(Json::objectValue);
                point["x"] = u16_at(p);
                point["y"] = u16_at(p + 2);
                list.append(std::move(point));
            }
            coordinates.append(std::move(list));
        }
        area["RectCurNum"] = std::move(current);
        area["AreaCoordinates"] = std::move(coordinates);
    }
    area["MaxPonitNum"] = Json::UInt(record[kPointCount]);
    area["MaxRectNum"] = Json::UInt(record[kAreaCount]);
    area["Width"] = u16_at(record + kWidth);
    area["Height"] = u16_at(record + kHeight);
    doc[kAlarmDetectArea] = std::move(area);
}

// The counts and size first, then the areas the new counts name; an area
// whose point count is 0 has its points cleared.
bool detect_area_from_json(const Json::Value& area, uint8_t* record)
{
    if (!area.isObject())
        return false;
    if (!ByteFromJson(Member(area, "MaxPonitNum"), record + kPointCount)
        || !ByteFromJson(Member(area, "MaxRectNum"), record + kAreaCount)
        || !U16FromJson(Member(area, "Width"), record + kWidth)
        || !U16FromJson(Member(area, "Height"), record + kHeight))
        return false;
    const Json::Value& current = Member(area, "RectCurNum");
    const Json::Value& coordinates = Member(area, "AreaCoordinates");
    if ((!current.isNull() && !current.isArray()) || (!coordinates.isNull() && !coordinates.isArray()))
        return false;
    const size_t areas = areas_of(record);
    const size_t points = points_of(record);
    for (size_t k = 0; k < areas; ++k) {
        if (!ByteFromJson(Entry(current, k), record + kCurNum + k))
            return false;
        const Json::Value& list = Entry(coordinates, k);
        if (!list.isNull() && !list.isArray())
            return false;
        for (size_t j = 0; j < points; ++j) {
            uint8_t* p = point_at(record, k, j);
            if (record[kCurNum + k] == 0) {
                std::memset(p, 0, kPointStride);
                continue;
            }
            const Json::Value& point = Entry(list, j);
            if ((!point.isNull() && !point.isObject()) || !U16FromJson(Member(point, "x"), p)
                || !U16FromJson(Member(point, "y"), p + 2))
                return false;
        }
    }
    return true;
}

const char* region_key(MotionRegion form)
{
    switch (form) {
    case MotionRegion::Area:
        return kAlarmDetectArea;
    case MotionRegion::Rect:
        return kRectRegion;
    case MotionRegion::Block:
        break;
    }
    return kBlockRegion;
}

} // namespace

const field_table kAlarmIOFields = table_of(kAlarmIORows);
const field_table kAlarmNewIOFields[3] = { table_of(kInput0), table_of(kInput1), table_of(kInput2) };
const field_table kAlarmMotionFields = table_of(kMotionArray);

MotionRegion MotionRegionOf(const device* dev, size_t channel)
{
    constexpr uint32_t kAreaBit = 1u << 30;
    constexpr uint32_t kRectBit = 1u << 8;
    vlsdk::channel_record record;
    if (!dev || !dev->conn().channel_record_at(channel, &record))
        return MotionRegion::Block;
    const uint32_t word = record.abilities_arr[2];
    if (word & kAreaBit)
        return MotionRegion::Area;
    return word & kRectBit ? MotionRegion::Rect : MotionRegion::Block;
}

// ---- AlarmIO --------------------------------------------------------------------------

AlarmIO::AlarmIO()
    : CAlarmOutputList({ VLNET_PARAM_ALARM_IN, kAlarmInSize, 0, kAlarmIOFields, false, 0, false })
{
}

int AlarmIO::CommandFor(device* dev) const
{
    return dev->conn().device_type() == vlsdk::kDeviceTypeIpc ? VLNET_PARAM_CAMERA_ALARM_IN
                                                              : VLNET_PARAM_ALARM_IN;
}

void AlarmIO::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    CParamList::RecordToJson(state, index, doc);
    // One output is no choice: the page shows the outputs from two on.
    const int outputs = AlarmOutputs();
    if (outputs > 1)
        AlarmOutManagerToJson(state.records.data() + index * kAlarmInSize + kAlarmInOutputs, outputs, doc);
}

bool AlarmIO::JsonToRecord(
    const ParamDeviceState& state, const Json::Value& element, size_t index, uint8_t* record) const
{
    return CParamList::JsonToRecord(state, element, index, record)
        && AlarmOutManagerFromJson(element, state.alarm_out_count, record + kAlarmInOutputs);
}

// ---- AlarmNewIO -------------------------------------------------------------------------

AlarmNewIO::AlarmNewIO()
    : CParamList({ VLNET_PARAM_ALARM_IN_GROUPS, kGroupSize, 0, kAlarmNewIOFields[0], false, 0, false })
{
}

std::string AlarmNewIO::QueryParam(device* dev, bool defaults)
{
    StateCopy copy = CopyState(dev);
    ParamRecordScratch scratch;
    // The query's records replace the copy's, in its room.
    scratch.records = std::move(copy.state.records);
    scratch.records.clear();
    const int result = QueryEveryChannel(dev, defaults, VLNET_PARAM_ALARM_IN_GROUPS, kGroupSize, 0, scratch);
    if (result == 0 || result == 2) {
        copy.state.records.clear();
        Commit(dev, std::move(copy));
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }
    copy.state.records = std::move(scratch.records);
    const size_t n = copy.state.records.size() / kGroupSize;
    // Three inputs of every channel: the largest page, written as text.
    std::string answer = TakeAnswerBuffer();
    vljson::array_text inputs(answer);
    vljson::object_text doc;
    for (uint32_t q = 0; q < kInputs; ++q) {
        for (size_t r = 0; r < n; ++r) {
            const uint8_t* record = copy.state.records.data() + r * kGroupSize;
            record_to_text(record, kGroupSize, kAlarmNewIOFields[q], doc);
            ByteGridToText(
                kAlarmOutManager, record + kBlockSize * q + kBlockOutputs, kGridRows, kGridCols, doc);
            doc.write_to(inputs.next());
        }
    }
    inputs.close();
    answer += '\n';
    Commit(dev, std::move(copy));
    return answer;
}

namespace
{

// Element k of `root` onto input k / n of record k % n of the `n` records,
// as far as both reach; false as soon as an element does not read.
template <class V> bool write_groups(const V& root, std::vector<uint8_t>& records, size_t n)
{
    if (!root.isArray())
        return true;
    const size_t elements = std::min<size_t>(root.size(), kInputs * n);
    for (size_t k = 0; k < elements; ++k) {
        const V& element = root[Json::ArrayIndex(k)];
        const uint32_t q = uint32_t(k / n);
        uint8_t* record = records.data() + (k % n) * kGroupSize;
        if (!json_to_record(element, record, kGroupSize, kAlarmNewIOFields[q])
            || !ByteGridFromJson(
                element, kAlarmOutManager, record + kBlockSize * q + kBlockOutputs, kGridRows, kGridCols))
            return false;
    }
    return true;
}

} // namespace

int AlarmNewIO::SetParam(device* dev, std::string data)
{
    // The page's own answer passed back is some 130 KB of plain JSON: read
    // in place; any other text as the JSON library reads it.
    return ReadSetRoot(data, true, [&](const auto& root) { return SetGroups(dev, root); });
}

int AlarmNewIO::SetReadParam(device* dev, const vljson::fast_value& root)
{
    return SetGroups(dev, root);
}

template <class V> int AlarmNewIO::SetGroups(device* dev, const V& root)
{
    StateCopy copy;
    const int asked = StateToSet(dev, copy);
    if (asked != kParamSetDone)
        return asked; // nothing sent
    std::vector<uint8_t>& records = copy.state.records;
    const size_t n = records.size() / kGroupSize;
    if (!write_groups(root, records, n))
        return kParamSetFailed; // nothing sent, nothing kept
    for (size_t r = 0; r < n; ++r) {
        const int32_t size = int32_t(kGroupSize);
        std::memcpy(records.data() + r * kGroupSize, &size, sizeof size);
    }
    const int result
        = ParamSetResultOf(SendParamList(dev, VLNET_PARAM_ALARM_IN_GROUPS, records.data(), n, nullptr, 0));
    if (result == kParamSetDone)
        Commit(dev, std::move(copy));
    return result;
}

// ---- AlarmMotion ------------------------------------------------------------------------

AlarmMotion::AlarmMotion()
    : CAlarmOutputList({ VLNET_PARAM_MOTION, kMotionSize, 0, kAlarmMotionFields, false, 0, true })
{
}

std::string AlarmMotion::QueryParam(device* dev, bool defaults)
{
    // A set that queries first (StateToSet) goes on with the device.
    device* const before = t_motionDevice;
    t_motionDevice = dev;
    std::string answer = CAlarmOutputList::QueryParam(dev, defaults);
    t_motionDevice = before;
    return answer;
}

std::string AlarmMotion::QueryChannelParam(device* dev, int channel)
{
    t_motionDevice = dev;
    std::string answer = CAlarmOutputList::QueryChannelParam(dev, channel);
    t_motionDevice = nullptr;
    return answer;
}

int AlarmMotion::SetParam(device* dev, std::string data)
{
    t_motionDevice = dev;
    const int result = CParamList::SetParam(dev, std::move(data));
    t_motionDevice = nullptr;
    return result;
}

void AlarmMotion::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    CParamList::RecordToJson(state, index, doc);
    const uint8_t* record = state.records.data() + index * kMotionSize;
    DetectionToJson(record, AlarmOutputs(), doc);
    // The form of the channel the record names, not of its place.
    switch (MotionRegionOf(t_motionDevice, size_t(RecordChannelOf(state, index)))) {
    case MotionRegion::Area:
        detect_area_to_json(record, doc);
        break;
    case MotionRegion::Rect:
        RectRegionToJson(record + kRegion, doc);
        break;
    case MotionRegion::Block:
        BlockRegionToJson(record + kRegion, doc);
        break;
    }
}

bool AlarmMotion::JsonToRecord(
    const ParamDeviceState& state, const Json::Value& element, size_t index, uint8_t* record) const
{
    if (!CParamList::JsonToRecord(state, element, index, record)
        || !DetectionFromJson(element, state.alarm_out_count, record))
        return false;
    // The form of the channel now: a status report since the query may have
    // changed it.
    const MotionRegion form = MotionRegionOf(t_motionDevice, size_t(RecordChannelOf(state, index)));
    const Json::Value& region = Member(element, region_key(form));
    if (region.isNull())
        return false; // the page did not say the region: the whole set stops
    switch (form) {
    case MotionRegion::Area:
        return detect_area_from_json(region, record);
    case MotionRegion::Rect:
        return RectRegionFromJson(element, record + kRegion);
    case MotionRegion::Block:
        break;
    }
    return BlockRegionFromJson(element, record + kRegion);
}
