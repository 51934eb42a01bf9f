#include "common/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <json/reader.h>
#include <json/writer.h>
#include <memory>

namespace vljson
{

namespace
{

Json::CharReaderBuilder make_reader(syntax rules)
{
    Json::CharReaderBuilder b;
    if (rules == syntax::strict)
        Json::CharReaderBuilder::strictMode(&b.settings_);
    // Comments are dropped, never attached to values: no text written from
    // a parsed value ever carries them.
    b["collectComments"] = false;
    return b;
}

const Json::CharReaderBuilder& reader_builder(syntax rules)
{
    static const Json::CharReaderBuilder lenient = make_reader(syntax::lenient);
    static const Json::CharReaderBuilder strict = make_reader(syntax::strict);
    return rules == syntax::strict ? strict : lenient;
}

const Json::StreamWriterBuilder& compact_builder()
{
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["commentStyle"] = "None";
        b["indentation"] = "";
        return b;
    }();
    return builder;
}

const Json::StreamWriterBuilder& styled_builder()
{
    static const Json::StreamWriterBuilder builder;
    return builder;
}

// Length of the valid UTF-8 sequence at p (at most n bytes), 0 when none.
std::size_t sequence_length(const unsigned char* p, std::size_t n)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (c == 0xED)
            hi = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (n < length || p[1] < lo || p[1] > hi)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return length;
}

bool tree_is_valid(const Json::Value& v)
{
    if (v.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        v.getString(&begin, &end);
        return is_valid_utf8(std::string_view(begin, std::size_t(end - begin)));
    }
    if (v.isArray()) {
        for (const auto& e : v)
            if (!tree_is_valid(e))
                return false;
        return true;
    }
    if (v.isObject()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            const char* end = nullptr;
            const char* key = it.memberName(&end);
            if (!is_valid_utf8(std::string_view(key, std::size_t(end - key))) || !tree_is_valid(*it))
                return false;
        }
    }
    return true;
}

Json::Value tree_made_valid(const Json::Value& v)
{
    if (v.isString()) {
        const char* begin = nullptr;
        const char* end = nullptr;
        v.getString(&begin, &end);
        return Json::Value(valid_utf8(std::string_view(begin, std::size_t(end - begin))));
    }
    if (v.isArray()) {
        Json::Value out(Json::arrayValue);
        for (const auto& e : v)
            out.append(tree_made_valid(e));
        return out;
    }
    if (v.isObject()) {
        Json::Value out(Json::objectValue);
        for (auto it = v.begin(); it != v.end(); ++it) {
            const char* end = nullptr;
            const char* key = it.memberName(&end);
            out[valid_utf8(std::string_view(key, std::size_t(end - key)))] = tree_made_valid(*it);
        }
        return out;
    }
    return v;
}

std::string write_with(const Json::StreamWriterBuilder& builder, const Json::Value& value)
{
    // The JSON library escapes what it takes for UTF-8 and reads any other
    // byte as part of some character: a device name in another code page
    // would come out as unrelated characters. Invalid texts are made valid
    // first (rarely needed, so the copy is made only then).
    if (tree_is_valid(value))
        return Json::writeString(builder, value);
    return Json::writeString(builder, tree_made_valid(value));
}

const char* type_word(bool converting, const char* exact, const char* converted)
{
    return converting ? converted : exact;
}

} // namespace

bool parse(std::string_view text, Json::Value& out, syntax rules, std::string* errors)
{
    // A reader is made from its settings by name, which costs more than
    // reading a request of a few members: each thread keeps its own.
    thread_local std::unique_ptr<Json::CharReader> lenient;
    thread_local std::unique_ptr<Json::CharReader> strict;
    std::unique_ptr<Json::CharReader>& reader = rules == syntax::strict ? strict : lenient;
    try {
        if (!reader)
            reader.reset(reader_builder(rules).newCharReader());
        Json::Value parsed;
        std::string why;
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &why)) {
            if (errors)
                *errors = why;
            return false;
        }
        out.swap(parsed);
        return true;
    } catch (const std::exception& e) {
        // The JSON library throws instead of failing when the nesting limit
        // is reached; a reader stopped that way is not used again.
        reader.reset();
        if (errors)
            *errors = e.what();
        return false;
    }
}

bool parse(const char* text, Json::Value& out, syntax rules)
{
    return text && parse(std::string_view(text), out, rules);
}

bool parse_object(std::string_view text, Json::Value& out, syntax rules)
{
    Json::Value parsed;
    if (!parse(text, parsed, rules) || !parsed.isObject())
        return false;
    out.swap(parsed);
    return true;
}

std::string write_compact(const Json::Value& value)
{
    return write_with(compact_builder(), value);
}

std::string write_styled(const Json::Value& value)
{
    return write_with(styled_builder(), value);
}

std::string write_indented(const Json::Value& value, const char* indentation)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = indentation;
    return write_with(builder, value);
}

std::string write_fast(const Json::Value& value)
{
    std::string text;
    append_value(text, value);
    text += '\n';
    return text;
}

// ---- Compact text without a tree -------------------------------------------

namespace
{

void append_hex4(std::string& out, unsigned unit)
{
    static const char digits[] = "0123456789abcdef";
    const char escape[6] = { '\\', 'u', digits[(unit >> 12) & 0xF], digits[(unit >> 8) & 0xF],
        digits[(unit >> 4) & 0xF], digits[unit & 0xF] };
    out.append(escape, sizeof escape);
}

bool text_needs_escape(std::string_view text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\')
            return true;
    }
    return false;
}

// The value's text as append_value writes it, for a tree whose texts are
// all valid UTF-8.
void append_valid_tree(std::string& out, const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        out += "null";
        return;
    case Json::intValue:
        append_integer(out, value.asLargestInt());
        return;
    case Json::uintValue:
        append_unsigned(out, value.asLargestUInt());
        return;
    case Json::realValue:
        append_real(out, value.asDouble());
        return;
    case Json::booleanValue:
        out += value.asBool() ? "true" : "false";
        return;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.getString(&begin, &end))
            append_text(out, std::string_view(begin, std::size_t(end - begin)));
        return;
    }
    case Json::arrayValue: {
        // By index up to the size, as the JSON library writes it: an index
        // never set reads as null.
        const Json::ArrayIndex size = value.size();
        out += '[';
        for (Json::ArrayIndex i = 0; i < size; ++i) {
            if (i)
                out += ',';
            append_valid_tree(out, value[i]);
        }
        out += ']';
        return;
    }
    case Json::objectValue: {
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            const char* end = nullptr;
            const char* key = it.memberName(&end);
            append_text(out, std::string_view(key, std::size_t(end - key)));
            out += ':';
            append_valid_tree(out, *it);
        }
        out += '}';
        return;
    }
    }
}

} // namespace

void append_value(std::string& out, const Json::Value& value)
{
    // Texts that are not valid UTF-8 are rare: the tree is made valid (and
    // so its keys merged as write_compact merges them) only then.
    if (tree_is_valid(value))
        append_valid_tree(out, value);
    else
        append_valid_tree(out, tree_made_valid(value));
}

void append_text(std::string& out, std::string_view text)
{
    out += '"';
    if (!text_needs_escape(text)) {
        out.append(text.data(), text.size());
        out += '"';
        return;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20)
                    append_hex4(out, c);
                else
                    out += char(c);
            }
            ++i;
            continue;
        }
        // Every other character as \u escapes (two for one above U+FFFF), a
        // byte of no valid sequence as U+FFFD.
        const std::size_t length = sequence_length(p + i, n - i);
        if (!length) {
            append_hex4(out, 0xFFFD);
            ++i;
            continue;
        }
        unsigned code = c & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (p[i + k] & 0x3F);
        if (code >= 0x10000) {
            code -= 0x10000;
            append_hex4(out, 0xD800 + ((code >> 10) & 0x3FF));
            append_hex4(out, 0xDC00 + (code & 0x3FF));
        } else {
            append_hex4(out, code);
        }
        i += length;
    }
    out += '"';
}

// Digits are appended by count: an append of an iterator range goes
// through the string's general replace, a twentieth of writing a large page's
// answer.
void append_integer(std::string& out, long long value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, std::size_t(result.ptr - buffer));
}

void append_unsigned(std::string& out, unsigned long long value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, std::size_t(result.ptr - buffer));
}

namespace
{

// A byte's decimal digits, and how many: four bytes a copy.
struct byte_digits {
    char text[3];
    unsigned char size;
};

constexpr std::array<byte_digits, 256> make_byte_digits()
{
    std::array<byte_digits, 256> out {};
    for (unsigned v = 0; v < 256; ++v) {
        byte_digits& d = out[v];
        if (v >= 100) {
            d.text[0] = char('0' + v / 100);
            d.text[1] = char('0' + v / 10 % 10);
            d.text[2] = char('0' + v % 10);
            d.size = 3;
        } else if (v >= 10) {
            d.text[0] = char('0' + v / 10);
            d.text[1] = char('0' + v % 10);
            d.size = 2;
        } else {
            d.text[0] = char('0' + v);
            d.size = 1;
        }
    }
    return out;
}

constexpr std::array<byte_digits, 256> kByteDigits = make_byte_digits();
static_assert(sizeof(byte_digits) == 4, "a byte's digits copy as one word");

} // namespace

void append_byte_array(std::string& out, const unsigned char* bytes, std::size_t count, std::size_t stride)
{
    // Through a buffer: one append per batch rather than one per number.
    char buffer[512];
    char* at = buffer;
    *at++ = '[';
    for (std::size_t i = 0; i < count; ++i) {
        // Room for a comma, four bytes of copy and the closing bracket.
        if (buffer + sizeof buffer - at < 8) {
            out.append(buffer, std::size_t(at - buffer));
            at = buffer;
        }
        const byte_digits& d = kByteDigits[bytes[stride * i]];
        *at = ',';
        at += i != 0;
        std::memcpy(at, &d, sizeof d);
        at += d.size;
    }
    *at++ = ']';
    out.append(buffer, std::size_t(at - buffer));
}

void append_real(std::string& out, double value)
{
    // The JSON library's form: no special words for what JSON cannot say,
    // 17 significant digits, and a whole number keeps a ".0" to stay a real.
    if (std::isnan(value)) {
        out += "null";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-1e+9999" : "1e+9999";
        return;
    }
    char buffer[40];
    const int length = std::snprintf(buffer, sizeof buffer, "%.17g", value);
    if (length <= 0 || std::size_t(length) >= sizeof buffer)
        return;
    std::string_view digits(buffer, std::size_t(length));
    out.append(digits.data(), digits.size());
    if (digits.find('.') == std::string_view::npos && digits.find('e') == std::string_view::npos)
        out += ".0";
}

std::string& object_text::member(std::string_view key)
{
    if (!m_members.empty())
        m_members.back().end = m_values.size();
    else if (m_members.capacity() == 0)
        m_members.reserve(16); // one allocation for a record's object, not one per doubling
    m_members.push_back(entry { std::string(key), m_values.size(), std::string::npos });
    return m_values;
}

void object_text::write_to(std::string& out)
{
    if (m_members.empty()) {
        out += "{}";
        return;
    }
    m_members.back().end = m_values.size();
    // Sorted as the JSON library's map sorts keys (bytes, then length); of
    // equal keys the last given stays. The members stay where they are: an
    // order of their indices is sorted in place (equal keys by the order
    // they were given in), and none at all when they came in order, as a
    // page's fields mostly do.
    const std::size_t n = m_members.size();
    uint32_t fixed[64];
    std::vector<uint32_t> more;
    uint32_t* order = fixed;
    if (n > sizeof fixed / sizeof fixed[0]) {
        more.resize(n);
        order = more.data();
    }
    for (std::size_t k = 0; k < n; ++k)
        order[k] = uint32_t(k);
    const auto before = [this](uint32_t a, uint32_t b) {
        const std::string_view x(m_members[a].key), y(m_members[b].key);
        return x < y || (x == y && a < b);
    };
    if (!std::is_sorted(order, order + n, before))
        std::sort(order, order + n, before);
    std::size_t size = out.size() + m_values.size() + 2;
    for (const entry& e : m_members)
        size += e.key.size() + 4;
    out.reserve(size);
    out += '{';
    bool first = true;
    for (std::size_t k = 0; k < n; ++k) {
        const entry& e = m_members[order[k]];
        if (k + 1 < n && m_members[order[k + 1]].key == e.key)
            continue;
        if (!first)
            out += ',';
        first = false;
        append_text(out, e.key);
        out += ':';
        out.append(m_values, e.begin, e.end - e.begin);
    }
    out += '}';
    m_members.clear();
    m_values.clear();
}

bool is_valid_utf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_length(p + i, bytes.size() - i);
        if (!n)
            return false;
        i += n;
    }
    return true;
}

std::string valid_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequence_length(p + i, bytes.size() - i);
        if (n) {
            out.append(bytes.data() + i, n);
            i += n;
        } else {
            out.append("\xEF\xBF\xBD"); // U+FFFD
            ++i;
        }
    }
    return out;
}

namespace
{
thread_local key_log* t_key_log = nullptr;
} // namespace

key_log::key_log()
    : m_outer(t_key_log)
{
    t_key_log = this;
}

key_log::~key_log()
{
    t_key_log = m_outer;
}

const Json::Value& member(const Json::Value& object, const char* key)
{
    static const Json::Value null_value;
    if (t_key_log)
        t_key_log->m_keys.emplace_back(key);
    if (!object.isObject())
        return null_value;
    const Json::Value* found = object.find(key, key + std::strlen(key));
    return found ? *found : null_value;
}

bool has(const Json::Value& object, const char* key)
{
    return !member(object, key).isNull();
}

bool is_member(const Json::Value& object, const char* key)
{
    // Looked up through member(), so that a key log sees the key.
    member(object, key);
    return object.isObject() && object.isMember(key);
}

// ---- reader -------------------------------------------------------------

reader::reader(const Json::Value& object, policy rules, std::string where)
    : m_object(object)
    , m_policy(rules)
    , m_where(std::move(where))
{
}

const Json::Value* reader::get(const char* key) const
{
    const Json::Value& v = member(m_object, key);
    return v.isNull() ? nullptr : &v;
}

bool reader::fail(const char* key, const std::string& what)
{
    if (m_ok)
        m_error = m_where + key + " must be " + what;
    m_ok = false;
    return false;
}

bool reader::mismatch(const char* key, const std::string& what)
{
    m_found = false;
    if (m_policy == policy::convert_or_absent || m_policy == policy::exact_or_absent)
        return true;
    return fail(key, what);
}

bool reader::read(const char* key, std::string& out)
{
    m_found = false;
    const Json::Value* v = get(key);
    if (!v)
        return true;
    if (v->isString() || (converts() && !v->isObject() && !v->isArray())) {
        out = v->asString(); // numbers in decimal, booleans "true" or "false"
        m_found = true;
        return true;
    }
    return mismatch(key, "a text");
}

bool reader::read(const char* key, bool& out)
{
    m_found = false;
    const Json::Value* v = get(key);
    if (!v)
        return true;
    if (v->isBool()) {
        out = v->asBool();
        m_found = true;
        return true;
    }
    if (converts() && v->isNumeric()) {
        out = v->asDouble() != 0.0;
        m_found = true;
        return true;
    }
    return mismatch(key, type_word(converts(), "true or false", "a flag"));
}

bool reader::read_integer(const char* key, long long& out, long long lo, long long hi)
{
    m_found = false;
    const Json::Value* v = get(key);
    if (!v)
        return true;
    const std::string what = "an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
    long long value = 0;
    if (v->isBool() && converts()) {
        value = v->asBool() ? 1 : 0;
    } else if (v->isInt64()) {
        value = v->asInt64();
    } else if (v->isUInt64()) {
        return mismatch(key, what); // above every range a long long holds
    } else if (v->isDouble()) {
        const double d = v->asDouble();
        // Whole numbers always; under convert any real, cut toward zero.
        if (!std::isfinite(d) || (!converts() && d != std::floor(d)) || d < double(lo) || d > double(hi))
            return mismatch(key, what);
        value = static_cast<long long>(d);
    } else {
        return mismatch(key, what);
    }
    if (value < lo || value > hi)
        return mismatch(key, what);
    out = value;
    m_found = true;
    return true;
}

bool reader::read_clamped(const char* key, std::int32_t& out, std::int32_t lo, std::int32_t hi)
{
    m_found = false;
    const Json::Value* v = get(key);
    if (!v)
        return true;
    double d = 0;
    if (v->isNumeric())
        d = v->asDouble();
    else if (v->isBool() && converts())
        d = v->asBool() ? 1 : 0;
    else
        return mismatch(key, "a number");
    if (v->isInt64())
        out = static_cast<std::int32_t>(std::min<long long>(std::max<long long>(v->asInt64(), lo), hi));
    else if (!(d > lo)) // NaN as well
        out = lo;
    else if (d >= hi)
        out = hi;
    else
        out = static_cast<std::int32_t>(d);
    m_found = true;
    return true;
}

} // namespace vljson
