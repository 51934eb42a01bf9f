#include "core/call_turns.h"

namespace vlsdk
{

void call_turns::wait_slowly(uint64_t ticket)
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_waiting.fetch_add(1);
    m_turn.wait(hold, [&] { return m_serving.load() == ticket; });
    m_waiting.fetch_sub(1);
}

void call_turns::wake()
{
    // Taken and left before the wake: a waiter that has counted itself
    // holds the lock until it sleeps, so it cannot miss this.
    {
        std::lock_guard<std::mutex> hold(m_lock);
    }
    m_turn.notify_all();
}

} // namespace vlsdk
