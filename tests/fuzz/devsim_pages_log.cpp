// What a client sends a simulated device for its JSON pages and its log,
// and what the stand-in reads of the device's answers: JSON_QUERY,
// JSON_SET and JSON_SET_ASYNC payloads and QUERY_LOG conditions read and
// answered on a generated device, and JSON_SET_DONE and log replies
// decoded as the stand-in decodes them.
//   repeated: one byte picks the command (% 5: 0 query, 1 set, 2
//   asynchronous set, 3 log search, 4 a completion and a log reply to
//   decode), one byte the switches (bits 0 to 4: non_json, refuse_set,
//   never_complete, no_reply, zero_count), then a piece (16-bit length)
//   as the payload.
// Every reply the device makes must be JSON, or the switch's text; a log
// reply must decode as the stand-in reads it.
#include "common/json.h"
#include "fuzz.h"
#include "model/generate.h"
#include "pages_log.h"
#include "session/device_pages.h"
#include "wire.h"

#include <cstdlib>

namespace devsim_pages_log
{

using namespace devsim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vlfuzz::Input in(data, size);
    const Device device = generateDevice(1, GenerateOptions {});
    PagesLogState state;
    for (int steps = 0; !in.empty() && steps < 32; ++steps) {
        const int command = in.byte() % 5;
        const std::uint8_t switches = in.byte();
        state.pages.nonJson = switches & 1;
        state.pages.refuseSet = switches & 2;
        state.pages.neverComplete = switches & 4;
        state.log.noReply = switches & 8;
        state.log.zeroCount = switches & 16;
        const std::string piece = in.piece();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
        Json::Value note(Json::objectValue);
        if (command <= 2) {
            const auto request = vlwire::decodeJsonPage(bytes, piece.size(), command == 2);
            if (!request)
                continue;
            std::string reply;
            const std::int32_t result = command == 0 ? jsonQueryAnswer(state, *request, reply, note)
                                                     : jsonSetAnswer(state, *request, reply, note);
            Json::Value parsed;
            if (result == vlwire::kOk && !state.pages.nonJson && !vljson::parse(reply, parsed))
                std::abort();
            vlfuzz::check_output_json(vljson::write_compact(note).c_str());
        } else if (command == 3) {
            std::vector<std::uint8_t> reply;
            const std::vector<std::uint8_t> payload(bytes, bytes + piece.size());
            const std::int32_t result = logAnswer(device, state.log, payload, 1700000000, reply, note);
            if (result == vlwire::kOk && !reply.empty()
                && !vlwire::decodeLogReply(reply.data(), reply.size()))
                std::abort();
            if (result == vlwire::kOk && state.log.noReply != reply.empty())
                std::abort();
        } else {
            if (const auto done = vlwire::decodeJsonSetDone(bytes, piece.size())) {
                if (vlwire::encodeJsonSetDone(*done)
                    != std::vector<std::uint8_t>(bytes, bytes + piece.size()))
                    std::abort();
            }
            if (const auto log = vlwire::decodeLogReply(bytes, piece.size())) {
                if (std::size_t(log->count) * std::size_t(log->size) != log->entries.size())
                    std::abort();
            }
        }
    }
    return 0;
}

} // namespace devsim_pages_log
