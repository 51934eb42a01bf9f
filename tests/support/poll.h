#pragma once
// Waiting in tests for something that happens on another thread or in
// another process.
#include <chrono>
#include <functional>
#include <thread>

namespace vltest
{

// Polls `pred` every 10 ms for up to `ms`; true once it holds.
inline bool pollUntil(const std::function<bool()>& pred, int ms = 30000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Polls `pred` every 10 ms for work that moves on in steps (devices ending
// one by one, a played time, bytes arriving): gives up only once `progress`
// (any number that changes as the work moves on) has stood still for `ms`.
// A loaded machine may take many times longer over the whole than an idle
// one; a bound on the whole would then fail work that is still moving,
// while a stall still ends the wait.
inline bool pollWhileProgressing(
    const std::function<bool()>& pred, const std::function<long long()>& progress, int ms = 30000)
{
    long long last = progress();
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        const auto now = std::chrono::steady_clock::now();
        const long long current = progress();
        if (current != last) {
            last = current;
            until = now + std::chrono::milliseconds(ms);
        } else if (now >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace vltest
