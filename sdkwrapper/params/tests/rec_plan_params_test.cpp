// The recording schedules (RecPlan 520, RecPlanIPC 160825 over the same
// command) and the day patterns of the record engine, through
// vl_query_param and vl_set_param with the fake network SDK.
#include "param_test_fixture.h"
#include "params/PirFloodParams.h"
#include "params/RecPlanParams.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace rec_plan_params_test
{

using namespace param_test;

namespace
{

constexpr int kPlan = VLNET_PARAM_RECORD_PLAN;
constexpr int kPlanIPC = 160825;
constexpr int kFloodMessage = VLNET_PARAM_FLOOD_LIGHT;
constexpr size_t kPlanSize = VLNET_PARAM_RECORD_PLAN_SIZE;
constexpr size_t kFloodRecordSize = VLNET_PARAM_FLOOD_LIGHT_SIZE;
// Byte-wide slots start here, one byte per slot: 8 days of 48 slots end exactly where the word
// slots begin (348 + 8 × 48 = 732), so day 7 lies in the record although the pages answer only
// days 0 to 6.
constexpr size_t kSlotBytes = 348;
constexpr size_t kSlotWords = 732;
constexpr size_t kFloodSlots = 16;

// The step of the byte pattern of this file's records (record_of).
constexpr unsigned kPlanStep = 13;

// A schedule record without smart schedules, its slots a pattern.
Bytes plan_of(int channel, uint8_t marker, uint8_t smart = 0, uint8_t mode = 0)
{
    // Byte 136 is the channel's own smart-schedule switch and byte 137 its ScheduleMode, as the
    // smart test reads them back from what is sent.
    Bytes r = record_of(kPlanSize, channel, marker, kPlanStep);
    r[136] = smart;
    r[137] = mode;
    return r;
}

using RecPlanTest = LibraryParamTest;

// Where a kind's slots are and which bit it is.
struct Slots {
    int message;
    const char* key;
    // Offset of day 0, slot 0; a day spans 48 slots of `width` bytes.
    size_t at; // day 0, slot 0
    size_t width; // 1 slot bytes, 4 slot words
    unsigned bit;
};
const Slots kNormal { kPlan, "Normal", kSlotBytes, 1, 0 };
const Slots kMotion { kPlan, "Motion", kSlotBytes, 1, 1 };
const Slots kPirSlots { kPlan, "Pir", kSlotBytes, 1, 7 };
const Slots kIntelligent { kPlan, "Intelligent", kSlotWords, 4, 0 };
const Slots kSound { kPlanIPC, "Sound", kSlotWords, 4, 6 };
const Slots kFloodDays { kFloodMessage, "Flood", kFloodSlots, 1, 0 };

// Byte offset of a slot: days are 48 slots apart and each slot is `width` bytes, e.g. kSound day 2
// slot 31 gives 732 + (96 + 31) × 4 = 1240, kMotion day 1 slot 16 gives 348 + 64 = 412.
size_t slot_at(const Slots& s, size_t day, size_t slot)
{
    return s.at + (48 * day + slot) * s.width;
}

bool slot_on(const Bytes& r, const Slots& s, size_t day, size_t slot)
{
    const size_t at = slot_at(s, day, slot);
    // Word slots are read as a whole 32-bit value, so a kind's bit may lie above bit 7 there; byte
    // slots only hold bits 0 to 7.
    const uint32_t v = s.width == 4 ? u32_at(r, at) : r[at];
    return v >> s.bit & 1u;
}

} // namespace

TEST(RecPlanTables, FitTheirRecords)
{
    EXPECT_TRUE(vlparam::fits(kRecPlanFields, kPlanSize));
    EXPECT_TRUE(vlparam::fits(kRecPlanSmartFields, kPlanSize));
    EXPECT_TRUE(vlparam::fits(kRecPlanIPCFields, kPlanSize));
    EXPECT_TRUE(vlparam::fits(kFloodLightFields, kFloodRecordSize));
    // A day pattern of one day too many runs past the record.
    const vlparam::field eighth_day[] = { vlparam::day_pattern(
        "N", "NLo", "NHi", kSlotWords, 4, 0, vlparam::slot_write::bit_only, vlparam::array_form::plain, 9) };
    // With 4-byte slots from offset 732, each extra day adds 192 bytes, so the longer pattern ends
    // beyond kPlanSize and `fits` must reject the table.
    EXPECT_FALSE(vlparam::fits(vlparam::table_of(eighth_day), kPlanSize));
    const vlparam::field bit_past_byte[] = { vlparam::day_pattern("N", "NLo", "NHi", kSlotBytes, 1, 8) };
    // Bit 8 does not exist in a one-byte slot, so the table is refused even though its bytes lie
    // inside the record.
    EXPECT_FALSE(vlparam::fits(vlparam::table_of(bit_past_byte), kPlanSize));
}

// A day's 48 slots are answered as two numbers: Lo carries slots 0 to 31 as bits 0 to 31, Hi
// carries slots 32 to 47 as bits 0 to 15, e.g. slot 47 alone gives Hi = 1 << 15 = 32768 and slots
// 31 and 32 give Lo = 1 << 31, Hi = 1.
TEST_F(RecPlanTest, ADayAnswersItsSlotsAsALowAndAHighNumber)
{
    struct Case {
        Slots slots;
        std::vector<size_t> on; // slots of day 2 with the kind's bit; every other bit of every slot set
        uint32_t lo;
        uint32_t hi;
    };
    std::vector<size_t> all;
    for (size_t j = 0; j < 48; ++j)
        all.push_back(j);
    const Case cases[] = {
        { kNormal, all, 4294967295u, 65535 },
        { kPirSlots, { 0 }, 1, 0 },
        { kMotion, { 47 }, 0, 32768 },
        { kIntelligent, { 0, 47 }, 1, 32768 },
        { kSound, { 31, 32 }, 2147483648u, 1 },
        { kSound, {}, 0, 0 },
        { kFloodDays, all, 4294967295u, 65535 },
        { kFloodDays, { 47 }, 0, 32768 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slots.key) + " of " + std::to_string(c.slots.message));
        const size_t size = c.slots.message == kFloodMessage ? kFloodRecordSize : kPlanSize;
        Bytes r = record_of(size, 0, 5, kPlanStep);
        for (size_t day = 0; day < 7; ++day) {
            for (size_t j = 0; j < 48; ++j) {
                const size_t at = slot_at(c.slots, day, j);
                const bool on = day == 2 && std::count(c.on.begin(), c.on.end(), j);
                // Every bit but the kind's is set, and the kind's bit only where the slot is on:
                // for kMotion (bit 1) an off slot is 0xFD and an on slot 0xFF, so a reader that
                // looked at any other bit would see every slot on.
                const uint32_t v = ~(1u << c.slots.bit) | (on ? 1u << c.slots.bit : 0);
                if (c.slots.width == 4)
                    put_u32(r, at, v);
                else
                    r[at] = uint8_t(v);
            }
        }
        // The camera page is read through command 520, so the fake must hold its records under
        // kPlan.
        const int command = c.slots.message == kPlanIPC ? kPlan : c.slots.message;
        sdk.params[command].records = { r };
        const Json::Value all_days = answer_of(dev, c.slots.message);
        const Json::Value& days = all_days[0][c.slots.key];
        ASSERT_EQ(days.size(), 7u);
        const std::string lo = std::string(c.slots.key) + "Lo", hi = std::string(c.slots.key) + "Hi";
        EXPECT_EQ(days[2][lo].asUInt(), c.lo);
        EXPECT_EQ(days[2][hi].asUInt(), c.hi);
        // A day object holds just its Lo and Hi numbers.
        EXPECT_EQ(days[2].size(), 2u);
        // Day 1 has no slot with the kind's bit, so Lo must be 0 despite all other bits being set.
        EXPECT_EQ(days[1][lo].asUInt(), 0u) << "every other bit of the slots is set";
        // Clearing the fake keeps one case's records from answering the next case's query.
        sdk.params.clear();
    }
}

TEST_F(RecPlanTest, ADaysNumbersSetItsSlots)
{
    struct Case {
        int message;
        const char* element; // for channel 0
        Slots slots;
        std::vector<size_t> on; // the slots of day 0 that carry the bit after the set
    };
    // Lo bit n sets slot n and Hi bit n slot 32 + n; -1 as PirLo sets all 32 low slots,
    // Intelligent Hi 2 is bit 1 and so slot 33, Flood Hi 4294901760 holds only bits 16 to 31 and
    // sets no slot, and FloodLo 4294967296.5 sets no slot.
    const Case cases[] = {
        { kPlanIPC, R"({"NormalLo": [3.9]})", kNormal, { 0, 1 } }, // truncated to 3
        { kPlanIPC, R"({"NormalHi": [65536]})", kNormal, {} }, // bit 16 of hi lies past slot 47
        { kPlanIPC, R"({"SoundLo": [1], "SoundHi": [32768]})", kSound, { 0, 47 } },
        { kPlan, R"({"Normal": [{"NormalLo": 3.9, "NormalHi": 65536}]})", kNormal, { 0, 1 } },
        { kPlan, R"({"Intelligent": [{"IntelligentHi": 2}]})", kIntelligent, { 33 } },
        { kPlan, R"({"Pir": [{"PirLo": -1}]})", kPirSlots,
            { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                26, 27, 28, 29, 30, 31 } },
        { kFloodMessage, R"({"Flood": [{"FloodLo": 0, "FloodHi": 4294901760}]})", kFloodDays, {} },
        { kFloodMessage, R"({"Flood": [{"FloodLo": 4294967296.5, "FloodHi": 65537}]})", kFloodDays,
            { 32 } }, // bit 16 of hi lies past slot 47
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const bool flood = c.message == kFloodMessage;
        sdk.params[flood ? kFloodMessage : kPlan].records
            = { flood ? record_of(kFloodRecordSize, 0, 3, kPlanStep) : plan_of(0, 3) };
        // The query fills the device's cache of records; the set edits those records and sends
        // them, so it must come after.
        ASSERT_EQ(answer_of(dev, c.message).size(), 1u);
        // Forgetting the query's calls leaves only the set's in `sent()`.
        sdk.param_calls.clear();
        const std::string data = std::string("[") + c.element + "]";
        ASSERT_EQ(set(dev, c.message, data.c_str()), vl_success);
        const Bytes out = sent().at(0);
        for (size_t j = 0; j < 48; ++j) {
            const bool want = std::count(c.on.begin(), c.on.end(), j) > 0;
            EXPECT_EQ(slot_on(out, c.slots, 0, j), want) << "slot " << j;
        }
        sdk.params.clear();
    }

    // A number that is none refuses the set: nothing is sent.
    sdk.params[kPlan].records = { plan_of(0, 3) };
    ASSERT_EQ(answer_of(dev, kPlanIPC).size(), 1u);
    ASSERT_EQ(answer_of(dev, kPlan).size(), 1u);
    sdk.param_calls.clear();
    // Each item puts a text, a non-list or a non-object where a number, a list of days or a day
    // object belongs; every one must make the set fail before anything is sent.
    for (const auto& [message, data] : std::vector<std::pair<int, const char*>> {
             { kPlanIPC, R"([{"NormalLo": ["x"]}])" },
             { kPlanIPC, R"([{"NormalLo": "x"}])" },
             { kPlan, R"([{"Normal": [{"NormalLo": "x"}]}])" },
             { kPlan, R"([{"Normal": {"NormalLo": 1}}])" },
             { kPlan, R"([{"Normal": [7]}])" },
         }) {
        EXPECT_EQ(set(dev, message, data), vl_fail) << data;
    }
    EXPECT_TRUE(calls("set").empty());
}

TEST_F(RecPlanTest, RecPlanChangesOnlyEachKindsBitAndKeepsWhatItDoesNotShow)
{
    Bytes r = plan_of(0, 9);
    // Byte slots get bits 3 to 6 set while bits 0, 1, 2 and 7 follow the offset, so the four kinds
    // start as a mixed pattern that the set must leave alone except where edited.
    for (size_t at = kSlotBytes; at < kSlotWords; ++at)
        r[at] = uint8_t(0x78 | (at & 0x87)); // bits 3 to 6 on, the four kinds a pattern
    // Word slots all start at offsets divisible by 4, so `at & 1` is 0 and each word is
    // 0xFFFFFFFE: bit 0 clear, bits 1 to 31 set.
    for (size_t at = kSlotWords; at < kPlanSize; at += 4)
        put_u32(r, at, 0xFFFFFFFEu ^ uint32_t(at & 1));
    sdk.params[kPlan].records = { r, plan_of(1, 40) };
    Json::Value all = answer_of(dev, kPlan);
    ASSERT_EQ(all.size(), 2u);
    // Byte 136 is 0 in plan_of's default, so the smart arrays are not answered.
    EXPECT_FALSE(all[0].isMember("SmartNormalHour"));
    EXPECT_EQ(all[0]["SubNormalHour"].size(), 7u);
    // SubNormalHour entries are 32-bit values 4 bytes apart from offset 220, so day 6 is read at
    // 244.
    EXPECT_EQ(all[0]["SubNormalHour"][6]["item"].asInt(), int32_t(u32_at(r, 220 + 24)));

    // Day 1, 08:00 to 12:00 (slots 16 to 23): motion on, normal off.
    Json::Value data = all;
    Json::Value& day = data[0]["Motion"][1];
    // Lo bits 16 to 23 are slots 16 to 23, 08:00 to 12:00 with 48 half-hour slots a day.
    day["MotionLo"] = day["MotionLo"].asUInt() | 0x00FF0000u;
    Json::Value& normal = data[0]["Normal"][1];
    normal["NormalLo"] = normal["NormalLo"].asUInt() & ~0x00FF0000u;
    // Keys the set must not write back: the expected record keeps these bytes as delivered.
    data[0]["onlySDexit"] = 77;
    data[0]["PageBit"] = 77;
    // SubMotionHour entries are 4 bytes apart from offset 252, so day 2's -5 lands at 260 as the
    // expected record shows.
    data[0]["SubMotionHour"][2]["item"] = -5;
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kPlan, write(data).c_str()), vl_success);
    const auto out = sent();
    ASSERT_EQ(out.size(), 2u);
    Bytes want = r;
    for (size_t j = 16; j < 24; ++j) {
        // Day 1 slot j of the byte slots; Motion is bit 1 and Normal bit 0, so only those two bits
        // change.
        uint8_t& slot = want[kSlotBytes + 48 + j];
        slot = uint8_t((slot | 0x02) & ~0x01);
    }
    const int32_t minus_five = -5;
    std::memcpy(want.data() + 252 + 8, &minus_five, 4);
    EXPECT_EQ(out[0], want) << "bits 3 to 6, word bits 1 to 31, day 7, entry 7 and 138, 139 as they came";
    // Channel 1 was passed back unchanged, so its record goes out byte for byte as delivered.
    EXPECT_EQ(out[1], plan_of(1, 40));
}

TEST_F(RecPlanTest, SmartArraysAreAnsweredForTheirChannelAndWrittenOnlyWhereTheDeviceUsesThem)
{
    // Channel 0 with smart schedules, channel 1 without, both in mode 1.
    const Bytes smart = plan_of(0, 2, 1, 1);
    const Bytes plain = plan_of(1, 60, 0, 1);
    sdk.params[kPlan].records = { smart, plain };
    const Json::Value all = answer_of(dev, kPlan);
    ASSERT_EQ(all.size(), 2u);
    for (const char* key :
        { "SmartNormalResolution", "SmartAlarmResolution", "SmartNormalHour", "SmartAlarmHour" }) {
        EXPECT_EQ(all[0][key].size(), 7u) << key;
        EXPECT_FALSE(all[1].isMember(key)) << key;
    }
    // SmartAlarmResolution entries are single bytes from offset 148, so day 6 is byte 154.
    EXPECT_EQ(all[0]["SmartAlarmResolution"][6]["item"], smart[148 + 6]);

    auto with_smart = [](Json::Value element, int mode) {
        element["ScheduleMode"] = mode;
        for (int k = 0; k < 7; ++k) {
            element["SmartNormalResolution"][k]["item"] = 10 + k;
            element["SmartAlarmResolution"][k]["item"] = 20 + k;
            element["SmartNormalHour"][k]["item"] = 300 + k;
            element["SmartAlarmHour"][k]["item"] = 400 + k;
        }
        return element;
    };
    // Byte 140 is SmartNormalResolution day 0 (set to 10) and the word at 212 is SmartAlarmHour
    // day 6 (set to 406), so both hold the values of `with_smart` only if the smart arrays were
    // written.
    auto smart_written = [](const Bytes& out) { return out[140] == 10 && u32_at(out, 188 + 24) == 406; };
    struct Case {
        int mode0;
        bool written0;
    };
    // Only ScheduleMode 1 writes the smart arrays of a channel whose own switch is on; modes 0 and
    // 2 leave bytes 140 to 219 as delivered while the mode byte itself is still written.
    for (const Case& c : { Case { 1, true }, Case { 0, false }, Case { 2, false } }) {
        SCOPED_TRACE(c.mode0);
        Json::Value data(Json::arrayValue);
        data.append(with_smart(all[0], c.mode0));
        data.append(with_smart(all[1], 1));
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kPlan, write(data).c_str()), vl_success);
        const auto out = sent();
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(smart_written(out[0]), c.written0);
        EXPECT_EQ(out[0][137], c.mode0);
        if (!c.written0) {
            EXPECT_TRUE(std::equal(out[0].begin() + 140, out[0].begin() + 220, smart.begin() + 140));
        }
        // Entry 7 lies past the seven days the answer shows, so it must survive every set.
        EXPECT_EQ(out[0][147], smart[147]) << "entry 7";
        EXPECT_EQ(u32_at(out[0], 156 + 28), u32_at(smart, 156 + 28)) << "entry 7";
        // The device has smart schedules, so channel 1's arrays are written
        // too; its own switch stays off.
        EXPECT_TRUE(smart_written(out[1]));
        EXPECT_EQ(out[0][136], 1);
        EXPECT_EQ(out[1][136], 0) << "each channel's own switch, not the device's";
        // The cache keeps what was sent: put channel 0's back.
        sdk.params[kPlan].records = { smart, plain };
        ASSERT_EQ(answer_of(dev, kPlan).size(), 2u);
    }

    // Another device without smart schedules: its set writes nothing smart,
    // whatever the first device's query found.
    device* other = make_device();
    const Bytes other_plain = plan_of(0, 90, 0, 1);
    sdk.params[kPlan].records = { other_plain };
    const Json::Value other_all = answer_of(other, kPlan);
    sdk.param_calls.clear();
    Json::Value data(Json::arrayValue);
    data.append(with_smart(other_all[0], 1));
    ASSERT_EQ(set(other, kPlan, write(data).c_str()), vl_success);
    EXPECT_FALSE(smart_written(sent().at(0)));

    // The same device queried again without smart schedules lowers its own.
    sdk.params[kPlan].records = { plain };
    const Json::Value again = answer_of(dev, kPlan);
    data = Json::Value(Json::arrayValue);
    data.append(with_smart(again[0], 1));
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kPlan, write(data).c_str()), vl_success);
    EXPECT_FALSE(smart_written(sent().at(0)));
}

TEST_F(RecPlanTest, RecPlanIPCRebuildsTheSlotsFromItsFlatArraysAlone)
{
    Bytes r = plan_of(0, 7);
    // Every byte and word slot starts all ones, so any bit the flat arrays do not set must be
    // cleared by the set.
    for (size_t at = kSlotBytes; at < kSlotWords; ++at)
        r[at] = 0xFF;
    for (size_t at = kSlotWords; at < kPlanSize; at += 4)
        put_u32(r, at, 0xFFFFFFFFu);
    sdk.params[kPlan].records = { r };
    const Json::Value all = answer_of(dev, kPlanIPC);
    ASSERT_EQ(all.size(), 1u);
    // The camera page answers one day array per kind and no smart, sub-hour or mode keys.
    EXPECT_EQ(all[0].getMemberNames(),
        (std::vector<std::string> { "Alarm", "Motion", "Normal", "Pir", "Sound", "ch" }));
    EXPECT_EQ(all[0]["Sound"][6]["SoundHi"], 65535);

    // Every kind on every day, as flat arrays: each slot byte holds exactly
    // bits 0, 1, 2 and 7, each word bit 6.
    Json::Value flat(Json::objectValue);
    for (const char* kind : { "Normal", "Motion", "Alarm", "Pir", "Sound" }) {
        for (int d = 0; d < 7; ++d) {
            flat[std::string(kind) + "Lo"][d] = 4294967295u;
            flat[std::string(kind) + "Hi"][d] = 65535;
        }
    }
    flat["MotionLo"][3] = 0; // day 3, slots 0 to 31: no motion
    Json::Value data(Json::arrayValue);
    data.append(flat);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kPlanIPC, write(data).c_str()), vl_success);
    Bytes out = sent().at(0);
    Bytes want = r;
    for (size_t d = 0; d < 7; ++d) {
        for (size_t j = 0; j < 48; ++j) {
            // Normal, Motion, Alarm and Pir are bits 0, 1, 2 and 7, giving 0x87; day 3's first 32
            // slots lose Motion (bit 1), giving 0x85, and bits 3 to 6 end up cleared.
            want[kSlotBytes + 48 * d + j] = d == 3 && j < 32 ? 0x85 : 0x87;
            // Only Sound's bit 6 is kept in each word; all other word bits are cleared.
            put_u32(want, kSlotWords + 4 * (48 * d + j), 0x40);
        }
    }
    EXPECT_EQ(out, want) << "day 7 and the rest of the record as they came";

    // The answer's own shape carries no flat key: every slot of days 0 to 6
    // is cleared.
    sdk.param_calls.clear();
    // The answer nests days under each kind, which is not the flat NormalLo-style form this page
    // reads, so every slot of days 0 to 6 is written as 0.
    ASSERT_EQ(set(dev, kPlanIPC, write(all).c_str()), vl_success);
    out = sent().at(0);
    for (size_t at = kSlotBytes; at < kSlotBytes + 7 * 48; ++at)
        ASSERT_EQ(out[at], 0) << at;
    for (size_t at = kSlotWords; at < kSlotWords + 7 * 48 * 4; ++at)
        ASSERT_EQ(out[at], 0) << at;
    EXPECT_EQ(out[kSlotBytes + 7 * 48], 0xFF) << "day 7";
}

TEST_F(RecPlanTest, EachPageKeepsItsOwnRecordsAndAnswersNoSingleChannel)
{
    sdk.params[kPlan].records = { plan_of(0, 1), plan_of(1, 2) };
    ASSERT_EQ(answer_of(dev, kPlan).size(), 2u);
    // The camera's page has not read this device: it reads the records
    // itself, with command 520, before it sends them.
    sdk.param_calls.clear();
    // With nothing cached for this page, the set first queries command 520 and, given no element,
    // sends back exactly what it read.
    EXPECT_EQ(set(dev, kPlanIPC, "[]"), vl_success);
    EXPECT_EQ(calls("query").at(0).command, kPlan);
    EXPECT_EQ(sent(), (std::vector<Bytes> { plan_of(0, 1), plan_of(1, 2) }));
    // Each page reads with command 520; its own records go back.
    sdk.params[kPlan].records = { plan_of(0, 5) };
    ASSERT_EQ(answer_of(dev, kPlanIPC).size(), 1u);
    sdk.param_calls.clear();
    // The 520 page kept its own two records from its earlier query, unaffected by the camera
    // page's one-record query.
    ASSERT_EQ(set(dev, kPlan, "[]"), vl_success);
    EXPECT_EQ(sent(), (std::vector<Bytes> { plan_of(0, 1), plan_of(1, 2) }));
    EXPECT_EQ(calls("set")[0].command, kPlan);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kPlanIPC, R"([{"NormalLo": [1]}])"), vl_success);
    EXPECT_EQ(calls("set")[0].command, kPlan);
    // NormalLo bit 0 of day 0 is byte slot 0, Normal's bit 0.
    EXPECT_EQ(sent().at(0)[kSlotBytes], 1);

    for (int message : { kPlan, kPlanIPC, kFloodMessage })
        EXPECT_EQ(query(dev, message, 0).first, vl_fail) << message;
    sdk.params[kPlan].result = 2;
    // A fake result of 2 comes back as vl_no_right rather than a plain failure.
    EXPECT_EQ(query(dev, kPlan).first, vl_no_right);
    sdk.params[kPlan].result = 0;
    EXPECT_EQ(query(dev, kPlanIPC).first, vl_fail);
}

} // namespace rec_plan_params_test
