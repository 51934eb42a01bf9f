/*
 * Maps two recording pages to JSON and back: the per-channel recording configuration with its
 * shared header, and the per-channel recording status. RecConfig keeps one header per query for
 * the device, and every answered element repeats its settings. A set builds a fresh header from a
 * single element, the one for the channel that element 0's "curCh" names. The Json reader and the
 * fast reader share templates, so both build the same header. RecInfo answers each status record
 * by hand, including a resolution text built from two 16-bit fields.
 */
#include "params/RecordingParams.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "params/channel_record.h"
#include "params/encode_fields.h"
#include "params/param_bytes.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

using namespace vlparam;

namespace
{

constexpr uint32_t kConfigSize = VLNET_PARAM_RECORD_CONFIG_SIZE;
constexpr uint32_t kRecordHeaderSize = VLNET_PARAM_RECORD_CONFIG_HEADER_SIZE;
constexpr uint32_t kStatusSize = VLNET_PARAM_RECORD_STATUS_SIZE;

constexpr std::array<field, 10> config_rows()
{
    return { {
        num("ChnCloseOrOpen", 8, kind::u8),
        num("RecordStreamMode", 9, kind::u8),
        num("PreRecSwitch", 10, kind::u8),
        num("RecordAudioEnable", 11, kind::u8),
        answered(num("Num", 108, kind::u8)),
        num("ResolutionIndex", 109, kind::u8),
        num("OffLineRecSwitch", 111, kind::u8),
        answered(num("EncTypeList", 113, kind::u8)),
        // A page that does not show the codec leaves the key out (or null):
        // the device's value stays.
        num("EncTypeVal", 114, kind::u8, set_rule::if_set),
        answered(num("pageBit", 115, kind::u8)),
    } };
}
constexpr auto kConfigArray = join(config_rows(), capability_rows(12));

// These offsets start at 4 because rec_config_header_of puts the header's own size in bytes 0 to
// 3.
constexpr field kRecordHeaderRows[] = {
    num("RecordMode", 4, kind::u8),
    num("PackTime", 5, kind::u8),
    num("PreRecordTime", 6, kind::u8),
    num("RedundanceRec", 7, kind::u8),
};

constexpr field kStatusRows[] = {
    num("RecStatus", 8, kind::u8),
    num("RecType", 9, kind::u8),
    num("Fps", 10, kind::u8),
    num("Bitrate", 12, kind::u32),
    num("RecStreamMode", 20, kind::u8),
    num("RecordSwitch", 21, kind::u8),
};

} // namespace

const field_table kRecConfigFields = table_of(kConfigArray);
const field_table kRecConfigHeaderFields = table_of(kRecordHeaderRows);
const field_table kRecInfoFields = table_of(kStatusRows);

// ---- RecConfig ------------------------------------------------------------------

RecConfig::RecConfig()
    : CParamList(
        { VLNET_PARAM_RECORD_CONFIG, kConfigSize, kRecordHeaderSize, kRecConfigFields, true, 0, false })
{
}

namespace
{

// The device's settings, in every element; a query that brought no header
// answers them as zeros.
std::array<uint8_t, kRecordHeaderSize> rec_config_header(const ParamDeviceState& state)
{
    // The header is zero-filled, then overwritten with at most kRecordHeaderSize bytes of the kept
    // header, so a shorter kept header leaves its tail zero.
    std::array<uint8_t, kRecordHeaderSize> header {};
    if (!state.header.empty())
        std::memcpy(
            header.data(), state.header.data(), std::min<size_t>(state.header.size(), kRecordHeaderSize));
    return header;
}

} // namespace

void RecConfig::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    CParamList::RecordToJson(state, index, doc);
    // The header comes from the device state, not from the record at index, so every element
    // answers the same settings.
    const auto header = rec_config_header(state);
    record_to_json(header.data(), kRecordHeaderSize, kRecConfigHeaderFields, doc);
}

void RecConfig::RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const
{
    vljson::object_text doc;
    FieldsToText(state, index, doc);
    const auto header = rec_config_header(state);
    record_to_text(header.data(), kRecordHeaderSize, kRecConfigHeaderFields, doc);
    doc.write_to(out);
}

namespace
{

// The header a set sends: the settings of the element of the channel
// "curCh" of element 0 names; of element 0 when it names none.
template <class V>
bool rec_config_header_of(const ParamDeviceState& state, const V& root, std::vector<uint8_t>& header)
{
    // This empty value is read wherever no element exists (a root that is not an array, or an
    // index past the end), and json_to_record then finds no keys in it.
    static const V none;
    const bool list = root.isArray();
    const V& first = list && root.size() != 0 ? root[Json::ArrayIndex(0)] : none;
    // Element 0 may be missing or an object; anything else refuses the set.
    if (!first.isObject() && !first.isNull())
        return false;
    const bool named = first.isObject() && !first["curCh"].isNull();
    uint32_t current = 0;
    if (named && !read_u32(first["curCh"], current))
        return false;
    // A channel no element is for (a negative one reads as a large number)
    // is an element without keys.
    const size_t at = !named ? 0
        : current < 256      ? ElementOfChannel(root, state.records, kConfigSize, int(current))
                             : size_t(root.size());
    // For example, "curCh": 3 takes the element that ElementOfChannel finds for channel 3, while
    // "curCh": 300 gives root.size(), which is past the end, so the header is built from no keys.
    // Without "curCh", element 0 is used.
    const V& source = list && at < root.size() ? root[Json::ArrayIndex(at)] : none;
    // Every set starts from zeros rather than from the header the query kept. Bytes 0 to 3 then
    // hold the header size as a native 32-bit integer.
    header.assign(kRecordHeaderSize, 0);
    const int32_t size = int32_t(kRecordHeaderSize);
    std::memcpy(header.data(), &size, sizeof size);
    return json_to_record(source, header.data(), kRecordHeaderSize, kRecConfigHeaderFields);
}

} // namespace

bool RecConfig::HeaderToSend(
    const ParamDeviceState& state, const Json::Value& root, std::vector<uint8_t>& header) const
{
    return rec_config_header_of(state, root, header);
}

bool RecConfig::FastHeaderToSend(
    const ParamDeviceState& state, const vljson::fast_value& root, std::vector<uint8_t>& header) const
{
    return rec_config_header_of(state, root, header);
}

// ---- RecInfo --------------------------------------------------------------------

RecInfo::RecInfo()
    : CParamList({ VLNET_PARAM_RECORD_STATUS, kStatusSize, 0, kRecInfoFields, false, 0, false })
{
}

std::string RecInfo::QueryParam(device* dev, bool)
{
    // The flag passed in is ignored: every status query goes to CParamList with false.
    return CParamList::QueryParam(dev, false);
}

int RecInfo::SetParam(device* dev, std::string data)
{
    // A set goes to CParamBase's SetParam, not CParamList's, so CParamList's record writing is
    // skipped.
    return CParamBase::SetParam(dev, std::move(data));
}

void RecInfo::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    // This replaces whatever doc held, so no base keys appear, and "ch" is answered for every
    // record.
    doc = Json::Value(Json::objectValue);
    const unsigned channel = unsigned(RecordChannelOf(state, index));
    doc["ch"] = channel;
    const uint8_t* record = state.records.data() + index * kStatusSize;
    // The device has no status for a channel it marks with no channel.
    if (u32_at(record + 4) == 0)
        return;
    // This point is reached only when bytes 4 to 7 are non-zero; the element then also gets
    // "ChnNo" and the status fields.
    doc["ChnNo"] = channel;
    record_to_json(record, kStatusSize, kRecInfoFields, doc);
    char resolution[32];
    // The width at byte 16 and the height at byte 18 give, for example, "1920 x 1080". The widest
    // text, "65535 x 65535", takes 13 characters of the 32-byte buffer.
    std::snprintf(resolution, sizeof resolution, "%u x %u", u16_at(record + 16), u16_at(record + 18));
    doc["Resolution"] = resolution;
}
