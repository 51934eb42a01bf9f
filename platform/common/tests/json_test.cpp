/*
 * Tests vljson's reading and writing of JSON against exact expected results. Texts are parsed with
 * parse, and the resulting trees are written back with each writer and compared to literal
 * strings. Helper behaviour is covered as well: UTF-8 repair, member chaining, and the typed
 * reader under each policy. The reader cases check both values and the first error message kept.
 */
#include "common/json.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using vljson::policy;

namespace
{

// Parses with parse's default syntax, which accepts the comment in the writer test. A failure is
// recorded without stopping the test, and the value is returned as parse left it.
Json::Value parsed(const char* text)
{
    Json::Value v;
    EXPECT_TRUE(vljson::parse(text, v)) << text;
    return v;
}

} // namespace

// Each text is checked under both syntaxes: strict refuses trailing commas, comments, text after
// the root, a scalar root and a key given twice, all of which lenient takes.
TEST(JsonParse, LenientAndStrict)
{
    struct Case {
        const char* text;
        bool lenient;
        bool strict;
    } const cases[] = {
        { R"({"a":1})", true, true },
        { R"([1,2])", true, true },
        { R"({"a":1,} )", true, false }, // trailing comma
        { "// note\n{\"a\":1}", true, false }, // comment
        { R"({"a":1} tail)", true, false }, // text after the root
        { "12", true, false }, // a root that is no object or array
        { R"({"a":1,"a":2})", true, false }, // duplicate key
        { R"({"a":)", false, false },
        { "", false, false },
    };
    for (const auto& c : cases) {
        Json::Value v;
        EXPECT_EQ(vljson::parse(c.text, v, vljson::syntax::lenient), c.lenient) << c.text;
        EXPECT_EQ(vljson::parse(c.text, v, vljson::syntax::strict), c.strict) << c.text;
    }
    // A failed parse leaves the target as it was, so the 7 survives both a null pointer and a
    // truncated text.
    Json::Value untouched(7);
    EXPECT_FALSE(vljson::parse(static_cast<const char*>(nullptr), untouched));
    EXPECT_FALSE(vljson::parse("{", untouched));
    EXPECT_EQ(untouched.asInt(), 7);
    // Nesting past the limit fails instead of throwing.
    EXPECT_FALSE(vljson::parse(std::string(5000, '['), untouched));
    // parse_object refuses a text whose root is not an object, even one that parses.
    EXPECT_FALSE(vljson::parse_object("[1]", untouched));
    EXPECT_TRUE(vljson::parse_object("{}", untouched));
}

// write_compact sorts keys and drops the comment, write_styled indents with tabs and puts the
// array on its own lines, and write_fast adds a trailing newline. write_indented uses the given
// indent string.
TEST(JsonWrite, CompactStyledFast)
{
    const Json::Value v = parsed(R"({"b":[1,2],"a":"x" /* dropped */})");
    EXPECT_EQ(vljson::write_compact(v), R"({"a":"x","b":[1,2]})");
    EXPECT_EQ(vljson::write_styled(v), "{\n\t\"a\" : \"x\",\n\t\"b\" : \n\t[\n\t\t1,\n\t\t2\n\t]\n}");
    EXPECT_EQ(vljson::write_fast(v), "{\"a\":\"x\",\"b\":[1,2]}\n");
    EXPECT_EQ(vljson::write_indented(parsed(R"({"a":1})"), " "), "{\n \"a\" : 1\n}");
}

// A byte array written from its table as the library writes a tree of the
// same numbers: every byte value, every stride the records use, counts that
// end before, at and past the writer's own buffer, after text already there.
TEST(JsonWrite, ByteArraysAsTheLibraryWritesTheirNumbers)
{
    // Fills bytes with (i*7 + i/256) % 256; for example, i = 300 gives (2100 + 1) % 256 = 53. With
    // 3 * 1100 bytes, stride 3 with count 1100 reads up to index 3297, still in range.
    std::vector<unsigned char> bytes(3 * 1100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + i / 256) % 256);
    for (size_t stride : { size_t(1), size_t(2), size_t(3) }) {
        for (size_t count :
            { size_t(0), size_t(1), size_t(9), size_t(101), size_t(102), size_t(256), size_t(1100) }) {
            Json::Value tree(Json::arrayValue);
            // Element i of the expected tree is bytes[stride * i], the same element
            // append_byte_array is given for that stride.
            for (size_t i = 0; i < count; ++i)
                tree.append(Json::UInt(bytes[stride * i]));
            // The leading "x" checks that append_byte_array appends to the text rather than
            // replacing it.
            std::string text = "x";
            vljson::append_byte_array(text, bytes.data(), count, stride);
            EXPECT_EQ(text, "x" + vljson::write_compact(tree))
                << "stride " << stride << ", " << count << " bytes";
        }
    }
}

TEST(JsonWrite, OrderedObjectsKeepTheOrderTheMembersWereAddedIn)
{
    // Nested ordered objects keep the order of their add calls (network, except_network_param,
    // channel), which is not sorted.
    vljson::ordered auth;
    auth.add("cipher", "c+/=").add("seq", 7);
    vljson::ordered data;
    data.add("base_secondary_authentication", std::move(auth))
        .add("network", true)
        .add("except_network_param", false)
        .add("channel", true);
    vljson::ordered body;
    body.add("version", "1.0").add("data", std::move(data));
    EXPECT_EQ(vljson::write_compact(body),
        R"({"version":"1.0","data":{"base_secondary_authentication":{"cipher":"c+/=","seq":7},)"
        R"("network":true,"except_network_param":false,"channel":true}})");

    // Plain values inside keep the compact writer's form: sorted members,
    // escapes, whole and real numbers, null, texts made valid UTF-8.
    vljson::ordered mixed;
    // A plain Json::Value placed inside an ordered object is still written sorted (a before b).
    // The UInt64 maximum and an Int64 below -2^53 come out digit for digit, the Latin-1 key and
    // value each gain a replacement character, and an empty ordered object gives {}.
    const Json::Value inner = parsed(R"({"b":1,"a":[1,-2,3.5,null,"q\"\n"]})");
    mixed.add("z", inner)
        .add("y", Json::Value(Json::UInt64(18446744073709551615ull)))
        .add("x", Json::Value(Json::Int64(-9007199254740993ll)))
        .add("caf\xE9", "caf\xE9")
        .add("e", vljson::ordered());
    const std::string text = vljson::write_compact(mixed);
    EXPECT_EQ(text,
        R"({"z":{"a":[1,-2,3.5,null,"q\"\n"],"b":1},"y":18446744073709551615,"x":-9007199254740993,)"
        "\"caf\xEF\xBF\xBD\":\"caf\xEF\xBF\xBD\","
        R"("e":{}})");
    // Reading the output back under strict syntax shows it is valid JSON and that the inner tree
    // comes back equal.
    Json::Value back;
    EXPECT_TRUE(vljson::parse(text, back, vljson::syntax::strict)) << text;
    EXPECT_EQ(back["z"], inner);
    EXPECT_EQ(vljson::write_compact(vljson::ordered()), "{}");
}

// Each byte that cannot start or continue a valid sequence gets its own replacement: two for the
// overlong C0 AF, three for the encoded surrogate, two for the cut sequence and four for a code
// point above U+10FFFF. A NUL byte is kept.
TEST(JsonWrite, TextsThatAreNotUtf8GetOneReplacementPerBadByte)
{
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        { "plain", "plain" },
        { "caf\xC3\xA9", "caf\xC3\xA9" }, // valid two-byte
        { "\xE6\x91\x84\xE5\x83\x8F", "\xE6\x91\x84\xE5\x83\x8F" }, // valid three-byte
        { "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" }, // valid four-byte
        { "caf\xE9", "caf\xEF\xBF\xBD" }, // a Latin-1 byte
        { "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD" }, // overlong form
        { "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // a surrogate
        { "\xE6\x91", "\xEF\xBF\xBD\xEF\xBF\xBD" }, // cut in the middle
        { "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" }, // above U+10FFFF
        { std::string("a\0b", 3), std::string("a\0b", 3) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vljson::valid_utf8(c.in), c.out);
        // is_valid_utf8 is true exactly when valid_utf8 leaves the text unchanged.
        EXPECT_EQ(vljson::is_valid_utf8(c.in), c.in == c.out);
        // Written and read back, the text is the valid one, keys as well.
        Json::Value o(Json::objectValue);
        o["name"] = c.in;
        // The key is set with the raw text but read back under c.out, because the writers repair
        // keys as well as values.
        o[c.in] = Json::Value(Json::arrayValue);
        o[c.in].append(c.in);
        for (const std::string& text : { vljson::write_compact(o), vljson::write_styled(o) }) {
            Json::Value back;
            ASSERT_TRUE(vljson::parse(text, back, vljson::syntax::strict)) << text;
            EXPECT_EQ(back["name"].asString(), c.out);
            EXPECT_EQ(back[c.out][0].asString(), c.out);
        }
    }
}

// member gives null for a missing key or a non-object value, so chained lookups need no checks.
// has is false both for a null member and for a missing one.
TEST(JsonMember, ChainsThroughAnything)
{
    const Json::Value v = parsed(R"({"a":{"b":1},"n":null,"s":"x"})");
    EXPECT_EQ(vljson::member(vljson::member(v, "a"), "b").asInt(), 1);
    EXPECT_TRUE(vljson::member(vljson::member(v, "s"), "b").isNull());
    EXPECT_TRUE(vljson::member(Json::Value(5), "a").isNull());
    EXPECT_TRUE(vljson::has(v, "a"));
    EXPECT_FALSE(vljson::has(v, "n"));
    EXPECT_FALSE(vljson::has(v, "zz"));
}

// One member value read as each type under each policy: the value read, or
// "absent" (target kept), or "fail".
TEST(JsonReader, PoliciesTable)
{
    const Json::Value v = parsed(R"({
        "text": "abc", "int": 42, "neg": -5, "real": 3.7, "whole": 8.0, "big": 1e20,
        "true": true, "zero": 0, "obj": {}, "arr": [], "null": null
    })");
    // Each case gives the outcome of reading the key as a string, a bool and an int32. The table
    // shows the rules: convert turns numbers into text and nonzero numbers into true; exact
    // refuses other types, apart from a whole real such as 8.0 read as an integer; the _or_absent
    // policies turn a refusal into absent; null and missing are absent under every policy.
    struct Case {
        const char* key;
        policy rules;
        const char* text; // expected text read, "absent" or "fail"
        const char* flag; // "true", "false", "absent" or "fail"
        const char* number; // int32 read, "absent" or "fail"
    } const cases[] = {
        { "text", policy::convert, "abc", "fail", "fail" },
        { "text", policy::exact, "abc", "fail", "fail" },
        { "text", policy::convert_or_absent, "abc", "absent", "absent" },
        { "text", policy::exact_or_absent, "abc", "absent", "absent" },
        { "int", policy::convert, "42", "true", "42" },
        { "int", policy::exact, "fail", "fail", "42" },
        { "int", policy::convert_or_absent, "42", "true", "42" },
        { "int", policy::exact_or_absent, "absent", "absent", "42" },
        { "neg", policy::convert, "-5", "true", "-5" },
        { "real", policy::convert, "3.7000000000000002", "true", "3" },
        { "real", policy::exact, "fail", "fail", "fail" },
        { "real", policy::exact_or_absent, "absent", "absent", "absent" },
        { "whole", policy::exact, "fail", "fail", "8" },
        { "big", policy::convert, "1e+20", "true", "fail" },
        { "big", policy::convert_or_absent, "1e+20", "true", "absent" },
        { "big", policy::exact, "fail", "fail", "fail" },
        { "true", policy::convert, "true", "true", "1" },
        { "true", policy::exact, "fail", "true", "fail" },
        { "zero", policy::convert, "0", "false", "0" },
        { "obj", policy::convert, "fail", "fail", "fail" },
        { "obj", policy::convert_or_absent, "absent", "absent", "absent" },
        { "arr", policy::exact, "fail", "fail", "fail" },
        { "null", policy::convert, "absent", "absent", "absent" },
        { "null", policy::exact, "absent", "absent", "absent" },
        { "missing", policy::exact, "absent", "absent", "absent" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " policy " + std::to_string(int(c.rules)));
        {
            // Each type gets a fresh reader, since a reader keeps its first error and ok() would
            // otherwise carry over a failure from the previous block.
            vljson::reader r(v, c.rules);
            std::string out = "kept";
            const bool ok = r.read(c.key, out);
            // The "kept" sentinel tells absent, where the target is untouched, from a text that
            // was read.
            const std::string got = !ok ? "fail" : out == "kept" ? "absent" : out;
            EXPECT_EQ(got, c.text);
            EXPECT_EQ(r.ok(), ok);
        }
        {
            vljson::reader r(v, c.rules);
            bool out = false;
            bool kept = true;
            bool ok = r.read(c.key, out);
            // Read twice with different starting values to tell "absent"
            // from a false that was read.
            ok = r.read(c.key, kept) && ok;
            // Worked through: absent leaves out false and kept true; a read false makes both
            // false; a read true makes both true.
            const std::string got = !ok ? "fail" : (!out && kept) ? "absent" : out ? "true" : "false";
            EXPECT_EQ(got, c.flag);
        }
        {
            vljson::reader r(v, c.rules);
            std::int32_t out = 12345;
            const bool ok = r.read(c.key, out);
            const std::string got = !ok ? "fail" : out == 12345 ? "absent" : std::to_string(out);
            EXPECT_EQ(got, c.number);
        }
    }
}

TEST(JsonReader, RangesClampsFallbacksAndTheFirstError)
{
    const Json::Value v = parsed(R"({"port": 70000, "n": -3, "t": 1e12, "u": -1e12, "s": "x"})");
    // The prefix "network." is put before the key in the error text.
    vljson::reader r(v, policy::exact, "network.");
    std::uint16_t port = 9;
    // 70000 is outside 1 to 65535, so the read fails and port keeps 9.
    EXPECT_FALSE(r.read("port", port, 1, 65535));
    EXPECT_EQ(port, 9);
    EXPECT_EQ(r.error(), "network.port must be an integer from 1 to 65535");
    std::uint32_t u = 7;
    EXPECT_FALSE(r.read("n", u));
    EXPECT_EQ(r.error(), "network.port must be an integer from 1 to 65535"); // the first one stays
    std::int32_t clamped = 0;
    // read_clamped pulls out-of-range numbers to the nearest bound: 1e12 becomes INT32_MAX, -1e12
    // becomes INT32_MIN, and -3 within 0 to 10 becomes 0. A text still fails.
    EXPECT_TRUE(r.read_clamped("t", clamped));
    EXPECT_EQ(clamped, 2147483647);
    EXPECT_TRUE(r.read_clamped("u", clamped));
    EXPECT_EQ(clamped, -2147483647 - 1);
    EXPECT_TRUE(r.read_clamped("n", clamped, 0, 10));
    EXPECT_EQ(clamped, 0);
    EXPECT_FALSE(r.read_clamped("s", clamped));
    EXPECT_FALSE(r.ok());

    // With exact_or_absent, a wrong type or a number out of the target's range (70000 for uint8)
    // gives the fallback, and ok() stays true.
    vljson::reader lenient(v, policy::exact_or_absent);
    EXPECT_EQ(lenient.text("s", "f"), "x");
    EXPECT_EQ(lenient.text("port", "f"), "f");
    EXPECT_EQ(lenient.number<std::int32_t>("n", 5), -3);
    EXPECT_EQ(lenient.number<std::uint8_t>("port", 5), 5);
    EXPECT_TRUE(lenient.flag("zz", true));
    EXPECT_TRUE(lenient.ok());

    // A root that is not an object has no members.
    vljson::reader none(Json::Value("x"), policy::exact);
    EXPECT_EQ(none.get("a"), nullptr);
    EXPECT_EQ(none.text("a", "f"), "f");
    EXPECT_TRUE(none.ok());
    EXPECT_FALSE(none.fail("a", "something"));
    EXPECT_EQ(none.error(), "a must be something");
}
