#pragma once
// The end of a test program of the application's code, before its
// application object goes (the mains of KIND gtest-core and gtest-qt pass it
// to runTests, tests/support/test_files.h).
//
// The tests are over: no job of theirs may still run. A job the work pool or
// the request threads still hold then was left by a test and outlives it; it
// gets a bounded time to end by itself (a job's last steps after it handed
// its outcome back), and a job still held after that is reported and fails
// the program. Then the program's threads and pending work end as the
// program's own end ends them (ProgramStartup::run): what the threads wait
// for on devices is cancelled (DeviceIo::beginClose), the queued jobs are
// dropped, and the running ones get the same bound again to finish. A job
// still running after that is reported as still running: the program then
// ends at once, without freeing what the job may use.
//
// VL_TEST_END_WAIT_MS sets the bound (default 30 s: a job's last steps in
// a sanitizer build on a busy machine; a job left behind takes all of it).
#include "support/test_files.h"

namespace vltest
{

ProgramEnd endDeviceWork();

} // namespace vltest
