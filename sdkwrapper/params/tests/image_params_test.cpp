// The image settings of each channel (message 508) and the player
// library's play volume through vl_query_param and vl_set_param, with the
// fake network SDK and the VLPlay stand-in.
#include "param_test_fixture.h"
#include "params/ImageParams.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

constexpr int kImage = VLNET_PARAM_IMAGE;
constexpr size_t kImageSize = VLNET_PARAM_IMAGE_SIZE;

// An image record of `channel`: every byte from 8 a pattern of the channel,
// byte 14 and 15 as given, the sun times 6:30:17 and 18:45:33.
Bytes image_record(int channel, uint8_t b14 = 0x49, uint8_t b15 = 0xA1)
{
    Bytes r(kImageSize);
    for (size_t i = 8; i < r.size(); ++i)
        r[i] = uint8_t((i * 3 + size_t(channel) * 41) % 200 + 1);
    put_size_and_mask(r, ChannelMaskWord(channel));
    r[14] = b14;
    r[15] = b15;
    r[88] = 6;
    r[89] = 30;
    r[90] = 17;
    r[92] = 18;
    r[93] = 45;
    r[94] = 33;
    return r;
}

class ImageTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        VLPlayTestReset();
        for (int c = 0; c < 8; ++c)
            sdk.params[kImage].records.push_back(image_record(c));
    }
    void TearDown() override
    {
        VLPlayTestReset();
        ParamTest::TearDown();
    }
    Json::Value one_channel(int channel)
    {
        const auto [result, answer] = query(dev, kImage, channel);
        EXPECT_EQ(result, vl_success);
        return result == vl_success ? json(answer) : Json::Value();
    }
    int set_channel(int channel, const std::string& data) { return set(dev, kImage, data.c_str(), channel); }
};

} // namespace

TEST_F(ImageTest, EveryChannelAnswersBothProfilesAndTheSunTimes)
{
    const auto [result, answer] = query(dev, kImage);
    ASSERT_EQ(result, vl_success);
    const Json::Value all = json(answer);
    ASSERT_EQ(all.size(), 8u);
    const Json::Value& e = all[3];
    const Bytes r = image_record(3);
    EXPECT_EQ(e.size(), 15u) << e;
    EXPECT_FALSE(e.isMember("ch"));
    EXPECT_FALSE(e.isMember("ColorMode"));
    EXPECT_FALSE(e.isMember("sound"));
    const std::pair<const char*, size_t> bytes[] = { { "Chroma", 8 }, { "Brightness", 9 }, { "contrast", 10 },
        { "saturation", 11 }, { "Sharpness", 13 }, { "Gamma", 16 }, { "Chroma2", 17 }, { "Brightness2", 18 },
        { "contrast2", 19 }, { "saturation2", 20 }, { "Sharpness2", 21 } };
    for (const auto& [key, at] : bytes)
        EXPECT_EQ(e[key].asUInt(), r[at]) << key;
    EXPECT_EQ(e["DisplayRule"], 2) << "bits 2-5 of 0x49";
    EXPECT_EQ(e["ShowDefault"], 1);
    EXPECT_EQ(e["SunRiseTime"], json(R"({"Hour": 6, "Minute": 30, "Second": 17})"));
    EXPECT_EQ(e["SunSetTime"], json(R"({"Hour": 18, "Minute": 45, "Second": 33})"));

    // The factory copy: its own request, and "no_right" when refused.
    sdk.params.clear();
    sdk.param_calls.clear();
    sdk.defaults[kImage].records = { image_record(0) };
    ASSERT_EQ(query(dev, kImage, 1200).first, vl_success);
    ASSERT_EQ(calls("default").size(), 1u);
    EXPECT_EQ(calls("default")[0].kind, VLNET_FACTORY_DEFAULTS);
    EXPECT_EQ(calls("default")[0].selector, std::vector<uint32_t>(8, 0xFFFFFFFFu));
    sdk.defaults[kImage].result = 2;
    EXPECT_EQ(query(dev, kImage, 1200).first, vl_no_right);
    sdk.defaults[kImage].result = 0;
    EXPECT_EQ(query(dev, kImage, 1200).first, vl_fail);
}

TEST_F(ImageTest, OneChannelAnswersTheFirstProfileByteFourteenAndTheVolume)
{
    struct Case {
        uint8_t b14;
        int colour_mode, display_rule, show_default;
    };
    for (const Case& c : { Case { 0x7F, 3, 15, 1 }, Case { 0x80, 0, 0, 0 }, Case { 0x49, 1, 2, 1 } }) {
        sdk.params[kImage].channel_reply = std::vector<Bytes> { image_record(2, c.b14) };
        sdk.param_calls.clear();
        const Json::Value one = one_channel(2);
        EXPECT_EQ(one.size(), 10u) << one;
        EXPECT_EQ(one["ColorMode"], c.colour_mode) << int(c.b14);
        EXPECT_EQ(one["DisplayRule"], c.display_rule) << int(c.b14);
        EXPECT_EQ(one["ShowDefault"], c.show_default) << int(c.b14);
        EXPECT_EQ(one["sound"], 50) << "the player library's volume";
        EXPECT_EQ(one["Brightness"].asUInt(), image_record(2)[9]);
        EXPECT_EQ(one["Gamma"].asUInt(), image_record(2)[16]);
        for (const char* absent : { "ch", "chn", "Chroma2", "Brightness2", "SunRiseTime", "SunSetTime" })
            EXPECT_FALSE(one.isMember(absent)) << absent;
        const auto q = calls("query");
        ASSERT_EQ(q.size(), 1u);
        std::vector<uint32_t> selector(8, 0);
        selector[0] = 1u << 2;
        EXPECT_EQ(q[0].selector, selector);
        EXPECT_EQ(q[0].record_size, int(kImageSize));
    }

    sdk.params[kImage].channel_reply.reset();
    sdk.params[kImage].result = 2;
    EXPECT_EQ(query(dev, kImage, 2).first, vl_no_right);
    sdk.params[kImage].result = 0;
    EXPECT_EQ(query(dev, kImage, 2).first, vl_fail);
    sdk.params[kImage].result = 1;
    EXPECT_EQ(query(dev, kImage, 20).first, vl_fail) << "answered, but no record of the channel";
}

TEST_F(ImageTest, OneChannelSetWritesTheValueItsKeyChooses)
{
    // Every value of the data differs from the record's; the keys of the
    // other cases ride along and must be ignored.
    const std::string values = R"("Brightness": 201, "contrast": 202, "saturation": 203, "Chroma": 204,
        "Sharpness": 207, "LoadBalancing": 6, "Gamma": 209, "ColorBright2": 210, "Brightness2": 250,
        "contrast2": 211, "saturation2": 212, "Chroma2": 213, "Sharpness2": 214, "sound": 30,
        "SunRiseTime": {"Hour": 7, "Minute": 5}, "SunSetTime": {"Hour": 19, "Minute": 55})";
    struct Case {
        int key;
        int at; // the byte written, -1 for none
        int value;
    };
    const Case cases[] = { { 1, 9, 201 }, { 2, 10, 202 }, { 3, 11, 203 }, { 4, 8, 204 }, { 5, -1, 0 },
        { 6, 12, 1 }, { 7, 13, 207 }, { 8, 15, 0xA2 }, { 9, 16, 209 }, { 10, 18, 210 }, { 11, 19, 211 },
        { 12, 20, 212 }, { 13, 17, 213 }, { 14, 21, 214 }, { 0, -1, 0 }, { 15, -1, 0 }, { -1, -1, 0 } };
    for (const Case& c : cases) {
        const Bytes before = image_record(2);
        sdk.params[kImage].channel_reply = std::vector<Bytes> { before };
        one_channel(2);
        sdk.param_calls.clear();
        ASSERT_EQ(set_channel(2, R"({"key": )" + std::to_string(c.key) + ", " + values + "}"), vl_success)
            << c.key;
        const auto s = calls("set");
        ASSERT_EQ(s.size(), 1u) << c.key;
        ASSERT_EQ(s[0].records.size(), 1u);
        EXPECT_EQ(s[0].command, kImage);
        Bytes want = before;
        want[12] = 0;
        if (c.at >= 0)
            want[size_t(c.at)] = uint8_t(c.value);
        want[88] = 7;
        want[89] = 5;
        want[92] = 19;
        want[93] = 55;
        EXPECT_EQ(s[0].records[0], want) << "key " << c.key;
    }
    EXPECT_EQ(VLPlayGetPlayVolume(), 30) << "key 5 set the volume";
}

TEST_F(ImageTest, KeyFiveSetsThePlayVolumeAndStillSendsTheRecord)
{
    one_channel(1);
    sdk.param_calls.clear();
    ASSERT_EQ(set_channel(1, R"({"key": 5, "sound": 40})"), vl_success);
    EXPECT_EQ(VLPlayTestGetPlayVolume(), 40);
    EXPECT_EQ(calls("set").size(), 1u);
    EXPECT_EQ(one_channel(4)["sound"], 40) << "one volume for every channel and device";

    // A volume the player refuses does not change the set's result.
    VLPlayTestFailCall("VLPlaySetPlayVolume", 1);
    EXPECT_EQ(set_channel(1, R"({"key": 5, "sound": 70})"), vl_success);
    VLPlayTestFailCall("VLPlaySetPlayVolume", 0);
    EXPECT_EQ(VLPlayTestGetPlayVolume(), 40);

    // Data the set refuses changes nothing, the volume included.
    sdk.param_calls.clear();
    for (const char* data :
        { R"({"key": 5, "sound": "loud"})", R"({"key": 5, "sound": 60, "SunRiseTime": 5})", R"({"key": "5"})",
            R"({"key": 1, "Brightness": [1]})", R"({"key": 1, "SunSetTime": {"Hour": "x"}})", "[]", "null",
            "{" }) {
        EXPECT_EQ(set_channel(1, data), vl_fail) << data;
        EXPECT_EQ(VLPlayTestGetPlayVolume(), 40) << data;
    }
    EXPECT_TRUE(calls("set").empty());

    sdk.params[kImage].set_result = 2;
    EXPECT_EQ(set_channel(1, R"({"key": 1})"), vl_no_right);
    sdk.params[kImage].set_result = 0;
    EXPECT_EQ(set_channel(1, R"({"key": 1})"), vl_fail);
}

TEST_F(ImageTest, SunTimesMaskWordsAndChannelsKeptApart)
{
    // No sun times in the data: hour, minute and second as queried.
    one_channel(2);
    sdk.param_calls.clear();
    ASSERT_EQ(set_channel(2, R"({"key": 1, "Brightness": 9})"), vl_success);
    Bytes r = sent()[0];
    EXPECT_EQ((Bytes { r[88], r[89], r[90], r[92], r[93], r[94] }), (Bytes { 6, 30, 17, 18, 45, 33 }));
    EXPECT_EQ(u32_at(r, 4), 4u);
    // One of them, and only its hour: the rest stays.
    sdk.param_calls.clear();
    ASSERT_EQ(set_channel(2, R"({"key": 0, "SunSetTime": {"Hour": 20}})"), vl_success);
    r = sent()[0];
    EXPECT_EQ((Bytes { r[88], r[89], r[90], r[92], r[93], r[94] }), (Bytes { 6, 30, 17, 20, 45, 33 }));

    // The mask word of the set's channel.
    for (const auto& [channel, word] : { std::pair<int, uint32_t> { 3, 8u }, { 32, 0xFFFF0020u } }) {
        sdk.params[kImage].channel_reply = std::vector<Bytes> { image_record(channel) };
        sdk.param_calls.clear();
        ASSERT_EQ(set_channel(channel, R"({"key": 0})"), vl_success);
        EXPECT_EQ(u32_at(sent()[0], 4), word) << channel;
    }

    // Channel 5, never queried, after channel 2's query: the set asks the
    // device for channel 5 first (one query of that channel alone) and
    // sends channel 5's own record with its one change, none of channel
    // 2's bytes.
    sdk.params[kImage].channel_reply = std::vector<Bytes> { image_record(2, 0x7F, 0xFF) };
    one_channel(2);
    sdk.params[kImage].channel_reply = std::vector<Bytes> { image_record(5) };
    sdk.param_calls.clear();
    ASSERT_EQ(set_channel(5, R"({"key": 8, "LoadBalancing": 1})"), vl_success);
    const auto asked = calls("query");
    ASSERT_EQ(asked.size(), 1u);
    std::vector<uint32_t> selector(8, 0);
    selector[0] = 1u << 5;
    EXPECT_EQ(asked[0].selector, selector);
    Bytes want = image_record(5);
    want[12] = 0;
    want[15] = (want[15] & ~3u) | 1;
    EXPECT_EQ(sent()[0], want);

    // What that set sent is what channel 5's next set starts from: no
    // second query.
    sdk.param_calls.clear();
    ASSERT_EQ(set_channel(5, R"({"key": 0})"), vl_success);
    EXPECT_TRUE(calls("query").empty());
    EXPECT_EQ(sent()[0], want);

    // Another device's set of channel 5 starts from that device's own.
    device* other = make_device();
    sdk.params[kImage].channel_reply = std::vector<Bytes> { image_record(6) };
    sdk.param_calls.clear();
    ASSERT_EQ(set(other, kImage, R"({"key": 0})", 5), vl_success);
    EXPECT_EQ(calls("query").size(), 1u);
    want = image_record(6);
    want[12] = 0;
    put_u32(want, 4, 1u << 5);
    EXPECT_EQ(sent()[0], want) << "nothing of the first device's channel 5";
}

TEST_F(ImageTest, OneChannelSetWithoutAKeptRecordNeverSendsZeros)
{
    // The device refuses the first query, or answers it without a record:
    // the set fails, nothing is sent, and nothing is kept.
    struct Case {
        int result;
        bool record;
        int expected;
    };
    for (const Case& c :
        { Case { 0, true, vl_fail }, Case { 2, true, vl_no_right }, Case { 1, false, vl_fail } }) {
        sdk.params[kImage].result = c.result;
        sdk.params[kImage].channel_reply
            = c.record ? std::vector<Bytes> { image_record(3) } : std::vector<Bytes> {};
        sdk.param_calls.clear();
        EXPECT_EQ(set_channel(3, R"({"key": 1, "Brightness": 99})"), c.expected) << c.result;
        EXPECT_EQ(calls("query").size(), 1u) << c.result;
        EXPECT_TRUE(calls("set").empty()) << c.result;
    }
    // Data the set refuses is found before the query: no traffic at all.
    sdk.params[kImage].result = 1;
    sdk.params[kImage].channel_reply = std::vector<Bytes> { image_record(3) };
    sdk.param_calls.clear();
    EXPECT_EQ(set_channel(3, R"({"key": 1, "Brightness": "bright"})"), vl_fail);
    EXPECT_TRUE(sdk.param_calls.empty());
    // A key whose value the data lacks changes nothing of the record.
    ASSERT_EQ(set_channel(3, R"({"key": 9})"), vl_success);
    Bytes want = image_record(3);
    want[12] = 0;
    EXPECT_EQ(sent()[0], want);
}

TEST_F(ImageTest, TheQueriedAnswerWithAKeySetsThatValueAlone)
{
    // A caller's round trip: the channel's answer, one value changed, the
    // key that names it.
    Json::Value data = one_channel(4);
    data["key"] = 1;
    data["Brightness"] = 123;
    sdk.param_calls.clear();
    ASSERT_EQ(set_channel(4, vljson::write_compact(data)), vl_success);
    Bytes want = image_record(4);
    want[12] = 0;
    want[9] = 123;
    EXPECT_EQ(sent()[0], want) << "the sun times, the second profile and byte 15 as the device has them";
}

TEST_F(ImageTest, TheDefaultFlagOfKeySixNeverReachesAListSet)
{
    ASSERT_EQ(query(dev, kImage).first, vl_success);
    one_channel(2);
    ASSERT_EQ(set_channel(2, R"({"key": 6})"), vl_success);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kImage, "[]"), vl_success);
    std::vector<Bytes> s = sent();
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(s[2][12], image_record(2)[12]) << "the list's own byte 12, not the one-channel set's 1";

    // A value a one-channel set changed is carried: a list set must not
    // undo it.
    ASSERT_EQ(set_channel(2, R"({"key": 8, "LoadBalancing": 2})"), vl_success);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kImage, "[]"), vl_success);
    s = sent();
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(s[2][12], image_record(2)[12]);
    EXPECT_EQ(s[2][15], (image_record(2)[15] & ~3u) | 2) << "the device's load balancing as last set";
}

TEST_F(ImageTest, DataOfAnotherShapeThanThePageReadsSendsNothing)
{
    ASSERT_EQ(query(dev, kImage).first, vl_success);
    one_channel(1);
    struct Case {
        int type;
        const char* data;
    };
    const Case cases[] = { { 2000, R"({"Brightness": 1})" }, { 2000, "7" }, { 2000, "[1, 2]" },
        { 2000, R"([{"Brightness": 1}, 5])" }, { 2000, R"("text")" }, { 2000, "not json" }, { 1, "[]" },
        { 1, R"([{"key": 1}])" }, { 1, "3" } };
    for (const Case& c : cases) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kImage, c.data, c.type), vl_fail) << c.type << " " << c.data;
        EXPECT_TRUE(sdk.param_calls.empty()) << c.type << " " << c.data;
    }
}

TEST_F(ImageTest, ListSetWritesTheProfilesAndSunTimesOnly)
{
    ASSERT_EQ(query(dev, kImage).first, vl_success);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kImage, R"([{"Brightness": 300, "Chroma2": 5, "Sharpness2": 6,
        "SunRiseTime": {"Hour": 5, "Minute": 4, "Second": 3}, "DisplayRule": 0, "ShowDefault": 0,
        "ColorMode": 0, "LoadBalancing": 0}, {}])"),
        vl_success);
    const std::vector<Bytes> s = sent();
    ASSERT_EQ(s.size(), 8u);
    const Bytes before = image_record(0);
    Bytes want(before);
    for (size_t at : { 8, 10, 11, 13, 16, 18, 19, 20, 92, 93 })
        want[at] = 0; // missing keys write 0
    want[9] = 300 & 0xFF;
    want[17] = 5;
    want[21] = 6;
    want[88] = 5;
    want[89] = 4;
    EXPECT_EQ(s[0], want) << "bytes 12, 14, 15, the mask word and the seconds untouched";
    EXPECT_EQ(s[2], image_record(2)) << "an element the array lacks: the record as queried";

    // A one-channel set keeps the list in step: the next list set carries
    // its change.
    one_channel(1);
    ASSERT_EQ(set_channel(1, R"({"key": 8, "LoadBalancing": 2})"), vl_success);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kImage, "[]"), vl_success);
    EXPECT_EQ(sent()[1][15], 0xA2);

    for (const char* data : { R"([{"Gamma": "x"}])", R"([{"SunSetTime": [1]}])", "null" })
        EXPECT_EQ(set(dev, kImage, data), vl_fail) << data;
}

TEST(ImageTables, FitTheRecord)
{
    EXPECT_TRUE(vlparam::fits(kVideoSetFields, VLNET_PARAM_IMAGE_SIZE));
    EXPECT_TRUE(vlparam::fits(kVideoSetChannelFields, VLNET_PARAM_IMAGE_SIZE));
}
