// main() for GoogleTest suites that need a QApplication (widgets, events).
#include <QApplication>

#include "support/test_files.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return vltest::runTests(&argc, argv);
}
