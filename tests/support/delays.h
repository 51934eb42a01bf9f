#pragma once
// A test run that moves other threads' work late, as a loaded machine's
// scheduler may: with VL_TEST_DELAYS=<ms> in the environment
// (scripts/stress-tests --delays), a thread other than the application's
// own is held up to that long, at random, where it hands work over. A test
// that reads what another thread, a posted event or a device sets before it
// waits for that then fails at once, not on the next busy machine.
//
// Held in such a run:
//   - every task of the program's work pool (WorkPool::instance()), before
//     it runs (app/devices/WorkPool.cpp); pools a test makes for itself
//     run as they are;
//   - every event a thread posts, and every queued call it makes, to an
//     object of another thread, before and after the hand-over (the
//     program's calls of QCoreApplication::postEvent and
//     QMetaObject::invokeMethod, which every test program that links Qt
//     takes through delays.cpp);
//   - the program's thread that tells a test's own page watcher of an end,
//     after the watcher noted it (holdAnnouncer): what that thread does
//     after its announcement (a logout) then comes later than the test
//     reading the end.
namespace vltest
{

// The bound of the run's delays in milliseconds; 0 outside such a run.
int delayBoundMs();

// Holds the calling thread up to the bound, at random, unless it is the
// application's own thread (whose holding only slows a test's reads along
// with everything else) or the run has no delays.
void holdOtherThread();

// For a test's watcher (a page, a supervisor) after it noted what a
// program thread told it: that thread goes on late.
inline void holdAnnouncer()
{
    holdOtherThread();
}

} // namespace vltest
