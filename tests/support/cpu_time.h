#pragma once
// The CPU time of this process (user and system, all its threads), for the
// benchmarks: they print it per device beside their wall times, since on a
// busy machine the wall time grows with the load while the CPU time a
// device costs does not. Simulators the benchmark starts are other
// processes and do not count.
#include <cstdio>
#include <ctime>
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

// Page faults (memory first touched) and context switches (a thread that
// waits, or is put aside) of this process so far: two of what its CPU time
// goes to that grow with the threads at work, and, unlike the time, counts
// that a busy machine does not change much.
struct KernelCounts {
    long faults = 0;
    long switches = 0;
    static KernelCounts now()
    {
        rusage u {};
        getrusage(RUSAGE_SELF, &u);
        return { u.ru_minflt + u.ru_majflt, u.ru_nvcsw + u.ru_nivcsw };
    }
};

// The CPU time used since it was made or restarted, and the page faults and
// context switches in that time.
class CpuTimer
{
public:
    CpuTimer()
        : m_start(cpuSeconds())
        , m_counts(KernelCounts::now())
    {
    }
    void restart()
    {
        m_start = cpuSeconds();
        m_counts = KernelCounts::now();
    }
    double elapsedMs() const { return (cpuSeconds() - m_start) * 1000.0; }
    // elapsedMs() shared out over `count` devices (0 when there are none).
    double perDeviceMs(int count) const { return count > 0 ? elapsedMs() / count : 0.0; }
    // The page faults and context switches since, per device.
    double faultsPerDevice(int count) const
    {
        return count > 0 ? double(KernelCounts::now().faults - m_counts.faults) / count : 0.0;
    }
    double switchesPerDevice(int count) const
    {
        return count > 0 ? double(KernelCounts::now().switches - m_counts.switches) / count : 0.0;
    }

private:
    double m_start;
    KernelCounts m_counts;
};

// With `on`, prints on stderr "mark NAME SECONDS" with the monotonic clock
// of now, where a benchmark's phase begins or ends: a profile taken with
// `perf record -k CLOCK_MONOTONIC` is then cut to one phase with
// `perf script --time START,END`.
inline void phaseMark(bool on, const char* name)
{
    if (!on)
        return;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::fprintf(stderr, "mark %s %lld.%09ld\n", name, static_cast<long long>(now.tv_sec), now.tv_nsec);
}

} // namespace vltest
