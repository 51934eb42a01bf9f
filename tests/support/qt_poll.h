#pragma once
// Waiting in tests on the GUI (or main) thread for something that needs the
// thread's Qt events to run: queued signals, posted events, timers.
#include "support/poll.h"

#include <QCoreApplication>
#include <functional>

namespace vltest
{

// Runs the calling thread's events and polls `pred` for up to `ms`; true
// once it holds.
inline bool pumpUntil(const std::function<bool()>& pred, int ms = 30000)
{
    return pollUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return pred();
        },
        ms);
}

// pollWhileProgressing (poll.h) with the calling thread's events run.
inline bool pumpWhileProgressing(
    const std::function<bool()>& pred, const std::function<long long()>& progress, int ms = 30000)
{
    return pollWhileProgressing(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return pred();
        },
        progress, ms);
}

// Runs the calling thread's events for `ms`: for the programs that draw
// windows, so that layouts, style sheets and tool tips settle before a
// picture is taken. No test's verdict waits on it.
inline void pumpFor(int ms)
{
    pumpUntil([] { return false; }, ms);
}

} // namespace vltest
