// main() for GoogleTest suites that need a QApplication (widgets, events).
#include "support/test_files.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vltest::runTests(&argc, argv);
}
