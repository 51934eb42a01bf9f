// The lenient parse at RapidJSON's speed, with the JSON library's reading
// wherever the two could differ (json.h, parse_fast).
//
// What RapidJSON accepts without flags is plain JSON, which the library's
// lenient reader accepts too and reads the same way: the same texts (escapes
// included, bytes of invalid UTF-8 kept as they are), whole numbers of the
// same types (the library keeps a whole number that fits a signed 64-bit
// word signed, a larger one unsigned), the last of two equal keys. Everything
// else goes to the library: what RapidJSON refuses (comments, trailing
// commas, text after the root, control characters inside texts, a byte
// order mark), reals (the library converts them through a stream, with its
// own refusals), a root that is no object or array, and nesting deeper
// than the library's limit could be near.
#include "common/json.h"

#include <cstdint>
#include <limits>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <vector>

namespace vljson
{

namespace
{

// Well below the library's own limit (1000), so that no text the fast
// parser takes could be one the library refuses for its depth.
constexpr unsigned kFastDepth = 256;

constexpr unsigned kFastFlags = rapidjson::kParseIterativeFlag;

// Builds the tree the library's reader builds. Every event returns false to
// give the text up to the library.
class tree_builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, tree_builder>
{
public:
    explicit tree_builder(Json::Value& root)
        : m_root(root)
    {
    }

    bool Null() { return put(Json::Value()); }
    bool Bool(bool b) { return put(Json::Value(b)); }
    bool Int(int i) { return put(Json::Value(Json::Int64(i))); }
    bool Uint(unsigned u) { return put(Json::Value(Json::Int64(u))); }
    bool Int64(int64_t i) { return put(Json::Value(Json::Int64(i))); }
    bool Uint64(uint64_t u)
    {
        if (u <= uint64_t(std::numeric_limits<Json::Int64>::max()))
            return put(Json::Value(Json::Int64(u)));
        return put(Json::Value(Json::UInt64(u)));
    }
    bool Double(double) { return false; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* s, rapidjson::SizeType n, bool) { return put(Json::Value(s, s + n)); }
    bool StartObject() { return open(Json::objectValue); }
    bool Key(const char* s, rapidjson::SizeType n, bool)
    {
        m_key.assign(s, n);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Json::arrayValue); }
    bool EndArray(rapidjson::SizeType) { return close(); }

private:
    // Where the next value goes: the root, the array's next element, or the
    // object's member of the last key (a key given again: its earlier value
    // is replaced, as the library's reader replaces it).
    Json::Value& slot()
    {
        if (m_open.empty())
            return m_root;
        Json::Value& top = *m_open.back();
        if (top.isArray())
            return top[Json::ArrayIndex(top.size())];
        return top[m_key];
    }
    bool put(Json::Value value)
    {
        if (m_open.empty())
            return false; // a scalar root: the library's to read
        slot() = std::move(value);
        return true;
    }
    bool open(Json::ValueType type)
    {
        if (m_open.size() >= kFastDepth)
            return false;
        Json::Value& v = slot();
        v = Json::Value(type);
        m_open.push_back(&v);
        return true;
    }
    bool close()
    {
        m_open.pop_back();
        return true;
    }

    Json::Value& m_root;
    std::vector<Json::Value*> m_open; // nodes stay where they are in the tree
    std::string m_key;
};

// The shape of a text without a tree: the root's type and whether every
// element of an array root is an object.
class shape_reader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, shape_reader>
{
public:
    bool Null() { return scalar(Json::nullValue); }
    bool Bool(bool) { return scalar(Json::booleanValue); }
    bool Int(int) { return scalar(Json::intValue); }
    bool Uint(unsigned) { return scalar(Json::intValue); }
    bool Int64(int64_t) { return scalar(Json::intValue); }
    bool Uint64(uint64_t) { return scalar(Json::intValue); }
    bool Double(double) { return false; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char*, rapidjson::SizeType, bool) { return scalar(Json::stringValue); }
    bool StartObject() { return open(Json::objectValue); }
    bool Key(const char*, rapidjson::SizeType, bool) { return true; }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Json::arrayValue); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    text_shape shape;

private:
    bool scalar(Json::ValueType type)
    {
        if (m_depth == 0)
            return false; // a scalar root: the library's to read
        if (m_depth == 1 && shape.root == Json::arrayValue)
            element(type);
        return true;
    }
    bool open(Json::ValueType type)
    {
        if (m_depth >= kFastDepth)
            return false;
        if (m_depth == 0)
            shape.root = type;
        else if (m_depth == 1 && shape.root == Json::arrayValue)
            element(type);
        ++m_depth;
        return true;
    }
    bool close()
    {
        --m_depth;
        return true;
    }
    void element(Json::ValueType type)
    {
        if (type != Json::objectValue)
            shape.objects_only = false;
    }

    unsigned m_depth = 0;
};

thread_local bool t_library_only = false;

template <class Handler> bool fast_read(std::string_view text, Handler& handler)
{
    if (t_library_only)
        return false;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    return !reader.Parse<kFastFlags>(stream, handler).IsError();
}

} // namespace

library_parse_only::library_parse_only()
    : m_outer(t_library_only)
{
    t_library_only = true;
}

library_parse_only::~library_parse_only()
{
    t_library_only = m_outer;
}

bool parse_fast(std::string_view text, Json::Value& out)
{
    Json::Value parsed;
    tree_builder builder(parsed);
    if (!fast_read(text, builder))
        return parse(text, out);
    out.swap(parsed);
    return true;
}

text_shape parse_shape(std::string_view text)
{
    shape_reader reader;
    if (fast_read(text, reader))
        return reader.shape;
    text_shape shape;
    Json::Value root;
    if (!parse(text, root))
        return shape;
    shape.root = root.type();
    if (root.isArray()) {
        for (const Json::Value& element : root) {
            if (!element.isObject())
                shape.objects_only = false;
        }
    }
    return shape;
}

} // namespace vljson
