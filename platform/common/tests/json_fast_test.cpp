// The fast reader's entry points, each read first on a thread of its own
// and in a document of its own: RapidJSON makes its stacks' memory on the
// first push, and a reader that got that wrong (a null stack added to)
// fails here under clang's UBSan. The larger differential tests are the
// parameter reads' (param_json_read_test) and the json_fast fuzz target.
#include "common/json.h"
#include "common/json_fast.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace json_fast_test
{

// Every text goes through RapidJSON's reader or document on some entry
// point: the plain reader gives up on \u escapes and numbers of ten digits
// or more, and parse_fast and parse_shape always read with RapidJSON.
struct Case {
    const char* text;
    bool document_takes; // else it is parse()'s to read
};
const Case kCases[] = {
    { R"({"a":"x"})", true },
    { R"(["\u00e9\ud83d\ude00"])", true },
    { R"({"k\u0041":1234567890,"b":[4294967296,-2147483649]})", true },
    { R"({"b":{},"a":["t"]})", true }, // keys out of order, none twice
    { R"({"a":1,"a":"x"})", false }, // a key twice
    { R"([1.5])", false },
    { R"("x")", false },
    { "/*c*/[1]", false },
    { R"(["\ud800"])", false },
    { R"({"a":[)", false },
};

void expect_read_alike(const Case& c)
{
    SCOPED_TRACE(c.text);
    const std::string text = c.text;
    Json::Value library(Json::Value("untouched"));
    const bool parsed = vljson::parse(text, library);
    Json::Value fast(Json::Value("untouched"));
    EXPECT_EQ(vljson::parse_fast(text, fast), parsed);
    EXPECT_EQ(fast.type(), library.type());
    EXPECT_TRUE(fast == library);
    EXPECT_EQ(vljson::parse_shape(text).root, parsed ? library.type() : Json::nullValue);

    vljson::fast_document document;
    ASSERT_EQ(document.parse(text), c.document_takes);
    if (c.document_takes) {
        ASSERT_TRUE(library.isObject() || library.isArray());
        EXPECT_EQ(document.root().type(), library.type());
        EXPECT_EQ(document.root().size(), library.size());
    }
    // The document's stacks are let go after each read: the second read
    // makes them again.
    EXPECT_EQ(document.parse_terminated(text.c_str(), text.size()), c.document_takes);
    vljson::fast_document fresh;
    EXPECT_EQ(fresh.parse_terminated(text.c_str(), text.size()), c.document_takes);
}

TEST(JsonFast, FirstReadsOnAFreshThreadReadAsTheLibrary)
{
    for (const Case& c : kCases) {
        std::thread reader([&c] { expect_read_alike(c); });
        reader.join();
    }
}

TEST(JsonFast, DocumentValuesOfRapidJsonsReader)
{
    vljson::fast_document document;
    ASSERT_TRUE(document.parse(R"({"n":[1234567890,-2147483649,18446744073709551615],"s":"\u00e9"})"));
    const vljson::fast_value n = document.root()["n"];
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0u].type(), Json::intValue);
    EXPECT_EQ(n[0u].asInt64(), 1234567890);
    EXPECT_EQ(n[1u].asInt64(), -2147483649LL);
    EXPECT_EQ(n[2u].type(), Json::uintValue);
    EXPECT_EQ(n[2u].asUInt64(), 18446744073709551615ULL);
    EXPECT_EQ(document.root()["s"].asString(), "\xc3\xa9");
}

} // namespace json_fast_test
