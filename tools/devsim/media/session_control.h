#pragma once
// What the media rooms' sessions (live streams, record play, downloads,
// talks) share: the 32-bit code payload of their state messages, the wall
// clock of their frames and catalogues, and what their control commands read
// and do to one open session (a state code and a text sent, then an orderly
// close or a reset).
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
// Seconds since 1970 by the system clock: "now" for the recordings
// catalogue.
std::int64_t wallSeconds();

// The messages of one kind of session.
struct SessionKind {
    std::uint16_t stateCommand;
    std::uint16_t textCommand;
    std::uint32_t closedCode; // sent before an orderly close
    const char* noun; // "stream", "talk", "playback": in the log
    bool signedState; // state codes are signed 32-bit statuses, else unsigned
};

// A control command's switches on the open sessions it touches: `state` (a
// code, or null) and `text` (a text, or null) are sent; then `close` ends
// each in order (the closed code first) or `drop` resets it. `channel`, when
// a number, picks the sessions of that channel.
struct SessionSwitches {
    Json::Value state;
    Json::Value text;
    bool close = false;
    bool drop = false;
    Json::Value channel;

    // False when `channel` is a number other than this one.
    bool takes(std::int64_t sessionChannel) const
    {
        return !channel.isIntegral() || channel.asInt64() == sessionChannel;
    }
};
// Reads the switches of a control command's request; false when `state` is
// no code of the kind's range or `text` no text (the caller answers with
// its own message).
bool readSessionSwitches(const Json::Value& request, const SessionKind& kind, SessionSwitches& out);

// Sends the switches to one open session. The reason to finish the session
// with ("closed by control", "dropped by control"), or null when it stays
// open.
const char* controlSession(StreamSink& sink, const SessionKind& kind, const SessionSwitches& switches);

} // namespace devsim
