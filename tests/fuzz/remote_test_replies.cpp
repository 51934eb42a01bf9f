// The device's replies to remote tests as the runner turns them into the
// caller's reports, and the caller's JSON as it builds a test's request.
//   first byte even: a reply; the next 16-bit word is the test command,
//   the byte after it, when 0xFF, makes the length negative; the rest is
//   the reply, copied to a buffer of its own size so that the sanitizers
//   see a read past it
//   first byte odd: the next 16-bit word is the test command, the rest the
//   request's JSON text
#include "core/remote_test_blocks.h"
#include "fuzz.h"

#include <memory>

namespace remote_test_replies
{

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const bool request = in.byte() & 1;
    const int command = in.u16();
    if (request) {
        Json::Value json;
        if (!vljson::parse(in.rest(), json))
            return 0;
        if (const auto built = vlsdk::build_remote_test_request(command, json))
            if (built->command == 0 && !built->data.empty())
                __builtin_trap(); // an unknown command sends no block
        return 0;
    }
    const bool negative = in.byte() == 0xFF;
    const std::string reply = in.rest();
    auto copy = std::make_unique<char[]>(reply.size() + 1);
    std::memcpy(copy.get(), reply.data(), reply.size());
    const int length = negative ? -int(reply.size()) - 1 : int(reply.size());
    if (const auto report = vlsdk::remote_test_report(command, copy.get(), length)) {
        if (negative && std::uint16_t(command) != 420 && std::uint16_t(command) != 425
            && std::uint16_t(command) != 333)
            __builtin_trap(); // a negative length reads as no bytes
        vlfuzz::check_output_json(vljson::write_styled(*report).c_str());
    }
    return 0;
}

} // namespace remote_test_replies
