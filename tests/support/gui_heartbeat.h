#pragma once
// The window's heartbeat, for the tests and benchmarks that measure how long
// the GUI thread went without dispatching: a timer of 10 ms on the calling
// thread, and the longest time between two of its ticks while it ran (the
// longest the window did not answer). A figure to print, never to judge: it
// depends on the machine.
//
//   vltest::Heartbeat beat;
//   beat.start();
//   ... the event loop runs the batch ...
//   std::printf("longest stall %lld ms\n", beat.longestMs());
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace vltest
{

class Heartbeat
{
public:
    Heartbeat()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const Clock::time_point now = Clock::now();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    // Starts counting from now.
    void start()
    {
        m_last = Clock::now();
        m_longest = {};
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    long long longestMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest).count();
    }

private:
    using Clock = std::chrono::steady_clock;
    QTimer m_timer;
    Clock::time_point m_last = Clock::now();
    Clock::duration m_longest {};
};

} // namespace vltest
