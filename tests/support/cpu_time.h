#pragma once
// The CPU time of this process (user and system, all its threads), for the
// benchmarks: they print it per device beside their wall times, since on a
// busy machine the wall time grows with the load while the CPU time a
// device costs does not. Simulators the benchmark starts are other
// processes and do not count here; processCpuSeconds reads theirs.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif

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

// CPU seconds another process has used so far (a simulator the benchmark
// started: the devices' side of the work), or 0 where the system does not
// say.
inline double processCpuSeconds(pid_t pid)
{
#if defined(__linux__)
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    std::FILE* f = std::fopen(path, "r");
    if (!f)
        return 0;
    char stat[1024];
    const size_t n = std::fread(stat, 1, sizeof stat - 1, f);
    std::fclose(f);
    stat[n] = 0;
    // The fields after the command's name, which may hold spaces and ends at
    // the last parenthesis: the state, five numbers, the flags and four
    // fault counts, then the user and system times in clock ticks.
    const char* rest = std::strrchr(stat, ')');
    unsigned long user = 0;
    unsigned long system = 0;
    if (!rest
        || std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return 0;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
#else
    (void)pid;
    return 0;
#endif
}

// The processors this process may run on (a `taskset` narrows them).
inline int usableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
}

// The CPU time another process used since it was made, per device.
class ProcessCpuTimer
{
public:
    explicit ProcessCpuTimer(pid_t pid)
        : m_pid(pid)
        , m_start(processCpuSeconds(pid))
    {
    }
    double perDeviceMs(int count) const
    {
        return count > 0 ? (processCpuSeconds(m_pid) - m_start) * 1000.0 / count : 0.0;
    }

private:
    pid_t m_pid;
    double m_start;
};

// The most a batch can gain over device by device on this machine when
// both the program and the simulated devices run on it: the batch cannot
// end sooner than the CPU time it costs both of them, spread over every
// processor this process may use. `oneByOneMs` is the sum of the devices'
// own times; the CPU times are per device, at once.
inline double labCeiling(double oneByOneMs, int count, double clientMs, double simulatorMs, int cores)
{
    const double floorMs = double(count) * (clientMs + simulatorMs) / double(cores > 0 ? cores : 1);
    return floorMs > 0 ? oneByOneMs / floorMs : 0.0;
}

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
