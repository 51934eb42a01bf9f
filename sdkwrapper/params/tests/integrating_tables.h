#pragma once
// The tables of the integrator's page (docs/INTEGRATING.md) as the tests
// that hold the library to them read them: the cells of a table line, and
// the rows of "What a set writes of each key", one per message, set and
// rule, with its keys.
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace integrating_tables
{

// The heading of the table of key rules.
inline const char* const kRulesHeading = "## What a set writes of each key";

struct Row {
    int message = 0;
    std::string set; // "2000", "0..254", "2000, type 0", ...
    std::string rule; // "0 or \"\"", "kept (both)", ...
    std::vector<std::string> keys;
};

// `s` without the characters of `strip` at either end.
inline std::string trimmed(const std::string& s, const char* strip = " ")
{
    const size_t first = s.find_first_not_of(strip);
    if (first == std::string::npos)
        return std::string();
    return s.substr(first, s.find_last_not_of(strip) - first + 1);
}

// The cells of a table line "| a | b |" of the integrator's page, each
// without the characters of `strip` at its ends (by default its spaces).
inline std::vector<std::string> cells_of(const std::string& line, const char* strip = " ")
{
    std::vector<std::string> out;
    size_t at = line.find('|');
    while (at != std::string::npos) {
        const size_t next = line.find('|', at + 1);
        if (next == std::string::npos)
            break;
        out.push_back(trimmed(line.substr(at + 1, next - at - 1), strip));
        at = next;
    }
    return out;
}

// Every row of the table of key rules in the page at `path`; a line of it that does not
// read as a row, or a row without keys, is a failure of its own.
inline std::vector<Row> key_rules(const char* path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<Row> out;
    bool inside = false;
    const std::regex quoted("\"([^\"]*)\"");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) {
            inside = line == kRulesHeading;
            continue;
        }
        if (!inside || line.rfind("|", 0) != 0)
            continue;
        const std::vector<std::string> c = cells_of(line);
        if (c.size() == 4 && (c[0] == "message" || c[0].rfind("---", 0) == 0))
            continue;
        if (c.size() != 4 || c[0].empty() || c[0].find_first_not_of("0123456789") != std::string::npos) {
            ADD_FAILURE() << "a row that does not read: " << line;
            continue;
        }
        Row row { std::stoi(c[0]), c[1], c[2], {} };
        for (std::sregex_iterator it(c[3].begin(), c[3].end(), quoted), end; it != end; ++it)
            row.keys.push_back((*it)[1]);
        if (row.keys.empty())
            ADD_FAILURE() << "a row without keys: " << line;
        else
            out.push_back(std::move(row));
    }
    EXPECT_FALSE(out.empty()) << "no table under \"" << kRulesHeading << "\" in " << path;
    return out;
}

} // namespace integrating_tables
