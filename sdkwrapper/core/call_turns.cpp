#include "core/call_turns.h"

namespace vlsdk
{

void call_turns::wait(uint64_t ticket)
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_turn.wait(hold, [&] { return m_serving == ticket; });
}

void call_turns::end(uint64_t ticket)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_serving = ticket + 1;
    }
    m_turn.notify_all();
}

bool call_gate::enter()
{
    m_entered.fetch_add(1);
    if (m_closing.load() != 0) {
        uncount();
        return false;
    }
    m_calls.lock();
    return true;
}

void call_gate::leave()
{
    m_calls.unlock();
    uncount();
}

void call_gate::uncount()
{
    if (m_entered.fetch_sub(1) == 1 && m_closing.load() != 0) {
        // Taken and left before the wake: a change that has seen this call
        // holds the lock until it sleeps, so it cannot miss this.
        {
            std::lock_guard<std::mutex> hold(m_idle_lock);
        }
        m_idle.notify_all();
    }
}

uint64_t call_gate::begin_change()
{
    m_closing.fetch_add(1);
    return m_changes.take();
}

void call_gate::wait_change(uint64_t ticket)
{
    m_changes.wait(ticket);
    std::unique_lock<std::mutex> hold(m_idle_lock);
    m_idle.wait(hold, [&] { return m_entered.load() == 0; });
}

void call_gate::reopen()
{
    m_closing.fetch_sub(1);
}

void call_gate::end_change(uint64_t ticket, bool reopened)
{
    if (!reopened)
        reopen();
    m_changes.end(ticket);
}

} // namespace vlsdk
