#pragma once
// The window never waits on a device: the rule, and the program's close.
//
// The GUI thread draws and dispatches; every step that sends to a device
// and waits for its answer runs on another thread (the work pool, the
// request threads, an upload's thread) and hands its outcome back. A call
// that waits on a device from the GUI thread froze the window for its whole
// time-out (a lost answer: seconds a device, one device after another).
//
// The rule holds by construction. Every transport call of the program that
// waits on a device passes check() first:
// - VLNet's, VLOnvifs' and VLSDKWrapper's, by the link: the linker hands
//   each of the program's calls of them to a wrapper of the same name
//   (TransportCalls.cpp, made from the rows of TransportEntries.h that
//   wait), whatever road the call takes (by name, through a pointer taken
//   of the function, a helper's member), before the library's own function;
// - HttpClient's requests, in the one place where each transfer begins.
// The calls that only start or stop work and return at once (a login's
// start, a connection's stop, a multicast operation's start or stop, the
// last error) are not checked; their rows say so, and the test
// `transport_calls_check` fails on a call of the transports the program
// makes that is on no row.
//
// A call on the GUI thread (the application object's thread) is a fault of
// the program: it is counted, warned about, and handed to the handler a
// test installs. Every test runs with VL_DEVICE_IO_GUARD=abort
// (cmake/Testing.cmake): such a call ends the test program with the call's
// name and its stack, so no test of an operation passes while one of its
// steps blocks the window. Without a handler and without that setting the
// call goes on after the warning.
//
// The close (ProgramStartup): beginClose() cancels what the program's
// threads still wait for on devices, so that shut-down does not wait out
// its bound: HttpClient's transfers end at their next progress call and no
// new one starts; every VLNet and VLOnvifs connection the program holds is
// stopped (which ends the calls waiting on it) and no new one starts; the
// program's own waits for a device (a read-back's login, a look for a moved
// device) end at their next slice (waitSlice).
//
// Threads: any. The connection list is guarded by one lock, never held
// across a call into a library.
#include <QObject>
#include <QString>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace DeviceIo
{

// Checks that the calling thread is not the GUI thread; `call` names the
// transport call (a literal). Any thread.
void check(const char* call);
// Whether the calling thread is the application object's.
bool onGuiThread();

// How often the GUI thread made such a call since the start (or the last
// reset), and the name of the last. For tests and benchmarks.
int guiThreadCalls();
QString lastGuiThreadCall();
void resetGuiThreadCalls();

// A test's handler for such a call, in place of the warning and the
// VL_DEVICE_IO_GUARD setting; null puts the default back. Called on the
// GUI thread, after the count.
using Handler = void (*)(const char* call);
void setHandler(Handler handler);

// A test program of a transport itself (HttpClient's), whose application
// object serves its events and no window, and whose tests call the
// transport from their body as a worker would, holds one of these while its
// tests run: its application's thread counts as no GUI thread. A test of an
// operation never does; it runs the operation as the program does.
class TransportTestProgram
{
public:
    TransportTestProgram();
    ~TransportTestProgram();
    TransportTestProgram(const TransportTestProgram&) = delete;
    TransportTestProgram& operator=(const TransportTestProgram&) = delete;
};

// The close: see the top. Any thread; beginClose() more than once is
// harmless.
void beginClose();
bool closing();
// For tests that close and go on in the same process: open again.
void endCloseForTests();

// The longest a wait of the program for a device sleeps before it looks at
// closing() again.
constexpr int kWaitSliceMs = 50;

// Waits on `condition` (with `hold` locked) until `ready()` holds, `ms`
// pass or the close begins; returns ready().
// A wait for a device: the GUI thread makes none (check).
template <class Ready>
bool waitFor(std::condition_variable& condition, std::unique_lock<std::mutex>& hold, int ms, Ready ready)
{
    check("a wait for a device");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ready() && !closing()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            break;
        condition.wait_for(hold,
            std::min<std::chrono::steady_clock::duration>(
                until - now, std::chrono::milliseconds(kWaitSliceMs)));
    }
    return ready();
}
// Sleeps `ms`, or less once the close begins; false when it did. A pause
// between a worker's looks at a device: the GUI thread makes none (check).
bool sleepFor(int ms);

// Runs `call` on the GUI thread and waits for it to return: a worker's
// question to the user (a file dialog, modal). Calls from several threads
// run one after another. On the GUI thread it runs at once. False, and
// `call` perhaps never run, when there is no application object or the
// close begins first.
bool askGuiThread(std::function<void()> call);

// The transports whose connections the close stops.
enum class Transport { VLNet, VLOnvif };
// The connection list (the wrappers of the connections' start and stop).
// connectionStarted returns false, leaving nothing listed, once the close
// has begun: the wrapper then stops the connection it just started.
bool connectionStarted(Transport transport, int handle);
void connectionStopped(Transport transport, int handle);
// The connections listed now; for tests.
int openConnections();

} // namespace DeviceIo
