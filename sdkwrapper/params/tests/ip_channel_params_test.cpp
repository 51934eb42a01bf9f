// The IP channels of a recorder (message 530: the channel list, the LAN
// list 310, the four set variants and the camera network 848) through
// vl_query_param and vl_set_param, with the fake network SDK.
#include "param_test_fixture.h"
#include "params/IpChannelParams.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

constexpr int kIpc = VLNET_PARAM_IP_CHANNELS;
constexpr int kLan = VLNET_TEMP_PARAM_LAN_CAMERAS;
constexpr int kNetwork = VLNET_PARAM_CAMERA_NETWORK;
constexpr size_t kChannelSize = VLNET_PARAM_IP_CHANNELS_SIZE;
// Record sizes of the channel list and the LAN list; each query the tests check must carry the
// matching one as its record_size.
constexpr size_t kLanSize = VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE;

// An IP channel record of `channel` at a.b.c.d:port, enabled or not, with
// the user "user<channel>" and the mask 255.255.255.0; every other byte a
// letter of a pattern (so texts without NUL fill their fields).
Bytes channel_record(int channel, std::array<uint8_t, 4> ip, uint32_t port, bool enabled)
{
    // Bytes 0 to 7 (the size and the mask word) come from put_size_and_mask, so the letter pattern
    // starts at byte 8; for channel 0, byte 8 is 0x41 + 8, an 'I'. The address, port, binding byte
    // 90, user name at 16 and mask at 284 then overwrite their parts of the pattern.
    Bytes r(kChannelSize);
    for (size_t i = 8; i < r.size(); ++i)
        r[i] = uint8_t(0x41 + (i + size_t(channel)) % 26);
    put_size_and_mask(r, ChannelMaskWord(channel));
    std::copy(ip.begin(), ip.end(), r.begin() + 8);
    put_u32(r, 12, port);
    r[90] = enabled ? 1 : 0;
    // Clears the 36 bytes of the user field first so "user<channel>" ends in NULs instead of
    // running into the pattern.
    std::memset(r.data() + 16, 0, 36);
    put_text(r, 16, "user" + std::to_string(channel));
    const uint8_t mask[] = { 255, 255, 255, 0 };
    std::memcpy(r.data() + 284, mask, 4);
    return r;
}

std::vector<Bytes> channel_records(size_t n)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(channel_record(int(i), { 10, 0, 0, uint8_t(i + 1) }, 80, false));
    return out;
}

// A camera of the LAN list at a.b.c.d:port of device class `kind`.
Bytes lan_record(std::array<uint8_t, 4> ip, uint32_t port, const char* kind = "IPC")
{
    Bytes r(kLanSize, 0);
    std::copy(ip.begin(), ip.end(), r.begin() + 4);
    const uint8_t octets[] = { 255, 255, 255, 0, 192, 168, 1, 1, 8, 8, 8, 8, 1, 1, 1, 1 };
    std::memcpy(r.data() + 8, octets, sizeof octets);
    put_u32(r, 24, port);
    put_u32(r, 28, 8080);
    // The device class is copied without its NUL; the zero fill ends it. The recorder cases below
    // show which classes the LAN list drops.
    std::memcpy(r.data() + 32, kind, std::strlen(kind));
    put_text(r, 40, "admin");
    put_text(r, 152, "02:00:00:00:00:01");
    put_u32(r, 192, 0x80000001u);
    put_u32(r, 196, 0x00000400u);
    put_text(r, 272, "IPC-X");
    r[336] = 3;
    return r;
}

// Two unbound channels are delivered by default; tests that need others replace
// sdk.params[kIpc].records before listing.
class IpChannelTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        sdk.params[kIpc].records = channel_records(2);
    }

    // Type 1000 is the live list; 1200 and 1300 go through the same path, and a failing result is
    // reported here as well as returned.
    std::string list(device* d, int type = 1000)
    {
        const auto [result, answer] = query(d, kIpc, type);
        EXPECT_EQ(result, vl_success) << type;
        return answer;
    }
    // The IP addresses of the LAN list's answer.
    std::vector<std::string> found(device* d)
    {
        // Type 1100 is the LAN list; each camera is reduced to "ip:port" so a case can compare
        // exactly which cameras are offered and in what order.
        const auto [result, answer] = query(d, kIpc, 1100);
        EXPECT_EQ(result, vl_success);
        std::vector<std::string> out;
        for (const Json::Value& e : json(answer))
            out.push_back(e["IPAddr"].asString() + ":" + std::to_string(e["port"].asUInt()));
        return out;
    }
    int set_variant(device* d, int variant, const std::string& data)
    {
        // The data is spliced in as raw text, so malformed data makes a malformed root and the set
        // fails at parsing.
        const std::string text = R"({"type": )" + std::to_string(variant) + R"(, "data": )" + data + "}";
        return set(d, kIpc, text.c_str());
    }
};

} // namespace

TEST_F(IpChannelTest, TheListAnswersEveryChannelsKeysAndBothQueryTypesAskTheSame)
{
    Bytes r = channel_record(0, { 192, 168, 1, 10 }, 80, true);
    // The low half of the device type; the answer reads it back as the signed number -2.
    put_u32(r, 96, 0xFFFFFFFEu); // device type, bits 0 to 31
    put_u32(r, 100, 7);
    const uint8_t gateway[] = { 192, 168, 1, 1 };
    std::memcpy(r.data() + 392, gateway, 4);
    sdk.params[kIpc].records = { r, channel_record(1, { 10, 0, 0, 2 }, 81, false) };

    const std::string current = list(dev, 1000);
    const std::string defaults = list(dev, 1200);
    EXPECT_EQ(current, defaults);
    // Both types must issue a plain query with the all-ones selector; the defaults call is never
    // used for this page.
    ASSERT_EQ(calls("query").size(), 2u) << "1200 asks the current values as 1000 does";
    EXPECT_TRUE(calls("default").empty());
    for (const auto& c : calls("query")) {
        EXPECT_EQ(c.command, kIpc);
        EXPECT_EQ(c.record_size, int(kChannelSize));
        EXPECT_EQ(c.selector, std::vector<uint32_t>(8, 0xFFFFFFFFu));
    }

    const Json::Value all = json(current);
    ASSERT_EQ(all.size(), 2u);
    const Json::Value& e = all[0];
    EXPECT_EQ(e.size(), 34u) << current;
    EXPECT_EQ(e["ch"], 0);
    EXPECT_EQ(e["IP0"], 192);
    EXPECT_EQ(e["IP3"], 10);
    EXPECT_EQ(e["Port"], 80);
    EXPECT_EQ(e["Enable"], 1);
    EXPECT_EQ(e["UserName"], "user0");
    EXPECT_EQ(e["mask"], "255.255.255.0");
    EXPECT_EQ(e["u64devType_Low"], -2) << "each half a signed 32-bit number";
    EXPECT_EQ(e["u64devType_High"], 7);
    EXPECT_EQ(e["GateWay"], json("[192,168,1,1]"));
    // The pattern bytes hold no NUL, so the MAC text is read to the end of its 36-byte field.
    EXPECT_EQ(e["macAddr"].asString().size(), 36u) << "a text without NUL read to its field's end";
    EXPECT_EQ(all[1]["ch"], 1);
    EXPECT_EQ(all[1]["Enable"], 0);
}

TEST_F(IpChannelTest, TheCachedListNeedsNoDeviceCall)
{
    // Type 1300 answers the list kept from the last type-1000 query without any device call; with
    // nothing kept it is an empty array.
    EXPECT_EQ(list(dev, 1300), "[]\n") << "before any list";
    EXPECT_TRUE(sdk.param_calls.empty());

    const std::string listed = list(dev, 1000);
    sdk.param_calls.clear();
    EXPECT_EQ(list(dev, 1300), listed);
    EXPECT_TRUE(sdk.param_calls.empty());

    // A failed list leaves nothing to show or to write into.
    sdk.params[kIpc].result = 0;
    // A failed query drops the kept list, so the 1300 answer that follows is empty again.
    EXPECT_EQ(query(dev, kIpc).first, vl_fail);
    EXPECT_EQ(list(dev, 1300), "[]\n");
    sdk.params[kIpc].result = 2;
    EXPECT_EQ(query(dev, kIpc).first, vl_no_right);
}

TEST_F(IpChannelTest, TheLanListLeavesOutBoundCamerasAndRecorders)
{
    struct Case {
        const char* what;
        bool enabled; // channel 0 at 192.168.1.10:80
        std::vector<Bytes> lan;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        { "a bound camera hidden, its neighbour and another port listed", true,
            { lan_record({ 192, 168, 1, 10 }, 80), lan_record({ 192, 168, 1, 10 }, 81),
                lan_record({ 192, 168, 1, 11 }, 80) },
            { "192.168.1.10:81", "192.168.1.11:80" } },
        { "a disabled channel hides nothing", false, { lan_record({ 192, 168, 1, 10 }, 80) },
            { "192.168.1.10:80" } },
        { "recorders never listed", false,
            { lan_record({ 192, 168, 1, 20 }, 80, "NVR"), lan_record({ 192, 168, 1, 21 }, 80, "NVR-16"),
                lan_record({ 192, 168, 1, 22 }, 80, "NV"), lan_record({ 192, 168, 1, 23 }, 80, "DVR") },
            { "192.168.1.22:80", "192.168.1.23:80" } },
        { "one record of address 0 is an empty list", false, { lan_record({ 0, 0, 0, 0 }, 0) }, {} },
        { "two of them are listed", false, { lan_record({ 0, 0, 0, 0 }, 0), lan_record({ 0, 1, 2, 3 }, 0) },
            { "0.0.0.0:0", "0.1.2.3:0" } },
        { "no camera at all", false, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sdk.params[kIpc].records = { channel_record(0, { 192, 168, 1, 10 }, 80, c.enabled),
            channel_record(1, { 1, 1, 1, 1 }, 1, false) };
        sdk.params[kLan].records = c.lan;
        // Refreshes the kept channel list first, because the LAN filter hides cameras against that
        // list and not against the records the fake holds.
        list(dev);
        EXPECT_EQ(found(dev), c.listed);
    }
}

TEST_F(IpChannelTest, TheLanListCarriesTheUserKeyAndAnswersTheKeysABindingReadsBack)
{
    // A device of its own with a user key; the LAN query must pass that key as a 4-byte key to the
    // temporary-parameter call.
    sdk.dev = fake::device_of_type(3, 8);
    sdk.dev.user_key = 0x12345678u;
    device* d = make_device();
    sdk.status(101);
    sdk.params[kLan].records = { lan_record({ 192, 168, 1, 30 }, 9000) };
    sdk.param_calls.clear();

    const auto [result, answer] = query(d, kIpc, 1100);
    ASSERT_EQ(result, vl_success);
    const auto c = calls("temporary").at(0);
    EXPECT_EQ(c.command, kLan);
    EXPECT_EQ(c.key_size, 4);
    EXPECT_EQ(c.key, 0x12345678u);
    EXPECT_EQ(c.record_size, int(kLanSize));

    const Json::Value e = json(answer)[0];
    // Forty keys per LAN camera; the ones checked below are those a binding element reads back.
    EXPECT_EQ(e.size(), 40u) << answer;
    EXPECT_EQ(e["IPAddr"], "192.168.1.30");
    EXPECT_EQ(e["Netmask"], json("[255,255,255,0]"));
    EXPECT_EQ(e["Netmask_2"], 255);
    EXPECT_EQ(e["Netmask_3"], 0);
    EXPECT_EQ(e["GateWay_0"], 192);
    EXPECT_EQ(e["Dns1"], json("[8,8,8,8]"));
    EXPECT_EQ(e["port"], 9000);
    EXPECT_EQ(e["WebPort"], 8080);
    EXPECT_EQ(e["UserName"], "admin");
    EXPECT_EQ(e["MacAddr"], "02:00:00:00:00:01");
    // The low half 0x80000001 is answered as a signed 32-bit number, so it reads as a negative
    // value.
    EXPECT_EQ(e["DevTypeULLlo"], int32_t(0x80000001u));
    EXPECT_EQ(e["DevTypeULLhi"], 0x400);
    EXPECT_EQ(e["devtype"], "IPC-X");
    EXPECT_EQ(e["MulChannel"][0], 3);

    // A failed list is "err", a refused one "no_right": neither is an
    // empty list.
    sdk.params[kLan].result = 0;
    EXPECT_EQ(query(d, kIpc, 1100).first, vl_fail);
    sdk.params[kLan].result = 2;
    EXPECT_EQ(query(d, kIpc, 1100).first, vl_no_right);
}

TEST_F(IpChannelTest, OneDevicesBoundCamerasNeverHideAnothersLanCameras)
{
    // The second device has never listed its channels, so nothing is hidden from it; kept lists
    // belong to one device each.
    device* other = make_device();
    sdk.params[kIpc].records = { channel_record(0, { 192, 168, 1, 10 }, 80, true) };
    sdk.params[kLan].records = { lan_record({ 192, 168, 1, 10 }, 80), lan_record({ 192, 168, 1, 11 }, 80) };
    list(dev);
    EXPECT_EQ(found(dev), std::vector<std::string> { "192.168.1.11:80" });
    EXPECT_EQ(found(other), (std::vector<std::string> { "192.168.1.10:80", "192.168.1.11:80" }))
        << "the other recorder has listed no channel";
}

TEST_F(IpChannelTest, AddOrModifyWritesTheElementsOntoTheChannelsTheyName)
{
    // Forty channels, so the add can address channel 33, past the first mask word.
    sdk.params[kIpc].records = channel_records(40);
    list(dev);
    const Bytes before5 = channel_record(5, { 10, 0, 0, 6 }, 80, false);
    const std::string ip64(64, '7');
    const std::string data = R"([{"boundchannel": 33, "ip": ")" + ip64
        + R"(", "port": 8000, "username": "admin", "password": "pw", "protocol": 1,
            "Netmask_0": 255, "Netmask_1": 255, "Netmask_2": 254, "Netmask_3": 0,
            "DevTypeULLhi": 4, "DevTypeULLlo": 4294967295, "GateWay_0": 10, "GateWay_1": 1, "GateWay_3": 9,
            "Dns1_1": 8, "Dns1_2": 8, "Dns1_3": 8, "MulChannel": [1, 2], "WebPort": 81},
           {"boundchannel": 5, "Enable": 0, "DevTypeULLhi": 9, "mask_0": 1, "mask_3": 4,
            "Netmask_0": 255, "Netmask_1": 255, "Netmask_2": 255, "Netmask_3": 0},
           {"boundchannel": 5, "Enable": 0, "DevTypeULLhi": 9, "mask_0": 1, "mask_3": 4,
            "Netmask_0": 255, "Netmask_1": 255, "Netmask_2": 255, "Netmask_3": 0}])";
    sdk.param_calls.clear();
    ASSERT_EQ(set_variant(dev, 0, data), vl_success);
    const auto s = calls("set").at(0);
    EXPECT_EQ(s.command, kIpc);
    // Three elements give three records even though two of them name the same channel.
    ASSERT_EQ(s.records.size(), 3u) << "one record per element, in element order";

    const Bytes& r33 = s.records[0];
    EXPECT_EQ(u32_at(r33, 0), kChannelSize);
    // Channels from 32 up use 0xFFFF0000 plus the channel number: 33 gives 0xFFFF0021, and channel
    // 5 below gives 1 << 5 = 32.
    EXPECT_EQ(u32_at(r33, 4), 0xFFFF0021u) << "channel 33: the high half set, 33 below";
    // An element without "Enable" still binds: byte 90 becomes 1.
    EXPECT_EQ(r33[90], 1) << "bound without \"Enable\"";
    // The 64-character address takes the whole field from 328 to 391 with no NUL; one character
    // more is refused.
    EXPECT_EQ(Bytes(r33.begin() + 328, r33.begin() + 392), Bytes(64, '7'))
        << "a 64-character address fills its field, no NUL";
    EXPECT_EQ(u32_at(r33, 12), 8000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r33.data() + 16)), "admin");
    EXPECT_EQ(r33[89], 1);
    EXPECT_EQ(Bytes(r33.begin() + 284, r33.begin() + 288), (Bytes { 255, 255, 254, 0 }))
        << "the LAN list's mask keys";
    // DevTypeULLlo 4294967295 is written as 0xFFFFFFFF.
    EXPECT_EQ(u32_at(r33, 96), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(r33, 100), 4u);
    // GateWay_0 is given, so the gateway is written, and the missing GateWay_2 becomes 0.
    EXPECT_EQ(Bytes(r33.begin() + 392, r33.begin() + 396), (Bytes { 10, 1, 0, 9 }));
    const Bytes delivered33 = channel_record(33, { 10, 0, 0, 34 }, 80, false);
    // Without Dns1_0, the given Dns1_1 to Dns1_3 are not written; the delivered four bytes stay.
    EXPECT_EQ(Bytes(r33.begin() + 396, r33.begin() + 400),
        Bytes(delivered33.begin() + 396, delivered33.begin() + 400))
        << "no \"Dns1_0\": the DNS server stays";
    // "MulChannel" [1, 2] fills the first two of eight bytes and zeros the rest.
    EXPECT_EQ(Bytes(r33.begin() + 448, r33.begin() + 456), (Bytes { 1, 2, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(u32_at(r33, 404), 81u);
    EXPECT_EQ(Bytes(r33.begin() + 104, r33.begin() + 140),
        Bytes(delivered33.begin() + 104, delivered33.begin() + 140))
        << "no \"mac\": the MAC stays";

    const Bytes& r5 = s.records[1];
    EXPECT_EQ(u32_at(r5, 4), 32u) << "channel 5: bit 5";
    EXPECT_EQ(r5[90], 0);
    // Only DevTypeULLhi is given, so both halves of the device type keep their delivered bytes.
    EXPECT_EQ(Bytes(r5.begin() + 96, r5.begin() + 104), Bytes(before5.begin() + 96, before5.begin() + 104))
        << "one half of the device type: it stays";
    // "mask_0" and "mask_3" take precedence over the Netmask keys; the absent mask_1 and mask_2
    // are written as 0, giving 1.0.0.4.
    EXPECT_EQ(Bytes(r5.begin() + 284, r5.begin() + 288), (Bytes { 1, 0, 0, 4 })) << "\"mask_0\" wins";
    // With no "ip", the whole 64-byte address field is zeroed.
    EXPECT_EQ(Bytes(r5.begin() + 328, r5.begin() + 392), Bytes(64, 0)) << "no \"ip\": an empty address";
    EXPECT_EQ(s.records[2], s.records[1]) << "an element repeated sends its record again";

    // The written records are the device's now: the cached list shows them.
    const Json::Value cached = json(list(dev, 1300));
    EXPECT_EQ(cached[33]["Port"], 8000);
    EXPECT_EQ(cached[5]["mask"], "1.0.0.4");
}

TEST_F(IpChannelTest, SetsThatNameNoListedChannelOrCarryTheWrongKindSendNothing)
{
    // Variant 0 with more elements than listed channels is refused, and so is an empty array, a
    // channel that is not listed or out of range, a key of the wrong JSON type, or text longer
    // than its field.
    const std::pair<int, const char*> refused[] = {
        { 0, R"([{"boundchannel": 0}, {"boundchannel": 1}, {"boundchannel": 0}])" }, // 3 elements, 2 channels
        { 0, "[]" },
        { 0, R"([{"boundchannel": 2}])" },
        { 0, R"([{"boundchannel": 0}, {"boundchannel": 99}])" },
        { 0, R"([{"boundchannel": -1}])" },
        { 0, R"([{"boundchannel": "1"}])" },
        { 0, R"([5])" },
        { 0, R"({"boundchannel": 0})" },
        { 0, R"([{"boundchannel": 0, "port": "80"}])" },
        { 0, R"([{"boundchannel": 0, "MulChannel": 3}])" },
        { 0, "null" },
        { 1, R"({"boundchannel": 2})" },
        { 1, R"({"boundchannel": -1})" },
        { 1, R"([{"boundchannel": 0}])" },
        { 1, R"({"boundchannel": 0, "devalias": 7})" },
        // Texts longer than their fields: the address (64 bytes), the alias (36).
        { 0,
            R"([{"boundchannel": 0, "ip": "1234567890123456789012345678901234567890123456789012345678901234x"}])" },
        { 1, R"({"boundchannel": 0, "devalias": "1234567890123456789012345678901234567"})" },
        { 2, "[]" },
        { 2, R"([{"deleteindex": 0}, {"deleteindex": 99}])" },
        { 2, R"({"deleteindex": 0})" },
        { 2, R"([{"deleteindex": 1.5}])" },
        { 3, "[]" },
        { 3, R"({"oldIPAddr": "192.168.1.10"})" },
        { 3, R"({"httpPort": "80"})" },
        { 4, "{}" },
        { -1, "{}" },
    };
    // Lists first so the channel checks have a kept list; `before` is compared at the end to show
    // refusals leave it unchanged.
    list(dev);
    const std::string before = list(dev, 1300);
    for (const auto& [variant, data] : refused) {
        sdk.param_calls.clear();
        EXPECT_EQ(set_variant(dev, variant, data), vl_fail) << variant << " " << data;
        EXPECT_TRUE(calls("set").empty()) << variant << " " << data;
    }
    // Roots that are not {"type": integer, "data": ...}, or that fail to parse, are refused before
    // any device traffic, the query included.
    for (const char* root :
        { R"({"type": "0", "data": [{"boundchannel": 0}]})", R"({"type": 1.5, "data": {"boundchannel": 0}})",
            R"([{"boundchannel": 0}])", "null", "{", R"({"type": [0], "data": []})" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kIpc, root), vl_fail) << root;
        EXPECT_TRUE(sdk.param_calls.empty()) << root;
    }
    EXPECT_EQ(list(dev, 1300), before) << "no refused set changed a kept record";

    // A set the device refuses changes nothing either.
    sdk.params[kIpc].set_result = 2;
    EXPECT_EQ(set_variant(dev, 0, R"([{"boundchannel": 1, "port": 5}])"), vl_no_right);
    EXPECT_EQ(list(dev, 1300), before);
}

TEST_F(IpChannelTest, AliasAndPoeSendTheOneChannel)
{
    list(dev);
    sdk.param_calls.clear();
    // Variant 1 takes an object for one channel; the port -1 is written as 0xFFFFFFFF and the
    // lowercase netmask keys fill bytes 284 to 287.
    ASSERT_EQ(set_variant(dev, 1,
                  R"({"boundchannel": 1, "devalias": "Gate", "aliaspos": 2, "poeflag": 1, "poePhyMode": 3,
                      "netmask_0": 255, "netmask_1": 255, "netmask_2": 0, "netmask_3": 0, "port": -1,
                      "ip": "10.0.0.9"})"),
        vl_success);
    const auto s = calls("set").at(0);
    ASSERT_EQ(s.records.size(), 1u);
    const Bytes& r = s.records[0];
    const Bytes delivered = channel_record(1, { 10, 0, 0, 2 }, 80, false);
    EXPECT_EQ(u32_at(r, 4), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 288)), "Gate");
    EXPECT_EQ(r[324], 2);
    EXPECT_EQ(r[442], 1);
    EXPECT_EQ(r[444], 3);
    EXPECT_EQ(Bytes(r.begin() + 284, r.begin() + 288), (Bytes { 255, 255, 0, 0 }));
    EXPECT_EQ(u32_at(r, 12), 0xFFFFFFFFu);
    // Keys the alias set does not read keep the delivered bytes, including the binding byte 90 and
    // every byte from 520 to the end.
    EXPECT_EQ(r[88], delivered[88]) << "no \"ChnNo\": it stays";
    EXPECT_EQ(r[90], delivered[90]) << "the alias leaves the binding alone";
    EXPECT_EQ(Bytes(r.begin() + 520, r.end()), Bytes(delivered.begin() + 520, delivered.end()));
}

TEST_F(IpChannelTest, DeleteUnbindsAtMostTheListedChannels)
{
    sdk.params[kIpc].records
        = { channel_record(0, { 10, 0, 0, 1 }, 80, true), channel_record(1, { 10, 0, 0, 2 }, 80, true) };
    sdk.params[kLan].records = { lan_record({ 10, 0, 0, 1 }, 80) };
    list(dev);
    EXPECT_TRUE(found(dev).empty());
    sdk.param_calls.clear();
    // Only the first two elements are read because two channels are listed; 99 and "x" are never
    // checked.
    ASSERT_EQ(set_variant(dev, 2,
                  R"([{"deleteindex": 1}, {"deleteindex": 0}, {"deleteindex": 99}, {"deleteindex": "x"}])"),
        vl_success)
        << "elements past the listed channels are not read";
    const auto s = calls("set").at(0);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[0][90], 0);
    // Records follow element order, so channel 1 comes first, and each keeps the mask word it was
    // delivered with.
    EXPECT_EQ(u32_at(s.records[0], 4), 2u) << "channel 1 first, its mask word as delivered";
    EXPECT_EQ(s.records[1][90], 0);
    Bytes expected = channel_record(0, { 10, 0, 0, 1 }, 80, false);
    // Unbinding clears byte 90 and nothing else: the sent record equals the delivered one built as
    // unbound.
    EXPECT_EQ(s.records[1], expected) << "nothing but the binding changes";

    // The list shows them unbound; the LAN list then lists the camera again.
    const Json::Value cached = json(list(dev, 1300));
    EXPECT_EQ(cached[0]["Enable"], 0);
    // The kept list now shows channel 0 unbound, so the LAN list offers its camera again.
    EXPECT_EQ(found(dev), std::vector<std::string> { "10.0.0.1:80" });
}

TEST_F(IpChannelTest, CameraNetworkSendsOneStructureOfItsOwn)
{
    // Variant 3 sends its own message and needs no channel list; an empty object yields one zeroed
    // structure whose only nonzero word is its size at byte 0.
    sdk.params[kNetwork] = {};
    sdk.param_calls.clear();
    ASSERT_EQ(set_variant(dev, 3, "{}"), vl_success) << "no channel list is needed";
    auto s = calls("set").at(0);
    EXPECT_EQ(s.command, kNetwork);
    EXPECT_EQ(s.record_count, 1);
    ASSERT_EQ(s.records.size(), 1u);
    Bytes zeros(VLNET_PARAM_CAMERA_NETWORK_SIZE, 0);
    put_u32(zeros, 0, VLNET_PARAM_CAMERA_NETWORK_SIZE);
    EXPECT_EQ(s.records[0], zeros);
    sdk.params[kNetwork].set_result = 2;
    EXPECT_EQ(set_variant(dev, 3, "{}"), vl_no_right);
    // Sets the set result back to success for the value checks that follow.
    sdk.params[kNetwork].set_result = 1;

    sdk.param_calls.clear();
    ASSERT_EQ(
        set_variant(dev, 3,
            R"({"oldIPAddr": [192, 168, 1, 30], "ipaddr": [192, 168, 1, 31, 9], "submask": [255, 255, 511],
                      "gateway": [192, 168, 1, 1], "dns1": [8, 8, 8, 8], "macaddr": "02:00:00:00:00:01",
                      "UserName": "admin", "Password": "Admin_123", "httpPort": 80, "mediaPort": 9000,
                      "netMode": 2, "ChannelMask": 4294967295, "Ipv6Addr": "fd00::1"})"),
        vl_success);
    s = calls("set").at(0);
    const Bytes& r = s.records.at(0);
    // Address arrays are written 4 entries at most: the fifth entry of "ipaddr" is dropped, and
    // the byte after it stays 0.
    EXPECT_EQ(Bytes(r.begin() + 252, r.begin() + 257), (Bytes { 192, 168, 1, 30, 0 }));
    EXPECT_EQ(Bytes(r.begin() + 316, r.begin() + 321), (Bytes { 192, 168, 1, 31, 0 }))
        << "entries 0 to 3 only";
    // Each octet is cut to 8 bits, so 511 becomes 255, and the missing fourth octet is written as
    // 0.
    EXPECT_EQ(Bytes(r.begin() + 380, r.begin() + 384), (Bytes { 255, 255, 255, 0 }))
        << "octets cut to 8 bits";
    // "ChannelMask" 4294967295 is written as the mask word at byte 4.
    EXPECT_EQ(u32_at(r, 4), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(r, 16), 80u);
    EXPECT_EQ(u32_at(r, 20), 9000u);
    EXPECT_EQ(r[29], 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 700)), "admin");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 732)), "Admin_123");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 764)), "fd00::1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 508)), "02:00:00:00:00:01");
}

// Checks that every field of each table lies within the record size its message uses.
TEST(IpChannelTables, FitTheirRecords)
{
    EXPECT_TRUE(vlparam::fits(kIpChannelFields, VLNET_PARAM_IP_CHANNELS_SIZE));
    EXPECT_TRUE(vlparam::fits(kIpChannelAddFields, VLNET_PARAM_IP_CHANNELS_SIZE));
    EXPECT_TRUE(vlparam::fits(kIpChannelAliasFields, VLNET_PARAM_IP_CHANNELS_SIZE));
    EXPECT_TRUE(vlparam::fits(kLanCameraFields, VLNET_TEMP_PARAM_LAN_CAMERAS_SIZE));
    EXPECT_TRUE(vlparam::fits(kCameraNetworkFields, VLNET_PARAM_CAMERA_NETWORK_SIZE));
}
