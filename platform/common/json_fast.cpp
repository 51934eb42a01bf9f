// The lenient parse at RapidJSON's speed, with the JSON library's reading
// wherever the two could differ (json_fast.h).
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
#include "common/json_fast.h"

#include "common/json.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <rapidjson/document.h>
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

// Recursive descent: the handlers below stop it at kFastDepth, so it never
// goes deeper than that, short of the JSON library's own recursion on the
// texts it reads (to its limit).
constexpr unsigned kFastFlags = rapidjson::kParseDefaultFlags;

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

// Hands the text to a RapidJSON document, refusing what the tree builder
// refuses.
class document_builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, document_builder>
{
public:
    explicit document_builder(rapidjson::Document& document)
        : m_document(document)
    {
    }

    bool Null() { return m_depth && m_document.Null(); }
    bool Bool(bool b) { return m_depth && m_document.Bool(b); }
    bool Int(int i) { return m_depth && m_document.Int(i); }
    bool Uint(unsigned u) { return m_depth && m_document.Uint(u); }
    bool Int64(int64_t i) { return m_depth && m_document.Int64(i); }
    bool Uint64(uint64_t u) { return m_depth && m_document.Uint64(u); }
    bool Double(double) { return false; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* s, rapidjson::SizeType n, bool copy)
    {
        return m_depth && m_document.String(s, n, copy);
    }
    bool StartObject() { return open() && m_document.StartObject(); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return m_document.Key(s, n, copy); }
    bool EndObject(rapidjson::SizeType n)
    {
        --m_depth;
        return m_document.EndObject(n);
    }
    bool StartArray() { return open() && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType n)
    {
        --m_depth;
        return m_document.EndArray(n);
    }

private:
    bool open()
    {
        if (m_depth >= kFastDepth)
            return false;
        ++m_depth;
        return true;
    }

    rapidjson::Document& m_document;
    unsigned m_depth = 0;
};

bool same_name(const rapidjson::Value& a, const rapidjson::Value& b)
{
    return a.GetStringLength() == b.GetStringLength()
        && std::memcmp(a.GetString(), b.GetString(), a.GetStringLength()) == 0;
}

// Whether each member's name sorts after the one before it, as
// std::string_view compares them: no name is then given twice. The pages
// write their answers' keys in order, so most requests have them so.
template <class Members> bool names_in_order(const Members& members)
{
    auto a = members.MemberBegin();
    if (a == members.MemberEnd())
        return true;
    for (auto b = a + 1; b != members.MemberEnd(); a = b++) {
        const std::string_view before(a->name.GetString(), a->name.GetStringLength());
        const std::string_view after(b->name.GetString(), b->name.GetStringLength());
        if (!(before < after))
            return false;
    }
    return true;
}

// No object holds a key twice (the library keeps the last of two, a
// document both).
bool distinct_keys(const rapidjson::Value& v);

// Only objects hold keys: the scalars of a large request (most of its
// values) are passed over without a call each.
bool distinct_keys_inside(const rapidjson::Value& v)
{
    return !(v.IsObject() || v.IsArray()) || distinct_keys(v);
}

bool distinct_keys(const rapidjson::Value& v)
{
    if (v.IsArray()) {
        for (const auto& e : v.GetArray()) {
            if (!distinct_keys_inside(e))
                return false;
        }
        return true;
    }
    if (!v.IsObject())
        return true;
    const auto members = v.GetObject();
    if (!names_in_order(members)) {
        if (members.MemberCount() <= 16) {
            for (auto a = members.MemberBegin(); a != members.MemberEnd(); ++a) {
                for (auto b = members.MemberBegin(); b != a; ++b) {
                    if (same_name(a->name, b->name))
                        return false;
                }
            }
        } else {
            std::vector<std::string_view> names;
            names.reserve(members.MemberCount());
            for (const auto& m : members)
                names.emplace_back(m.name.GetString(), m.name.GetStringLength());
            std::sort(names.begin(), names.end());
            if (std::adjacent_find(names.begin(), names.end()) != names.end())
                return false;
        }
    }
    for (const auto& m : members) {
        if (!distinct_keys_inside(m.value))
            return false;
    }
    return true;
}

const rapidjson::Value* value_of(const void* p)
{
    return static_cast<const rapidjson::Value*>(p);
}

} // namespace

// ---- fast_value ---------------------------------------------------------------

namespace
{

Json::ValueType type_of(const rapidjson::Value* v)
{
    // By RapidJSON's type, numbers apart: a table, not a jump through a
    // switch's, on a path taken for every value of a large request.
    static constexpr Json::ValueType kOf[] = { Json::nullValue, Json::booleanValue, Json::booleanValue,
        Json::objectValue, Json::arrayValue, Json::stringValue, Json::intValue };
    if (!v)
        return Json::nullValue;
    const rapidjson::Type type = v->GetType();
    if (type == rapidjson::kNumberType)
        return v->IsInt64() ? Json::intValue : Json::uintValue;
    return kOf[type];
}

} // namespace

fast_value::fast_value(const void* value)
    : m_value(value)
    , m_type(type_of(value_of(value)))
{
    const rapidjson::Value* v = value_of(value);
    if (m_type == Json::intValue)
        m_word = uint64_t(v->GetInt64());
    else if (m_type == Json::uintValue)
        m_word = v->GetUint64();
    else if (m_type == Json::booleanValue)
        m_word = v->GetBool();
}

bool fast_value::isMember(const char* key) const
{
    const rapidjson::Value* v = value_of(m_value);
    return m_type == Json::objectValue && v->FindMember(key) != v->MemberEnd();
}

fast_value fast_value::operator[](const char* key) const
{
    const rapidjson::Value* v = value_of(m_value);
    if (m_type != Json::objectValue)
        return fast_value();
    const auto it = v->FindMember(key);
    return it == v->MemberEnd() ? fast_value() : fast_value(&it->value);
}

fast_value fast_value::operator[](Json::ArrayIndex index) const
{
    const rapidjson::Value* v = value_of(m_value);
    if (m_type != Json::arrayValue || index >= v->Size())
        return fast_value();
    return fast_value(&(*v)[index]);
}

Json::ArrayIndex fast_value::size() const
{
    const rapidjson::Value* v = value_of(m_value);
    if (m_type == Json::arrayValue)
        return v->Size();
    if (m_type == Json::objectValue)
        return v->MemberCount();
    return 0;
}

double fast_value::asDouble() const
{
    return value_of(m_value)->GetDouble();
}

std::string fast_value::asString() const
{
    const rapidjson::Value* v = value_of(m_value);
    return std::string(v->GetString(), v->GetStringLength());
}

// ---- fast_document ------------------------------------------------------------

namespace
{

// The memory a document's values live in, kept between documents: a large
// request is some hundred thousand values, and memory fresh from the system
// for each one costs more than the reading (every page faulted in, then
// handed back when the document goes). A few buffers are kept for the
// whole process, each as large as the largest document it held, within a
// bound; a document that finds none free takes memory as it comes.
class kept_memory
{
public:
    std::vector<char> take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_free.empty())
            return {};
        std::vector<char> buffer = std::move(m_free.back());
        m_free.pop_back();
        return buffer;
    }
    // `needed`: the size the next document should find in place (0: the
    // buffer as it is).
    void give_back(std::vector<char> buffer, size_t needed)
    {
        if (full())
            return;
        needed = std::min(needed, kLargest);
        if (buffer.size() < needed)
            buffer = std::vector<char>(needed);
        if (buffer.empty())
            return;
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_free.size() < kKept)
            m_free.push_back(std::move(buffer));
    }

private:
    bool full()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_free.size() >= kKept;
    }

    static constexpr size_t kKept = 4;
    static constexpr size_t kLargest = size_t(8) << 20;
    std::mutex m_lock;
    std::vector<std::vector<char>> m_free;
};

kept_memory& document_memory()
{
    static kept_memory* memory = new kept_memory; // used until the process ends
    return *memory;
}

} // namespace

struct fast_document::impl {
    ~impl()
    {
        if (!pool)
            return;
        // Chunks beyond the buffer (each of 64 KB or more) mean it was too
        // small: the next one is made for this document with room to spare.
        const bool overflowed = pool->Capacity() >= buffer.size();
        const size_t wanted = overflowed ? pool->Size() / 4 * 5 + (size_t(64) << 10) : 0;
        document.reset();
        pool.reset();
        document_memory().give_back(std::move(buffer), wanted);
    }
    std::vector<char> buffer;
    std::optional<rapidjson::MemoryPoolAllocator<>> pool;
    std::optional<rapidjson::Document> document;
    bool parsed = false;
};

fast_document::fast_document()
    : m_impl(std::make_unique<impl>())
{
}

fast_document::~fast_document() = default;

bool fast_document::parse(std::string_view text)
{
    m_impl->parsed = false;
    if (t_library_only)
        return false;
    if (!m_impl->pool) {
        m_impl->buffer = document_memory().take();
        if (m_impl->buffer.empty())
            m_impl->pool.emplace();
        else
            m_impl->pool.emplace(m_impl->buffer.data(), m_impl->buffer.size());
        m_impl->document.emplace(&*m_impl->pool);
    }
    bool read = false;
    auto generate = [&](rapidjson::Document& document) {
        document_builder builder(document);
        rapidjson::MemoryStream stream(text.data(), text.size());
        rapidjson::Reader reader;
        read = !reader.Parse<kFastFlags>(stream, builder).IsError();
        return read;
    };
    rapidjson::Document& document = *m_impl->document;
    document.Populate(generate);
    m_impl->parsed = read && distinct_keys(document);
    if (!m_impl->parsed)
        document.SetNull();
    return m_impl->parsed;
}

fast_value fast_document::root() const
{
    return m_impl->parsed ? fast_value(&*m_impl->document) : fast_value();
}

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

text_shape shape_of(const fast_value& root)
{
    text_shape shape;
    shape.root = root.type();
    if (root.isArray()) {
        const Json::ArrayIndex n = root.size();
        for (Json::ArrayIndex i = 0; i < n && shape.objects_only; ++i)
            shape.objects_only = root[i].isObject();
    }
    return shape;
}

} // namespace vljson
