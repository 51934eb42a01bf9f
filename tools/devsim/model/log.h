#pragma once
// devsim's event log: one line per event, with the time and, for device
// events, the device's index and address, so a failing test shows what
// each device saw.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace devsim
{

// The wall clock in milliseconds since 1970 (UTC): the time of a note in a
// device's `received` list, and the clock a device's own time is offset
// from.
std::int64_t unixTimeMs();
// Holds unixTimeMs() at one reading of the wall clock, taken now, until
// released (or held again): a program that compares a device's answers of
// its clock before and after a write (a fuzz target) reads them all at one
// time, whichever second the wall clock passes meanwhile. The simulator
// itself never holds it.
void holdUnixTime();
void releaseUnixTime();

class EventLog
{
public:
    explicit EventLog(std::FILE* out = stderr)
        : m_out(out)
    {
    }
    void line(const std::string& text);
    void device(int id, const std::string& ip, const std::string& text);

private:
    std::mutex m_lock;
    std::FILE* m_out;
};

} // namespace devsim
