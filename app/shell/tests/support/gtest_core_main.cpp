// main() for GoogleTest suites of dorvex_core: a QCoreApplication, no GUI.
// A test naming this file among its SOURCES links it as vl_gtest_core_main
// (KIND gtest-core, cmake/Testing.cmake).
#include "support/test_files.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return vltest::runTests(&argc, argv);
}
