// The PIR (723) and flood-light (838) pages through vl_query_param and
// vl_set_param, with the fake network SDK.
#include "param_test_fixture.h"
#include "params/PirFloodParams.h"

#include <gtest/gtest.h>
#include <json/json.h>

using namespace param_test;

namespace
{

// Checks the PIR and flood-light pages end to end against the fake network SDK. Each test loads
// byte records into `sdk.params`, reads them as JSON with `answer_of`, edits that answer, sets it
// back and compares the record bytes the fake received (`sent`) with the record it expects. `Page`
// holds the offsets of each page's "MbRow" byte and region, so one region test covers both pages.
constexpr int kPir = VLNET_PARAM_PIR;
constexpr int kFlood = VLNET_PARAM_FLOOD_LIGHT;
constexpr size_t kPirSize = VLNET_PARAM_PIR_SIZE;
constexpr size_t kFloodSize = VLNET_PARAM_FLOOD_LIGHT_SIZE;

// Where each page keeps "MbRow" and its 200-byte region.
struct Page {
    int message;
    size_t size;
    size_t rows;
    size_t region;
};
// PIR keeps "MbRow" at byte 52 and its region at 72; the flood page keeps them at 13 and 400.
const Page kPirPage { kPir, kPirSize, 52, 72 };
const Page kFloodPage { kFlood, kFloodSize, 13, 400 };

// The step of the byte pattern of this file's records (record_of).
constexpr unsigned kStep = 11;

class PirFloodTest : public LibraryParamTest
{
protected:
    // The output count goes into the fake before `make_device` logs in. The tests below then
    // expect 16 "AlarmOutManager" entries for 17 outputs, and 1 for 1.
    device* device_with_outputs(int outputs)
    {
        sdk.dev.alarm_out_num = uint8_t(outputs);
        device* d = make_device();
        sdk.status(101);
        return d;
    }
};

} // namespace

TEST(PirFloodTables, FitTheirRecords)
{
    EXPECT_TRUE(vlparam::fits(kAlarmPirFields, kPirSize));
    EXPECT_TRUE(vlparam::fits(kFloodLightFields, kFloodSize));
    // Every byte value is tried: only rows 200 to 202 read the region as rectangles.
    for (int row = 0; row < 256; ++row)
        EXPECT_EQ(RegionRowsSelectRects(uint8_t(row)), row >= 200 && row <= 202) << row;
}

TEST_F(PirFloodTest, BothRegionReadingsAreAnsweredAndTheCachedRowsChooseTheOneASetReads)
{
    struct Case {
        Page page;
        uint8_t rows; // "MbRow" as the device sent it
        bool rects; // the set reads "RectRegion"
    };
    const Case cases[] = {
        { kPirPage, 201, true }, { kPirPage, 16, false }, { kPirPage, 200, true }, { kPirPage, 202, true },
        { kPirPage, 203, false }, { kFloodPage, 200, true }, { kFloodPage, 16, false },
        { kFloodPage, 201, true }, // the flood page selects as the PIR page does
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page.message) + " with MbRow " + std::to_string(c.rows));
        Bytes r = record_of(c.page.size, 0, 3, kStep);
        // The cached "MbRow" byte, not the data's, decides which reading a later set takes.
        r[c.page.rows] = c.rows;
        sdk.params[c.page.message].records = { r };
        const Json::Value all = answer_of(dev, c.page.message);
        ASSERT_EQ(all.size(), 1u);
        const Json::Value& e = all[0];
        ASSERT_EQ(e["BlockRegion"].size(), 200u);
        // The same 200 bytes are answered both ways, so MotionNum's four bytes are the first four
        // block bytes.
        for (Json::ArrayIndex k = 0; k < 4; ++k)
            EXPECT_EQ(e["RectRegion"]["MotionNum"][k], e["BlockRegion"][k]) << k;
        // The rectangles follow the 4-byte MotionNum at 8 bytes each, with h at 6: rect 3's h is
        // at region + 4 + 24 + 6. Sensitivities follow at 36, so entry 2 is at 38.
        EXPECT_EQ(e["RectRegion"]["Rect"][3]["h"].asInt(), int16_t(u16_of(r, c.page.region + 4 + 24 + 6)));
        EXPECT_EQ(e["RectRegion"]["Sensitivities"][2], r[c.page.region + 38]);
        EXPECT_EQ(e["MbRow"], c.rows);

        // Both given, each different from the record; "MbRow" and "MbCol"
        // in the data change nothing.
        Json::Value data = all;
        for (Json::ArrayIndex j = 0; j < 200; ++j)
            data[0]["BlockRegion"][j] = 9;
        data[0]["RectRegion"]["MotionNum"] = parse("[1, 2, 3, 4]");
        data[0]["RectRegion"]["Rect"][1]["w"] = -2;
        data[0]["MbRow"] = c.rects ? 16 : 201;
        data[0]["MbCol"] = 99;
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, c.page.message, write(data).c_str()), vl_success);
        Bytes out = sent().at(0);
        EXPECT_EQ(out[c.page.rows], c.rows);
        EXPECT_EQ(out[c.page.rows + 1], r[c.page.rows + 1]);
        Bytes want(r.begin() + long(c.page.region), r.begin() + long(c.page.region + 200));
        if (c.rects) {
            for (size_t k = 0; k < 4; ++k)
                want[k] = uint8_t(k + 1);
            want[4 + 8 + 4] = 0xFE;
            want[4 + 8 + 5] = 0xFF;
        } else {
            std::fill(want.begin(), want.end(), 9);
        }
        EXPECT_EQ(Bytes(out.begin() + long(c.page.region), out.begin() + long(c.page.region + 200)), want);

        // Without the key it reads: rectangles become zeros, blocks stay as
        // the set before left them.
        const Bytes before = out;
        data = all;
        data[0].removeMember(c.rects ? "RectRegion" : "BlockRegion");
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, c.page.message, write(data).c_str()), vl_success);
        out = sent().at(0);
        want.assign(before.begin() + long(c.page.region), before.begin() + long(c.page.region + 200));
        if (c.rects)
            std::fill(want.begin(), want.begin() + 40, 0);
        EXPECT_EQ(Bytes(out.begin() + long(c.page.region), out.begin() + long(c.page.region + 200)), want);
        sdk.params.clear();
    }
}

TEST_F(PirFloodTest, PirWritesWhatItIsGivenWithinEachField)
{
    device* d = device_with_outputs(17);
    Bytes r = record_of(kPirSize, 0, 5, kStep);
    // 16 here selects the block reading (not 200 to 202).
    r[52] = 16; // blocks
    sdk.params[kPir].records = { r, record_of(kPirSize, 1, 50, kStep) };
    Json::Value all = answer_of(d, kPir);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["PIRFlag"], r[280]);
    EXPECT_EQ(all[0]["AlarmOutManager"].size(), 16u);
    ASSERT_EQ(all[0]["DetectArea"].size(), 8u);
    // Points are 4 bytes each from byte 440, x then y, so point 7's y is at 440 + 28 + 2.
    EXPECT_EQ(all[0]["DetectArea"][7]["y"].asUInt(), u16_of(r, 440 + 28 + 2));
    EXPECT_EQ(all[0]["AlarmOutManagerEx"].size(), 3u);
    EXPECT_EQ(all[0]["RecordChannel_EX"].size(), 8u);

    // Passed back unchanged: byte for byte.
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kPir, write(all).c_str()), vl_success);
    EXPECT_EQ(sent().at(0), r);

    // Three points keep points 3 to 7; the answered-only keys change
    // nothing; arrays longer than their fields stop at the field's end.
    Json::Value data = all;
    data[0]["DetectArea"] = parse(R"([{"x": 1, "y": 2}, {"x": 70000}, null])");
    data[0]["PIRFlag"] = 9;
    data[0]["MbCol"] = 9;
    for (Json::ArrayIndex j = 0; j < 300; ++j) {
        data[1]["BlockRegion"][j] = 7;
        data[1]["RegionSetting"][j] = 6;
        data[1]["AlarmOutManager"][j] = 5;
    }
    for (Json::ArrayIndex j = 0; j < 12; ++j)
        data[1]["DetectArea"][j] = parse(R"({"x": 4, "y": 4})");
    sdk.param_calls.clear();
    ASSERT_EQ(set(d, kPir, write(data).c_str()), vl_success);
    const auto out = sent();
    Bytes want = r;
    // {"x": 1, "y": 2} gives 01 00 02 00. For x, 70000 is 0x11170 and keeps its low 16 bits,
    // 0x1170. The missing y and the null point write zeros, and points 3 to 7 keep their bytes.
    const uint8_t points[] = { 1, 0, 2, 0, 0x70, 0x11, 0, 0, 0, 0, 0, 0 };
    std::copy(std::begin(points), std::end(points), want.begin() + 440);
    EXPECT_EQ(out.at(0), want);
    const Bytes& second = out.at(1);
    const Bytes r1 = record_of(kPirSize, 1, 50, kStep);
    // The 300-entry arrays stop at each field's last byte: RegionSetting at 51, AlarmOutManager at
    // 71, the region at 72 + 199.
    EXPECT_EQ(second[51], 6);
    EXPECT_EQ(second[52], r1[52]) << "MbRow after RegionSetting";
    EXPECT_EQ(second[71], 5);
    EXPECT_EQ(second[72 + 199], 7);
    EXPECT_EQ(second[272], r1[272]) << "FtpLink after the region";
    EXPECT_EQ(u16_of(second, 440 + 28), 4u);
    EXPECT_EQ(second.size(), kPirSize);

    // Values the fields cannot take refuse the set before anything goes.
    for (const char* bad :
        { R"([{"DetectArea": {"x": 1}}])", R"([{"DetectArea": [5]}])", R"([{"DetectArea": [{"x": "a"}]}])",
            R"([{"BlockRegion": "all"}])", R"([{"MbRow": 16, "BlockRegion": [1, "a"]}])" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(d, kPir, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
}

TEST_F(PirFloodTest, PirAnswersOneChannelRefreshedAndItsOutputs)
{
    device* d = device_with_outputs(1);
    std::vector<Bytes> records = { record_of(kPirSize, 0, 1, kStep), record_of(kPirSize, 1, 2, kStep),
        record_of(kPirSize, 2, 3, kStep) };
    sdk.params[kPir].records = records;
    ASSERT_EQ(answer_of(d, kPir).size(), 3u);
    Bytes again = records[2];
    again[8] = 99;
    // Only a one-channel query gets this reply; marker byte 8 answers as "Sensitivity".
    sdk.params[kPir].channel_reply = std::vector<Bytes> { again };
    sdk.param_calls.clear();
    const Json::Value one = answer_of(d, kPir, 2);
    EXPECT_EQ(one["ch"], 2);
    EXPECT_EQ(one["Sensitivity"], 99);
    EXPECT_EQ(one["AlarmOutManager"].size(), 1u);
    ASSERT_EQ(calls("query").size(), 1u);
    // The refresh asks for channel 2 alone, by its mask bit 1 << 2.
    EXPECT_EQ(calls("query")[0].selector[0], 1u << 2);
    sdk.param_calls.clear();
    // An empty set sends the cached records, channel 2 as the refresh left it.
    ASSERT_EQ(set(d, kPir, "[]"), vl_success);
    records[2] = again;
    EXPECT_EQ(sent(), records);

    // Only three records are cached, so channel 3 fails without a query.
    EXPECT_EQ(query(d, kPir, 3).first, vl_fail) << "a channel the records do not hold";
    // The fake's result 0 maps to vl_fail and 2 to vl_no_right.
    sdk.params[kPir].result = 0;
    EXPECT_EQ(query(d, kPir, 1).first, vl_fail);
    sdk.params[kPir].result = 2;
    EXPECT_EQ(query(d, kPir, 1).first, vl_no_right);
}

TEST_F(PirFloodTest, TheFloodScheduleCountsBitZeroAndASetLeavesOnlyZerosAndOnes)
{
    Bytes r = record_of(kFloodSize, 0, 8, kStep);
    for (size_t j = 0; j < 48; ++j) {
        // The schedule is 48 slot bytes per day from byte 16. Only bit 0 counts, so day 0's 2s are
        // all off. Day 1's 3s in slots 0 to 3 answer FloodLo 15.
        r[16 + j] = 2; // day 0: bit 0 clear everywhere
        r[16 + 48 + j] = j < 4 ? 3 : 0xFE; // day 1: slots 0 to 3
    }
    r[13] = 16;
    sdk.params[kFlood].records = { r };
    const Json::Value all = answer_of(dev, kFlood);
    ASSERT_EQ(all.size(), 1u);
    const Json::Value& e = all[0];
    EXPECT_EQ(e["Flood"][0], parse(R"({"FloodHi": 0, "FloodLo": 0})"));
    EXPECT_EQ(e["Flood"][1], parse(R"({"FloodHi": 0, "FloodLo": 15})"));
    EXPECT_EQ(e["Flood"].size(), 7u);
    for (const char* key : { "BrightTime", "FloodLightMode", "FloodLightValue", "FloodLightSwitch",
             "StrobeFrequency", "Sensitivity", "AlarmOutTime", "RecordDelayTime", "EmailLink", "RecordSwitch",
             "AlarmOut", "SensitivityExNight", "loudAlarmLink", "SirenSwitch", "SirenValue", "SirenTime",
             "ColorImageCtrl", "PageBit", "WirelessLightMode", "HideBit" })
        EXPECT_TRUE(e.isMember(key)) << key;
    EXPECT_EQ(e["SirenTime"], r[609]);
    EXPECT_EQ(e["HideBit"], r[617]);

    // Its own answer back: the slot bytes become 0 or 1, nothing else
    // changes. A missing day clears its slots.
    Json::Value data = all;
    // Days 2 to 6 are dropped, so their slots are written as zeros.
    data[0]["Flood"].resize(2);
    // 300 keeps its low byte: 300 - 256 = 44 at byte 608.
    data[0]["SirenValue"] = 300;
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kFlood, write(data).c_str()), vl_success);
    const Bytes out = sent().at(0);
    Bytes want = r;
    for (size_t at = 16; at < 16 + 7 * 48; ++at)
        want[at] = at >= 64 && at < 68 ? 1 : 0;
    want[608] = 44;
    EXPECT_EQ(out, want) << "bytes 352 to 399 and the region as they came";
}
