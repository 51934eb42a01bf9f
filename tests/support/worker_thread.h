#pragma once
// Runs a test's piece of work on a thread of its own and returns its
// result, as a worker of the program's pool would run it: the program never
// waits on a device on the GUI thread (app/devices/DeviceIo.h), and a test's
// body runs on the application's thread, where such a call ends the test
// program.
//
//   const Reply reply = vltest::offGuiThread([&] { return run.post(path, body); });
#include <future>

namespace vltest
{

template <class Work> auto offGuiThread(Work work) -> decltype(work())
{
    return std::async(std::launch::async, std::move(work)).get();
}

} // namespace vltest
