// The system settings (524) through vl_query_param and vl_set_param, with
// the fake network SDK: the answer's shape, what a set writes and stamps,
// and what it sends back as the device delivered it.
#include "param_test_fixture.h"
#include "params/SystemSettings.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

constexpr int kTime = VLNET_PARAM_TIME;
constexpr size_t kTimeSize = VLNET_PARAM_TIME_SIZE;

// The structure as a device sends it: its size, the block sizes, texts
// "pool.example" and "https://svc", every other byte a pattern.
Bytes settings_structure()
{
    // The structure is kTimeSize bytes, and the tests below show it is 292. Each byte starts as
    // its offset times 7 plus 1, cut to 8 bits, so a byte that a set leaves alone can be told
    // apart from one it zeroes.
    Bytes s(kTimeSize);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = uint8_t(i * 7 + 1);
    // These are the size words a set must stamp again: the whole size at offset 0, 44 at offset 4
    // for the DSTSet block, and 20 at offset 48 for the NtpSet block.
    const int32_t size = int32_t(kTimeSize), clock = 44, ntp = 20;
    std::memcpy(s.data(), &size, 4);
    std::memcpy(s.data() + 4, &clock, 4);
    std::memcpy(s.data() + 48, &ntp, 4);
    // The server text field runs from 88 to 151 (64 bytes) and the URL field from 164 to the end
    // (128 bytes). They are zeroed first so each text ends in NULs.
    std::memset(s.data() + 88, 0, 64);
    std::memcpy(s.data() + 88, "pool.example", 12);
    std::memset(s.data() + 164, 0, 128);
    std::memcpy(s.data() + 164, "https://svc", 11);
    return s;
}

// The bytes no key of the set writes (besides the three size words).
bool kept_byte(size_t b)
{
    // Bytes 80 and 84 to 87 are here because the set reads no "hybirdEnable" or
    // "ExtendLanguageMask", even though the query answers both.
    static const std::vector<size_t> kept = { 15, 29, 30, 31, 35, 39, 43, 47, 53, 54, 55, 58, 59, 60, 61, 62,
        63, 75, 78, 80, 83, 84, 85, 86, 87 };
    return std::find(kept.begin(), kept.end(), b) != kept.end();
}
bool size_byte(size_t b)
{
    // Bytes 0 to 7 hold the whole size and the DSTSet block size; bytes 48 to 51 hold the NtpSet
    // block size.
    return b < 8 || (b >= 48 && b < 52);
}

class SettingsTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        // Every query of kTime is answered with this structure, unless a test changes its result.
        sdk.params[kTime].structure = settings_structure();
    }
    // A set after a fresh query: its result and the structure sent (empty
    // when nothing was).
    std::pair<int, Bytes> queried_set(const std::string& data)
    {
        // The query comes first so that the set writes into the structure it delivered. The calls
        // are cleared so that only the set's own calls are counted.
        EXPECT_EQ(query(dev, kTime).first, vl_success);
        sdk.param_calls.clear();
        const int r = set(dev, kTime, data.c_str());
        const auto s = calls("set");
        return { r, s.empty() ? Bytes() : s.back().header };
    }
};

} // namespace

TEST(SettingsFields, TheTableLiesInsideTheStructure)
{
    EXPECT_TRUE(vlparam::fits(kSystemSettingsFields, kTimeSize));
}

TEST_F(SettingsTest, AQueryAnswersTheTopLevelKeysAndTheTwoBlocks)
{
    const auto [result, answer] = query(dev, kTime);
    ASSERT_EQ(result, vl_success);
    // The query asks for the whole structure, so its buffer is 292 bytes.
    EXPECT_EQ(calls("ex").at(0).buffer_size, 292);
    const Json::Value doc = json(answer);
    const Bytes s = settings_structure();
    // 17 plain keys plus the two objects make the 19 members.
    EXPECT_EQ(doc.size(), 19u) << "17 keys, DSTSet and NtpSet: " << answer;
    EXPECT_EQ(doc["DSTSet"].size(), 23u);
    EXPECT_EQ(doc["NtpSet"].size(), 4u);
    // The query leaves this key out, yet a set writes it to byte 82.
    EXPECT_FALSE(doc.isMember("bIEChangeTime"));
    EXPECT_EQ(doc["TimeMode"], s[77]);
    EXPECT_EQ(doc["DateMode"], s[76]);
    EXPECT_EQ(doc["DSTSet"]["TimeMode"], s[16]);
    EXPECT_EQ(doc["DSTSet"]["DateMode"], s[17]);
    // Two-byte fields are read little-endian: byte 8 is the low byte and byte 9 the high byte.
    EXPECT_EQ(doc["DSTSet"]["Year"], s[8] | s[9] << 8);
    EXPECT_EQ(doc["DSTSet"]["EndHour"][2], s[46]);
    EXPECT_EQ(doc["DSTSet"]["StartDate"][0], s[32]);
    EXPECT_EQ(doc["NtpSet"]["TimeZone"], s[57]);
    EXPECT_EQ(doc["NtpSet"]["SyncPeriod"].asUInt(), u32_at(s, 64));
    EXPECT_EQ(doc["ExtendLanguageMask"].asUInt(), u32_at(s, 84));
    EXPECT_EQ(doc["hybirdEnable"], s[80]);
    EXPECT_EQ(doc["TimeZone_EX"], s[152] | s[153] << 8);
    EXPECT_EQ(doc["NtpServAddr"], "pool.example");
    EXPECT_EQ(doc["ServiceUrl"], "https://svc");

    // A query of type 1200 answers the defaults through a single "default ex" call. Zeroed
    // defaults give Language 0.
    sdk.defaults[kTime].structure = Bytes(kTimeSize, 0);
    EXPECT_EQ(json(query(dev, kTime, 1200).second)["Language"], 0);
    EXPECT_EQ(calls("default ex").size(), 1u);
    // A result of 2 from the SDK maps to vl_no_right and a result of 0 maps to vl_fail; the
    // fixture uses 1 for success.
    sdk.params[kTime].result = 2;
    EXPECT_EQ(query(dev, kTime).first, vl_no_right);
    sdk.params[kTime].result = 0;
    EXPECT_EQ(query(dev, kTime).first, vl_fail);
}

TEST_F(SettingsTest, DaylightSavingDatesTakeAFullYearOrItsLastTwoDigits)
{
    struct Case {
        const char* dst;
        uint8_t start[3];
        uint8_t end[3];
    };
    // A value above 255 has 2000 taken off and is then cut to a byte. So 2024 becomes 24, and 256
    // becomes uint8_t(-1744), which is 48. Values up to 255 are kept as they are, and missing
    // entries become 0.
    const Case cases[] = {
        { R"({"StartDate": [2024, 3, 10], "EndDate": [2030, 12, 31]})", { 24, 3, 10 }, { 30, 12, 31 } },
        { R"({"StartDate": [24, 3, 10], "EndDate": [255, 256, 0]})", { 24, 3, 10 },
            { 255, uint8_t(256 - 2000), 0 } },
        { R"({"StartDate": [24]})", { 24, 0, 0 }, { 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        const std::string data = std::string(R"({"DSTSet": )") + c.dst + "}";
        const auto [result, sent] = queried_set(data);
        ASSERT_EQ(result, vl_success) << c.dst;
        ASSERT_EQ(sent.size(), kTimeSize) << c.dst;
        // The start date fills bytes 32 to 34 and the end date fills bytes 40 to 42.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(sent[32 + i], c.start[i]) << c.dst << " start " << i;
            EXPECT_EQ(sent[40 + i], c.end[i]) << c.dst << " end " << i;
        }
    }
}

TEST_F(SettingsTest, AnEmptyObjectZeroesEveryFieldAndStampsTheBlockSizes)
{
    const auto [result, sent] = queried_set("{}");
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(sent.size(), kTimeSize);
    const Bytes delivered = settings_structure();
    EXPECT_EQ(u32_at(sent, 0), 292u);
    EXPECT_EQ(u32_at(sent, 4), 44u);
    EXPECT_EQ(u32_at(sent, 48), 20u);
    // Every other byte is either written by some key, which an empty object sets to 0, or is kept
    // as delivered.
    for (size_t b = 0; b < kTimeSize; ++b) {
        if (size_byte(b))
            continue;
        if (kept_byte(b)) {
            EXPECT_EQ(sent[b], delivered[b]) << "byte " << b << " is no key's";
        } else {
            EXPECT_EQ(sent[b], 0) << "byte " << b;
        }
    }
}

TEST_F(SettingsTest, TextsFillTheirFieldsAndLongerOnesAreRefused)
{
    // Each text exactly fills its field, so no NUL follows either one.
    const std::string server(64, 'n');
    const std::string url(128, 'u');
    const auto [result, sent] = queried_set(
        R"({"NtpServAddr": ")" + server + R"(", "ServiceUrl": ")" + url + R"(", "LanguageMask": 4294967295,
            "bIEChangeTime": 1, "hybirdEnable": 9, "ExtendLanguageMask": 9, "NtpSet": {"UseNtp": 1}})");
    ASSERT_EQ(result, vl_success);
    // The 64-byte server name fills bytes 88 to 151 completely.
    EXPECT_EQ(std::string(sent.begin() + 88, sent.begin() + 152), server) << "no NUL";
    EXPECT_EQ(std::string(sent.begin() + 164, sent.end()), url);
    EXPECT_EQ(u32_at(sent, 68), 0xFFFFFFFFu);
    EXPECT_EQ(sent[82], 1);
    EXPECT_EQ(sent[56], 1);
    const Bytes delivered = settings_structure();
    EXPECT_EQ(sent[80], delivered[80]) << "never written";
    EXPECT_EQ(u32_at(sent, 84), u32_at(delivered, 84)) << "never written";

    // One byte more than a field holds: the whole set refused, nothing
    // sent (a server name cut short would be another server).
    for (const std::string& data : { R"({"NtpServAddr": ")" + server + R"(n"})",
             R"({"TimeMode": 1, "ServiceUrl": ")" + url + R"(u"})" }) {
        const auto [refused, none] = queried_set(data);
        EXPECT_EQ(refused, vl_fail) << data;
        EXPECT_TRUE(none.empty()) << data;
    }
}

TEST_F(SettingsTest, ASetBeforeAnyQueryAsksForTheStructureAndWritesIntoIt)
{
    // No query has been made yet, so the set must first fetch the structure with one "ex" call.
    ASSERT_EQ(set(dev, kTime, R"({"Language": 3})"), vl_success);
    EXPECT_EQ(calls("ex").size(), 1u) << "asked first";
    const Bytes sent = calls("set").at(0).header;
    ASSERT_EQ(sent.size(), kTimeSize);
    EXPECT_EQ(u32_at(sent, 0), 292u);
    EXPECT_EQ(u32_at(sent, 4), 44u);
    EXPECT_EQ(u32_at(sent, 48), 20u);
    EXPECT_EQ(sent[72], 3);
    // "hybirdEnable", "ExtendLanguageMask" and the bytes of no key as the
    // device has them, not zeros.
    const Bytes delivered = settings_structure();
    // The loop starts at 8 because bytes 0 to 7 are the size words already checked above.
    for (size_t b = 8; b < kTimeSize; ++b) {
        if (kept_byte(b)) {
            EXPECT_EQ(sent[b], delivered[b]) << b;
        }
    }

    // That query refused or failed: the set answers so, nothing sent.
    for (const auto& [answer, expected] : { std::pair<int, int> { 2, vl_no_right }, { 0, vl_fail } }) {
        // A new device has no fetched structure, so the set has to query, and that query gets the
        // refusing result. The result is set back to 1 so later calls succeed.
        device* fresh = make_device();
        sdk.params[kTime].result = answer;
        sdk.param_calls.clear();
        EXPECT_EQ(set(fresh, kTime, R"({"Language": 3})"), expected);
        EXPECT_TRUE(calls("set").empty());
        sdk.params[kTime].result = 1;
    }
}

TEST_F(SettingsTest, SetsOfTheWrongShapeSendNothing)
{
    // The cases cover text that is not JSON, a document that is not an object, a block that is not
    // an object, and values of the wrong type, including a date that is not an array.
    const char* bad[] = {
        "null",
        "not json",
        "[]",
        R"({"DSTSet": 5})",
        R"({"Language": "en"})",
        R"({"DSTSet": {"StartDate": 2024}})",
        R"({"DSTSet": {"EndDate": ["2024"]}})",
        R"({"NtpServAddr": 5})",
    };
    for (const char* data : bad) {
        const auto [result, sent] = queried_set(data);
        EXPECT_EQ(result, vl_fail) << data;
        EXPECT_TRUE(sent.empty()) << data;
    }
    // The query still succeeds here; only the set returns 2, which becomes vl_no_right.
    sdk.params[kTime].set_result = 2;
    EXPECT_EQ(queried_set("{}").first, vl_no_right);
}
