/*
 * Reads the ':'-separated base names in VL_TEST_FILES and rewrites GoogleTest's filter so that
 * only tests registered from those source files run, adding every other test's "Suite.Name" as a
 * negative pattern. runTests fixes the order: InitGoogleTest parses the command line, then the
 * one-line notice for a program of several ctest tests run by hand, then the selection,
 * RUN_ALL_TESTS and the program's own end-of-work check. The list of ctest tests a program holds
 * lives in one function-local string that setProgramTests fills and sayHowCtestRuns reads.
 */
#include "test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace vltest
{
namespace
{

// Splits on ':' and drops empty pieces, so "a.cpp::b.cpp:" gives {a.cpp, b.cpp}. The loop runs
// through from == size so that the last piece is taken; npos is clamped to size, so end + 1 then
// ends the loop.
std::set<std::string> namedFiles(const char* list)
{
    std::set<std::string> names;
    std::string rest = list;
    std::size_t from = 0;
    while (from <= rest.size()) {
        const std::size_t end = std::min(rest.find(':', from), rest.size());
        if (end > from)
            names.insert(rest.substr(from, end - from));
        from = end + 1;
    }
    return names;
}

// Strips everything through the last '/' or '\\': "tests/app/foo_test.cpp" becomes "foo_test.cpp",
// the form VL_TEST_FILES names are compared in. A null path gives "".
std::string baseName(const char* path)
{
    const std::string p = path ? path : "";
    const std::size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string& programTests()
{
    // Built on first use, so a call to setProgramTests from any static initializer finds it
    // constructed.
    static std::string tests;
    return tests;
}

// The one line of a program of several ctest tests run without
// VL_TEST_FILES: ctest runs each of them in a process of its own.
void sayHowCtestRuns(const std::string& program)
{
    const char* chosen = std::getenv("VL_TEST_FILES");
    // Silent when VL_TEST_FILES already chooses files, or when no list was set (a program of one
    // file's tests).
    if ((chosen && *chosen) || programTests().empty())
        return;
    std::string names;
    std::string files;
    bool lab = false;
    std::size_t from = 0;
    const std::string& all = programTests();
    // Skips empty entries and entries without '='. For "Login=login_test.cpp@lab" it adds "Login"
    // to names, adds "Login: login_test.cpp (lab)" to files and sets lab.
    while (from < all.size()) {
        const std::size_t end = std::min(all.find(';', from), all.size());
        std::string test = all.substr(from, end - from);
        from = end + 1;
        const std::size_t equals = test.find('=');
        if (test.empty() || equals == std::string::npos)
            continue;
        std::string its = test.substr(equals + 1);
        const std::size_t at = its.find('@');
        if (at != std::string::npos) {
            its = its.substr(0, at) + " (lab)";
            lab = true;
        }
        names += (names.empty() ? "" : ", ") + test.substr(0, equals);
        files += (files.empty() ? "" : "; ") + test.substr(0, equals) + ": " + its;
    }
    std::fprintf(stderr,
        "%s holds the tests %s and runs them all in one process here; ctest runs each in a process of its "
        "own, as VL_TEST_FILES=<its files> %s does%s (%s)\n",
        program.c_str(), names.c_str(), program.c_str(), lab ? ", a lab one inside tests/lab/lab run --" : "",
        files.c_str());
}

} // namespace

bool selectTestFiles()
{
    const char* list = std::getenv("VL_TEST_FILES");
    // Unset or empty: the filter is left alone and every test runs.
    if (!list || !*list)
        return true;
    const std::set<std::string> files = namedFiles(list);
    std::set<std::string> seen;
    std::set<std::string> chosen;
    // The tests of other files are added to the filter's negative patterns:
    // a test then runs when the given filter takes it and it is one of the
    // named files', and sharding divides what is left.
    std::string others;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    // A test of a named file goes to chosen and marks its file seen; any other test's full name
    // joins others, separated by ':' as the filter's patterns are.
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string file = baseName(info.file());
            const std::string name = std::string(info.test_suite_name()) + '.' + info.name();
            if (files.count(file)) {
                seen.insert(file);
                chosen.insert(name);
                continue;
            }
            if (!others.empty())
                others += ':';
            others += name;
        }
    }
    bool ok = true;
    // The filter names tests by suite and name: one of these defined in
    // another file too would be left out with it.
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string name = std::string(info.test_suite_name()) + '.' + info.name();
            if (!files.count(baseName(info.file())) && chosen.count(name)) {
                std::fprintf(stderr, "%s is defined in %s and in a file VL_TEST_FILES names\n", name.c_str(),
                    info.file());
                ok = false;
            }
        }
    }
    for (const std::string& file : files) {
        if (!seen.count(file)) {
            std::fprintf(
                stderr, "VL_TEST_FILES names %s, which defines no test of this program\n", file.c_str());
            ok = false;
        }
    }
    // When every test belongs to the named files, others is empty and the given filter stays as it
    // is.
    if (!ok || others.empty())
        return ok;
    // Splits the given filter at its first '-'; an empty positive part means all. With others
    // "A.x:B.y", "Login.*-Login.Slow" becomes "Login.*-Login.Slow:A.x:B.y" and "" becomes
    // "*-A.x:B.y".
    const std::string given = GTEST_FLAG_GET(filter);
    const std::size_t dash = given.find('-');
    std::string positive = dash == std::string::npos ? given : given.substr(0, dash);
    std::string negative = dash == std::string::npos ? std::string() : given.substr(dash + 1);
    if (positive.empty())
        positive = "*";
    GTEST_FLAG_SET(filter, positive + '-' + (negative.empty() ? others : negative + ':' + others));
    return true;
}

bool setProgramTests(const char* tests)
{
    // A null list is stored as empty, which sayHowCtestRuns reads as a program of one file's
    // tests.
    programTests() = tests ? tests : "";
    return true;
}

int runTests(int* argc, char** argv, EndWork endWork)
{
    // Names the program in both messages; "" when there is no argv[0].
    const std::string program = baseName(*argc > 0 ? argv[0] : "");
    ::testing::InitGoogleTest(argc, argv);
    sayHowCtestRuns(program);
    if (!selectTestFiles())
        return 1;
    int result = RUN_ALL_TESTS();
    if (!endWork)
        return result;
    const ProgramEnd end = endWork();
    // An empty report leaves the tests' result as the exit code; any report makes it 1, even when
    // every test passed.
    if (end.report.empty())
        return result;
    std::fprintf(stderr, "%s: %s\n", program.c_str(), end.report.c_str());
    if (end.stillRunning) {
        // What still runs may use any static object and the libraries'
        // state: their end would free them under it.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return 1;
}

} // namespace vltest
