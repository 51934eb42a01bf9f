#pragma once
// The texts of the caller's records as strings: a pointer that may be null,
// a slot that may fill its whole width without a NUL.
#include <cstring>
#include <string>

namespace vlnet
{

inline std::string text(const char* p)
{
    return p ? std::string(p) : std::string();
}

inline std::string slotText(const char* text, std::size_t size)
{
    return std::string(text, strnlen(text, size));
}

template <std::size_t N> std::string slotText(const char (&slot)[N])
{
    return slotText(slot, N);
}

} // namespace vlnet
