// The remote-test runner with the fake network SDK: the request of each
// command as the network SDK gets it (block, size, time-out, call), the
// asynchronous tests' handles, values of a wrong type, and the device's
// replies turned into the caller's reports.
#include "connection_fixture.h"
#include "core/device.h"
#include "core/remote_test.h"
#include "core/remote_test_blocks.h"

#include <memory>
#include <string>
#include <vector>

namespace remote_test_unit_test
{

namespace
{

using connection_test::ConnectionTest;

struct Reports {
    std::vector<std::pair<int, Json::Value>> got;
    // A report that does not parse fails the test but is still recorded, as a null value.
    static void VL_CALL on_report(int msg, const char* json, void* user)
    {
        Json::Value v;
        EXPECT_TRUE(vljson::parse(json, v)) << json;
        static_cast<Reports*>(user)->got.emplace_back(msg, v);
    }
};

class RemoteTest : public ConnectionTest
{
protected:
    // Every test starts with a device logged in through the fake SDK. Its login handle must be
    // non-zero, since each request is checked to carry it.
    void SetUp() override
    {
        ConnectionTest::SetUp();
        dev = std::make_unique<device>(fake::kCalls);
        ASSERT_EQ(dev->login(param(R"({"ip or id": "cam", "port": 9000})")), vl_success);
        ASSERT_NE(dev->login_handle(), 0);
    }
    void TearDown() override
    {
        // The device is destroyed before ConnectionTest::TearDown runs, so calls it makes as it
        // goes still reach the fixture's SDK.
        dev.reset();
        ConnectionTest::TearDown();
    }
    int run(int command, const std::string& json)
    {
        return vl_remote_test(dev.get(), command, json.c_str(), &Reports::on_report, &reports);
    }
    // The most recent call the fake SDK recorded, stops included.
    fake::Sdk::RemoteTestCall last() { return sdk.tests().back(); }

    std::unique_ptr<device> dev;
    Reports reports;
};

// Copies bytes at to at + n, embedded NULs included, so a check can require a terminator.
std::string text_at(const std::vector<uint8_t>& b, size_t at, size_t n)
{
    return std::string(b.begin() + long(at), b.begin() + long(at + n));
}

// Reads a little-endian 32-bit word. For example, bytes 24 00 00 00 give 36.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(RemoteTest, EveryCommandSendsItsBlockSizeTimeOutAndCall)
{
    struct Row {
        int command;
        size_t size;
        int timeout;
        const char* call;
    };
    // A size of 0 means no data block. Rows 301, 413 and 427 use "ex", the calls that start
    // asynchronous tests which 412 can stop. 412 itself sends a 308-byte block by "stop".
    const Row rows[] = { { 301, 308, 60000, "ex" }, { 302, 252, 12000, "test" }, { 303, 0, 0, "test" },
        { 309, 20, 10000, "test" }, { 312, 0, 10000, "test" }, { 321, 504, 30000, "test" },
        { 323, 128, 60000, "test" }, { 327, 0, 6000, "test" }, { 329, 48, 10000, "test" },
        { 330, 48, 10000, "test" }, { 333, 0, 10000, "test" }, { 334, 144, 6000, "test" },
        { 336, 32, 10000, "test" }, { 337, 32, 10000, "test" }, { 365, 72, 10000, "test" },
        { 366, 0, 30000, "test" }, { 367, 0, 10000, "test" }, { 374, 20, 10000, "test" },
        { 403, 0, 60000, "test" }, { 412, 308, 60000, "stop" }, { 413, 308, 60000, "ex" },
        { 420, 0, 60000, "test" }, { 421, 236, 60000, "test" }, { 422, 24, 60000, "test" },
        { 425, 0, 60000, "test" }, { 427, 1044, 60000, "ex" }, { 436, 16, 12000, "test" },
        { 438, 0, 10000, "test" }, { 626, 0, 12000, "test" }, { 710, 24, 10000, "test" },
        { 723, 36, 10000, "test" } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(run(row.command, "{}"), vl_success);
        const auto t = last();
        EXPECT_EQ(t.call, row.call);
        EXPECT_EQ(t.handle, dev->login_handle());
        EXPECT_EQ(t.request.command, row.command);
        EXPECT_EQ(size_t(t.request.data_size), row.size);
        // The size in the request and the length of the captured block must agree.
        EXPECT_EQ(t.data.size(), row.size);
        EXPECT_EQ(t.request.timeout_ms, row.timeout);
        // Every known command gets a callback and a user pointer. Unknown ones get neither (see
        // UnknownCommands…).
        EXPECT_NE(t.request.callback, nullptr);
        EXPECT_NE(t.request.user, nullptr);
    }
}

TEST_F(RemoteTest, RequestLayouts)
{
    const std::string smtp(200, 's');
    // The mail request's numbers are chosen to show truncation. Port 65561 is 65536 + 25, so only
    // the low 16 bits, 25, are stored. TestType 258 is 256 + 2, and only its low byte, 2, lands at
    // byte 516. StopTest true becomes 1 at byte 517.
    const std::string mail = R"({"SMTP": ")" + smtp
        + R"(", "Port": 65561, "SSLSwitch": 1, "RecvEmail": "to@lab", "RecvEmail_1": "b@lab",
             "username": "u", "TestType": 258, "StopTest": true})";
    ASSERT_EQ(run(427, mail), vl_success);
    auto b = last().data;
    // Offset 4 of the block.
    EXPECT_EQ(text_at(b, 4, 128), smtp.substr(0, 128)) << "cut at the field, no NUL";
    // The byte after the SMTP field stays zero.
    EXPECT_EQ(b[132], 0);
    EXPECT_EQ(b[2] | b[3] << 8, 25) << "the low 16 bits of the port";
    // SSLSwitch 1 is stored at byte 0.
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(text_at(b, 260, 7), std::string("to@lab\0", 7));
    // The RecvEmail list starts at 532 and its entries lie 128 bytes apart, so RecvEmail_1 is at
    // 660.
    EXPECT_EQ(text_at(b, 532, 7), std::string("to@lab\0", 7)) << "RecvEmail again, first of the list";
    EXPECT_EQ(text_at(b, 660, 6), std::string("b@lab\0", 6));
    EXPECT_EQ(text_at(b, 916, 2), std::string("u\0", 2));
    EXPECT_EQ(b[516], 2);
    EXPECT_EQ(b[517], 1);

    // 301 uses a smaller layout: a 36-byte SMTP field, with the two RecvEmail copies at 76 and 164
    // and the username at 272.
    ASSERT_EQ(run(301, mail), vl_success);
    b = last().data;
    EXPECT_EQ(text_at(b, 4, 36), smtp.substr(0, 36));
    EXPECT_EQ(text_at(b, 76, 7), std::string("to@lab\0", 7));
    EXPECT_EQ(text_at(b, 164, 7), std::string("to@lab\0", 7));
    EXPECT_EQ(text_at(b, 272, 2), std::string("u\0", 2));

    // The PIR selector: every channel, one channel, and a channel outside
    // the selector (every channel: its word would lie outside the block).
    struct Selector {
        const char* json;
        int word;
        uint32_t bits;
    };
    // Channel 255 selects word 7, bit 31. 256, -1 and 1e12 fall outside the eight words, and every
    // word is left all ones.
    for (const Selector& s : { Selector { "{}", -1, 0 }, Selector { R"({"channel": 33})", 1, 2u },
             Selector { R"({"channel": 255})", 7, 0x80000000u }, Selector { R"({"channel": 256})", -1, 0 },
             Selector { R"({"channel": -1})", -1, 0 }, Selector { R"({"channel": 1e12})", -1, 0 } }) {
        SCOPED_TRACE(s.json);
        ASSERT_EQ(run(723, s.json), vl_success);
        b = last().data;
        // The block opens with its own size, 36.
        EXPECT_EQ(u32_at(b, 0), 36u);
        for (int w = 0; w < 8; ++w)
            EXPECT_EQ(u32_at(b, 4 + 4 * size_t(w)), w == s.word ? s.bits : 0xFFFFFFFFu) << w;
    }

    // The start time is split into a 16-bit little-endian year at byte 0, the month at 2 and the
    // day at 3. reportType goes to byte 17 and the channel to the word at 20.
    ASSERT_EQ(run(710, R"({"startTime": "2024-05-07", "channel": 3, "reportType": 2})"), vl_success);
    b = last().data;
    EXPECT_EQ(b[0] | b[1] << 8, 2024);
    EXPECT_EQ(b[2], 5);
    EXPECT_EQ(b[3], 7);
    EXPECT_EQ(b[17], 2);
    EXPECT_EQ(u32_at(b, 20), 3u);

    // ChannelMask goes to 4 and the extra words start at 12. 4294967295 and -1 both become
    // 0xFFFFFFFF, with -1 taken modulo 2^32, and the unused words stay 0.
    ASSERT_EQ(run(329, R"({"ChannelMask": 5, "ChannelMask_EX": [1, 4294967295, -1]})"), vl_success);
    b = last().data;
    EXPECT_EQ(u32_at(b, 0), 48u);
    EXPECT_EQ(u32_at(b, 4), 5u);
    EXPECT_EQ(u32_at(b, 12), 1u);
    EXPECT_EQ(u32_at(b, 16), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(b, 20), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(b, 24), 0u);

    // Algorithm control: the 261152-byte set, the 16-byte query.
    ASSERT_EQ(run(436, R"({"subType": 1, "type": 3, "paramAlgName": "pid-long", "algParam": "{\"a\":1}"})"),
        vl_success);
    b = last().data;
    ASSERT_EQ(b.size(), 261152u);
    // type at 8 and subType at byte 12, the name at 24 and the parameter's length at 16: {"a":1}
    // is 7 characters. The parameter itself, with its NUL, is at 32.
    EXPECT_EQ(u32_at(b, 8), 3u);
    EXPECT_EQ(b[12], 1);
    EXPECT_EQ(text_at(b, 24, 8), "pid-long");
    EXPECT_EQ(u32_at(b, 16), 7u);
    EXPECT_EQ(text_at(b, 32, 8), std::string("{\"a\":1}\0", 8));
    ASSERT_EQ(
        run(436, R"({"subType": 1, "type": 1, "modeParam": [{"type": 4, "param": "x"}, null]})"), vl_success);
    b = last().data;
    // The first modeParam entry's type is at 20 and its param at 24. The null second entry leaves
    // its type, 520 bytes further at 540, zero.
    EXPECT_EQ(u32_at(b, 20), 4u);
    EXPECT_EQ(b[24], 'x');
    EXPECT_EQ(u32_at(b, 540), 0u);
    ASSERT_EQ(run(436, R"({"subType": 0, "type": 2})"), vl_success);
    // subType 0 is the query: 16 bytes with the type at 8.
    EXPECT_EQ(last().data.size(), 16u);
    EXPECT_EQ(u32_at(last().data, 8), 2u);

    ASSERT_EQ(run(334, R"({"mode": 2, "ChannelMask": 6, "type": 9, "caption": "ignored"})"), vl_success);
    b = last().data;
    // 334's block holds its size at 0, mode at byte 4, ChannelMask at 8 and type at byte 12.
    // caption is not written, so byte 13 stays 0.
    EXPECT_EQ(u32_at(b, 0), 144u);
    EXPECT_EQ(b[4], 2);
    EXPECT_EQ(u32_at(b, 8), 6u);
    EXPECT_EQ(b[12], 9);
    EXPECT_EQ(b[13], 0);
}

TEST_F(RemoteTest, UnknownCommandsGoAsTheAllZeroRequestWithVlnetsResult)
{
    // An unknown command, a 436 with a subType other than 0 or 1, and command 0 all go the same
    // way.
    for (const auto& [command, json] : { std::pair<int, const char*> { 999, R"({"a": "b"})" },
             std::pair<int, const char*> { 436, R"({"subType": 2})" },
             std::pair<int, const char*> { 0, "{}" } }) {
        SCOPED_TRACE(command);
        // The fake's result decides the outcome: 1 yields vl_success, and 0 yields vl_fail on the
        // second run below.
        sdk.remote_test_result = 1;
        EXPECT_EQ(run(command, json), vl_success);
        const auto t = last();
        EXPECT_EQ(t.call, "test");
        EXPECT_EQ(t.request.command, 0);
        EXPECT_EQ(t.request.data_size, 0);
        EXPECT_EQ(t.request.timeout_ms, 0);
        EXPECT_EQ(t.request.callback, nullptr);
        EXPECT_EQ(t.request.user, nullptr);
        sdk.remote_test_result = 0;
        EXPECT_EQ(run(command, json), vl_fail) << "VLNet's 0 is a failure";
    }
}

TEST_F(RemoteTest, AValueOfAWrongTypeSendsNothing)
{
    // A string where a number is read, a number where a string or list is read, and 1e300 for a
    // byte all count as the wrong type.
    const std::pair<int, const char*> cases[] = { { 301, R"({"SMTP": 5})" }, { 427, R"({"Port": "25"})" },
        { 302, "[1]" }, { 723, R"({"channel": "3"})" }, { 329, R"({"ChannelMask_EX": 5})" },
        { 329, R"({"ChannelMask_EX": ["x"]})" }, { 436, R"({"subType": 1, "type": 1, "modeParam": [5]})" },
        { 436, R"({"subType": "1"})" }, { 710, R"({"startTime": 20240507})" },
        { 421, R"({"ssid": {"a": 1}})" }, { 334, R"({"mode": 1e300})" } };
    for (const auto& [command, json] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(run(command, json), vl_parse_json_error);
    }
    // A request that is no object is refused the same way.
    EXPECT_EQ(run(999, "[]"), vl_parse_json_error);
    // None of the refused requests reached the SDK.
    EXPECT_TRUE(sdk.tests().empty());
    // Only this last call is recorded: null reads as 0 and unknown keys are ignored.
    EXPECT_EQ(run(422, R"({"channel": null, "unknown": [1]})"), vl_success) << "null reads as 0";
}

TEST_F(RemoteTest, AStopEndsTheLastAsynchronousTest)
{
    ASSERT_EQ(run(413, "{}"), vl_success);
    // test is the handle the fake gave the started test, and 412 stops by it.
    const int first = last().test;
    ASSERT_EQ(run(412, "{}"), vl_success);
    EXPECT_EQ(last().call, "stop");
    EXPECT_EQ(last().test, first);

    ASSERT_EQ(run(413, "{}"), vl_success);
    // 413 and 427 both start asynchronous tests. Only the second one's handle is remembered for
    // the stop.
    ASSERT_EQ(run(427, "{}"), vl_success);
    const int second = last().test;
    EXPECT_NE(second, first);
    ASSERT_EQ(run(412, "{}"), vl_success);
    EXPECT_EQ(last().test, second) << "only the last started test is stopped";

    // A test VLNet does not start fails, and leaves the one running.
    ASSERT_EQ(run(301, "{}"), vl_success);
    const int running = last().test;
    // With 0 the fake starts no test, so 413 fails and the remembered test stays the one from 301.
    sdk.next_remote_test = 0;
    EXPECT_EQ(run(413, "{}"), vl_fail);
    ASSERT_EQ(run(412, "{}"), vl_success);
    EXPECT_EQ(last().test, running);
}

TEST_F(RemoteTest, TheRunnerStopsItsAsynchronousTestWhenItGoes)
{
    ASSERT_EQ(run(301, "{}"), vl_success);
    const int test = last().test;
    // Replacing the runner destroys the old one, which stops its running test using the device's
    // login handle.
    dev->replace_remote_test_runner(std::make_unique<CParamRemoteTest>(dev.get()));
    ASSERT_EQ(last().call, "stop");
    EXPECT_EQ(last().test, test);
    EXPECT_EQ(last().handle, dev->login_handle());
    const size_t calls = sdk.tests().size();
    // The new runner started nothing, so replacing it records no call.
    dev->replace_remote_test_runner(std::make_unique<CParamRemoteTest>(dev.get()));
    EXPECT_EQ(sdk.tests().size(), calls) << "nothing to stop";
}

TEST_F(RemoteTest, RepliesReachTheCallerAsReports)
{
    // 600 bytes of Wi-Fi list: two whole entries.
    std::vector<uint8_t> wifi(600, 0);
    // Entries are 236 bytes: the ssid in 36 bytes at 0, the mac at 36 and the rssi as a
    // little-endian int32 at 196. 0xFFFFFFD7 is -41.
    std::memcpy(wifi.data(), "office", 6);
    std::memcpy(wifi.data() + 36, "02:00:00:00:00:01", 17);
    wifi[196] = 0xD7; // rssi -41
    wifi[197] = wifi[198] = wifi[199] = 0xFF;
    std::memset(wifi.data() + 236, 'g', 36); // an ssid that fills its field
    ASSERT_EQ(run(420, "{}"), vl_success);
    // 600 bytes give two whole entries (472 bytes), and the remaining 128 are ignored.
    sdk.test_reply(wifi.data(), int(wifi.size()));
    ASSERT_EQ(reports.got.size(), 1u);
    EXPECT_EQ(reports.got[0].first, 420);
    Json::Value r = reports.got[0].second;
    EXPECT_EQ(r["COUNT"].asInt(), 2);
    ASSERT_EQ(r["DATA"].size(), 2u);
    EXPECT_EQ(r["DATA"][0]["ssid"].asString(), "office");
    EXPECT_EQ(r["DATA"][0]["mac"].asString(), "02:00:00:00:00:01");
    EXPECT_EQ(r["DATA"][0]["rssi"].asInt(), -41);
    EXPECT_EQ(r["DATA"][1]["ssid"].asString(), std::string(36, 'g')) << "not run into the mac";

    // A pointer that is not null, passed with length 0.
    const char none[1] = { 0 };
    ASSERT_EQ(run(425, "{}"), vl_success);
    sdk.test_reply(none, 0);
    ASSERT_EQ(reports.got.size(), 2u);
    EXPECT_TRUE(reports.got[1].second["TotalBandWidth"].isDouble());
    // An empty 425 reply still reports, with both values 0 as doubles.
    EXPECT_EQ(reports.got[1].second["TotalBandWidth"].asDouble(), 0.0);
    EXPECT_EQ(reports.got[1].second["UsedBandWidth"].asDouble(), 0.0);

    ASSERT_EQ(run(302, "{}"), vl_success);
    sdk.test_reply(none, 0);
    // For 302, remote_test_report returns nothing when the reply is empty (see report(302, {})
    // below).
    EXPECT_EQ(reports.got.size(), 2u) << "an empty reply to 302 reports nothing";

    // Both bandwidths are 64-bit little-endian: total at 8, where 0x05F5E100 = 100000000, and used
    // at 16, where a 1 at byte 20 gives 2^32.
    std::vector<uint8_t> band(24, 0);
    band[8] = 0x00;
    band[9] = 0xE1;
    band[10] = 0xF5;
    band[11] = 0x05; // 100000000
    band[20] = 1; // 2^32 used
    ASSERT_EQ(run(425, "{}"), vl_success);
    sdk.test_reply(band.data(), int(band.size()));
    ASSERT_EQ(reports.got.size(), 3u);
    EXPECT_EQ(reports.got[2].second["TotalBandWidth"].asDouble(), 100000000.0);
    EXPECT_EQ(reports.got[2].second["UsedBandWidth"].asDouble(), 4294967296.0);
}

TEST_F(RemoteTest, PirRecordsAndLengthsThatDescribeNothing)
{
    ASSERT_EQ(run(723, "{}"), vl_success);
    // Two records of 284 bytes, then a third cut short before byte 282.
    std::vector<uint8_t> records(284 * 2 + 200, 0);
    for (size_t i = 0; i < 3; ++i) {
        records[284 * i] = 28;
        records[284 * i + 1] = 1;
    }
    // Byte 281 of each record gives SensitivityMode (2, then 3). Bytes 280 and 282 give the two
    // flags, which are set only in the first record.
    records[280] = 1;
    records[281] = 2;
    records[282] = 1;
    records[284 + 281] = 3;
    sdk.test_reply(records.data(), int(records.size()));
    ASSERT_EQ(reports.got.size(), 1u);
    Json::Value r = reports.got[0].second;
    EXPECT_EQ(vljson::write_compact(r), R"({"PIRTestEnable":[1,0],"PirFlag":[1,0],"SensitivityMode":[2,3]})");

    // The length word is overwritten with 0 or -4 while the rest stays 0x11. Either way no record
    // is read.
    for (int32_t length : { 0, -4 }) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> reply(600, 0x11);
        std::memcpy(reply.data(), &length, 4);
        sdk.test_reply(reply.data(), int(reply.size()));
        EXPECT_EQ(vljson::write_compact(reports.got.back().second),
            R"({"PIRTestEnable":[],"PirFlag":[],"SensitivityMode":[]})");
    }
    const size_t before = reports.got.size();
    sdk.test_reply(records.data(), -1);
    // For 723, no bytes means no report at all, unlike 420.
    EXPECT_EQ(reports.got.size(), before) << "a negative length reads as no bytes";
}

// The reply conversion on its own: each command's members at their
// offsets, and replies shorter than their buffer.
TEST(RemoteTestReports, MembersOfEachReply)
{
    // Returns the report as compact JSON, or "none" when remote_test_report gives nothing.
    auto report = [](int command, std::vector<uint8_t> bytes) {
        // A reply of no bytes still comes with a pointer.
        const char* p = bytes.empty() ? "" : reinterpret_cast<const char*>(bytes.data());
        const auto r = vlsdk::remote_test_report(command, p, int(bytes.size()));
        return r ? vljson::write_compact(*r) : std::string("none");
    };
    std::vector<uint8_t> b = { 1, 75, 0 };
    // 309: HddNO, Process and State are bytes 0, 1 and 2.
    EXPECT_EQ(report(309, b), R"({"HddNO":1,"Process":75,"State":0})");
    b = { 0xFF, 2, 0, 0, 'o', 'k' };
    // 321: byte 0, 0xFF, is read as signed, hence InfoFlag -1. ErrCode comes from the word at 1
    // and RetMsg from byte 4.
    EXPECT_EQ(report(321, b), R"({"ErrCode":2,"InfoFlag":-1,"RetMsg":"ok"})");
    b.assign(8, 0);
    b[4] = 1;
    // 365 reads ipValid from the word at 4. 366 reports an empty object whatever the bytes hold.
    EXPECT_EQ(report(365, b), R"({"ipValid":1})");
    EXPECT_EQ(report(366, b), "{}");
    b.assign(40, 'm');
    b[36] = 7;
    b[37] = b[38] = b[39] = 0;
    // 403: RetMsg fills 36 bytes at 0 without a NUL, and ErrCode is the word at 36.
    EXPECT_EQ(report(403, b), R"({"ErrCode":7,"RetMsg":")" + std::string(36, 'm') + R"("})");
    b.assign(296, 0);
    b[0] = 4;
    b[1] = 1;
    b[4] = 2;
    b[8] = 9;
    // 710: alarmType is byte 0 and a non-zero byte 1 makes filename true. The first report item is
    // at 8, and report and reportExt always have 32 entries.
    const auto stats = vlsdk::remote_test_report(710, reinterpret_cast<const char*>(b.data()), 296);
    ASSERT_TRUE(stats);
    EXPECT_EQ((*stats)["report"].size(), 32u);
    EXPECT_EQ((*stats)["report"][0]["item"].asInt(), 9);
    EXPECT_EQ((*stats)["reportExt"].size(), 32u);
    EXPECT_TRUE((*stats)["filename"].asBool());
    EXPECT_EQ((*stats)["alarmType"].asInt(), 4);
    b.assign(120, 0);
    b[8] = 2;
    b[16] = 1;
    std::memcpy(b.data() + 24, "pid", 3);
    b[88] = 1;
    const auto alg = vlsdk::remote_test_report(436, reinterpret_cast<const char*>(b.data()), 120);
    ASSERT_TRUE(alg);
    EXPECT_EQ((*alg)["alg_num"].asInt(), 1);
    // 436: eight statusParam entries whatever alg_num is, with the first name at 24.
    EXPECT_EQ((*alg)["statusParam"].size(), 8u);
    EXPECT_EQ((*alg)["statusParam"][0]["alg_list"].asString(), "pid");
    EXPECT_EQ((*alg)["statusParam"][0]["alg_status"].asInt(), 1);
    b = { 5, 0, 0, 0, 'h', 'i' };
    // A command with no layout of its own reads RetVal as the word at 0 and RetMsg after it.
    EXPECT_EQ(report(999, b), R"({"RetMsg":"hi","RetVal":5})") << "the default layout";
    EXPECT_EQ(report(333, {}), R"({"RetMsg":"","RetVal":0})") << "333 reports an empty reply";
    EXPECT_EQ(report(420, {}), R"({"COUNT":0,"DATA":[]})");
    EXPECT_EQ(report(302, {}), "none");
    // A null pointer yields no report even with a length given.
    EXPECT_FALSE(vlsdk::remote_test_report(420, nullptr, 236));
    // 420 + 65536 has low 16 bits 420, so it is read as 420.
    EXPECT_EQ(report(420 + 65536, {}), R"({"COUNT":0,"DATA":[]})") << "the command as 16 bits";
}

} // namespace

} // namespace remote_test_unit_test
