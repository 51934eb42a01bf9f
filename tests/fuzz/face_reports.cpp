// A device's packed snapshot report (face report kind 0) as the face report
// handler reads it: the whole input is the report; what is read becomes the
// two JSON texts, which must parse. The sanitizers catch any read past the
// input (it is handed over as an exact-size copy).
#include "fuzz.h"
#include "instances/face_snapshot_report.h"

#include <cstring>
#include <memory>

namespace face_reports
{

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size]);
    if (size)
        std::memcpy(copy.get(), data, size);
    const auto report = vlsdk::read_snapshot_report(copy.get(), size);
    if (!report)
        return 0;
    for (const auto* list : { &report->faces, &report->objects })
        for (const auto& s : *list)
            if (s.feature.size() % 4 != 0)
                __builtin_trap();
    if (const auto texts = vlsdk::snapshot_report_json(*report)) {
        for (const std::string* text : { &texts->faces, &texts->objects })
            if (!text->empty())
                vlfuzz::check_output_json(text->c_str());
    }
    return 0;
}

} // namespace face_reports
