#include "params/LiveViewParams.h"

#include "common/json.h"
#include "params/CParamRecords.h"
#include "params/channel_record.h"
#include "params/param_bytes.h"
#include "params/param_structs.h"
#include "params/param_values.h"
#include "vlnet.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace vlparam;

namespace
{

// ---- The live channel structure (820) ----

constexpr int kLiveChannel = VLNET_PARAM_LIVE_CHANNEL;
constexpr uint32_t kLiveChannelSize = VLNET_PARAM_LIVE_CHANNEL_SIZE;
constexpr size_t kChoices = 10;
constexpr size_t kRecordTimes = 16;
constexpr size_t kWidths = 56;
constexpr size_t kHeights = 76;
constexpr size_t kName = 96;
constexpr size_t kNameSize = 128;

constexpr field kLiveChannelRows[] = {
    num("channelmask", 4, kind::mask32),
    num("curtime", 8, kind::u8),
    num("rectimecout", 9, kind::u8),
    num("cursolu", 10, kind::u8),
    num("soluCount", 11, kind::u8),
    num("enAudio", 224, kind::u8),
    num("enWhiteLight", 225, kind::u8),
    num("enSiren", 226, kind::u8),
    num("enLowBatteryEmail", 227, kind::u8),
    // Written entry by entry as far as the set's array goes (below).
    answered(array("recortime", kRecordTimes, kind::u32, kChoices)),
};

// The name as the device's pages show it: empty unless it begins with a
// printable ASCII character and ends within its field.
std::string channel_name(const uint8_t* field)
{
    const size_t n = strnlen(reinterpret_cast<const char*>(field), kNameSize);
    if (n == 0 || n == kNameSize || field[0] < 0x20 || field[0] > 0x7E)
        return std::string();
    return std::string(reinterpret_cast<const char*>(field), n);
}

// The entries of an array member, at most `kChoices` of them: false for a
// member that is neither missing, null nor an array.
bool choice_entries(const Json::Value& root, const char* key, const Json::Value*& entries, size_t& count)
{
    const Json::Value& v = vljson::member(root, key);
    entries = &v;
    count = 0;
    if (v.isNull())
        return true;
    if (!v.isArray())
        return false;
    count = std::min<size_t>(v.size(), kChoices);
    return true;
}

// The set's fields beyond the table: the record times and resolutions its
// arrays give, and the name. False, with the structure partly written, for
// a value of the wrong type.
bool write_choices_and_name(const Json::Value& root, uint8_t* s)
{
    const Json::Value* times = nullptr;
    size_t count = 0;
    if (!choice_entries(root, "recortime", times, count))
        return false;
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        if (!read_u32((*times)[Json::ArrayIndex(i)], v))
            return false;
        put_u32(s + kRecordTimes + 4 * i, v);
    }
    const Json::Value* solutions = nullptr;
    if (!choice_entries(root, "solution", solutions, count))
        return false;
    for (size_t i = 0; i < count; ++i) {
        const Json::Value& e = (*solutions)[Json::ArrayIndex(i)];
        uint32_t width = 0;
        uint32_t height = 0;
        if ((!e.isObject() && !e.isNull()) || !read_u32(vljson::member(e, "solutionWidth"), width)
            || !read_u32(vljson::member(e, "solutionHight"), height))
            return false;
        put_u16(s + kWidths + 2 * i, width);
        put_u16(s + kHeights + 2 * i, height);
    }
    // A name that is missing, not a text or too long for its field (with
    // its NUL) leaves the name as it is.
    const Json::Value& name = vljson::member(root, "ChName");
    if (name.isString()) {
        const std::string text = name.asString();
        if (text.size() < kNameSize) {
            std::memset(s + kName, 0, kNameSize);
            std::memcpy(s + kName, text.data(), text.size());
        }
    }
    return true;
}

// ---- The live-view record (715) ----

constexpr int kLive = VLNET_PARAM_LIVE;
constexpr uint32_t kLiveSize = VLNET_PARAM_LIVE_SIZE;

constexpr field kLiveRows[] = {
    num("IntCrossSwitch", 8, kind::u32),
    answered(num("PreviewAudioEnable", 12, kind::u8)),
    num("FloodLightMode", 13, kind::u8),
    num("FloodLightValue", 14, kind::u8),
    num("AudioAlarmSwitch", 15, kind::u8),
    num("FlashLight", 16, kind::u8),
    num("LineOutVolume", 17, kind::u8),
    num("FlashFrequency", 18, kind::u8, set_rule::if_set),
};
// Written when the data has them, never answered.
constexpr field kLiveSetOnlyRows[] = {
    num("OperBtn", 22, kind::u8, set_rule::if_set),
    num("SnapFlag", 23, kind::u8, set_rule::if_set),
};

void live_to_json(const uint8_t* record, int chn, Json::Value& doc)
{
    doc = Json::Value(Json::objectValue);
    doc["chn"] = chn;
    record_to_json(record, kLiveSize, kLiveParamFields, doc);
}

} // namespace

const field_table kLiveChannelFields = table_of(kLiveChannelRows);
const field_table kLiveParamFields = table_of(kLiveRows);

// ---- LiveChannelSet -------------------------------------------------------------

std::string LiveChannelSet::QueryChannelParam(device* dev, int channel)
{
    StateCopy copy = CopyState(dev);
    std::vector<uint8_t> structure = SizedStructure(kLiveChannelSize);
    VLNET_CHANNEL_MASK selector;
    MakeChannelMask(selector, channel);
    VLNET_QUERY_CHANNEL_PARAM_EX request;
    std::memset(&request, 0, sizeof request);
    request.command = kLiveChannel;
    request.channels = &selector;
    request.buffer = structure.data();
    request.buffer_size = int32_t(kLiveChannelSize);
    request.record_count = 1;
    const int result = dev->conn().sdk().query_channel_param_ex(dev->login_handle(), &request);
    if (result == 0 || result == 2) {
        copy.state.channel_records.erase(int32_t(ChannelMaskWord(channel)));
        Commit(dev, std::move(copy));
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }

    Json::Value doc(Json::objectValue);
    doc["chn"] = channel;
    record_to_json(structure.data(), structure.size(), kLiveChannelFields, doc);
    doc["ChName"] = channel_name(structure.data() + kName);
    Json::Value& solutions = doc["solution"] = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < kChoices; ++i) {
        Json::Value& e = solutions.append(Json::Value(Json::objectValue));
        e["solutionWidth"] = u16_at(structure.data() + kWidths + 2 * i);
        e["solutionHight"] = u16_at(structure.data() + kHeights + 2 * i);
    }
    // Kept under the mask word the structure carries: the word a set of
    // this answer names.
    copy.state.channel_records[int32_t(u32_at(structure.data() + 4))] = std::move(structure);
    Commit(dev, std::move(copy));
    return vljson::write_fast(doc);
}

int LiveChannelSet::SetChannelParam(device* dev, int, std::string data)
{
    Json::Value root;
    uint32_t mask = 0;
    if (!ReadSetData(data, root) || !root.isObject()
        || !read_mask32(vljson::member(root, "channelmask"), mask))
        return kParamSetFailed;

    StateCopy copy = CopyState(dev);
    std::vector<uint8_t> structure = KeptChannelRecord(copy.state, int32_t(mask), kLiveChannelSize);
    if (!json_to_record(root, structure.data(), structure.size(), kLiveChannelFields)
        || !write_choices_and_name(root, structure.data()))
        return kParamSetFailed;
    const int result = ParamSetResultOf(SendChannelRecord(dev, kLiveChannel, structure));
    if (result == kParamSetDone) {
        copy.state.channel_records[int32_t(mask)] = std::move(structure);
        Commit(dev, std::move(copy));
    }
    return result;
}

// ---- LiveParam ------------------------------------------------------------------

std::string LiveParam::QueryParamWithData(device* dev, std::string)
{
    ParamRecordScratch scratch;
    const int result = QueryEveryChannel(dev, false, kLive, kLiveSize, 0, scratch);
    if (result == 2)
        return kParamAnswerNoRight;
    if (result == 0)
        return kParamAnswerErr;
    Json::Value answer(Json::arrayValue);
    const size_t count = scratch.records.size() / kLiveSize;
    for (size_t i = 0; i < count; ++i)
        live_to_json(scratch.records.data() + i * kLiveSize, int(i), answer.append(Json::Value()));
    return vljson::write_fast(answer);
}

std::string LiveParam::QueryChannelParam(device* dev, int channel)
{
    StateCopy copy = CopyState(dev);
    std::vector<uint8_t> record;
    const int result = QueryChannelRecord(dev, kLive, channel, kLiveSize, record);
    if (result == 0 || result == 2) {
        copy.state.channel_records.erase(channel);
        Commit(dev, std::move(copy));
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }
    Json::Value doc;
    live_to_json(record.data(), channel, doc);
    copy.state.channel_records[channel] = std::move(record);
    Commit(dev, std::move(copy));
    return vljson::write_fast(doc);
}

int LiveParam::SetChannelParam(device* dev, int channel, std::string data)
{
    Json::Value root;
    if (!ReadSetData(data, root) || !root.isObject())
        return kParamSetFailed;

    StateCopy copy = CopyState(dev);
    std::vector<uint8_t> record = KeptChannelRecord(copy.state, channel, kLiveSize);
    put_u32(record.data() + 4, ChannelMaskWord(channel));
    if (!json_to_record(root, record.data(), record.size(), kLiveParamFields)
        || !json_to_record(root, record.data(), record.size(), table_of(kLiveSetOnlyRows)))
        return kParamSetFailed;
    const int result = ParamSetResultOf(SendChannelRecord(dev, kLive, record));
    if (result == kParamSetDone) {
        copy.state.channel_records[channel] = std::move(record);
        Commit(dev, std::move(copy));
    }
    return result;
}
