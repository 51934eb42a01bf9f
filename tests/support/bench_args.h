#pragma once
// The command line of the benchmark programs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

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

// The text of /proc/loadavg: a bench says the machine's load beside what it
// measured, as its ratios hold only against a load that stayed alike.
inline std::string machineLoad()
{
    char text[128] = {};
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(text, sizeof text, f))
            text[0] = 0;
        std::fclose(f);
    }
    return std::string(text, std::strcspn(text, "\n"));
}

// A build a bench measures: this program first ("this"), then each that
// "--baseline LABEL=PATH" names, run side by side in the same rounds.
struct BenchBuild {
    std::string label;
    std::string path;
};

// The builds to measure; false, with a line on stderr that names `bench`,
// when a --baseline has no "=".
inline bool benchBuilds(int argc, char** argv, const char* bench, std::vector<BenchBuild>* builds)
{
    char self[4096] = {};
    const bool found = readlink("/proc/self/exe", self, sizeof self - 1) > 0;
    builds->assign(1, { "this", found ? self : "/proc/self/exe" });
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--baseline") != 0)
            continue;
        const std::string arg = argv[i + 1];
        const std::size_t eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "%s: --baseline LABEL=PATH, not %s\n", bench, arg.c_str());
            return false;
        }
        builds->push_back({ arg.substr(0, eq), arg.substr(eq + 1) });
    }
    return true;
}

} // namespace vltest
