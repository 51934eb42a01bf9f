#pragma once
// The calls of one device and what they wait for: the device's parameter
// queries and sets run one at a time, its session changes (login, logout,
// destroy) one at a time in the order they began, each after the device's
// calls that began before it; nothing here waits for another device.
//
// - A parameter call enters (enter): it counts itself in m_entered, is
//   refused when a change is under way (m_closing), and then takes
//   m_calls, the device's call lock, until it leaves. A lock rather than
//   a queue: several threads asking one device hand the lock on without a
//   wake of a sleeping thread for every call, and a caller cannot tell the
//   order of calls it began at once anyway.
// - A change takes its place (begin_change, which never waits: a logout
//   inside a callback takes it there and waits elsewhere), which refuses the
//   calls that begin from then on, then waits for its turn among the
//   changes (m_changes, a ticket queue) and until every call that entered
//   before has left (wait_change). It may let calls in again before its
//   end (reopen: a login once its logout is done), and hands the turn on
//   at its end (end_change).
//
// A call pays two atomic operations and the lock; only a change waits on
// m_idle. enter() counts itself before it reads m_closing, and a change
// raises m_closing before it reads m_entered (both sequentially
// consistent): either the call sees the change and leaves, or the change
// sees the call and waits for it; a call that leaves the count at 0 while
// a change waits wakes it under m_idle_lock, which the waiter holds until
// it sleeps.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vlsdk
{

// A ticket queue: turns in the order they were taken. A ticket must be
// waited for and ended exactly once, in ticket order: a ticket never ended
// holds every later one.
class call_turns
{
public:
    // A place in the queue; never waits.
    uint64_t take() { return m_next.fetch_add(1); }
    // Returns once every ticket before `ticket` has ended.
    void wait(uint64_t ticket);
    // Hands the turn of `ticket`, which holds it, to the next.
    void end(uint64_t ticket);

private:
    std::atomic<uint64_t> m_next { 0 };
    std::mutex m_lock; // guards m_serving
    std::condition_variable m_turn;
    uint64_t m_serving = 0;
};

class call_gate
{
public:
    // A parameter call: false, having taken nothing, while a change is
    // under way; else it holds the device's call lock until leave().
    bool enter();
    void leave();

    // A change's place; from now on calls are refused.
    uint64_t begin_change();
    // Its turn, once the changes before it have ended and every call that
    // entered before it has left.
    void wait_change(uint64_t ticket);
    // Calls may begin again (the change goes on in its turn).
    void reopen();
    // Hands the turn on; reopens first when reopen() did not run.
    void end_change(uint64_t ticket, bool reopened);

private:
    // Leaves the count of entered calls, and wakes a change that waits for
    // the last of them.
    void uncount();

    std::mutex m_calls;
    std::atomic<int> m_entered { 0 };
    std::atomic<int> m_closing { 0 };
    std::mutex m_idle_lock; // only for sleeping and waking
    std::condition_variable m_idle;
    call_turns m_changes;
};

} // namespace vlsdk
