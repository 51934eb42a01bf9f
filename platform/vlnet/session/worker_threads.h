#pragma once
// Threads kept for the long work of connections.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vlnet
{

// Threads for the long work of connections (a web session's logins,
// heartbeats and logout), kept for the next work once one ends: starting and
// ending a thread for every connection (its stack mapped, faulted in and
// handed back, each time across every processor's address translation)
// cost a web login about as much CPU as its exchanges. A thread idle for
// kIdleMs ends, unless it is one of those kept ready (below).
//
// A batch hands over hundreds of logins at once. Up to softCap() threads
// start at once; beyond them work waits for a thread that ends its own,
// since more threads than a few per processor only add stacks, memory and
// switches to work that is bound by the processors. Work that waits for a
// device (an address nobody answers holds its thread to the connect
// time-out) must not hold up the rest, though: while work is queued a
// watcher looks every stall period (kStallMs), and when no thread took any
// work and no work under way moved on (progressed()) for a whole period it
// starts a thread for every queued work, but no more than there are threads
// (softCap() at least): on a machine so busy that a whole period passes
// without an exchange ending anywhere (a load of 15 to 20 on 8 processors)
// nothing is stalled, and a thread for each of a batch's queued logins, a
// hundred and more at once, made it busier still; logins that do wait on
// silent devices get their threads within a few periods, the count doubling
// each time. Work that moves on is not held up:
// a batch's first logins all start at once and take their exchanges
// together, on a busy machine longer than a period, and a thread for every
// queued login (a stack and a malloc arena each to fault in) made the
// batch's first round cost a third more processor time than the next.
//
// The threads started at once are kept ready for the runtime's life
// (keepReady()): made when the runtime starts and kept however long they
// wait, so that a batch does not start them. Each warms its stack and arena
// before the first work it takes after an idle time
// (vlsys::warmThreadMemory), in a few large steps instead of the page by
// page faults that, taken on every processor at once, cost a batch's first
// round several times what they cost a thread alone, and gives the arena's
// stretch back once idle for kIdleMs (vlsys::releaseThreadMemory), so that
// an idle runtime holds none of it. Threads beyond them (the watcher's) end
// once idle for kIdleMs.
class WorkerThreads
{
public:
    static constexpr int kIdleMs = 10000;
    static constexpr int kStallMs = 20;
    static std::size_t softCap();

    WorkerThreads() = default;
    ~WorkerThreads() { drain(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // Starts the threads of softCap() that are not running yet; they wait
    // for work until drain(). Any thread but a worker's.
    void keepReady();
    // Runs `work` on an idle thread, or on a new one when none waits. What
    // the work holds is released on its thread before the thread takes the
    // next. Any thread but a worker's.
    void run(std::function<void()> work);
    // Waits until every work handed over has ended, then ends the threads.
    // Not on a worker thread.
    void drain();
    // Work under way moved on (an exchange with its device ended): the
    // threads are not stalled. Any thread, without a lock.
    void progressed() { m_progress.fetch_add(1, std::memory_order_relaxed); }
    // Threads waiting for work now (tests).
    std::size_t waitingThreads();
    // How the watcher waits out a stall period: a sleep of kStallMs. A
    // test passes its own wait, to say when a period has passed. Before
    // any work is handed over.
    void setPeriodWait(std::function<void()> wait);
    // How long a thread waits for work before it is idle (kIdleMs): one
    // kept ready then gives its memory back, any other ends. A test passes
    // a shorter wait. Before any thread starts.
    void setIdleWait(std::chrono::milliseconds wait);

private:
    // A thread's life; `ready`: one kept ready (keepReady()).
    void loop(bool ready);
    void watch();
    // Starts `count` threads, outside the lock (their start, the stack
    // mapped and the kernel's clone, would hold up every worker that ends
    // or takes work meanwhile); m_starting already counts them.
    void start(std::size_t count, bool ready = false);
    std::vector<std::thread> takeEnded(); // under m_lock

    std::mutex m_lock;
    std::condition_variable m_wake; // work came, or the threads are to end
    std::condition_variable m_changed; // a work or a thread ended
    std::deque<std::function<void()>> m_work;
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread> m_ended; // ended by drain(), to be joined
    std::size_t m_waiting = 0; // threads waiting for work
    std::size_t m_starting = 0; // threads run() is starting outside the lock
    std::size_t m_running = 0; // works under way
    std::uint64_t m_taken = 0; // works threads have taken, ever
    std::atomic<std::uint64_t> m_progress { 0 }; // progressed() calls, ever
    std::function<void()> m_periodWait; // empty: a sleep of kStallMs
    std::chrono::milliseconds m_idleWait { kIdleMs };
    bool m_watching = false; // the watcher runs
    bool m_ending = false;
};

} // namespace vlnet
