// main() for GoogleTest suites that need no Qt application.
#include "support/test_environment.h"
#include "support/test_files.h"

int main(int argc, char** argv)
{
    vltest::setTestEnvironment();
    return vltest::runTests(&argc, argv);
}
