// The alarm-input and motion pages (AlarmIO, AlarmNewIO, AlarmMotion)
// through vl_query_param and vl_set_param, with the fake network SDK and
// the connection's channel status records set as the device sends them.
#include "param_test_fixture.h"
#include "params/AlarmParams.h"

#include <atomic>
#include <gtest/gtest.h>
#include <json/json.h>
#include <thread>

using namespace param_test;

namespace
{

constexpr int kAlarmIn = VLNET_PARAM_ALARM_IN;
constexpr int kCameraAlarmIn = VLNET_PARAM_CAMERA_ALARM_IN;
constexpr int kGroups = VLNET_PARAM_ALARM_IN_GROUPS;
constexpr int kMotion = VLNET_PARAM_MOTION;
constexpr size_t kAlarmInSize = VLNET_PARAM_ALARM_IN_SIZE;
constexpr size_t kGroupSize = VLNET_PARAM_ALARM_IN_GROUPS_SIZE;
constexpr size_t kMotionSize = VLNET_PARAM_MOTION_SIZE;
constexpr uint32_t kAreaBit = 1u << 30;
constexpr uint32_t kRectBit = 1u << 8;

class AlarmTest : public LibraryParamTest
{
protected:
    // A device logged in whose login says this type, channel count and
    // number of alarm outputs.
    device* device_with(int type, int outputs = 0, int channels = 4)
    {
        sdk.dev = fake::device_of_type(type, channels);
        sdk.dev.alarm_out_num = uint8_t(outputs);
        device* d = make_device();
        sdk.status(101);
        return d;
    }
    // The channel status message (611) of `words.size()` channels, channel
    // c's abilities_arr[slot] set to words[c].
    void channel_status(const std::vector<uint32_t>& words, int slot = 2)
    {
        auto payload = connection_test::channel_payload(int(words.size()));
        for (size_t c = 0; c < words.size(); ++c) {
            auto* r
                = reinterpret_cast<VLNET_CHANNEL_STATUS*>(payload.data() + c * sizeof(VLNET_CHANNEL_STATUS));
            r->abilities_arr[slot] = words[c];
        }
        sdk.message(611, payload.data(), int(payload.size()));
    }
};

} // namespace

TEST_F(AlarmTest, AlarmInputsGoByCommand531OnACameraAnd518Elsewhere)
{
    struct Case {
        int type;
        int command;
    };
    const Case cases[] = { { 4, kCameraAlarmIn }, { 3, kAlarmIn }, { 6, kAlarmIn }, { 0, kAlarmIn } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        device* d = device_with(c.type);
        sdk.params[c.command].records = records_of(kAlarmInSize, 2);
        sdk.defaults[c.command].records = records_of(kAlarmInSize, 2);
        sdk.param_calls.clear();
        EXPECT_EQ(answer_of(d, kAlarmIn).size(), 2u);
        EXPECT_EQ(answer_of(d, kAlarmIn, 1200).size(), 2u);
        EXPECT_EQ(set(d, kAlarmIn, "[]"), vl_success);
        ASSERT_EQ(sdk.param_calls.size(), 3u);
        for (const auto& call : sdk.param_calls)
            EXPECT_EQ(call.command, c.command) << call.call;
        sdk.params.clear();
        sdk.defaults.clear();
        destroy(d);
    }
}

TEST_F(AlarmTest, AlarmOutManagerHasAnEntryPerOutputOfTheDevice)
{
    struct Case {
        int message;
        int outputs; // the login's "AlarmOutNum"
        int entries; // answered; -1: no key
    };
    const Case cases[] = {
        { kAlarmIn, 0, -1 }, { kAlarmIn, 1, -1 }, { kAlarmIn, 2, 2 }, { kAlarmIn, 17, 16 },
        { kMotion, 0, -1 }, { kMotion, 1, 1 }, { kMotion, 17, 16 }, // past 16: the field's 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + " with " + std::to_string(c.outputs));
        device* d = device_with(3, c.outputs);
        const bool motion = c.message == kMotion;
        const size_t size = motion ? kMotionSize : kAlarmInSize;
        const size_t at = motion ? 56 : 20;
        sdk.params[c.message].records = records_of(size, 1);
        const Bytes received = sdk.params[c.message].records[0];
        Json::Value all = answer_of(d, c.message);
        ASSERT_EQ(all.size(), 1u);
        if (c.entries < 0) {
            EXPECT_FALSE(all[0].isMember("AlarmOutManager"));
        } else {
            ASSERT_EQ(all[0]["AlarmOutManager"].size(), unsigned(c.entries));
            for (int j = 0; j < c.entries; ++j)
                EXPECT_EQ(all[0]["AlarmOutManager"][j], received[at + size_t(j)]) << j;
        }
        // The set writes as many entries as the count of the query, from
        // the element (0 where it has none), and nothing past the field.
        all[0]["AlarmOutManager"] = Json::Value(Json::arrayValue);
        for (int j = 0; j < 20; ++j)
            all[0]["AlarmOutManager"].append(200 + j);
        all[0]["AlarmOutManager"][0] = Json::Value(); // null: 0
        sdk.param_calls.clear();
        ASSERT_EQ(set(d, c.message, write(all).c_str()), vl_success);
        const Bytes out = sent().at(0);
        const size_t written = size_t(std::min(c.outputs, 16));
        for (size_t j = 0; j < 16; ++j) {
            const uint8_t want = j >= written ? received[at + j] : j == 0 ? 0 : uint8_t(200 + j);
            EXPECT_EQ(out[at + j], want) << j;
        }
        EXPECT_EQ(out[at + 16], received[at + 16]) << "the byte after the field";
        sdk.params.clear();
        destroy(d);
    }
}

TEST_F(AlarmTest, AlarmIOValuesConvertAsThePageSays)
{
    device* d = device_with(3);
    Bytes r = record_of(kAlarmInSize, 0, 9);
    const uint32_t ones = 0xFFFFFFFFu;
    std::memcpy(r.data() + 12, &ones, 4); // "RecordChannel": all 32 channels
    std::memcpy(r.data() + 40 + 8, &ones, 4); // "RecordChannel_EX" word 2
    const int32_t odd_size = 7;
    std::memcpy(r.data(), &odd_size, 4);
    sdk.params[kAlarmIn].records = { r, record_of(kAlarmInSize, 1, 33) };
    const Json::Value all = answer_of(d, kAlarmIn);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["StructSize"], 7) << "the size as the device sent it";
    EXPECT_EQ(all[0]["RecordChannel"].asUInt(), 4294967295u);
    EXPECT_EQ(all[0]["RecordChannel_EX"][2].asUInt(), 4294967295u);
    EXPECT_EQ(all[0]["c2CloudNotify"], r[39]);
    EXPECT_EQ(all[1]["ch"], 1);

    // Passed back unchanged, the records go out byte for byte, with their
    // own size first.
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kAlarmIn, write(all).c_str()), vl_success);
    Bytes expected = r;
    const int32_t size = int32_t(kAlarmInSize);
    std::memcpy(expected.data(), &size, 4);
    EXPECT_EQ(sent().at(0), expected);

    struct Case {
        const char* change; // merged into element 0
        size_t at;
        uint8_t want;
    };
    const Case cases[] = {
        { R"({"StructSize": 7})", 0, 136 }, { R"({"IoAlarmSet": 300})", 8, 44 },
        { R"({"AlarmOut": -1})", 9, 255 }, { R"({"Record": 2.9})", 36, 2 },
        // Kept as the device sent it unless given (the sets before keep it).
        { R"({"c2CloudNotify": null})", 39, r[39] }, { R"({"c2CloudNotify": "remove"})", 39, r[39] },
        { R"({"c2CloudNotify": 1})", 39, 1 }, { R"({"SendEmail": "remove"})", 18, 0 }, // a missing key is 0
        { R"({"RecordChannel_EX": [0, 0, -1]})", 48, 0xFF },
        { R"({"RecordChannel_EX": [0, 0, 4294967295]})", 51, 0xFF },
        { R"({"RecordChannel": 4294967296.0})", 12, 0 }, // truncated to its low 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Json::Value data = all;
        const Json::Value change = parse(c.change);
        for (const auto& key : change.getMemberNames()) {
            if (change[key] == "remove")
                data[0].removeMember(key);
            else
                data[0][key] = change[key];
        }
        sdk.param_calls.clear();
        ASSERT_EQ(set(d, kAlarmIn, write(data).c_str()), vl_success);
        EXPECT_EQ(sent().at(0)[c.at], c.want);
    }
    // Values no field can take refuse the set before anything is sent.
    for (const char* bad : { R"([{"AlarmOut": "on"}])", R"([{"RecordChannel_EX": {"a": 1}}])",
             R"([{"AlarmOutManager": 5}])", R"([[1]])" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(d, kAlarmIn, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
}

TEST_F(AlarmTest, AlarmNewIOAnswersEveryInputOfEveryRecordInputMajor)
{
    device* d = device_with(3);
    std::vector<Bytes> records = records_of(kGroupSize, 2, 5);
    for (size_t r = 0; r < 2; ++r) {
        for (size_t q = 0; q < 3; ++q) {
            records[r][152 * q + 8] = uint8_t(10 * r + q); // "IoAlarmSet"
            records[r][152 * q + 48 + 32 * 2 + 31] = uint8_t(100 + 10 * r + q); // grid row 2, entry 31
            records[r][2864 + 256 * q + 255] = uint8_t(50 + 10 * r + q); // "LinkagePtzMode" [255]
        }
    }
    sdk.params[kGroups].records = records;
    Json::Value all = answer_of(d, kGroups);
    ASSERT_EQ(all.size(), 6u);
    // Element k: input k / 2 of record k % 2.
    for (Json::ArrayIndex k = 0; k < 6; ++k) {
        const unsigned q = k / 2, r = k % 2;
        SCOPED_TRACE(k);
        EXPECT_FALSE(all[k].isMember("ch"));
        EXPECT_EQ(all[k]["IoAlarmSet"].asUInt(), 10 * r + q);
        EXPECT_EQ(all[k]["AlarmOutManager"][2][31].asUInt(), 100 + 10 * r + q);
        EXPECT_EQ(all[k]["LinkagePtzMode"].size(), 256u);
        EXPECT_EQ(all[k]["LinkagePtzMode"][255].asUInt(), 50 + 10 * r + q);
        EXPECT_EQ(all[k]["RecordChannel"].size(), 32u);
    }

    // Back unchanged: byte for byte. A seventh element has no input to go
    // to; the sixth (input 2 of record 1) is written.
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kGroups, write(all).c_str()), vl_success);
    EXPECT_EQ(sent(), records);
    all[5]["Record"] = 7;
    all[5]["LinkagePtzPresetIndex"][3] = 300;
    Json::Value seventh = all[0];
    seventh["Record"] = 9;
    all.append(seventh);
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kGroups, write(all).c_str()), vl_success);
    const auto out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1][152 * 2 + 12], 7);
    EXPECT_EQ(out[1][560 + 256 * 2 + 3], 44) << "preset index 3 of input 2";
    EXPECT_EQ(out[0][12], records[0][12]) << "the seventh element is not applied";

    // No record held: the records are asked for first, then written.
    device* empty = device_with(3);
    sdk.param_calls.clear();
    EXPECT_EQ(set(empty, kGroups, write(all).c_str()), vl_success);
    EXPECT_EQ(calls("query").size(), 1u);
    EXPECT_EQ(sent(), out);
}

TEST_F(AlarmTest, MotionRegionFormFollowsEachChannelsAbilities)
{
    device* d = device_with(3);
    std::vector<Bytes> records = records_of(kMotionSize, 4, 3);
    records[1][222] = 4; // "MaxPonitNum"
    records[1][223] = 2; // "MaxRectNum"
    sdk.params[kMotion].records = records;

    // No status record yet: blocks everywhere.
    Json::Value all = answer_of(d, kMotion);
    ASSERT_EQ(all.size(), 4u);
    for (const auto& e : all) {
        EXPECT_EQ(e["BlockRegion"].size(), 200u);
        EXPECT_FALSE(e.isMember("RectRegion") || e.isMember("DetectArea"));
    }

    // Bit 30 wins over bit 8; bit 30 of another word says nothing; channel
    // 3 has no status record.
    channel_status({ kAreaBit | kRectBit, kAreaBit, kRectBit, 0 }, 0);
    EXPECT_TRUE(answer_of(d, kMotion)[0].isMember("BlockRegion")) << "abilities_arr[0] is not the word";
    channel_status({ kRectBit, kAreaBit | kRectBit, 0 });
    all = answer_of(d, kMotion);
    EXPECT_TRUE(all[0].isMember("RectRegion"));
    EXPECT_TRUE(all[1].isMember("DetectArea"));
    EXPECT_TRUE(all[2].isMember("BlockRegion"));
    EXPECT_TRUE(all[3].isMember("BlockRegion"));
    for (const auto& e : all) {
        const int keys = e.isMember("RectRegion") + e.isMember("DetectArea") + e.isMember("BlockRegion");
        EXPECT_EQ(keys, 1) << e["ch"];
    }
    const Json::Value& rect = all[0]["RectRegion"];
    EXPECT_EQ(rect["MotionNum"][0], records[0][72]);
    EXPECT_EQ(rect["Rect"][1]["w"].asInt(), int16_t(u16_of(records[0], 76 + 8 + 4)));
    EXPECT_EQ(rect["Sensitivities"][3], records[0][111]);
    const Json::Value& area = all[1]["DetectArea"];
    ASSERT_EQ(area["AreaCoordinates"].size(), 2u);
    EXPECT_EQ(area["AreaCoordinates"][1].size(), 4u);
    EXPECT_EQ(area["AreaCoordinates"][1][3]["y"].asUInt(), u16_of(records[1], 72 + 24 + 12 + 2));
    EXPECT_EQ(area["RectCurNum"].size(), 2u);
    EXPECT_EQ(area["Width"].asUInt(), u16_of(records[1], 224));

    // Passed back unchanged, every record goes out as it came.
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kMotion, write(all).c_str()), vl_success);
    EXPECT_EQ(sent(), records);

    // "RectCurNum" [1, 0]: area 0 from the JSON, area 1's points cleared.
    Json::Value data = all;
    data[1]["DetectArea"]["RectCurNum"] = parse("[1, 0]");
    data[1]["DetectArea"]["AreaCoordinates"][0][2]["x"] = 70000; // low 16 bits
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kMotion, write(data).c_str()), vl_success);
    Bytes out = sent().at(1);
    EXPECT_EQ(u16_of(out, 72 + 8), 70000u & 0xFFFF);
    for (size_t j = 0; j < 4; ++j)
        EXPECT_EQ(u16_of(out, 72 + 24 + 4 * j) | u16_of(out, 72 + 24 + 4 * j + 2), 0u) << j;
    EXPECT_EQ(out[72 + 24 + 16], records[1][72 + 24 + 16]) << "point 4 of area 1: not in the areas";

    // A short "RegionSetting" or "BlockRegion" writes what it gives; the
    // query-only keys change nothing.
    data = all;
    data[2]["RegionSetting"] = parse("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10]");
    data[2]["BlockRegion"] = parse("[11, 12, 13, 14, 15]");
    for (const char* key : { "MbRow", "MbCol", "Pirflag", "onlySDexit", "PageBit" })
        data[2][key] = 77;
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kMotion, write(data).c_str()), vl_success);
    out = sent().at(2);
    Bytes want = records[2];
    for (size_t j = 0; j < 10; ++j)
        want[20 + j] = uint8_t(j + 1);
    for (size_t j = 0; j < 5; ++j)
        want[72 + j] = uint8_t(11 + j);
    EXPECT_EQ(out, want);
}

TEST_F(AlarmTest, AMotionSetWithoutItsRegionSendsNothingAndKeepsNothing)
{
    device* d = device_with(3);
    const std::vector<Bytes> records = records_of(kMotionSize, 3, 7);
    sdk.params[kMotion].records = records;
    channel_status({ 0, kRectBit, kAreaBit });
    const Json::Value all = answer_of(d, kMotion);
    struct Case {
        size_t element;
        const char* key;
    };
    const Case cases[] = { { 0, "BlockRegion" }, { 1, "RectRegion" }, { 2, "DetectArea" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        for (bool null : { false, true }) {
            Json::Value data = all;
            data[0]["Sensitivity"] = 99; // before the element that stops the set
            if (null)
                data[Json::ArrayIndex(c.element)][c.key] = Json::Value();
            else
                data[Json::ArrayIndex(c.element)].removeMember(c.key);
            // Another region key does not stand in for the channel's own.
            data[Json::ArrayIndex(c.element)]
                [c.key == std::string("BlockRegion") ? "RectRegion" : "BlockRegion"]
                = all[0]["BlockRegion"];
            sdk.param_calls.clear();
            EXPECT_EQ(set(d, kMotion, write(data).c_str()), vl_fail);
            EXPECT_TRUE(calls("set").empty());
        }
    }
    // Nothing of those sets stayed: the records go out as queried.
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kMotion, "[]"), vl_success);
    EXPECT_EQ(sent(), records);

    // A status report between the query and the set changes the key the
    // set reads.
    channel_status({ kAreaBit, kRectBit, kAreaBit });
    sdk.param_calls.clear();
    EXPECT_EQ(set(d, kMotion, write(all).c_str()), vl_fail) << "element 0 has no \"DetectArea\"";
}

TEST_F(AlarmTest, MotionCountsPastTheRecordAreClampedToIt)
{
    device* d = device_with(3, 200);
    Bytes r = record_of(kMotionSize, 0, 1);
    r[222] = 200; // "MaxPonitNum"
    r[223] = 200; // "MaxRectNum"
    for (size_t k = 0; k < 6; ++k)
        r[216 + k] = 1;
    sdk.params[kMotion].records = { r };
    channel_status({ kAreaBit });
    Json::Value all = answer_of(d, kMotion);
    const Json::Value& area = all[0]["DetectArea"];
    EXPECT_EQ(area["MaxRectNum"], 200) << "as the device sent it";
    ASSERT_EQ(area["AreaCoordinates"].size(), 6u);
    EXPECT_EQ(area["AreaCoordinates"][5].size(), 6u);
    EXPECT_EQ(area["RectCurNum"].size(), 6u);
    EXPECT_EQ(all[0]["AlarmOutManager"].size(), 16u);

    // Surplus values in the set data are ignored.
    Json::Value& e = all[0];
    for (int j = 0; j < 300; ++j) {
        e["RegionSetting"][j] = 1;
        e["AlarmOutManager"][j] = 2;
    }
    for (int k = 0; k < 10; ++k) {
        e["DetectArea"]["RectCurNum"][k] = 3;
        for (int j = 0; j < 10; ++j)
            e["DetectArea"]["AreaCoordinates"][k][j] = parse(R"({"x": 5, "y": 6})");
    }
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kMotion, write(all).c_str()), vl_success);
    const Bytes out = sent().at(0);
    EXPECT_EQ(out[51], 1);
    EXPECT_EQ(out[52], r[52]) << "MbRow after RegionSetting";
    EXPECT_EQ(out[71], 2);
    EXPECT_EQ(out[221], 3);
    EXPECT_EQ(out[222], 200);
    EXPECT_EQ(u16_of(out, 72 + 24 * 5 + 4 * 5), 5u);
    EXPECT_EQ(out[228], r[228]) << "the kept bytes after the areas";
    EXPECT_EQ(out[271], r[271]);

    // A block region of more than 200 values stops at the area's end.
    channel_status({ 0 });
    all = answer_of(d, kMotion);
    for (int j = 0; j < 260; ++j)
        all[0]["BlockRegion"][j] = 9;
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kMotion, write(all).c_str()), vl_success);
    EXPECT_EQ(sent().at(0)[271], 9);
    EXPECT_EQ(sent().at(0)[272], r[272]);
}

TEST_F(AlarmTest, OneMotionChannelIsRefreshedAndAnswered)
{
    device* d = device_with(3, 1, 48);
    std::vector<Bytes> records = records_of(kMotionSize, 48, 2);
    sdk.params[kMotion].records = records;
    ASSERT_EQ(answer_of(d, kMotion).size(), 48u);

    // Channel 40's record, as the device sends it again, changed: record
    // 40 alone is replaced.
    Bytes again = records[40];
    again[8] = 99;
    sdk.params[kMotion].channel_reply = std::vector<Bytes> { again };
    channel_status(std::vector<uint32_t>(48, kRectBit));
    sdk.param_calls.clear();
    const Json::Value one = answer_of(d, kMotion, 40);
    EXPECT_EQ(one["ch"], 40);
    EXPECT_EQ(one["Sensitivity"], 99);
    EXPECT_TRUE(one.isMember("RectRegion"));
    EXPECT_EQ(one["AlarmOutManager"].size(), 1u);
    ASSERT_EQ(calls("query").size(), 1u);
    EXPECT_EQ(calls("query")[0].selector[1], 1u << 8) << "channel 40 is bit 8 of word 1";
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kMotion, "[]"), vl_success);
    records[40] = again;
    EXPECT_EQ(sent(), records);

    sdk.params[kMotion].result = 0;
    EXPECT_EQ(query(d, kMotion, 3).first, vl_fail);
    sdk.params[kMotion].result = 2;
    EXPECT_EQ(query(d, kMotion, 3).first, vl_no_right);
    // AlarmIO and AlarmNewIO answer no single channel.
    EXPECT_EQ(query(d, kAlarmIn, 0).first, vl_fail);
    EXPECT_EQ(query(d, kGroups, 0).first, vl_fail);
}

TEST_F(AlarmTest, ChannelStatusesArrivingWhileMotionIsQueried)
{
    // The device's status reports replace the channel records on the
    // network SDK's thread while the caller's queries read them; the
    // sanitizer builds see any unguarded read.
    device* d = device_with(3, 2, 16);
    sdk.params[kMotion].records = records_of(kMotionSize, 16);
    std::atomic<bool> stop { false };
    std::thread device_thread([&] {
        uint32_t round = 0;
        while (!stop.load()) {
            const uint32_t word = round % 3 == 0 ? kAreaBit : round % 3 == 1 ? kRectBit : 0;
            channel_status(std::vector<uint32_t>(1 + round % 16, word));
            ++round;
        }
    });
    int answered = 0;
    for (int i = 0; i < 200; ++i) {
        const auto [result, text] = query(d, kMotion, i % 2 ? 5 : 1000);
        answered += result == vl_success;
        if (i % 10 == 0)
            set(d, kMotion, text.c_str());
    }
    stop = true;
    device_thread.join();
    EXPECT_EQ(answered, 200);
}
