#pragma once
// Numbers read from request JSON for the fixed-width fields of device
// records. The JSON library throws when a value of the wrong type is read
// (asInt on a text, an index into an object); nothing here does: every
// reader tests the value's type first and reports a value it cannot take
// as a failure, which the caller turns into a refused call.
//
// Rules, the same for every width:
// - null (a key the request lacks) reads as 0;
// - true and false read as 1 and 0;
// - an integer from -2^31 to 2^32-1 gives its low bits (so 4294967295 and
//   -1 both fill a 32-bit field with ones, and read back the same);
// - a real is truncated toward zero and then read as that integer: within
//   -2^31..2^32-1 it gives its low bits, beyond that range it fails (a
//   whole real is the number it stands for, not a way past the range);
// - an integer outside -2^31..2^32-1, a text, an array or an object fails.
#include <cstdint>
#include <json/value.h>
#include <string>

namespace vljson
{
class fast_value;
}

namespace vlparam
{

// The low 32 bits of a number under the rules above; false (out untouched)
// when the value is not one.
bool read_u32(const Json::Value& v, uint32_t& out);
// A mask word: any whole number of the JSON library (signed or unsigned
// 64-bit), or a real truncated toward zero within the signed 64-bit range,
// then its low 32 bits (a mask answered as an unsigned number, or read back
// from a real, both fit).
bool read_mask32(const Json::Value& v, uint32_t& out);
// A 64-bit field: any integer of the JSON library (signed or unsigned 64-bit
// values keep all their bits), a real truncated through int64.
bool read_u64(const Json::Value& v, uint64_t& out);
// A text field: null reads as the empty text; any other non-text fails, and
// so does a text holding a NUL (a field ends at its first NUL: the device
// would keep the text cut while the set answered success).
bool read_text(const Json::Value& v, std::string& out);

// The same reads of a value of a request read in place (json_fast.h).
bool read_u32(const vljson::fast_value& v, uint32_t& out);
bool read_mask32(const vljson::fast_value& v, uint32_t& out);
bool read_u64(const vljson::fast_value& v, uint64_t& out);
bool read_text(const vljson::fast_value& v, std::string& out);
// read_u32 of elements [first, first + count) of `array` (each null beyond
// its end, and every one when `array` is no array) into out[0], out[1],
// ...: how many were read before the first that is not a number by the
// rules above (`count` when none). Most of a large page is such arrays.
uint32_t read_u32_elements(const vljson::fast_value& array, uint32_t first, uint32_t count, uint32_t* out);
// The same, each one's low byte into out[0], out[1], ... (a byte field).
uint32_t read_u32_bytes(const vljson::fast_value& array, uint32_t first, uint32_t count, uint8_t* out);

} // namespace vlparam
