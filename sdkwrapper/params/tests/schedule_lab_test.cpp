// The recording schedules, PIR and flood light end to end: a recorder of
// the simulator answers messages 520, 723 and 838 through the VLNet
// stand-in, read and written through vl_query_param and vl_set_param.
#include "common/hex.h"
#include "param_lab.h"
#include "vlnet.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace schedule_lab_test
{

namespace
{

constexpr int kPlanIPC = 160825;

class ScheduleLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(2, 17);
        Json::Value s = recorder_state(4);
        s["alarm_out"] = 1;
        set(0, s);
    }

    // The record of `message` and `channel` devsim keeps for device n.
    static std::vector<uint8_t> kept(int n, int message, int channel)
    {
        const Json::Value params = state(n)["params"];
        for (const auto& p : params) {
            if (p["msg"] == message && p["channel"] == channel)
                return vlhex::from_hex(p["hex"].asString()).value_or(std::vector<uint8_t>());
        }
        return {};
    }
};

} // namespace

TEST_F(ScheduleLab, MotionRecordingSetForAMorningKeepsEveryOtherSlotAndTheDevicesOwnBits)
{
    Login l;
    log_in(l, 0);
    auto [result, plans] = query(l.dev, VLNET_PARAM_RECORD_PLAN);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(plans.size(), 4u);
    EXPECT_FALSE(plans[0].isMember("SmartNormalHour"));
    EXPECT_EQ(plans[1]["SmartNormalHour"].size(), 7u) << "the recorder's odd channels have smart schedules";
    const Json::Value before = plans;

    // Channel 1, day 1, 08:00 to 12:00 (slots 16 to 23): motion recording.
    Json::Value& day = plans[1]["Motion"][1];
    ASSERT_EQ(day["MotionLo"].asUInt() & 0x00FF0000u, 0u);
    day["MotionLo"] = day["MotionLo"].asUInt() | 0x00FF0000u;
    takeReceived(0, "SET_PARAM");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_RECORD_PLAN, plans), vl_success);
    const auto sets = takeReceived(0, "SET_PARAM");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["msg"], VLNET_PARAM_RECORD_PLAN);
    EXPECT_EQ(sets[0]["count"], 4);

    const auto [again_result, again] = query(l.dev, VLNET_PARAM_RECORD_PLAN);
    ASSERT_EQ(again_result, vl_success);
    Json::Value want = before;
    want[1]["Motion"][1]["MotionLo"] = before[1]["Motion"][1]["MotionLo"].asUInt() | 0x00FF0000u;
    want = lab_session::parse(vljson::write_compact(want)); // numbers typed as a reply types them
    EXPECT_EQ(again, want) << "only those slots changed";

    // The device keeps what no page shows: bits 3 and 5 of the evening
    // slot bytes, bit 3 of the night's slot words, day 7.
    const std::vector<uint8_t> record = kept(0, VLNET_PARAM_RECORD_PLAN, 1);
    ASSERT_EQ(record.size(), size_t(VLNET_PARAM_RECORD_PLAN_SIZE));
    const uint8_t* slots = record.data() + 348;
    for (size_t j = 16; j < 24; ++j)
        EXPECT_EQ(slots[48 + j], 0x07) << "slot " << j << ": normal, motion and alarm";
    EXPECT_EQ(slots[48 + 15], 0x05);
    EXPECT_EQ(slots[48 + 40], 0x2D);
    EXPECT_EQ(record[732 + 4 * 48 + 4], 0x08);
    EXPECT_EQ(slots[7 * 48 + 5], 0x01);
    EXPECT_EQ(record[136], 1);

    // The camera's page reads the same schedule.
    const auto [ipc_result, ipc] = query(l.dev, kPlanIPC);
    ASSERT_EQ(ipc_result, vl_success);
    ASSERT_EQ(ipc.size(), 4u);
    EXPECT_EQ(ipc[1]["Motion"][1], want[1]["Motion"][1]);
    EXPECT_EQ(ipc[1]["Sound"][6]["SoundHi"], 65535);
}

TEST_F(ScheduleLab, PirAndFloodLightRegionsAndTheLightsWeek)
{
    Login l;
    log_in(l, 0);
    auto [pir_result, pir] = query(l.dev, VLNET_PARAM_PIR);
    ASSERT_EQ(pir_result, vl_success);
    ASSERT_EQ(pir.size(), 4u);
    EXPECT_EQ(pir[1]["MbRow"], 200);
    EXPECT_EQ(pir[1]["RectRegion"]["Rect"][0]["w"], 704);
    EXPECT_EQ(pir[0]["BlockRegion"][199], 255);
    EXPECT_EQ(pir[0]["DetectArea"][2]["x"], 703);
    EXPECT_EQ(pir[0]["AlarmOutManager"].size(), 1u);

    // Channel 1 reads rectangles, channel 0 blocks.
    pir[1]["RectRegion"]["Rect"][0]["w"] = 352;
    pir[1]["BlockRegion"][9] = 0; // ignored
    pir[0]["BlockRegion"][9] = 0;
    pir[0]["DetectArea"] = lab_session::parse(R"([{"x": 10, "y": 20}])");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_PIR, pir), vl_success);
    const auto [one_result, one] = query(l.dev, VLNET_PARAM_PIR, 1);
    ASSERT_EQ(one_result, vl_success);
    EXPECT_EQ(one["RectRegion"]["Rect"][0]["w"], 352);
    // The blocks are the same bytes: rectangle 0's width at 8 and 9.
    EXPECT_EQ(one["BlockRegion"][8], 352 & 0xFF);
    EXPECT_EQ(one["BlockRegion"][9], 352 >> 8) << "the element's blocks were not read";
    const auto [all_result, all] = query(l.dev, VLNET_PARAM_PIR);
    ASSERT_EQ(all_result, vl_success);
    EXPECT_EQ(all[0]["BlockRegion"][9], 0);
    EXPECT_EQ(all[0]["DetectArea"][0]["y"], 20);
    EXPECT_EQ(all[0]["DetectArea"][1]["x"], 528) << "the points not given stay";

    auto [flood_result, flood] = query(l.dev, VLNET_PARAM_FLOOD_LIGHT);
    ASSERT_EQ(flood_result, vl_success);
    ASSERT_EQ(flood.size(), 4u);
    // Night on (slots 0 to 11 and 36 to 47); the device's 2s at noon are
    // off, its 3s at the weekend on.
    EXPECT_EQ(flood[0]["Flood"][0]["FloodLo"], 0xFFF);
    EXPECT_EQ(flood[0]["Flood"][0]["FloodHi"], 0xFFF0);
    EXPECT_EQ(flood[0]["Flood"][6], flood[0]["Flood"][0]);
    EXPECT_EQ(query(l.dev, VLNET_PARAM_FLOOD_LIGHT, 0).first, vl_fail) << "no one-channel query";

    flood[2]["Flood"][3]["FloodHi"] = 0; // Thursday: dark from 16:00
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_FLOOD_LIGHT, flood), vl_success);
    const std::vector<uint8_t> record = kept(0, VLNET_PARAM_FLOOD_LIGHT, 2);
    ASSERT_EQ(record.size(), size_t(VLNET_PARAM_FLOOD_LIGHT_SIZE));
    for (size_t at = 16; at < 16 + 7 * 48; ++at)
        ASSERT_LE(record[at], 1) << at;
    EXPECT_EQ(record[16 + 3 * 48 + 40], 0);
    EXPECT_EQ(record[16 + 5 * 48 + 40], 1) << "the weekend's 3 sent back as 1";
    EXPECT_EQ(query(l.dev, VLNET_PARAM_FLOOD_LIGHT).second[2]["Flood"][3]["FloodHi"], 0);
}

} // namespace schedule_lab_test
