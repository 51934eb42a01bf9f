#include "params/ChannelOsdParams.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "params/alarm_linkage.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <cstddef>

using namespace vlparam;

namespace
{

constexpr uint32_t kOsdSize = VLNET_PARAM_OSD_SIZE;
constexpr uint32_t kColours = offsetof(VLNET_OSD_PARAM, colours);
constexpr uint32_t kColourCount = 4;
constexpr uint32_t kColourBytes = 4;

// `count` lines of text, 64 bytes each; lines a set's array lacks are
// cleared.
constexpr field text_rows(const char* key, uint32_t offset, uint32_t count)
{
    field f = text(key, offset, VLNET_OSD_ROW_SIZE);
    f.count = count;
    return f;
}

// Every integer of the record is unsigned; a set keeps the low bits that
// fit the field.
constexpr field kOsdFields[] = {
    num("ChnNamePos_X", 8, kind::u16),
    num("ChnNamePos_Y", 10, kind::u16),
    num("DateTimePos_X", 12, kind::u16),
    num("DateTimePos_Y", 14, kind::u16),
    text("ChnName", 16, 40),
    num("ChnNameFlag", 56, kind::u8),
    num("PreviewTimeFlag", 57, kind::u8),
    // One byte, two modes: a set replaces its own nibble and keeps the
    // other.
    bits("TimeMode", 58, 0, 4),
    bits("DateMode", 58, 4, 4),
    num("FlickerCtrl", 59, kind::u8),
    num("DisplayRule", 60, kind::u8),
    num("Covert", 61, kind::u8),
    num("Transparent", 62, kind::u8),
    num("RecTimeFlag", 63, kind::u8),
    num("AHD_QESwitch", 64, kind::u8),
    answered(num("NewNameFlag", 65, kind::u8)),
    answered(num("ChnName2Enable", 66, kind::u8)),
    answered(num("NewOsdLenEnable", 67, kind::u8)),
    answered(num("NewChNameStrlen", 68, kind::u8)),
    num("ShowLiveFpsFlag", 70, kind::u8, set_rule::if_set),
    num("signalStrength", 71, kind::u8, set_rule::if_set),
    text("NewChName", 72, 128),
    num("ChnNamePosX2", 200, kind::u16),
    num("ChnNamePosY2", 202, kind::u16),
    num("WaterMaskPosX", 204, kind::u16),
    num("WaterMaskPosY", 206, kind::u16),
    num("ShowChnNameFlag2", 208, kind::u8),
    text("ChnName2", 216, 40),
    num("MulitRowOsdPosX", 256, kind::u32),
    num("MulitRowOsdPosY", 260, kind::u32),
    text_rows("MulitRowOsdContent", 264, VLNET_OSD_ROWS),
    answered(num("ShowMulitRowOsdEnable", 968, kind::u8)),
    num("ShowMulitRowOsdFlag", 969, kind::u8),
    num("TypeAlignment", 970, kind::u8),
    num("WaterMark", 971, kind::u8),
    num("FontSize", 972, kind::u8),
    text_rows("MulitRowOsdContent2", 976, VLNET_OSD_ROWS2),
};

} // namespace

const field_table kChLiveFields = table_of(kOsdFields);

ChLive::ChLive()
    : CParamList({ VLNET_PARAM_OSD, kOsdSize, 0, kChLiveFields, false, 0, true })
{
}

void ChLive::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    CParamList::RecordToJson(state, index, doc);
    const uint8_t* record = state.records.data() + index * kOsdSize;
    Json::Value colours(Json::arrayValue);
    for (uint32_t k = 0; k < kColourCount; ++k) {
        Json::Value colour(Json::arrayValue);
        for (uint32_t j = 0; j < kColourBytes; ++j)
            colour.append(Json::UInt(record[kColours + kColourBytes * k + j]));
        colours.append(colour);
    }
    doc["ColorArr"] = colours;
}

void ChLive::RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const
{
    vljson::object_text doc;
    FieldsToText(state, index, doc);
    vlparam::linkage::ByteGridToText(
        "ColorArr", state.records.data() + index * kOsdSize + kColours, kColourCount, kColourBytes, doc);
    doc.write_to(out);
}

namespace
{

// "ColorArr" of one element onto its record. As every other key: missing
// colours (or members of them) are 0.
template <class V> bool colours_to_record(const V& element, uint8_t* record)
{
    static const V none;
    const V& colours = element.isObject() ? element["ColorArr"] : none;
    if (!colours.isNull() && !colours.isArray())
        return false;
    for (uint32_t k = 0; k < kColourCount; ++k) {
        const V& colour = k < colours.size() ? colours[k] : none;
        if (!colour.isNull() && !colour.isArray())
            return false;
        for (uint32_t j = 0; j < kColourBytes; ++j) {
            uint32_t value = 0;
            if (!read_u32(j < colour.size() ? colour[j] : none, value))
                return false;
            record[kColours + kColourBytes * k + j] = uint8_t(value);
        }
    }
    return true;
}

} // namespace

bool ChLive::JsonToRecord(
    const ParamDeviceState& state, const Json::Value& element, size_t index, uint8_t* record) const
{
    return CParamList::JsonToRecord(state, element, index, record) && colours_to_record(element, record);
}

bool ChLive::FastToRecord(
    const ParamDeviceState& state, const vljson::fast_value& element, size_t index, uint8_t* record) const
{
    return CParamList::FastToRecord(state, element, index, record) && colours_to_record(element, record);
}
