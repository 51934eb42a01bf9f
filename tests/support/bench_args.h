#pragma once
// The command line of the benchmark programs.
#include <cstdlib>
#include <cstring>

namespace vltest
{

// The number after `name` ("--devices 200"); `fallback` when absent.
inline int numberArg(int argc, char** argv, const char* name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

// True when `name` ("--marks") is on the command line.
inline bool flagArg(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

} // namespace vltest
