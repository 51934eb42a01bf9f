// The IP channels of a recorder and the channel OSD end to end: a
// simulated recorder lists its IP channels and the cameras of its LAN
// (cameras of the same simulator), binds one, shows it bound and hidden
// from the LAN list, unbinds it, re-addresses another through itself,
// takes a channel's alias and refuses its list's own array as a set; the
// OSD set through the library is what a plain VLNet read and the web
// interface show.
#include "core/device.h"
#include "param_lab.h"
#include "params/ParamRegistry.h"
#include "support/poll.h"
#include "tests/lab_session.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <cstring>
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <string>
#include <tuple>
#include <vector>

namespace ip_channel_lab_test
{

using lab_session::Session;

namespace
{

constexpr int kRecorder = 0;
constexpr int kCameraA = 1;
constexpr int kCameraB = 2;

class IpChannelLab : public ParamLab
{
protected:
    static void SetUpTestSuite()
    {
        startParamLab(6, 5);
        // A recorder of four IP channels, the last unbound (offline), and
        // two cameras of one channel beside it.
        Json::Value r = recorder_state(4);
        for (int c = 0; c < 4; ++c)
            r["channels"][c]["online"] = c != 3;
        set(kRecorder, r);
        for (int n : { kCameraA, kCameraB }) {
            Json::Value c(Json::objectValue);
            c["kind"] = "ipc";
            c["channels"] = Json::Value(Json::arrayValue);
            c["channels"].append(Json::Value(Json::objectValue));
            c["channels"][0]["online"] = true;
            set(n, c);
        }
    }

    static int set_channels(device* d, int variant, const Json::Value& data)
    {
        Json::Value root(Json::objectValue);
        root["type"] = variant;
        root["data"] = data;
        return set_page(d, VLNET_PARAM_IP_CHANNELS, root);
    }
    // The LAN list's camera at `ip`, null when it is not listed.
    static Json::Value listed(device* d, const std::string& ip)
    {
        const auto [result, all] = query(d, VLNET_PARAM_IP_CHANNELS, 1100);
        EXPECT_EQ(result, vl_success);
        for (const Json::Value& e : all)
            if (e["IPAddr"].asString() == ip)
                return e;
        return Json::Value();
    }
    static std::string ip_of(int n) { return state(n)["network"]["ip"].asString(); }
    // The IP channels the recorder holds, as a plain VLNet read gets them.
    static std::vector<Bytes> stored_channels(device* d)
    {
        return raw_records(d, VLNET_PARAM_IP_CHANNELS, VLNET_PARAM_IP_CHANNELS_SIZE);
    }
    // "a.b.c.d" as [a, b, c, d].
    static Json::Value octets(const std::string& ip)
    {
        Json::Value out(Json::arrayValue);
        size_t at = 0;
        for (int k = 0; k < 4; ++k) {
            const size_t dot = ip.find('.', at);
            out.append(std::stoi(ip.substr(at, dot - at)));
            at = dot + 1;
        }
        return out;
    }
};

} // namespace

TEST_F(IpChannelLab, ALanCameraBoundWithItsListedValuesIsHiddenFromTheListUntilUnbound)
{
    Login l;
    log_in(l, kRecorder);
    auto [result, channels] = query(l.dev, VLNET_PARAM_IP_CHANNELS);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels[0]["Enable"], 1) << "bound to a camera of the recorder's own ports";
    EXPECT_EQ(channels[3]["Enable"], 0);

    const std::string ip = ip_of(kCameraA);
    Json::Value camera = listed(l.dev, ip);
    ASSERT_TRUE(camera.isObject()) << "camera " << ip << " is on the recorder's LAN";
    EXPECT_EQ(camera["Netmask_1"], 255);
    EXPECT_EQ(camera["Netmask_2"], 0);
    EXPECT_EQ(camera["MacAddr"], state(kCameraA)["mac"]);
    EXPECT_TRUE(listed(l.dev, ip_of(kRecorder)).isNull()) << "no recorder is listed";

    // Bound to channel 3 with what the list gave and the camera's login.
    Json::Value element = camera;
    element["boundchannel"] = 3;
    element["ip"] = camera["IPAddr"];
    element["username"] = "admin";
    element["password"] = lab_session::kPassword;
    element["protocol"] = camera["Protocol"];
    element["mac"] = camera["MacAddr"];
    Json::Value add(Json::arrayValue);
    add.append(element);
    ASSERT_EQ(set_channels(l.dev, 0, add), vl_success);

    std::tie(result, channels) = query(l.dev, VLNET_PARAM_IP_CHANNELS);
    ASSERT_EQ(result, vl_success);
    const Json::Value& bound = channels[3];
    EXPECT_EQ(bound["Enable"], 1);
    EXPECT_EQ(bound["sIPAddr"], ip);
    EXPECT_EQ(bound["IP3"].asString(), ip.substr(ip.rfind('.') + 1));
    EXPECT_EQ(bound["Port"], camera["port"]);
    EXPECT_EQ(bound["mask"], "255.255.0.0") << "the mask the LAN list gave";
    EXPECT_EQ(bound["IPChnStatus"], 1) << "the recorder reaches the camera";
    EXPECT_EQ(bound["ChnMax"], 1);
    EXPECT_EQ(bound["macAddr"], state(kCameraA)["mac"]);
    EXPECT_TRUE(state(kRecorder)["channels"][3]["online"].asBool());
    EXPECT_TRUE(listed(l.dev, ip).isNull()) << "a bound camera is not offered again";
    EXPECT_EQ(channels[0], query(l.dev, VLNET_PARAM_IP_CHANNELS, 1300).second[0]) << "the kept list";

    Json::Value remove(Json::arrayValue);
    remove.append(Json::Value(Json::objectValue));
    remove[0]["deleteindex"] = 3;
    ASSERT_EQ(set_channels(l.dev, 2, remove), vl_success);
    std::tie(result, channels) = query(l.dev, VLNET_PARAM_IP_CHANNELS);
    EXPECT_EQ(channels[3]["Enable"], 0);
    EXPECT_FALSE(state(kRecorder)["channels"][3]["online"].asBool());
    EXPECT_TRUE(listed(l.dev, ip).isObject()) << "unbound, it is offered again";
}

TEST_F(IpChannelLab, TheLanListsOnDemandFormsAndTheUserKey)
{
    Login l;
    log_in(l, kRecorder);
    ASSERT_EQ(query(l.dev, VLNET_PARAM_IP_CHANNELS).first, vl_success);
    const size_t cameras = query(l.dev, VLNET_PARAM_IP_CHANNELS, 1100).second.size();
    ASSERT_GE(cameras, 2u);

    // A recorder and a copy of a bound channel's camera: neither shows.
    sim->must(R"({"cmd":"lan_cameras","device":0,"nvr":true,"bound_copy":true})");
    EXPECT_EQ(query(l.dev, VLNET_PARAM_IP_CHANNELS, 1100).second.size(), cameras);
    const auto asked = takeReceived(kRecorder, "QUERY_TEMPORARY_PARAM");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back()["count"].asUInt(), cameras + 2);
    EXPECT_EQ(asked.back()["key"], lab_session::DeviceLab::login_rsp(l.dev)["UserKey"]);

    // A recorder that found nothing answers one record of zeros: no camera.
    sim->must(R"({"cmd":"lan_cameras","device":0,"empty_record":true})");
    const auto [result, none] = query(l.dev, VLNET_PARAM_IP_CHANNELS, 1100);
    EXPECT_EQ(result, vl_success);
    EXPECT_EQ(none, Json::Value(Json::arrayValue));
    sim->must(R"({"cmd":"lan_cameras","device":0,"clear":true})");
}

TEST_F(IpChannelLab, ALanCameraReaddressedThroughTheRecorder)
{
    Login l;
    log_in(l, kRecorder);
    const std::string old_ip = ip_of(kCameraB);
    const Json::Value camera = listed(l.dev, old_ip);
    ASSERT_TRUE(camera.isObject());
    const std::string new_ip = "192.168.1.222";
    Json::Value network(Json::objectValue);
    network["oldIPAddr"] = octets(old_ip);
    network["ipaddr"] = octets(new_ip);
    network["submask"] = camera["Netmask"];
    network["gateway"] = camera["GateWay"];
    network["macaddr"] = camera["MacAddr"];
    network["UserName"] = "admin";
    network["Password"] = lab_session::kPassword;
    ASSERT_EQ(set_channels(l.dev, 3, network), vl_success);
    EXPECT_EQ(ip_of(kCameraB), new_ip);
    EXPECT_TRUE(listed(l.dev, new_ip).isObject());
    EXPECT_TRUE(listed(l.dev, old_ip).isNull());
}

// The set of the page is the object {"type", "data"} the header gives, never
// the array the list answers: that array, edited, reaches no device; type 1
// built from the header's keys changes the one channel's alias on the
// recorder and nothing else of its channels.
TEST_F(IpChannelLab, TheChannelsAreSetByTheHeadersObjectNeverByTheListsArray)
{
    Login l;
    log_in(l, kRecorder);
    auto [result, channels] = query(l.dev, VLNET_PARAM_IP_CHANNELS);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(channels.size(), 4u);
    const std::vector<Bytes> before = stored_channels(l.dev);
    ASSERT_EQ(before.size(), 4u);
    takeReceived(kRecorder, "SET_PARAM");

    Json::Value edited = channels;
    edited[1]["DevAlias"] = "Gate";
    EXPECT_EQ(set_page(l.dev, VLNET_PARAM_IP_CHANNELS, edited), vl_fail);
    EXPECT_TRUE(takeReceived(kRecorder, "SET_PARAM").empty()) << "nothing sent";
    EXPECT_EQ(stored_channels(l.dev), before);

    // Type 1: the alias beside the channel's own binding, as its list gave it.
    const Json::Value& c = channels[1];
    Json::Value alias(Json::objectValue);
    alias["boundchannel"] = 1;
    alias["devalias"] = "Gate";
    alias["aliaspos"] = 2;
    alias["ip"] = c["sIPAddr"];
    alias["port"] = c["Port"];
    alias["username"] = c["UserName"];
    alias["password"] = c["UserPW"];
    alias["protocol"] = c["Protocol"];
    const Json::Value mask = octets(c["mask"].asString());
    for (Json::ArrayIndex k = 0; k < 4; ++k)
        alias["netmask_" + std::to_string(k)] = mask[k];
    alias["poeflag"] = c["poeflag"];
    alias["poePhyMode"] = c["poePhyMode"];
    ASSERT_EQ(set_channels(l.dev, 1, alias), vl_success);
    const auto sets = takeReceived(kRecorder, "SET_PARAM");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["count"], 1) << "the one channel";

    const std::vector<Bytes> after = stored_channels(l.dev);
    ASSERT_EQ(after.size(), before.size());
    for (int i : { 0, 2, 3 })
        EXPECT_EQ(after[size_t(i)], before[size_t(i)]) << "channel " << i;
    VLNET_IP_CHANNEL_PARAM was;
    VLNET_IP_CHANNEL_PARAM now;
    std::memcpy(&was, before[1].data(), sizeof was);
    std::memcpy(&now, after[1].data(), sizeof now);
    EXPECT_STREQ(now.alias, "Gate");
    EXPECT_EQ(now.alias_position, 2);
    // The rest of the binding as it was (the mask word names the channel
    // the set addressed).
    now.channel_mask = was.channel_mask;
    std::memcpy(now.alias, was.alias, sizeof now.alias);
    now.alias_position = was.alias_position;
    EXPECT_EQ(std::memcmp(&now, &was, sizeof now), 0) << "channel 1 beside its alias";
    std::tie(result, channels) = query(l.dev, VLNET_PARAM_IP_CHANNELS);
    EXPECT_EQ(channels[1]["DevAlias"], "Gate");
    EXPECT_EQ(channels[1]["Enable"], 1);
}

TEST_F(IpChannelLab, AnOsdNameAndTimeModeSetThroughTheLibraryShowOverVlnetAndTheWeb)
{
    Login l;
    log_in(l, kRecorder);
    auto [result, all] = query(l.dev, VLNET_PARAM_OSD);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1]["ChnName"], "CH2");
    all[1]["ChnName"] = "Lobby";
    all[1]["TimeMode"] = 1;
    all[1]["MulitRowOsdContent"][0] = "first row";
    ASSERT_EQ(set_page(l.dev, VLNET_PARAM_OSD, all), vl_success);

    // A plain VLNet read, as the program's OSD read makes it.
    const std::vector<Bytes> raw = raw_records(l.dev, VLNET_PARAM_OSD, VLNET_PARAM_OSD_SIZE);
    ASSERT_EQ(raw.size(), 4u);
    VLNET_OSD_PARAM second;
    std::memcpy(&second, raw[1].data(), sizeof second);
    EXPECT_STREQ(second.name, "Lobby");
    EXPECT_EQ(VLNET_OSD_TIME_MODE(second.time_date_mode), VLNET_OSD_TIME_12H);
    EXPECT_STREQ(second.rows[0], "first row") << "kept by the device";
    EXPECT_EQ(query(l.dev, VLNET_PARAM_OSD, 1).second["ChnName"], "Lobby") << "one channel";

    // The web interface shows the same channel in 12-hour time.
    const Json::Value web = sim->must(R"({"cmd":"web","device":0,"login":{"user":"admin"}})")["session"];
    httplib::Client client(
        "http://" + ip_of(kRecorder) + ":" + state(kRecorder)["network"]["web_port"].asString());
    client.set_connection_timeout(10, 0);
    const httplib::Headers headers
        = { { "Cookie", web["cookie"].asString() }, { "X-csrftoken", web["token"].asString() } };
    auto reply
        = client.Post("/API/ChannelConfig/OSD/Get", headers, R"({"channel":["CH2"]})", "application/json");
    ASSERT_TRUE(reply);
    const Json::Value osd = lab_session::parse(reply->body.c_str())["data"]["channel_info"]["CH2"];
    EXPECT_EQ(osd["name"]["text"], "Lobby");
    EXPECT_EQ(osd["datetime"]["time_format"], 12);
}

} // namespace ip_channel_lab_test
