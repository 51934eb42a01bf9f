#pragma once
// Packed snapshot reports (report kind 0) for tests, written byte by byte
// apart from the simulator's packer, so that both are checked against the
// layout rather than against each other.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace face_report
{

struct Time {
    uint16_t year = 24; // stored: minus 2000
    uint8_t month = 6, day = 1, hour = 10, minute = 0, second = 0;
};

struct Item {
    uint8_t kind = 0; // 0 a face
    uint8_t subtype = 0;
    uint8_t score = 90;
    int32_t channel = 0;
    uint32_t id = 1;
    Time start;
    Time end;
    std::string block1, block2, block3, block4;
    bool attributes = false;
    float age = 0, beauty = 0, race = 0, expression = 0, gender = 0, glass_type = 0, mouth_mask = 0;
    uint32_t header_length
        = 112; // what the header says; its bytes are min(header_length, 112) and zeros after
};

inline void put32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}

inline void put_float(std::string& s, size_t at, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    put32(s, at, w);
}

inline void put_time(std::string& s, size_t at, const Time& t)
{
    s[at] = char(uint8_t(t.year));
    s[at + 1] = char(uint8_t(t.year >> 8));
    s[at + 2] = char(t.month);
    s[at + 3] = char(t.day);
    s[at + 4] = char(t.hour);
    s[at + 5] = char(t.minute);
    s[at + 6] = char(t.second);
}

// An item: its header (the lengths of the blocks the version has), then
// those blocks.
inline std::string item_bytes(const Item& it, int version)
{
    std::string h(std::max<uint32_t>(it.header_length, 112), '\0');
    put32(h, 0, it.header_length);
    put32(h, 4, uint32_t(it.channel));
    put32(h, 8, uint32_t(it.block1.size()));
    put32(h, 12, uint32_t(it.block2.size()));
    put32(h, 16, it.id);
    put_time(h, 36, it.start);
    put_time(h, 44, it.end);
    h[54] = char(it.kind);
    h[56] = char(it.score);
    h[57] = char(it.subtype);
    if (version >= 3)
        put32(h, 64, uint32_t(it.block3.size()));
    if (version >= 4)
        put32(h, 68, uint32_t(it.block4.size()));
    if (it.attributes) {
        const float a[7] = { it.age, it.beauty, 0, it.race, it.expression, it.gender, it.glass_type };
        put_float(h, 72, a[0]);
        put_float(h, 76, a[1]);
        put_float(h, 92, a[3]);
        put_float(h, 96, a[4]);
        put_float(h, 100, a[5]);
        put_float(h, 104, a[6]);
        put_float(h, 108, it.mouth_mask);
    }
    h.resize(it.header_length);
    std::string out = h + it.block1 + it.block2;
    if (version >= 3)
        out += it.block3;
    if (version >= 4)
        out += it.block4;
    return out;
}

// A whole report; `background` makes the last item a shared background,
// `count` replaces the item count written.
inline std::string build(int version, const std::vector<Item>& items,
    const std::optional<std::string>& background = std::nullopt, std::optional<uint32_t> count = std::nullopt)
{
    std::string r(12, '\0');
    put32(r, 0, 12);
    put32(r, 4, count ? *count : uint32_t(items.size() + (background ? 1 : 0)));
    r[8] = char(uint8_t(version));
    r[9] = char(uint8_t(version >> 8));
    r[10] = background ? 1 : 0;
    for (const Item& it : items)
        r += item_bytes(it, version);
    if (background) {
        Item b;
        b.block1 = *background;
        r += item_bytes(b, 2); // its block 1 only
    }
    return r;
}

} // namespace face_report
