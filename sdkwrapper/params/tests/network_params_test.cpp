// The network page (511 with the IPv6 and RTSP structures) through
// vl_query_param and vl_set_param, with the fake network SDK.
#include "param_test_fixture.h"
#include "params/NetworkParams.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

// Short names for the three structures that make up the network page.
constexpr int kNet = VLNET_PARAM_NETWORK;
constexpr int kIpv6 = VLNET_PARAM_IPV6;
constexpr int kRtsp = VLNET_PARAM_RTSP;

// A device at 192.168.1.10 with every kind of field set, the credential
// texts of all three pages, and a pattern in the bytes no key names.
Bytes network(uint8_t use_ipv6)
{
    Bytes b = sized(VLNET_PARAM_NETWORK_SIZE);
    const uint8_t ip[] = { 192, 168, 1, 10 };
    std::memcpy(b.data() + 4, ip, 4);
    const uint8_t mask[] = { 255, 255, 255, 0 };
    std::memcpy(b.data() + 8, mask, 4);
    const uint8_t gateway[] = { 192, 168, 1, 1 };
    std::memcpy(b.data() + 12, gateway, 4);
    put_u32(b, 16, 9000);
    put_u32(b, 20, 80);
    b[24] = 0;
    // 9000 is 0x2328, stored low byte first: 0x28 at 26, 0x23 at 27.
    b[26] = 0x28, b[27] = 0x23; // MobilePort 9000
    const uint8_t dns[] = { 8, 8, 4, 4 };
    std::memcpy(b.data() + 28, dns, 4);
    put_text(b, 36, "pppoe-user");
    put_text(b, 72, "pppoe-pass");
    put_text(b, 108, "apn");
    put_text(b, 144, "*99#");
    put_text(b, 180, "wireless-user");
    put_text(b, 216, "wireless-pass");
    put_text(b, 280, "user-3g");
    put_text(b, 316, "pass-3g");
    b[254] = 3; // PPPoEState
    b[265] = use_ipv6;
    b[270] = 1; // P2Pswitch
    b[278] = 2; // DnsType
    const uint8_t sw[] = { 10, 0, 0, 2, 255, 0, 0, 0, 10, 0, 0, 1 };
    std::memcpy(b.data() + 352, sw, sizeof sw);
    // TransmissionMode at 368 holds 1 to 16; the 16 bytes at 436 alternate 0 and 1, so byte 437 is
    // 1 and a set that writes 0 there is visible.
    for (int i = 0; i < 16; ++i)
        b[368 + i] = uint8_t(i + 1), b[436 + i] = uint8_t(i & 1);
    b[385] = 1; // TOEFlag
    put_text(b, 400, "203.0.113.7");
    put_u32(b, 452, 443);
    for (size_t at : { 253, 260, 261, 264, 279, 386, 399, 421 })
        b[at] = 0xA5;
    return b;
}

Bytes ipv6()
{
    Bytes b = sized(VLNET_PARAM_IPV6_SIZE);
    put_u32(b, 4, 64);
    put_text(b, 8, "fe80::1");
    put_text(b, 48, "2001:db8::10");
    put_text(b, 88, "2001:db8::53");
    // A marker in the IPv6 structure outside every field, checked after a set to show it goes back
    // as queried.
    b[130] = 0x5A; // no key's
    return b;
}

Bytes rtsp()
{
    Bytes b = sized(VLNET_PARAM_RTSP_SIZE);
    put_u32(b, 4, 554);
    b[40] = 0x77; // no key's
    b[82] = 1;
    put_u32(b, 84, 10554);
    return b;
}

class NetworkTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        // Every test starts with a device that says it uses IPv6.
        serve(1);
    }
    void serve(uint8_t use_ipv6)
    {
        // All three structures are replaced on each call, so no case sees what an earlier case
        // changed.
        sdk.params[kNet].structure = network(use_ipv6);
        sdk.params[kIpv6].structure = ipv6();
        sdk.params[kRtsp].structure = rtsp();
    }
    // The structure of the only set of `command` since the last clear.
    Bytes sent_structure(int command)
    {
        for (const auto& c : calls("set")) {
            if (c.command == command)
                return c.header;
        }
        ADD_FAILURE() << "no set of " << command;
        return Bytes();
    }
};

} // namespace

TEST(NetworkTables, EveryFieldLiesInsideItsStructure)
{
    for (const auto* table :
        { &kNetBaseFields, &kNetPppoeFields, &kNet3gFields, &kNetWifiFields, &kNetSwitchFields })
        EXPECT_TRUE(vlparam::fits(*table, VLNET_PARAM_NETWORK_SIZE));
    EXPECT_TRUE(vlparam::fits(kNetIpv6Fields, VLNET_PARAM_IPV6_SIZE));
    EXPECT_TRUE(vlparam::fits(kNetRtspFields, VLNET_PARAM_RTSP_SIZE));
}

TEST_F(NetworkTest, OneQueryAnswersTheThreeStructuresAndItsAnswerWritesThemBackUnchanged)
{
    const auto [result, answer] = query(dev, kNet);
    ASSERT_EQ(result, vl_success);
    const Json::Value doc = json(answer);
    ASSERT_TRUE(doc.isObject()) << answer;
    EXPECT_EQ(doc["IPAddr"], json(R"([{"item":192},{"item":168},{"item":1},{"item":10}])"));
    EXPECT_EQ(doc["dns1"][3]["item"], 4);
    EXPECT_EQ(doc["Port"], 9000);
    EXPECT_EQ(doc["MobilePort"], 9000);
    EXPECT_EQ(doc["PPPOEuser"], "pppoe-user");
    EXPECT_EQ(doc["switchIPAddr"], json("[10,0,0,2]"));
    EXPECT_EQ(doc["TransmissionMode"].size(), 16u);
    EXPECT_EQ(doc["ExternIP"], "203.0.113.7");
    EXPECT_EQ(doc["Global_ipv6_addr"], "2001:db8::10");
    EXPECT_EQ(doc["prefixlen"], 64);
    EXPECT_EQ(doc["RtspExtPort"], 10554);
    // 56 keys of 511, four of 600, three of 548.
    EXPECT_EQ(doc.size(), 63u) << answer;
    const auto queried = calls("ex");
    // One query call per structure, with the network structure asked first and its full size used
    // as the buffer.
    ASSERT_EQ(queried.size(), 3u);
    EXPECT_EQ(queried[0].command, kNet);
    EXPECT_EQ(queried[0].buffer_size, VLNET_PARAM_NETWORK_SIZE);

    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kNet, answer.c_str()), vl_success);
    // A set sends RTSP first, then the network structure, then IPv6.
    EXPECT_EQ(set_commands(), (std::vector<int> { kRtsp, kNet, kIpv6 }));
    // Writing the answer back unchanged yields byte-identical structures, including the marker
    // bytes, so the JSON covers every field that a set writes.
    EXPECT_EQ(sent_structure(kNet), network(1));
    EXPECT_EQ(sent_structure(kIpv6), ipv6());
    EXPECT_EQ(sent_structure(kRtsp), rtsp());
}

TEST_F(NetworkTest, AQueryAnswersOnlyTheThreeStructuresReadWholeAndASetAfterOneMissingAsksAgain)
{
    struct Case {
        int failing;
        size_t asked; // the structures asked before the query ended
    };
    // The structures are asked in the order network, IPv6, RTSP, so a failure in each ends the
    // query after 1, 2 and 3 asks. A device answer of 0 maps to vl_fail and 2 maps to vl_no_right.
    const Case cases[] = { { kNet, 1 }, { kIpv6, 2 }, { kRtsp, 3 } };
    for (const Case& c : cases) {
        for (const auto& [answer, expected] : { std::pair<int, int> { 0, vl_fail }, { 2, vl_no_right } }) {
            SCOPED_TRACE(std::to_string(c.failing) + " answers " + std::to_string(answer));
            serve(1);
            // A successful query first, so that the failed query below is shown to discard the
            // page the handle held.
            ASSERT_EQ(query(dev, kNet).first, vl_success);
            sdk.params[c.failing].result = answer;
            sdk.param_calls.clear();
            // No answer without the structure, nothing of the rest.
            EXPECT_EQ(query(dev, kNet).first, expected);
            EXPECT_EQ(calls("ex").size(), c.asked) << "the failing structure ends the query";
            // What the handle kept of the page went with the failed query:
            // the set asks again, gets the same answer and sends nothing.
            sdk.param_calls.clear();
            EXPECT_EQ(set(dev, kNet, R"({"Port": 9000})"), expected);
            EXPECT_EQ(calls("ex").size(), c.asked);
            EXPECT_TRUE(calls("set").empty());
            // The structure answering again, the set asks the page and sends
            // all three over what the device answered.
            sdk.params[c.failing].result = 1;
            sdk.param_calls.clear();
            ASSERT_EQ(set(dev, kNet, query(dev, kNet).second.c_str()), vl_success);
            EXPECT_EQ(set_commands(), (std::vector<int> { kRtsp, kNet, kIpv6 }));
            EXPECT_EQ(sent_structure(kIpv6), ipv6());
            EXPECT_EQ(sent_structure(kRtsp), rtsp());
        }
    }
}

TEST_F(NetworkTest, TheCredentialPageFollowsTheNetworkModeThenTheOpenPage)
{
    struct Case {
        const char* choice;
        bool pppoe, g3, wifi;
    };
    // NetworkMode 1, 3 and 4 choose PPPoE, 3G and Wi-Fi whatever curPage says. Mode 0 falls back
    // to curPage, where 1 means PPPoE, 2 means 3G, 3 means Wi-Fi, and none or any other page means
    // no credentials. Mode 2 writes none. For example, mode 0 with curPage 2 writes APN, DialCode,
    // the wireless pair and User3G/Pwd3G.
    const Case cases[] = {
        { R"("NetworkMode": 0, "curPage": 2)", false, true, false },
        { R"("NetworkMode": 1, "curPage": 2)", true, false, false },
        { R"("NetworkMode": 1, "curPage": 3)", true, false, false },
        { R"("NetworkMode": 0, "curPage": 1)", true, false, false },
        { R"("NetworkMode": 3)", false, true, false },
        { R"("NetworkMode": 4, "curPage": 0)", false, false, true },
        { R"("NetworkMode": 0, "curPage": 3)", false, false, true },
        { R"("NetworkMode": 2, "curPage": 4)", false, false, false },
        { R"("NetworkMode": 0)", false, false, false },
    };
    const std::string texts = R"("PPPOEuser": "N1", "Password": "N2", "APN": "N3", "DialCode": "N4",
        "WirelessUser": "N5", "WirelessPwd": "N6", "User3G": "N7", "Pwd3G": "N8")";
    for (const Case& c : cases) {
        ASSERT_EQ(query(dev, kNet).first, vl_success);
        sdk.param_calls.clear();
        const std::string data = std::string("{") + c.choice + ", " + texts + "}";
        ASSERT_EQ(set(dev, kNet, data.c_str()), vl_success) << data;
        const Bytes s = sent_structure(kNet);
        const Bytes q = network(1);
        auto expect = [&](size_t at, bool written, const char* value) {
            // Each credential is a 36-byte text; fields that are not chosen must equal the queried
            // bytes.
            EXPECT_EQ(text_at(s, at, 36), written ? value : text_at(q, at, 36)) << c.choice << " at " << at;
        };
        expect(36, c.pppoe, "N1");
        expect(72, c.pppoe, "N2");
        expect(108, c.g3, "N3");
        expect(144, c.g3, "N4");
        // The wireless user and password are shared by the 3G and Wi-Fi pages.
        expect(180, c.g3 || c.wifi, "N5");
        expect(216, c.g3 || c.wifi, "N6");
        expect(280, c.g3, "N7");
        expect(316, c.g3, "N8");
        // NetworkMode is always written, to byte 24.
        EXPECT_EQ(s[24], json(data)["NetworkMode"].asUInt());
    }
}

TEST_F(NetworkTest, TheIpv6StructureGoesOnlyToADeviceThatUsesIpv6AndNotFromTheWifiPage)
{
    struct Case {
        uint8_t use_ipv6;
        const char* data;
        bool sent;
    };
    // IPv6 is sent only when the last query said UseIPV6 and IsSetWifi is not 1; a missing
    // IsSetWifi counts as 0.
    const Case cases[] = {
        { 0, R"({"Global_ipv6_addr": "2001:db8::99", "IsSetWifi": 0})", false },
        { 1, R"({"Global_ipv6_addr": "2001:db8::99", "IsSetWifi": 1})", false },
        { 1, R"({"Global_ipv6_addr": "2001:db8::99", "IsSetWifi": 0})", true },
        { 1, R"({"Global_ipv6_addr": "2001:db8::99"})", true },
    };
    for (const Case& c : cases) {
        serve(c.use_ipv6);
        ASSERT_EQ(query(dev, kNet).first, vl_success);
        // What the device says now does not matter: its last query does.
        serve(uint8_t(!c.use_ipv6));
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kNet, c.data), vl_success) << c.data;
        const std::vector<int> expected
            = c.sent ? std::vector<int> { kRtsp, kNet, kIpv6 } : std::vector<int> { kRtsp, kNet };
        EXPECT_EQ(set_commands(), expected) << c.data;
        if (c.sent) {
            const Bytes s = sent_structure(kIpv6);
            EXPECT_EQ(text_at(s, 48, 40), "2001:db8::99");
            // Local_ipv6_addr is missing from the data and is written as an empty text.
            EXPECT_EQ(text_at(s, 8, 40), "") << "every IPv6 key is written";
            EXPECT_EQ(s[130], 0x5A) << "bytes of no key go back as queried";
        }
    }
}

TEST_F(NetworkTest, ASetWritesMissingKeysAsZeroAndKeepsTheOnesOnlyWrittenWhenPresent)
{
    ASSERT_EQ(query(dev, kNet).first, vl_success);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kNet, R"({"DnsType": null})"), vl_success);
    const Bytes s = sent_structure(kNet);
    const Bytes q = network(1);
    // The first u32 of the structure holds its own size.
    EXPECT_EQ(u32_at(s, 0), uint32_t(VLNET_PARAM_NETWORK_SIZE));
    EXPECT_EQ(u32_at(s, 4), 0u) << "no IPAddr: 0.0.0.0";
    EXPECT_EQ(u32_at(s, 16), 0u) << "no Port: port 0";
    // Missing from the data, UseUPNPsingle is written as 0, over the queried 1 at byte 437.
    EXPECT_EQ(s[436 + 1], 0) << "UseUPNPsingle is always written";
    for (size_t at : { 270, 278, 385 })
        EXPECT_EQ(s[at], q[at]) << "P2Pswitch, DnsType, TOEFlag as queried, at " << at;
    for (size_t at = 352; at < 364; ++at)
        EXPECT_EQ(s[at], q[at]) << "the switch network as queried";
    // Bytes no key writes keep the queried values, markers included.
    for (size_t at : { 254, 265, 368, 383, 400, 253, 279, 421 })
        EXPECT_EQ(s[at], q[at]) << "a field the set never writes, at " << at;
    EXPECT_EQ(text_at(s, 36, 36), "pppoe-user") << "no credential page chosen";
    EXPECT_EQ(u32_at(sent_structure(kRtsp), 4), 0u) << "no RtspPort: 0";

    // The switch network comes with "switchIPAddr".
    ASSERT_EQ(query(dev, kNet).first, vl_success);
    sdk.param_calls.clear();
    ASSERT_EQ(
        set(dev, kNet, R"({"switchIPAddr": [172, 16, 0, 9], "P2Pswitch": 0, "Port": 70000})"), vl_success);
    const Bytes sw = sent_structure(kNet);
    EXPECT_EQ(sw[352], 172);
    EXPECT_EQ(sw[355], 9);
    // With switchIPAddr present, the whole switch block is written, so the mask that is not given
    // becomes zeros.
    EXPECT_EQ(sw[356], 0) << "switchNetMask missing: zeros";
    EXPECT_EQ(sw[270], 0);
    // 70000 is above 65535 but fits the 32-bit field, which stores it as given.
    EXPECT_EQ(u32_at(sw, 16), 70000u) << "a 32-bit port field takes what it is given";
}

TEST_F(NetworkTest, TheSetResultFollowsEachStructuresAnswer)
{
    struct Case {
        int rtsp, net, ipv6;
        int result;
        std::vector<int> sent;
    };
    // Sends go in the order RTSP, network, IPv6. A device answer of 2 (no right) stops the sends
    // after it and gives vl_no_right; an answer of 0 lets the rest go and gives vl_fail. For
    // example, a network answer of 2 sends RTSP and network only.
    const Case cases[] = {
        { 1, 1, 1, vl_success, { kRtsp, kNet, kIpv6 } },
        { 2, 1, 1, vl_no_right, { kRtsp } },
        { 0, 1, 1, vl_fail, { kRtsp, kNet, kIpv6 } },
        { 1, 2, 1, vl_no_right, { kRtsp, kNet } },
        { 1, 0, 1, vl_fail, { kRtsp, kNet, kIpv6 } },
        { 1, 1, 2, vl_no_right, { kRtsp, kNet, kIpv6 } },
        { 1, 1, 0, vl_fail, { kRtsp, kNet, kIpv6 } },
    };
    for (const Case& c : cases) {
        serve(1);
        ASSERT_EQ(query(dev, kNet).first, vl_success);
        sdk.params[kRtsp].set_result = c.rtsp;
        sdk.params[kNet].set_result = c.net;
        sdk.params[kIpv6].set_result = c.ipv6;
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kNet, R"({"Port": 9000})"), c.result) << c.rtsp << c.net << c.ipv6;
        EXPECT_EQ(set_commands(), c.sent) << c.rtsp << c.net << c.ipv6;
    }
}

TEST_F(NetworkTest, ASetThatCannotBeReadSendsNothing)
{
    // Before any query of the device the set asks for the page first: the
    // device refusing or failing that query gets nothing.
    for (const auto& [answer, expected] : { std::pair<int, int> { 2, vl_no_right }, { 0, vl_fail } }) {
        sdk.params[kNet].result = answer;
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kNet, R"({"Port": 9000})"), expected) << answer;
        EXPECT_EQ(calls("ex").size(), 1u);
        EXPECT_TRUE(calls("set").empty());
    }
    sdk.params[kNet].result = 1;
    // After a query, data the page cannot take.
    ASSERT_EQ(query(dev, kNet).first, vl_success);
    // Data that is not an object, or has a wrong type in any key it checks, is refused before
    // anything is sent, even with a cached page.
    for (const char* bad : { "null", "", "[1]", R"({"Port": "9000"})", R"({"IPAddr": [{"item": "a"}]})",
             R"({"IPAddr": [7]})", R"({"NetworkMode": 1, "PPPOEuser": 5})", R"({"curPage": {}})",
             R"({"IsSetWifi": "no"})", R"({"RtspPort": [1]})", R"({"Local_ipv6_addr": 6})" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kNet, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
    // Another device has no structure of its own yet: its own is asked for.
    device* other = make_device();
    sdk.param_calls.clear();
    EXPECT_EQ(set(other, kNet, R"({"Port": 9000})"), vl_success);
    // The page cached for dev is not reused: the other device's structure is queried with its own
    // login handle.
    EXPECT_EQ(calls("ex").at(0).handle, other->login_handle());
}

TEST_F(NetworkTest, ADefaultsQueryAsksTheFactoryNetworkAndTheCurrentFurtherStructures)
{
    // The network structure comes from the defaults table, shown by UseIPV6 0 from network(0),
    // while IPv6 and RTSP still come from two ordinary ex calls.
    sdk.defaults[kNet].structure = network(0);
    const auto [result, answer] = query(dev, kNet, 1200);
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(json(answer)["UseIPV6"], 0);
    ASSERT_EQ(calls("default ex").size(), 1u);
    EXPECT_EQ(calls("default ex")[0].command, kNet);
    EXPECT_EQ(calls("ex").size(), 2u);
}
