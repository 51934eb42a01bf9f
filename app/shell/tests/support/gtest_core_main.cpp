// main() for GoogleTest suites of dorvex_core: a QCoreApplication, no GUI,
// whose threads and pending work end before the application object goes
// (tests/support/device_work_end.h).
// A test naming this file among its SOURCES links it as vl_gtest_core_main
// (KIND gtest-core, cmake/Testing.cmake).
#include "support/device_work_end.h"
#include "support/test_environment.h"
#include "support/test_files.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    vltest::setTestEnvironment();
    QCoreApplication app(argc, argv);
    return vltest::runTests(&argc, argv, &vltest::endDeviceWork);
}
