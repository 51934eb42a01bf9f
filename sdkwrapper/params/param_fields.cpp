#include "params/param_fields.h"

#include "common/json.h"
#include "common/json_fast.h"
#include "params/param_values.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace vlparam
{

namespace
{

size_t value_size(kind k)
{
    switch (k) {
    case kind::u8:
        return 1;
    case kind::u16:
    case kind::s16:
        return 2;
    case kind::u32:
    case kind::i32:
    case kind::mask32:
    case kind::ip4:
        return 4;
    case kind::u64:
        return 8;
    default:
        return 0;
    }
}

// The bytes one element of the field takes.
size_t element_size(const field& f)
{
    switch (f.type) {
    case kind::text:
        return f.width;
    case kind::bits:
        return (size_t(f.shift) + f.width + 7) / 8;
    case kind::object:
        return f.count ? f.width : 0;
    case kind::day_pattern:
        return size_t(kSlotsPerDay) * f.width;
    default:
        return value_size(f.type);
    }
}

// A day pattern's slots are bytes, 16-bit or 32-bit words, its bit one of
// theirs; it has days and both keys.
bool pattern_shape(const field& f)
{
    return (f.width == 1 || f.width == 2 || f.width == 4) && f.shift < 8 * f.width && f.count && f.lo_key
        && f.hi_key;
}

bool inside(const field& f, size_t size)
{
    const size_t n = f.count ? f.count : 1;
    const size_t each = element_size(f);
    const size_t stride = f.type == kind::object && f.count ? f.width : each;
    if (f.type == kind::object && !f.members)
        return false;
    if (f.type == kind::bits && (f.width == 0 || f.width > 32 || size_t(f.shift) + f.width > 64))
        return false;
    if (f.type == kind::day_pattern && !pattern_shape(f))
        return false;
    return f.offset <= size && each <= size - f.offset && stride * (n - 1) <= size - f.offset - each;
}

uint64_t get_le(const uint8_t* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

void put_le(uint8_t* p, size_t n, uint64_t v)
{
    for (size_t i = 0; i < n; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Whether a field's bytes up to its NUL are text (text_read).
bool holds_text(std::string_view t)
{
    if (t.empty())
        return false;
    const auto first = static_cast<unsigned char>(t[0]);
    if (first < 0x20 || first == 0x7F)
        return false;
    return first < 0x80 || vljson::is_valid_utf8(t);
}

// Whether `given`, a set's text, is what the field at `p` answers: the
// field's bytes as they are, or as the answer writes bytes that are no
// UTF-8.
bool answers_as(const uint8_t* p, const field& f, const std::string& given)
{
    const std::string_view answered = field_text(p, f);
    if (given == answered)
        return true;
    return !vljson::is_valid_utf8(answered) && given == vljson::valid_utf8(answered);
}

// A text that fits the field (text_capacity, checked by the caller): the
// field cleared, then the text copied.
void write_text_field(uint8_t* p, const field& f, const std::string& t)
{
    std::memset(p, 0, f.width);
    std::memcpy(p, t.data(), std::min<size_t>(t.size(), f.width));
}

Json::Value element_json(const uint8_t* p, const field& f, size_t avail)
{
    switch (f.type) {
    case kind::u8:
        return Json::UInt(p[0]);
    case kind::u16:
        return Json::UInt(get_le(p, 2));
    case kind::s16:
        return Json::Int(int16_t(get_le(p, 2)));
    case kind::u32:
    case kind::mask32:
        return Json::UInt(get_le(p, 4));
    case kind::i32:
        return Json::Int(int32_t(uint32_t(get_le(p, 4))));
    case kind::u64:
        return Json::UInt64(get_le(p, 8));
    case kind::text:
        return std::string(field_text(p, f));
    case kind::ip4: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
        return buf;
    }
    case kind::bits: {
        const uint64_t word = get_le(p, element_size(f));
        const uint64_t mask = f.width >= 64 ? ~0ULL : (1ULL << f.width) - 1;
        return Json::UInt(uint32_t((word >> f.shift) & mask));
    }
    case kind::object: {
        Json::Value o(Json::objectValue);
        record_to_json(p, avail, *f.members, o);
        return o;
    }
    case kind::day_pattern: {
        uint64_t v = 0;
        for (uint32_t j = 0; j < kSlotsPerDay; ++j)
            v |= (get_le(p + size_t(j) * f.width, f.width) >> f.shift & 1u) << j;
        Json::Value day(Json::objectValue);
        day[f.lo_key] = Json::UInt(uint32_t(v));
        day[f.hi_key] = Json::UInt(uint32_t(v >> 32));
        return day;
    }
    }
    return Json::Value();
}

// The text of element_json's value, appended to `out`.
void append_field_element(std::string& out, const uint8_t* p, const field& f, size_t avail)
{
    switch (f.type) {
    case kind::u8:
        vljson::append_unsigned(out, p[0]);
        return;
    case kind::u16:
        vljson::append_unsigned(out, get_le(p, 2));
        return;
    case kind::s16:
        vljson::append_integer(out, int16_t(get_le(p, 2)));
        return;
    case kind::u32:
    case kind::mask32:
        vljson::append_unsigned(out, get_le(p, 4));
        return;
    case kind::i32:
        vljson::append_integer(out, int32_t(uint32_t(get_le(p, 4))));
        return;
    case kind::u64:
        vljson::append_unsigned(out, get_le(p, 8));
        return;
    case kind::text:
        vljson::append_text(out, field_text(p, f));
        return;
    case kind::ip4: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
        vljson::append_text(out, buf);
        return;
    }
    case kind::bits: {
        const uint64_t word = get_le(p, element_size(f));
        const uint64_t mask = f.width >= 64 ? ~0ULL : (1ULL << f.width) - 1;
        vljson::append_unsigned(out, uint32_t((word >> f.shift) & mask));
        return;
    }
    case kind::object: {
        vljson::object_text o;
        record_to_text(p, avail, *f.members, o);
        o.write_to(out);
        return;
    }
    case kind::day_pattern: {
        uint64_t v = 0;
        for (uint32_t j = 0; j < kSlotsPerDay; ++j)
            v |= (get_le(p + size_t(j) * f.width, f.width) >> f.shift & 1u) << j;
        vljson::object_text day;
        vljson::append_unsigned(day.member(f.lo_key), uint32_t(v));
        vljson::append_unsigned(day.member(f.hi_key), uint32_t(v >> 32));
        day.write_to(out);
        return;
    }
    }
    out += "null";
}

// The kinds append_field_element writes as a whole number.
bool integer_kind(kind k)
{
    switch (k) {
    case kind::u8:
    case kind::u16:
    case kind::s16:
    case kind::u32:
    case kind::mask32:
    case kind::i32:
    case kind::u64:
        return true;
    default:
        return false;
    }
}

// append_field_element's text of an element of such a kind, written at
// `at` (room for 21 bytes); the end of what it wrote.
char* integer_text(char* at, const uint8_t* p, kind type)
{
    char* const end = at + 21;
    switch (type) {
    case kind::u8:
        return std::to_chars(at, end, p[0]).ptr;
    case kind::u16:
        return std::to_chars(at, end, get_le(p, 2)).ptr;
    case kind::s16:
        return std::to_chars(at, end, int16_t(get_le(p, 2))).ptr;
    case kind::u32:
    case kind::mask32:
        return std::to_chars(at, end, get_le(p, 4)).ptr;
    case kind::i32:
        return std::to_chars(at, end, int32_t(uint32_t(get_le(p, 4)))).ptr;
    default:
        return std::to_chars(at, end, get_le(p, 8)).ptr;
    }
}

// A plain array of whole numbers (most of a large answer: four arrays of
// 256 in each of 808's elements) as array_text and append_field_element
// write it, through a buffer: one append per batch rather than one per
// number and comma.
void append_integer_array(std::string& out, const uint8_t* p, size_t stride, const field& f)
{
    if (f.type == kind::u8) {
        vljson::append_byte_array(out, p, f.count, stride);
        return;
    }
    char buffer[1024];
    char* at = buffer;
    *at++ = '[';
    for (uint32_t i = 0; i < f.count; ++i) {
        // Room for a comma, 21 bytes of number and the closing bracket.
        if (buffer + sizeof buffer - at < 24) {
            out.append(buffer, size_t(at - buffer));
            at = buffer;
        }
        if (i)
            *at++ = ',';
        at = integer_text(at, p + stride * i, f.type);
    }
    *at++ = ']';
    out.append(buffer, size_t(at - buffer));
}

// Bit j of `v` into slot j of the day at `p`, as the field's slots say.
void pattern_to_slots(uint64_t v, uint8_t* p, const field& f)
{
    const uint64_t bit = 1ULL << f.shift;
    for (uint32_t j = 0; j < kSlotsPerDay; ++j) {
        uint8_t* slot = p + size_t(j) * f.width;
        const uint64_t on = (v >> j & 1u) ? bit : 0;
        uint64_t word = get_le(slot, f.width);
        switch (f.slots) {
        case slot_write::bit_only:
            word = (word & ~bit) | on;
            break;
        case slot_write::alone:
            word = on;
            break;
        case slot_write::add:
            word |= on;
            break;
        }
        put_le(slot, f.width, word);
    }
}

// A value of the tree held by reference, a value read in place by copy
// (a view).
template <class V>
using value_ref = std::conditional_t<std::is_same_v<V, Json::Value>, const Json::Value&, V>;

template <class V> value_ref<V> null_of()
{
    if constexpr (std::is_same_v<V, Json::Value>)
        return Json::Value::nullSingleton();
    else
        return V();
}

// The member `key` of `in` (null when `in` has none) and whether it has
// it; a value read in place is looked up once.
template <class V> value_ref<V> find_member(const V& in, const char* key, bool& present)
{
    if constexpr (std::is_same_v<V, Json::Value>) {
        present = in.isObject() && in.isMember(key);
        return present ? in[key] : null_of<V>();
    } else {
        V v = in[key];
        present = v.found();
        return v;
    }
}

template <class V> value_ref<V> member_of(const V& o, const char* key)
{
    bool present = false;
    return find_member(o, key, present);
}

template <class V> value_ref<V> entry_of(const V& a, uint32_t i)
{
    return a.isArray() && i < a.size() ? a[Json::ArrayIndex(i)] : null_of<V>();
}

// The days of a pattern from the element `in` (nested: the array `nested`
// under the field's key; flat: the arrays under its two keys).
template <class V> bool pattern_from_json(const V& in, const V& nested, uint8_t* p, const field& f)
{
    const bool flat = f.form == array_form::flat;
    const V& lows = flat ? member_of(in, f.lo_key) : null_of<V>();
    const V& highs = flat ? member_of(in, f.hi_key) : null_of<V>();
    const V& days = flat ? null_of<V>() : nested;
    for (const V* a : { &days, &lows, &highs }) {
        if (!a->isNull() && !a->isArray())
            return false;
    }
    const size_t day_size = element_size(f);
    for (uint32_t d = 0; d < f.count; ++d) {
        uint32_t low = 0, high = 0;
        if (flat) {
            if (!read_mask32(entry_of(lows, d), low) || !read_mask32(entry_of(highs, d), high))
                return false;
        } else {
            const V& day = entry_of(days, d);
            if (!day.isNull() && !day.isObject())
                return false;
            if (!read_mask32(member_of(day, f.lo_key), low) || !read_mask32(member_of(day, f.hi_key), high))
                return false;
        }
        pattern_to_slots(uint64_t(high) << 32 | low, p + d * day_size, f);
    }
    return true;
}

bool parse_ip4(const std::string& t, uint8_t out[4])
{
    if (t.empty()) {
        std::memset(out, 0, 4);
        return true;
    }
    unsigned a[4];
    char tail = 0;
    if (std::sscanf(t.c_str(), "%3u.%3u.%3u.%3u%c", &a[0], &a[1], &a[2], &a[3], &tail) != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        if (a[i] > 255)
            return false;
        out[i] = uint8_t(a[i]);
    }
    return true;
}

template <class V>
bool record_from(const V& in, uint8_t* record, size_t size, const field_table& table, const uint8_t* kept);

// One element of field `f` from `v` into `p`; `kept` is the element as the
// device's last query left it, when the set writes into another record
// (json_to_record).
template <class V>
bool element_from_json(const V& v, uint8_t* p, const field& f, size_t avail, const uint8_t* kept)
{
    switch (f.type) {
    case kind::u8:
    case kind::u16:
    case kind::s16:
    case kind::u32:
    case kind::i32: {
        uint32_t n = 0;
        if (!read_u32(v, n))
            return false;
        put_le(p, value_size(f.type), n);
        return true;
    }
    case kind::mask32: {
        uint32_t n = 0;
        if (!read_mask32(v, n))
            return false;
        put_le(p, 4, n);
        return true;
    }
    case kind::u64: {
        uint64_t n = 0;
        if (!read_u64(v, n))
            return false;
        put_le(p, 8, n);
        return true;
    }
    case kind::text: {
        std::string t;
        if (!read_text(v, t))
            return false;
        // The device's own text passed back stays as the device has it.
        const uint8_t* own = kept ? kept : p;
        if (v.isString() && answers_as(own, f, t)) {
            if (own != p)
                std::memcpy(p, own, f.width);
            return true;
        }
        if (t.size() > text_capacity(f))
            return false;
        write_text_field(p, f, t);
        return true;
    }
    case kind::ip4: {
        std::string t;
        uint8_t octets[4];
        if (!read_text(v, t) || !parse_ip4(t, octets))
            return false;
        std::memcpy(p, octets, 4);
        return true;
    }
    case kind::bits: {
        uint32_t n = 0;
        if (!read_u32(v, n))
            return false;
        const size_t bytes = element_size(f);
        const uint64_t mask = ((f.width >= 64 ? ~0ULL : (1ULL << f.width) - 1)) << f.shift;
        const uint64_t word = get_le(p, bytes);
        put_le(p, bytes, (word & ~mask) | ((uint64_t(n) << f.shift) & mask));
        return true;
    }
    case kind::object:
        return record_from(v, p, avail, *f.members, kept);
    case kind::day_pattern:
        break; // the days are written by pattern_from_json
    }
    return false;
}

// The kinds element_from_json reads as one 32-bit word.
bool word_kind(kind k)
{
    return k == kind::u8 || k == kind::u16 || k == kind::s16 || k == kind::u32 || k == kind::i32;
}

// Element i of an array (null beyond its end).
template <class V> value_ref<V> entry_in(const V& arr, Json::ArrayIndex i)
{
    // A value read in place beyond its array's end is null already.
    if constexpr (std::is_same_v<V, Json::Value>) {
        if (i >= arr.size())
            return null_of<V>();
    }
    return arr[i];
}

// The JSON of an array element, as the field's form carries it.
template <class V> value_ref<V> array_element(const V& arr, Json::ArrayIndex i, const field& f, bool& ok)
{
    ok = true;
    // A short array: the rest reads as missing.
    const V& e = entry_in(arr, i);
    if (f.form == array_form::plain)
        return e;
    if (e.isNull())
        return null_of<V>();
    if (!e.isObject()) {
        ok = false;
        return null_of<V>();
    }
    return e["item"];
}

template <class V>
bool record_from(const V& in, uint8_t* record, size_t size, const field_table& table, const uint8_t* kept)
{
    if (!in.isObject() && !in.isNull())
        return false;
    for (size_t k = 0; k < table.count; ++k) {
        const field& f = table.fields[k];
        if (f.set == set_rule::query_only || !inside(f, size))
            continue;
        const char* key = f.set == set_rule::other_key && f.set_key ? f.set_key : f.key;
        // Reading a member of null gives null; isMember on null is false.
        bool present = false;
        const V& v = find_member(in, key, present);
        if (f.set == set_rule::if_present && !present)
            continue;
        if (f.set == set_rule::if_set && v.isNull())
            continue;
        uint8_t* p = record + f.offset;
        const uint8_t* kept_p = kept ? kept + f.offset : nullptr;
        if (f.type == kind::day_pattern) {
            if (!pattern_from_json(in, v, p, f))
                return false;
            continue;
        }
        const size_t avail = f.count ? f.width : size - f.offset;
        if (!f.count) {
            if (!element_from_json(v, p, f, avail, kept_p))
                return false;
            continue;
        }
        if (!v.isNull() && !v.isArray())
            return false;
        const size_t stride = f.type == kind::object ? f.width : element_size(f);
        if (f.form == array_form::plain && word_kind(f.type)) {
            // An array of numbers, most of a large page: element_from_json's
            // case for them, its choice made once for the whole array.
            const size_t bytes = value_size(f.type);
            if constexpr (std::is_same_v<V, vljson::fast_value>) {
                // A byte array (most of a large page) read straight into
                // the record, up to the first element that does not read.
                if (bytes == 1 && stride == 1) {
                    if (read_u32_bytes(v, 0, f.count, p) < f.count)
                        return false;
                    continue;
                }
                // A batch of elements per call: the same reads, the same
                // bytes written up to the first that does not read.
                constexpr uint32_t kBatch = 256;
                uint32_t words[kBatch];
                for (uint32_t at = 0; at < f.count; at += kBatch) {
                    const uint32_t n = std::min(kBatch, f.count - at);
                    const uint32_t good = read_u32_elements(v, at, n, words);
                    for (uint32_t i = 0; i < good; ++i)
                        put_le(p + stride * (at + i), bytes, words[i]);
                    if (good < n)
                        return false;
                }
            } else {
                for (uint32_t i = 0; i < f.count; ++i) {
                    uint32_t n = 0;
                    if (!read_u32(v.isArray() ? entry_in(v, i) : null_of<V>(), n))
                        return false;
                    put_le(p + stride * i, bytes, n);
                }
            }
            continue;
        }
        for (uint32_t i = 0; i < f.count; ++i) {
            bool ok = true;
            const V& e = v.isArray() ? array_element(v, i, f, ok) : null_of<V>();
            if (!ok
                || !element_from_json(e, p + stride * i, f, avail, kept_p ? kept_p + stride * i : nullptr))
                return false;
        }
    }
    return true;
}

} // namespace

void record_to_json(const uint8_t* record, size_t size, const field_table& table, Json::Value& out)
{
    for (size_t k = 0; k < table.count; ++k) {
        const field& f = table.fields[k];
        if (f.set == set_rule::set_only || !inside(f, size))
            continue;
        const uint8_t* p = record + f.offset;
        const size_t avail = f.count ? f.width : size - f.offset;
        if (!f.count) {
            out[f.key] = element_json(p, f, avail);
            continue;
        }
        Json::Value arr(Json::arrayValue);
        const size_t stride = f.type == kind::object ? f.width : element_size(f);
        for (uint32_t i = 0; i < f.count; ++i) {
            Json::Value e = element_json(p + stride * i, f, avail);
            if (f.form == array_form::item) {
                Json::Value item(Json::objectValue);
                item["item"] = std::move(e);
                arr.append(std::move(item));
            } else {
                arr.append(std::move(e));
            }
        }
        out[f.key] = std::move(arr);
    }
}

void record_to_text(const uint8_t* record, size_t size, const field_table& table, vljson::object_text& out)
{
    for (size_t k = 0; k < table.count; ++k) {
        const field& f = table.fields[k];
        if (f.set == set_rule::set_only || !inside(f, size))
            continue;
        const uint8_t* p = record + f.offset;
        const size_t avail = f.count ? f.width : size - f.offset;
        std::string& text = out.member(f.key);
        if (!f.count) {
            append_field_element(text, p, f, avail);
            continue;
        }
        const size_t stride = f.type == kind::object ? f.width : element_size(f);
        if (f.form == array_form::plain && integer_kind(f.type)) {
            append_integer_array(text, p, stride, f);
            continue;
        }
        vljson::array_text arr(text);
        for (uint32_t i = 0; i < f.count; ++i) {
            std::string& e = arr.next();
            if (f.form == array_form::item) {
                e += "{\"item\":";
                append_field_element(e, p + stride * i, f, avail);
                e += '}';
            } else {
                append_field_element(e, p + stride * i, f, avail);
            }
        }
        arr.close();
    }
}

std::string_view field_text(const uint8_t* p, const field& f)
{
    size_t n = 0;
    while (n < f.width && p[n])
        ++n;
    const std::string_view t(reinterpret_cast<const char*>(p), n);
    switch (f.read) {
    case text_read::to_nul:
        return t;
    case text_read::text_only:
        return holds_text(t) ? t : std::string_view();
    case text_read::ended_text_only:
        return n < f.width && holds_text(t) ? t : std::string_view();
    }
    return t;
}

bool json_to_record(
    const Json::Value& in, uint8_t* record, size_t size, const field_table& table, const uint8_t* kept)
{
    return record_from(in, record, size, table, kept);
}

bool json_to_record(
    const vljson::fast_value& in, uint8_t* record, size_t size, const field_table& table, const uint8_t* kept)
{
    return record_from(in, record, size, table, kept);
}

bool fits(const field_table& table, size_t size)
{
    for (size_t k = 0; k < table.count; ++k) {
        const field& f = table.fields[k];
        if (!inside(f, size))
            return false;
        if (f.type == kind::object) {
            if (!f.members)
                return false;
            const size_t each = f.count ? f.width : size - f.offset;
            if (!fits(*f.members, each))
                return false;
        }
    }
    return true;
}

} // namespace vlparam
