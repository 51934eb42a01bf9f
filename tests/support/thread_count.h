#pragma once
// The threads of the test's own process, for tests that hold work to the
// threads it may start.
#include <fstream>
#include <string>

namespace vltest
{

// The process's threads now, or -1 where the system does not tell.
inline int threadCount()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int n = -1;
            status >> n;
            return n;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

} // namespace vltest
