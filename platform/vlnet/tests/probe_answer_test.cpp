// A device's probe answer read into the search record: what is read, and
// what a malformed or hostile answer does (nothing, or zero fields).
#include "search/probe_answer.h"
#include "wire.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using vlnet::ProbeAnswer;
using vlnet::readProbeAnswer;

namespace
{

// Wraps the JSON text in a probe reply datagram through the wire encoder. Sequence defaults to 9
// and result to 0, so unless a case overrides one of them the reader sees a successful reply.
std::vector<std::uint8_t> answer(const std::string& json, std::uint32_t sequence = 9, std::int32_t result = 0)
{
    return vlwire::encodeReply(vlwire::kProbe, sequence, result, json);
}

// Reads a fixed record slot as text up to its first NUL or the slot size, whichever comes first,
// so a slot filled to the brim without a terminator still gives a bounded string.
std::string text(const char* slot, std::size_t size)
{
    return std::string(slot, strnlen(slot, size));
}

TEST(ProbeAnswer, ReadsEveryFieldOfTheDescription)
{
    const std::string json = R"({"ip":"192.168.1.20","host_name":"cam-20","netmask":"255.255.0.0",
        "gateway":"192.168.0.1","dns1":"8.8.8.8","dns2":"1.1.1.1","dhcp":true,"media_port":9000,
        "web_port":80,"https_port":443,"rtsp_port":554,"ipv6":"fe80::1","device_type":4,
        "device_type_word":4398046511104,"model":"IPC-B200","firmware":"V5.1","device_id":77,
        "name":"Front door","mac":"00:11:22:33:44:55","serial":"SN0001","manufacturer":"1",
        "p2p_id":"P2P77","channels":4,"sys_channel_num":8,"analog_channels":-2,"alarm_in":3,
        "alarm_out":1,"two_way_talk":1,"activated":false,"http_api_version":"1.0",
        "http_api_config_net":1,"system_time":"2024-02-29 23:59:58"})";
    // Sequence 1234 differs from the default 9, so the check on a.sequence shows the value is
    // taken from the header.
    const auto bytes = answer(json, 1234);
    ProbeAnswer a;
    ASSERT_TRUE(readProbeAnswer(bytes.data(), bytes.size(), &a));
    const VLNET_SEARCH_DEV_RSP& r = a.record;
    EXPECT_EQ(a.sequence, 1234u);
    EXPECT_EQ(text(r.ip, 16), "192.168.1.20");
    EXPECT_EQ(text(r.host_name, 36), "cam-20");
    EXPECT_EQ(text(r.netmask, 16), "255.255.0.0");
    EXPECT_EQ(text(r.gateway, 16), "192.168.0.1");
    EXPECT_EQ(text(r.dns1, 16), "8.8.8.8");
    EXPECT_EQ(text(r.dns2, 16), "1.1.1.1");
    // The answer sends "dhcp":true with no "pppoe", which the AddressModes cases map to mode 0.
    EXPECT_EQ(r.network_mode, 0);
    EXPECT_EQ(r.media_port, 9000u);
    EXPECT_EQ(r.web_port, 80u);
    EXPECT_EQ(r.https_port, 443u);
    EXPECT_EQ(r.rtsp_port, 554);
    // ipv6 is stored as 16 raw bytes parsed from the text form, not as text; the first two bytes
    // and the last one are enough to show the parse and its byte order.
    EXPECT_EQ(r.ipv6[0], 0xFE);
    EXPECT_EQ(r.ipv6[1], 0x80);
    EXPECT_EQ(r.ipv6[15], 0x01);
    EXPECT_EQ(text(r.device_type, 28), "IPC-B200");
    // 4398046511104 is 2 to the power 42; split into 32-bit halves, the low word is 0 and the high
    // word is 2 to the power 10, which the test writes as 4 << 8.
    EXPECT_EQ(r.dev_type_l, 0u);
    EXPECT_EQ(r.dev_type_h, 4u << 8);
    EXPECT_EQ(text(r.device_version, 36), "V5.1");
    EXPECT_EQ(r.device_id, 77u);
    EXPECT_EQ(text(r.device_name, 36), "Front door");
    EXPECT_EQ(text(r.mac_addr, 36), "00:11:22:33:44:55");
    EXPECT_EQ(text(r.serialnum, 32), "SN0001");
    // "manufacturer" arrives as a JSON string and stays text.
    EXPECT_EQ(text(r.manufacture, 32), "1");
    EXPECT_EQ(text(r.p2p_id, 38), "P2P77");
    EXPECT_EQ(r.channel_number, 4u);
    EXPECT_EQ(r.sys_channel_num, 8u);
    // -2 is kept as sent, so negative counts pass; in the range test 300 reads as zero, so the
    // field has an upper bound.
    EXPECT_EQ(r.analog_channel_num, -2);
    EXPECT_EQ(r.input_pin_count, 3);
    EXPECT_EQ(r.output_pin_count, 1);
    EXPECT_EQ(r.support_two_way_talk, 1);
    // "activated":false arrives as is_first_login 1, the inverse of the member sent.
    EXPECT_EQ(r.is_first_login, 1);
    EXPECT_EQ(text(r.http_api_version, 16), "1.0");
    EXPECT_EQ(r.support_http_api_config_net, 1);
    // The time text is split into six numeric fields.
    EXPECT_EQ(r.system_time.year, 2024);
    EXPECT_EQ(r.system_time.month, 2);
    EXPECT_EQ(r.system_time.day, 29);
    EXPECT_EQ(r.system_time.hour, 23);
    EXPECT_EQ(r.system_time.minute, 59);
    EXPECT_EQ(r.system_time.second, 58);
}

TEST(ProbeAnswer, WhatIsNoProbeAnswerIsRefused)
{
    // A minimal valid reply is accepted first, so each case below fails only because of its one
    // change.
    const auto good = answer("{}");
    ProbeAnswer a;
    ASSERT_TRUE(readProbeAnswer(good.data(), good.size(), &a));

    auto wrongMagic = good;
    wrongMagic[0] = 'X';
    // encode builds a request rather than a reply with the same command, so the reader must check
    // the direction, not only the command.
    auto request = vlwire::encode(vlwire::kProbe, 0, 9, "{}");
    auto otherCommand = vlwire::encodeReply(vlwire::kPing, 9, 0, "{}");
    auto claimsMore = good;
    // The "header only" case shows the header is 16 bytes; writing 4096 at offset 12 makes the
    // header claim more payload than the datagram carries.
    vlwire::putU32(claimsMore.data() + 12, 4096);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        { "wrong magic", wrongMagic },
        { "a request, not a reply", request },
        { "another command", otherCommand },
        { "payload longer than the datagram", claimsMore },
        { "header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 16) },
        { "result -1", answer("{}", 9, -1) },
        { "not JSON", answer("{\"ip\":") },
        { "an array", answer("[1,2]") },
        { "a text", answer("\"192.168.1.2\"") },
    };
    for (const auto& c : cases)
        EXPECT_FALSE(readProbeAnswer(c.bytes.data(), c.bytes.size(), &a)) << c.what;
    // Both a null buffer and a null output record make the reader return false.
    EXPECT_FALSE(readProbeAnswer(nullptr, 100, &a));
    EXPECT_FALSE(readProbeAnswer(good.data(), good.size(), nullptr));
}

// The mode comes from two booleans: "pppoe" true gives 1 whatever "dhcp" says; otherwise "dhcp"
// true gives 0 and false gives 2. A non-boolean "pppoe" is ignored, so "yes" with dhcp false still
// gives 2, and neither member gives 5.
TEST(ProbeAnswer, AddressModes)
{
    struct Case {
        const char* members;
        int mode;
    };
    const Case cases[] = {
        { R"("dhcp":true)", 0 },
        { R"("dhcp":false)", 2 },
        { R"("dhcp":false,"pppoe":true)", 1 },
        { R"("dhcp":true,"pppoe":false)", 0 },
        { R"("pppoe":true)", 1 },
        { R"("pppoe":"yes","dhcp":false)", 2 },
        { R"("ip":"1.2.3.4")", 5 },
    };
    for (const auto& c : cases) {
        const auto bytes = answer(std::string("{") + c.members + "}");
        ProbeAnswer a;
        ASSERT_TRUE(readProbeAnswer(bytes.data(), bytes.size(), &a)) << c.members;
        EXPECT_EQ(a.record.network_mode, c.mode) << c.members;
    }
}

// Every member has the wrong JSON type or an out-of-range value, yet the answer as a whole is
// still accepted: each member is dropped on its own.
TEST(ProbeAnswer, MembersOfTheWrongTypeOrRangeReadAsNothing)
{
    const std::string json = R"({"ip":7,"name":{"x":1},"mac":["a"],"media_port":-1,"web_port":"80",
        "rtsp_port":70000,"analog_channels":300,"alarm_in":256,"device_id":1.5,"dhcp":"yes",
        "activated":1,"device_type_word":-5,"ipv6":"fe80::zz","system_time":"2024/02/29 10:00:00",
        "channels":1e30})";
    const auto bytes = answer(json);
    ProbeAnswer a;
    ASSERT_TRUE(readProbeAnswer(bytes.data(), bytes.size(), &a));
    VLNET_SEARCH_DEV_RSP zero;
    std::memset(&zero, 0, sizeof zero);
    zero.network_mode = 5; // "dhcp" that is no boolean: other
    // Comparing the whole record byte by byte, padding included, holds only if the reader
    // zero-fills the record before writing any field.
    EXPECT_EQ(std::memcmp(&a.record, &zero, sizeof zero), 0);
}

TEST(ProbeAnswer, TextsAreCutToTheirSlotAndTimesKeptAsSent)
{
    // 50 characters, more than the 36-byte name slot.
    const std::string longName(50, 'N');
    const auto bytes = answer(
        R"({"ip":"1234567890123456789","name":")" + longName + R"(","system_time":"10000-13-40 25:61:61"})");
    ProbeAnswer a;
    ASSERT_TRUE(readProbeAnswer(bytes.data(), bytes.size(), &a));
    // The 19-digit ip is cut to the 16-byte slot and leaves no room for a terminator.
    EXPECT_EQ(std::string(a.record.ip, 16), "1234567890123456") << "the slot is filled, no NUL";
    EXPECT_EQ(std::string(a.record.device_name, 36), std::string(36, 'N'));
    // No "mac" was sent, so a zero first byte shows the 36 copied name bytes stopped at the slot's
    // end.
    EXPECT_EQ(a.record.mac_addr[0], 0) << "nothing spills into the next slot";
    // The reader of the record judges the clock; it is passed on as sent.
    EXPECT_EQ(a.record.system_time.year, 10000);
    EXPECT_EQ(a.record.system_time.month, 13);
    EXPECT_EQ(a.record.system_time.second, 61);
}

} // namespace
