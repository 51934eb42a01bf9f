#include "params/EncodeParams.h"

#include "common/json.h"
#include "core/device.h"
#include "params/channel_record.h"
#include "params/encode_fields.h"
#include "params/param_bytes.h"
#include "vlnet.h"

#include <utility>

using namespace vlparam;

namespace
{

constexpr uint32_t kEncodeSize = VLNET_PARAM_STREAM_SIZE;
constexpr uint32_t kAreaSize = VLNET_PARAM_AREA_ENCODE_SIZE;
constexpr int kMainCommand = VLNET_PARAM_MAIN_STREAM;
constexpr int kAlarmCommand = VLNET_PARAM_ALARM_STREAM;
constexpr int kAreaCommand = VLNET_PARAM_AREA_ENCODE;
// Bit 4 of "PageControl": the device keeps its mobile stream in area
// records.
constexpr uint32_t kAreaPageBit = 1u << 4;

// The keys each stream's page has beside the settings and abilities all
// share (encode_fields.h), at `at` bytes into the record.
constexpr std::array<field, 3> main_stream_rows(uint32_t at)
{
    return { {
        num("AMRSwitch", at + 121, kind::u8),
        answered(num("SoleResolutionMode", at + 122, kind::u8)),
        // The page writes the audio codec it never shows: an answer passed
        // back unchanged clears it.
        num("AudioEncType", at + 117, kind::u8, set_rule::set_only),
    } };
}
constexpr std::array<field, 1> sub_stream_rows(uint32_t at)
{
    return { { num("VideoSwitch", at + 116, kind::u8) } };
}
constexpr std::array<field, 2> mobile_stream_rows(uint32_t at)
{
    return { {
        num("VideoSwitch", at + 116, kind::u8),
        num("AudioEncType", at + 117, kind::u8),
    } };
}

// The area of the picture the mobile stream encodes, and the picture's
// size. The set reads the rectangle's members as unsigned numbers and keeps
// their low 16 bits, so a negative member comes back as the same number.
constexpr field kRectFields[] = {
    num("x", 0, kind::s16),
    num("y", 2, kind::s16),
    num("w", 4, kind::s16),
    num("h", 6, kind::s16),
};
constexpr field_table kRect = table_of(kRectFields);
constexpr std::array<field, 4> area_rows()
{
    return { {
        answered(num("res_w", 8, kind::s16)),
        answered(num("res_h", 10, kind::s16)),
        object("rect", 12, kRect),
        num("areaSwitch", 152, kind::u8),
    } };
}

constexpr auto kMainArray = join(encode_rows(0), main_stream_rows(0));
constexpr auto kSubArray = join(encode_rows(0), sub_stream_rows(0));
constexpr auto kMobileArray = join(encode_rows(0), mobile_stream_rows(0));
// The area record holds an encode record at byte 20.
constexpr auto kAreaArray = join(join(encode_rows(20), mobile_stream_rows(20)), area_rows());

// The element of encode record `index` of `records`: "ch" (the channel the
// record names) and the keys of `table`.
Json::Value encode_element(const std::vector<uint8_t>& records, size_t index, const field_table& table)
{
    Json::Value doc(Json::objectValue);
    doc["ch"] = Json::UInt(RecordChannel(records, kEncodeSize, index));
    record_to_json(records.data() + index * kEncodeSize, kEncodeSize, table, doc);
    return doc;
}

size_t encode_count_of(const std::vector<uint8_t>& records, uint32_t size)
{
    return records.size() / size;
}

// An element of the alarm stream's page written onto the alarm stream's
// record of the channel the element is for (from its "AlarmStream"; none
// reads as every key missing).
bool write_alarm_stream(const Json::Value& element, uint8_t* record)
{
    if (!element.isObject() && !element.isNull())
        return false;
    const Json::Value& stream = element.isObject() && element.isMember("AlarmStream")
        ? element["AlarmStream"]
        : Json::Value::nullSingleton();
    return json_to_record(stream, record, kEncodeSize, kMainEncodeFields);
}

} // namespace

const field_table kMainEncodeFields = table_of(kMainArray);
const field_table kSubEncodeFields = table_of(kSubArray);
const field_table kMobileEncodeFields = table_of(kMobileArray);
const field_table kAreaEncodeFields = table_of(kAreaArray);

MainEncode::MainEncode()
    : CParamList({ kMainCommand, kEncodeSize, 0, kMainEncodeFields, false, 0, false })
{
}

SubEncode::SubEncode()
    : CParamList({ VLNET_PARAM_SUB_STREAM, kEncodeSize, 0, kSubEncodeFields, false, 0, false })
{
}

// ---- MobileEncode -------------------------------------------------------------

namespace
{

// The video format of the device of the running call: one a thread, for a
// thread runs one parameter call at a time, and calls of different devices
// run at once.
thread_local unsigned t_tvSystem = 0;

} // namespace

MobileEncode::MobileEncode()
    : CParamList({ VLNET_PARAM_MOBILE_STREAM, kEncodeSize, 0, kMobileEncodeFields, false, 0, false })
{
}

void MobileEncode::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    CParamList::RecordToJson(state, index, doc);
    doc["TvSystem"] = t_tvSystem;
}

std::string MobileEncode::QueryParam(device* dev, bool defaults)
{
    // The device chooses the form; a login to another firmware may change
    // it, so it is read on every query, before anything is sent.
    const vlsdk::device_record info = dev->conn().record();
    const bool area = (info.page_control & kAreaPageBit) != 0;
    t_tvSystem = info.video_format;
    {
        StateCopy flag = CopyState(dev);
        flag.state.area_flag = area;
        Commit(dev, std::move(flag));
    }
    if (!area)
        return CParamList::QueryParam(dev, defaults);

    StateCopy copy = CopyState(dev);
    ParamRecordScratch scratch;
    const int result = QueryEveryChannel(dev, false, kAreaCommand, kAreaSize, 0, scratch);
    std::vector<uint8_t>& cache = copy.state.command_records[kAreaCommand];
    if (result == 0 || result == 2) {
        cache.clear();
        Commit(dev, std::move(copy));
        return result == 2 ? kParamAnswerNoRight : kParamAnswerErr;
    }
    cache = std::move(scratch.records);
    Json::Value answer(Json::arrayValue);
    for (size_t i = 0; i < encode_count_of(cache, kAreaSize); ++i) {
        Json::Value& doc = answer.append(Json::Value(Json::objectValue));
        doc["ch"] = Json::UInt(RecordChannel(cache, kAreaSize, i));
        doc["TvSystem"] = t_tvSystem;
        record_to_json(cache.data() + i * kAreaSize, kAreaSize, kAreaEncodeFields, doc);
    }
    Commit(dev, std::move(copy));
    return vljson::write_fast(answer);
}

bool MobileEncode::PageKept(const ParamDeviceState& state) const
{
    if (!state.area_flag)
        return CParamList::PageKept(state);
    const auto area = state.command_records.find(kAreaCommand);
    return area != state.command_records.end() && !area->second.empty();
}

int MobileEncode::SetParam(device* dev, std::string data)
{
    // The form is the one the query chose: a device kept nothing of is
    // asked first.
    StateCopy copy;
    const int asked = StateToSet(dev, copy);
    if (asked != kParamSetDone)
        return asked; // nothing sent
    if (!copy.state.area_flag)
        return CParamList::SetParam(dev, std::move(data));

    Json::Value root;
    if (!ReadSetData(data, root))
        return kParamSetFailed;
    std::vector<uint8_t>& cache = copy.state.command_records[kAreaCommand];
    const bool written = WriteElements(root, cache, kAreaSize, RecordPairing::channels,
        [](const Json::Value& element, size_t, uint8_t* record) {
            return json_to_record(element, record, kAreaSize, kAreaEncodeFields);
        });
    if (!written)
        return kParamSetFailed;
    const int result = ParamSetResultOf(
        SendParamList(dev, kAreaCommand, cache.data(), encode_count_of(cache, kAreaSize), nullptr, 0));
    if (result == kParamSetDone)
        Commit(dev, std::move(copy));
    return result;
}

// ---- AlarmEncode --------------------------------------------------------------

AlarmEncode::AlarmEncode()
{
    // The main stream goes only once the device took the alarm stream.
    DeclareParts({ { kAlarmCommand, true, kEncodeSize, false }, { kMainCommand, true, kEncodeSize, true } });
}

std::string AlarmEncode::QueryParam(device* dev, bool defaults)
{
    std::string answer = QueryParts(
        dev, { { kAlarmCommand, defaults }, { kMainCommand, defaults } }, [](const ParamDeviceState& state) {
            const std::vector<uint8_t>& alarm = state.parts.at(kAlarmCommand);
            const std::vector<uint8_t>& main = state.parts.at(kMainCommand);
            Json::Value answer(Json::arrayValue);
            for (size_t i = 0; i < encode_count_of(main, kEncodeSize); ++i) {
                Json::Value& doc = answer.append(encode_element(main, i, kMainEncodeFields));
                // The alarm stream's record of the same channel, wherever it
                // stands among them: a recorder sends none for a channel
                // whose camera is offline, and the element then has no
                // "AlarmStream".
                const size_t at = RecordOfChannel(alarm, kEncodeSize, doc["ch"].asInt());
                if (at != kNoRecord)
                    doc["AlarmStream"] = encode_element(alarm, at, kMainEncodeFields);
            }
            return vljson::write_fast(answer);
        });
    // Without main-stream records the page has no element: the alarm
    // stream's records stand for no channel it answers, so none of the
    // page is kept, and a set asks the device again rather than send them.
    if (answer != kParamAnswerErr && answer != kParamAnswerNoRight) {
        StateCopy copy = CopyState(dev);
        const auto main = copy.state.parts.find(kMainCommand);
        if (main != copy.state.parts.end() && main->second.empty()) {
            copy.state.parts.clear();
            Commit(dev, std::move(copy));
        }
    }
    return answer;
}

int AlarmEncode::SetParam(device* dev, std::string data)
{
    Json::Value root;
    if (!ReadSetData(data, root))
        return kParamSetFailed;

    StateCopy copy;
    const int asked
        = PartsToSet(dev, copy, { kAlarmCommand, kMainCommand }, [&] { return QueryParam(dev, false); });
    if (asked != kParamSetDone)
        return asked; // nothing sent (a page without elements kept none)
    std::vector<uint8_t> main = copy.state.parts.at(kMainCommand);
    std::vector<uint8_t> alarm = copy.state.parts.at(kAlarmCommand);
    // Each element onto the main-stream record of its channel, and its
    // "AlarmStream" onto the alarm stream's record of that same channel;
    // a channel without an alarm-stream record has nothing to write it
    // into.
    const std::vector<uint8_t> named = main;
    const bool written = WriteElements(root, main, kEncodeSize, RecordPairing::channels,
        [&](const Json::Value& element, size_t index, uint8_t* record) {
            if (!json_to_record(element, record, kEncodeSize, kMainEncodeFields))
                return false;
            const size_t at = RecordOfChannel(alarm, kEncodeSize, RecordChannel(named, kEncodeSize, index));
            return at == kNoRecord || write_alarm_stream(element, alarm.data() + at * kEncodeSize);
        });
    if (!written)
        return kParamSetFailed;
    std::vector<PartToSend> parts;
    // Only records the device gave go back: a recorder whose every camera
    // is offline gave no alarm stream, and its main stream goes alone.
    if (!alarm.empty()) {
        for (size_t i = 0; i < encode_count_of(alarm, kEncodeSize); ++i)
            put_u32(alarm.data() + i * kEncodeSize, kEncodeSize);
        parts.push_back({ kAlarmCommand, std::move(alarm) });
    }
    parts.push_back({ kMainCommand, std::move(main) });
    return SendParts(dev, std::move(copy), std::move(parts));
}
