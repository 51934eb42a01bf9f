// The image, live-view and e-mail pages end to end: a recorder of the
// simulator answers messages 508, 715, 820, 514 and 813 through the VLNet
// stand-in, read and written through vl_query_param and vl_set_param; the
// play volume is the VLPlay stand-in's.
#include "common/hex.h"
#include "param_lab.h"
#include "vlnet.h"
#include "vlplay.h"
#include "vlplay_test.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace view_email_lab_test
{

namespace view_email_lab_test
{

namespace
{

constexpr int kChannels = 8;

class ViewEmailLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(2, 21);
        set(kDevice, recorder_state(kChannels));
    }
    void SetUp() override { log_in(l, kDevice); }
    void TearDown() override { VLPlayTestReset(); }

    std::pair<int, Json::Value> ask(int message, int type, const char* data = nullptr)
    {
        return query(l.dev, message, type, data ? data : "");
    }
    int put(int message, int type, const Json::Value& data) { return set_page(l.dev, message, data, type); }
    // The records of the device's last SET_PARAM of `message`, as it noted
    // them (its list of what it received is cleared).
    static std::vector<uint8_t> last_written(int message)
    {
        std::vector<uint8_t> out;
        for (const Json::Value& e : takeReceived(kDevice, "SET_PARAM")) {
            if (e["msg"].asInt() == message)
                out = vlhex::from_hex(e["hex"].asString()).value_or(std::vector<uint8_t>());
        }
        return out;
    }

    static constexpr int kDevice = 0;
    Login l;
};

} // namespace

TEST_F(ViewEmailLab, BrightnessOfChannelTwoSetAndReadBackAndTheVolumeThroughKeyFive)
{
    auto [result, two] = ask(VLNET_PARAM_IMAGE, 2);
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(two["Brightness"], 60) << "the device's own";
    EXPECT_EQ(two["ColorMode"], 1);
    EXPECT_EQ(two["DisplayRule"], 2);
    EXPECT_EQ(two["ShowDefault"], 1);

    Json::Value data(Json::objectValue);
    data["key"] = 1;
    data["Brightness"] = 77;
    data["SunRiseTime"]["Hour"] = 6;
    data["SunRiseTime"]["Minute"] = 30;
    data["SunSetTime"]["Hour"] = 18;
    data["SunSetTime"]["Minute"] = 30;
    takeReceived(kDevice, "SET_PARAM");
    ASSERT_EQ(put(VLNET_PARAM_IMAGE, 2, data), vl_success);
    const std::vector<uint8_t> record = last_written(VLNET_PARAM_IMAGE);
    EXPECT_EQ(ask(VLNET_PARAM_IMAGE, 2).second["Brightness"], 77);
    EXPECT_EQ(ask(VLNET_PARAM_IMAGE, 1).second["Brightness"], 60) << "only channel 2";
    ASSERT_EQ(record.size(), size_t(VLNET_PARAM_IMAGE_SIZE));
    EXPECT_EQ(record[15], 0x05) << "byte 15 as the device reported it";
    EXPECT_EQ(record[90], 15) << "the sunrise second as the device reported it";

    // The list of every channel shows it too.
    auto [all_result, all] = ask(VLNET_PARAM_IMAGE, 1000);
    ASSERT_EQ(all_result, vl_success);
    ASSERT_EQ(all.size(), Json::ArrayIndex(kChannels));
    EXPECT_EQ(all[2]["Brightness"], 77);
    EXPECT_EQ(all[2]["SunSetTime"]["Second"], 45);

    // Key 5: the player library's volume; the record still goes out.
    data = Json::Value(Json::objectValue);
    data["key"] = 5;
    data["sound"] = 33;
    ASSERT_EQ(put(VLNET_PARAM_IMAGE, 3, data), vl_success);
    EXPECT_EQ(VLPlayGetPlayVolume(), 33);
    EXPECT_EQ(ask(VLNET_PARAM_IMAGE, 3).second["sound"], 33);
}

TEST_F(ViewEmailLab, LiveViewNameOfChannelFourSetAndReadBack)
{
    auto [result, four] = ask(VLNET_PARAM_LIVE_CHANNEL, 4);
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(four["chn"], 4);
    EXPECT_EQ(four["ChName"], "CH5");
    EXPECT_EQ(four["channelmask"], 16);
    EXPECT_EQ(four["recortime"][3], 60);

    // The answer passed back with a new name, for type 0: the mask word
    // addresses channel 4.
    four["ChName"] = "Porch";
    four["enSiren"] = 1;
    takeReceived(kDevice, "SET_PARAM");
    ASSERT_EQ(put(VLNET_PARAM_LIVE_CHANNEL, 0, four), vl_success);
    const std::vector<uint8_t> structure = last_written(VLNET_PARAM_LIVE_CHANNEL);
    const Json::Value back = ask(VLNET_PARAM_LIVE_CHANNEL, 4).second;
    EXPECT_EQ(back["ChName"], "Porch");
    EXPECT_EQ(back["enSiren"], 1);
    EXPECT_EQ(ask(VLNET_PARAM_LIVE_CHANNEL, 0).second["ChName"], "CH1");
    ASSERT_EQ(structure.size(), size_t(VLNET_PARAM_LIVE_CHANNEL_SIZE));
    EXPECT_EQ(structure[228], 90) << "the battery bytes of channel 4's own query";
    EXPECT_EQ(structure[229], 4);

    // The live-view controls: every channel, then one set and read back.
    auto [all_result, all] = ask(VLNET_PARAM_LIVE, 900, "{}");
    ASSERT_EQ(all_result, vl_success);
    ASSERT_EQ(all.size(), Json::ArrayIndex(kChannels));
    EXPECT_EQ(all[7]["chn"], 7);
    Json::Value one = ask(VLNET_PARAM_LIVE, 1).second;
    one.removeMember("chn");
    one["FlashLight"] = 1;
    ASSERT_EQ(put(VLNET_PARAM_LIVE, 1, one), vl_success);
    const Json::Value live = ask(VLNET_PARAM_LIVE, 1).second;
    EXPECT_EQ(live["FlashLight"], 1);
    EXPECT_EQ(live["PreviewAudioEnable"], 1);
    EXPECT_EQ(live["LineOutVolume"], 80);
}

TEST_F(ViewEmailLab, BothEmailLayoutsSetAndReadBack)
{
    for (int message : { VLNET_PARAM_EMAIL, VLNET_PARAM_EMAIL2 }) {
        SCOPED_TRACE(message);
        auto [result, mail] = ask(message, 1000);
        ASSERT_EQ(result, vl_success);
        EXPECT_EQ(mail["SMTP"], "smtp.mail.lan");
        mail["SMTP"] = "relay.mail.lan";
        mail["EmailSwitch"] = 1;
        mail["Port"] = 587;
        ASSERT_EQ(put(message, 2000, mail), vl_success);
        const Json::Value back = ask(message, 1000).second;
        EXPECT_EQ(back, mail);
    }
}

} // namespace view_email_lab_test

} // namespace view_email_lab_test
