#pragma once
// The calls of one device and what they wait for: the device's parameter
// queries and sets run one at a time, its session changes (login, logout,
// destroy) one at a time in the order they began, each once the device's
// call that runs has ended; nothing here waits for another device.
//
// - A parameter call enters (enter): it is refused when a change is under
//   way (m_closing), else it takes m_calls, the device's call lock, until
//   it leaves. A lock rather than a queue: several threads asking one
//   device hand the lock on without a wake of a sleeping thread for every
//   call, and a caller cannot tell the order of calls it began at once
//   anyway.
// - A change takes its place (begin_change, which never waits: a logout
//   inside a callback takes it there and waits elsewhere), which refuses the
//   calls that begin from then on, then waits for its turn among the
//   changes (m_changes, a ticket queue) and takes the call lock, so that
//   the call that runs ends first (wait_change). It may let calls in again
//   before its end (reopen: a login once its logout is done), and hands
//   the turn on at its end (end_change). A call that had entered before the
//   change but waited for the lock runs after it, on the session the change
//   left: after a logout its requests go nowhere and it fails.
//
// A call pays a read of m_closing and the lock: what a bare call paid for
// its page's lock before devices had calls of their own.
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
    bool enter()
    {
        if (m_closing.load() != 0)
            return false;
        m_calls.lock();
        return true;
    }
    void leave() { m_calls.unlock(); }

    // A change's place; from now on calls are refused.
    uint64_t begin_change();
    // Its turn, once the changes before it have ended; it then holds the
    // call lock, taken once the device's call that runs has left.
    void wait_change(uint64_t ticket);
    // Calls may begin again (the change goes on in its turn).
    void reopen();
    // Hands the turn on; reopens first when reopen() did not run.
    void end_change(uint64_t ticket, bool reopened);

private:
    std::mutex m_calls;
    std::atomic<int> m_closing { 0 };
    call_turns m_changes;
};

} // namespace vlsdk
