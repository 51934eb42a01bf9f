#pragma once
// What the media rooms' sessions (live streams, record play, talks) share:
// the 32-bit code payload of their state messages, the wall clock of their
// frames, and what their control commands do to one open session (a state
// code and a text sent, then an orderly close or a reset).
#include "session/session_server.h"

#include <cstdint>
#include <json/value.h>
#include <vector>

namespace devsim
{

// A state message's payload: one little-endian 32-bit code.
std::vector<std::uint8_t> codeWord(std::uint32_t code);
// Microseconds since 1970 by the system clock.
std::uint64_t wallUs();

// The messages of one kind of session.
struct SessionKind {
    std::uint16_t stateCommand;
    std::uint16_t textCommand;
    std::uint32_t closedCode; // sent before an orderly close
    const char* noun; // "stream", "talk", "playback": in the log
};

// A control command's switches on one open session: `state` (a code, or
// null) and `text` (a text, or null) are sent; then `close` ends it in
// order (the closed code first) or `drop` resets it. The reason to finish
// the session with ("closed by control", "dropped by control"), or null
// when it stays open. The caller has checked the values' types.
const char* controlSession(StreamSink& sink, const SessionKind& kind, const Json::Value& state,
    const Json::Value& text, bool close, bool drop);

} // namespace devsim
