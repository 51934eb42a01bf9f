/*
 * Shared helpers for the media sessions. They build the four-byte code payload of state messages
 * and read the system clock. They also take a control command from request to one open session:
 * readSessionSwitches checks and copies the request's fields, then controlSession applies them to
 * a sink in a fixed order (state code, text, then close or drop). The caller uses the reason it
 * returns to finish the session.
 */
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

std::int64_t wallSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool readSessionSwitches(const Json::Value& request, const SessionKind& kind, SessionSwitches& out)
{
    const Json::Value& state = request["state"];
    const Json::Value& text = request["text"];
    // Signed kinds take -2147483648 to 2147483647, unsigned kinds 0 to 4294967295. A state of -1
    // passes for a signed kind and fails for an unsigned one.
    const std::int64_t least = kind.signedState ? -0x80000000LL : 0;
    const std::int64_t most = kind.signedState ? 0x7FFFFFFFLL : 0xFFFFFFFFLL;
    if ((!state.isNull() && (!state.isIntegral() || state.asInt64() < least || state.asInt64() > most))
        || (!text.isNull() && !text.isString()))
        return false;
    out.state = state;
    out.text = text;
    // drop and close count only when they are the boolean true. Any other value is read as false,
    // not as an error.
    out.drop = request["drop"].isBool() && request["drop"].asBool();
    out.close = request["close"].isBool() && request["close"].asBool();
    out.channel = request["channel"];
    return true;
}

const char* controlSession(StreamSink& sink, const SessionKind& kind, const SessionSwitches& switches)
{
    // A signed code goes out as its 32-bit pattern: -1 is sent as 0xFFFFFFFF.
    if (!switches.state.isNull())
        sink.send(kind.stateCommand, codeWord(std::uint32_t(switches.state.asInt64())));
    if (!switches.text.isNull()) {
        const std::string t = switches.text.asString();
        sink.send(kind.textCommand, std::vector<std::uint8_t>(t.begin(), t.end()));
    }
    // close is tested before drop, so when both are set the session closes in order.
    if (switches.close) {
        // The device ends the session: it says so, then closes.
        sink.send(kind.stateCommand, codeWord(kind.closedCode));
        sink.end(true, (std::string(kind.noun) + " closed by control").c_str());
        return "closed by control";
    }
    if (switches.drop) {
        sink.end(false, (std::string(kind.noun) + " dropped by control").c_str());
        return "dropped by control";
    }
    return nullptr;
}

} // namespace devsim
