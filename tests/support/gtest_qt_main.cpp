// main() for GoogleTest suites that need a QApplication (widgets, events):
// the application's code, whose threads and pending work end before the
// application object goes (support/device_work_end.h).
#include "support/device_work_end.h"
#include "support/test_environment.h"
#include "support/test_files.h"

#include <QApplication>

int main(int argc, char** argv)
{
    vltest::setTestEnvironment();
    QApplication app(argc, argv);
    return vltest::runTests(&argc, argv, &vltest::endDeviceWork);
}
