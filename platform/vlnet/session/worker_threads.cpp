#include "session/worker_threads.h"

#include "sys/thread_warmup.h"

#include <algorithm>
#include <chrono>

namespace vlnet
{

std::vector<std::thread> WorkerThreads::takeEnded()
{
    std::vector<std::thread> ended;
    ended.swap(m_ended);
    return ended;
}

std::size_t WorkerThreads::softCap()
{
    // Counted once: the count of processors is read from the system (on
    // Linux a file opened and read each time), and run() asks for every
    // work handed over, under m_lock.
    static const std::size_t cap
        = std::max<std::size_t>(8, 2 * std::size_t(std::thread::hardware_concurrency()));
    return cap;
}

void WorkerThreads::run(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_work.push_back(std::move(work));
        if (m_work.size() <= m_waiting + m_starting) {
            m_wake.notify_one();
            return;
        }
        if (m_threads.size() + m_starting >= softCap()) {
            if (!m_watching) {
                m_watching = true;
                // Detached: it leaves once nothing waits, touching nothing
                // of ours after the lock (the runtime is never destroyed).
                std::thread([this] { watch(); }).detach();
            }
            return;
        }
        ++m_starting;
    }
    start(1);
}

void WorkerThreads::keepReady()
{
    std::size_t count = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const std::size_t running = m_threads.size() + m_starting;
        if (m_ending || running >= softCap())
            return;
        count = softCap() - running;
        m_starting += count;
    }
    try {
        start(count, true);
    } catch (...) {
        // No thread to be had now: run() starts them as work comes.
    }
}

void WorkerThreads::start(std::size_t count, bool ready)
{
    for (; count > 0; --count) {
        std::thread thread;
        try {
            thread = std::thread([this, ready] { loop(ready); });
        } catch (...) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_starting -= count;
            m_changed.notify_all();
            throw;
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            const std::thread::id id = thread.get_id();
            m_threads.emplace(id, std::move(thread));
            --m_starting;
        }
        m_changed.notify_all();
    }
}

void WorkerThreads::watch()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // Works taken and progress noted: either moves the count on.
    const auto moves = [this] { return m_taken + m_progress.load(std::memory_order_relaxed); };
    std::uint64_t seen = moves();
    for (;;) {
        const std::function<void()> period = m_periodWait;
        hold.unlock();
        if (period)
            period();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(kStallMs));
        hold.lock();
        if (m_work.size() <= m_waiting + m_starting) {
            // Nothing waits for a thread (or drain() ends them all).
            m_watching = false;
            return;
        }
        if (moves() != seen) {
            seen = moves();
            continue;
        }
        // Every thread held a whole period: a thread for each queued work,
        // but no more than there are threads (softCap() at least).
        const std::size_t queued = m_work.size() - m_waiting - m_starting;
        const std::size_t count = std::min(queued, std::max(softCap(), m_threads.size() + m_starting));
        m_starting += count;
        hold.unlock();
        try {
            start(count);
        } catch (...) {
            // No thread to be had now: the next period tries again.
        }
        hold.lock();
        seen = moves();
    }
}

std::size_t WorkerThreads::waitingThreads()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_waiting;
}

void WorkerThreads::setPeriodWait(std::function<void()> wait)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_periodWait = std::move(wait);
}

void WorkerThreads::setIdleWait(std::chrono::milliseconds wait)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_idleWait = wait;
}

void WorkerThreads::loop(bool ready)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // run() files the thread once it has started: wait for that, so that
    // the thread finds itself when it ends.
    m_changed.wait(hold, [this] { return m_threads.count(std::this_thread::get_id()) != 0; });
    for (;;) {
        ++m_waiting;
        const bool woken = m_wake.wait_for(hold, m_idleWait, [this] { return m_ending || !m_work.empty(); });
        --m_waiting;
        if (!m_work.empty()) {
            std::function<void()> work = std::move(m_work.front());
            m_work.pop_front();
            ++m_running;
            ++m_taken;
            hold.unlock();
            if (ready)
                vlsys::warmThreadMemory(); // nothing more while it keeps its stretch
            work();
            work = nullptr; // what it holds goes with it, here
            hold.lock();
            --m_running;
            m_changed.notify_all();
            continue;
        }
        if (woken && !m_ending)
            continue;
        // Idle for kIdleMs (m_idleWait): the threads kept ready stay, and
        // give back the memory they warmed (outside the lock).
        if (!m_ending && m_threads.size() <= softCap()) {
            if (vlsys::threadMemoryKept()) {
                hold.unlock();
                vlsys::releaseThreadMemory();
                hold.lock();
            }
            continue;
        }
        // Ending: the thread goes, joined by drain(). Idle too long: it goes
        // on its own, touching nothing of ours once it has left the lock.
        const auto self = m_threads.find(std::this_thread::get_id());
        if (self != m_threads.end()) {
            if (m_ending)
                m_ended.push_back(std::move(self->second));
            else
                self->second.detach();
            m_threads.erase(self);
        }
        m_changed.notify_all();
        return;
    }
}

void WorkerThreads::drain()
{
    std::vector<std::thread> ended;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [this] { return m_work.empty() && m_running == 0 && m_starting == 0; });
        m_ending = true;
        m_wake.notify_all();
        m_changed.wait(hold, [this] { return m_threads.empty(); });
        ended = takeEnded();
        m_ending = false;
    }
    for (auto& t : ended)
        t.join();
}

} // namespace vlnet
