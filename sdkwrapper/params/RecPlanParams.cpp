/*
 * Converts the 2268-byte schedule record to JSON and back for two pages that share one command.
 * Each kind of recording is one bit of a slot byte or slot word. The pages differ in how a set
 * writes those bits: RecPlan changes only each kind's bit, while RecPlanIPC rebuilds each slot
 * from flat arrays in table order. RecPlan also keeps a flag in the device state saying whether
 * its last query found smart schedules on any channel, and a set checks that flag before it writes
 * the smart arrays.
 */
#include "params/RecPlanParams.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "vlnet.h"

using namespace vlparam;

namespace
{

constexpr uint32_t kPlanSize = VLNET_PARAM_RECORD_PLAN_SIZE;
static_assert(kPlanSize == 2268, "the schedule record's size");

constexpr uint32_t kSmartEnable = 136;
constexpr uint32_t kScheduleMode = 137;
constexpr uint32_t kSlotBytes = 348; // 8 days of 48 bytes
constexpr uint32_t kSlotWords = 732; // 8 days of 48 words
constexpr uint32_t kDays = 7; // the eighth is the device's alone
constexpr uint32_t kEntries = 7;

// The bits of a slot byte and of a slot word.
constexpr uint8_t kNormalBit = 0;
constexpr uint8_t kMotionBit = 1;
constexpr uint8_t kAlarmBit = 2;
constexpr uint8_t kPirBit = 7;
constexpr uint8_t kIntelligentBit = 0;
constexpr uint8_t kSoundBit = 6;

constexpr field hours(const char* key, uint32_t offset)
{
    // Each array holds seven i32 entries. The 32-byte spacing below (220 to 252, 156 to 188) fits
    // eight entries, so entry 7 is never read or written.
    return array(key, offset, kind::i32, kEntries, array_form::item);
}

constexpr field kPlanRows[] = {
    // Each channel's own value goes back: the page shows it, never sets it.
    answered(num("SmartScheduleEnable", kSmartEnable, kind::u8)),
    num("ScheduleMode", kScheduleMode, kind::u8),
    answered(num("onlySDexit", 138, kind::u8)),
    answered(num("PageBit", 139, kind::u8)),
    hours("SubNormalHour", 220),
    hours("SubMotionHour", 252),
    day_pattern("Normal", "NormalLo", "NormalHi", kSlotBytes, 1, kNormalBit),
    day_pattern("Motion", "MotionLo", "MotionHi", kSlotBytes, 1, kMotionBit),
    day_pattern("Alarm", "AlarmLo", "AlarmHi", kSlotBytes, 1, kAlarmBit),
    day_pattern("Pir", "PirLo", "PirHi", kSlotBytes, 1, kPirBit),
    day_pattern("Intelligent", "IntelligentLo", "IntelligentHi", kSlotWords, 4, kIntelligentBit),
};

constexpr field kSmartRows[] = {
    array("SmartNormalResolution", 140, kind::u8, kEntries, array_form::item),
    array("SmartAlarmResolution", 148, kind::u8, kEntries, array_form::item),
    hours("SmartNormalHour", 156),
    hours("SmartAlarmHour", 188),
};

// In this order: normal first clears the rest of each slot byte, the other
// three add their bits to it.
constexpr field kPlanIPCRows[] = {
    day_pattern(
        "Normal", "NormalLo", "NormalHi", kSlotBytes, 1, kNormalBit, slot_write::alone, array_form::flat),
    day_pattern(
        "Motion", "MotionLo", "MotionHi", kSlotBytes, 1, kMotionBit, slot_write::add, array_form::flat),
    day_pattern("Alarm", "AlarmLo", "AlarmHi", kSlotBytes, 1, kAlarmBit, slot_write::add, array_form::flat),
    day_pattern("Pir", "PirLo", "PirHi", kSlotBytes, 1, kPirBit, slot_write::add, array_form::flat),
    day_pattern("Sound", "SoundLo", "SoundHi", kSlotWords, 4, kSoundBit, slot_write::alone, array_form::flat),
};

// The slot bytes use 348 + 7 * 48 = 684, which stays below the words at 732, and 732 + 4 * 48 * 8
// = 2268 ends the record exactly.
static_assert(kSlotBytes + 48 * kDays <= kSlotWords && kSlotWords + 4 * 48 * 8 == kPlanSize,
    "the slot areas end the record");

} // namespace

const field_table kRecPlanFields = table_of(kPlanRows);
const field_table kRecPlanSmartFields = table_of(kSmartRows);
const field_table kRecPlanIPCFields = table_of(kPlanIPCRows);

// ---- RecPlan ------------------------------------------------------------------------

RecPlan::RecPlan()
    : CParamList({ VLNET_PARAM_RECORD_PLAN, kPlanSize, 0, kRecPlanFields, false, 0, false })
{
}

void RecPlan::TakeQuery(ParamDeviceState& state) const
{
    state.smart_flag = false;
    // The flag is reset first, so a query in which no channel has byte 136 non-zero clears a flag
    // that an earlier query set.
    const size_t count = RecordCount(state, layout());
    // The || stops reading records once one channel is found. For example, three channels holding
    // 0, 1 and 0 give true.
    for (size_t i = 0; i < count; ++i)
        state.smart_flag = state.smart_flag || state.records[i * kPlanSize + kSmartEnable] != 0;
}

void RecPlan::RecordToJson(const ParamDeviceState& state, size_t index, Json::Value& doc) const
{
    CParamList::RecordToJson(state, index, doc);
    const uint8_t* record = state.records.data() + index * kPlanSize;
    // This check is per record: a channel whose own smart byte is 0 answers without the smart
    // arrays, even when the device-wide flag is set.
    if (record[kSmartEnable] != 0)
        record_to_json(record, kPlanSize, kRecPlanSmartFields, doc);
}

void RecPlan::RecordToText(const ParamDeviceState& state, size_t index, std::string& out) const
{
    vljson::object_text doc;
    FieldsToText(state, index, doc);
    const uint8_t* record = state.records.data() + index * kPlanSize;
    // The condition is the same as in RecordToJson, so the text answer and the Json answer carry
    // the same smart keys.
    if (record[kSmartEnable] != 0)
        record_to_text(record, kPlanSize, kRecPlanSmartFields, doc);
    doc.write_to(out);
}

namespace
{

template <class V> bool plan_to_record(const ParamDeviceState& state, const V& element, uint8_t* record)
{
    // The main table runs first and writes "ScheduleMode", so the check below reads the mode as
    // this pass left it.
    if (!json_to_record(element, record, kPlanSize, kRecPlanFields))
        return false;
    // The smart arrays only for a device that has smart schedules, and
    // only in the mode that uses them; otherwise they stay as they came.
    if (state.smart_flag && record[kScheduleMode] == 1)
        return json_to_record(element, record, kPlanSize, kRecPlanSmartFields);
    return true;
}

} // namespace

bool RecPlan::JsonToRecord(
    const ParamDeviceState& state, const Json::Value& element, size_t, uint8_t* record) const
{
    // The Json reader and the fast reader share plan_to_record, so both write the same bytes. The
    // index is unused because nothing here depends on the channel.
    return plan_to_record(state, element, record);
}

bool RecPlan::FastToRecord(
    const ParamDeviceState& state, const vljson::fast_value& element, size_t, uint8_t* record) const
{
    return plan_to_record(state, element, record);
}

// ---- RecPlanIPC ---------------------------------------------------------------------

RecPlanIPC::RecPlanIPC()
    : CParamList({ VLNET_PARAM_RECORD_PLAN, kPlanSize, 0, kRecPlanIPCFields, false, 0, false })
{
}
