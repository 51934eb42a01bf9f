// The stand-in's worker threads: work beyond the threads started at once
// waits for them while the work under way moves on, and gets threads of
// its own once a whole stall period passed with none moving; the threads
// kept ready hold warmed memory from their work until they are idle. The
// periods pass when the test says, not by the clock, and the idle wait is
// the test's own, short one.
#include "session/worker_threads.h"
#include "support/poll.h"
#include "support/thread_count.h"
#include "sys/thread_warmup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace
{

using vlnet::WorkerThreads;

constexpr auto kBound = std::chrono::seconds(60); // generous, for a loaded machine

// Stall periods that pass one at a time when the test lets them.
class Periods
{
public:
    std::function<void()> wait()
    {
        return [this] {
            std::unique_lock<std::mutex> hold(m_lock);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(hold, [this] { return m_open || m_passes > 0; });
            if (!m_open)
                --m_passes;
            --m_waiting;
            m_changed.notify_all();
        };
    }
    // True once the watcher waits for a period to pass.
    bool watcherWaits()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kBound, [this] { return m_waiting > 0; });
    }
    // Lets one period pass; true once the watcher has looked and waits for
    // the next.
    bool pass()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_passes;
        m_changed.notify_all();
        return m_changed.wait_for(hold, kBound, [this] { return m_passes == 0 && m_waiting > 0; });
    }
    // Every period passes at once from now on.
    void open()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_waiting = 0;
    int m_passes = 0;
    bool m_open = false;
};

// Holds the works that wait on it until it opens.
class Gate
{
public:
    void wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_open; });
    }
    bool waiting(int n)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kBound, [&] { return m_waiting >= n; });
    }
    void open()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

// Workers whose stall periods pass when the test says, every thread they
// start at once held at the gate by a work under way. Made once per test
// and never destroyed: the watcher is a detached thread that may still be
// leaving when the test ends, as the runtime's is never destroyed.
struct HeldWorkers {
    Periods* const periods = new Periods;
    WorkerThreads* const workers = new WorkerThreads;
    Gate* const gate = new Gate;
    const int atOnce = int(WorkerThreads::softCap());

    // Hands over the held works; true once every one waits at the gate.
    bool holdEveryThread()
    {
        workers->setPeriodWait(periods->wait());
        for (int n = 0; n < atOnce; ++n)
            workers->run([g = gate] { g->wait(); });
        return gate->waiting(atOnce);
    }
};

TEST(WorkerThreads, QueuedWorkWaitsWhileTheWorkUnderWayMovesOnAndGetsThreadsOnceItStalls)
{
    if (vltest::threadCount() < 0)
        GTEST_SKIP() << "the system does not tell the process's threads";
    static auto* const held = new HeldWorkers;
    ASSERT_TRUE(held->holdEveryThread());
    static std::atomic<int> queuedRan { 0 };
    constexpr int kQueued = 3;
    for (int n = 0; n < kQueued; ++n)
        held->workers->run([] { ++queuedRan; });
    ASSERT_TRUE(held->periods->watcherWaits());
    const int before = vltest::threadCount();

    // A period in which the work under way moved on (an exchange ended):
    // the queued work waits for the threads there are.
    held->workers->progressed();
    ASSERT_TRUE(held->periods->pass());
    // Other threads of the process may end meanwhile, none start: a bound.
    EXPECT_LE(vltest::threadCount(), before) << "no thread started for work that waits its turn";
    EXPECT_EQ(queuedRan.load(), 0);

    // A whole period in which nothing moved: a thread for each queued work.
    ASSERT_TRUE(held->periods->pass());
    EXPECT_TRUE(vltest::pollUntil([] { return queuedRan.load() == kQueued; }, 60000));

    held->periods->open();
    held->gate->open();
    held->workers->drain();
}

// Many queued works after a stalled period: threads for as many as there
// are threads, then, in the periods that stall too, for the rest.
TEST(WorkerThreads, AStallStartsNoMoreThreadsThanThereAreThenTheRestWhileItLasts)
{
    if (vltest::threadCount() < 0)
        GTEST_SKIP() << "the system does not tell the process's threads";
    static auto* const held = new HeldWorkers;
    ASSERT_TRUE(held->holdEveryThread());
    // Three times the threads there are, all held at the gate once they run.
    for (int n = 0; n < 3 * held->atOnce; ++n)
        held->workers->run([] { held->gate->wait(); });
    ASSERT_TRUE(held->periods->watcherWaits());
    const int before = vltest::threadCount();

    // The first stalled period: as many threads as there are.
    ASSERT_TRUE(held->periods->pass());
    ASSERT_TRUE(held->gate->waiting(2 * held->atOnce));
    EXPECT_LE(vltest::threadCount(), before + held->atOnce) << "no thread for every queued work at once";

    // The periods that follow, stalled as long as the gate holds: the rest
    // get their threads too.
    held->periods->open();
    EXPECT_TRUE(held->gate->waiting(4 * held->atOnce))
        << "every queued work gets a thread while the stall lasts";

    held->gate->open();
    held->workers->drain();
}

// The threads kept ready: started at once, taking the work handed over
// without any thread more, and every one ended by drain(), after which
// keepReady() starts them again (a runtime started anew).
TEST(WorkerThreads, ThreadsKeptReadyTakeTheWorkAndEndWithTheDrain)
{
    if (vltest::threadCount() < 0)
        GTEST_SKIP() << "the system does not tell the process's threads";
    // Other tests' threads may still leave meanwhile, never start: the
    // counts are upper bounds only (a thread of an earlier test ending
    // between two counts must not fail this one).
    const int ready = int(WorkerThreads::softCap());
    WorkerThreads workers;
    for (int round = 0; round < 2; ++round) {
        const int before = vltest::threadCount();
        workers.keepReady();
        workers.keepReady(); // the threads are there: none more
        // Each waits for work once started; work handed over before would
        // wait for them, with the watcher's thread.
        ASSERT_TRUE(vltest::pollUntil([&] { return workers.waitingThreads() == std::size_t(ready); }, 60000))
            << "round " << round;
        const int withReady = vltest::threadCount();
        // As many works as threads kept ready, held together: each on a
        // thread that was there already, which warmed its memory for it.
        Gate gate;
        std::atomic<int> warmed { 0 };
        for (int n = 0; n < ready; ++n) {
            workers.run([&gate, &warmed] {
                warmed += vlsys::threadMemoryKept() ? 1 : 0;
                gate.wait();
            });
        }
        EXPECT_TRUE(gate.waiting(ready)) << "round " << round;
        EXPECT_EQ(warmed.load(), ready) << "round " << round;
        EXPECT_LE(vltest::threadCount(), withReady)
            << "the works held on the threads kept ready, round " << round;
        gate.open();
        ASSERT_TRUE(vltest::pollUntil([&] { return workers.waitingThreads() == std::size_t(ready); }, 60000))
            << "round " << round;
        // One work after another, each taken by a thread that waits.
        for (int n = 0; n < 3 * ready; ++n) {
            std::mutex lock;
            std::condition_variable ended;
            bool done = false;
            workers.run([&] {
                std::lock_guard<std::mutex> hold(lock);
                done = true;
                ended.notify_all();
            });
            std::unique_lock<std::mutex> hold(lock);
            ASSERT_TRUE(ended.wait_for(hold, kBound, [&] { return done; })) << "work " << n;
        }
        EXPECT_LE(vltest::threadCount(), withReady) << "work taken by the threads kept ready";
        workers.drain();
        EXPECT_TRUE(vltest::pollUntil([&] { return vltest::threadCount() <= before; }, 60000))
            << "every thread kept ready ends with the drain, round " << round;
    }
}

// The threads kept ready warm their memory for the work they take, keep it
// while they work, and give it back once idle, staying ready.
TEST(WorkerThreads, ThreadsKeptReadyGiveTheirWarmedMemoryBackOnceIdle)
{
    const int ready = int(WorkerThreads::softCap());
    // Other threads of the process keep no stretch but the stand-in's,
    // which may give theirs back meanwhile: the count is an upper bound.
    const std::size_t before = vlsys::threadsKeepingMemory();
    WorkerThreads workers;
    workers.setIdleWait(std::chrono::milliseconds(50));
    workers.keepReady();
    ASSERT_TRUE(vltest::pollUntil([&] { return workers.waitingThreads() == std::size_t(ready); }, 60000));
    EXPECT_LE(vlsys::threadsKeepingMemory(), before) << "threads waiting for their first work warm nothing";
    for (int round = 0; round < 2; ++round) {
        // The works held together, however long past the idle wait: each
        // thread keeps its memory while it works.
        Gate gate;
        std::atomic<int> kept { 0 };
        for (int n = 0; n < ready; ++n) {
            workers.run([&gate, &kept] {
                gate.wait();
                kept += vlsys::threadMemoryKept() ? 1 : 0;
            });
        }
        ASSERT_TRUE(gate.waiting(ready)) << "round " << round;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        gate.open();
        ASSERT_TRUE(vltest::pollUntil([&] { return workers.waitingThreads() == std::size_t(ready); }, 60000))
            << "round " << round;
        EXPECT_EQ(kept.load(), ready) << "round " << round;
        // Idle: every one gives its memory back, and stays.
        EXPECT_TRUE(vltest::pollUntil([&] { return vlsys::threadsKeepingMemory() <= before; }, 60000))
            << "round " << round;
        EXPECT_TRUE(vltest::pollUntil([&] { return workers.waitingThreads() == std::size_t(ready); }, 60000))
            << "round " << round;
    }
    workers.drain();
}

} // namespace
