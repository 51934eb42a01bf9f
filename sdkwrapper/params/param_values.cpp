/*
 * Reads JSON values (Json::Value or vljson::fast_value) into the numbers and texts record fields
 * hold. Each public reader forwards to one template, so both value kinds share a single type
 * switch. Reals go through truncate_real, and the readers differ in range rules: u32 refuses
 * values outside a signed or unsigned word, mask32 keeps the low 32 bits of any whole number, and
 * u64 reinterprets negatives.
 */
#include "params/param_values.h"

#include "common/json_fast.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vlparam
{

namespace
{

// A real truncated toward zero, when it lies within int64.
bool truncate_real(double d, int64_t& out)
{
    // NaN and the infinities are refused.
    if (!std::isfinite(d))
        return false;
    const double t = std::trunc(d);
    // 2^63 is exact as a double; everything below it converts.
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
        return false;
    out = static_cast<int64_t>(t);
    return true;
}

// The whole numbers a 32-bit field takes: a signed or an unsigned word.
constexpr int64_t kLowestWord = -2147483648LL;
// -1 is taken and becomes 0xFFFFFFFF; 4294967296 is refused.
constexpr int64_t kHighestWord = 4294967295LL;

} // namespace

template <class V> bool read_u32_of(const V& v, uint32_t& out)
{
    // Null reads as 0 and a boolean as 1 or 0; strings, arrays and objects are refused.
    switch (v.type()) {
    case Json::nullValue:
        out = 0;
        return true;
    case Json::booleanValue:
        out = v.asBool() ? 1u : 0u;
        return true;
    case Json::intValue: {
        const Json::Int64 n = v.asInt64();
        if (n < kLowestWord || n > kHighestWord)
            return false;
        // Passing through uint64 keeps the low 32 bits of the two's complement, so -2 becomes
        // 0xFFFFFFFE.
        out = static_cast<uint32_t>(static_cast<uint64_t>(n));
        return true;
    }
    case Json::uintValue: {
        const Json::UInt64 n = v.asUInt64();
        if (n > uint64_t(kHighestWord))
            return false;
        out = static_cast<uint32_t>(n);
        return true;
    }
    case Json::realValue: {
        int64_t n = 0;
        // 3.9 truncates to 3, and -2.5 to -2, which becomes 0xFFFFFFFE.
        if (!truncate_real(v.asDouble(), n) || n < kLowestWord || n > kHighestWord)
            return false;
        out = static_cast<uint32_t>(static_cast<uint64_t>(n));
        return true;
    }
    default:
        return false;
    }
}

template <class V> bool read_mask32_of(const V& v, uint32_t& out)
{
    switch (v.type()) {
    case Json::nullValue:
    case Json::booleanValue:
        return read_u32_of(v, out);
    // A real reads as the integer it stands for: truncated, then its low
    // 32 bits, as a whole number of any width is.
    case Json::realValue: {
        int64_t n = 0;
        if (!truncate_real(v.asDouble(), n))
            return false;
        out = static_cast<uint32_t>(static_cast<uint64_t>(n));
        return true;
    }
    case Json::intValue:
        // There is no range check: 4294967301 (2^32 + 5) reads as 5.
        out = static_cast<uint32_t>(static_cast<uint64_t>(v.asInt64()));
        return true;
    case Json::uintValue:
        out = static_cast<uint32_t>(v.asUInt64());
        return true;
    default:
        return false;
    }
}

template <class V> bool read_u64_of(const V& v, uint64_t& out)
{
    switch (v.type()) {
    case Json::nullValue:
        out = 0;
        return true;
    case Json::booleanValue:
        out = v.asBool() ? 1u : 0u;
        return true;
    case Json::intValue:
        // A negative wraps: -1 reads as 0xFFFFFFFFFFFFFFFF.
        out = static_cast<uint64_t>(v.asInt64());
        return true;
    case Json::uintValue:
        out = v.asUInt64();
        return true;
    case Json::realValue: {
        int64_t n = 0;
        // Reals are held to the int64 range, so 1.8e19 is refused even though it fits in a uint64.
        if (!truncate_real(v.asDouble(), n))
            return false;
        out = static_cast<uint64_t>(n);
        return true;
    }
    default:
        return false;
    }
}

template <class V> bool read_text_of(const V& v, std::string& out)
{
    // Null reads as the empty text, and any non-string is refused.
    if (v.isNull()) {
        out.clear();
        return true;
    }
    if (!v.isString())
        return false;
    std::string text = v.asString();
    // The field's NUL ends its text, so a text containing one could not be written as given.
    if (text.find('\0') != std::string::npos)
        return false;
    out = std::move(text);
    return true;
}

bool read_u32(const Json::Value& v, uint32_t& out)
{
    return read_u32_of(v, out);
}

bool read_u32(const vljson::fast_value& v, uint32_t& out)
{
    return read_u32_of(v, out);
}

namespace
{

// Reads array[first] ... as read_u32_of reads each into `out` (narrowed to
// `Out`): runs of whole numbers of 0 to 2^32 - 1, nearly every element,
// through `run` (a fast_value reader of such runs), the element that ends a
// run one by one.
template <class Out>
uint32_t read_u32_runs(const vljson::fast_value& array, uint32_t first, uint32_t count, Out* out,
    Json::ArrayIndex (vljson::fast_value::*run)(Json::ArrayIndex, Json::ArrayIndex, Out*) const)
{
    // `run` answers how many elements from first + done it read; the element it stops at is read
    // with read_u32_of, which also takes null, booleans, negatives and reals. For example, with
    // count 5, a run of 3 and then -1, element 3 becomes 0xFFFFFFFF and the loop goes on. A
    // failure returns `done`, the offset of the element refused, which is below count.
    uint32_t done = 0;
    while (done < count) {
        done += (array.*run)(Json::ArrayIndex(first + done), Json::ArrayIndex(count - done), out + done);
        if (done == count)
            break;
        uint32_t word = 0;
        if (!read_u32_of(array[Json::ArrayIndex(first + done)], word))
            return done;
        out[done] = Out(word);
        ++done;
    }
    // Every element was read.
    return count;
}

} // namespace

uint32_t read_u32_elements(const vljson::fast_value& array, uint32_t first, uint32_t count, uint32_t* out)
{
    return read_u32_runs(array, first, count, out, &vljson::fast_value::u32_elements);
}

uint32_t read_u32_bytes(const vljson::fast_value& array, uint32_t first, uint32_t count, uint8_t* out)
{
    // An element the fallback reads keeps its low byte through Out(word).
    return read_u32_runs(array, first, count, out, &vljson::fast_value::u32_low_bytes);
}

bool read_mask32(const Json::Value& v, uint32_t& out)
{
    return read_mask32_of(v, out);
}

bool read_mask32(const vljson::fast_value& v, uint32_t& out)
{
    return read_mask32_of(v, out);
}

bool read_u64(const Json::Value& v, uint64_t& out)
{
    return read_u64_of(v, out);
}

bool read_u64(const vljson::fast_value& v, uint64_t& out)
{
    return read_u64_of(v, out);
}

bool read_text(const Json::Value& v, std::string& out)
{
    return read_text_of(v, out);
}

bool read_text(const vljson::fast_value& v, std::string& out)
{
    return read_text_of(v, out);
}

} // namespace vlparam
