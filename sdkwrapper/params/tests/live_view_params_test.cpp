// The live-view pages through vl_query_param and vl_set_param, with the
// fake network SDK: the live channel structure of one channel (message
// 820) and the live-view controls of each channel (715).
#include "param_test_fixture.h"
#include "params/LiveViewParams.h"

#include <functional>
#include <gtest/gtest.h>

using namespace param_test;

namespace
{

// The message numbers and record sizes come from the SDK header, so the structures built below
// match what the wrapper sends and parses.
constexpr int kLiveChannel = VLNET_PARAM_LIVE_CHANNEL;
constexpr size_t kLiveChannelSize = VLNET_PARAM_LIVE_CHANNEL_SIZE;
constexpr int kLive = VLNET_PARAM_LIVE;
constexpr size_t kLiveSize = VLNET_PARAM_LIVE_SIZE;

// The live channel structure of `channel`: choices, the name "CH<n>", the
// switches, and the bytes past them a pattern of the channel.
Bytes live_structure(int channel)
{
    // Bytes 0 to 7 are left to put_size_and_mask; every other value is set so a parsed or
    // rewritten field can be checked against the byte it came from.
    Bytes s(kLiveChannelSize);
    put_size_and_mask(s, ChannelMaskWord(channel));
    s[8] = 1;
    s[9] = 4;
    s[10] = 1;
    s[11] = 2;
    // Bytes 12 to 15 get a value that no answer key reports, so the set tests can show these bytes
    // are kept unchanged.
    for (size_t i = 12; i < 16; ++i)
        s[i] = uint8_t(0x50 + channel);
    for (size_t i = 0; i < 10; ++i) {
        // Record time i of channel c is 100c + 10i + 1; for channel 5 and i = 9 that is 500 + 90 +
        // 1 = 591, the value the query test expects.
        put_u32(s, 16 + 4 * i, uint32_t(100 * channel + 10 * i + 1));
        s[56 + 2 * i] = uint8_t(i + 1);
        // Widths are little-endian 16-bit values at 56 + 2i and heights at 76 + 2i. For i = 9 the
        // width is 7 * 256 + 10 = 1802 and the height is 4 * 256 + 11 = 1035.
        s[57 + 2 * i] = 7; // width 7 * 256 + i + 1
        s[76 + 2 * i] = uint8_t(i + 2);
        s[77 + 2 * i] = 4;
    }
    // The name is written at offset 96 with no NUL of its own; the zero bytes after it in the
    // 128-byte field end it.
    const std::string name = "CH" + std::to_string(channel + 1);
    std::memcpy(s.data() + 96, name.data(), name.size());
    // Bytes 224 to 227 are the four switches, which the query test reads back as enAudio 1,
    // enWhiteLight 0, enSiren 1 and enLowBatteryEmail 0.
    s[224] = 1;
    s[225] = 0;
    s[226] = 1;
    s[227] = 0;
    // The tail runs from 1 to 250 and is never zero, so a set that cleared or shifted any of these
    // bytes would show up as a mismatch.
    for (size_t i = 228; i < s.size(); ++i)
        s[i] = uint8_t((i + size_t(channel) * 13) % 250 + 1);
    return s;
}

// A live-view record of `channel`: every byte from 8 a pattern of it.
Bytes live_record(int channel)
{
    Bytes r(kLiveSize);
    for (size_t i = 8; i < r.size(); ++i)
        r[i] = uint8_t((i * 5 + size_t(channel) * 23) % 200 + 1);
    put_size_and_mask(r, ChannelMaskWord(channel));
    return r;
}

// Each test starts with six channel records (0 to 5) on the fake live-view parameter; the type-900
// query answers exactly these six.
class LiveViewTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        for (int c = 0; c < 6; ++c)
            sdk.params[kLive].records.push_back(live_record(c));
    }
    // The one-channel query of 820 with the device answering `structure`.
    Json::Value channel_query(int type, const Bytes& structure)
    {
        sdk.params[kLiveChannel].structure = structure;
        // The fake answers whatever structure was stored just before, so each call can give a
        // different channel or name.
        const auto [result, answer] = query(dev, kLiveChannel, type);
        EXPECT_EQ(result, vl_success);
        // On failure a null value is returned, so the caller's key lookups fail as expectations
        // instead of reading an unset answer.
        return result == vl_success ? json(answer) : Json::Value();
    }
    // The type argument comes last in set but second here, to match the order of the query calls.
    int set_channel(int message, int type, const std::string& data)
    {
        return set(dev, message, data.c_str(), type);
    }
};

} // namespace

TEST_F(LiveViewTest, LiveChannelQueryAsksItsOneChannelAndAnswersTheStructure)
{
    // Earlier calls are cleared so that exactly one channel query is counted below.
    sdk.param_calls.clear();
    const Json::Value a = channel_query(5, live_structure(5));
    const auto q = calls("channel ex");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].command, kLiveChannel);
    std::vector<uint32_t> selector(8, 0);
    // Channel 5 is bit 5 of the first of eight selector words, so that word is 32 and the rest are
    // zero.
    selector[0] = 1u << 5;
    EXPECT_EQ(q[0].selector, selector);
    EXPECT_EQ(q[0].selector_size, 36u);
    EXPECT_EQ(q[0].buffer_size, int(kLiveChannelSize));
    EXPECT_EQ(q[0].record_count, 1);

    // Thirteen keys: chn and channelmask, the four choices, four switches, the name and the two
    // arrays.
    EXPECT_EQ(a.size(), 13u) << a;
    EXPECT_EQ(a["chn"], 5);
    EXPECT_EQ(a["channelmask"], 32);
    EXPECT_EQ(a["curtime"], 1);
    EXPECT_EQ(a["rectimecout"], 4);
    EXPECT_EQ(a["cursolu"], 1);
    EXPECT_EQ(a["soluCount"], 2);
    EXPECT_EQ(a["enAudio"], 1);
    EXPECT_EQ(a["enSiren"], 1);
    EXPECT_EQ(a["enWhiteLight"], 0);
    EXPECT_EQ(a["enLowBatteryEmail"], 0);
    EXPECT_EQ(a["ChName"], "CH6");
    ASSERT_EQ(a["recortime"].size(), 10u);
    EXPECT_EQ(a["recortime"][9], 591);
    ASSERT_EQ(a["solution"].size(), 10u) << "always 10, whatever soluCount says";
    EXPECT_EQ(a["solution"][9], json(R"({"solutionWidth": 1802, "solutionHight": 1035})"));

    // The name as the device's pages show it.
    struct Case {
        std::string field;
        const char* answer;
    };
    // The field at 96 holds 128 bytes: 127 characters leave room for a NUL and come back whole,
    // while 128 fill it completely and come back empty.
    const std::string long_name(127, 'n');
    // Well-formed UTF-8 and printable ASCII such as "~" are kept. Truncated or invalid sequences,
    // the control byte 0x1F and 0x7F give an empty name instead.
    const Case cases[] = { { "Gate", "Gate" }, { long_name, long_name.c_str() },
        { std::string(128, 'n'), "" }, { "\xE4\xB8\xAD", "\xE4\xB8\xAD" },
        { "A\xE4\xB8\xAD", "A\xE4\xB8\xAD" }, { "\xFF\xFF", "" }, { "\xE4\xB8", "" },
        { "\x1F"
          "bell",
            "" },
        { "", "" }, { "~x", "~x" },
        { "\x7F"
          "x",
            "" } };
    for (const Case& c : cases) {
        Bytes s = live_structure(2);
        // The field is cleared first so bytes from a longer earlier case cannot end up after this
        // case's name.
        std::memset(s.data() + 96, 0, 128);
        std::memcpy(s.data() + 96, c.field.data(), c.field.size());
        EXPECT_EQ(channel_query(2, s)["ChName"], c.answer) << c.field;
    }

    // Device result 2 maps to vl_no_right and result 0 to vl_fail.
    sdk.params[kLiveChannel].result = 2;
    EXPECT_EQ(query(dev, kLiveChannel, 2).first, vl_no_right);
    sdk.params[kLiveChannel].result = 0;
    EXPECT_EQ(query(dev, kLiveChannel, 2).first, vl_fail);
    EXPECT_EQ(query(dev, kLiveChannel, 1000).first, vl_fail);
}

TEST_F(LiveViewTest, LiveChannelSetWritesWhatItsDataGivesOntoItsChannelsStructure)
{
    const Bytes four = live_structure(4);
    // Channels 4 and 3 are both queried, so the set must pick the structure named by the mask word
    // and not by the type.
    channel_query(4, four);
    channel_query(3, live_structure(3));
    sdk.param_calls.clear();
    // Type 3, but the mask word names channel 4: channel 4's structure.
    ASSERT_EQ(set_channel(kLiveChannel, 3, R"({"channelmask": 16, "curtime": 258, "rectimecout": 3,
        "cursolu": 0, "soluCount": 1, "enAudio": 0, "enWhiteLight": 1, "enSiren": 0, "enLowBatteryEmail": 1,
        "recortime": [5, 6, 7], "solution": [{"solutionWidth": 65537, "solutionHight": 2}, null],
        "ChName": "Yard"})"),
        vl_success);
    const auto s = calls("set");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].command, kLiveChannel);
    ASSERT_EQ(s[0].records.size(), 1u) << "the list form of one structure";
    const Bytes& r = s[0].records[0];
    Bytes want = four;
    // 258 is 0x0102; only its low byte reaches the one-byte field at 8.
    want[8] = 2; // the low byte of 258
    want[9] = 3;
    want[10] = 0;
    want[11] = 1;
    want[224] = 0;
    want[225] = 1;
    want[226] = 0;
    want[227] = 1;
    for (size_t i = 0; i < 3; ++i)
        put_u32(want, 16 + 4 * i, uint32_t(5 + i));
    // 65537 is 0x10001, so width 0 keeps 1 and 0. The height 2 gives bytes 76 and 77 the values 2
    // and 0, and the null second entry leaves bytes 58, 59, 78 and 79 as queried.
    want[56] = 1; // the low 16 bits of 65537
    want[57] = 0;
    want[76] = 2;
    want[77] = 0;
    // A null entry changes nothing.
    std::memset(want.data() + 96, 0, 128);
    std::memcpy(want.data() + 96, "Yard", 4);
    EXPECT_EQ(r, want) << "record times 3 to 9, resolutions 2 to 9 and bytes 12-15 and 228 on kept";

    struct Case {
        std::string data;
        std::function<void(Bytes&)> change; // what the set changes in `four`
    };
    const std::string name127(127, 'm');
    const std::string twelve = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]";
    const Case cases[] = {
        { R"("ChName": ")" + name127 + "\"",
            [&](Bytes& b) {
                std::memcpy(b.data() + 96, name127.data(), 127);
                b[223] = 0;
            } },
        { R"("ChName": null)", [](Bytes&) {} },
        { R"("recortime": )" + twelve,
            [](Bytes& b) {
                for (size_t i = 0; i < 10; ++i)
                    put_u32(b, 16 + 4 * i, uint32_t(i + 1));
            } },
        { R"("solution": [{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {"solutionWidth": 9}])", [](Bytes&) {} },
        { R"("solution": [{"solutionHight": 300}])", [](Bytes& b) { put_u16(b, 76, 300); } },
        { R"("recortime": [null, 70])", [](Bytes& b) { put_u32(b, 20, 70); } },
        { R"("recortime": [])", [](Bytes&) {} },
    };
    for (const Case& c : cases) {
        // Re-querying resets the starting structure to `four`, because each set's bytes become the
        // start of the next set.
        channel_query(4, four);
        sdk.param_calls.clear();
        // The switches and choices as queried, so that only the case's key
        // changes anything.
        const std::string data = R"({"channelmask": 16, "curtime": 1, "rectimecout": 4, "cursolu": 1,
            "soluCount": 2, "enAudio": 1, "enWhiteLight": 0, "enSiren": 1, "enLowBatteryEmail": 0, )"
            + c.data + "}";
        ASSERT_EQ(set_channel(kLiveChannel, 4, data), vl_success) << c.data;
        Bytes expected = four;
        c.change(expected);
        EXPECT_EQ(sent()[0], expected) << c.data;
    }
}

TEST_F(LiveViewTest, LiveChannelSetOfAnotherChannelCarriesNoneOfTheQueriedOnesBytes)
{
    // Channel 2 is queried so that any of its bytes leaking into the channel-5 set would be
    // caught.
    channel_query(2, live_structure(2));
    // Channel 5 never queried: the set asks the device for channel 5's
    // structure first and writes its one value into that.
    sdk.params[kLiveChannel].structure = live_structure(5);
    sdk.param_calls.clear();
    ASSERT_EQ(set_channel(kLiveChannel, 5, R"({"channelmask": 32, "ChName": "Five"})"), vl_success);
    const auto asked = calls("channel ex");
    ASSERT_EQ(asked.size(), 1u);
    // The set's own query of channel 5 selects bit 5, which is 32.
    EXPECT_EQ(asked[0].selector[0], 32u);
    Bytes want = live_structure(5);
    std::memset(want.data() + 96, 0, 128);
    std::memcpy(want.data() + 96, "Five", 4);
    EXPECT_EQ(sent()[0], want);

    // What a set sent is what the next set of that word starts from (no
    // query), on this device only.
    sdk.param_calls.clear();
    ASSERT_EQ(set_channel(kLiveChannel, 5, R"({"channelmask": 32})"), vl_success);
    EXPECT_TRUE(calls("channel ex").empty());
    EXPECT_EQ(sent()[0], want);
    // Without "channelmask" the type names the channel.
    sdk.param_calls.clear();
    // enSiren is byte 226, so only that byte changes from the previous send.
    ASSERT_EQ(set_channel(kLiveChannel, 5, R"({"enSiren": 0})"), vl_success);
    want[226] = 0;
    EXPECT_EQ(sent()[0], want);
    // A second device starts without any kept structure and must query its own, since the first
    // device's channel-5 structure is not shared.
    device* other = make_device();
    sdk.params[kLiveChannel].structure = live_structure(2);
    sdk.param_calls.clear();
    ASSERT_EQ(set(other, kLiveChannel, R"({"channelmask": 4})", 2), vl_success);
    EXPECT_EQ(calls("channel ex").size(), 1u);
    EXPECT_EQ(sent()[0], live_structure(2)) << "the other device's own structure, none of the first's";

    // A mask word that names no single channel, kept by no set: nothing to
    // start from, nothing asked or sent.
    sdk.param_calls.clear();
    // 48 sets bits 4 and 5, two channels, so no single structure is chosen.
    EXPECT_EQ(set_channel(kLiveChannel, 5, R"({"channelmask": 48})"), vl_fail);
    EXPECT_TRUE(sdk.param_calls.empty());
    // A query that fails fails the set.
    sdk.params[kLiveChannel].result = 0;
    // Channel 7 was never queried or set, so the set needs a query, and the failing query stops it
    // before any set is sent.
    EXPECT_EQ(set_channel(kLiveChannel, 7, R"({"enAudio": 1})"), vl_fail);
    EXPECT_TRUE(calls("set").empty());
    sdk.params[kLiveChannel].result = 1;

    // A name that is no text, or leaves its field no room for the NUL the
    // device looks for, refuses the set as a whole: no set without it.
    const std::string name128 = R"({"ChName": ")" + std::string(128, 'm') + "\"}";
    const std::string name200 = R"({"enSiren": 0, "ChName": ")" + std::string(200, 'm') + "\"}";
    // Wrong JSON types, names too long for the 128-byte field, non-objects and unparsable text are
    // all refused before anything is sent to the device.
    for (const std::string& data : { std::string(R"({"channelmask": "x"})"),
             std::string(R"({"curtime": "1"})"), std::string(R"({"recortime": 5})"),
             std::string(R"({"recortime": ["a"]})"), std::string(R"({"solution": {}})"),
             std::string(R"({"solution": [5]})"), std::string(R"({"solution": [{"solutionHight": []}]})"),
             std::string(R"({"ChName": 5})"), std::string(R"({"enSiren": 0, "ChName": ["Yard"]})"), name128,
             name200, std::string("[]"), std::string("null"), std::string("{") }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set_channel(kLiveChannel, 5, data), vl_fail) << data;
        EXPECT_TRUE(sdk.param_calls.empty()) << data << ": refused before any traffic";
    }
    sdk.params[kLiveChannel].set_result = 0;
    EXPECT_EQ(set_channel(kLiveChannel, 5, R"({"channelmask": 32})"), vl_fail);
    sdk.params[kLiveChannel].set_result = 2;
    EXPECT_EQ(set_channel(kLiveChannel, 5, R"({"channelmask": 32})"), vl_no_right);
    // With set_result still 2, a set that reached the device would give vl_no_right; the vl_fail
    // shows type 2000 is refused before sending.
    EXPECT_EQ(set_channel(kLiveChannel, 2000, R"({"channelmask": 32})"), vl_fail);
}

TEST_F(LiveViewTest, LiveParamAnswersEveryChannelForType900AndOneChannel)
{
    EXPECT_EQ(query(dev, kLive, 1000).first, vl_fail);
    // Type 900 asks for every channel; the "data" member plays no part in the answer.
    const std::string request = R"({"message": 715, "type": 900, "data": "anything"})";
    std::vector<char> out(1 << 16);
    sdk.param_calls.clear();
    ASSERT_EQ(vl_query_param(dev, request.c_str(), out.data(), int(out.size())), vl_success);
    const Json::Value all = json(out.data());
    ASSERT_EQ(all.size(), 6u);
    // An all-ones selector over all eight words asks for every channel at once.
    EXPECT_EQ(calls("query")[0].selector, std::vector<uint32_t>(8, 0xFFFFFFFFu));
    const Bytes r = live_record(4);
    for (Json::ArrayIndex i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i]["chn"].asUInt(), i);
    const Json::Value& e = all[4];
    // Nine keys: chn, the 32-bit IntCrossSwitch at byte 8, and the seven one-byte fields at bytes
    // 12 to 18 listed below.
    EXPECT_EQ(e.size(), 9u) << e;
    EXPECT_EQ(e["IntCrossSwitch"].asUInt(), u32_at(r, 8));
    const std::pair<const char*, size_t> bytes[] = { { "PreviewAudioEnable", 12 }, { "FloodLightMode", 13 },
        { "FloodLightValue", 14 }, { "AudioAlarmSwitch", 15 }, { "FlashLight", 16 }, { "LineOutVolume", 17 },
        { "FlashFrequency", 18 } };
    for (const auto& [key, at] : bytes)
        EXPECT_EQ(e[key].asUInt(), r[at]) << key;

    sdk.param_calls.clear();
    const auto [result, answer] = query(dev, kLive, 3);
    ASSERT_EQ(result, vl_success);
    const Json::Value one = json(answer);
    EXPECT_EQ(one.size(), 9u) << one;
    EXPECT_EQ(one["chn"], 3);
    EXPECT_EQ(one["FlashFrequency"].asUInt(), live_record(3)[18]);
    // Channel 3 alone is bit 3, which is 8.
    EXPECT_EQ(calls("query")[0].selector[0], 8u);

    // Both the all-channel and the one-channel forms map device results 2 and 0 the same way.
    for (int type : { 900, 3 }) {
        const std::string req = R"({"message": 715, "type": )" + std::to_string(type) + "}";
        sdk.params[kLive].result = 2;
        EXPECT_EQ(vl_query_param(dev, req.c_str(), out.data(), int(out.size())), vl_no_right) << type;
        sdk.params[kLive].result = 0;
        EXPECT_EQ(vl_query_param(dev, req.c_str(), out.data(), int(out.size())), vl_fail) << type;
        sdk.params[kLive].result = 1;
    }
}

TEST_F(LiveViewTest, LiveParamSetWritesItsChannelsRecord)
{
    const Bytes three = live_record(3);
    ASSERT_EQ(query(dev, kLive, 3).first, vl_success);

    struct Case {
        const char* data;
        std::function<void(Bytes&)> change; // beyond the six keys always written
    };
    const Case cases[] = {
        { R"({})", [](Bytes&) {} },
        { R"({"FlashFrequency": null, "OperBtn": null})", [](Bytes&) {} },
        { R"({"FlashFrequency": 9, "OperBtn": 10, "SnapFlag": 267})",
            [](Bytes& b) {
                // FlashFrequency is byte 18 and OperBtn byte 22; SnapFlag 267 is 0x10B, so byte 23
                // gets its low byte 11.
                b[18] = 9;
                b[22] = 10;
                b[23] = 11;
            } },
    };
    for (const Case& c : cases) {
        sdk.param_calls.clear();
        // c.data + 1 skips the case's opening brace so its keys join this object.
        // PreviewAudioEnable 99 must not reach byte 12.
        const std::string data = std::string(R"({"IntCrossSwitch": 4294967295, "FloodLightMode": 1,
            "FloodLightValue": 2, "AudioAlarmSwitch": 3, "FlashLight": 4, "PreviewAudioEnable": 99, )")
            + (c.data + 1);
        ASSERT_EQ(set_channel(kLive, 3, data), vl_success) << c.data;
        const auto s = calls("set");
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(s[0].records.size(), 1u);
        Bytes want = three;
        put_u32(want, 8, 0xFFFFFFFFu);
        want[13] = 1;
        want[14] = 2;
        want[15] = 3;
        want[16] = 4; // "LineOutVolume" missing: as the device has it
        c.change(want);
        EXPECT_EQ(s[0].records[0], want) << c.data << ": \"PreviewAudioEnable\" never written";
        // Re-querying gives channel 3's unchanged record back as the start of the next case.
        ASSERT_EQ(query(dev, kLive, 3).first, vl_success); // the device's record again
    }

    // The mask word of the set's channel; a channel never queried is asked
    // for first, and its own record goes out with the one change, nothing
    // of channel 3's.
    for (const auto& [channel, word] : { std::pair<int, uint32_t> { 40, 0xFFFF0028u }, { 5, 32u } }) {
        // The device answers the set's first query with this channel's own record, so the sent
        // bytes can be traced to it.
        sdk.params[kLive].channel_reply = std::vector<Bytes> { live_record(channel) };
        sdk.param_calls.clear();
        ASSERT_EQ(set_channel(kLive, channel, R"({"FlashLight": 1})"), vl_success);
        EXPECT_EQ(calls("query").size(), 1u) << channel;
        Bytes want = live_record(channel);
        // The mask word at offset 4 is 0xFFFF0028 for channel 40 (0x28 is 40) and 1 << 5 = 32 for
        // channel 5.
        put_u32(want, 4, word);
        want[16] = 1;
        EXPECT_EQ(sent()[0], want) << channel;
    }
    // A first query the device fails or refuses: nothing sent.
    for (const auto& [result, code] : { std::pair<int, int> { 0, vl_fail }, { 2, vl_no_right } }) {
        // Channel 4 was never queried, so each set must query first; a failing or refused query
        // sends nothing and passes its code on.
        sdk.params[kLive].result = result;
        sdk.param_calls.clear();
        EXPECT_EQ(set_channel(kLive, 4, R"({"FlashLight": 1})"), code);
        EXPECT_TRUE(calls("set").empty());
    }
    sdk.params[kLive].result = 1;
    // The device's behaviour is restored and the per-channel reply cleared, so later queries
    // answer from the six stored records.
    sdk.params[kLive].channel_reply.reset();

    for (const char* data :
        { R"({"FlashLight": "on"})", R"({"OperBtn": "x"})", R"({"SnapFlag": {}})", "[]", "null", "{" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set_channel(kLive, 3, data), vl_fail) << data;
        EXPECT_TRUE(sdk.param_calls.empty()) << data;
    }
    // The device's set result decides the code once the record is sent: 2 gives vl_no_right and 0
    // gives vl_fail.
    sdk.params[kLive].set_result = 2;
    EXPECT_EQ(set_channel(kLive, 3, "{}"), vl_no_right);
    sdk.params[kLive].set_result = 0;
    EXPECT_EQ(set_channel(kLive, 3, "{}"), vl_fail);
    EXPECT_EQ(set_channel(kLive, 2000, "[]"), vl_fail);
}

TEST(LiveViewTables, FitTheirRecords)
{
    // Each field table is checked against the byte size of the record it reads and writes.
    EXPECT_TRUE(vlparam::fits(kLiveChannelFields, VLNET_PARAM_LIVE_CHANNEL_SIZE));
    EXPECT_TRUE(vlparam::fits(kLiveParamFields, VLNET_PARAM_LIVE_SIZE));
}
