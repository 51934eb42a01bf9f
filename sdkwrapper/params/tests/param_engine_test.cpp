// The record engine through vl_query_param and vl_set_param, with the fake
// network SDK: what a query asks for and answers, what a set sends, and
// what each device keeps between calls.
#include "common/json_fast.h"
#include "param_test_fixture.h"
#include "params/param_values.h"

#include <atomic>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <thread>

using namespace param_test;

namespace
{

using Records = std::vector<Bytes>;

Records numbered(size_t n)
{
    Records out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(test_record(i < 32 ? 1u << i : 0xFFFF0000u | uint32_t(i), uint8_t(i)));
    return out;
}

// A text field as devices hold them: ASCII, another script in UTF-8, a
// code page (Latin-1), or binary; some fill the field without a NUL, some
// have bytes of the device's own after their NUL.
void device_text(uint8_t* p, uint32_t width, std::mt19937& rng)
{
    static const std::string kSamples[] = { "abcdefghijklmnopqrstuvwxyz",
        "\xC3\x96rebro \xC3\x89tage 2 \xE2\x80\x93 Flur \xE5\x8C\x97\xE9\x97\xA8 ",
        "smtp.b\xFCro-m\xFCnchen.de ", "\xFF" };
    const std::string& sample = kSamples[rng() % std::size(kSamples)];
    const bool full = rng() % 4 == 0;
    const uint32_t len = full ? width : (width > 1 ? rng() % width : 0);
    const bool own_tail = rng() % 3 == 0;
    for (uint32_t j = 0; j < width; ++j) {
        if (j < len)
            p[j] = uint8_t(sample[j % sample.size()]);
        else
            p[j] = j > len && own_tail ? uint8_t('A' + rng() % 26) : 0;
    }
}

// Makes a record look like a device's: its texts as device_text makes them.
void device_like(const field_table& table, uint8_t* record, std::mt19937& rng)
{
    for (size_t k = 0; k < table.count; ++k) {
        const field& f = table.fields[k];
        if (f.type == kind::text) {
            for (uint32_t i = 0; i < (f.count ? f.count : 1); ++i)
                device_text(record + f.offset + i * f.width, f.width, rng);
        } else if (f.type == kind::object) {
            const uint32_t n = f.count ? f.count : 1;
            for (uint32_t i = 0; i < n; ++i)
                device_like(*f.members, record + f.offset + i * f.width, rng);
        }
    }
}

// The bytes of the half-open ranges given.
std::vector<size_t> byte_range(std::initializer_list<std::pair<size_t, size_t>> ranges)
{
    std::vector<size_t> out;
    for (const auto& r : ranges)
        for (size_t b = r.first; b < r.second; ++b)
            out.push_back(b);
    return out;
}

Records random_records(const CParamList::Layout& layout, size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Records out;
    for (size_t i = 0; i < n; ++i) {
        Bytes r(layout.record_size);
        for (auto& b : r)
            b = uint8_t(rng());
        put_size_and_mask(r, i < 32 ? 1u << i : 0xFFFF0000u | uint32_t(i));
        device_like(layout.fields, r.data(), rng);
        out.push_back(r);
    }
    return out;
}

// Every class of the library's table and of the test's.
std::vector<ParamRegistryEntry> library_and_test_table()
{
    std::vector<ParamRegistryEntry> table = DefaultParamTable();
    for (const auto& e : test_table())
        table.push_back(e);
    return table;
}

} // namespace

TEST(ParamChannelMask, OneBitInTheWordOfTheChannel)
{
    struct Case {
        int channel;
        int word;
        uint32_t bits;
    };
    for (const Case& c : { Case { 0, 0, 1u }, Case { 31, 0, 0x80000000u }, Case { 32, 1, 1u },
             Case { 254, 7, 0x40000000u }, Case { 255, 7, 0x80000000u } }) {
        VLNET_CHANNEL_MASK s;
        std::memset(&s, 0xAB, sizeof s);
        MakeChannelMask(s, c.channel);
        EXPECT_EQ(s.size, 36) << c.channel;
        for (int w = 0; w < 8; ++w)
            EXPECT_EQ(s.mask[w], w == c.word ? c.bits : 0u) << c.channel << " word " << w;
    }
    EXPECT_EQ(ChannelMaskWord(0), 1u);
    EXPECT_EQ(ChannelMaskWord(31), 0x80000000u);
    EXPECT_EQ(ChannelMaskWord(32), 0xFFFF0020u);
    EXPECT_EQ(ChannelMaskWord(254), 0xFFFF00FEu);
}

TEST(ParamValues, NumbersGiveTheirLowBitsAndNothingElseThrows)
{
    struct Case {
        const char* json;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        { "4294967295", true, 0xFFFFFFFFu },
        { "-1", true, 0xFFFFFFFFu },
        { "-2147483648", true, 0x80000000u },
        { "3.9", true, 3u },
        { "-3.9", true, 0xFFFFFFFDu },
        { "true", true, 1u },
        { "null", true, 0u },
        { "4294967296", false, 0 },
        { "-2147483649", false, 0 },
        // A whole real is the number it stands for: the same range.
        { "4294967295.9", true, 0xFFFFFFFFu },
        { "-2147483648.5", true, 0x80000000u },
        { "4294967296.0", false, 0 },
        { "-2147483649.0", false, 0 },
        { "1e10", false, 0 },
        { "1e300", false, 0 },
        { "\"x\"", false, 0 },
        { "\"7\"", false, 0 },
        { "[1]", false, 0 },
        { "{}", false, 0 },
    };
    for (const Case& c : cases) {
        Json::Value v;
        ASSERT_TRUE(vljson::parse(std::string("[") + c.json + "]", v)) << c.json;
        uint32_t out = 0x5A5A5A5Au;
        EXPECT_EQ(vlparam::read_u32(v[0], out), c.ok) << c.json;
        EXPECT_EQ(out, c.ok ? c.value : 0x5A5A5A5Au) << c.json;
    }
    // Mask words take any number within int64, truncated.
    uint32_t m = 0;
    EXPECT_TRUE(vlparam::read_mask32(Json::Value(Json::UInt64(0x1FFFFFFFFULL)), m));
    EXPECT_EQ(m, 0xFFFFFFFFu);
    EXPECT_TRUE(vlparam::read_mask32(Json::Value(4294967295.7), m));
    EXPECT_EQ(m, 0xFFFFFFFFu);
    // As the integer 4294967297 reads: its low 32 bits.
    EXPECT_TRUE(vlparam::read_mask32(Json::Value(4294967297.5), m));
    EXPECT_EQ(m, 1u);
    EXPECT_FALSE(vlparam::read_mask32(Json::Value("1"), m));
    uint64_t w = 0;
    EXPECT_TRUE(vlparam::read_u64(Json::Value(Json::UInt64(0xFFFFFFFFFFFFFFFFULL)), w));
    EXPECT_EQ(w, 0xFFFFFFFFFFFFFFFFULL);
    EXPECT_FALSE(vlparam::read_u64(Json::Value(Json::arrayValue), w));
    std::string t = "kept";
    EXPECT_FALSE(vlparam::read_text(Json::Value(5), t));
    EXPECT_EQ(t, "kept");
    // A NUL would end the text in its field: refused, whichever reader
    // read the request.
    const char* with_nul = R"(["Hof\u0000Nord"])";
    Json::Value tree;
    ASSERT_TRUE(vljson::parse(with_nul, tree));
    ASSERT_EQ(tree[0].asString().size(), 8u) << "the reader keeps the NUL";
    EXPECT_FALSE(vlparam::read_text(tree[0], t));
    vljson::fast_document fast;
    ASSERT_TRUE(fast.parse(with_nul));
    EXPECT_FALSE(vlparam::read_text(fast.root()[Json::ArrayIndex(0)], t));
    EXPECT_EQ(t, "kept");
    EXPECT_TRUE(vlparam::read_text(Json::Value("Hof Nord"), t));
    EXPECT_EQ(t, "Hof Nord");
}

TEST(ParamFields, EveryTestTableFitsItsRecord)
{
    EXPECT_TRUE(fits(kTestTable, kTestRecordSize));
    EXPECT_TRUE(fits(kStreamTable, VLNET_PARAM_STREAM_SIZE));
    EXPECT_FALSE(fits(kTestTable, kTestRecordSize - 4));
}

TEST(ParamFields, RecordToJsonAndBackByEachKindsRules)
{
    Bytes r(kTestRecordSize, 0);
    r[8] = 200; // U8
    r[9] = 0x0B; // Flag 1, Mode 5
    r[10] = 0x34, r[11] = 0x12; // U16 0x1234
    r[12] = 0xFE, r[13] = 0xFF; // S16 -2
    r[14] = 9; // Opt
    r[15] = 77; // Cmd: never answered
    std::memset(r.data() + 16, 0xFF, 4); // U32
    std::memset(r.data() + 20, 0xFF, 4); // I32 -1
    std::memcpy(r.data() + 36, "abcdefgh", 8); // Name: the whole width
    std::memcpy(r.data() + 44, "abcd", 4); // Short: as long as its width
    r[48] = 192, r[49] = 168, r[50] = 1, r[51] = 20;
    r[61] = 0x01; // First: not printable
    Json::Value doc(Json::objectValue);
    record_to_json(r.data(), r.size(), kTestTable, doc);
    EXPECT_EQ(doc["U8"].asUInt(), 200u);
    EXPECT_EQ(doc["Flag"].asUInt(), 1u);
    EXPECT_EQ(doc["Mode"].asUInt(), 5u);
    EXPECT_EQ(doc["U16"].asUInt(), 0x1234u);
    EXPECT_EQ(doc["S16"].asInt(), -2);
    EXPECT_FALSE(doc.isMember("Cmd"));
    EXPECT_EQ(doc["U32"].asUInt(), 4294967295u);
    EXPECT_EQ(doc["I32"].asInt(), -1);
    EXPECT_EQ(doc["Name"].asString(), "abcdefgh");
    EXPECT_EQ(doc["Short"].asString(), "");
    EXPECT_EQ(doc["Ip"].asString(), "192.168.1.20");
    EXPECT_EQ(doc["Items"][1]["item"].asUInt(), 0u);
    EXPECT_EQ(doc["First"].asString(), "");
    EXPECT_TRUE(doc["Pair"].isObject());

    // Back: the keys the set reads, the rules of each.
    Bytes w = r;
    Json::Value in;
    ASSERT_TRUE(vljson::parse(R"({"U8": 300, "Flag": 0, "Mode": 2, "U32": -1, "I32": 4294967295,
        "Mask32": 4294967295.9, "Name": "x", "Short": "abc", "Ip": "10.0.0.1", "Bytes": [1],
        "Items": [{"item": 513}], "Echo": 5, "EchoSet": 6, "Pair": {"B": 4}, "Cmd": 3, "Mask": 1})",
        in));
    ASSERT_TRUE(json_to_record(in, w.data(), w.size(), kTestTable));
    EXPECT_EQ(w[8], 44); // 300's low bits
    EXPECT_EQ(w[9], 0x04); // Flag 0, Mode 2
    EXPECT_EQ(u32_at(w, 16), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(w, 20), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(w, 24), 0xFFFFFFFFu);
    EXPECT_EQ(w[10], 0);
    EXPECT_EQ(w[12], 0); // missing: 0
    EXPECT_EQ(w[14], 9); // Opt missing: as it was
    EXPECT_EQ(w[15], 3); // Cmd: written
    EXPECT_EQ(u32_at(w, 4), u32_at(r, 4)); // Mask: never written
    EXPECT_EQ(std::string(reinterpret_cast<char*>(w.data() + 36), 8), std::string("x\0\0\0\0\0\0\0", 8));
    // "Short" keeps its NUL: three bytes fill it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(w.data() + 44), 4), std::string("abc\0", 4));
    EXPECT_EQ(w[48], 10);
    EXPECT_EQ(w[51], 1);
    EXPECT_EQ(w[52], 1);
    EXPECT_EQ(w[53], 0); // a short array: the rest 0
    EXPECT_EQ(w[54], 1);
    EXPECT_EQ(w[55], 2);
    EXPECT_EQ(w[58], 6); // from EchoSet
    EXPECT_EQ(w[59], 0);
    EXPECT_EQ(w[60], 4);

    // Each wrong type fails: the caller drops its copy.
    // A text longer than its field takes: the whole width for "Name" (8),
    // all but the NUL for "Short" (4).
    for (const char* bad : { R"({"U8": "1"})", R"({"Name": 5})", R"({"Name": "123456789"})",
             R"({"Short": "abcd"})", R"({"First": "ab"})", R"({"Ip": "1.2.3"})", R"({"Ip": "1.2.3.256"})",
             R"({"Bytes": 5})", R"({"Bytes": ["a"]})", R"({"Items": [5]})", R"({"Pair": [1]})",
             R"({"U64": {}})", R"({"Flag": []})" }) {
        ASSERT_TRUE(vljson::parse(bad, in)) << bad;
        Bytes scratch = r;
        EXPECT_FALSE(json_to_record(in, scratch.data(), scratch.size(), kTestTable)) << bad;
    }
    EXPECT_FALSE(json_to_record(Json::Value(3), w.data(), w.size(), kTestTable));
}

// What a text field answers of the bytes it holds: text in any script;
// "" for a field left empty or binary, or (ended_text_only) one without
// its end.
TEST(ParamFields, ATextFieldAnswersTextInAnyScriptAndNothingElse)
{
    const field text_only = text("T", 0, 24, text_read::text_only);
    const field ended = text("E", 0, 24, text_read::ended_text_only);
    const field plain = text("P", 0, 24);
    struct Case {
        std::string bytes; // the field, NULs after
        std::string text_only; // what a text_only field answers (ended_text_only the same, but below)
        bool ended; // whether an ended_text_only field answers it too
    };
    const std::string whole(24, 'W');
    const Case cases[] = {
        { "Gate", "Gate", true }, { "\xC3\x96rebro", "\xC3\x96rebro", true }, // a letter with a mark first
        { "\xC3\x89tage 2 \xE2\x80\x93 Flur", "\xC3\x89tage 2 \xE2\x80\x93 Flur", true },
        { "\xE5\x8C\x97\xE9\x97\xA8", "\xE5\x8C\x97\xE9\x97\xA8", true }, // Chinese
        { "Z\xFCrich", "Z\xFCrich", true }, // a code page after printable ASCII
        { whole, whole, false }, // fills the field: no end
        { "", "", true }, { "\x01x", "", true }, // a control byte first
        { "\x7Fx", "", true }, { "\xFF\xFF\xFF", "", true }, // erased: binary
        { "\xD6rebro", "", true }, // a code-page byte first: no UTF-8
        { "\xE5\x8C", "", true }, // a character cut short
    };
    for (const Case& c : cases) {
        Bytes field(24, 0);
        std::memcpy(field.data(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(field_text(field.data(), text_only), c.text_only) << c.bytes;
        EXPECT_EQ(field_text(field.data(), ended), c.ended ? c.text_only : "") << c.bytes;
        EXPECT_EQ(field_text(field.data(), plain), c.bytes) << c.bytes;
    }
    // The answer is UTF-8: a code page's bytes come out as U+FFFD.
    Bytes code_page(24, 0);
    std::memcpy(code_page.data(), "Z\xFCrich", 6);
    const field rows[] = { text_only };
    Json::Value doc(Json::objectValue);
    record_to_json(code_page.data(), code_page.size(), table_of(rows), doc);
    Json::Value written;
    ASSERT_TRUE(vljson::parse(vljson::write_compact(doc), written));
    EXPECT_EQ(written["T"].asString(), "Z\xEF\xBF\xBDrich");
}

// A set writes a text the field does not answer as UTF-8 under its width;
// the one it answers (the device's own, passed back) leaves the field's
// bytes as they are, whatever they are and however long their answer.
TEST(ParamFields, ATextPassedBackAsAnsweredKeepsTheDevicesBytes)
{
    // "Name": 8 bytes; "Short": 4, with its NUL, "" unless ended text.
    const std::string latin = std::string("b\xFCro\0XY", 7) + std::string(1, '\0'); // bytes after the NUL
    const std::string full = "M\xFCnchen!"; // 8 code-page bytes, no NUL
    struct Case {
        std::string field; // "Name" as the device holds it
        std::string data;
        bool ok;
        std::string stored; // "Name" after the set ("": as the device holds it)
    };
    const Case cases[] = {
        // The answer passed back: the U+FFFD form, or the bytes themselves.
        { latin, R"({"Name": "b\uFFFDro"})", true, "" },
        { latin, "{\"Name\": \"b\xFCro\"}", true, "" },
        // Its UTF-8 form (10 bytes) is longer than the field: still kept.
        { full, R"({"Name": "M\uFFFDnchen!"})", true, "" },
        // A changed text: UTF-8, the rest of the field cleared.
        { latin, R"({"Name": "b\u00FCro"})", true, std::string("b\xC3\xBCro\0\0\0", 8) },
        { full, R"({"Name": "M\u00FCnchen!"})", false, "" }, // 9 bytes
        { latin, R"({"Name": "b\u0000ro"})", false, "" }, // a NUL
        // Missing or null: "" written, as for every field that always writes.
        { latin, R"({})", true, std::string(8, '\0') },
        { latin, R"({"Name": null})", true, std::string(8, '\0') },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        Bytes r = test_record(1, 1);
        std::memcpy(r.data() + 36, c.field.data(), 8);
        const std::string before(reinterpret_cast<const char*>(r.data() + 36), 8);
        Json::Value in;
        ASSERT_TRUE(vljson::parse(c.data, in));
        ASSERT_EQ(json_to_record(in, r.data(), r.size(), kTestTable), c.ok);
        const std::string stored(reinterpret_cast<const char*>(r.data() + 36), 8);
        EXPECT_EQ(stored, c.ok && !c.stored.empty() ? c.stored : before);
    }

    // A binary field answers "": "" passed back keeps it, another text
    // replaces it.
    Bytes r = test_record(1, 1);
    std::memset(r.data() + 44, 0xFF, 4);
    Json::Value in;
    ASSERT_TRUE(vljson::parse(R"({"Short": ""})", in));
    ASSERT_TRUE(json_to_record(in, r.data(), r.size(), kTestTable));
    EXPECT_EQ(u32_at(r, 44), 0xFFFFFFFFu);
    ASSERT_TRUE(vljson::parse(R"({"Short": "ab"})", in));
    ASSERT_TRUE(json_to_record(in, r.data(), r.size(), kTestTable));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data() + 44), 4), std::string("ab\0\0", 4));

    // Written into a zeroed record, the kept one says what was answered,
    // and its bytes are the ones that go out; the same of a request read
    // in place.
    Bytes kept = test_record(1, 1);
    std::memcpy(kept.data() + 36, full.data(), 8);
    const char* passed_back = R"({"Name": "M\uFFFDnchen!"})";
    ASSERT_TRUE(vljson::parse(passed_back, in));
    Bytes zeroed(kTestRecordSize, 0);
    ASSERT_TRUE(json_to_record(in, zeroed.data(), zeroed.size(), kTestTable, kept.data()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(zeroed.data() + 36), 8), full);
    vljson::fast_document fast;
    ASSERT_TRUE(fast.parse(passed_back));
    Bytes zeroed_fast(kTestRecordSize, 0);
    ASSERT_TRUE(json_to_record(fast.root(), zeroed_fast.data(), zeroed_fast.size(), kTestTable, kept.data()));
    EXPECT_EQ(zeroed_fast, zeroed);
    // Without a kept record the zeros are what was answered.
    Bytes no_kept(kTestRecordSize, 0);
    EXPECT_FALSE(json_to_record(in, no_kept.data(), no_kept.size(), kTestTable));
}

TEST_F(ParamTest, AQueryOfNoRecordAnswersAnEmptyArrayAndOneLineFeed)
{
    sdk.params[kTestMessage] = {};
    EXPECT_EQ(query(dev, kTestMessage), std::make_pair(int(vl_success), std::string("[]\n")));
    const auto q = calls("query");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].command, kTestMessage);
    EXPECT_EQ(q[0].handle, dev->login_handle());
    EXPECT_EQ(q[0].record_size, int(kTestRecordSize));
    EXPECT_EQ(q[0].selector_size, 36u);
    EXPECT_EQ(q[0].selector, std::vector<uint32_t>(8, 0xFFFFFFFFu));
}

TEST_F(ParamTest, AQueryAnswersOneObjectPerRecordInChannelOrder)
{
    sdk.params[kTestMessage].records = numbered(3);
    const auto [result, answer] = query(dev, kTestMessage);
    ASSERT_EQ(result, vl_success);
    ASSERT_EQ(answer.back(), '\n');
    ASSERT_EQ(answer.find('\n'), answer.size() - 1);
    const Json::Value v = json(answer);
    ASSERT_EQ(v.size(), 3u);
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        EXPECT_EQ(v[i]["ch"].asUInt(), i);
        EXPECT_EQ(v[i]["U8"].asUInt(), i);
        EXPECT_EQ(v[i]["Mask"].asUInt(), 1u << i);
    }
}

TEST_F(ParamTest, ResultsOtherThanSuccessAnswerErrOrNoRightAndKeepNothing)
{
    struct Case {
        int type;
        int result;
        int expected;
    };
    for (const Case& c : { Case { 1000, 0, vl_fail }, Case { 1000, 2, vl_no_right },
             Case { 1200, 0, vl_fail }, Case { 1200, 2, vl_no_right } }) {
        sdk.params[kTestMessage] = {};
        sdk.params[kTestMessage].records = numbered(2);
        ASSERT_EQ(query(dev, kTestMessage).first, vl_success);
        auto& pages = c.type == 1200 ? sdk.defaults : sdk.params;
        pages[kTestMessage] = {};
        pages[kTestMessage].records = numbered(2);
        pages[kTestMessage].result = c.result;
        EXPECT_EQ(query(dev, kTestMessage, c.type).first, c.expected) << c.type << " " << c.result;
        sdk.param_calls.clear();
        sdk.params[kTestMessage].result = 1;
        // The records of the query before are gone too: a set asks the
        // device for them again first.
        EXPECT_EQ(set(dev, kTestMessage, "[]"), vl_success);
        EXPECT_EQ(calls("query").size(), 1u);
        EXPECT_EQ(sent(), numbered(2));
        sdk.defaults.clear();
    }
}

namespace
{

constexpr int kPartsPage = 9101; // a page of two parts: 9101 and 9102
constexpr int kFirstPart = 9101;
constexpr int kSecondPart = 9102; // sent only after the first was taken

// A page of two structure parts whose set sends what its data names:
// {"send": [commands], "ask": true to have its parts read first}. The
// base's rule, not the page, decides what goes.
class TwoParts : public CParamBase
{
public:
    TwoParts()
    {
        DeclareParts(
            { { kFirstPart, false, kTestRecordSize, false }, { kSecondPart, false, kTestRecordSize, true } });
    }
    std::string QueryParam(device* dev, bool) override
    {
        return QueryParts(
            dev, { { kFirstPart }, { kSecondPart } }, [](const ParamDeviceState&) { return "{}\n"; });
    }
    int SetParam(device* dev, std::string data) override
    {
        Json::Value root;
        if (!vljson::parse(data, root))
            return kParamSetFailed;
        std::vector<int> commands;
        for (const Json::Value& c : root["send"])
            commands.push_back(c.asInt());
        StateCopy copy = CopyState(dev);
        if (root["ask"].asBool()) {
            const int asked = PartsToSet(dev, copy, commands, [&] { return QueryParam(dev, false); });
            if (asked != kParamSetDone)
                return asked;
        }
        std::vector<PartToSend> parts;
        for (int command : commands) {
            const auto kept = copy.state.parts.find(command);
            parts.push_back(
                { command, kept == copy.state.parts.end() ? Bytes(kTestRecordSize) : kept->second });
        }
        return SendParts(dev, std::move(copy), std::move(parts));
    }
};

} // namespace

TEST_F(ParamTest, APageOfPartsSendsOnlyPartsItsHandleReadInTheirOrder)
{
    std::vector<ParamRegistryEntry> table = test_table();
    table.push_back({ kPartsPage, "TwoParts", MakeParam<TwoParts> });
    param_registry().SetTable(table);
    sdk.params[kFirstPart].structure = test_record(0, 1);
    sdk.params[kSecondPart].structure = test_record(0, 2);
    struct Case {
        const char* data;
        int first_query, second_query; // the device's answers to the parts' queries
        int first_set;
        int result;
        std::vector<int> asked, sent;
    };
    const Case cases[] = {
        // Parts the handle never read, or no part of the page: nothing goes.
        { R"({"send": [9101, 9102]})", 1, 1, 1, vl_fail, {}, {} },
        { R"({"send": [9103], "ask": true})", 1, 1, 1, vl_fail, {}, {} },
        // Read first, sent in the declared order.
        { R"({"send": [9102, 9101], "ask": true})", 1, 1, 1, vl_success, { 9101, 9102 }, { 9101, 9102 } },
        // A part whose query fails or is refused: nothing goes.
        { R"({"send": [9101], "ask": true})", 1, 0, 1, vl_fail, { 9101, 9102 }, {} },
        { R"({"send": [9101], "ask": true})", 2, 1, 1, vl_no_right, { 9101 }, {} },
        // A part that fails: the part after it goes only once it was taken.
        { R"({"send": [9101, 9102], "ask": true})", 1, 1, 0, vl_fail, { 9101, 9102 }, { 9101 } },
        { R"({"send": [9101, 9102], "ask": true})", 1, 1, 2, vl_no_right, { 9101, 9102 }, { 9101 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " " + std::to_string(c.first_query)
            + std::to_string(c.second_query) + std::to_string(c.first_set));
        device* fresh = make_device();
        sdk.params[kFirstPart].result = c.first_query;
        sdk.params[kSecondPart].result = c.second_query;
        sdk.params[kFirstPart].set_result = c.first_set;
        sdk.param_calls.clear();
        EXPECT_EQ(set(fresh, kPartsPage, c.data), c.result);
        std::vector<int> asked;
        for (const auto& q : calls("ex"))
            asked.push_back(q.command);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(set_commands(), c.sent);
        destroy(fresh);
    }
}

TEST_F(ParamTest, TheDefaultsQueryAsksForTheFactoryCopyAndASetSendsIt)
{
    sdk.params[kTestMessage] = {};
    sdk.defaults[kTestMessage].records = numbered(2);
    sdk.defaults[kTestMessage].records[1][8] = 99;
    const auto [result, answer] = query(dev, kTestMessage, 1200);
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(json(answer)[1]["U8"].asUInt(), 99u);
    const auto d = calls("default");
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].kind, 217);
    sdk.param_calls.clear();
    EXPECT_EQ(set(dev, kTestMessage, "[]"), vl_success);
    EXPECT_EQ(sent(), sdk.defaults[kTestMessage].records);
}

TEST_F(ParamTest, AHeaderIsKeptWithTheRecordsAndSentBackWithThem)
{
    auto& page = sdk.params[kTestHeaderMessage];
    page.header = { 8, 0, 0, 0, 0xA1, 0xA2, 0xA3, 0xA4 };
    page.records = numbered(2);
    ASSERT_EQ(query(dev, kTestHeaderMessage).first, vl_success);
    EXPECT_EQ(calls("query").at(0).header_size, 8);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kTestHeaderMessage, R"([{}, {"U8": 3}])"), vl_success);
    const auto s = calls("set").at(0);
    EXPECT_EQ(s.header, page.header);
    EXPECT_EQ(s.extra_word, 5);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[1][8], 3);
    // A class without a header sends none.
    sdk.params[kTestMessage].records = numbered(1);
    ASSERT_EQ(query(dev, kTestMessage).first, vl_success);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kTestMessage, "[]"), vl_success);
    EXPECT_TRUE(calls("set").at(0).header.empty());
    EXPECT_EQ(calls("set").at(0).extra_word, 0);
}

TEST_F(ParamTest, ARefreshReplacesTheRecordsItsMaskWordNames)
{
    struct Case {
        uint32_t word;
        std::vector<size_t> replaced;
    };
    const Case cases[] = {
        { 0x5u, { 0, 2 } },
        { 0x0u, {} },
        { 0xFFFF0028u, { 40 } },
        { 0xFFFF0050u, {} }, // channel 80: not held
        { 0x80000000u, { 31 } },
    };
    for (const Case& c : cases) {
        sdk.params[kTestMessage] = {};
        sdk.params[kTestMessage].records = numbered(41);
        ASSERT_EQ(query(dev, kTestMessage).first, vl_success);
        sdk.params[kTestMessage].channel_reply = Records { test_record(c.word, 250) };
        sdk.param_calls.clear();
        const int channel = c.replaced.empty() ? 1 : int(c.replaced.back());
        const auto [result, answer] = query(dev, kTestMessage, channel);
        ASSERT_EQ(result, vl_success) << std::hex << c.word;
        // One object, the channel's record as held after the refresh.
        const Json::Value v = json(answer);
        ASSERT_TRUE(v.isObject());
        EXPECT_EQ(v["ch"].asInt(), channel);
        const auto q = calls("query");
        ASSERT_EQ(q.size(), 1u);
        std::vector<uint32_t> selector(8, 0);
        selector[size_t(channel) / 32] = 1u << (channel % 32);
        EXPECT_EQ(q[0].selector, selector);

        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kTestMessage, "[]"), vl_success);
        const auto records = sent();
        ASSERT_EQ(records.size(), 41u);
        for (size_t i = 0; i < records.size(); ++i) {
            const bool replaced = std::find(c.replaced.begin(), c.replaced.end(), i) != c.replaced.end();
            EXPECT_EQ(records[i][8], replaced ? 250 : i) << std::hex << c.word << " record " << i;
        }
    }
}

TEST_F(ParamTest, AOneChannelQueryOfAChannelNotHeldAnswersErrWithoutACall)
{
    EXPECT_EQ(query(dev, kTestMessage, 0).first, vl_fail);
    sdk.params[kTestMessage].records = numbered(2);
    ASSERT_EQ(query(dev, kTestMessage).first, vl_success);
    sdk.param_calls.clear();
    EXPECT_EQ(query(dev, kTestMessage, 2).first, vl_fail);
    EXPECT_TRUE(sdk.param_calls.empty());
    sdk.params[kTestMessage].result = 2;
    EXPECT_EQ(query(dev, kTestMessage, 1).first, vl_no_right);
}

TEST_F(ParamTest, ASetBeforeAnyQueryOfTheDeviceQueriesItFirstAndSendsNothingWhenThatFails)
{
    sdk.params[kTestMessage].records = numbered(2);
    EXPECT_EQ(set(dev, kTestMessage, R"([{"U8": 1}])"), vl_success);
    ASSERT_EQ(sdk.param_calls.size(), 2u);
    EXPECT_EQ(sdk.param_calls[0].call, "query");
    // Written over what the device delivered: the record without an
    // element, and the bytes of no field, as they came.
    const std::vector<Bytes> out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0][8], 1);
    EXPECT_EQ(out[0][62], numbered(2)[0][62]);
    EXPECT_EQ(out[1], numbered(2)[1]);

    // The first query refused or failed: the set answers so, nothing sent.
    for (const auto& [answer, expected] : { std::pair<int, int> { 2, vl_no_right }, { 0, vl_fail } }) {
        device* fresh = make_device();
        sdk.params[kTestMessage].result = answer;
        sdk.param_calls.clear();
        EXPECT_EQ(set(fresh, kTestMessage, R"([{"U8": 1}])"), expected);
        EXPECT_EQ(calls("query").size(), 1u);
        EXPECT_TRUE(calls("set").empty());
        sdk.params[kTestMessage].result = 1;
        destroy(fresh);
    }
}

TEST_F(ParamTest, EachDeviceSendsItsOwnRecords)
{
    device* a = dev;
    device* b = make_device();
    sdk.params[kTestMessage].records = numbered(2);
    ASSERT_EQ(query(a, kTestMessage).first, vl_success);
    // Another device's records are never b's: b is asked for its own.
    sdk.params[kTestMessage].records = numbered(3);
    sdk.param_calls.clear();
    EXPECT_EQ(set(b, kTestMessage, "[]"), vl_success);
    EXPECT_EQ(calls("query").at(0).handle, b->login_handle());
    EXPECT_EQ(calls("set").at(0).handle, b->login_handle());
    EXPECT_EQ(sent(), numbered(3));

    sdk.param_calls.clear();
    EXPECT_EQ(set(a, kTestMessage, "[]"), vl_success);
    EXPECT_TRUE(calls("query").empty());
    EXPECT_EQ(sent(), numbered(2));
    EXPECT_EQ(calls("set").at(0).handle, a->login_handle());

    // Destroyed, and a new device (perhaps at the same address) starts
    // empty: it is asked first.
    destroy(a);
    device* c = make_device();
    sdk.param_calls.clear();
    EXPECT_EQ(set(c, kTestMessage, "[]"), vl_success);
    EXPECT_EQ(calls("query").size(), 1u);
    EXPECT_EQ(sent(), numbered(3));
    dev = c;
}

TEST_F(ParamTest, ListSetsByTheirData)
{
    struct Case {
        const char* data;
        int result;
        bool sends;
        // The U8 and U16 of the two records sent, when sent.
        std::vector<std::pair<unsigned, unsigned>> values;
    };
    const Records held = numbered(2);
    auto u16 = [&](size_t i) { return unsigned(held[i][10] | held[i][11] << 8); };
    const Case cases[] = {
        // Data of another shape than the list the page reads is refused
        // before anything is sent.
        { "5", vl_fail, false, {} },
        { "[]", vl_success, true, { { 0, u16(0) }, { 1, u16(1) } } },
        { R"({"U8": 9})", vl_fail, false, {} },
        { R"("[]")", vl_fail, false, {} },
        { R"([{"U8": 7, "U16": 8}, {"U8": 9, "U16": 10}, {"U8": 11}])", vl_success, true,
            { { 7, 8 }, { 9, 10 } } },
        { R"([{"U16": 3}])", vl_success, true, { { 0, 3 }, { 1, u16(1) } } }, // U8 missing: 0
        { R"([null, {"U8": 4}])", vl_fail, false, {} },
        { R"([{"U8": 4}, null])", vl_fail, false, {} }, // beyond nothing, but still no object
        { "null", vl_fail, false, {} },
        { "not json", vl_fail, false, {} },
        { "", vl_fail, false, {} },
        { R"([{"U8": 7}, {"U8": "x"}])", vl_fail, false, {} },
        { R"([{"U8": 7}, 3])", vl_fail, false, {} },
        { R"([{"U8": 7}, {"Items": {"item": 1}}])", vl_fail, false, {} },
        { R"([{"U8": 7}, {"U8": 1, "Name": []}])", vl_fail, false, {} },
        // A text longer than its field: the whole set, not the text cut.
        { R"([{"U8": 7}, {"U8": 1, "Name": "123456789"}])", vl_fail, false, {} },
        { R"([{"U8": 7, "Short": "abcd"}])", vl_fail, false, {} }, // no room for its NUL
        { R"([{"U8": 7, "Name": "12345678", "Short": "abc"}])", vl_success, true,
            { { 7, 0 }, { 1, u16(1) } } },
    };
    for (const Case& c : cases) {
        sdk.params[kTestMessage] = {};
        sdk.params[kTestMessage].records = held;
        ASSERT_EQ(query(dev, kTestMessage).first, vl_success);
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kTestMessage, c.data), c.result) << c.data;
        const auto s = calls("set");
        ASSERT_EQ(s.size(), c.sends ? 1u : 0u) << c.data;
        if (c.sends) {
            ASSERT_EQ(s[0].records.size(), 2u) << c.data;
            EXPECT_EQ(s[0].command, kTestMessage);
            for (size_t i = 0; i < 2; ++i) {
                const Bytes& r = s[0].records[i];
                EXPECT_EQ(u32_at(r, 0), kTestRecordSize) << c.data;
                EXPECT_EQ(r[8], c.values[i].first) << c.data << " record " << i;
                EXPECT_EQ(unsigned(r[10] | r[11] << 8), c.values[i].second) << c.data << " record " << i;
            }
        } else {
            // The held records are as the query left them.
            sdk.param_calls.clear();
            ASSERT_EQ(set(dev, kTestMessage, "[]"), vl_success);
            EXPECT_EQ(sent(), held) << c.data;
        }
    }
}

TEST_F(ParamTest, EveryRecordGoesOutWithItsOwnSize)
{
    Records held = numbered(3);
    held[2][0] = 0x7F; // a device's stray size word
    held[2][1] = 0x7F;
    sdk.params[kTestMessage].records = held;
    ASSERT_EQ(query(dev, kTestMessage).first, vl_success);
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kTestMessage, R"([{"U8": 1}])"), vl_success);
    const auto s = calls("set").at(0);
    ASSERT_EQ(s.record_count, 3);
    const auto* first = s.records.data();
    EXPECT_EQ(u32_at(first[2], 0), kTestRecordSize);
    EXPECT_EQ(s.records[2][8], 2); // otherwise as delivered
}

TEST_F(ParamTest, ASetKeepsItsRecordsOnlyWhenTheDeviceTookThem)
{
    struct Case {
        int answer;
        int result;
        bool kept;
    };
    for (const Case& c :
        { Case { 1, vl_success, true }, Case { 2, vl_no_right, false }, Case { 0, vl_fail, false } }) {
        sdk.params[kTestMessage] = {};
        sdk.params[kTestMessage].records = numbered(2);
        ASSERT_EQ(query(dev, kTestMessage).first, vl_success);
        sdk.params[kTestMessage].set_result = c.answer;
        EXPECT_EQ(set(dev, kTestMessage, R"([{"U8": 66}])"), c.result);
        sdk.params[kTestMessage].set_result = 1;
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, kTestMessage, "[]"), vl_success);
        EXPECT_EQ(sent().at(0)[8], c.kept ? 66 : 0) << c.answer;
    }
}

TEST_F(ParamTest, StructureQueriesKeepOnlyWhatTheDeviceDelivered)
{
    Bytes s = test_record(0, 5);
    sdk.params[kTestStructMessage].structure = s;
    const auto [result, answer] = query(dev, kTestStructMessage);
    ASSERT_EQ(result, vl_success);
    EXPECT_EQ(json(answer)["U8"].asUInt(), 5u);
    EXPECT_FALSE(json(answer).isMember("ch"));
    const auto ex = calls("ex");
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].buffer_size, int(kTestRecordSize));

    // A set writes into the kept structure: bytes of no field go back as
    // delivered.
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kTestStructMessage, R"({"U8": 6})"), vl_success);
    auto sets = calls("set");
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].header.size(), kTestRecordSize);
    EXPECT_EQ(sets[0].header[8], 6);
    EXPECT_EQ(sets[0].header[62], s[62]);
    EXPECT_EQ(sets[0].header[63], s[63]);
    EXPECT_EQ(sets[0].record_count, 0);

    struct Case {
        int answer;
        int expected;
    };
    for (const Case& c : { Case { 2, vl_no_right }, Case { 0, vl_fail } }) {
        sdk.params[kTestStructMessage].result = 1;
        ASSERT_EQ(query(dev, kTestStructMessage).first, vl_success);
        sdk.params[kTestStructMessage].result = c.answer;
        EXPECT_EQ(query(dev, kTestStructMessage).first, c.expected);
        // The structure is dropped: the set asks for it again, and the
        // device refusing or failing that query gets nothing.
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kTestStructMessage, R"({"U8": 6})"), c.expected) << c.answer;
        EXPECT_EQ(calls("ex").size(), 1u);
        EXPECT_TRUE(calls("set").empty());
    }

    // Defaults ask with 217.
    sdk.defaults[kTestStructMessage].structure = test_record(0, 8);
    sdk.param_calls.clear();
    EXPECT_EQ(json(query(dev, kTestStructMessage, 1200).second)["U8"].asUInt(), 8u);
    EXPECT_EQ(calls("default ex").at(0).kind, 217);
}

TEST_F(ParamTest, StructureSetsRefuseWhatDoesNotConvert)
{
    sdk.params[kTestZeroStructMessage].structure = test_record(0, 5);
    for (const char* bad :
        { "null", "[]", "5", "x", R"({"U8": "1"})", R"({"Pair": 1})", R"({"Name": "123456789"})" }) {
        sdk.param_calls.clear();
        EXPECT_EQ(set(dev, kTestZeroStructMessage, bad), vl_fail) << bad;
        EXPECT_TRUE(calls("set").empty()) << bad;
    }
    // A zeroed structure needs no query first: its size, the fields, zeros.
    sdk.param_calls.clear();
    ASSERT_EQ(set(dev, kTestZeroStructMessage, R"({"U8": 3, "Name": "n"})"), vl_success);
    const Bytes sent_structure = calls("set").at(0).header;
    ASSERT_EQ(sent_structure.size(), kTestRecordSize);
    EXPECT_EQ(sent_structure[8], 3);
    EXPECT_EQ(sent_structure[36], 'n');
    EXPECT_EQ(sent_structure[63], 0);
    sdk.params[kTestZeroStructMessage].set_result = 2;
    EXPECT_EQ(set(dev, kTestZeroStructMessage, "{}"), vl_no_right);
}

// Every list class of the library and the test's: the answer of a query,
// passed back unchanged, sends the records byte for byte, except the bytes
// a row lists (fields a class answers in another form than it writes).
TEST_F(ParamTest, AnAnswerPassedBackSendsTheRecordsUnchanged)
{
    auto span = [](size_t from, size_t to) {
        std::vector<size_t> out;
        for (size_t b = from; b < to; ++b)
            out.push_back(b);
        return out;
    };
    auto join = [](std::vector<size_t> a, const std::vector<size_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Oddity {
        int message;
        std::vector<size_t> bytes;
    };
    const std::vector<Oddity> oddities = {
        { kTestMessage, { 15, 58 } }, // Cmd: written, never answered; Echo: written from EchoSet
        { kTestHeaderMessage, { 15, 58 } },
        // AudioEncType: written (0 when the element lacks it), never answered.
        { VLNET_PARAM_MAIN_STREAM, { 117 } },
        // A set leaves each flood-light slot byte (days 0 to 6) 0 or 1.
        { VLNET_PARAM_FLOOD_LIGHT, span(16, 16 + 7 * 48) },
        // The camera's schedule page answers nested days and sets from flat
        // arrays: its own answer clears the slots of days 0 to 6.
        { 160825, join(span(348, 348 + 7 * 48), span(732, 732 + 7 * 48 * 4)) },
    };
    // Pages the device only reads: nothing is sent back.
    const std::vector<int> read_only = { VLNET_PARAM_RECORD_STATUS };
    const std::vector<ParamRegistryEntry> table = library_and_test_table();
    int tried = 0;
    for (const ParamRegistryEntry& entry : table) {
        if (!entry.create)
            continue;
        std::unique_ptr<CParamBase> made(entry.create());
        const auto* list = dynamic_cast<const CParamList*>(made.get());
        if (!list || std::count(read_only.begin(), read_only.end(), entry.message))
            continue;
        param_registry().SetTable({ { entry.message, entry.class_name, entry.create } });
        const auto& layout = list->layout();
        const Records records = random_records(layout, 5, uint32_t(entry.message));
        sdk.params[layout.command] = {};
        sdk.params[layout.command].records = records;
        const auto [result, answer] = query(dev, entry.message);
        ASSERT_EQ(result, vl_success) << entry.class_name;
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, entry.message, answer.c_str()), vl_success) << entry.class_name;
        const auto sent_records = sent();
        ASSERT_EQ(sent_records.size(), records.size()) << entry.class_name;
        std::vector<size_t> skip;
        for (const auto& o : oddities) {
            if (o.message == entry.message)
                skip = o.bytes;
        }
        for (size_t i = 0; i < records.size(); ++i) {
            for (size_t b = 0; b < records[i].size(); ++b) {
                if (std::find(skip.begin(), skip.end(), b) == skip.end()) {
                    EXPECT_EQ(sent_records[i][b], records[i][b])
                        << entry.class_name << " record " << i << " byte " << b;
                }
            }
        }
        ++tried;
    }
    EXPECT_GE(tried, 2);
}

// Every structure class of the library and the test's: the answer of a
// query, passed back unchanged, sends the structure byte for byte, except
// the bytes a row lists.
TEST_F(ParamTest, AStructureAnswerPassedBackSendsTheStructureUnchanged)
{
    struct Oddity {
        int message;
        std::vector<size_t> bytes;
    };
    const std::vector<Oddity> oddities = {
        { kTestStructMessage, { 15, 58 } },
        // The block sizes are stamped (44 and 20); bIEChangeTime is written,
        // never answered.
        { VLNET_PARAM_TIME, { 4, 5, 6, 7, 48, 49, 50, 51, 82 } },
        // Written from zeros: the bytes no key names.
        { VLNET_PARAM_WIZARD, byte_range({ { 4, 8 }, { 15, 16 }, { 40, 56 } }) },
        { VLNET_PARAM_PUSH_SUBSCRIPTION, byte_range({ { 4, 10 }, { 16, 76 }, { 300, 620 } }) },
    };
    const std::vector<ParamRegistryEntry> table = library_and_test_table();
    int tried = 0;
    for (const ParamRegistryEntry& entry : table) {
        if (!entry.create)
            continue;
        std::unique_ptr<CParamBase> made(entry.create());
        const auto* structure = dynamic_cast<const CParamStruct*>(made.get());
        // A structure written from zeros sends nothing of the query back.
        if (!structure || entry.message == kTestZeroStructMessage)
            continue;
        param_registry().SetTable({ { entry.message, entry.class_name, entry.create } });
        const auto& layout = structure->layout();
        CParamList::Layout as_list { layout.command, layout.size, 0, layout.fields, false, 0 };
        const Bytes delivered = random_records(as_list, 1, uint32_t(entry.message)).at(0);
        sdk.params[layout.command] = {};
        sdk.params[layout.command].structure = delivered;
        // The identifiers (582) come as the header of a query.
        sdk.params[layout.command].header = delivered;
        const auto [result, answer] = query(dev, entry.message);
        ASSERT_EQ(result, vl_success) << entry.class_name;
        sdk.param_calls.clear();
        ASSERT_EQ(set(dev, entry.message, answer.c_str()), vl_success) << entry.class_name;
        const Bytes sent_structure = calls("set").at(0).header;
        ASSERT_EQ(sent_structure.size(), delivered.size()) << entry.class_name;
        std::vector<size_t> skip;
        for (const auto& o : oddities) {
            if (o.message == entry.message)
                skip = o.bytes;
        }
        for (size_t b = 0; b < delivered.size(); ++b) {
            if (std::find(skip.begin(), skip.end(), b) == skip.end()) {
                EXPECT_EQ(sent_structure[b], delivered[b]) << entry.class_name << " byte " << b;
            }
        }
        if (entry.message == VLNET_PARAM_TIME) {
            EXPECT_EQ(sent_structure[82], 0) << "an answer passed back clears it";
            EXPECT_EQ(u32_at(sent_structure, 4), 44u);
            EXPECT_EQ(u32_at(sent_structure, 48), 20u);
        }
        ++tried;
    }
    EXPECT_GE(tried, 2);
}

TEST_F(ParamTest, ADestroyDoesNotWaitForAnotherDevicesCall)
{
    // The network call runs outside the cache lock: destroying another
    // device from inside it (the SDK's thread would block the same way)
    // completes, and the call's device keeps its records.
    device* other = make_device();
    sdk.params[kTestMessage].records = numbered(1);
    ASSERT_EQ(query(other, kTestMessage).first, vl_success);
    sdk.on_param_call = [&] {
        sdk.on_param_call = nullptr;
        destroy(other);
    };
    ASSERT_EQ(query(dev, kTestMessage).first, vl_success);
    sdk.param_calls.clear();
    EXPECT_EQ(set(dev, kTestMessage, "[]"), vl_success);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ParamTest, CallsFromTwoThreadsWhileDevicesComeAndGoKeepEachDevicesRecords)
{
    // One message from two threads (two devices' calls at once), devices made and
    // destroyed meanwhile: every call sees its own device's records.
    sdk.params[kTestMessage].records = numbered(2);
    device* other_devices[40];
    for (device*& d : other_devices) {
        d = new device(fake::kCalls);
        d->login(param(R"({"ip or id": "d"})"));
    }
    std::atomic<int> failures { 0 };
    std::thread steady([&] {
        for (int i = 0; i < 200; ++i) {
            failures += query(dev, kTestMessage).first != vl_success;
            failures += set(dev, kTestMessage, "[]") != vl_success;
        }
    });
    for (device* d : other_devices) {
        failures += query(d, kTestMessage).first != vl_success;
        failures += set(d, kTestMessage, R"([{"U8": 1}])") != vl_success;
        vl_destroy_device(d);
    }
    steady.join();
    EXPECT_EQ(failures.load(), 0);
}
