// What a client sends a simulated device for a web upgrade: the body of the
// token request (JSON, read as the device reads it) and the first bytes of
// the image that follows, checked against the head the token came with.
//   input: the token request's text, a NUL, then the image's first bytes
#include "common/json.h"
#include "fuzz.h"
#include "web/web_request.h"

namespace devsim_upgrade
{

using namespace devsim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string text = input.substr(0, split);
    const std::string image = split == std::string::npos ? std::string() : input.substr(split + 1);
    Json::Value body;
    if (!vljson::parse(text, body))
        return 0;
    std::string why;
    const auto request = readTokenRequest(body, 64u << 20, &why);
    if (request)
        headMatches(request->head, image, std::min<std::uint64_t>(request->size, image.size()));
    return 0;
}

} // namespace devsim_upgrade
