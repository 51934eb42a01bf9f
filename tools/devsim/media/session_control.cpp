#include "media/session_control.h"

#include "wire.h"

#include <chrono>
#include <string>

namespace devsim
{

std::vector<std::uint8_t> codeWord(std::uint32_t code)
{
    std::vector<std::uint8_t> out(4);
    vlwire::putU32(out.data(), code);
    return out;
}

std::uint64_t wallUs()
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

const char* controlSession(StreamSink& sink, const SessionKind& kind, const Json::Value& state,
    const Json::Value& text, bool close, bool drop)
{
    if (!state.isNull())
        sink.send(kind.stateCommand, codeWord(std::uint32_t(state.asInt64())));
    if (!text.isNull()) {
        const std::string t = text.asString();
        sink.send(kind.textCommand, std::vector<std::uint8_t>(t.begin(), t.end()));
    }
    if (close) {
        // The device ends the session: it says so, then closes.
        sink.send(kind.stateCommand, codeWord(kind.closedCode));
        sink.end(true, (std::string(kind.noun) + " closed by control").c_str());
        return "closed by control";
    }
    if (drop) {
        sink.end(false, (std::string(kind.noun) + " dropped by control").c_str());
        return "dropped by control";
    }
    return nullptr;
}

} // namespace devsim
