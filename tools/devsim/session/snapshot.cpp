#include "session/snapshot.h"

#include "image_file.h"
#include "picture.h"

namespace devsim
{

namespace
{

// A device's snapshots are small and often fetched: a lower quality than
// the player's, whose stamps must read back exactly.
constexpr int kSnapshotQuality = 80;

// One of eight colours per channel, shaded from top to bottom, with a
// lighter band whose place moves with the channel.
void paintRow(unsigned char* row, int y, int channel)
{
    static const unsigned char colours[8][3] = { { 200, 60, 60 }, { 60, 170, 60 }, { 60, 90, 200 },
        { 200, 180, 50 }, { 170, 70, 180 }, { 50, 170, 170 }, { 220, 120, 40 }, { 120, 120, 120 } };
    const unsigned char* c = colours[unsigned(channel) % 8];
    const int band = (unsigned(channel) % 8) * kSnapshotWidth / 8;
    for (int x = 0; x < kSnapshotWidth; ++x) {
        const bool light = x >= band && x < band + kSnapshotWidth / 8;
        for (int k = 0; k < 3; ++k) {
            int v = c[k] * (kSnapshotHeight + y) / (2 * kSnapshotHeight);
            if (light)
                v = (v + 255) / 2;
            row[x * 3 + k] = static_cast<unsigned char>(v);
        }
    }
}

} // namespace

std::vector<std::uint8_t> snapshotJpeg(int channel)
{
    vlmedia::picture pic;
    pic.resize(kSnapshotWidth, kSnapshotHeight);
    for (int y = 0; y < kSnapshotHeight; ++y)
        paintRow(pic.row(y), y, channel);
    std::vector<std::uint8_t> jpeg;
    if (!vlmedia::encode_jpeg(pic, &jpeg, kSnapshotQuality))
        jpeg.clear();
    return jpeg;
}

bool jpegSize(const std::vector<std::uint8_t>& jpeg, int* width, int* height)
{
    vlmedia::picture pic;
    if (jpeg.empty() || !vlmedia::decode_jpeg(jpeg.data(), jpeg.size(), &pic))
        return false;
    *width = pic.width;
    *height = pic.height;
    return true;
}

} // namespace devsim
