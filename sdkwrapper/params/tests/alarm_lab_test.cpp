// The alarm pages end to end: devices of the simulator answer messages
// 516, 518, 531 and 808 through the VLNet stand-in, read and written
// through vl_query_param and vl_set_param.
#include "common/hex.h"
#include "core/device.h"
#include "param_lab.h"
#include "params/ParamRegistry.h"
#include "support/poll.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace alarm_lab_test
{

using lab_session::Session;

namespace
{

// Fixture for the end-to-end alarm tests. Each test below drives its own simulator device (0, 1 or
// 2), so the state one test sets on a device is not read by another.
class AlarmLab : public ParamLab
{
protected:
    static void SetUpTestSuite() { startParamLab(3, 11); }

    // Device n's channel status (611) pushed again, in case the login's went
    // out before the state changed; true once the record of `channel` says
    // areas of points.
    static bool areas_reported(device* d, int n, int channel)
    {
        sim->must(R"({"cmd":"push","device":)" + std::to_string(n) + R"(,"id":611})");
        return vltest::pollUntil([&] {
            vlsdk::channel_record r;
            // The read fails until a status record for the channel exists, so the poll keeps
            // waiting. Bit 30 of abilities_arr[2] is the word that selects "DetectArea" over the
            // other region forms.
            return d->conn().channel_record_at(size_t(channel), &r) && (r.abilities_arr[2] & 1u << 30);
        });
    }
};

} // namespace

TEST_F(AlarmLab, MotionOfAChannelWithAreasSetAndReadBackAlone)
{
    const int n = 0;
    Json::Value s = recorder_state(4);
    s["alarm_out"] = 2;
    // Only channel 3 gets bit 30 in word 2. The motion page should therefore give channel 3 a
    // "DetectArea" and channels 0 to 2 a "BlockRegion".
    for (int c = 0; c < 4; ++c) {
        s["channels"][c]["online"] = true;
        s["channels"][c]["abilities_arr"] = Json::Value(Json::arrayValue);
        for (int w = 0; w < 3; ++w)
            s["channels"][c]["abilities_arr"].append(w == 2 && c == 3 ? 1u << 30 : 0u);
    }
    set(n, s);
    Login l;
    log_in(l, n);
    // The region form is chosen from the status record when the page is read, so the query must
    // wait until channel 3's record has arrived.
    ASSERT_TRUE(areas_reported(l.dev, n, 3)) << "channel 3's status record";

    auto [result, all] = query(l.dev, VLNET_PARAM_MOTION);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[0].isMember("BlockRegion"));
    ASSERT_TRUE(all[3].isMember("DetectArea"));
    EXPECT_EQ(all[3]["DetectArea"]["AreaCoordinates"][0][2]["x"], 703);
    // Two entries, one for each of the device's two alarm outputs.
    EXPECT_EQ(all[3]["AlarmOutManager"].size(), 2u);

    all[3]["Sensitivity"] = 5;
    // Drains SET_PARAM messages left from earlier steps, so the count below sees only this set.
    takeReceived(n, "SET_PARAM");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_MOTION, all), vl_success);
    const auto sets = takeReceived(n, "SET_PARAM");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["msg"], VLNET_PARAM_MOTION);
    // The whole page goes out as one message covering all four channels.
    EXPECT_EQ(sets[0]["count"], 4);

    takeReceived(n, "QUERY_PARAM");
    const auto [one_result, one] = query(l.dev, VLNET_PARAM_MOTION, 3);
    ASSERT_EQ(one_result, vl_success);
    EXPECT_EQ(one["ch"], 3);
    EXPECT_EQ(one["Sensitivity"], 5);
    EXPECT_TRUE(one.isMember("DetectArea"));
    const auto asked = takeReceived(n, "QUERY_PARAM");
    ASSERT_EQ(asked.size(), 1u);
    // Mask word 0 is 8 = 1 << 3, so only channel 3's bit is set and only that channel was asked
    // for again.
    EXPECT_EQ(asked[0]["mask"][0], 8) << "channel 3 alone";
}

TEST_F(AlarmLab, AlarmInputsOfACameraGoAs531AndTheirGroupsAs808)
{
    const int n = 1;
    Json::Value s(Json::objectValue);
    s["kind"] = "ipc";
    s["alarm_in"] = 4;
    s["alarm_out"] = 2;
    set(n, s);
    Login l;
    log_in(l, n);

    auto [result, inputs] = query(l.dev, VLNET_PARAM_ALARM_IN);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_EQ(inputs[1]["AlarmOutManager"].size(), 2u);
    // 136 is the record size the set writes into byte 0.
    EXPECT_EQ(inputs[0]["StructSize"], 136);
    inputs[2]["AlarmOutTime"] = 45;
    takeReceived(n, "SET_PARAM");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_ALARM_IN, inputs), vl_success);
    const auto sets = takeReceived(n, "SET_PARAM");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["msg"], VLNET_PARAM_CAMERA_ALARM_IN);
    // Reading the page again shows the value the set stored on the device.
    EXPECT_EQ(query(l.dev, VLNET_PARAM_ALARM_IN).second[2]["AlarmOutTime"], 45);

    // Four inputs in two groups: six elements, input 0 of each group first.
    auto [groups_result, groups] = query(l.dev, VLNET_PARAM_ALARM_IN_GROUPS);
    ASSERT_EQ(groups_result, vl_success);
    ASSERT_EQ(groups.size(), 6u);
    // Element k is input k / 2 of record k % 2, and each record holds three inputs. Element 1 is
    // therefore input 0 of record 1, which is the device's input 3.
    EXPECT_EQ(groups[1]["Record"], 1) << "input 3: input 0 of the second group";
    // Element 3 is input 1 of record 1, which would be the device's input 4. The device has only
    // inputs 0 to 3.
    EXPECT_EQ(groups[3]["Record"], 0) << "input 4: the device has none";
    // Element 4 is input 2 of record 0, which is the device's input 2.
    groups[4]["LinkagePtzPresetIndex"][7] = 12;
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_ALARM_IN_GROUPS, groups), vl_success);
    EXPECT_EQ(query(l.dev, VLNET_PARAM_ALARM_IN_GROUPS).second[4]["LinkagePtzPresetIndex"][7], 12);
}

TEST_F(AlarmLab, RecordsThatOverrunTheirFieldsAreReadWithinThem)
{
    const int n = 2;
    Json::Value s(Json::objectValue);
    s["kind"] = "ipc";
    s["alarm_in"] = 1;
    s["alarm_out"] = 40;
    s["channels"] = Json::Value(Json::arrayValue);
    // 1073741824 is 1 << 30, the areas bit, in word 2.
    s["channels"][0]["abilities_arr"] = lab_session::parse("[0, 0, 1073741824]");
    set(n, s);
    sim->must(R"({"cmd":"fault","device":2,"wide_alarm_records":true})");
    Login l;
    log_in(l, n);
    ASSERT_TRUE(areas_reported(l.dev, n, 0));
    // The login reports 40 outputs, but the "AlarmOutManager" field holds 16 entries, so the lists
    // below stop at 16.
    EXPECT_EQ(lab_session::DeviceLab::login_rsp(l.dev)["AlarmOutNum"], 40);

    const Json::Value motion = query(l.dev, VLNET_PARAM_MOTION).second;
    ASSERT_EQ(motion.size(), 1u);
    // "MaxRectNum" is answered as the device sent it, while the areas listed are limited to the
    // record's six.
    EXPECT_EQ(motion[0]["DetectArea"]["MaxRectNum"], 200);
    EXPECT_EQ(motion[0]["DetectArea"]["AreaCoordinates"].size(), 6u);
    EXPECT_EQ(motion[0]["AlarmOutManager"].size(), 16u);
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_MOTION, motion), vl_success);

    const Json::Value inputs = query(l.dev, VLNET_PARAM_ALARM_IN).second;
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0]["AlarmOutManager"].size(), 16u);
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_ALARM_IN, inputs), vl_success);
    // The fault stays on the simulator until it is cleared.
    sim->must(R"({"cmd":"fault","device":2,"clear":true})");
}

} // namespace alarm_lab_test
