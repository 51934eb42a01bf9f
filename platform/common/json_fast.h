#pragma once
// A large request read in place, without a tree of the JSON library: a
// parameter page of sixteen channels is a hundred thousand numbers, and a
// tree spends a map node and an allocation on each.
//
// fast_document takes a text only where what it holds is exactly what
// parse(lenient) gives (see parse_fast): plain JSON, an object or array
// root, whole numbers only, no key given twice in one object, nesting well
// within the library's limit. Any other text it refuses, and the caller
// reads that one with parse(), so what is accepted and refused, and how,
// stays the library's. fast_value answers the reads the readers make of a
// Json::Value the way a Json::Value of the same text answers them.
#include <cstddef>
#include <cstdint>
#include <json/value.h>
#include <memory>
#include <string>
#include <string_view>

namespace vljson
{

// parse(lenient) (json.h) at a fast parser's speed, for large requests:
// the same texts accepted and refused, the same tree. Whatever the fast
// parser refuses or could read otherwise (comments, trailing commas, text
// after the root, reals, a scalar root, deep nesting) is read by parse()
// itself.
bool parse_fast(std::string_view text, Json::Value& out);
// What parse(lenient) would give, without the tree: the root's type
// (nullValue when the text does not parse) and whether every element of
// an array root is an object.
struct text_shape {
    Json::ValueType root = Json::nullValue;
    bool objects_only = true;
};
text_shape parse_shape(std::string_view text);
// A member of a small request read by read_flat_members: `key` in; out
// the type of the last value the key was given (nullValue when absent or
// null) and that value.
struct flat_member {
    flat_member(const char* name)
        : key(name)
    {
    }
    const char* key;
    Json::ValueType type = Json::nullValue;
    long long number = 0; // intValue
    std::string text; // stringValue
};
// The named members of a request object read in one pass, without a tree:
// a parameter call's request is some thirty bytes read on every call, and
// the JSON library's tree of it cost more than the call's own work. True
// when parse(lenient) would read `text` as an object and each named member
// as absent, null, a whole number or a text, each member then holding what
// that tree holds (the last of a key given twice). False for any text it
// leaves to parse() (the same forms as fast_document's, and a named
// member of another type); the members are then undefined.
bool read_flat_members(std::string_view text, flat_member* members, std::size_t count);

class fast_value;
// parse_shape of a text that a fast_document took, from the document's
// root: the same answer without a second pass over the text.
text_shape shape_of(const fast_value& root);
// While one lives on a thread, parse_fast, parse_shape and fast_document
// read there with parse() alone: a test holds what the fast reading gives
// against it.
class library_parse_only
{
public:
    library_parse_only();
    ~library_parse_only();
    library_parse_only(const library_parse_only&) = delete;
    library_parse_only& operator=(const library_parse_only&) = delete;

private:
    bool m_outer;
};

class fast_value
{
public:
    fast_value() = default; // null

    // A whole number is an intValue when it fits a signed 64-bit word, an
    // uintValue above; no value is ever a realValue.
    Json::ValueType type() const { return m_type; }
    bool isNull() const { return type() == Json::nullValue; }
    bool isBool() const { return type() == Json::booleanValue; }
    bool isString() const { return type() == Json::stringValue; }
    bool isArray() const { return type() == Json::arrayValue; }
    bool isObject() const { return type() == Json::objectValue; }
    // False for the value of a missing member or element (which reads as
    // null), true for any value the text holds, null included.
    bool found() const { return m_value != nullptr; }
    bool isMember(const char* key) const;
    // The member (null when absent or no object).
    fast_value operator[](const char* key) const;
    // The element (null when out of range or no array).
    fast_value operator[](Json::ArrayIndex index) const;
    // Elements [first, first + count) into `out`, each as operator[] gives
    // it: a page's arrays of numbers are read a batch per call rather than
    // a call per number.
    void elements(Json::ArrayIndex first, Json::ArrayIndex count, fast_value* out) const;
    // The elements from `first` on, at most `count`, that are whole
    // numbers of 0 to 2^32 - 1 (an intValue in that range), into `out`, up
    // to the first element that is none or the array's end: how many. The
    // byte arrays of a large page are read without a value made per number.
    Json::ArrayIndex u32_elements(Json::ArrayIndex first, Json::ArrayIndex count, uint32_t* out) const;
    // The same, each number's low byte into out[0], out[1], ...: a byte
    // field's array written straight into its record.
    Json::ArrayIndex u32_low_bytes(Json::ArrayIndex first, Json::ArrayIndex count, uint8_t* out) const;
    // Elements of an array, members of an object, 0 for the rest.
    Json::ArrayIndex size() const;
    // Of a value of the matching type only (the readers test it first).
    bool asBool() const { return m_word != 0; }
    Json::Int64 asInt64() const { return Json::Int64(m_word); }
    Json::UInt64 asUInt64() const { return m_word; }
    double asDouble() const;
    std::string asString() const;

private:
    friend class fast_document;
    fast_value(const void* value, bool sorted);
    const void* m_value = nullptr;
    // Taken once: the readers ask a value's type several times, and most
    // values of a large request are numbers read once each.
    Json::ValueType m_type = Json::nullValue;
    // Every object of the document has its keys in order (each after the
    // one before it): a member is found by halving, not by a walk past
    // every member before it (a structure's page has a hundred keys).
    bool m_sorted = false;
    uint64_t m_word = 0; // a number's bits, or a boolean's
};

class fast_document
{
public:
    fast_document();
    ~fast_document();
    fast_document(const fast_document&) = delete;
    fast_document& operator=(const fast_document&) = delete;

    // False when the text is one for parse() to read (see above); the
    // document is then empty.
    bool parse(std::string_view text);
    // parse() of a text followed by a NUL byte (text[size] is readable and
    // 0: a C string, a std::string's data), which the parser reads without
    // an end check on every byte. Takes and refuses the same texts.
    bool parse_terminated(const char* text, std::size_t size);
    fast_value root() const;

private:
    bool parse_text(const char* text, std::size_t size, bool terminated);
    struct impl;
    std::unique_ptr<impl> m_impl;
};

} // namespace vljson
