// The frame checker of the synthetic media (platform/media/FRAMES.md): the
// player reads whatever a device, or anyone who can reach the player's
// input, sends it.
//   the input is the frame, checked with exactly its own length
#include "frame.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy: a read past the length is a read past the buffer.
    const std::vector<std::uint8_t> frame(data, data + size);
    vlmedia::frame_header h;
    const vlmedia::frame_check r = vlmedia::check_frame(frame.data(), frame.size(), &h);
    if (r == vlmedia::frame_check::ok) {
        if (size != vlmedia::kFrameHeaderSize + h.payload_length || h.payload_length > vlmedia::kMaxPayload)
            std::abort();
        if (h.video()
            && (h.width == 0 || h.height == 0 || h.width > vlmedia::kMaxSide || h.height > vlmedia::kMaxSide))
            std::abort();
    }
    return 0;
}
