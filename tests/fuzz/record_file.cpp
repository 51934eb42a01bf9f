// The player stand-in's recording file (platform/vlplay/RECORD_FILE.md):
// files come from downloads and from anyone who hands the program one. The
// check at the open, and the reader a player plays the file with, frame by
// frame from any offset.
//   first byte: bit 0 set gives the password "pw"; the rest is the file
#include "record_file.h"

#include "fuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const bool password = in.byte() & 1;
    const std::string file = in.rest();
    vlplay::record_file_facts facts;
    const int result = vlplay::check_record_bytes(
        reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), password ? "pw" : nullptr, &facts);
    if (result == vlplay::open_ok && (facts.frames == 0 || facts.begin_us > facts.end_us))
        std::abort(); // an opened file has frames in time order
    if (result != vlplay::open_ok && (result < vlplay::open_bad_checksum || result > vlplay::open_missing))
        std::abort();

    // The reader, over the same bytes: every length it is told is tested
    // against the size (the read function aborts on a read past the end).
    const std::uint64_t total = file.size();
    vlplay::record_file_reader reader(
        [&](std::uint64_t offset, void* out, std::size_t n) {
            if (offset > total || n > total - offset)
                std::abort();
            std::memcpy(out, file.data() + offset, n);
            return true;
        },
        total);
    vlplay::record_frame frame;
    std::uint64_t next = 0;
    std::uint32_t frames = 0;
    std::uint64_t at = vlplay::kRecordHeaderSize;
    while (reader.read(at, &frame, &next)) {
        if (next <= at || next > total || next - at != vlplay::kRecordFrameHead + 4 + frame.payload.size())
            std::abort();
        at = next;
        ++frames;
    }
    // A file that opened is read whole, frame by frame, to its end.
    if (result == vlplay::open_ok && (frames != facts.frames || at != total))
        std::abort();
    for (const vlplay::record_key& key : facts.keys)
        if (!reader.read(key.offset, &frame, &next) || frame.type != vlplay::frame_type::key
            || frame.time_us != key.time_us)
            std::abort();
    // Any offset, aligned or not, is answered without reading past the end.
    for (std::uint64_t offset = 0; offset < std::min<std::uint64_t>(total + 2, 96); ++offset)
        reader.read(offset, &frame, &next);
    return 0;
}
