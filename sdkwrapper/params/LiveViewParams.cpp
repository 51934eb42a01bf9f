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
constexpr uint32_t kName = 96;
constexpr uint32_t kNameSize = 128;

// The name as the device's pages show it: "" unless it holds text and ends
// within its field. The device finds the name's end by its NUL: written
// with at most 127 bytes.
constexpr field kNameRow = text("ChName", kName, kNameSize, text_read::ended_text_only, text_write::with_nul);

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
    kNameRow,
};

// What a set writes of the table: each value only when the data gives it,
// so that a set of one switch sends the rest as the device has it. The
// mask word is written apart (it names the target).
constexpr field kLiveChannelSetRows[] = {
    when_given(num("curtime", 8, kind::u8)),
    when_given(num("rectimecout", 9, kind::u8)),
    when_given(num("cursolu", 10, kind::u8)),
    when_given(num("soluCount", 11, kind::u8)),
    when_given(num("enAudio", 224, kind::u8)),
    when_given(num("enWhiteLight", 225, kind::u8)),
    when_given(num("enSiren", 226, kind::u8)),
    when_given(num("enLowBatteryEmail", 227, kind::u8)),
    when_given(kNameRow),
};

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
// arrays give (an entry that is null, or a member it lacks, leaves its
// value as it is). False, with the structure partly written, for a value
// of the wrong type.
bool write_choices(const Json::Value& root, uint8_t* s)
{
    const Json::Value* times = nullptr;
    size_t count = 0;
    if (!choice_entries(root, "recortime", times, count))
        return false;
    for (size_t i = 0; i < count; ++i) {
        const Json::Value& e = (*times)[Json::ArrayIndex(i)];
        uint32_t v = 0;
        if (e.isNull())
            continue;
        if (!read_u32(e, v))
            return false;
        put_u32(s + kRecordTimes + 4 * i, v);
    }
    const Json::Value* solutions = nullptr;
    if (!choice_entries(root, "solution", solutions, count))
        return false;
    for (size_t i = 0; i < count; ++i) {
        const Json::Value& e = (*solutions)[Json::ArrayIndex(i)];
        if (e.isNull())
            continue;
        if (!e.isObject())
            return false;
        const Json::Value& width = vljson::member(e, "solutionWidth");
        const Json::Value& height = vljson::member(e, "solutionHight");
        uint32_t v = 0;
        if (!width.isNull()) {
            if (!read_u32(width, v))
                return false;
            put_u16(s + kWidths + 2 * i, v);
        }
        if (!height.isNull()) {
            if (!read_u32(height, v))
                return false;
            put_u16(s + kHeights + 2 * i, v);
        }
    }
    return true;
}

// The structure of one channel (0 to 255; another asks nothing and
// fails), zeroed and then filled by the device; the network SDK's result.
int query_live_channel(device* dev, int channel, std::vector<uint8_t>& structure)
{
    structure = SizedStructure(kLiveChannelSize);
    if (channel < 0 || channel > 255)
        return 0;
    VLNET_CHANNEL_MASK selector;
    MakeChannelMask(selector, channel);
    VLNET_QUERY_CHANNEL_PARAM_EX request;
    std::memset(&request, 0, sizeof request);
    request.command = kLiveChannel;
    request.channels = &selector;
    request.buffer = structure.data();
    request.buffer_size = int32_t(kLiveChannelSize);
    request.record_count = 1;
    return dev->conn().sdk().query_channel_param_ex(dev->login_handle(), &request);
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
// What a one-channel set writes: each value only when the data gives it
// (present and not null); "PreviewAudioEnable" never. "OperBtn" and
// "SnapFlag" are written, never answered.
constexpr field kLiveSetRows[] = {
    when_given(num("IntCrossSwitch", 8, kind::u32)),
    when_given(num("FloodLightMode", 13, kind::u8)),
    when_given(num("FloodLightValue", 14, kind::u8)),
    when_given(num("AudioAlarmSwitch", 15, kind::u8)),
    when_given(num("FlashLight", 16, kind::u8)),
    when_given(num("LineOutVolume", 17, kind::u8)),
    when_given(num("FlashFrequency", 18, kind::u8)),
    when_given(num("OperBtn", 22, kind::u8)),
    when_given(num("SnapFlag", 23, kind::u8)),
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
    std::vector<uint8_t> structure;
    const int result = query_live_channel(dev, channel, structure);
    if (result == 0 || result == 2) {
        copy.state.channel_records.erase(int32_t(ChannelMaskWord(channel)));
        Commit(dev, std::move(copy));
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }

    Json::Value doc(Json::objectValue);
    doc["chn"] = channel;
    record_to_json(structure.data(), structure.size(), kLiveChannelFields, doc);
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

int LiveChannelSet::SetChannelParam(device* dev, int channel, std::string data)
{
    Json::Value root;
    if (!ReadSetData(data, root) || !root.isObject())
        return kParamSetFailed;
    // The target: the data's "channelmask", else the channel of the type.
    uint32_t mask = ChannelMaskWord(channel);
    const Json::Value& given_mask = vljson::member(root, "channelmask");
    if (!given_mask.isNull() && !read_mask32(given_mask, mask))
        return kParamSetFailed;
    auto write = [&](std::vector<uint8_t>& structure) {
        put_u32(structure.data() + 4, mask);
        return json_to_record(root, structure.data(), structure.size(), table_of(kLiveChannelSetRows))
            && write_choices(root, structure.data());
    };
    // Data the set refuses is found before any traffic, on the structure
    // the device's last query or set left where there is one (the name it
    // answered, passed back, is the device's own).
    StateCopy copy = CopyState(dev);
    std::vector<uint8_t> trial = KeptChannelRecord(copy.state, int32_t(mask), kLiveChannelSize);
    if (!write(trial))
        return kParamSetFailed;

    std::vector<uint8_t> structure;
    const int asked = ChannelRecordToWrite(
        copy.state, int32_t(mask), kLiveChannelSize,
        [&](std::vector<uint8_t>& s) { return query_live_channel(dev, ChannelOfMaskWord(mask), s); },
        structure);
    if (asked == 0 || asked == 2)
        return asked == 2 ? kParamSetNoRight : kParamSetFailed;
    if (!write(structure))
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
    // Each record answered as the channel it names, as a one-channel query
    // of that channel answers it.
    for (size_t i = 0; i < count; ++i)
        live_to_json(scratch.records.data() + i * kLiveSize, RecordChannel(scratch.records, kLiveSize, i),
            answer.append(Json::Value()));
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
    auto write = [&](std::vector<uint8_t>& record) {
        put_u32(record.data() + 4, ChannelMaskWord(channel));
        return json_to_record(root, record.data(), record.size(), table_of(kLiveSetRows));
    };
    // Data the set refuses is found before any traffic.
    std::vector<uint8_t> trial(kLiveSize, 0);
    if (!write(trial))
        return kParamSetFailed;

    StateCopy copy = CopyState(dev);
    std::vector<uint8_t> record;
    const int asked = ChannelRecordToWrite(
        copy.state, channel, kLiveSize,
        [&](std::vector<uint8_t>& r) { return QueryChannelRecord(dev, kLive, channel, kLiveSize, r); },
        record);
    if (asked == 0 || asked == 2)
        return asked == 2 ? kParamSetNoRight : kParamSetFailed;
    write(record);
    const int result = ParamSetResultOf(SendChannelRecord(dev, kLive, record));
    if (result == kParamSetDone) {
        copy.state.channel_records[channel] = std::move(record);
        Commit(dev, std::move(copy));
    }
    return result;
}
