#pragma once
// The player calls the VLPlay stand-in recorded since the last take, one
// line each ("VLPlayStartPlay 7"), for the tests of the instances that
// drive a player.
#include "vlplay_test.h"

#include <sstream>
#include <string>
#include <vector>

namespace vlplay_calls
{

// Every call, oldest first; the record is emptied.
inline std::vector<std::string> take()
{
    std::string text(size_t(VLPlayTestTakeCalls(nullptr, 0)) + 1, '\0');
    VLPlayTestTakeCalls(&text[0], int(text.size()));
    std::istringstream in(text.c_str());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The calls of one name, whole lines; every call is taken.
inline std::vector<std::string> take_of(const std::string& name)
{
    std::vector<std::string> out;
    for (const std::string& line : take())
        if (line.compare(0, name.size() + 1, name + " ") == 0)
            out.push_back(line);
    return out;
}

} // namespace vlplay_calls
