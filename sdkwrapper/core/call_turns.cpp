/*
 * Implements the ticket queue with a mutex and condition variable, and the gate's change steps: a
 * change closes calls, waits for its turn among the changes, then takes the call lock.
 */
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
    // Notified outside the lock; every waiter wakes and checks the turn against its own ticket.
    m_turn.notify_all();
}

uint64_t call_gate::begin_change()
{
    m_closing.fetch_add(1);
    return m_changes.take();
}

void call_gate::wait_change(uint64_t ticket)
{
    m_changes.wait(ticket);
    m_calls.lock();
}

void call_gate::reopen()
{
    m_closing.fetch_sub(1);
    m_calls.unlock();
}

void call_gate::end_change(uint64_t ticket, bool reopened)
{
    if (!reopened)
        reopen();
    m_changes.end(ticket);
}

} // namespace vlsdk
