#pragma once
// What the remote tests and the asynchronous JSON sets share as parts of a
// media session: each frame of theirs answers work the device was asked
// for, and a device that drops or is reset forgets all of that work.
#include "session/session.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vlnet
{

// Decode reads an Answer from a frame's payload (nothing for one that does
// not read, which is dropped).
template <class Answer, std::optional<Answer> (*Decode)(const std::uint8_t*, std::size_t)>
class AnsweredPart : public SessionPart
{
public:
    std::function<void()> onFrame(std::uint16_t, const std::vector<std::uint8_t>& payload) final
    {
        auto answer = Decode(payload.data(), payload.size());
        return answer ? onAnswer(std::move(*answer)) : nullptr;
    }
    std::vector<std::function<void()>> onCut() final
    {
        // A device that comes back knows nothing of the work.
        cancelAll();
        return {};
    }
    void onStop() final { cancelAll(); }

    // An answer (I/O thread): the delivery to run on the callback thread,
    // or nothing for work that is not running.
    virtual std::function<void()> onAnswer(Answer answer) = 0;
    // Ends all the work without waiting (the session ended; the
    // connection's stop waits for a callback still running).
    virtual void cancelAll() = 0;
};

} // namespace vlnet
