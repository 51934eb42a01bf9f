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

std::string baseName(const char* path)
{
    const std::string p = path ? path : "";
    const std::size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

} // namespace

bool selectTestFiles()
{
    const char* list = std::getenv("VL_TEST_FILES");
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
    if (!ok || others.empty())
        return ok;
    const std::string given = GTEST_FLAG_GET(filter);
    const std::size_t dash = given.find('-');
    std::string positive = dash == std::string::npos ? given : given.substr(0, dash);
    std::string negative = dash == std::string::npos ? std::string() : given.substr(dash + 1);
    if (positive.empty())
        positive = "*";
    GTEST_FLAG_SET(filter, positive + '-' + (negative.empty() ? others : negative + ':' + others));
    return true;
}

int runTests(int* argc, char** argv)
{
    ::testing::InitGoogleTest(argc, argv);
    if (!selectTestFiles())
        return 1;
    return RUN_ALL_TESTS();
}

} // namespace vltest
