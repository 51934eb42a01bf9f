// The library as an integrator meets it, against a simulated recorder, each
// verdict from the device's side (its kept parameter records, byte for
// byte, and the requests it received):
// - a one-channel set writes only what it names: 508 with no earlier query
//   (the device's own record with one byte changed), the channel's own
//   answer passed back with a "key", the default flag of key 6 kept out of
//   a later list set; 715 and 820 with no earlier query alike; the
//   on-screen display's list set after a one-channel query;
// - data of another shape than the page reads sends nothing;
// - a refused call changes nothing: a month search without a callback asks
//   the device nothing and leaves the record index, a login whose request
//   does not parse leaves the running session;
// - stale handles of a real preview and device give vl_invalid_handle and
//   send nothing.
#include "common/hex.h"
#include "params/tests/param_lab.h"
#include "vlnet.h"
#include "vlplay.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <string>
#include <vector>

namespace contract_lab_test
{

namespace
{

constexpr int kChannels = 8;
constexpr int kDevice = 0;

class ContractLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(2, 33);
        Json::Value s = recorder_state(kChannels);
        s["recordings"]["first_day"] = "2024-05-30";
        s["recordings"]["days"] = 2;
        set(kDevice, s);
        VLPlayInitPlayLib(4, 0, nullptr); // the previews' player
    }
    static void TearDownTestSuite()
    {
        VLPlayDeinitPlayLib();
        ParamLab::TearDownTestSuite();
    }
    void SetUp() override { log_in(l, kDevice); }

    // The record devsim keeps for (message, channel) once written; empty
    // before any write.
    static Bytes kept(int message, int channel)
    {
        const Json::Value store = state(kDevice)["params"];
        for (const auto& p : store) {
            if (p["msg"] == message && p["channel"] == channel)
                return vlhex::from_hex(p["hex"].asString()).value_or(Bytes());
        }
        return {};
    }
    // The device's own record of a channel, read straight through the
    // network SDK (no parameter object involved).
    Bytes own(int command, int size, int channel)
    {
        return raw_records(l.dev, command, size).at(size_t(channel));
    }
    // The device's structure of one channel (820), through the network SDK.
    Bytes own_structure(int channel)
    {
        Bytes s(VLNET_PARAM_LIVE_CHANNEL_SIZE, 0);
        const int32_t size = VLNET_PARAM_LIVE_CHANNEL_SIZE;
        std::memcpy(s.data(), &size, 4);
        VLNET_CHANNEL_MASK selector {};
        selector.size = sizeof selector;
        selector.mask[channel / 32] = 1u << (channel % 32);
        VLNET_QUERY_CHANNEL_PARAM_EX q;
        std::memset(&q, 0, sizeof q);
        q.command = VLNET_PARAM_LIVE_CHANNEL;
        q.channels = &selector;
        q.buffer = s.data();
        q.buffer_size = size;
        q.record_count = 1;
        EXPECT_NE(VLNetQueryChannelParamEx(l.dev->login_handle(), &q), 0);
        return s;
    }
    static size_t sets_received() { return takeReceived(kDevice, "SET_PARAM").size(); }
    static void put_u32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

    Login l;
};

} // namespace

TEST_F(ContractLab, AOneChannelSetWritesOnlyWhatItNames)
{
    struct Case {
        const char* what;
        // Runs the set; returns the record the device must keep.
        std::function<Bytes()> run;
        int message;
        int channel;
    };
    const Case cases[] = {
        { "508 with no earlier query: the device's own record, one value changed",
            [this] {
                // Read straight through the network SDK: the library's
                // objects have no record of this device yet.
                Bytes want = own(VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, 3);
                EXPECT_EQ(set_page(l.dev, VLNET_PARAM_IMAGE,
                              lab_session::parse(R"({"key": 1, "Brightness": 77})"), 3),
                    vl_success);
                want[9] = 77;
                want[12] = 0;
                return want;
            },
            VLNET_PARAM_IMAGE, 3 },
        { "508 round trip: the channel's own answer with a key",
            [this] {
                Bytes want = own(VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, 2);
                auto [result, answer] = query(l.dev, VLNET_PARAM_IMAGE, 2);
                EXPECT_EQ(result, vl_success);
                answer["key"] = 2;
                answer["contrast"] = 11;
                EXPECT_EQ(set_page(l.dev, VLNET_PARAM_IMAGE, answer, 2), vl_success);
                want[10] = 11;
                want[12] = 0;
                return want;
            },
            VLNET_PARAM_IMAGE, 2 },
        { "715 with no earlier query",
            [this] {
                Bytes want = own(VLNET_PARAM_LIVE, VLNET_PARAM_LIVE_SIZE, 4);
                EXPECT_EQ(set_page(l.dev, VLNET_PARAM_LIVE, lab_session::parse(R"({"FlashLight": 1})"), 4),
                    vl_success);
                want[16] = 1;
                return want;
            },
            VLNET_PARAM_LIVE, 4 },
        { "820 with no earlier query, addressed by its type",
            [this] {
                Bytes want = own_structure(5);
                EXPECT_EQ(
                    set_page(l.dev, VLNET_PARAM_LIVE_CHANNEL, lab_session::parse(R"({"enSiren": 1})"), 5),
                    vl_success);
                want[226] = 1;
                put_u32(want, 4, 1u << 5);
                return want;
            },
            VLNET_PARAM_LIVE_CHANNEL, 5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes want = c.run();
        ASSERT_EQ(want.empty(), false);
        const Bytes got = kept(c.message, c.channel);
        EXPECT_EQ(vlhex::to_hex(got.data(), got.size()), vlhex::to_hex(want.data(), want.size()));
    }
}

TEST_F(ContractLab, TheDefaultFlagOfKeySixStaysOutOfAListSet)
{
    auto [result, all] = query(l.dev, VLNET_PARAM_IMAGE);
    ASSERT_EQ(result, vl_success);
    const Bytes listed = own(VLNET_PARAM_IMAGE, VLNET_PARAM_IMAGE_SIZE, 1);
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_IMAGE, lab_session::parse(R"({"key": 6})"), 1), vl_success);
    EXPECT_EQ(kept(VLNET_PARAM_IMAGE, 1).at(12), 1) << "the one-channel set raised it";
    takeReceived(kDevice, "SET_PARAM");
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_IMAGE, all), vl_success);
    const Bytes after = kept(VLNET_PARAM_IMAGE, 1);
    ASSERT_EQ(after.size(), size_t(VLNET_PARAM_IMAGE_SIZE));
    EXPECT_EQ(after[12], listed[12]) << "the list set sent the list's own byte 12";
}

// The on-screen display page has no one-channel set; its one-channel
// query refreshes the list's record of that channel with the device's whole
// record, so a list set after it sends the device's records back with only
// what the set changed.
TEST_F(ContractLab, AnOsdListSetAfterAOneChannelQueryChangesOnlyWhatItNames)
{
    auto [result, all] = query(l.dev, VLNET_PARAM_OSD);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(all.size(), Json::ArrayIndex(kChannels));
    const std::vector<Bytes> before = raw_records(l.dev, VLNET_PARAM_OSD, VLNET_PARAM_OSD_SIZE);
    auto [one, channel] = query(l.dev, VLNET_PARAM_OSD, 2);
    ASSERT_EQ(one, vl_success);
    EXPECT_EQ(channel["ChnNameFlag"], all[2]["ChnNameFlag"]);
    const unsigned flag = all[2]["ChnNameFlag"].asUInt() ? 0 : 1;
    all[2]["ChnNameFlag"] = flag;
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_OSD, all), vl_success);
    for (int c = 0; c < kChannels; ++c) {
        SCOPED_TRACE("channel " + std::to_string(c));
        Bytes want = before.at(size_t(c));
        if (c == 2)
            want[56] = uint8_t(flag);
        const Bytes got = kept(VLNET_PARAM_OSD, c);
        EXPECT_EQ(vlhex::to_hex(got.data(), got.size()), vlhex::to_hex(want.data(), want.size()));
    }
}

TEST_F(ContractLab, DataOfAnotherShapeSendsNothing)
{
    ASSERT_EQ(query(l.dev, VLNET_PARAM_MAIN_STREAM).first, vl_success);
    ASSERT_EQ(query(l.dev, VLNET_PARAM_IMAGE, 1).first, vl_success);
    sets_received();
    struct Case {
        int message;
        int type;
        const char* data;
    };
    const Case cases[] = { { VLNET_PARAM_MAIN_STREAM, 2000, R"({"ch": 0})" },
        { VLNET_PARAM_MAIN_STREAM, 2000, "3" }, { VLNET_PARAM_MAIN_STREAM, 2000, "[1]" },
        { VLNET_PARAM_IMAGE, 1, R"([{"key": 1}])" }, { VLNET_PARAM_EMAIL, 2000, "[]" } };
    for (const Case& c : cases) {
        const std::string json
            = R"({"message": )" + std::to_string(c.message) + R"(, "type": )" + std::to_string(c.type) + "}";
        EXPECT_EQ(vl_set_param(l.dev, json.c_str(), c.data), vl_fail) << c.message << " " << c.data;
    }
    EXPECT_EQ(sets_received(), 0u);
}

TEST_F(ContractLab, ARefusedCallChangesNothing)
{
    // The record index holds a day's records of channel 0.
    lab_session::Answers day;
    base_instance* search = vl_search_record_by_day(l.dev,
        R"({"channel": 0, "begin time": "2024-05-30 10:00:00", "end time": "2024-05-30 10:59:59"})",
        &lab_session::Answers::on_answer, &day);
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(day.wait_end());
    ASSERT_EQ(vl_stop_search_record(search), vl_success);
    ASSERT_FALSE(day.texts.empty());
    const std::string by_file
        = R"({"channel": 0, "index": )" + std::to_string(day.texts[0]["index"].asUInt()) + "}";
    takeReceived(kDevice, "RECORD_MONTH");
    takeReceived(kDevice, "RECORD_DAY");

    // A month search without a callback: refused before anything is asked.
    EXPECT_EQ(vl_search_record_by_month(l.dev, R"({"time": "2024-05", "channel": "0"})", nullptr, nullptr),
        nullptr);
    EXPECT_EQ(vl_search_record_by_day(l.dev, R"({"channel": 0})", nullptr, nullptr), nullptr);
    EXPECT_TRUE(takeReceived(kDevice, "RECORD_MONTH").empty());
    EXPECT_TRUE(takeReceived(kDevice, "RECORD_DAY").empty());
    // ... and the index still names the day's record.
    base_instance* download = vl_start_download_by_file(l.dev, by_file.c_str(), nullptr, nullptr);
    EXPECT_NE(download, nullptr);
    if (download) {
        EXPECT_EQ(vl_stop_download(download), vl_success);
    }

    // A login whose request does not parse leaves the session that runs.
    takeReceived(kDevice, "LOGOUT");
    vl_login_param bad {};
    bad.dev = l.dev;
    bad.json = R"({"ip or id": ["no"]})";
    EXPECT_EQ(vl_device_login_ex(&bad), vl_parse_json_error);
    EXPECT_TRUE(takeReceived(kDevice, "LOGOUT").empty());
    EXPECT_EQ(query(l.dev, VLNET_PARAM_IMAGE, 0).first, vl_success) << "still logged in";
}

TEST_F(ContractLab, StaleHandlesOfARealSessionSendNothing)
{
    vl_preview_param p {};
    p.dev = l.dev;
    p.json = R"({"channel": 1})";
    base_instance* preview = vl_start_preview(&p);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(vl_stop_preview(preview), vl_success);
    EXPECT_EQ(vl_stop_preview(preview), vl_invalid_handle);
    EXPECT_EQ(vl_open_sound(preview), vl_invalid_handle);

    // A device destroyed with its preview running: both handles are gone.
    Login other;
    log_in(other, kDevice);
    p.dev = other.dev;
    base_instance* running = vl_start_preview(&p);
    ASSERT_NE(running, nullptr);
    device* gone = other.dev;
    ASSERT_EQ(vl_destroy_device(gone), vl_success);
    other.dev = nullptr;
    takeReceived(kDevice, "QUERY_PARAM");
    EXPECT_EQ(vl_stop_preview(running), vl_invalid_handle);
    EXPECT_EQ(vl_destroy_device(gone), vl_invalid_handle);
    std::vector<char> out(4096);
    EXPECT_EQ(vl_query_param(gone, R"({"message": 508, "type": 1})", out.data(), int(out.size())),
        vl_invalid_handle);
    EXPECT_TRUE(takeReceived(kDevice, "QUERY_PARAM").empty());
}

} // namespace contract_lab_test
