#pragma once
// The gate of the handler calls of an operation that answers on the login
// connection's dispatch thread (record searches, thumbnail fetches): no
// handler runs before the start call has returned (open()), and none once
// end() has returned, unless end() is called from inside that very
// handler.
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vlnet
{

class HandlerGate
{
public:
    // The start has returned the handle: handlers may run.
    void open()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_change.notify_all();
    }

    // Waits for open() or end(). False once ended, or when `admit` (called
    // under the gate's lock, so end() orders against what it decides)
    // refuses; true: a handler runs until leave().
    template <class Admit> bool enter(Admit&& admit)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_change.wait(hold, [&] { return m_open || m_ended; });
        if (m_ended || !admit())
            return false;
        ++m_running;
        m_runner = std::this_thread::get_id();
        return true;
    }
    bool enter()
    {
        return enter([] { return true; });
    }
    void leave()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        --m_running;
        m_change.notify_all();
    }

    bool ended()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_ended;
    }
    // No handler runs or will run once it returns (but the one it may be
    // called from).
    void end()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_ended = true;
        m_change.notify_all();
        if (m_runner != std::this_thread::get_id())
            m_change.wait(hold, [&] { return m_running == 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_change;
    bool m_open = false;
    bool m_ended = false;
    int m_running = 0;
    std::thread::id m_runner;
};

} // namespace vlnet
