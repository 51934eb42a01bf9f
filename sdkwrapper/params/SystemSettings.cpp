#include "params/SystemSettings.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "core/device.h"
#include "params/param_bytes.h"
#include "params/param_structs.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <cstring>
#include <utility>
#include <vector>

using namespace vlparam;

namespace
{

constexpr uint32_t kSize = VLNET_PARAM_TIME_SIZE;
// The size words of the two blocks and where they stand.
constexpr uint32_t kClockBlockAt = 4;
constexpr int32_t kClockBlockSize = 44;
constexpr uint32_t kNtpBlockAt = 48;
constexpr int32_t kNtpBlockSize = 20;
constexpr uint32_t kStartDateAt = 32;
constexpr uint32_t kEndDateAt = 40;

// The clock and its daylight-saving rule. Members keep the structure's
// offsets (the object stands at 0). The date arrays are answered here and
// written by the class (a year may come as 2024).
constexpr field kDstRows[] = {
    num("Year", 8, kind::u16),
    num("Month", 10, kind::u8),
    num("Day", 11, kind::u8),
    num("Hour", 12, kind::u8),
    num("Minute", 13, kind::u8),
    num("Second", 14, kind::u8),
    num("TimeMode", 16, kind::u8),
    num("DateMode", 17, kind::u8),
    num("Dst", 18, kind::u8),
    num("Offset", 19, kind::u8),
    num("DstMode", 20, kind::u8),
    num("StartMonth", 21, kind::u8),
    num("StartWeek", 22, kind::u8),
    num("StartWeekDay", 23, kind::u8),
    num("EndMonth", 24, kind::u8),
    num("EndWeek", 25, kind::u8),
    num("EndWeekDay", 26, kind::u8),
    num("StartSecond", 27, kind::u8),
    num("EndSecond", 28, kind::u8),
    array("StartDate", kStartDateAt, kind::u8, 3, array_form::plain, set_rule::query_only),
    array("StartHour", 36, kind::u8, 3),
    array("EndDate", kEndDateAt, kind::u8, 3, array_form::plain, set_rule::query_only),
    array("EndHour", 44, kind::u8, 3),
};
constexpr field_table kDst = table_of(kDstRows);

constexpr field kNtpRows[] = {
    num("NtpIPAddr", 52, kind::u8),
    num("UseNtp", 56, kind::u8),
    num("TimeZone", 57, kind::u8),
    num("SyncPeriod", 64, kind::u32),
};
constexpr field_table kNtp = table_of(kNtpRows);

constexpr field kRows[] = {
    num("TimeMode", 77, kind::u8),
    num("DateMode", 76, kind::u8),
    num("AutoLogout", 74, kind::u8),
    num("Language", 72, kind::u8),
    num("LanguageMask", 68, kind::u32),
    num("VideoFormat", 73, kind::u8),
    num("ShowWizard", 79, kind::u8),
    text("NtpServAddr", 88, 64),
    num("vgaresolution", 81, kind::u8),
    // The device's own: answered, never written.
    answered(num("hybirdEnable", 80, kind::u8)),
    answered(num("ExtendLanguageMask", 84, kind::u32)),
    num("TimeZone_EX", 152, kind::u16),
    num("WaterMark", 154, kind::u8),
    num("FishOrFace", 155, kind::u8),
    num("ClientAutoLogoutTime", 156, kind::u32),
    num("SiteNumber", 160, kind::u32),
    text("ServiceUrl", 164, 128),
    // The page's word that the time above is to be set; never answered, so
    // an answer passed back unchanged clears it.
    num("bIEChangeTime", 82, kind::u8, set_rule::set_only),
    object("DSTSet", 0, kDst),
    object("NtpSet", 0, kNtp),
};

// The three date bytes of `key` in `dst` (an object or null): an element
// above 255 is a full year and loses 2000.
template <class V> bool write_date(const V& dst, const char* key, uint8_t* p)
{
    static const V none;
    const V& date = dst.isObject() ? dst[key] : none;
    if (!date.isNull() && !date.isArray())
        return false;
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        uint32_t n = 0;
        const V& e = date.isArray() && i < date.size() ? date[i] : none;
        if (!read_u32(e, n))
            return false;
        if (n > 255)
            n -= 2000;
        p[i] = uint8_t(n);
    }
    return true;
}

} // namespace

const field_table kSystemSettingsFields = table_of(kRows);

SysParamDst::SysParamDst()
    : CParamStruct({ VLNET_PARAM_TIME, kSize, kSystemSettingsFields, true, 0 })
{
}

template <class V> bool SysParamDst::ValuesToStruct(const V& root, uint8_t* structure) const
{
    if (!json_to_record(root, structure, kSize, layout().fields))
        return false;
    static const V none;
    const V& dst = root.isObject() ? root["DSTSet"] : none;
    if (!write_date(dst, "StartDate", structure + kStartDateAt)
        || !write_date(dst, "EndDate", structure + kEndDateAt))
        return false;
    put_u32(structure + kClockBlockAt, kClockBlockSize);
    put_u32(structure + kNtpBlockAt, kNtpBlockSize);
    return true;
}

bool SysParamDst::JsonToStruct(const ParamDeviceState&, const Json::Value& root, uint8_t* structure) const
{
    return ValuesToStruct(root, structure);
}

int SysParamDst::SetParam(device* dev, std::string data)
{
    // A plain request is read in place; any other text as the JSON library
    // reads it (null, as any root but an object, sets nothing).
    return ReadSetRoot(data, true, [&](const auto& root) { return SetFrom(dev, root); });
}

int SysParamDst::SetReadParam(device* dev, const vljson::fast_value& root)
{
    return SetFrom(dev, root);
}

template <class V> int SysParamDst::SetFrom(device* dev, const V& root)
{
    if (!root.isObject())
        return kParamSetFailed;
    StateCopy copy;
    const int asked = StateToSet(dev, copy);
    if (asked != kParamSetDone)
        return asked; // nothing sent
    // The bytes no key writes go back as the device delivered them.
    std::vector<uint8_t> structure = KeptStructure(copy.state, kSize);
    if (!ValuesToStruct(root, structure.data()))
        return kParamSetFailed;
    // Every record the wrapper sends carries its own size.
    StampSize(structure);

    const int result = ParamSetResultOf(SendStructure(dev, VLNET_PARAM_TIME, structure));
    if (result == kParamSetDone) {
        copy.state.structure = std::move(structure);
        copy.state.has_structure = true;
        Commit(dev, std::move(copy));
    }
    return result;
}
