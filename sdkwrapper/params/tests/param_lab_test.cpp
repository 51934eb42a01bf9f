// The record engine end to end: a 16-channel recorder of the simulator
// answers the stream records of message 570 through the VLNet stand-in; a
// list class over them (the test's) queries, refreshes and writes them back
// through vl_query_param and vl_set_param.
#include "param_lab.h"
#include "params/ParamRegistry.h"
#include "test_descriptor.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace param_lab_test
{

using lab_session::Session;

namespace
{

constexpr int kChannels = 16;

class ParamsLab : public lab_session::DeviceLab
{
protected:
    static void SetUpTestSuite()
    {
        startLab(vltest::kPatientTimes, { "--generate", "4", "--seed", "6", "--inactive-percent", "0" });
        param_registry().SetTable(param_test::test_table());
    }
    static void TearDownTestSuite()
    {
        param_registry().SetTable(DefaultParamTable());
        VlnetLabSuite::TearDownTestSuite();
    }

    // Device n as a recorder of 16 IP channels.
    static void make_recorder(int n) { DeviceLab::set(n, recorder_state(kChannels)); }

    static std::pair<int, std::string> query(device* d, int type)
    {
        const std::string json = R"({"message": 570, "type": )" + std::to_string(type) + "}";
        std::vector<char> out(1 << 18);
        const int r = vl_query_param(d, json.c_str(), out.data(), int(out.size()));
        return { r, r == vl_success ? std::string(out.data()) : std::string() };
    }
    static int set(device* d, const std::string& data)
    {
        return vl_set_param(d, R"({"message": 570, "type": 2000})", data.c_str());
    }
    static int fps(int n, int channel)
    {
        return state(n)["channels"][channel]["streams"]["main"]["fps"].asInt();
    }
};

TEST_F(ParamsLab, EveryChannelQueriedEditedAndWrittenBack)
{
    const int n = 1;
    make_recorder(n);
    device* d = vl_create_device();
    Session s;
    ASSERT_EQ(login(d, s, n), vl_success);
    ASSERT_TRUE(s.wait_status("success")) << s.status_list();

    // A set before any query asks for the records first and sends them
    // back as they came.
    const int first_fps = fps(n, 2);
    EXPECT_EQ(set(d, "[]"), vl_success);
    EXPECT_EQ(fps(n, 2), first_fps);

    auto [result, answer] = query(d, 1000);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(answer.back(), '\n');
    Json::Value all = lab_session::parse(answer);
    ASSERT_EQ(all.size(), Json::ArrayIndex(kChannels));
    for (Json::ArrayIndex c = 0; c < all.size(); ++c) {
        EXPECT_EQ(all[c]["ch"].asUInt(), c);
        EXPECT_EQ(all[c]["ChannelMask"].asUInt(), 1u << c) << "record i is channel i";
        EXPECT_EQ(all[c]["Fps"].asInt(), fps(n, int(c)));
    }

    // The answer edited in channel 3 and passed back: channel 3 changes,
    // the others keep their values.
    const int before0 = fps(n, 0);
    all[3]["Fps"] = 7;
    ASSERT_EQ(set(d, vljson::write_compact(all)), vl_success);
    EXPECT_EQ(fps(n, 3), 7);
    EXPECT_EQ(fps(n, 0), before0);

    // One channel refreshed from the device.
    const auto [one_result, one] = query(d, 3);
    ASSERT_EQ(one_result, vl_success);
    const Json::Value three = lab_session::parse(one);
    EXPECT_EQ(three["ch"], 3);
    EXPECT_EQ(three["Fps"], 7);

    // A value of the wrong type sends nothing.
    all[3]["Fps"] = 9;
    all[5]["Fps"] = "fast";
    EXPECT_EQ(set(d, vljson::write_compact(all)), vl_fail);
    EXPECT_EQ(fps(n, 3), 7);

    // The factory copy.
    const auto [defaults_result, defaults] = query(d, 1200);
    ASSERT_EQ(defaults_result, vl_success);
    EXPECT_EQ(lab_session::parse(defaults).size(), Json::ArrayIndex(kChannels));

    vl_destroy_device(d);
}

TEST_F(ParamsLab, ARefusedQueryAnswersNoRightAndTheNextSetAsksAgain)
{
    const int n = 2;
    make_recorder(n);
    device* d = vl_create_device();
    device* other = vl_create_device();
    Session s, t;
    ASSERT_EQ(login(d, s, n), vl_success);
    ASSERT_EQ(login(other, t, 3), vl_success);
    ASSERT_TRUE(s.wait_status("success")) << s.status_list();
    ASSERT_TRUE(t.wait_status("success")) << t.status_list();

    ASSERT_EQ(query(d, 1000).first, vl_success);
    // The other device has queried nothing: its set asks for its own
    // records first.
    EXPECT_EQ(set(other, "[]"), vl_success);

    sim->must(R"({"cmd":"fault","device":2,"param_faults":{"570":{"query":-6}}})");
    EXPECT_EQ(query(d, 1000).first, vl_no_right);
    // The records of the query before are gone: the set asks again and is
    // refused the same way, with nothing sent.
    takeReceived(n, "SET_PARAM");
    EXPECT_EQ(set(d, "[]"), vl_no_right);
    EXPECT_TRUE(takeReceived(n, "SET_PARAM").empty());
    sim->must(R"({"cmd":"fault","device":2,"clear":true})");
    EXPECT_EQ(set(d, "[]"), vl_success);

    vl_destroy_device(other);
    vl_destroy_device(d);
}

} // namespace

} // namespace param_lab_test
