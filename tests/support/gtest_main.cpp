// main() for GoogleTest suites that need no Qt application.
#include "support/test_files.h"

int main(int argc, char** argv)
{
    return vltest::runTests(&argc, argv);
}
