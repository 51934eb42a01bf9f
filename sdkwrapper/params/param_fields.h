#pragma once
// The field work of the parameter classes, driven by tables: each class
// lists the fields of its record (JSON key, byte offset, kind, width or
// count, and the rules for answering and for writing back), and one engine
// turns a record into a JSON object and a JSON object back into the record.
// A class's exceptions to the table go into its hooks (CParamRecords.h).
//
// Records are little-endian; fields that do not lie wholly inside the
// record are skipped (fits() lets a test prove a table against its size).
#include <array>
#include <cstddef>
#include <cstdint>
#include <json/value.h>
#include <string>
#include <string_view>

namespace vljson
{
class object_text;
class fast_value;
} // namespace vljson

namespace vlparam
{

enum class kind : uint8_t {
    u8, // a byte, answered unsigned
    u16,
    s16,
    u32,
    i32,
    mask32, // a channel mask word: any number written, truncated through int64
    u64,
    text, // `width` bytes, read and written by the field's text rules
    ip4, // four octets answered as "a.b.c.d", the first octet first
    bits, // `width` bits from bit `shift` of the little-endian bytes at offset
    object, // a nested object of `members`; with a count, `width` bytes apart
    day_pattern, // one bit of each half-hour slot of a day, per day (day_pattern() below)
};

// Fields with a count are arrays: of plain values, or of {"item": value}.
// `flat` is for day patterns only: see day_pattern().
enum class array_form : uint8_t { plain, item, flat };

// How a set puts a day pattern's bit into its slots.
enum class slot_write : uint8_t {
    bit_only, // only the field's bit changes; every other bit of the slot stays
    alone, // the slot becomes the field's bit alone, every other bit cleared
    add, // a set bit is added, nothing is cleared (after a row that cleared it)
};

// The half-hour slots of a day.
constexpr uint32_t kSlotsPerDay = 48;

// How a text field is answered. A field holds text when its bytes up to the
// NUL are not empty, do not begin with a control byte (below 0x20, or
// 0x7F) and are valid UTF-8, in whatever script; a field that begins with
// printable ASCII is text too (a name a device keeps in its own code page,
// answered with U+FFFD for each byte that is no UTF-8). Any other field
// (left empty, or binary, such as erased 0xFF bytes) is no text.
enum class text_read : uint8_t {
    to_nul, // the bytes before the first NUL within the width
    text_only, // as to_nul, empty when the field holds no text
    ended_text_only, // as text_only, empty too when the text fills the width (no NUL ends it)
};

// How a set writes a text: the field cleared, then the text copied. A text
// longer than the field takes (text_capacity) is refused, and with it the
// whole set: cut short, or left out, it would change the device otherwise
// than asked while the set answers success. A text holding a NUL is
// refused too (read_text, param_values.h).
//
// A text the set gives that equals what the field answers (the device's
// bytes as they stand, as text_read reads them; U+FFFD where they are no
// UTF-8) is the device's own passed back: its bytes stay as they are,
// neither rewritten as UTF-8 nor held to the width, so a page's answer
// set back with one other value changed leaves every text as the device
// had it.
enum class text_write : uint8_t {
    clear_copy, // at most width bytes: a text of the full width has no NUL
    with_nul, // at most width - 1 bytes: the field always keeps its NUL
};

enum class set_rule : uint8_t {
    always, // a missing key writes 0 (or the empty text)
    if_present, // a missing key leaves the field as it is
    if_set, // a missing key or null leaves the field as it is
    query_only, // answered, never written
    set_only, // written, never answered
    other_key, // written from `set_key`
};

struct field_table;

struct field {
    const char* key;
    uint32_t offset;
    kind type;
    uint32_t width = 0; // text: bytes; bits: bits; object array: the stride
    uint32_t count = 0; // 0: one value; n: an array of n values
    set_rule set = set_rule::always;
    const char* set_key = nullptr;
    text_read read = text_read::to_nul;
    text_write write = text_write::clear_copy;
    uint8_t shift = 0; // bits
    array_form form = array_form::plain;
    const field_table* members = nullptr; // object
    // Day patterns: the keys of a day's low and high part, and how a set
    // writes the slots.
    const char* lo_key = nullptr;
    const char* hi_key = nullptr;
    slot_write slots = slot_write::bit_only;
};

struct field_table {
    const field* fields;
    size_t count;
};

template <size_t N> constexpr field_table table_of(const field (&fields)[N])
{
    return { fields, N };
}
template <size_t N> constexpr field_table table_of(const std::array<field, N>& fields)
{
    return { fields.data(), N };
}

// Rows shared by several records are written once as a function of their
// offset, returning std::array, and put together with the record's own.
template <size_t A, size_t B>
constexpr std::array<field, A + B> join(const std::array<field, A>& a, const std::array<field, B>& b)
{
    std::array<field, A + B> out {};
    for (size_t i = 0; i < A; ++i)
        out[i] = a[i];
    for (size_t i = 0; i < B; ++i)
        out[A + i] = b[i];
    return out;
}

// Table builders, so that a row reads as what it is.
constexpr field num(const char* key, uint32_t offset, kind type, set_rule set = set_rule::always)
{
    field f { key, offset, type };
    f.set = set;
    return f;
}
constexpr field array(const char* key, uint32_t offset, kind type, uint32_t count,
    array_form form = array_form::plain, set_rule set = set_rule::always)
{
    field f { key, offset, type };
    f.count = count;
    f.form = form;
    f.set = set;
    return f;
}
constexpr field text(const char* key, uint32_t offset, uint32_t width, text_read read = text_read::to_nul,
    text_write write = text_write::clear_copy, set_rule set = set_rule::always)
{
    field f { key, offset, kind::text, width };
    f.read = read;
    f.write = write;
    f.set = set;
    return f;
}
constexpr field ip4(const char* key, uint32_t offset, set_rule set = set_rule::always)
{
    field f { key, offset, kind::ip4 };
    f.set = set;
    return f;
}
constexpr field bits(
    const char* key, uint32_t offset, uint8_t shift, uint32_t width, set_rule set = set_rule::always)
{
    field f { key, offset, kind::bits, width };
    f.shift = shift;
    f.set = set;
    return f;
}
constexpr field object(
    const char* key, uint32_t offset, const field_table& members, uint32_t count = 0, uint32_t stride = 0)
{
    field f { key, offset, kind::object, stride };
    f.count = count;
    f.members = &members;
    return f;
}
// A week of slots (`days` days of 48 half-hour slots, each slot a byte or a
// word of `slot_width` bytes, day d from offset + 48 * slot_width * d) read
// through bit `bit` of each slot. A day is answered as the 48-bit value v
// whose bit j is that bit of slot j: bits 0 to 31 under `lo_key`, bits 32
// to 47 under `hi_key` (so it never exceeds 65535), both unsigned, one
// object per day in an array under `key`. A set reads the two numbers as
// mask words (a real truncated toward zero, its low 32 bits; a missing day
// or key reads as 0), forms v = hi * 2^32 + lo and gives slot j bit j of v
// as `slots` says; bits 16 to 31 of hi reach no slot. With `flat` the set
// reads instead one array of a number per day under each of `lo_key` and
// `hi_key` (the answer keeps its shape).
constexpr field day_pattern(const char* key, const char* lo_key, const char* hi_key, uint32_t offset,
    uint32_t slot_width, uint8_t bit, slot_write slots = slot_write::bit_only,
    array_form form = array_form::plain, uint32_t days = 7)
{
    field f { key, offset, kind::day_pattern, slot_width };
    f.count = days;
    f.shift = bit;
    f.slots = slots;
    f.form = form;
    f.lo_key = lo_key;
    f.hi_key = hi_key;
    return f;
}
// A row that is answered and never written (any kind, objects too).
constexpr field answered(field f)
{
    f.set = set_rule::query_only;
    return f;
}
// A row that a set writes only when the data names it (present and not
// null): a set of one value must not zero what it did not name.
constexpr field when_given(field f)
{
    f.set = set_rule::if_set;
    return f;
}
// A row whose set reads another key than the query writes.
constexpr field written_from(field f, const char* set_key)
{
    f.set = set_rule::other_key;
    f.set_key = set_key;
    return f;
}

// The longest text, in bytes, that a text field takes: its width, or one
// less for a field that keeps its NUL. A field's width is written once, in
// its row; every check of a text's length goes through here.
constexpr uint32_t text_capacity(const field& f)
{
    return f.write == text_write::with_nul && f.width ? f.width - 1 : f.width;
}

// Sets one member of `out` (an object) per answered field of the table.
void record_to_json(const uint8_t* record, size_t size, const field_table& table, Json::Value& out);
// The same members as record_to_json, added to an object written as text
// (vljson::object_text) without building a tree: a page of many records
// is written at memory speed, byte for byte as the tree would be.
void record_to_text(const uint8_t* record, size_t size, const field_table& table, vljson::object_text& out);
// The text a text field answers (text_read), as its bytes stand: a view
// into the field, empty for a field that holds no text. The answer writes
// it as valid UTF-8 (json.h).
std::string_view field_text(const uint8_t* p, const field& f);
// Writes the fields of the table from `in` (an object, or null: every key
// missing). False for a value the field cannot take (of another type, a
// text longer than text_capacity or holding a NUL, an address that does
// not read), or an `in` that is no object; the record may then be partly
// written, so callers work on a copy. A text equal to the one the field
// answers keeps the field's bytes (text_write): those of `kept`, the
// record as the device's last query (or set) left it, when the set writes
// into another one (a zeroed record), else those `record` holds.
bool json_to_record(const Json::Value& in, uint8_t* record, size_t size, const field_table& table,
    const uint8_t* kept = nullptr);
// The same of a request read in place (json_fast.h).
bool json_to_record(const vljson::fast_value& in, uint8_t* record, size_t size, const field_table& table,
    const uint8_t* kept = nullptr);
// True when every field of the table (nested ones too) lies inside `size`
// bytes.
bool fits(const field_table& table, size_t size);

} // namespace vlparam
