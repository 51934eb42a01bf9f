// One reply of VLSDKWrapper's multicast activation as the program reads it
// (MaintenanceRequests::activationReplyCode): whatever the text, it is either
// dropped or read as one of the activation's result codes, never as an
// update's result, and never as another device's result.
#include "devices/DeviceEvents.h"
#include "operations/maintenance/MaintenanceRequests.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The wrapper hands over a NUL-terminated text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const QString id = QStringLiteral("ZGV2aWNlLWlk");
    const auto code = MaintenanceRequests::activationReplyCode(text.c_str(), id);
    if (!code)
        return 0;
    const bool activation = (*code >= MultiSuccess && *code <= MultiNoResponse) || *code == MultiOtherResult
        || *code == MultiIpcRuleNotMet;
    if (!activation)
        std::abort();
    // A result for this device is no answer of another one.
    if (*code != MultiNoResponse
        && MaintenanceRequests::activationReplyCode(text.c_str(), QStringLiteral("other")) != MultiNoResponse)
        std::abort();
    return 0;
}
