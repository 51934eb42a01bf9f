#pragma once
// The calls of one device, one at a time, in the order they began: a
// ticket queue. A call takes a ticket (take, which never waits), waits for
// its turn (wait), runs, and hands the turn on (end). A device's parameter
// queries and sets, its login and its logout each take one; calls of other
// devices take their own device's and never wait for this one.
//
// A call that runs alone pays two atomic operations and a load: the
// parameter exports take a turn on every call, and a mutex and condition
// variable on the way in and out cost a bare call a quarter of its time.
// Only a call that finds another's turn running waits, under m_lock, on
// m_turn. m_waiting counts those waiters, so that end() takes the lock and
// wakes them only when there is one. end() stores the next turn before it
// reads m_waiting, and a waiter counts itself before it reads the turn
// (both sequentially consistent): either the waiter sees its turn, or end()
// sees the waiter and wakes it under the lock, which the waiter holds until
// it sleeps.
//
// A ticket must be waited for and ended exactly once, in ticket order: a
// ticket never ended holds every later call of the device.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vlsdk
{

class call_turns
{
public:
    // A place in the queue; never waits.
    uint64_t take() { return m_next.fetch_add(1); }
    // Returns once every ticket before `ticket` has ended.
    void wait(uint64_t ticket)
    {
        if (m_serving.load() == ticket)
            return;
        wait_slowly(ticket);
    }
    // Hands the turn of `ticket`, which holds it, to the next.
    void end(uint64_t ticket)
    {
        m_serving.store(ticket + 1);
        if (m_waiting.load() != 0)
            wake();
    }

private:
    void wait_slowly(uint64_t ticket);
    void wake();

    std::atomic<uint64_t> m_next { 0 };
    std::atomic<uint64_t> m_serving { 0 };
    std::atomic<int> m_waiting { 0 };
    std::mutex m_lock; // only for sleeping and waking; guards nothing else
    std::condition_variable m_turn;
};

// One turn, waited for at once and ended when it goes.
class call_turn
{
public:
    explicit call_turn(call_turns& turns)
        : m_turns(turns)
        , m_ticket(turns.take())
    {
        m_turns.wait(m_ticket);
    }
    // A turn taken earlier (a logout that took its place before it went
    // off to wait elsewhere).
    call_turn(call_turns& turns, uint64_t ticket)
        : m_turns(turns)
        , m_ticket(ticket)
    {
        m_turns.wait(m_ticket);
    }
    ~call_turn() { m_turns.end(m_ticket); }
    call_turn(const call_turn&) = delete;
    call_turn& operator=(const call_turn&) = delete;

private:
    call_turns& m_turns;
    const uint64_t m_ticket;
};

} // namespace vlsdk
