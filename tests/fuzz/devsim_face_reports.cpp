// What a client or a test hands a simulated device's face subscriptions:
//   first byte % 3: 0 a FACE_SUBSCRIBE payload, 1 a FACE_PARAM payload and
//   the device's answer to its text (which must be JSON), 2 a report
//   description (control command `face_report`, the rest as JSON text),
//   packed within 1 MiB
#include "common/json.h"
#include "fuzz.h"
#include "media/face_report_pack.h"
#include "media/face_reports.h"
#include "wire.h"

namespace devsim_face_reports
{

using namespace devsim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const int selector = in.byte() % 3;
    const std::string rest = in.rest();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rest.data());
    switch (selector) {
    case 0:
        if (const auto s = vlwire::decodeFaceSubscribe(bytes, rest.size()))
            if (s->subscription == 0 || s->kind > 1)
                __builtin_trap();
        break;
    case 1:
        if (const auto t = vlwire::decodeFaceText(bytes, rest.size()))
            vlfuzz::check_output_json(FaceReportModule::answerOf(t->text).c_str());
        break;
    default: {
        Json::Value description;
        if (!vljson::parse(rest, description))
            break;
        std::string error;
        constexpr std::size_t kMax = 1u << 20;
        if (const auto p = packFaceReport(description, kMax, error)) {
            if (p->bytes.empty() || p->bytes.size() > kMax)
                __builtin_trap();
            vlfuzz::check_output_json(vljson::write_compact(p->contents).c_str());
        }
        break;
    }
    }
    return 0;
}

} // namespace devsim_face_reports
