// The key and board identifiers (582) and the first-start wizard (720)
// through vl_query_param and vl_set_param, with the fake network SDK: what
// each query asks for and answers, what a set writes and what it keeps.
#include "param_test_fixture.h"
#include "params/DeviceSetupParams.h"
#include "params/param_structs.h"

#include <gtest/gtest.h>

using namespace param_test;

namespace
{

constexpr int kIds = VLNET_PARAM_PRODUCT_INFO;
constexpr size_t kIdsSize = VLNET_PARAM_PRODUCT_INFO_SIZE;
constexpr int kWizard = VLNET_PARAM_WIZARD;
constexpr size_t kWizardSize = VLNET_PARAM_WIZARD_SIZE;

// The identifiers as a device sends them: key, board text (padded with
// zeros to its 16 bytes, or not when it fills them), type, and bytes 25 to
// 31 of the device's own.
Bytes identifiers(uint32_t key, const std::string& board, uint8_t type)
{
    Bytes s(kIdsSize, 0);
    const int32_t size = int32_t(kIdsSize);
    std::memcpy(s.data(), &size, 4);
    std::memcpy(s.data() + 4, &key, 4);
    std::memcpy(s.data() + 8, board.data(), std::min<size_t>(board.size(), 16));
    s[24] = type;
    for (size_t i = 25; i < kIdsSize; ++i)
        s[i] = uint8_t(0xA0 + i);
    return s;
}

std::string board_of(const Bytes& s)
{
    return std::string(s.begin() + 8, s.begin() + 24);
}

// A wizard structure with every byte a pattern, the masks all ones and the
// city `city` (placed as given: no NUL is added).
Bytes wizard(const std::string& city)
{
    Bytes s(kWizardSize);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = uint8_t(i * 5 + 3);
    const int32_t size = int32_t(kWizardSize);
    std::memcpy(s.data(), &size, 4);
    std::memset(s.data() + 16, 0xFF, 16);
    std::memset(s.data() + 56, 0, 128);
    std::memcpy(s.data() + 56, city.data(), std::min<size_t>(city.size(), 128));
    return s;
}

class SetupTest : public LibraryParamTest
{
protected:
    void SetUp() override
    {
        LibraryParamTest::SetUp();
        // Devices that take every set.
        for (int message : { kIds, kWizard })
            sdk.params[message] = {};
    }
    // The structure of the only set since the last clear; empty when none.
    Bytes sent_structure()
    {
        const auto s = calls("set");
        EXPECT_LE(s.size(), 1u);
        return s.empty() ? Bytes() : s.back().header;
    }
};

} // namespace

TEST(SetupFields, TheTablesLieInsideTheirStructures)
{
    EXPECT_TRUE(vlparam::fits(kKeyIdBoardIdFields, kIdsSize));
    EXPECT_TRUE(vlparam::fits(kBootWizardFields, kWizardSize));
}

TEST_F(SetupTest, IdentifiersComeAsAHeaderAloneAndAreAnsweredAsTheDeviceSentThem)
{
    struct Case {
        Bytes delivered;
        const char* answer;
    };
    const Case cases[] = {
        { identifiers(4294967295u, "Board-7", 9),
            R"({"BoardID":"Board-7","DeviceType":9,"KeyID":4294967295})" },
        // 16 printable bytes and no NUL: all 16, not a byte more.
        { identifiers(1, "ABCDEFGHIJKLMNOP", 255),
            R"({"BoardID":"ABCDEFGHIJKLMNOP","DeviceType":255,"KeyID":1})" },
        { identifiers(2, "\x01x", 0), R"({"BoardID":"","DeviceType":0,"KeyID":2})" },
        { identifiers(3, "", 4), R"({"BoardID":"","DeviceType":4,"KeyID":3})" },
    };
    for (const Case& c : cases) {
        sdk.params[kIds].header = c.delivered;
        for (int type : { 1000, 1200 }) {
            sdk.param_calls.clear();
            const auto [result, answer] = query(dev, kIds, type);
            ASSERT_EQ(result, vl_success) << type;
            EXPECT_EQ(answer, std::string(c.answer) + "\n") << type;
            // The current values both times, asked as a header alone with
            // the structure (zeros and its size) where a selector would be.
            const auto asked = calls("query");
            ASSERT_EQ(asked.size(), 1u) << type;
            EXPECT_TRUE(calls("default").empty());
            EXPECT_EQ(asked[0].command, kIds);
            EXPECT_EQ(asked[0].header_size, 32);
            EXPECT_EQ(asked[0].record_size, 0);
            EXPECT_FALSE(asked[0].has_selector);
            EXPECT_EQ(asked[0].slot, SizedStructure(kIdsSize));
        }
    }
    sdk.params[kIds].result = 2;
    EXPECT_EQ(query(dev, kIds).first, vl_no_right);
    sdk.params[kIds].result = 0;
    EXPECT_EQ(query(dev, kIds).first, vl_fail);
}

TEST_F(SetupTest, ASetWritesTheThreeKeysIntoTheDevicesLastIdentifiers)
{
    struct Case {
        const char* data;
        uint32_t key;
        std::string board; // all 16 bytes
        uint8_t type;
    };
    const std::string zeros(16, '\0');
    const std::string abc = std::string("ABCDEFGH") + std::string(8, '\0');
    const Case cases[] = {
        { R"({"KeyID": 4294967295, "BoardID": "AB", "DeviceType": 260})", 0xFFFFFFFFu,
            std::string("AB") + std::string(14, '\0'), 4 },
        // At most 15 bytes, the NUL after them.
        { R"({"KeyID": -1, "BoardID": "ABCDEFGHIJKLMNO"})", 0xFFFFFFFFu,
            std::string("ABCDEFGHIJKLMNO") + '\0', 0 },
        { R"({"KeyID": -2, "BoardID": ""})", 0xFFFFFFFEu, zeros, 0 },
        // Missing or null: the field as the device sent it.
        { R"({"KeyID": 5, "DeviceType": 1})", 5, abc, 1 },
        { R"({"BoardID": null, "KeyID": 3.9})", 3, abc, 0 },
    };
    sdk.params[kIds].header = identifiers(7, "ABCDEFGH", 9);
    for (const Case& c : cases) {
        ASSERT_EQ(query(dev, kIds).first, vl_success);
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kIds, c.data), vl_success) << c.data;
        const Bytes sent = sent_structure();
        ASSERT_EQ(sent.size(), kIdsSize) << c.data;
        EXPECT_EQ(u32_at(sent, 0), 32u);
        EXPECT_EQ(u32_at(sent, 4), c.key) << c.data;
        EXPECT_EQ(board_of(sent), c.board) << c.data;
        EXPECT_EQ(sent[24], c.type) << c.data;
        const Bytes delivered = identifiers(0, "", 0);
        EXPECT_TRUE(std::equal(sent.begin() + 25, sent.end(), delivered.begin() + 25)) << c.data;
    }

    // A set keeps what it wrote: the next one starts from it.
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kIds, R"({"KeyID": 1, "BoardID": "XY"})"), vl_success);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kIds, R"({"KeyID": 2})"), vl_success);
    EXPECT_EQ(board_of(sent_structure()), std::string("XY") + std::string(14, '\0'));
}

TEST_F(SetupTest, IdentifierSetsOfTheWrongShapeSendNothingAndBeforeAQueryStartFromZeros)
{
    // A board identifier that is no text, or leaves no room for its NUL
    // (16 bytes and more), refuses the set rather than be left or cut.
    for (const char* data : { "null", "not json", "[]", "7", R"({"KeyID": "7"})", R"({"DeviceType": [1]})",
             R"({"KeyID": 4294967296})", R"({"BoardID": 7})", R"({"KeyID": 1, "BoardID": ["AB"]})",
             R"({"KeyID": 1, "BoardID": "ABCDEFGHIJKLMNOP"})", R"({"BoardID": "ABCDEFGHIJKLMNOPQRST"})" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kIds, data), vl_fail) << data;
        EXPECT_TRUE(calls("set").empty()) << data;
    }
    // Before any query: zeros and the size, the keys written.
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kIds, R"({"KeyID": 9, "BoardID": "B"})"), vl_success);
    Bytes want = SizedStructure(kIdsSize);
    want[4] = 9;
    want[8] = 'B';
    EXPECT_EQ(sent_structure(), want);
    sdk.params[kIds].set_result = 2;
    EXPECT_EQ(set(dev, kIds, "{}"), vl_no_right);
}

TEST_F(SetupTest, TheWizardIsAskedAsAStructureAndItsCityAnsweredOnlyWhenItEndsInItsField)
{
    struct Case {
        std::string city; // as the field holds it
        std::string answer;
    };
    const Case cases[] = {
        { "Berlin", "Berlin" }, { std::string(127, 'c'), std::string(127, 'c') },
        { std::string(128, 'c'), "" }, // no NUL within the field
        { "\x01Lyon", "" }, { "", "" },
        { "Z\xC3\xBCrich", "Z\xC3\xBCrich" }, // only the first byte must be printable
    };
    for (const Case& c : cases) {
        sdk.params[kWizard].structure = wizard(c.city);
        const auto [result, answer] = query(dev, kWizard);
        ASSERT_EQ(result, vl_success);
        EXPECT_EQ(json(answer)["cityName"], c.answer) << answer;
    }
    sdk.param_calls.clear();
    const Json::Value doc = json(query(dev, kWizard).second);
    EXPECT_EQ(calls("ex").at(0).buffer_size, 184);
    EXPECT_EQ(doc.size(), 12u) << "eleven keys and \"time\"";
    EXPECT_EQ(doc["LanguageMask"].asUInt64(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(doc["time"].size(), 6u);
    const Bytes s = wizard("");
    EXPECT_EQ(doc["time"]["Year"], s[8] | s[9] << 8);
    EXPECT_EQ(doc["time"]["Second"], s[14]);
    EXPECT_EQ(doc["NetworkTimeCheck"], s[39]);

    sdk.defaults[kWizard].structure = wizard("Paris");
    sdk.param_calls.clear();
    EXPECT_EQ(json(query(dev, kWizard, 1200).second)["cityName"], "Paris");
    ASSERT_EQ(calls("default ex").size(), 1u);
    EXPECT_EQ(calls("default ex")[0].kind, 217);
    sdk.params[kWizard].result = 2;
    EXPECT_EQ(query(dev, kWizard).first, vl_no_right);
    sdk.params[kWizard].result = 0;
    EXPECT_EQ(query(dev, kWizard).first, vl_fail);
}

TEST_F(SetupTest, AWizardSetWritesAZeroedStructure)
{
    sdk.params[kWizard].structure = wizard("Oslo");
    const auto [result, answer] = query(dev, kWizard);
    ASSERT_EQ(result, vl_success);

    // The answer passed back: every mapped byte as delivered, every other
    // one zero, the 64 mask bits included.
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kWizard, answer.c_str()), vl_success);
    const Bytes delivered = wizard("Oslo");
    Bytes sent = sent_structure();
    ASSERT_EQ(sent.size(), kWizardSize);
    for (size_t b = 4; b < kWizardSize; ++b) {
        const bool unmapped = b < 8 || b == 15 || (b >= 40 && b < 56);
        EXPECT_EQ(sent[b], unmapped ? 0 : delivered[b]) << "byte " << b;
    }

    struct Case {
        std::string data;
        size_t at;
        std::string bytes;
    };
    const std::string c127(127, 'c');
    const Case cases[] = {
        { R"({"TimeZone": 300, "selArea": -1})", 37, std::string(1, char(44)) },
        { R"({"selArea": -1})", 33, "\xFF" },
        { R"({"time": {"Year": 70000, "Month": 13}})", 8, std::string("\x70\x11\x0D", 3) },
        { R"({"cityName": ")" + c127 + R"("})", 56, c127 + '\0' },
        { R"({"cityName": null, "Frequency": 2})", 38, std::string("\x02", 1) + std::string(145, '\0') },
        { R"({"AreaMask": 18446744073709551615})", 24, std::string(8, '\xFF') },
    };
    for (const Case& c : cases) {
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kWizard, c.data.c_str()), vl_success) << c.data;
        sent = sent_structure();
        ASSERT_EQ(sent.size(), kWizardSize) << c.data;
        EXPECT_EQ(u32_at(sent, 0), 184u);
        EXPECT_EQ(std::string(sent.begin() + long(c.at), sent.begin() + long(c.at + c.bytes.size())), c.bytes)
            << c.data;
        // No "time": a clock of zeros.
        if (c.data.find("time") == std::string::npos) {
            EXPECT_TRUE(std::all_of(sent.begin() + 8, sent.begin() + 15, [](uint8_t v) { return v == 0; }))
                << c.data;
        }
    }

    // A city name that is no text, or fills its 128 bytes (the device would
    // find no end), refuses the whole wizard: an empty city sent instead
    // would answer success for a name the device never got.
    const std::string c128 = R"({"Frequency": 2, "cityName": ")" + c127 + R"(c"})";
    for (const std::string& bad : { std::string("null"), std::string("[]"), std::string("not json"),
             std::string(R"({"time": 5})"), std::string(R"({"TimeZone": "3"})"),
             std::string(R"({"cityName": 5, "Frequency": 2})"), std::string(R"({"cityName": {}})"), c128 }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kWizard, bad.c_str()), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
    // A device that refuses the user changed nothing.
    sdk.params[kWizard].set_result = 2;
    EXPECT_EQ(set(dev, kWizard, "{}"), vl_no_right);
    sdk.params[kWizard].set_result = 3;
    EXPECT_EQ(set(dev, kWizard, "{}"), vl_success);
}
