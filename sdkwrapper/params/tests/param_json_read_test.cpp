// The set requests' data read by the fast parser against the JSON library's
// lenient reader the classes read it with before: the same texts accepted
// and refused, the same trees (types included), and every class of the
// library sending the device the same records and answering the same
// result, for hand-made texts at the edges of both parsers and every input
// of the parameter fuzz corpora.
#include "core/session_requests.h"
#include "json_reference.h"
#include "param_test_fixture.h"
#include "params/CParamRecords.h"
#include "params/param_values.h"
#include "support/build_paths.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <thread>

using namespace param_test;

namespace
{

std::vector<std::string> corpus_texts()
{
    const char* source = std::getenv("VL_SOURCE_DIR");
    const std::string root
        = std::string(source && *source ? source : vltest::builtSourceDir()) + "/tests/fuzz/corpus/";
    std::vector<std::string> out;
    for (const char* name :
        { "param_classes", "devsim_param_records", "devsim_pages_log", "config_export_replies" }) {
        for (const auto& file : std::filesystem::directory_iterator(root + name)) {
            std::ifstream in(file.path(), std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return out;
}

// Each input whole and from each of its first brackets on, as a set's data
// would arrive (what follows a value is the lenient reader's to ignore).
std::vector<std::string> corpus_data()
{
    std::vector<std::string> out;
    for (const std::string& bytes : corpus_texts()) {
        out.push_back(bytes);
        size_t starts = 0;
        for (size_t at = bytes.find_first_of("{["); at != std::string::npos && starts < 16;
             at = bytes.find_first_of("{[", at + 1), ++starts)
            out.push_back(bytes.substr(at));
    }
    return out;
}

// An object of `count` keys k00, k01, ... in order (or the other way
// round), each of `again` given a second time where it stands.
std::string keyed(size_t count, std::initializer_list<size_t> again, bool reversed = false)
{
    std::string text = "{";
    for (size_t n = 0; n < count; ++n) {
        const size_t i = reversed ? count - 1 - n : n;
        const std::string key = "\"k" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\":";
        text += (n ? "," : "") + key + std::to_string(i);
        if (std::find(again.begin(), again.end(), i) != again.end())
            text += "," + key + "-1";
    }
    return text + "}";
}

std::string nested(size_t depth, const char* open, const char* close, const char* inner = "1")
{
    std::string s;
    for (size_t i = 0; i < depth; ++i)
        s += open;
    s += inner;
    for (size_t i = 0; i < depth; ++i)
        s += close;
    return s;
}

// Texts at the edges of both parsers: what one of them refuses or reads
// its own way.
std::vector<std::string> edge_data()
{
    std::vector<std::string> out = {
        "",
        " ",
        "null",
        " null ",
        "/*c*/ null",
        "true",
        "1",
        "-1",
        "1.5",
        "\"x\"",
        "{}",
        "[]",
        " \r\n\t[ ] ",
        "\f[]",
        "\v[]",
        "\xef\xbb\xbf{}",
        "\xef\xbb\xbf[1]",
        // comments, trailing commas, text after the root
        "[1,2,]",
        "{\"a\":1,}",
        "[1,]]",
        "{\"a\":1}//c",
        "/*x*/{\"a\":1}",
        "{\"a\":/*x*/1}",
        "{\"a\":1} junk",
        "{\"a\":1}{",
        "[1] [2]",
        "[1]]",
        "{}}",
        "[1]\n",
        std::string("[1]\0[2]", 7),
        std::string("\0[1]", 4),
        // broken texts
        "[",
        "]",
        "{",
        "}",
        "[[[",
        "[1 2]",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\" 1}",
        "{,}",
        "[,]",
        "[1,,2]",
        "[\"open",
        "{\"a\":1",
        "[tru]",
        "[nul]",
        "[True]",
        "{a:1}",
        "{1:1}",
        "{'a':1}",
        "['a']",
        "[NaN]",
        "[Infinity]",
        "[-Infinity]",
        // duplicate keys: the last one counts, whatever the types
        "{\"a\":1,\"a\":2}",
        "{\"a\":{\"x\":1},\"a\":{\"y\":2}}",
        "{\"a\":[1,2],\"a\":3}",
        "{\"a\":3,\"a\":[1]}",
        "[{\"ch\":1,\"ch\":\"x\"}]",
        "{\"\":1,\"\":2}",
        // keys in order (no key twice) and out of it, few and many
        "{\"a\":1,\"ab\":2,\"b\":3}",
        "{\"ab\":1,\"a\":2}",
        "{\"a\":1,\"b\":2,\"b\":3}",
        "{\"\x7f\":1,\"\xc3\xa9\":2,\"\xff\":3}",
        "{\"\xff\":1,\"\x7f\":2}",
        keyed(20, {}),
        keyed(20, { 7 }),
        keyed(20, { 0, 19 }),
        keyed(20, {}, true),
        keyed(20, { 3 }, true),
        // whole numbers and their types, reals, numbers neither takes
        "[0]",
        "[-0]",
        "[-1]",
        "[2147483647,2147483648,-2147483648,-2147483649]",
        "[4294967295,4294967296]",
        // an inner array of numbers closed or separated by what is neither
        "[[1;],2]",
        "[[1;]",
        "[[1;2]",
        "[[1;2]]",
        "[1;2]",
        "[[1,2;3]]",
        "[[1,2 3]]",
        "[[1 2]]",
        "[[1 2]",
        "[[1}]",
        "[[1:]",
        "[[1,2}]",
        "[[1:2]]",
        "[[1,,2]]",
        "[[1,]]",
        "[[-],1]",
        "[[1-]]",
        "[[ 1 , 2 ] ]",
        "[[1]\n,\t[2\r]]",
        "[[0012]]",
        "[[1.]]",
        "[[1e2]]",
        "[[123456789,1234567890]]",
        // runs of whole numbers broken by every other kind of element
        "[0,1,255,256,65535,null,7,true,false,-1,4294967295,4294967296,18446744073709551615,\"7\",[1],{},9]",
        "{\"a\":[3,-3,3],\"b\":[[1,2,-1],[null]],\"c\":{\"d\":[4294967296,1]}}",
        "[9223372036854775807]",
        "[9223372036854775808]",
        "[18446744073709551615]",
        "[18446744073709551616]",
        "[-9223372036854775808]",
        "[-9223372036854775809]",
        "[99999999999999999999999]",
        "[1.0]",
        "[1e2]",
        "[1E2]",
        "[1e+2]",
        "[-1e-2]",
        "[0.1]",
        "[1E400]",
        "[-1e400]",
        "[1e-400]",
        "[4.9e-324]",
        "[01]",
        "[-01]",
        "[-]",
        "[+1]",
        "[.5]",
        "[1.]",
        "[1e]",
        "[0x10]",
        "[1.5e3]",
        "{\"a\":2.9999999999999999}",
        // texts: escapes, surrogates, control characters, invalid UTF-8
        "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]",
        "[\"\\u0000\"]",
        "[\"a\\u0000b\"]",
        "[\"\\u00e9\\u20ac\"]",
        "[\"\\ud83d\\ude00\"]",
        "[\"\\ud800\"]",
        "[\"\\udc00\"]",
        "[\"\\ud83d\\u0041\"]",
        "[\"\\ud83dx\"]",
        "[\"\\udc00\\ud800\"]",
        "[\"\\x\"]",
        "[\"\\u12\"]",
        "[\"\\u12g4\"]",
        "[\"\\U0041\"]",
        "[\"a\tb\"]",
        "[\"a\nb\"]",
        "[\"\x01\"]",
        "[\"\x7f\"]",
        std::string("[\"a\0b\"]", 7),
        "[\"\xff\xfe\"]",
        "[\"\xc3\"]",
        "[\"\xc0\xaf\"]",
        "[\"\xed\xa0\x80\"]",
        "[\"\xf4\x90\x80\x80\"]",
        "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"]",
        "{\"\xff\":1}",
        "{\"\\u0000\":1}",
        "{\"a\\u0000\":1,\"a\":2}",
        // shapes the set check reads
        "[{}]",
        "[{},1]",
        "[{},[]]",
        "[null]",
        "[{},null]",
        "[[{}]]",
        "{\"a\":[1]}",
        "[{\"a\":[{}]}]",
        // nesting around both parsers' limits
        nested(255, "[", "]"),
        nested(256, "[", "]"),
        nested(257, "[", "]"),
        nested(999, "[", "]"),
        nested(1000, "[", "]"),
        nested(1001, "[", "]"),
        nested(5000, "[", "]"),
        nested(300, "{\"a\":", "}"),
        nested(1001, "{\"a\":", "}"),
        nested(100, "[", "]", "1.5"),
        // the plain forms a set's own data is made of, at their edges
        "[999999999,1000000000,-999999999,-1000000000,4294967295,4294967296]",
        "[0,-0,7,-7,10,-10]",
        "[00]",
        "[-00]",
        "[1,-]",
        "[--1]",
        "[-a]",
        "[1,2.5]",
        "[1,2e1]",
        "[1,2E1]",
        "[7.]",
        "[1x]",
        "[true,false,null]",
        "[truex]",
        "[true ,false\t,null\n]",
        "{\"a\":true,\"b\":null,\"c\":false}",
        " { \"a\" : [ 1 , 2 ] , \"b\" : { } } ",
        "\t[\n1\r]\n",
        "[1 ]",
        "[ ]",
        "{ }",
        "[1,]",
        "[,1]",
        "{\"a\" :1 ,}",
        "{\"a\":1 \"b\":2}",
        "{\"a\" 1}",
        "[\"a\",\"\xc3\xa9\",\"\x7f\",\"\xff\"]",
        // escapes, which the plain reader decodes (but \u)
        "[\"a\\\"b\",\"\\\\\",\"\\/\",\"x\\b\\f\\n\\r\\ty\",\"\\\"\"]",
        "{\"k\\\"ey\":1,\"k\\\"ey\":2}",
        "{\"a\\\\\":1,\"a\":2}",
        "{\"a\\/\":1,\"a/\":2}",
        "{\"b\":1,\"a\\n\":2}",
        "[\"\\\"]",
        "[\"abc\\",
        "[\"\\q\"]",
        "[\"\\\"\x01\"]",
        "[\"\\\"\xff\\u0041\"]",
        "[\"\\u0041\",1]",
        "[\"a\\\"b\",2]",
        // a key given twice around an empty object (the plain reader's
        // note of key order)
        "{\"a\":{},\"a\":1}",
        "{\"b\":{},\"a\":1}",
        "{\"a\":{},\"b\":1}",
        "[{\"b\":{},\"a\":1}]",
        "{\"a\":[{}],\"a\":2}",
        "{\"a\":{\"b\":{}},\"a\":{}}",
        "{\"a\":{\"z\":1},\"b\":{\"a\":1},\"b\":2}",
        "[{\"a\":1},{\"a\":1,\"a\":2}]",
        "[{\"b\":1},{\"a\":1}]",
        // long texts
        "[\"" + std::string(100000, 'x') + "\"]",
        "{\"k\":\"" + std::string(70000, '\xe9') + "\"}",
    };
    return out;
}

// Equal trees, each value of the same type (the library's == already
// holds types apart; member names are compared byte for byte).
::testing::AssertionResult same_tree(const Json::Value& a, const Json::Value& b)
{
    if (a.type() != b.type() || !(a == b))
        return ::testing::AssertionFailure()
            << vljson::write_compact(a).substr(0, 200) << " vs " << vljson::write_compact(b).substr(0, 200);
    return ::testing::AssertionSuccess();
}

// A document read in place holds what the library's tree holds: the same
// types, as many members (a key given twice would be one more) and
// elements, the same values.
bool same_values(const vljson::fast_value& read, const Json::Value& tree)
{
    if (read.type() != tree.type() || read.size() != tree.size())
        return false;
    switch (tree.type()) {
    case Json::objectValue:
        for (const std::string& name : tree.getMemberNames()) {
            if (name.find('\0') != std::string::npos)
                continue; // no key of a read (a C string) names it
            if (!read.isMember(name.c_str()) || !same_values(read[name.c_str()], tree[name]))
                return false;
            // Keys it does not hold, just before and after this one and
            // shorter, are found nowhere.
            for (const std::string& absent : { name + "\x01", name.substr(0, name.size() / 2),
                     name.empty() ? std::string("\x7f") : name.substr(0, name.size() - 1) + "\x01" }) {
                if (!tree.isMember(absent) && (read.isMember(absent.c_str()) || read[absent.c_str()].found()))
                    return false;
            }
        }
        return true;
    case Json::arrayValue:
        for (Json::ArrayIndex i = 0; i < tree.size(); ++i) {
            if (!same_values(read[i], tree[i]))
                return false;
        }
        return true;
    case Json::booleanValue:
        return read.asBool() == tree.asBool();
    case Json::intValue:
        return read.asInt64() == tree.asInt64();
    case Json::uintValue:
        return read.asUInt64() == tree.asUInt64();
    case Json::stringValue:
        return read.asString() == tree.asString();
    default:
        return true;
    }
}

// elements() gives each element of an array as operator[] gives it (null
// beyond the end, and for every index of what is no array), from any
// first index.
bool same_elements(const vljson::fast_value& v)
{
    const Json::ArrayIndex n = v.size() + 2;
    for (Json::ArrayIndex first : { Json::ArrayIndex(0), Json::ArrayIndex(1) }) {
        std::vector<vljson::fast_value> batch(n);
        v.elements(first, n, batch.data());
        for (Json::ArrayIndex i = 0; i < n; ++i) {
            const vljson::fast_value one = v[first + i];
            if (batch[i].type() != one.type() || batch[i].found() != one.found()
                || batch[i].size() != one.size()
                || ((one.type() == Json::intValue || one.type() == Json::uintValue || one.isBool())
                    && batch[i].asUInt64() != one.asUInt64()))
                return false;
        }
    }
    for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
        if (v[i].isArray() && !same_elements(v[i]))
            return false;
    }
    return true;
}

// u32_elements gives, from any first index, the run of elements that are
// whole numbers of 0 to 2^32 - 1 (as the readers take them one by one),
// and read_u32_elements what read_u32 gives of each element up to the
// first it refuses: in every array of the document, however deep, found
// through the library's tree of the same text.
bool same_u32_elements(const vljson::fast_value& v, const Json::Value& tree)
{
    const Json::ArrayIndex n = v.size() + 2;
    for (Json::ArrayIndex first : { Json::ArrayIndex(0), Json::ArrayIndex(1) }) {
        std::vector<uint32_t> run(n, 0xA5A5A5A5u);
        const Json::ArrayIndex got = v.u32_elements(first, n, run.data());
        Json::ArrayIndex want = 0;
        for (; want < n; ++want) {
            const vljson::fast_value e = v[first + want];
            if (e.type() != Json::intValue || e.asUInt64() > 4294967295ULL)
                break;
            if (run[want] != uint32_t(e.asUInt64()))
                return false;
        }
        if (got != want)
            return false;
        std::vector<uint32_t> read(n, 0xA5A5A5A5u);
        const uint32_t good = vlparam::read_u32_elements(v, first, n, read.data());
        uint32_t readable = n;
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t one = 0;
            if (!vlparam::read_u32(v[first + i], one)) {
                readable = i;
                break;
            }
            if (read[i] != one)
                return false;
        }
        if (good != readable)
            return false;
        // The same reads as bytes: each one's low byte.
        std::vector<uint8_t> low(n, 0xA5), bytes(n, 0xA5);
        if (v.u32_low_bytes(first, n, low.data()) != got
            || vlparam::read_u32_bytes(v, first, n, bytes.data()) != good)
            return false;
        for (Json::ArrayIndex i = 0; i < got; ++i) {
            if (low[i] != uint8_t(run[i]))
                return false;
        }
        for (uint32_t i = 0; i < good; ++i) {
            if (bytes[i] != uint8_t(read[i]))
                return false;
        }
    }
    if (tree.isArray()) {
        for (Json::ArrayIndex i = 0; i < tree.size(); ++i) {
            if (!same_u32_elements(v[i], tree[i]))
                return false;
        }
    } else if (tree.isObject()) {
        for (const std::string& name : tree.getMemberNames()) {
            if (name.find('\0') == std::string::npos && !same_u32_elements(v[name.c_str()], tree[name]))
                return false;
        }
    }
    return true;
}

void expect_read_alike(const std::string& text)
{
    SCOPED_TRACE(::testing::Message() << "text " << text.size() << " bytes: " << text.substr(0, 80));
    Json::Value old_tree(Json::Value("untouched")), new_tree(Json::Value("untouched"));
    const bool old_ok = vljson::parse(text, old_tree);
    const bool new_ok = vljson::parse_fast(text, new_tree);
    ASSERT_EQ(new_ok, old_ok);
    EXPECT_TRUE(same_tree(new_tree, old_tree));

    Json::Value old_data, new_data;
    EXPECT_EQ(ReadSetData(text, new_data), reference_read_set_data(text, old_data));
    EXPECT_TRUE(same_tree(new_data, old_data));

    const vljson::text_shape shape = vljson::parse_shape(text);
    const vljson::text_shape want = reference_shape(text);
    EXPECT_EQ(shape.root, want.root);
    EXPECT_EQ(shape.objects_only, want.objects_only);
    // The shape the set path takes from a request it read in place.
    vljson::fast_document read;
    const bool read_ok = read.parse(text);
    // The same text read as a C string (what a set's data is): the same
    // texts taken, the same values.
    vljson::fast_document terminated;
    EXPECT_EQ(terminated.parse_terminated(text.c_str(), text.size()), read_ok);
    if (read_ok) {
        EXPECT_TRUE(same_values(terminated.root(), old_tree)) << "read in place otherwise as a C string";
    }
    if (read_ok) {
        const vljson::text_shape of_read = vljson::shape_of(read.root());
        EXPECT_EQ(of_read.root, want.root);
        EXPECT_EQ(of_read.objects_only, want.objects_only);
        EXPECT_TRUE(old_ok && same_values(read.root(), old_tree)) << "read in place otherwise";
        EXPECT_TRUE(same_elements(read.root()));
        EXPECT_TRUE(same_u32_elements(read.root(), old_tree));
    }
}

TEST(ParamJsonRead, EdgeTextsReadAsTheLibraryReadsThem)
{
    for (const std::string& text : edge_data())
        expect_read_alike(text);
}

TEST(ParamJsonRead, CorpusInputsReadAsTheLibraryReadsThem)
{
    const auto data = corpus_data();
    ASSERT_GT(data.size(), 200u);
    for (const std::string& text : data) {
        expect_read_alike(text);
        // Cut short, as a caller's buffer might cut it.
        expect_read_alike(text.substr(0, text.size() / 2));
    }
}

// A parameter call's request read without a tree, against the library's
// reading of it: the same result, message, type and data.
void expect_request_alike(const std::string& text)
{
    SCOPED_TRACE(::testing::Message() << "request " << text.size() << " bytes: " << text.substr(0, 80));
    vlsdk::param_request fast, library;
    fast.data = library.data = "untouched";
    const int fast_result = vlsdk::read_param_request(text.c_str(), fast);
    int library_result = 0;
    {
        vljson::library_parse_only only;
        library_result = vlsdk::read_param_request(text.c_str(), library);
    }
    ASSERT_EQ(fast_result, library_result);
    if (library_result != vl_success)
        return;
    EXPECT_EQ(fast.message, library.message);
    EXPECT_EQ(fast.type, library.type);
    EXPECT_EQ(fast.data, library.data);
}

std::vector<std::string> request_edges()
{
    std::vector<std::string> out = {
        R"({"message": 808, "type": 2000})",
        R"({"message":808,"type":1000,"data":"{\"page\": \"x\"}"})",
        R"({"type":900,"message":429,"data":"{}"})",
        R"({"message":-1,"type":-254})",
        R"({"message":0,"type":-0,"data":""})",
        R"({"message":999999999,"type":-999999999})",
        R"({"message":1000000000,"type":-1000000000})",
        R"({"message":2147483647,"type":-2147483648})",
        R"({"message":2147483648})",
        R"({"message":-2147483649})",
        R"({"message":99999999999999999999})",
        R"({"message":808.0})",
        R"({"message":808.7})",
        R"({"message":1e3})",
        R"({"message":"808"})",
        R"({"message":true,"type":false})",
        R"({"message":null,"type":null,"data":null})",
        R"({"message":[808]})",
        R"({"message":{"a":1}})",
        R"({"data":5})",
        R"({"data":-5})",
        R"({"data":true})",
        R"({"data":1.5})",
        R"({"data":[]})",
        R"({"data":{}})",
        // a key given twice: the last counts
        R"({"message":1,"message":2})",
        R"({"message":1,"message":null})",
        R"({"message":"x","message":5})",
        R"({"message":5,"message":"x"})",
        R"({"data":"a","data":"b"})",
        R"({"data":"a","data":null})",
        // keys the request does not name, at any depth
        R"({"x":{"message":5},"message":6})",
        R"({"x":[1,{"type":3}],"type":4})",
        R"({"x":{"y":{}},"type":4})",
        R"({"message":6,"x":{"message":5}})",
        R"({"type":4,"x":[1,{"type":3}]})",
        R"({"data":"a","x":{"data":null},"y":[{"data":"b"}]})",
        R"({"x":true,"y":null,"z":"t","message":7})",
        R"({"x":1.5,"message":7})",
        R"({"Message":1,"message ":2,"messages":3,"":4})",
        R"({"mess\u0061ge":9})",
        R"({"message\u0000":9})",
        R"({"data":"a\u0000b"})",
        R"({"data":"a\\b\/c\"d\n\r\t\b\f"})",
        R"({"message\"":1,"message":2})",
        R"({"data":"\q"})",
        R"({"data":"x\"\u0041"})",
        "{\"data\":\"abc\\",
        "{\"data\":\"a\\\"\x02\"}",
        R"({"data":"\u00e9\ud83d\ude00"})",
        R"({"data":"\ud800"})",
        "{\"data\":\"\xff\xfe\xc3\"}",
        "{\"data\":\"a\tb\"}",
        "{\"data\":\"a\x01"
        "b\"}",
        "{\"\xff\":1,\"message\":2}",
        // not one plain object
        "",
        " ",
        "null",
        "808",
        "\"x\"",
        "[]",
        R"([{"message":1}])",
        "{}",
        " { } ",
        R"({"message":1} junk)",
        R"({"message":1}{"message":2})",
        R"({"message":1,})",
        R"(/*c*/{"message":1})",
        "{\"message\":1 // c\n}",
        R"({"message":1)",
        R"({"message" 1})",
        R"({message:1})",
        "\xef\xbb\xbf{\"message\":1}",
        " \t\r\n{ \"message\" : 3 , \"type\" :\n4 } \n",
        "{\"x\":" + nested(300, "[", "]") + ",\"message\":1}",
        "{\"x\":" + nested(1200, "[", "]") + ",\"message\":1}",
        "{\"x\":" + nested(300, "{\"a\":", "}") + ",\"message\":1}",
        "{\"data\":\"" + std::string(100000, 'x') + "\"}",
    };
    return out;
}

TEST(ParamJsonRead, RequestsReadAsTheLibraryReadsThem)
{
    for (const std::string& text : request_edges())
        expect_request_alike(text);
    const char* source = std::getenv("VL_SOURCE_DIR");
    const std::string root = std::string(source && *source ? source : vltest::builtSourceDir())
        + "/tests/fuzz/corpus/session_requests";
    size_t inputs = 0;
    for (const auto& file : std::filesystem::directory_iterator(root)) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
        // The fuzz target's first byte selects the reader; the rest is the
        // text, read as a C string (to its first NUL).
        if (bytes.empty())
            continue;
        const std::string text = bytes.substr(1).c_str();
        expect_request_alike(text);
        expect_request_alike(text.substr(0, text.size() / 2));
        ++inputs;
    }
    EXPECT_GT(inputs, 0u);
    for (const std::string& text : corpus_data())
        expect_request_alike(std::string(text.c_str()));
}

// What the device was sent by the sets since the last clear: each set's
// command, structure or header, records and extra word.
std::string sets_sent(const fake::Sdk& sdk)
{
    std::ostringstream out;
    for (const auto& c : sdk.param_calls) {
        if (c.call != "set")
            continue;
        out << c.command << ' ' << c.record_count << ' ' << c.extra_word << ' '
            << std::string(c.header.begin(), c.header.end()) << '|';
        for (const auto& r : c.records)
            out << std::string(r.begin(), r.end()) << '|';
        out << '\n';
    }
    return out.str();
}

// The sweep over every class of the table in parts (the classes i, i + n,
// i + 2n, ... of the table's n parts), which a sharded run spreads over
// its shards: the whole took one program most of its time-out on a small,
// busy machine.
constexpr int kSweepParts = 4;

class ParamSetRead : public LibraryParamTest, public testing::WithParamInterface<int>
{
protected:
    // Every page the table's classes ask answers four records (and a header
    // and a structure) of `fill` repeated.
    void fill_pages(const std::string& fill)
    {
        fake::Sdk::ParamPage page;
        std::vector<uint8_t> bytes(4096);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(fill[i % fill.size()]);
        page.header = bytes;
        page.structure = bytes;
        for (uint8_t i = 0; i < 4; ++i) {
            std::vector<uint8_t> r(bytes);
            r[0] = i;
            page.records.push_back(r);
        }
        for (const auto& e : DefaultParamTable()) {
            if (!e.create)
                continue;
            std::unique_ptr<CParamBase> probe(e.create());
            int command = e.message;
            if (auto* list = dynamic_cast<CParamList*>(probe.get()))
                command = list->layout().command;
            else if (auto* structure = dynamic_cast<CParamStruct*>(probe.get()))
                command = structure->layout().command;
            sdk.params[command] = page;
            sdk.params[e.message] = page;
        }
        for (int further : { VLNET_PARAM_MAIN_STREAM, VLNET_PARAM_AREA_ENCODE, VLNET_PARAM_IPV6,
                 VLNET_PARAM_RTSP, VLNET_PARAM_DEVICE_INFO2, VLNET_TEMP_PARAM_LAN_CAMERAS,
                 VLNET_PARAM_CAMERA_NETWORK, VLNET_PARAM_CAMERA_ALARM_IN })
            sdk.params[further] = page;
    }

    // Each set of `data` (as a list and as a channel's), as the result and
    // what was sent, on one device queried first and again after every
    // set it took.
    std::vector<std::string> outcomes(int message, const std::vector<std::string>& data)
    {
        device* d = make_device();
        std::vector<std::string> out;
        query(d, message);
        for (const std::string& text : data) {
            std::string both;
            for (int type : { 2000, 0 }) {
                sdk.param_calls.clear();
                const std::string json = R"({"message": )" + std::to_string(message) + R"(, "type": )"
                    + std::to_string(type) + "}";
                const int result = vl_set_param(d, json.c_str(), text.c_str());
                both += std::to_string(result) + ":" + sets_sent(sdk);
                if (result == vl_success)
                    query(d, message);
            }
            out.push_back(std::move(both));
        }
        destroy(d);
        return out;
    }
};

// The data a page is set with in practice is its own answer: read fast
// whole; with a comment after it, or a real in it, by the library.
std::vector<std::string> answer_variants(const std::string& answer)
{
    std::vector<std::string> out { answer, answer + "//end", answer + " x" };
    const size_t digit = answer.find_first_of("123456789");
    if (digit != std::string::npos)
        out.push_back(answer.substr(0, digit + 1) + ".75" + answer.substr(digit + 1));
    // The first member given twice, first with a value of its own: the
    // later one counts.
    const size_t key = answer.find("{\"");
    const size_t key_end = key == std::string::npos ? key : answer.find("\":", key + 2);
    if (key_end != std::string::npos)
        out.push_back(answer.substr(0, key + 1) + answer.substr(key + 1, key_end + 2 - key - 1) + "7,"
            + answer.substr(key + 1));
    const size_t colon = answer.find(':');
    if (colon != std::string::npos)
        out.push_back(answer.substr(0, colon + 1) + "18446744073709551615," + answer.substr(colon + 1));
    // Plain texts of another shape than the set reads, which the set path
    // refuses before the class runs: a list with an element that is no
    // object (null among them, which a class would read as an empty
    // object), a list page's element alone, an object page in a list, and
    // an empty list.
    if (answer.rfind("[{", 0) == 0) {
        for (const char* element : { "null", "7", "\"x\"", "[]" })
            out.push_back("[" + std::string(element) + "," + answer.substr(1));
        out.push_back(answer.substr(0, answer.find_last_of('}') + 1) + ",null]");
        Json::Value first;
        if (vljson::parse(answer, first) && first.isArray() && first.size() > 0)
            out.push_back(vljson::write_compact(first[0]));
    } else if (answer.rfind("{", 0) == 0) {
        out.push_back("[" + answer.substr(0, answer.find_last_of('}') + 1) + "]");
    }
    out.push_back("[]");
    return out;
}

// Documents read in place share kept memory between them: one alive beside
// others, on its thread and on others, keeps reading its own text, from
// small to larger than any memory kept before.
TEST(ParamJsonRead, DocumentsAliveTogetherKeepTheirOwnValues)
{
    const auto text_of = [](int id, size_t count) {
        std::string text = "[";
        for (size_t i = 0; i < count; ++i)
            text += (i ? "," : "") + std::string("{\"id\":") + std::to_string(id) + ",\"n\":"
                + std::to_string(i) + ",\"s\":\"" + std::string(i % 40, 'a' + char(id % 26)) + "\"}";
        return text + "]";
    };
    const auto holds = [](const vljson::fast_document& document, int id, size_t count) {
        const vljson::fast_value root = document.root();
        if (root.size() != count)
            return false;
        for (size_t i = 0; i < count; i += 97) {
            const vljson::fast_value e = root[Json::ArrayIndex(i)];
            if (e["id"].asInt64() != id || e["n"].asUInt64() != i
                || e["s"].asString() != std::string(i % 40, 'a' + char(id % 26)))
                return false;
        }
        return true;
    };
    std::vector<std::thread> threads;
    std::atomic<int> wrong { 0 };
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (size_t count : { size_t(10), size_t(3000), size_t(40), size_t(30000), size_t(5) }) {
                vljson::fast_document outer;
                if (!outer.parse(text_of(t, count)))
                    ++wrong;
                {
                    vljson::fast_document inner;
                    if (!inner.parse(text_of(t + 10, count * 2)) || !holds(inner, t + 10, count * 2))
                        ++wrong;
                }
                if (!holds(outer, t, count))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The end of the scalar value at `at` as the answers write one: a whole
// number (a minus first or not), true, false, null or a text without a
// quote in it; npos where none begins there. Scanned by hand: the answers
// run to thousands of bytes, and a pattern matcher compiled into the test
// took this sweep's time several times over.
size_t scalar_end(const std::string& text, size_t at)
{
    size_t end = at < text.size() && text[at] == '-' ? at + 1 : at;
    const size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    if (end > digits)
        return end;
    for (const std::string word : { "true", "false", "null" }) {
        if (text.compare(at, word.size(), word) == 0)
            return at + word.size();
    }
    if (at < text.size() && text[at] == '"') {
        const size_t close = text.find('"', at + 1);
        if (close != std::string::npos)
            return close + 1;
    }
    return std::string::npos;
}

// `answer` with `key` set to `value`: every scalar value of the key
// replaced where the answer has it, else the member put first into the
// first object. No key is given twice, so a plain answer stays one the
// fast parser reads.
std::string with_member(const std::string& answer, const std::string& key, const std::string& value)
{
    const std::string member = "\"" + key + "\":";
    std::string out;
    size_t from = 0;
    for (size_t at = answer.find(member); at != std::string::npos; at = answer.find(member, at)) {
        const size_t end = scalar_end(answer, at + member.size());
        if (end == std::string::npos) {
            ++at;
            continue;
        }
        out.append(answer, from, at - from).append(member).append(value);
        from = at = end;
    }
    if (from > 0)
        return out.append(answer, from, std::string::npos);
    const size_t first = answer.find('{');
    if (first == std::string::npos)
        return answer;
    return answer.substr(0, first + 1) + member + value + "," + answer.substr(first + 1);
}

// `answer` with every "ColorArr" that is a list of flat lists (["[1,2],[3]]")
// given `grid` instead.
std::string with_colours(const std::string& answer, const std::string& grid)
{
    const std::string member = "\"ColorArr\":[";
    std::string out;
    size_t from = 0;
    for (size_t at = answer.find(member); at != std::string::npos; at = answer.find(member, at + 1)) {
        size_t end = at + member.size();
        while (end < answer.size() && answer[end] == '[') {
            const size_t close = answer.find_first_of("[]", end + 1);
            if (close == std::string::npos || answer[close] != ']')
                break;
            end = close + 1;
            if (end < answer.size() && answer[end] == ',')
                ++end;
        }
        if (end >= answer.size() || answer[end] != ']')
            continue;
        out.append(answer, from, at - from).append("\"ColorArr\":").append(grid);
        from = end + 1;
        at = end;
    }
    return from > 0 ? out.append(answer, from, std::string::npos) : answer;
}

// The data that reaches what some classes read beyond their fields: the
// element a header is taken from ("curCh"), the smart schedules (read only
// in mode 1), the colours' grid, and the users' password checks (the test
// device logs in with no password).
std::vector<std::string> hook_variants(const std::string& answer)
{
    std::vector<std::string> out;
    for (const char* current : { "0", "1", "3", "-1", "3000000000", "true", "null", "\"1\"" })
        out.push_back(with_member(answer, "curCh", current));
    out.push_back(with_member(answer, "ScheduleMode", "1"));
    // Every per-day entry ({"item": n}) changed, the smart ones with them.
    out.push_back(with_member(with_member(answer, "ScheduleMode", "1"), "item", "5"));
    for (const char* grid : { "[[1,2,3,4],[300,-1],[]]", "[[1],7]", "[[\"x\"]]", "[null,[4294967296]]", "5",
             "null", "[[1,2,3,4],[5,6,7,8],[9,10,11,12],[13,14,15,16],[17]]" })
        out.push_back(with_colours(answer, grid));
    out.push_back(with_member(answer, "CheckCurPsw", "\"\""));
    out.push_back(with_member(answer, "CheckCurPsw", "\"wrong\""));
    out.push_back(with_member(answer, "CheckCurPsw", "7"));
    const std::string changed
        = with_member(with_member(answer, "bChangedPsw", "1"), "c32Password", "\"same\"");
    out.push_back(changed);
    out.push_back(with_member(changed, "needCheckPswSame", "1"));
    out.push_back(with_member(with_member(answer, "bChangedPsw", "0"), "needCheckPswSame", "0"));
    out.push_back(with_member(answer, "bChangedPsw", "\"yes\""));
    // The wizard's city name of every kind: one that is no text is set as
    // a missing one, the rest of the request still written.
    for (const std::string& city : { std::string("7"), std::string("null"), std::string("true"),
             std::string("[1]"), std::string("{\"a\":1}"), std::string("\"\""), std::string("\"Lyon\""),
             "\"" + std::string(130, 'c') + "\"" }) {
        out.push_back(with_member(answer, "cityName", city));
        out.push_back(with_member(with_member(answer, "cityName", city), "selArea", "\"x\""));
    }
    return out;
}

TEST_P(ParamSetRead, EveryClassSetAsWithTheLibraryReader)
{
    sdk.dev = fake::device_of_type(3, 4);
    sdk.status(101);
    // Hand-made texts and the corpus inputs (whole and from their first
    // bracket).
    std::vector<std::string> texts;
    for (const std::string& text : edge_data())
        texts.push_back(text);
    for (const std::string& bytes : corpus_texts()) {
        texts.push_back(bytes);
        const size_t at = bytes.find_first_of("{[");
        if (at != std::string::npos)
            texts.push_back(bytes.substr(at));
    }
    for (std::string& text : texts)
        text.resize(std::strlen(text.c_str())); // as far as a caller's C string reaches
    size_t pages = 0;
    for (const std::string& fill :
        { std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8), std::string("ab\0\xff", 4) }) {
        fill_pages(fill);
        int row = -1;
        for (const auto& e : DefaultParamTable()) {
            if (!e.create || ++row % kSweepParts != GetParam())
                continue;
            SCOPED_TRACE(e.class_name);
            std::vector<std::string> data = texts;
            const auto [result, answer] = query(dev, e.message);
            if (result == vl_success) {
                ++pages;
                for (const std::string& variant : answer_variants(answer))
                    data.push_back(variant);
                for (const std::string& variant : hook_variants(answer))
                    data.push_back(variant);
            }
            std::vector<std::string> with_library;
            {
                vljson::library_parse_only library;
                with_library = outcomes(e.message, data);
            }
            const std::vector<std::string> fast = outcomes(e.message, data);
            ASSERT_EQ(fast.size(), with_library.size());
            for (size_t i = 0; i < fast.size(); ++i)
                EXPECT_TRUE(fast[i] == with_library[i]) << "data: " << data[i].substr(0, 120);
        }
    }
    EXPECT_GT(pages, 20u / kSweepParts) << "the pages answered";
}

INSTANTIATE_TEST_SUITE_P(Part, ParamSetRead, testing::Range(0, kSweepParts));

} // namespace
