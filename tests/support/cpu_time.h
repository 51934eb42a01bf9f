#pragma once
// The CPU time of this process (user and system, all its threads), for the
// benchmarks: they print it per device beside their wall times, since on a
// busy machine the wall time grows with the load while the CPU time a
// device costs does not. Simulators the benchmark starts are other
// processes and do not count.
#include <sys/resource.h>

namespace vltest
{

// CPU seconds this process has used so far.
inline double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The CPU time used since it was made or restarted.
class CpuTimer
{
public:
    CpuTimer()
        : m_start(cpuSeconds())
    {
    }
    void restart() { m_start = cpuSeconds(); }
    double elapsedMs() const { return (cpuSeconds() - m_start) * 1000.0; }
    // elapsedMs() shared out over `count` devices (0 when there are none).
    double perDeviceMs(int count) const { return count > 0 ? elapsedMs() / count : 0.0; }

private:
    double m_start;
};

} // namespace vltest
