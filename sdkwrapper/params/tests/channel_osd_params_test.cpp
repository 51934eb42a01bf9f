// The OSD of each channel (message 573) through vl_query_param and
// vl_set_param, with the fake network SDK.
#include "param_test_fixture.h"
#include "params/ChannelOsdParams.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

constexpr int kOsd = VLNET_PARAM_OSD;
constexpr size_t kOsdSize = VLNET_PARAM_OSD_SIZE;

// An OSD record of `channel`: every byte from 8 a pattern of small
// numbers, the texts set, byte 58 `modes`.
Bytes osd_record(int channel, uint8_t modes)
{
    // The record is kOsdSize bytes of zeros at first; the loop below starts at byte 8, so bytes 0
    // to 7 hold only what put_size_and_mask writes.
    Bytes r(kOsdSize);
    for (size_t i = 8; i < r.size(); ++i)
        r[i] = uint8_t((i * 7 + size_t(channel)) % 200);
    put_size_and_mask(r, ChannelMaskWord(channel));
    auto text = [&](size_t at, size_t width, const std::string& t) {
        // The field is zeroed before the copy, so a text shorter than its width ends in NULs; the
        // text's length is not checked against the width.
        std::memset(r.data() + at, 0, width);
        std::memcpy(r.data() + at, t.data(), t.size());
    };
    text(16, 40, "Gate " + std::to_string(channel));
    text(72, 128, "New name");
    text(216, 40, "Second");
    // Eleven rows of 64 bytes from 264 end at 968, the byte the test reads as
    // ShowMulitRowOsdEnable; nine rows from 976 end at 1552, where ColorArr begins.
    for (size_t k = 0; k < 11; ++k)
        text(264 + 64 * k, 64, "row " + std::to_string(k));
    for (size_t k = 0; k < 9; ++k)
        text(976 + 64 * k, 64, "second row " + std::to_string(k));
    // Byte 58 is written after the pattern. The tests read TimeMode from its low nibble and
    // DateMode from its high one, so 0x21 answers TimeMode 1 and DateMode 2.
    r[58] = modes;
    return r;
}

class ChannelOsdTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        // The fake device lists two channels, with modes 0x21 and 0x10.
        sdk.params[kOsd].records = { osd_record(0, 0x21), osd_record(1, 0x10) };
    }
    // Queries the whole page and parses the answer; the tests below call it before a set, so the
    // page holds the device's records.
    Json::Value listed()
    {
        const auto [result, answer] = query(dev, kOsd);
        EXPECT_EQ(result, vl_success);
        return json(answer);
    }
};

} // namespace

TEST_F(ChannelOsdTest, EveryChannelAnswersItsKeysWithBothModesOfByte58)
{
    const Json::Value all = listed();
    ASSERT_EQ(all.size(), 2u);
    const Json::Value& e = all[0];
    EXPECT_EQ(e.size(), 39u) << e;
    EXPECT_EQ(e["TimeMode"], 1);
    EXPECT_EQ(e["DateMode"], 2);
    EXPECT_EQ(all[1]["TimeMode"], 0);
    EXPECT_EQ(all[1]["DateMode"], 1);
    EXPECT_EQ(e["ChnName"], "Gate 0");
    EXPECT_EQ(e["NewChName"], "New name");
    EXPECT_EQ(e["ChnName2"], "Second");
    ASSERT_EQ(e["MulitRowOsdContent"].size(), 11u);
    EXPECT_EQ(e["MulitRowOsdContent"][10], "row 10");
    ASSERT_EQ(e["MulitRowOsdContent2"].size(), 9u);
    EXPECT_EQ(e["MulitRowOsdContent2"][8], "second row 8");
    const Bytes r = osd_record(0, 0x21);
    // This is the little-endian 16-bit value of bytes 8 and 9; for channel 0 it is 56 | 63 << 8 =
    // 16184.
    EXPECT_EQ(e["ChnNamePos_X"], r[8] | r[9] << 8);
    EXPECT_EQ(e["MulitRowOsdPosY"].asUInt(), u32_at(r, 260));
    EXPECT_EQ(e["signalStrength"], r[71]);
    EXPECT_EQ(e["ShowMulitRowOsdEnable"], r[968]);
    ASSERT_EQ(e["ColorArr"].size(), 4u);
    // ColorArr has four groups of four bytes from 1552, so [3][2] is byte 1552 + 3*4 + 2.
    EXPECT_EQ(e["ColorArr"][3][2], r[1552 + 14]);
}

TEST_F(ChannelOsdTest, ASetWritesEveryKeyAndKeepsWhatItMustNotTouch)
{
    listed();
    const std::string name40(40, 'N');
    // The first element carries a name that fills its 40-byte field, three of the eleven rows and
    // out-of-range numbers. The second element names only three keys, with signalStrength null.
    const std::string data = R"([{"TimeMode": 3, "DateMode": 18, "ChnName": ")" + name40
        + R"(", "MulitRowOsdContent": ["a", "b", "c"], "ColorArr": [[1,2,3,4],[5,6,7,8],[9,10,11,12],[13,14,15,16]],
            "NewNameFlag": 9, "ShowMulitRowOsdEnable": 9, "ChnNamePos_X": 65537, "MulitRowOsdPosX": 4294967295},
           {"signalStrength": null, "ShowLiveFpsFlag": 5, "TimeMode": 1}])";
    // The calls are cleared so that sent() holds only the records of this set.
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kOsd, data.c_str()), vl_success);
    const std::vector<Bytes> s = sent();
    ASSERT_EQ(s.size(), 2u);
    const Bytes& r = s[0];
    const Bytes before = osd_record(0, 0x21);
    EXPECT_EQ(u32_at(r, 0), kOsdSize);
    // 3 fits in the low nibble; 18 is 0x12, whose low nibble 2 goes into the high nibble, which
    // gives 0x23.
    EXPECT_EQ(r[58], 0x23) << "the low nibbles of 3 and 18";
    EXPECT_EQ(Bytes(r.begin() + 16, r.begin() + 56), Bytes(40, 'N')) << "40 characters, no NUL";
    // Rows past the three given are zeroed whole, as is every line of the second block, which the
    // data leaves out.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 264 + 64 * 2)), "c");
    for (size_t k = 3; k < 11; ++k)
        EXPECT_EQ(Bytes(r.begin() + long(264 + 64 * k), r.begin() + long(264 + 64 * (k + 1))), Bytes(64, 0))
            << k;
    for (size_t k = 0; k < 9; ++k)
        EXPECT_EQ(r[976 + 64 * k], 0) << "no second block: its lines cleared";
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(r[1552 + i], i + 1);
    EXPECT_EQ(r[59], 0) << "no \"FlickerCtrl\": 0";
    EXPECT_EQ(r[71], before[71]) << "no \"signalStrength\": kept";
    EXPECT_EQ(r[70], before[70]) << "no \"ShowLiveFpsFlag\": kept";
    for (size_t at : { 65, 66, 67, 68, 968 })
        EXPECT_EQ(r[at], before[at]) << at << ": the device's, never written";
    // 65537 is 0x10001, so the 16-bit field keeps 1 in byte 8 and 0 in byte 9.
    EXPECT_EQ(r[8], 1);
    EXPECT_EQ(r[9], 0) << "the low 16 bits of 65537";
    EXPECT_EQ(u32_at(r, 256), 0xFFFFFFFFu);
    // Everything after the 16 colour bytes is the device's own.
    EXPECT_EQ(Bytes(r.begin() + 1568, r.end()), Bytes(before.begin() + 1568, before.end()));
    EXPECT_EQ(s[1][58], 0x01) << "no \"DateMode\": 0, as any missing key";
    EXPECT_EQ(s[1][71], osd_record(1, 0)[71]) << "null: kept";
    EXPECT_EQ(s[1][70], 5);

    // The device's records are what was sent: a set of nothing sends them
    // again, and the answer of the kept record reads the same name back.
    sdk.param_calls.clear();
    // A set of "[]" sends the kept records unchanged.
    ASSERT_EQ(set(dev, kOsd, "[]"), vl_success);
    EXPECT_EQ(sent(), s);
    sdk.params[kOsd].records = s;
    EXPECT_EQ(listed()[0]["ChnName"], name40);
}

TEST_F(ChannelOsdTest, RefusalsAndOneChannel)
{
    listed();
    // Each malformed document is refused before any set call goes out.
    for (const char* data : { R"([{"ColorArr": 5}])", R"([{"ColorArr": [[1, "x"]]}])", R"([{"ChnName": 5}])",
             R"([{"MulitRowOsdContent": "a"}])", R"([{"TimeMode": "1"}])", "null", "[" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kOsd, data), vl_fail) << data;
        EXPECT_TRUE(calls("set").empty()) << data;
    }
    sdk.params[kOsd].set_result = 2;
    EXPECT_EQ(set(dev, kOsd, "[]"), vl_no_right);

    // The factory copy refused is "no_right" too.
    sdk.defaults[kOsd].result = 2;
    // Type 1200 asks for the factory copy: a device result of 2 answers vl_no_right and a result
    // of 0 answers vl_fail.
    EXPECT_EQ(query(dev, kOsd, 1200).first, vl_no_right);
    sdk.defaults[kOsd].result = 0;
    EXPECT_EQ(query(dev, kOsd, 1200).first, vl_fail);

    // One channel: refreshed by the record's mask word.
    sdk.params[kOsd].records = { osd_record(0, 0x21), osd_record(1, 0x10) };
    listed();
    // The channel query takes this reply; modes 0x01 give TimeMode 1 and DateMode 0.
    sdk.params[kOsd].channel_reply = std::vector<Bytes> { osd_record(1, 0x01) };
    const auto [result, answer] = query(dev, kOsd, 1);
    ASSERT_EQ(result, vl_success);
    const Json::Value one = json(answer);
    EXPECT_EQ(one["ch"], 1);
    EXPECT_EQ(one["TimeMode"], 1);
    EXPECT_EQ(one["DateMode"], 0);
    EXPECT_EQ(query(dev, kOsd, 2).first, vl_fail) << "a channel the device's list lacks";
}

TEST(ChannelOsdTable, FitsTheRecord)
{
    // fits checks that every field of the table lies inside the record's size.
    EXPECT_TRUE(vlparam::fits(kChLiveFields, VLNET_PARAM_OSD_SIZE));
}
