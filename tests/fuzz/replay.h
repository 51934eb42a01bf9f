#pragma once
// Replays fuzz inputs through a target's entry point without libFuzzer, so
// that every build (g++ included) runs the kept corpus as a test. Each file
// named is one input; a folder stands for every file in it. Returns
// non-zero when no input was found; a failing input ends the run the way
// the fuzzer itself would (a sanitizer report, an abort).
#include <cstddef>
#include <cstdint>

namespace vlfuzz
{

using Entry = int (*)(const std::uint8_t* data, std::size_t size);
using Initialize = int (*)(int* argc, char*** argv);

int replay(int argc, char** argv, Entry entry);

// The main of a program of several targets: <program> TARGET FILE|FOLDER...
int replayNamed(int argc, char** argv);

// A target of a program that replays several (tests/fuzz/CMakeLists.txt):
// its entry point under a name of its own, registered by name.
struct ReplayTarget {
    ReplayTarget(const char* name, Entry entry, Initialize initialize);
};

} // namespace vlfuzz
