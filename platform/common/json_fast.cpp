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
#include <string>
#include <string_view>
#include <vector>

// Before RapidJSON's other headers: the stacks of the reader and the
// document.
#include "common/rapidjson_stack.h"

#include <rapidjson/document.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

namespace vljson
{

namespace
{

// RapidJSON's reader and document on stacks of common/rapidjson_stack.h.
using fast_reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson_stack_memory>;
using fast_dom
    = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>, rapidjson_stack_memory>;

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
    fast_reader reader;
    return !reader.Parse<kFastFlags>(stream, handler).IsError();
}

// Hands the text to a RapidJSON document, refusing what the tree builder
// refuses. It notes on the way whether every object's keys came in order
// (each after the one before it, as std::string_view compares them): no
// key is then given twice, and the document needs no walk to find one. The
// pages write their answers' keys in order, so their sets' data has them so.
class document_builder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, document_builder>
{
public:
    explicit document_builder(fast_dom& document, std::vector<std::string>& keys)
        : m_document(document)
        , m_keys(keys)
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
    bool StartObject()
    {
        if (!open())
            return false;
        // The key before the first: none. (A deeper object's keys are
        // never compared with this one's: each depth has its own slot.)
        if (m_keys_in_order) {
            if (m_keys.size() < m_depth)
                m_keys.resize(m_depth);
            m_first_key = true;
        }
        return m_document.StartObject();
    }
    bool Key(const char* s, rapidjson::SizeType n, bool copy)
    {
        if (m_keys_in_order) {
            std::string& last = m_keys[m_depth - 1];
            const std::string_view key(s, n);
            if (m_first_key || std::string_view(last) < key)
                last.assign(s, n);
            else
                m_keys_in_order = false;
            m_first_key = false;
        }
        return m_document.Key(s, n, copy);
    }
    bool EndObject(rapidjson::SizeType n)
    {
        --m_depth;
        // An empty object's "first key" flag must not pass to the next key
        // of the object around it.
        m_first_key = false;
        return m_document.EndObject(n);
    }
    bool StartArray() { return open() && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType n)
    {
        --m_depth;
        return m_document.EndArray(n);
    }

    // False when some object's keys came out of order (one may be given
    // twice).
    bool keys_in_order() const { return m_keys_in_order; }

private:
    bool open()
    {
        if (m_depth >= kFastDepth)
            return false;
        ++m_depth;
        return true;
    }

    fast_dom& m_document;
    // The last key read at each depth (element d for depth d + 1), held
    // by the document, so that a long key is not allocated anew for each
    // object.
    std::vector<std::string>& m_keys;
    unsigned m_depth = 0;
    bool m_keys_in_order = true;
    // The next key is its object's first: set by StartObject, cleared by
    // the next Key or EndObject, whichever comes (one flag serves every
    // depth, since nothing else can come between).
    bool m_first_key = false;
};

// The forms of plain JSON that a page's own answer is made of, read
// without RapidJSON's reader, which spends some hundred instructions on
// each number: objects, arrays, texts without control characters or \u
// escapes, whole numbers of at most nine digits, true, false and null,
// whitespace between them. For such a text it hands the handler exactly
// the events RapidJSON's reader would (a non-negative number as Uint, a
// negative one as Int, each text copied). Any other text, or a handler
// that refuses an event, it gives up (false), wherever it stands: the
// caller then reads the text with RapidJSON's reader from the start.
template <class Handler> class plain_reader
{
public:
    plain_reader(const char* text, std::size_t size, Handler& handler)
        : m_p(text)
        , m_end(text + size)
        , m_handler(handler)
    {
    }

    // One value, whitespace around it, and nothing else.
    bool read()
    {
        skip();
        if (!value())
            return false;
        skip();
        return m_p == m_end;
    }

private:
    static bool space(char c)
    {
        // Most bytes are above the space: one test passes them.
        return static_cast<unsigned char>(c) <= ' ' && (c == ' ' || c == '\n' || c == '\r' || c == '\t');
    }
    void skip()
    {
        while (m_p != m_end && space(*m_p))
            ++m_p;
    }
    bool at(char c) const { return m_p != m_end && *m_p == c; }

    bool value()
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object();
        case '[':
            return array();
        case '"': {
            const char* s = nullptr;
            rapidjson::SizeType n = 0;
            return text(s, n) && m_handler.String(s, n, true);
        }
        case 't':
            return word("true", 4) && m_handler.Bool(true);
        case 'f':
            return word("false", 5) && m_handler.Bool(false);
        case 'n':
            return word("null", 4) && m_handler.Null();
        default:
            return number();
        }
    }

    bool word(const char* w, std::size_t n)
    {
        if (std::size_t(m_end - m_p) < n || std::memcmp(m_p, w, n) != 0)
            return false;
        m_p += n;
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // A whole number from `p` (its '-', then its digits) into `minus` and
    // `v`, `p` left after it; false for no digit, or more than nine.
    static bool read_number(const char*& p, const char* end, bool& minus, uint32_t& v)
    {
        minus = *p == '-';
        if (minus)
            ++p;
        if (p == end)
            return false;
        v = uint32_t(static_cast<unsigned char>(*p) - '0');
        if (v > 9)
            return false;
        ++p;
        // A leading zero stands alone ("01" is two tokens, which no
        // structure here takes).
        if (v == 0)
            return true;
        // Eight more digits at most: beyond nine, RapidJSON's to read.
        const char* const last = end - p > 8 ? p + 8 : end;
        for (; p != last; ++p) {
            const uint32_t d = uint32_t(static_cast<unsigned char>(*p) - '0');
            if (d > 9)
                break;
            v = v * 10 + d;
        }
        return p == end || !digit(*p);
    }

    // A real's fraction or exponent ('.', 'e', 'E') goes on where the
    // structure around wants a comma or a bracket: the text is given up
    // there, as every text whose number is one.
    bool number()
    {
        bool minus = false;
        uint32_t v = 0;
        if (!read_number(m_p, m_end, minus, v))
            return false;
        return minus ? m_handler.Int(-int32_t(v)) : m_handler.Uint(v);
    }

    // A text from its opening quote: its bytes up to the closing one, in
    // place while it has no escape; with one, decoded into a scratch text
    // (valid until the next text). Of the escapes, the one-letter ones
    // are read here (a request's data is JSON in a text, its quotes
    // escaped); \u is RapidJSON's to read.
    bool text(const char*& s, rapidjson::SizeType& n)
    {
        const char* begin = ++m_p;
        for (; m_p != m_end; ++m_p) {
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                s = begin;
                n = rapidjson::SizeType(m_p - begin);
                ++m_p;
                return true;
            }
            if (c == '\\') {
                m_scratch.assign(begin, m_p);
                return escaped_text(s, n);
            }
            if (c < 0x20)
                return false;
        }
        return false;
    }

    // The rest of a text from its first escape on, into m_scratch.
    bool escaped_text(const char*& s, rapidjson::SizeType& n)
    {
        while (m_p != m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_p++);
            if (c == '"') {
                s = m_scratch.data();
                n = rapidjson::SizeType(m_scratch.size());
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\') {
                m_scratch += char(c);
                continue;
            }
            if (m_p == m_end)
                return false;
            switch (*m_p++) {
            case '"':
                m_scratch += '"';
                break;
            case '\\':
                m_scratch += '\\';
                break;
            case '/':
                m_scratch += '/';
                break;
            case 'b':
                m_scratch += '\b';
                break;
            case 'f':
                m_scratch += '\f';
                break;
            case 'n':
                m_scratch += '\n';
                break;
            case 'r':
                m_scratch += '\r';
                break;
            case 't':
                m_scratch += '\t';
                break;
            default:
                return false;
            }
        }
        return false;
    }

    bool array()
    {
        ++m_p;
        if (!m_handler.StartArray())
            return false;
        skip();
        rapidjson::SizeType count = 0;
        if (at(']')) {
            ++m_p;
            return m_handler.EndArray(count);
        }
        // Numbers, most of a large page's values, are read here, from a
        // pointer of the loop's own (the reader's is written back only
        // around a call that reads on).
        const char* p = m_p;
        const char* const end = m_end;
        for (;;) {
            // A number of one digit and the comma after it, most of the
            // elements of a page's byte arrays: the events the general
            // path below gives them, with fewer tests.
            if (end - p > 2 && digit(p[0]) && p[1] == ',') {
                if (!m_handler.Uint(uint32_t(p[0] - '0')))
                    return false;
                ++count;
                p += 2;
                if (space(*p)) {
                    while (p != end && space(*p))
                        ++p;
                }
                continue;
            }
            if (p == end)
                return false;
            if (digit(*p) || *p == '-') {
                bool minus = false;
                uint32_t v = 0;
                if (!read_number(p, end, minus, v)
                    || !(minus ? m_handler.Int(-int32_t(v)) : m_handler.Uint(v)))
                    return false;
            } else {
                m_p = p;
                if (!value())
                    return false;
                p = m_p;
            }
            ++count;
            // A page's own text has no space between its elements: the
            // separator is looked at first, whitespace only when it is not.
            if (p == end)
                return false;
            char c = *p++;
            if (space(c)) {
                while (p != end && space(*p))
                    ++p;
                if (p == end)
                    return false;
                c = *p++;
            }
            if (c == ']') {
                m_p = p;
                return m_handler.EndArray(count);
            }
            if (c != ',')
                return false;
            while (p != end && space(*p))
                ++p;
        }
    }

    bool object()
    {
        ++m_p;
        if (!m_handler.StartObject())
            return false;
        skip();
        rapidjson::SizeType count = 0;
        if (at('}')) {
            ++m_p;
            return m_handler.EndObject(count);
        }
        for (;;) {
            const char* key = nullptr;
            rapidjson::SizeType n = 0;
            if (!at('"') || !text(key, n) || !m_handler.Key(key, n, true))
                return false;
            skip();
            if (!at(':'))
                return false;
            ++m_p;
            skip();
            if (!value())
                return false;
            ++count;
            skip();
            if (m_p == m_end)
                return false;
            const char c = *m_p++;
            if (c == '}')
                return m_handler.EndObject(count);
            if (c != ',')
                return false;
            skip();
        }
    }

    const char* m_p;
    const char* m_end;
    Handler& m_handler;
    std::string m_scratch;
};

// The events of a request for read_flat_members: the root object's named
// members taken, every other member passed over; false (the text left to
// parse()) for a root that is no object, a named member that is no
// number, text or null, and nesting as deep as fast_document refuses.
class flat_reader : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, flat_reader>
{
public:
    flat_reader(flat_member* members, std::size_t count)
        : m_members(members)
        , m_count(count)
    {
    }

    bool Null() { return take(Json::nullValue); }
    bool Bool(bool) { return !named() && m_depth; }
    bool Int(int i) { return number(i); }
    bool Uint(unsigned u) { return number(u); }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
    bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
    bool String(const char* s, rapidjson::SizeType n, bool)
    {
        if (!take(Json::stringValue))
            return false;
        if (named())
            m_member->text.assign(s, n);
        return true;
    }
    bool StartObject() { return open(); }
    bool Key(const char* s, rapidjson::SizeType n, bool)
    {
        m_member = nullptr;
        if (m_depth != 1)
            return true;
        for (std::size_t i = 0; i < m_count; ++i) {
            const char* key = m_members[i].key;
            if (std::strlen(key) == n && std::memcmp(key, s, n) == 0)
                m_member = &m_members[i];
        }
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        --m_depth;
        return true;
    }
    bool StartArray() { return m_depth && open(); }
    bool EndArray(rapidjson::SizeType)
    {
        --m_depth;
        return true;
    }

private:
    // The value of a named member of the root object is read now.
    bool named() const { return m_depth == 1 && m_member; }
    bool open()
    {
        if (named() || m_depth >= kFastDepth)
            return false;
        ++m_depth;
        return true;
    }
    bool take(Json::ValueType type)
    {
        if (!m_depth)
            return false; // a scalar root: no object
        if (named()) {
            // A key given again: its earlier value is gone.
            m_member->type = type;
            m_member->number = 0;
            m_member->text.clear();
        }
        return true;
    }
    bool number(long long n)
    {
        if (!take(Json::intValue))
            return false;
        if (named())
            m_member->number = n;
        return true;
    }

    flat_member* m_members;
    std::size_t m_count;
    flat_member* m_member = nullptr; // the named member whose value comes next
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

inline Json::ValueType type_of(const rapidjson::Value* v)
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

namespace
{

// A value's number or boolean bits, by its type.
inline uint64_t word_of(const rapidjson::Value* v, Json::ValueType type)
{
    if (type == Json::intValue)
        return uint64_t(v->GetInt64());
    if (type == Json::uintValue)
        return v->GetUint64();
    if (type == Json::booleanValue)
        return v->GetBool();
    return 0;
}

} // namespace

fast_value::fast_value(const void* value, bool sorted)
    : m_value(value)
    , m_type(type_of(value_of(value)))
    , m_sorted(sorted)
    , m_word(word_of(value_of(value), m_type))
{
}

namespace
{

std::string_view name_of(const rapidjson::Value::Member& member)
{
    return std::string_view(member.name.GetString(), member.name.GetStringLength());
}

// The value of the member `key` of `object` (null when it has none): by
// halving when its keys are in order, else the first of that name.
const rapidjson::Value* member_value(const rapidjson::Value& object, const char* key, bool sorted)
{
    if (!sorted) {
        const auto it = object.FindMember(key);
        return it == object.MemberEnd() ? nullptr : &it->value;
    }
    const std::string_view wanted(key);
    const auto end = object.MemberEnd();
    const auto it = std::lower_bound(object.MemberBegin(), end, wanted,
        [](const rapidjson::Value::Member& member, std::string_view k) { return name_of(member) < k; });
    return it != end && name_of(*it) == wanted ? &it->value : nullptr;
}

} // namespace

bool fast_value::isMember(const char* key) const
{
    return m_type == Json::objectValue && member_value(*value_of(m_value), key, m_sorted);
}

fast_value fast_value::operator[](const char* key) const
{
    if (m_type != Json::objectValue)
        return fast_value();
    const rapidjson::Value* member = member_value(*value_of(m_value), key, m_sorted);
    return member ? fast_value(member, m_sorted) : fast_value();
}

void fast_value::elements(Json::ArrayIndex first, Json::ArrayIndex count, fast_value* out) const
{
    const rapidjson::Value* v = value_of(m_value);
    const Json::ArrayIndex size = m_type == Json::arrayValue ? v->Size() : 0;
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        const Json::ArrayIndex at = first + i;
        fast_value& e = out[i];
        if (at < size && at >= first) {
            // The constructor's work, in the loop.
            const rapidjson::Value* element = &(*v)[at];
            e.m_value = element;
            e.m_type = type_of(element);
            e.m_sorted = m_sorted;
            e.m_word = word_of(element, e.m_type);
        } else {
            e = fast_value();
        }
    }
}

namespace
{

// Copies the elements [first, first + count) of an array while each is a
// number of 0 to 2^32 - 1 (RapidJSON marks such a number so, whichever way
// it was read; no value of a document is a real), each narrowed to `Out`;
// returns how many were copied.
template <class Out>
Json::ArrayIndex copy_u32_elements(
    const rapidjson::Value* v, Json::ArrayIndex first, Json::ArrayIndex count, Out* out)
{
    if (first >= v->Size())
        return 0;
    const Json::ArrayIndex n = std::min<Json::ArrayIndex>(count, v->Size() - first);
    const rapidjson::Value* e = v->Begin() + first;
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        if (!e[i].IsUint())
            return i;
        out[i] = Out(e[i].GetUint());
    }
    return n;
}

} // namespace

Json::ArrayIndex fast_value::u32_elements(Json::ArrayIndex first, Json::ArrayIndex count, uint32_t* out) const
{
    return m_type == Json::arrayValue ? copy_u32_elements(value_of(m_value), first, count, out) : 0;
}

Json::ArrayIndex fast_value::u32_low_bytes(Json::ArrayIndex first, Json::ArrayIndex count, uint8_t* out) const
{
    return m_type == Json::arrayValue ? copy_u32_elements(value_of(m_value), first, count, out) : 0;
}

fast_value fast_value::operator[](Json::ArrayIndex index) const
{
    const rapidjson::Value* v = value_of(m_value);
    if (m_type != Json::arrayValue || index >= v->Size())
        return fast_value();
    return fast_value(&(*v)[index], m_sorted);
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
    std::optional<fast_dom> document;
    std::vector<std::string> keys; // document_builder's, for the document's life
    bool parsed = false;
    bool sorted = false; // every object's keys in order
};

fast_document::fast_document()
    : m_impl(std::make_unique<impl>())
{
}

fast_document::~fast_document() = default;

bool fast_document::parse(std::string_view text)
{
    return parse_text(text.data(), text.size(), false);
}

bool fast_document::parse_terminated(const char* text, std::size_t size)
{
    // A NUL inside the text would end it early for a reader that stops at
    // the first one: such a text is read to its size.
    return parse_text(text, size, !std::memchr(text, 0, size));
}

bool fast_document::parse_text(const char* text, std::size_t size, bool terminated)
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
    fast_dom& document = *m_impl->document;
    bool read = false;
    bool in_order = false;
    // The plain reader first; where it gives up (its events so far are
    // dropped with the document's stack), RapidJSON's reader from the start.
    auto plain = [&](fast_dom& d) {
        document_builder builder(d, m_impl->keys);
        read = plain_reader<document_builder>(text, size, builder).read();
        in_order = builder.keys_in_order();
        return read;
    };
    document.Populate(plain);
    if (!read) {
        auto full = [&](fast_dom& d) {
            document_builder builder(d, m_impl->keys);
            fast_reader reader;
            if (terminated) {
                rapidjson::StringStream stream(text);
                read = !reader.Parse<kFastFlags>(stream, builder).IsError();
            } else {
                rapidjson::MemoryStream stream(text, size);
                read = !reader.Parse<kFastFlags>(stream, builder).IsError();
            }
            in_order = builder.keys_in_order();
            return read;
        };
        document.Populate(full);
    }
    m_impl->parsed = read && (in_order || distinct_keys(document));
    m_impl->sorted = m_impl->parsed && in_order;
    if (!m_impl->parsed)
        document.SetNull();
    return m_impl->parsed;
}

fast_value fast_document::root() const
{
    return m_impl->parsed ? fast_value(&*m_impl->document, m_impl->sorted) : fast_value();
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

bool read_flat_members(std::string_view text, flat_member* members, std::size_t count)
{
    if (t_library_only)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        members[i].type = Json::nullValue;
        members[i].number = 0;
        members[i].text.clear();
    }
    flat_reader reader(members, count);
    return plain_reader<flat_reader>(text.data(), text.size(), reader).read();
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
