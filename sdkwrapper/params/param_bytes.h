#pragma once
// The words of device records read and written in place, at any offset (a
// record's fields need not be aligned). 16-bit words are taken low byte
// first; the wider ones in the build's own order, which is the devices'
// (little-endian) on every target.
#include <cstdint>
#include <cstring>

namespace vlparam
{

inline unsigned u16_at(const uint8_t* p)
{
    return unsigned(p[0]) | unsigned(p[1]) << 8;
}

// The low 16 bits of `v`.
inline void put_u16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline uint32_t u32_at(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void put_u32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, sizeof v);
}

inline uint64_t u64_at(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace vlparam
