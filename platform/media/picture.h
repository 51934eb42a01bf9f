#pragma once
// Pictures of the synthetic media (FRAMES.md, "Pictures"): what a frame
// looks like once rendered. Every picture carries visible text (channel,
// stream, time, sequence) and a machine-readable stamp in its first pixel
// row, so a test can tell from a captured file which frame it shows.
#include "frame.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlmedia
{

// An RGB picture: 3 bytes a pixel, rows top first, no padding.
struct picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    void resize(int w, int h);
    std::uint8_t* row(int y) { return rgb.data() + std::size_t(y) * std::size_t(width) * 3; }
    const std::uint8_t* row(int y) const { return rgb.data() + std::size_t(y) * std::size_t(width) * 3; }
};

// What the stamp says.
struct stamp {
    std::uint16_t channel = 0;
    std::uint8_t stream = 0;
    std::uint64_t timestamp_us = 0;
};

// Bits of the stamp, and the narrowest picture that carries one.
constexpr int kStampBits = 104;
constexpr int kStampMinWidth = kStampBits;

// Writes the stamp into the picture's top rows (up to 8). A picture
// narrower than kStampMinWidth gets none.
void draw_stamp(picture& pic, const stamp& s);
// Reads the stamp from the first pixel row; false when there is none (no
// sync pattern, a wrong check byte, a picture too narrow). Survives JPEG
// at the quality our writer uses.
bool read_stamp(const picture& pic, stamp* s);
bool read_stamp(const std::uint8_t* rgb, int width, int height, stamp* s);

// Writes text (upper-case letters, digits, space and : - . # / ( )) with
// its top left corner at x, y, in pixels of `scale` x `scale`; white on a
// dark box. Clipped to the picture.
void draw_text(picture& pic, int x, int y, const std::string& text, int scale);

// "YYYY-MM-DD hh:mm:ss.mmm" of a time in microseconds since 1970, UTC.
std::string utc_text(std::uint64_t timestamp_us);

// Renders video frames into pictures. The background of a channel and size
// is drawn once and kept, so that rendering a stream costs a copy and a few
// small drawings a frame.
class renderer
{
public:
    // The picture of a video frame (an audio frame leaves pic unchanged).
    void render(const frame_header& frame, picture& pic);

private:
    picture m_background;
    int m_channel = -1;
};

// A still picture of one channel with its stamp (a device's snapshot).
picture render_still(
    std::uint16_t channel, std::uint8_t stream, std::uint64_t timestamp_us, int width, int height);

} // namespace vlmedia
