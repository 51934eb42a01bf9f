/*
 * Keeps a process-wide clock that can be frozen, and writes the event log's lines. unixTimeMs
 * reads an atomic that holdUnixTime sets to the current wall time and releaseUnixTime resets to a
 * sentinel; relaxed ordering suffices since only that single value is shared. EventLog::line
 * stamps each text with the local time to the millisecond, and a mutex keeps lines from different
 * threads whole.
 */
#include "model/log.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>

namespace devsim
{

namespace
{

// The minimum int64 means "not held", a value the wall clock does not return.
constexpr std::int64_t kNotHeld = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> g_heldMs { kNotHeld };

std::int64_t wallMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::int64_t unixTimeMs()
{
    const std::int64_t held = g_heldMs.load(std::memory_order_relaxed);
    return held != kNotHeld ? held : wallMs();
}

void holdUnixTime()
{
    g_heldMs.store(wallMs(), std::memory_order_relaxed);
}

void releaseUnixTime()
{
    g_heldMs.store(kNotHeld, std::memory_order_relaxed);
}

void EventLog::line(const std::string& text)
{
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    // The milliseconds come from the same reading as the seconds, so the stamp is consistent.
    int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm {};
    localtime_r(&t, &tm);
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    // Formatting happens before the lock, so only the write and the flush are serialized.
    std::lock_guard<std::mutex> hold(m_lock);
    std::fprintf(m_out, "%s %s\n", stamp, text.c_str());
    std::fflush(m_out);
}

void EventLog::device(int id, const std::string& ip, const std::string& text)
{
    line("[#" + std::to_string(id) + " " + ip + "] " + text);
}

} // namespace devsim
