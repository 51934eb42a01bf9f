/*
 * Renders synthetic video frames as RGB pictures that carry a machine-readable stamp.
 * renderer::render reuses or repaints a cached background for the channel and size, then copies it
 * into the picture. It adds a moving bar and three text lines in a built-in 5 x 7 font, and draws
 * the stamp band across the top rows last. The stamp packs channel, stream and time between a sync
 * byte and a check byte into 104 black or white cells. read_stamp samples the middle of each cell
 * in the first row to rebuild those bytes, and fill_rect clips every rectangle so drawing
 * tolerates coordinates outside the picture.
 */
#include "picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vlmedia
{

namespace
{

// 5 x 7 glyphs, one byte a row, bit 4 the leftmost pixel.
struct glyph {
    char c;
    std::uint8_t rows[7];
};

// glyph_rows scans this table linearly; a character missing from it draws nothing but still takes
// its place.
constexpr glyph kFont[] = {
    { '0', { 0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E } },
    { '1', { 0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E } },
    { '2', { 0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F } },
    { '3', { 0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E } },
    { '4', { 0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02 } },
    { '5', { 0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E } },
    { '6', { 0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E } },
    { '7', { 0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08 } },
    { '8', { 0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E } },
    { '9', { 0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C } },
    { 'A', { 0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11 } },
    { 'B', { 0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E } },
    { 'C', { 0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E } },
    { 'D', { 0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C } },
    { 'E', { 0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F } },
    { 'F', { 0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10 } },
    { 'G', { 0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F } },
    { 'H', { 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11 } },
    { 'I', { 0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E } },
    { 'J', { 0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C } },
    { 'K', { 0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11 } },
    { 'L', { 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F } },
    { 'M', { 0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11 } },
    { 'N', { 0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11 } },
    { 'O', { 0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E } },
    { 'P', { 0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10 } },
    { 'Q', { 0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D } },
    { 'R', { 0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11 } },
    { 'S', { 0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E } },
    { 'T', { 0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04 } },
    { 'U', { 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E } },
    { 'V', { 0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04 } },
    { 'W', { 0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A } },
    { 'X', { 0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11 } },
    { 'Y', { 0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04 } },
    { 'Z', { 0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F } },
    { ':', { 0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00 } },
    { '-', { 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00 } },
    { '.', { 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C } },
    { '#', { 0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A } },
    { '/', { 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00 } },
    { '(', { 0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02 } },
    { ')', { 0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08 } },
};

const std::uint8_t* glyph_rows(char c)
{
    for (const glyph& g : kFont)
        if (g.c == c)
            return g.rows;
    return nullptr; // a space, or a character the font lacks
}

// read_stamp requires the first byte to equal this, so an all-black picture, whose bits all read
// 0, is refused.
constexpr std::uint8_t kStampSync = 0xB2;
constexpr int kStampBand = 8; // rows, and the widest cell

// The stamp's 13 bytes: sync, channel, stream, time, check.
void stamp_bytes(const stamp& s, std::uint8_t out[13])
{
    // Big-endian layout: channel in bytes 1 and 2, stream in byte 3, time in bytes 4 to 11, most
    // significant first; channel 513 gives 0x02, 0x01.
    out[0] = kStampSync;
    out[1] = std::uint8_t(s.channel >> 8);
    out[2] = std::uint8_t(s.channel);
    out[3] = s.stream;
    for (int i = 0; i < 8; ++i)
        out[4 + i] = std::uint8_t(s.timestamp_us >> (56 - 8 * i));
    // The check byte is the low 8 bits of crc32 over bytes 0 to 11, recomputed the same way by
    // read_stamp.
    out[12] = std::uint8_t(crc32(0, out, 12));
}

// A cell as wide as the picture allows, at most 8 pixels: at 8 a cell
// fills whole JPEG blocks and comes back exact.
int stamp_cell(int width)
{
    // Width 1280 gives 1280 / 104 = 12, capped to 8; width 400 gives 3; width 103 gives 0, meaning
    // no stamp.
    return std::min(kStampBand, width / kStampBits);
}

void fill_rect(picture& pic, int x0, int y0, int w, int h, const std::uint8_t rgb[3])
{
    // Ends are computed before the start is clamped, so a rectangle partly above or left of the
    // picture loses only its outside part; w or h of 0 or less draws nothing.
    const int x1 = std::min(pic.width, x0 + w);
    const int y1 = std::min(pic.height, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* p = pic.row(y) + x0 * 3;
        for (int x = x0; x < x1; ++x, p += 3)
            std::memcpy(p, rgb, 3);
    }
}

// A null return makes draw_labels print the stream number instead.
const char* stream_name(std::uint8_t stream)
{
    switch (stream) {
    case 0:
        return "MAIN";
    case 1:
        return "SUB";
    case 2:
        return "MOBILE";
    case 4:
        return "ZERO";
    case 6:
        return "FOURTH";
    default:
        return nullptr;
    }
}

// One of eight colours per channel, shaded from top to bottom, with a
// lighter band whose place moves with the channel.
void paint_background(picture& pic, std::uint16_t channel)
{
    static const std::uint8_t colours[8][3] = { { 200, 60, 60 }, { 60, 170, 60 }, { 60, 90, 200 },
        { 200, 180, 50 }, { 170, 70, 180 }, { 50, 170, 170 }, { 220, 120, 40 }, { 120, 120, 120 } };
    const std::uint8_t* c = colours[channel % 8];
    // Colour and band both come from channel % 8; channel 513 at width 1280 gives 513 % 8 = 1,
    // colour {60, 170, 60}, band x 160 to 319.
    const int band = (channel % 8) * pic.width / 8;
    for (int y = 0; y < pic.height; ++y) {
        std::uint8_t* row = pic.row(y);
        for (int x = 0; x < pic.width; ++x) {
            const bool light = x >= band && x < band + pic.width / 8;
            for (int k = 0; k < 3; ++k) {
                // Runs from half the colour at the top to nearly full at the bottom: for 200 at
                // height 720, y 0 gives 100 and y 719 gives 199.
                int v = c[k] * (pic.height + y) / (2 * pic.height);
                if (light)
                    v = (v + 255) / 2;
                row[x * 3 + k] = static_cast<std::uint8_t>(v);
            }
        }
    }
}

void draw_labels(picture& pic, const frame_header& f)
{
    // Height 720 gives scale 4: glyphs of 20 x 28 pixels, advancing 24.
    const int scale = std::max(1, pic.height / 180);
    char line1[64];
    const char* name = stream_name(f.stream);
    // Only characters in kFont are drawn, hence the upper-case words here and "X" between the
    // sizes below.
    if (name)
        std::snprintf(line1, sizeof line1, "CH %u  %s STREAM", unsigned(f.channel), name);
    else
        std::snprintf(line1, sizeof line1, "CH %u  STREAM %u", unsigned(f.channel), unsigned(f.stream));
    const std::string line2 = utc_text(f.timestamp_us) + " UTC";
    char line3[64];
    std::snprintf(line3, sizeof line3, "#%u %s %uX%u%s", unsigned(f.sequence),
        f.kind == frame_kind::key ? "I" : "P", unsigned(f.width), unsigned(f.height),
        f.fisheye() ? " FISHEYE" : "");
    const int x = 4 * scale;
    // Starts below the stamp band, and the box drawn one scale above the text still stays clear of
    // rows 0 to 7.
    int y = kStampBand + 4 * scale;
    for (const std::string& line : { std::string(line1), line2, std::string(line3) }) {
        draw_text(pic, x, y, line, scale);
        y += 10 * scale;
    }
}

} // namespace

void picture::resize(int w, int h)
{
    width = std::max(0, w);
    height = std::max(0, h);
    // assign zero-fills the whole buffer and drops old content, so a resized picture is black.
    rgb.assign(std::size_t(width) * std::size_t(height) * 3, 0);
}

void draw_stamp(picture& pic, const stamp& s)
{
    const int cell = stamp_cell(pic.width);
    // A zero cell means width under 104, matching kStampMinWidth.
    if (cell == 0 || pic.height == 0)
        return;
    std::uint8_t bytes[13];
    stamp_bytes(s, bytes);
    // A picture shorter than 8 rows gets a shorter band, which still covers row 0, the row
    // read_stamp reads.
    const int rows = std::min(kStampBand, pic.height);
    for (int bit = 0; bit < kStampBits; ++bit) {
        // Bits go most significant first from bytes[0]: bit 0 is the top bit of the sync byte.
        const bool one = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
        const std::uint8_t v = one ? 255 : 0;
        const std::uint8_t grey[3] = { v, v, v };
        fill_rect(pic, bit * cell, 0, cell, rows, grey);
    }
    // The rest of the band: grey, so the band reads as one strip.
    const std::uint8_t grey[3] = { 128, 128, 128 };
    // Width 1280 with cell 8: cells cover x 0 to 831 and grey fills the other 448; with nothing
    // left, the width is 0 and fill_rect draws nothing.
    fill_rect(pic, kStampBits * cell, 0, pic.width - kStampBits * cell, rows, grey);
}

bool read_stamp(const std::uint8_t* rgb, int width, int height, stamp* s)
{
    const int cell = stamp_cell(width);
    if (!rgb || cell == 0 || height <= 0)
        return false;
    std::uint8_t bytes[13] = {};
    for (int bit = 0; bit < kStampBits; ++bit) {
        // One pixel per cell, at its middle column in row 0; with cell 1, cell / 2 is 0. This
        // overload trusts rgb to hold width * 3 bytes of row 0.
        const std::uint8_t* p = rgb + std::size_t(bit * cell + cell / 2) * 3;
        // Green counts twice; 128 lies midway between the black 0 and white 255 written by
        // draw_stamp, so small compression errors leave the bit unchanged.
        const int luma = (p[0] + 2 * p[1] + p[2]) / 4;
        if (luma >= 128)
            bytes[bit / 8] = std::uint8_t(bytes[bit / 8] | (1 << (7 - bit % 8)));
    }
    if (bytes[0] != kStampSync || bytes[12] != std::uint8_t(crc32(0, bytes, 12)))
        return false;
    // s may be null when the caller only asks whether a stamp is present.
    if (s) {
        s->channel = std::uint16_t((bytes[1] << 8) | bytes[2]);
        s->stream = bytes[3];
        s->timestamp_us = 0;
        for (int i = 0; i < 8; ++i)
            s->timestamp_us = (s->timestamp_us << 8) | bytes[4 + i];
    }
    return true;
}

bool read_stamp(const picture& pic, stamp* s)
{
    if (pic.rgb.size() < std::size_t(pic.width) * std::size_t(pic.height) * 3)
        return false;
    return read_stamp(pic.rgb.data(), pic.width, pic.height, s);
}

void draw_text(picture& pic, int x, int y, const std::string& text, int scale)
{
    scale = std::max(1, scale);
    const std::uint8_t box[3] = { 16, 16, 16 };
    const std::uint8_t ink[3] = { 255, 255, 255 };
    // The box spans every character cell plus a one-scale margin: 3 characters at scale 2 give a
    // box at x - 2, 38 wide and 18 high.
    fill_rect(pic, x - scale, y - scale, int(text.size()) * 6 * scale + scale, 9 * scale, box);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t* rows = glyph_rows(text[i]);
        if (!rows)
            continue;
        const int gx = x + int(i) * 6 * scale;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                if (rows[r] & (0x10 >> c))
                    fill_rect(pic, gx + c * scale, y + r * scale, scale, scale, ink);
    }
}

std::string utc_text(std::uint64_t timestamp_us)
{
    // Days to the civil date (proleptic Gregorian), without the C
    // library's time functions, which differ between platforms.
    const std::int64_t seconds = std::int64_t(timestamp_us / 1000000u);
    // Truncated, not rounded: 40999 microseconds give 40 milliseconds.
    const unsigned ms = unsigned(timestamp_us % 1000000u / 1000u);
    std::int64_t days = seconds / 86400;
    const std::int64_t rest = seconds % 86400;
    // Timestamp 0 traces as days 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1, month
    // 1, and the year rises from 1969 to 1970.
    days += 719468;
    const std::int64_t era = days / 146097;
    const std::int64_t doe = days - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t year = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const unsigned day = unsigned(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March, so mp 0 is month 3 and mp 10 and 11 are months 1 and 2.
    const unsigned month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    if (month <= 2)
        ++year;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u.%03u", static_cast<long long>(year),
        month, day, unsigned(rest / 3600), unsigned(rest % 3600 / 60), unsigned(rest % 60), ms);
    return text;
}

void renderer::render(const frame_header& frame, picture& pic)
{
    if (!frame.video())
        return;
    // m_channel starts at -1, which no uint16 channel equals, so the first call always paints;
    // later calls repaint only when the channel or size changes.
    if (m_channel != frame.channel || m_background.width != frame.width
        || m_background.height != frame.height) {
        m_background.resize(frame.width, frame.height);
        paint_background(m_background, frame.channel);
        m_channel = frame.channel;
    }
    // pic is reallocated only when its size differs; the memcpy then overwrites every byte of it.
    if (pic.width != frame.width || pic.height != frame.height || pic.rgb.size() != m_background.rgb.size())
        pic.resize(frame.width, frame.height);
    std::memcpy(pic.rgb.data(), m_background.rgb.data(), pic.rgb.size());
    // A bar that moves with the sequence: a played stream visibly moves.
    const int bar = std::max(2, pic.width / 64);
    const std::uint8_t light[3] = { 235, 235, 235 };
    // Width 1280 gives a 20-pixel bar; sequence 99 puts it at 1980 % 1280 = 700, from row 8 down,
    // clipped at the bottom, so it never touches the stamp rows.
    fill_rect(pic, int(frame.sequence * std::uint32_t(bar) % std::uint32_t(pic.width)), kStampBand, bar,
        pic.height, light);
    draw_labels(pic, frame);
    // Drawn last so no other drawing covers the stamp rows.
    draw_stamp(pic, stamp { frame.channel, frame.stream, frame.timestamp_us });
}

picture render_still(
    std::uint16_t channel, std::uint8_t stream, std::uint64_t timestamp_us, int width, int height)
{
    frame_header f;
    f.channel = channel;
    f.stream = stream;
    f.kind = frame_kind::key;
    f.timestamp_us = timestamp_us;
    // Clamped into 1..kMaxSide so the size fits uint16; zero or negative becomes 1.
    f.width = std::uint16_t(std::clamp(width, 1, int(kMaxSide)));
    f.height = std::uint16_t(std::clamp(height, 1, int(kMaxSide)));
    picture pic;
    renderer r;
    r.render(f, pic);
    return pic;
}

} // namespace vlmedia
