#pragma once
// What every test needs in its environment, set by the test program itself:
// a program run by hand runs as ctest runs it. The list is the build's
// (VL_TEST_ENVIRONMENT, cmake/Testing.cmake): Qt without a screen, the
// GUI thread's guard that ends the program on a call that waits on a
// device (VL_DEVICE_IO_GUARD=abort, app/devices/DeviceIo.h), where the build
// and the sources are, the sanitizers' settings with their suppression
// files and, in the ThreadSanitizer build, Qt's own event dispatcher.
//
// A variable already set is left as it is: one the user sets explicitly
// (QT_QPA_PLATFORM=xcb to watch a window, ASAN_OPTIONS for a report of its
// own) still holds. The sanitizers read their settings before main; the same
// settings are their defaults in this program (test_environment.cpp), and
// the variables set here reach the programs a test starts (the simulator).
namespace vltest
{

// Sets every variable of the list that is not set yet. First thing in
// main, before any thread starts and before the application object.
void setTestEnvironment();

} // namespace vltest
