// The encoding and recording pages end to end: recorders of the simulator
// answer messages 570, 571, 572, 704, 815, 519 and 702 through the VLNet
// stand-in, read and written through vl_query_param and vl_set_param.
#include "common/hex.h"
#include "core/device.h"
#include "param_lab.h"
#include "params/ParamRegistry.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace encode_lab_test
{

using lab_session::Session;

namespace
{

// Every test of this suite shares one lab, started once before the first test, so device states
// outlive a test; that is why each test takes a device number (0, 1, 2, 3 or 4) that no other test
// uses.
class EncodeLab : public ParamLab
{
protected:
    static void SetUpTestSuite() { startParamLab(6, 8); }

    // Device n as a recorder of `channels` IP channels, with `extra`
    // members of its state.
    static void make_recorder(int n, int channels, Json::Value extra = Json::Value(Json::objectValue))
    {
        // The state starts as a copy of `extra`, so members the loop does not build, such as
        // "record" or "video_format", reach the device unchanged, while "kind" and
        // "analog_channels" always overwrite whatever `extra` gave.
        Json::Value s = extra;
        s["kind"] = "nvr";
        s["analog_channels"] = 0;
        Json::Value list(Json::arrayValue);
        for (int c = 0; c < channels; ++c) {
            // Channel c starts from the test's own object at that index when there is one,
            // otherwise from an empty object; its name is set either way.
            Json::Value ch
                = extra["channels"][c].isObject() ? extra["channels"][c] : Json::Value(Json::objectValue);
            ch["name"] = "CH" + std::to_string(c + 1);
            // The default applies only when the test left the member out, so
            // extra["channels"][3]["online"] = false keeps channel 3 offline.
            if (!ch.isMember("online"))
                ch["online"] = true; // a generated device may have it offline
            if (!ch.isMember("alarms"))
                ch["alarms"]["video_loss"] = false;
            list.append(ch);
        }
        // The built list replaces any "channels" array in `extra`, so entries past `channels`
        // never reach the device.
        s["channels"] = list;
        set(n, s);
    }

    // The records each SET_PARAM of device n carried, by message, since the
    // last look.
    static std::vector<std::pair<int, std::vector<Bytes>>> sets_of(int n)
    {
        // Each received SET_PARAM's hex is cut into records of its "size" bytes: 4 records of 132
        // bytes come from 528 bytes, a trailing piece shorter than a record is dropped, and a hex
        // that does not decode or a size of 0 gives an empty list for that message.
        std::vector<std::pair<int, std::vector<Bytes>>> out;
        for (const Json::Value& e : takeReceived(n, "SET_PARAM")) {
            const Json::Value& detail = e; // the request's notes beside "what"
            const auto bytes = vlhex::from_hex(detail["hex"].asString());
            std::vector<Bytes> records;
            const size_t size = detail["size"].asUInt();
            for (size_t at = 0; bytes && size && at + size <= bytes->size(); at += size)
                records.emplace_back(bytes->begin() + long(at), bytes->begin() + long(at + size));
            out.emplace_back(detail["msg"].asInt(), records);
        }
        return out;
    }
};

} // namespace

TEST_F(EncodeLab, OneChannelsBitrateChangedAndEveryOtherRecordSentBackAsItCame)
{
    const int n = 0;
    make_recorder(n, 4);
    Login l;
    log_in(l, n);
    const std::vector<Bytes> before = raw_records(l.dev, VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_STREAM_SIZE);
    ASSERT_EQ(before.size(), 4u);

    auto [result, all] = query(l.dev, VLNET_PARAM_MAIN_STREAM);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].size(), 24u);
    EXPECT_EQ(all[2]["ResolutionWidth"][0]["item"], 3840);
    // The new level always differs from the current one: 25 becomes 24, and any other value
    // becomes 25.
    const int level = all[2]["Bitrate"].asInt() == 25 ? 24 : 25;
    all[2]["Bitrate"] = level;
    // The page's own keys as the device has them, so that only the bitrate
    // changes (the page writes the audio codec it never answers).
    for (auto& e : all)
        e["AudioEncType"] = before[e["ch"].asUInt()][117];
    // Draining earlier SET_PARAM notes first makes sets_of see only this set.
    takeReceived(n, "SET_PARAM");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_MAIN_STREAM, all), vl_success);

    const auto sets = sets_of(n);
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].first, VLNET_PARAM_MAIN_STREAM);
    ASSERT_EQ(sets[0].second.size(), 4u);
    for (size_t c = 0; c < 4; ++c) {
        Bytes expected = before[c];
        if (c == 2)
            expected[9] = uint8_t(level);
        EXPECT_EQ(sets[0].second[c], expected) << "record " << c;
    }

    const auto [again_result, again] = query(l.dev, VLNET_PARAM_MAIN_STREAM);
    ASSERT_EQ(again_result, vl_success);
    for (Json::ArrayIndex c = 0; c < 4; ++c) {
        Json::Value expected = all[c];
        // The page never answers the audio codec, so the key added for the set is removed before
        // comparing.
        expected.removeMember("AudioEncType");
        EXPECT_EQ(again[c], expected) << "channel " << c;
    }
    // The program's own read sees the new level, as does the device.
    EXPECT_EQ(raw_records(l.dev, VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_STREAM_SIZE)[2][9], level);
    EXPECT_EQ(state(n)["channels"][2]["streams"]["main"]["level"], level);

    // None of these pages reads one channel.
    for (int message : { VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_SUB_STREAM, VLNET_PARAM_RECORD_CONFIG })
        EXPECT_EQ(query(l.dev, message, 2).first, vl_fail) << message;
}

TEST_F(EncodeLab, TheAlarmStreamOfARecorderWithAnOfflineChannel)
{
    const int n = 1;
    Json::Value extra(Json::objectValue);
    extra["channels"][3]["online"] = false;
    make_recorder(n, 4, extra);
    Login l;
    log_in(l, n);

    auto [result, all] = query(l.dev, VLNET_PARAM_ALARM_STREAM);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[2].isMember("AlarmStream"));
    EXPECT_FALSE(all[3].isMember("AlarmStream")) << "the device has no alarm stream for it";

    all[1]["AlarmStream"]["Fps"] = 8;
    all[1]["Fps"] = 20;
    all[3]["AlarmStream"]["Fps"] = 9; // nothing to write it into
    takeReceived(n, "SET_PARAM");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_ALARM_STREAM, all), vl_success);
    const auto sets = sets_of(n);
    // The alarm stream is sent first and carries 3 records because offline channel 3 has none; the
    // main stream follows with all 4.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].first, VLNET_PARAM_ALARM_STREAM);
    EXPECT_EQ(sets[0].second.size(), 3u);
    EXPECT_EQ(sets[1].first, VLNET_PARAM_MAIN_STREAM);
    EXPECT_EQ(sets[1].second.size(), 4u);

    const Json::Value again = query(l.dev, VLNET_PARAM_ALARM_STREAM).second;
    EXPECT_EQ(again[1]["AlarmStream"]["Fps"], 8);
    EXPECT_EQ(again[1]["Fps"], 20);
    EXPECT_EQ(state(n)["channels"][1]["streams"]["main"]["fps"], 20);

    // Refused for rights: nothing of the main stream is asked.
    sim->must(R"({"cmd":"fault","device":1,"param_faults":{"815":{"query":-6}}})");
    takeReceived(n, "QUERY_PARAM");
    EXPECT_EQ(query(l.dev, VLNET_PARAM_ALARM_STREAM).first, vl_no_right);
    EXPECT_EQ(takeReceived(n, "QUERY_PARAM").size(), 1u);
    // Faults stay on the shared device until cleared.
    sim->must(R"({"cmd":"fault","device":1,"clear":true})");
}

TEST_F(EncodeLab, TheMobileStreamInAreaFormOnADeviceThatAnnouncesIt)
{
    const int n = 2;
    Json::Value extra(Json::objectValue);
    // 16 sets bit 4 of the page control word, which puts this device's mobile stream in area form.
    extra["record"]["PageControl"] = 16;
    extra["video_format"] = 1;
    make_recorder(n, 2, extra);
    Login l;
    log_in(l, n);

    // In area form the factory-copy query answers the current area records.
    auto [result, all] = query(l.dev, VLNET_PARAM_MOBILE_STREAM, 1200);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]["TvSystem"], 1);
    EXPECT_EQ(all[1]["res_w"], 1920);
    EXPECT_EQ(all[1]["rect"]["w"], 1920);

    all[1]["rect"]["x"] = -4;
    all[1]["rect"]["w"] = 960;
    all[1]["areaSwitch"] = 1;
    all[1]["Fps"] = 30;
    takeReceived(n, "SET_PARAM");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_MOBILE_STREAM, all), vl_success);
    const auto sets = sets_of(n);
    ASSERT_EQ(sets.size(), 1u);
    // In area form the mobile stream is written as the area encode message, not its own.
    EXPECT_EQ(sets[0].first, VLNET_PARAM_AREA_ENCODE);

    const Json::Value again = query(l.dev, VLNET_PARAM_MOBILE_STREAM).second;
    // The rectangle's x reads back as the signed value that was set.
    EXPECT_EQ(again[1]["rect"]["x"], -4);
    EXPECT_EQ(again[1]["rect"]["w"], 960);
    EXPECT_EQ(again[1]["areaSwitch"], 1);
    EXPECT_EQ(state(n)["channels"][1]["streams"]["mobile"]["fps"], 30);

    // A device in plain form beside it keeps its own form.
    const int plain = 3;
    // Device 3 gets no page control word, so it stays in plain form.
    make_recorder(plain, 2);
    Login p;
    log_in(p, plain);
    const Json::Value mobile = query(p.dev, VLNET_PARAM_MOBILE_STREAM).second;
    ASSERT_EQ(mobile.size(), 2u);
    EXPECT_FALSE(mobile[0].isMember("rect"));
    EXPECT_EQ(mobile[0]["TvSystem"], 0);
    EXPECT_EQ(mobile[1]["Fps"], 15);
}

TEST_F(EncodeLab, RecordingConfigurationAndTheStatusItSteers)
{
    const int n = 4;
    Json::Value extra(Json::objectValue);
    extra["channels"][2]["online"] = false;
    extra["channels"][3]["alarms"]["video_loss"] = true;
    make_recorder(n, 4, extra);
    Login l;
    log_in(l, n);

    auto [result, all] = query(l.dev, VLNET_PARAM_RECORD_CONFIG);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(all.size(), 4u);
    for (const auto& e : all)
        EXPECT_EQ(e["PackTime"], 60);
    // curCh names the element whose values fill the 8-byte header sent ahead of the records.
    all[0]["curCh"] = 1;
    all[1]["PackTime"] = 30;
    all[1]["ChnCloseOrOpen"] = 0;
    takeReceived(n, "SET_PARAM");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_RECORD_CONFIG, all), vl_success);
    // The whole page goes as one SET_PARAM: the header and one record for each of the 4 channels.
    const Json::Value setParam = takeReceived(n, "SET_PARAM").at(0);
    EXPECT_EQ(setParam["header_size"], 8);
    EXPECT_EQ(setParam["count"], 4);

    const Json::Value again = query(l.dev, VLNET_PARAM_RECORD_CONFIG).second;
    // Channel 3's PackTime of 30 is element 1's, taken through the header.
    EXPECT_EQ(again[3]["PackTime"], 30) << "the header from the element curCh named";
    EXPECT_EQ(again[1]["ChnCloseOrOpen"], 0);

    // The record status is queried with 1200, as the factory-copy queries above are.
    const auto [status_result, status] = query(l.dev, VLNET_PARAM_RECORD_STATUS, 1200);
    ASSERT_EQ(status_result, vl_success);
    ASSERT_EQ(status.size(), 4u);
    EXPECT_EQ(status[0]["RecordSwitch"], 1);
    EXPECT_EQ(status[0]["Resolution"], "1920 x 1080");
    EXPECT_EQ(status[1]["RecordSwitch"], 0);
    // Offline channel 2 answers only its "ch".
    EXPECT_EQ(vljson::write_compact(status[2]), R"({"ch":2})");
    // Channel 3 is the one with the video-loss alarm, and its resolution reads "65535 x 0".
    EXPECT_EQ(status[3]["Resolution"], "65535 x 0");

    takeReceived(n, "SET_PARAM");
    // The record status can be read but not written: the set fails and sends nothing.
    EXPECT_EQ(set_page(l.dev, VLNET_PARAM_RECORD_STATUS, status), vl_fail);
    EXPECT_TRUE(takeReceived(n, "SET_PARAM").empty());
}

} // namespace encode_lab_test
