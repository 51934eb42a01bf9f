// The encoding pages (main, sub, mobile and alarm stream) through
// vl_query_param and vl_set_param, with the fake network SDK.
#include "param_test_fixture.h"
#include "params/EncodeParams.h"
#include "params/RecordingParams.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

constexpr int kMain = VLNET_PARAM_MAIN_STREAM;
constexpr int kSub = VLNET_PARAM_SUB_STREAM;
constexpr int kMobile = VLNET_PARAM_MOBILE_STREAM;
constexpr int kAlarm = VLNET_PARAM_ALARM_STREAM;
constexpr int kArea = VLNET_PARAM_AREA_ENCODE;
constexpr size_t kEncode = VLNET_PARAM_STREAM_SIZE;
constexpr size_t kAreaSize = VLNET_PARAM_AREA_ENCODE_SIZE;

// An encode record of channel `channel` as a device sends it: every byte
// of the pattern of `marker`, the flag byte 0x05, entry k 320 * (k + 1)
// wide.
Bytes encode_record(int channel, uint8_t marker)
{
    Bytes r = record_of(kEncode, channel, marker, 3);
    r[123] = 0x05;
    for (unsigned k = 0; k < 8; ++k)
        put_u16(r, 20 + 12 * k + 4, 320 * (k + 1));
    return r;
}

std::vector<Bytes> encode_records(size_t n, uint8_t marker)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(encode_record(int(i), uint8_t(marker + i)));
    return out;
}

// An area record: the picture 1920 x 1080, the area at (8, 16) 640 x 360,
// the encode record of `channel` at byte 20.
Bytes area_record(int channel)
{
    Bytes r(kAreaSize, 0x33);
    put_size_and_mask(r, ChannelMaskWord(channel));
    put_u16(r, 8, 1920);
    put_u16(r, 10, 1080);
    put_u16(r, 12, 8);
    put_u16(r, 14, 16);
    put_u16(r, 16, 640);
    put_u16(r, 18, 360);
    const Bytes inner = encode_record(channel, 40);
    std::copy(inner.begin(), inner.end(), r.begin() + 20);
    r[152] = 1;
    return r;
}

// The library's classes, with the alarm stream's where its kept records
// can be read.
class ProbeAlarmEncode : public AlarmEncode
{
public:
    ParamDeviceState state(device* d) const { return CopyState(d).state; }
};

class EncodeTest : public ParamTest
{
protected:
    void SetUp() override
    {
        ParamTest::SetUp();
        std::vector<ParamRegistryEntry> table = DefaultParamTable();
        for (auto& e : table) {
            if (e.message == kAlarm)
                e.create = MakeParam<ProbeAlarmEncode>;
        }
        param_registry().SetTable(table);
    }

    // A device logged in whose information record has these words.
    device* device_with(uint32_t page_control, uint8_t video_format)
    {
        sdk.dev = fake::device_of_type(4, 1);
        sdk.dev.page_control = page_control;
        sdk.dev.video_format = video_format;
        device* d = make_device();
        sdk.status(101);
        return d;
    }
    ParamDeviceState alarm_state(device* d)
    {
        InitParamRegistry();
        return dynamic_cast<ProbeAlarmEncode&>(*param_registry().Find(kAlarm)).state(d);
    }
    // Both streams of two channels as a device sends them (the main
    // stream's records on marker 1, the alarm stream's on 2), answering
    // every request, and the alarm stream queried; false when the query
    // failed.
    bool alarm_stream_queried()
    {
        sdk.params[kMain] = {};
        sdk.params[kAlarm] = {};
        sdk.params[kMain].records = encode_records(2, 1);
        sdk.params[kAlarm].records = encode_records(2, 2);
        return query(dev, kAlarm).first == vl_success;
    }
    // The records of the set of `command` since the last clear.
    std::vector<Bytes> sent_of(int command)
    {
        for (const auto& c : calls("set")) {
            if (c.command == command)
                return c.records;
        }
        ADD_FAILURE() << "no set of " << command;
        return {};
    }
};

} // namespace

TEST_F(EncodeTest, EachStreamAnswersTheKeysOfItsPage)
{
    sdk.params[kMain].records = encode_records(2, 1);
    sdk.params[kSub].records = encode_records(2, 2);
    sdk.params[kMobile].records = encode_records(2, 3);
    sdk.params[kAlarm].records = encode_records(2, 4);
    device* area = device_with(1u << 4, 1);
    sdk.params[kArea].records = { area_record(0) };

    const std::vector<std::string> capabilities
        = { "FrameRateMin", "FrameRateMax", "ResolutionWidth", "ResolutionHight", "BitrateRange" };
    struct Case {
        int message;
        device* dev;
        size_t members;
        std::vector<std::string> has;
        std::vector<std::string> lacks;
    };
    const Case cases[] = {
        { kMain, dev, 24, { "AMRSwitch", "SoleResolutionMode" },
            { "AudioEncType", "VideoSwitch", "TvSystem" } },
        { kSub, dev, 23, { "VideoSwitch" }, { "AMRSwitch", "SoleResolutionMode", "AudioEncType" } },
        { kMobile, dev, 25, { "VideoSwitch", "AudioEncType", "TvSystem" }, { "AMRSwitch", "areaSwitch" } },
        { kMobile, area, 29, { "TvSystem", "areaSwitch", "rect", "res_w", "res_h" }, { "AMRSwitch" } },
        { kAlarm, dev, 25, { "AlarmStream", "AMRSwitch" }, { "AudioEncType" } },
    };
    for (const Case& c : cases) {
        const auto [result, answer] = query(c.dev, c.message);
        ASSERT_EQ(result, vl_success) << c.message;
        const Json::Value v = json(answer);
        ASSERT_TRUE(v.isArray()) << c.message;
        const Json::Value& e = v[0];
        EXPECT_EQ(e.size(), c.members) << c.message << " " << answer;
        EXPECT_EQ(e["ch"], 0) << c.message;
        for (const auto& key : c.has)
            EXPECT_TRUE(e.isMember(key)) << c.message << " " << key;
        for (const auto& key : c.lacks)
            EXPECT_FALSE(e.isMember(key)) << c.message << " " << key;
        for (const auto& key : capabilities) {
            ASSERT_EQ(e[key].size(), 8u) << c.message << " " << key;
            EXPECT_EQ(e[key][0].getMemberNames(), std::vector<std::string> { "item" });
        }
    }
    // The alarm stream's element: its own "ch" and the main stream's keys.
    const Json::Value alarm = json(query(dev, kAlarm).second);
    EXPECT_EQ(alarm[1]["AlarmStream"].size(), 24u);
    EXPECT_EQ(alarm[1]["AlarmStream"]["ch"], 1);
}

TEST_F(EncodeTest, FlagsEntriesAndTheKeysTheDeviceOwnsAreAnsweredAndSentBackAsTheyCame)
{
    Bytes held = encode_record(0, 9);
    sdk.params[kMain].records = { held };
    const Json::Value e = json(query(dev, kMain).second)[0];
    EXPECT_EQ(e["UseJPEG"], 1);
    EXPECT_EQ(e["HideEncType"], 0);
    EXPECT_EQ(e["ResolutionWidth"][3]["item"], 1280);
    EXPECT_EQ(e["FrameRateMax"][1]["item"], held[20 + 12 + 1]);
    EXPECT_EQ(e["Num"], held[15]);

    // The set writes what the page writes, and only that.
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kMain,
                  R"([{"CustomBitrate": 70000, "Fps": 12, "AudioEncType": 3, "Num": 1, "HaveAudio": 1,
                       "SoleResolutionMode": 1, "UseJPEG": 0, "HideEncType": 1,
                       "ResolutionWidth": [{"item": 1}]}])"),
        vl_success);
    const Bytes r = sent().at(0);
    EXPECT_EQ(u16_of(r, 10), 4464u) << "the low 16 bits of 70000";
    EXPECT_EQ(r[17], 12);
    EXPECT_EQ(r[117], 3);
    EXPECT_EQ(r[8], 0) << "a key the element lacks writes 0";
    for (size_t at :
        { size_t(4), size_t(15), size_t(19), size_t(122), size_t(123), size_t(124), size_t(131) })
        EXPECT_EQ(r[at], held[at]) << "byte " << at;
    EXPECT_TRUE(std::equal(r.begin() + 20, r.begin() + 116, held.begin() + 20)) << "the entries";
}

TEST_F(EncodeTest, NoStreamAnswersOneChannel)
{
    for (int message : { kMain, kSub, kMobile, kAlarm }) {
        sdk.params[message].records = encode_records(3, 1);
        sdk.params[kMain].records = encode_records(3, 1);
        ASSERT_EQ(query(dev, message).first, vl_success);
        sdk.param_calls.clear();
        EXPECT_EQ(query(dev, message, 2).first, vl_fail) << message;
        EXPECT_TRUE(sdk.param_calls.empty()) << message;
    }
}

TEST_F(EncodeTest, TheMobileStreamFollowsTheFormItsDeviceAnnounced)
{
    device* area = device_with(1u << 4 | 1u, 1);
    device* plain = device_with(0xFFFFFFEFu, 0); // every bit but the area's
    sdk.params[kMobile].records = encode_records(2, 5);
    sdk.params[kArea].records = { area_record(0), area_record(1) };
    sdk.defaults[kMobile].records = encode_records(2, 6);

    // A factory-copy query in area form answers the current area records.
    sdk.param_calls.clear();
    const auto [result, answer] = query(area, kMobile, 1200);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(calls("query").size(), 1u);
    EXPECT_TRUE(calls("default").empty());
    EXPECT_EQ(calls("query")[0].command, kArea);
    EXPECT_EQ(calls("query")[0].record_size, int(kAreaSize));
    Json::Value all = json(answer);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["TvSystem"], 1);
    EXPECT_EQ(all[0]["res_w"], 1920);
    EXPECT_EQ(all[0]["rect"]["w"], 640);
    EXPECT_EQ(all[0]["areaSwitch"], 1);
    EXPECT_EQ(all[0]["Fps"], area_record(0)[20 + 17]);

    // The other device's query does not change this one's form.
    ASSERT_EQ(query(plain, kMobile).first, vl_success);
    EXPECT_EQ(json(query(plain, kMobile).second)[0]["TvSystem"], 0);

    all[1]["rect"]["x"] = 65535;
    all[1]["rect"]["y"] = -2;
    all[1]["Fps"] = 7;
    all[1]["res_w"] = 5; // answered only
    sdk.param_calls.clear();
    ASSERT_EQ(set(area, kMobile, vljson::write_compact(all).c_str()), vl_success);
    ASSERT_EQ(calls("set").size(), 1u);
    EXPECT_EQ(calls("set")[0].command, kArea);
    const auto records = calls("set")[0].records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], area_record(0)) << "an element passed back unchanged";
    EXPECT_EQ(u16_of(records[1], 12), 0xFFFFu);
    EXPECT_EQ(u16_of(records[1], 14), 0xFFFEu);
    EXPECT_EQ(records[1][20 + 17], 7);
    EXPECT_EQ(u16_of(records[1], 8), 1920u);
    // Read back, the members answer as the signed numbers that were set.
    sdk.params[kArea].records = records;
    const Json::Value again = json(query(area, kMobile).second);
    EXPECT_EQ(again[1]["rect"]["x"], -1);
    EXPECT_EQ(again[1]["rect"]["y"], -2);

    sdk.param_calls.clear();
    ASSERT_EQ(set(plain, kMobile, "[]"), vl_success);
    EXPECT_EQ(calls("set").at(0).command, kMobile);
    EXPECT_EQ(calls("set").at(0).records, sdk.params[kMobile].records);

    // A device that has queried nothing is asked first, and its set takes
    // the form that query found.
    device* fresh = device_with(1u << 4, 0);
    sdk.param_calls.clear();
    EXPECT_EQ(set(fresh, kMobile, "[]"), vl_success);
    EXPECT_EQ(calls("query").at(0).command, kArea);
    EXPECT_EQ(calls("set").at(0).command, kArea);
    EXPECT_EQ(calls("set").at(0).records, sdk.params[kArea].records);
}

TEST_F(EncodeTest, TheAlarmStreamIsAskedFirstAndEndsTheQueryWhenRefused)
{
    struct Case {
        int alarm_result;
        int main_result;
        int expected;
        size_t queries;
    };
    const Case cases[] = {
        { 2, 1, vl_no_right, 1 },
        { 0, 1, vl_fail, 1 },
        { 1, 2, vl_no_right, 2 },
        { 1, 0, vl_fail, 2 },
        { 1, 1, vl_success, 2 },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(alarm_stream_queried());

        sdk.params[kAlarm].result = c.alarm_result;
        sdk.params[kMain].result = c.main_result;
        sdk.params[kMain].records = encode_records(2, 7);
        sdk.param_calls.clear();
        EXPECT_EQ(query(dev, kAlarm).first, c.expected) << c.alarm_result << " " << c.main_result;
        const auto q = calls("query");
        ASSERT_EQ(q.size(), c.queries);
        EXPECT_EQ(q[0].command, kAlarm);
        // Neither stream's records stay after a query that missed one: the
        // next set asks the device first.
        const ParamDeviceState after = alarm_state(dev);
        EXPECT_EQ(after.parts.size(), c.expected == vl_success ? 2u : 0u);
    }
}

TEST_F(EncodeTest, TheAlarmStreamIsSetFirstAndTheMainStreamOnlyAfterIt)
{
    struct Case {
        int alarm_answer;
        int main_answer;
        int expected;
        bool sends_main;
    };
    const Case cases[] = {
        { 1, 1, vl_success, true },
        { 2, 1, vl_no_right, false },
        { 0, 1, vl_fail, false },
        { 1, 2, vl_no_right, true },
        { 1, 0, vl_fail, true },
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(alarm_stream_queried());
        sdk.params[kAlarm].set_result = c.alarm_answer;
        sdk.params[kMain].set_result = c.main_answer;
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kAlarm, R"([{"Fps": 3, "AlarmStream": {"Fps": 4}}])"), c.expected)
            << c.alarm_answer << " " << c.main_answer;
        const auto s = calls("set");
        ASSERT_EQ(s.size(), c.sends_main ? 2u : 1u);
        EXPECT_EQ(s[0].command, kAlarm);
        EXPECT_EQ(s[0].records.at(0)[17], 4);
        if (c.sends_main) {
            EXPECT_EQ(s[1].command, kMain);
            EXPECT_EQ(s[1].records.at(0)[17], 3);
        }
        // What the device took stays for the next set.
        ParamDeviceState kept = alarm_state(dev);
        EXPECT_EQ(kept.parts[kAlarm].at(17), c.alarm_answer == 1 ? 4 : encode_record(0, 2)[17]);
        EXPECT_EQ(kept.parts[kMain].at(17),
            c.alarm_answer == 1 && c.main_answer == 1 ? 3 : encode_record(0, 1)[17]);
    }
}

TEST_F(EncodeTest, TheAlarmStreamIsPairedWithTheMainStreamByTheChannelEachRecordNames)
{
    // A recorder whose cameras 0 and 2 are offline: the main stream of
    // every channel, the alarm stream of channels 1 and 3 only.
    sdk.params[kMain].records = encode_records(4, 1);
    sdk.params[kAlarm].records = { encode_record(1, 21), encode_record(3, 23) };
    Json::Value all = json(query(dev, kAlarm).second);
    ASSERT_EQ(all.size(), 4u);
    for (Json::ArrayIndex c = 0; c < 4; ++c) {
        EXPECT_EQ(all[c]["ch"].asUInt(), c);
        EXPECT_EQ(all[c].isMember("AlarmStream"), c == 1 || c == 3) << c;
    }
    EXPECT_EQ(all[3]["AlarmStream"]["ch"], 3);
    EXPECT_EQ(all[3]["AlarmStream"]["Fps"], encode_record(3, 23)[17]) << "channel 3's own record";

    // Every element carries an alarm stream now: each goes to its own
    // channel's record, and a channel without one has nothing to take it.
    for (Json::ArrayIndex i = 0; i < all.size(); ++i) {
        all[i]["Fps"] = 10 + int(i);
        all[i]["AlarmStream"]["Fps"] = 20 + int(i);
    }
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kAlarm, vljson::write_compact(all).c_str()), vl_success);
    const auto alarm = sent_of(kAlarm);
    const auto main = sent_of(kMain);
    ASSERT_EQ(alarm.size(), 2u) << "only the records the device gave";
    ASSERT_EQ(main.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(main[i][17], 10 + i);
    EXPECT_EQ(alarm[0][17], 21);
    EXPECT_EQ(alarm[1][17], 23);
    EXPECT_EQ(alarm[1][4], 1u << 3) << "channel 3's record, its mask word as it came";

    // One element alone changes its channel alone, wherever it stands.
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kAlarm, R"([{"ch": 3, "Fps": 5, "AlarmStream": {"Fps": 6}}])"), vl_success);
    EXPECT_EQ(sent_of(kMain)[3][17], 5);
    EXPECT_EQ(sent_of(kMain)[0][17], 10) << "channel 0 as the last set wrote it";
    EXPECT_EQ(sent_of(kAlarm)[1][17], 6);
    EXPECT_EQ(sent_of(kAlarm)[0][17], 21);

    // No alarm-stream record at all (every camera offline): the elements
    // have none, and the main stream goes alone.
    sdk.params[kAlarm].records.clear();
    EXPECT_EQ(json(query(dev, kAlarm).second)[0].isMember("AlarmStream"), false);
    sdk.param_calls.clear();
    EXPECT_EQ(set(dev, kAlarm, vljson::write_compact(all).c_str()), vl_success);
    ASSERT_EQ(calls("set").size(), 1u);
    EXPECT_EQ(calls("set")[0].command, kMain);
}

TEST_F(EncodeTest, AnAlarmStreamWithoutMainStreamRecordsKeepsNothingAndItsSetSendsNothing)
{
    sdk.params[kMain].records.clear();
    sdk.params[kAlarm].records = encode_records(2, 2);
    const auto [result, answer] = query(dev, kAlarm);
    EXPECT_EQ(result, vl_success);
    EXPECT_EQ(answer, "[]\n") << "no channel of the page";
    EXPECT_TRUE(alarm_state(dev).parts.empty()) << "the alarm stream's records kept for no element";

    // The set asks the page again and, finding no element, sends nothing.
    for (const char* data : { "[]", R"([{"ch": 0, "AlarmStream": {"Fps": 4}}])" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kAlarm, data), vl_fail) << data;
        EXPECT_TRUE(calls("set").empty()) << data;
        EXPECT_EQ(calls("query").size(), 2u) << "both streams asked again";
    }
    // Once the device sends its main stream, the set goes out.
    sdk.params[kMain].records = encode_records(2, 1);
    sdk.param_calls.clear();
    EXPECT_EQ(set(dev, kAlarm, R"([{"ch": 1, "AlarmStream": {"Fps": 4}}])"), vl_success);
    EXPECT_EQ(sent_of(kAlarm)[1][17], 4);
}

TEST_F(EncodeTest, AStreamsElementsAreItsRecordsChannels)
{
    // Channel 0 offline and sent no record: channels 1 to 3.
    sdk.params[kMain].records = { encode_record(1, 1), encode_record(2, 2), encode_record(3, 3) };
    Json::Value all = json(query(dev, kMain).second);
    ASSERT_EQ(all.size(), 3u);
    for (Json::ArrayIndex i = 0; i < 3; ++i)
        EXPECT_EQ(all[i]["ch"].asUInt(), i + 1);

    struct Case {
        const char* data;
        int result;
        int changed; // the record the set changed (-1: none), by place
    };
    const Case cases[] = {
        { R"([{"ch": 3, "Fps": 9}])", vl_success, 2 },
        { R"([{"ch": 2.0, "Fps": 9}])", vl_success, 1 },
        // No "ch": the answer's element at that place.
        { R"([{"Fps": 9}])", vl_success, 0 },
        { R"([{"ch": null, "Fps": 9}])", vl_success, 0 },
        // A channel the device sent no record of: not read.
        { R"([{"ch": 0, "Fps": 9}])", vl_success, -1 },
        { R"([{"ch": 300, "Fps": 9}])", vl_success, -1 },
        { R"([{"ch": "3", "Fps": 9}])", vl_fail, -1 },
        { R"([{"ch": [3], "Fps": 9}])", vl_fail, -1 },
    };
    for (const Case& c : cases) {
        ASSERT_EQ(query(dev, kMain).first, vl_success);
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kMain, c.data), c.result) << c.data;
        if (c.result != vl_success) {
            EXPECT_TRUE(calls("set").empty()) << c.data;
            continue;
        }
        const auto sent = sent_of(kMain);
        ASSERT_EQ(sent.size(), 3u) << c.data;
        // Records without an element go back as the device sent them.
        for (int i = 0; i < 3; ++i) {
            if (i == c.changed)
                EXPECT_EQ(sent[size_t(i)][17], 9) << c.data;
            else
                EXPECT_EQ(sent[size_t(i)], sdk.params[kMain].records[size_t(i)]) << c.data << " record " << i;
        }
    }
}

TEST_F(EncodeTest, AnAlarmStreamAnswerPassedBackSendsBothStreamsUnchanged)
{
    sdk.params[kMain].records = encode_records(3, 1);
    sdk.params[kAlarm].records = encode_records(3, 2);
    const std::string answer = query(dev, kAlarm).second;
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kAlarm, answer.c_str()), vl_success);
    for (int command : { kAlarm, kMain }) {
        const auto records = sent_of(command);
        ASSERT_EQ(records.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            Bytes expected = sdk.params[command].records[i];
            expected[117] = 0; // the audio codec the page writes and never shows
            EXPECT_EQ(records[i], expected) << command << " record " << i;
        }
    }
}

TEST_F(EncodeTest, AWrongValueAnywhereSendsNothing)
{
    ASSERT_TRUE(alarm_stream_queried());
    for (const char* bad : { R"([{"Fps": "x"}])", R"([{}, {"AlarmStream": 5}])",
             R"([{"AlarmStream": {"Fps": []}}])", R"([3])", "null", "{" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kAlarm, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
    device* area = device_with(1u << 4, 0);
    sdk.params[kArea].records = { area_record(0) };
    ASSERT_EQ(query(area, kMobile).first, vl_success);
    for (const char* bad :
        { R"([{"rect": 1}])", R"([{"rect": {"x": "1"}}])", R"([{"rect": {"x": 4294967296}}])" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(area, kMobile, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
}

TEST(EncodeFields, EveryTableOfTheEncodingAndRecordingPagesFitsItsRecord)
{
    EXPECT_TRUE(fits(kMainEncodeFields, VLNET_PARAM_STREAM_SIZE));
    EXPECT_TRUE(fits(kSubEncodeFields, VLNET_PARAM_STREAM_SIZE));
    EXPECT_TRUE(fits(kMobileEncodeFields, VLNET_PARAM_STREAM_SIZE));
    EXPECT_TRUE(fits(kAreaEncodeFields, VLNET_PARAM_AREA_ENCODE_SIZE));
    EXPECT_TRUE(fits(kRecConfigFields, VLNET_PARAM_RECORD_CONFIG_SIZE));
    EXPECT_TRUE(fits(kRecConfigHeaderFields, VLNET_PARAM_RECORD_CONFIG_HEADER_SIZE));
    EXPECT_TRUE(fits(kRecInfoFields, VLNET_PARAM_RECORD_STATUS_SIZE));
    // The area record's encode keys lie 20 bytes on: they do not fit the
    // encode record itself.
    EXPECT_FALSE(fits(kAreaEncodeFields, VLNET_PARAM_STREAM_SIZE));
}
