// What a device answers a thumbnail delete (remote test 426), walked as the
// playback thumbnails walk it: the input is the answer, its length exactly
// the input's (in a buffer of its own, so that the sanitizers see any read
// past it). Every item read is whole inside the answer, and its report
// element is valid JSON. The day search's records, copied into the 76-byte
// form with the first record's size word as stride, are read the same way.
#include "fuzz.h"
#include "instances/remote_playback_thumbnails.h"

#include <memory>
#include <vector>

namespace thumbnail_answers
{

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 24))
        return 0;
    auto answer = std::make_unique<std::uint8_t[]>(size ? size : 1);
    if (size)
        std::memcpy(answer.get(), data, size);
    const auto items = vlsdk::thumbnail_delete_answer(answer.get(), std::int32_t(size));
    if (items.size() * sizeof(thumbnail_delete_item) > size)
        __builtin_trap();
    for (const auto& item : items) {
        Json::Value d = vlsdk::thumbnail_detail(item.record, item.result);
        vlfuzz::check_output_json(base_instance::write_styled(d).c_str());
    }
    // As day records: as many as the bytes hold at the first size word's
    // stride (a stride of 0 reads each record from the start).
    if (size >= 4) {
        std::uint32_t stride = 0;
        std::memcpy(&stride, answer.get(), 4);
        const std::size_t count = stride ? std::min<std::size_t>(size / stride, 256) : 1;
        for (const auto& r : vlsdk::copy_day_records(answer.get(), count))
            if (r.size != sizeof r)
                __builtin_trap();
    }
    return 0;
}

} // namespace thumbnail_answers
