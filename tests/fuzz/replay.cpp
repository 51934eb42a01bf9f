/*
 * Runs fuzz entry functions over saved inputs outside the fuzzer. Each ReplayTarget constructor
 * files a target by name in one shared map. replayNamed picks a target by the first argument and
 * lets its initializer adjust the remaining arguments. replay then feeds every file, or every file
 * under a folder, to the entry one at a time, and fails on an unreadable file or when no inputs
 * were found.
 */
#include "replay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vlfuzz
{
namespace
{

// Reads the whole file and calls the entry once; returns false only when the file cannot be
// opened.
bool replayFile(const fs::path& file, Entry entry)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the input's size, so that reading past its end is
    // caught by the sanitizers as it is under the fuzzer.
    std::vector<std::uint8_t> exact(bytes);
    // An empty file is passed as a null pointer with size 0.
    entry(exact.empty() ? nullptr : exact.data(), exact.size());
    return true;
}

struct Registered {
    Entry entry;
    Initialize initialize;
};

std::map<std::string, Registered>& targets()
{
    // A function-local static is built on first use, so ReplayTarget constructors in other files'
    // static initializers can register in any order.
    static std::map<std::string, Registered> all;
    return all;
}

} // namespace

int replay(int argc, char** argv, Entry entry)
{
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        std::vector<fs::path> files;
        if (fs::is_directory(path)) {
            for (const auto& item : fs::recursive_directory_iterator(path))
                if (item.is_regular_file())
                    files.push_back(item.path());
        } else {
            files.push_back(path);
        }
        // Sorting fixes the replay order, so runs over the same folder repeat exactly.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            if (!replayFile(f, entry))
                return 1;
            ++count;
        }
    }
    std::printf("replayed %d inputs\n", count);
    // A folder with no regular files gives a count of 0 and exit status 1.
    return count > 0 ? 0 : 1;
}

ReplayTarget::ReplayTarget(const char* name, Entry entry, Initialize initialize)
{
    targets()[name] = Registered { entry, initialize };
}

int replayNamed(int argc, char** argv)
{
    const auto found = argc > 1 ? targets().find(argv[1]) : targets().end();
    if (found == targets().end()) {
        std::fprintf(stderr, "usage: %s TARGET FILE|FOLDER...; targets:", argv[0]);
        for (const auto& target : targets())
            std::fprintf(stderr, " %s", target.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The target's own arguments, as the fuzzer would give them.
    int rest = argc - 1;
    // The target name takes the place of argv[0], so replay's loop from index 1 starts at the
    // first file.
    char** restArgs = argv + 1;
    if (found->second.initialize)
        found->second.initialize(&rest, &restArgs);
    return replay(rest, restArgs, found->second.entry);
}

} // namespace vlfuzz
