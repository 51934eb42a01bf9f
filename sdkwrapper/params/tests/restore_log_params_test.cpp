// The restore of defaults (521) and the device log (160608) with the fake
// network SDK: the restore record's flags, the log condition's bytes, the
// answer's members by main type, and the replies the log refuses.
#include "param_test_fixture.h"
#include "params/RestoreLogParams.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

constexpr int kReset = 521;
constexpr int kLog = 160608;

class RestoreLogTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        // The fake answers 1 for the restore here, which the success cases rely on.
        // RestoreResultsAndRefusals overrides it with 2, which maps to vl_no_right, and 0, which
        // maps to vl_fail.
        sdk.params[kReset].set_result = 1;
    }
    // Sends a query for the log message with type 900. The condition goes in as a compact JSON
    // string inside "data", not as a nested object. Returns the result code and, only on success,
    // the answer read as a NUL-terminated string from a 64 KiB buffer.
    std::pair<int, std::string> search(device* d, const Json::Value& data)
    {
        Json::Value json;
        json["message"] = kLog;
        json["type"] = 900;
        json["data"] = vljson::write_compact(data);
        std::vector<char> out(1 << 16);
        const int r = vl_query_param(d, vljson::write_compact(json).c_str(), out.data(), int(out.size()));
        return { r, r == vl_success ? std::string(out.data()) : std::string() };
    }
};

// ---- Restore defaults -------------------------------------------------------

TEST_F(RestoreLogTest, RestoreSendsTheNineFlags)
{
    struct Case {
        const char* data;
        // The order of these bytes is the order of bytes 4 to 12 of the record.
        uint8_t flags[9]; // display, record, network, alarm, device, system, advanced, intelligent, pairing
    };
    // 257 arrives as 1, so only the low byte of a number is kept. true counts as 1, the unknown
    // "Other" key is ignored, and {} sends nine zeros.
    const Case cases[] = {
        { R"({"NetworkSet_flag": 1})", { 0, 0, 1, 0, 0, 0, 0, 0, 0 } },
        { R"({"RecordSet_flag": 257, "NetworkSet_flag": 2})", { 0, 1, 2, 0, 0, 0, 0, 0, 0 } },
        { R"({"DisplaySet_flag": 1, "RecordSet_flag": 1, "NetworkSet_flag": 1, "AlarmSet_flag": 1,
              "DeviceSet_flag": 1, "SystemSet_flag": 1, "AdvanceSet_flag": 1, "IntelligentSet_flag": 1,
              "Pairing_flag": true, "Other": 5})",
            { 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        { "{}", { 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        // Cleared for each case so that calls("set") sees only this case's single call.
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kReset, c.data), vl_success) << c.data;
        const auto s = calls("set");
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].command, 521);
        // No records are sent; the flags travel in the 24-byte header only.
        EXPECT_EQ(s[0].record_count, 0);
        const Bytes& r = s[0].header; // the structure form
        // The header layout is a u32 size of 24 at offset 0, the nine flag bytes at 4 to 12, and
        // zeros from 13 to 23.
        ASSERT_EQ(r.size(), 24u);
        EXPECT_EQ(u32_at(r, 0), 24u);
        for (size_t i = 0; i < 9; ++i)
            EXPECT_EQ(r[4 + i], c.flags[i]) << c.data << " flag " << i;
        for (size_t i = 13; i < 24; ++i)
            EXPECT_EQ(r[i], 0) << c.data;
    }
}

TEST_F(RestoreLogTest, RestoreResultsAndRefusals)
{
    sdk.params[kReset].set_result = 2;
    EXPECT_EQ(set(dev, kReset, R"({"SystemSet_flag": 1})"), vl_no_right);
    sdk.params[kReset].set_result = 0;
    EXPECT_EQ(set(dev, kReset, R"({"SystemSet_flag": 1})"), vl_fail);
    // The refusals below must fail before the SDK is reached. They are a JSON null, text that does
    // not parse, an array, and a flag given as a string. The empty call list checked afterwards
    // proves it.
    sdk.param_calls.clear();
    for (const char* data : { "null", "{x", "[1]", R"({"RecordSet_flag": "1"})" })
        EXPECT_EQ(set(dev, kReset, data), vl_fail) << data;
    EXPECT_TRUE(calls("set").empty());
    // Set only.
    EXPECT_EQ(query(dev, kReset).first, vl_fail);
}

// ---- The device log ---------------------------------------------------------

// An entry of main type `type` with the given detail bytes at their offsets.
struct Entry {
    // One raw 64-byte log entry, zero-filled so that texts written without a NUL still end.
    uint8_t b[64] = {};
    // The defaults are the time 2024-03-09 13:05:59 at offset 0, the level at 8, the main type at
    // 9 and the operation as a host-order u16 at 12.
    explicit Entry(uint8_t type, uint8_t level = 2, uint16_t operation = 7)
    {
        time(0, 2024, 3, 9, 13, 5, 59);
        b[8] = level;
        b[9] = type;
        std::memcpy(b + 12, &operation, 2);
    }
    // An 8-byte time. Byte at+0 is left alone, then come second, minute, hour, day and month, and
    // the u16 year at +6. For example, 2024 is written as E8 07, as the condition bytes below
    // expect.
    Entry& time(
        size_t at, uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second)
    {
        b[at + 1] = second;
        b[at + 2] = minute;
        b[at + 3] = hour;
        b[at + 4] = day;
        b[at + 5] = month;
        std::memcpy(b + at + 6, &year, 2);
        return *this;
    }
    Entry& text(size_t at, const char* t)
    {
        // No NUL is copied; the zeros already in b end the text.
        std::memcpy(b + at, t, std::strlen(t));
        return *this;
    }
    Entry& u32(size_t at, uint32_t v)
    {
        std::memcpy(b + at, &v, 4);
        return *this;
    }
    Entry& byte(size_t at, uint8_t v)
    {
        b[at] = v;
        return *this;
    }
};

// Builds a reply with an int32 entry count and an int32 entry size, then each entry's 64 bytes.
// Each entry is cut to `size` or padded with 0xEE up to it. Size 80 therefore adds 16 bytes of
// 0xEE per entry, and size 20 keeps only bytes 0 to 19.
Bytes log_reply(const std::vector<Entry>& entries, int32_t size = 64)
{
    Bytes r(8);
    const int32_t count = int32_t(entries.size());
    std::memcpy(r.data(), &count, 4);
    std::memcpy(r.data() + 4, &size, 4);
    for (const Entry& e : entries) {
        Bytes one(e.b, e.b + 64);
        one.resize(size_t(size), 0xEE);
        r.insert(r.end(), one.begin(), one.end());
    }
    return r;
}

TEST_F(RestoreLogTest, LogConditionBytes)
{
    sdk.log_reply = log_reply({});
    Json::Value data;
    data["year1"] = 2024;
    data["month1"] = 3;
    data["day1"] = 9;
    data["hour1"] = 13;
    data["minute1"] = 5;
    data["second1"] = 59;
    data["year2"] = 2025;
    data["month2"] = 12;
    data["day2"] = 31;
    data["hour2"] = 23;
    data["minute2"] = 300; // cut to its byte
    data["second2"] = 58;
    data["MainType"] = -1;
    data["SubType"] = 65537;
    ASSERT_EQ(search(dev, data).first, vl_success);
    ASSERT_EQ(sdk.log_conditions.size(), 1u);
    const auto& c = sdk.log_conditions[0];
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&c);
    // The 24 bytes are the start time, the end time, four bytes of MainType and four bytes for
    // SubType. minute2 300 is 44, i.e. 300 minus 256. The years are E8 07 and E9 07. MainType -1
    // gives FF FF FF FF. SubType 65537 leaves only byte 20 at 1.
    const uint8_t expected[24] = { 0, 59, 5, 13, 9, 3, 0xE8, 0x07, 0, 58, 44, 23, 31, 12, 0xE9, 0x07, 0xFF,
        0xFF, 0xFF, 0xFF, 1, 0, 0, 0 };
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ(b[i], expected[i]) << "byte " << i;

    // Missing keys are 0; a member no number reads from sends nothing.
    sdk.log_conditions.clear();
    ASSERT_EQ(search(dev, Json::Value(Json::objectValue)).first, vl_success);
    ASSERT_EQ(sdk.log_conditions.size(), 1u);
    const uint8_t* z = reinterpret_cast<const uint8_t*>(&sdk.log_conditions[0]);
    EXPECT_EQ(std::count(z, z + 24, 0), 24);
    sdk.log_conditions.clear();
    Json::Value bad;
    bad["year1"] = "2024";
    // A year given as a string fails, and no condition reaches the SDK.
    EXPECT_EQ(search(dev, bad).first, vl_fail);
    EXPECT_TRUE(sdk.log_conditions.empty());
}

TEST_F(RestoreLogTest, LogAnswersWithoutEntries)
{
    // No reply at all: "suc".
    sdk.log_reply.reset();
    // With no reply from the fake, the answer is the text "suc" rather than JSON.
    auto r = search(dev, Json::Value(Json::objectValue));
    EXPECT_EQ(r.first, vl_success);
    EXPECT_EQ(r.second, "suc");
    // The search failed: vl_fail.
    sdk.log_result = 0;
    EXPECT_EQ(search(dev, Json::Value(Json::objectValue)).first, vl_fail);
    // Restored so that the searches that follow succeed.
    sdk.log_result = 1;

    // A first search without entries answers the null document; after a
    // search with entries, the cleared (empty) object.
    device* other = make_device();
    sdk.log_reply = log_reply({});
    EXPECT_EQ(search(dev, Json::Value(Json::objectValue)).second, "null\n");
    sdk.log_reply = log_reply({ Entry(9) });
    EXPECT_NE(search(dev, Json::Value(Json::objectValue)).second.find("logArr"), std::string::npos);
    sdk.log_reply = log_reply({});
    EXPECT_EQ(search(dev, Json::Value(Json::objectValue)).second, "{}\n");
    // The other device, never searched, still answers null. The kept answer therefore belongs to
    // each device separately.
    EXPECT_EQ(search(other, Json::Value(Json::objectValue)).second, "null\n");
}

TEST_F(RestoreLogTest, LogEntriesByMainType)
{
    sdk.log_reply = log_reply({
        Entry(9).text(16, "max"),
        Entry(1, 3, 258).text(16, "admin").text(32, "10.0.0.9"),
        Entry(4)
            .text(16, "op")
            .time(32, 2023, 1, 2, 3, 4, 5)
            .time(40, 2023, 12, 31, 23, 59, 58)
            .text(48, "1.2.3.4"),
        Entry(5).text(16, "u").u32(28, 4294967295u).text(32, "SN12").byte(47, 0xFF).text(48, "ip5"),
        Entry(2).u32(16, 3000000000u).byte(20, 200),
        Entry(0).text(16, "t").time(28, 2020, 1, 1, 0, 0, 0).time(36, 2021, 2, 2, 2, 2, 2).text(44, "ip0"),
        Entry(3).text(16, "a").text(28, "b").text(40, "ip3"),
        Entry(6).text(16, "s").byte(32, 1).text(48, "ip6"),
    });
    const auto r = search(dev, Json::Value(Json::objectValue));
    ASSERT_EQ(r.first, vl_success);
    ASSERT_EQ(r.second.back(), '\n');
    // Keys are compared as jsoncpp lists them, which is sorted by name.
    const Json::Value arr = parse(r.second)["logArr"];
    ASSERT_EQ(arr.size(), 8u);

    // The time is formatted as "YYYY-MM-DD HH:MM:SS" from the entry's bytes at offset 0.
    EXPECT_EQ(arr[0]["time"].asString(), "2024-03-09 13:05:59");
    EXPECT_EQ(arr[0]["MainType"].asInt(), 9);
    EXPECT_EQ(arr[0]["Level"].asInt(), 2);
    EXPECT_EQ(arr[0]["Operation"].asInt(), 7);
    // Main type 9 reads only the text at 16, as MaxSize.
    EXPECT_EQ(arr[0]["LogInfo"].getMemberNames(), std::vector<std::string>({ "MaxSize" }));
    EXPECT_EQ(arr[0]["LogInfo"]["MaxSize"].asString(), "max");

    EXPECT_EQ(
        arr[1]["LogInfo"].getMemberNames(), std::vector<std::string>({ "IPaddr", "MaxSize", "UserName" }));
    EXPECT_EQ(arr[1]["LogInfo"]["IPaddr"].asString(), "10.0.0.9");
    EXPECT_EQ(arr[1]["LogInfo"]["UserName"].asString(), "admin");
    EXPECT_EQ(arr[1]["Level"].asInt(), 3);
    EXPECT_EQ(arr[1]["Operation"].asInt(), 258);

    EXPECT_EQ(arr[2]["LogInfo"]["StartTime"].asString(), "2023-01-02 03:04:05");
    EXPECT_EQ(arr[2]["LogInfo"]["EndTime"].asString(), "2023-12-31 23:59:58");
    EXPECT_EQ(arr[2]["LogInfo"]["IPaddr"].asString(), "1.2.3.4");

    // Byte 47 at 0xFF reads as -1, so Result is signed. HddID from the u32 at 28 stays the
    // unsigned 4294967295.
    EXPECT_EQ(arr[3]["LogInfo"]["Result"].asInt(), -1);
    EXPECT_EQ(arr[3]["LogInfo"]["HddID"].asUInt(), 4294967295u);
    EXPECT_TRUE(arr[3]["LogInfo"]["HddID"].isUInt());
    EXPECT_EQ(arr[3]["LogInfo"]["SeriorNo"].asString(), "SN12");

    // ChnID 3000000000 exceeds the int32 range and stays unsigned. The byte 200 at 20 reads as
    // 200, so Record is unsigned here.
    EXPECT_EQ(arr[4]["LogInfo"]["ChnID"].asUInt(), 3000000000u);
    EXPECT_EQ(arr[4]["LogInfo"]["Record"].asInt(), 200);

    EXPECT_EQ(arr[5]["LogInfo"]["TimeSrc"].asString(), "2020-01-01 00:00:00");
    EXPECT_EQ(arr[5]["LogInfo"]["TimeDst"].asString(), "2021-02-02 02:02:02");
    EXPECT_EQ(arr[5]["LogInfo"]["IPaddr"].asString(), "ip0");
    EXPECT_EQ(arr[6]["LogInfo"]["DstUser"].asString(), "b");
    EXPECT_EQ(arr[6]["LogInfo"]["IPaddr"].asString(), "ip3");
    EXPECT_EQ(arr[7]["LogInfo"]["Record"].asInt(), 1);
    EXPECT_EQ(arr[7]["LogInfo"]["IPaddr"].asString(), "ip6");
}

TEST_F(RestoreLogTest, LogEntrySizesAndTexts)
{
    // Entries longer than 64 bytes: the surplus is skipped; shorter ones
    // read as zeros past their end.
    sdk.log_reply = log_reply({ Entry(1).text(16, "a").text(32, "b"), Entry(1).text(16, "c") }, 80);
    // Each entry is 80 bytes with 16 bytes of 0xEE padding.
    auto arr = parse(search(dev, Json::Value(Json::objectValue)).second)["logArr"];
    ASSERT_EQ(arr.size(), 2u);
    // The second entry parses correctly, so the reader steps by the reply's size and not by 64.
    EXPECT_EQ(arr[1]["LogInfo"]["UserName"].asString(), "c");
    sdk.log_reply = log_reply({ Entry(1).text(16, "abc") }, 20);
    arr = parse(search(dev, Json::Value(Json::objectValue)).second)["logArr"];
    ASSERT_EQ(arr.size(), 1u);
    EXPECT_EQ(arr[0]["LogInfo"]["UserName"].asString(), "abc");
    // With size 20, UserName at 16 to 18 fits, while the IP at 32 lies past the entry and reads as
    // empty.
    EXPECT_EQ(arr[0]["LogInfo"]["IPaddr"].asString(), "");
    // A text without a NUL ends at the entry's end.
    Entry full(6);
    // Sixteen 'z' bytes fill offsets 48 to 63 with no NUL.
    std::memset(full.b + 48, 'z', 16);
    sdk.log_reply = log_reply({ full });
    arr = parse(search(dev, Json::Value(Json::objectValue)).second)["logArr"];
    EXPECT_EQ(arr[0]["LogInfo"]["IPaddr"].asString(), std::string(16, 'z'));
}

TEST_F(RestoreLogTest, LogRepliesWhoseSizesDoNotFitAreNoReply)
{
    // Builds an 8-byte head with the given count and size, followed by `bytes` zero bytes of body.
    auto with = [](int32_t count, int32_t size, size_t bytes) {
        Bytes r(8 + bytes);
        std::memcpy(r.data(), &count, 4);
        std::memcpy(r.data() + 4, &size, 4);
        return r;
    };
    // Each of these replies must be treated as no reply at all. For example, 3 entries of 64 bytes
    // need 192 bytes but only 128 follow. 0x10000 times 0x10000 is 2^32, which a 32-bit product
    // would wrap to 0. The last reply has 3 bytes, fewer than the 8-byte head.
    const Bytes cases[] = {
        with(0x7FFFFFFF, 64, 128), // a huge count
        with(2, -64, 128), // a negative size
        with(2, 0, 128), with(-1, 64, 128), with(3, 64, 128), // one entry short
        with(0x10000, 0x10000, 64), // a product past 32 bits
        Bytes { 1, 0, 0 }, // shorter than its head
    };
    for (const Bytes& reply : cases) {
        sdk.log_reply = reply;
        const auto r = search(dev, Json::Value(Json::objectValue));
        EXPECT_EQ(r.first, vl_success);
        EXPECT_EQ(r.second, "suc");
    }
}

} // namespace
