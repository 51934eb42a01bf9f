/*
 * Holds the process-wide state behind the device-wait rule and the close: how many checked calls
 * ran on the GUI thread and the last one's name, a test handler, the closing flag, and the list of
 * open VLNet and VLOnvifs connections. check() does nothing off the GUI thread. On it, check()
 * counts the call and records its name, then passes it to the handler or warns and perhaps aborts.
 * beginClose() sets the flag and empties the list under one lock, then stops each connection
 * outside it. After that, connectionStarted() refuses new connections, and sleepFor() and
 * waitFor() return within one slice.
 */
#include "devices/DeviceIo.h"

#include "vlnet.h"
#include "vlonvifs.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QVector>
#include <QtGlobal>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#if defined(__GLIBC__)
#include <execinfo.h>
#include <unistd.h>
#endif

namespace
{

std::atomic<int> g_guiThreadCalls { 0 };
// A plain function pointer in an atomic, so setHandler and check need no lock; null selects the
// warning path.
std::atomic<DeviceIo::Handler> g_handler { nullptr };
std::atomic<bool> g_closing { false };
// The number of live TransportTestProgram objects; the GUI thread counts as such only while it is
// zero.
std::atomic<int> g_transportTests { 0 };

// The name of the last call of the GUI thread, and the open connections;
// neither lock is held across a call into a library.
QMutex g_lastLock;
const char* g_lastCall = nullptr;

struct Connection {
    DeviceIo::Transport transport;
    int handle;
};
QMutex g_connectionsLock;
QVector<Connection>& connections()
{
    // A function-local static, built on first use by whichever of the list's functions comes
    // first.
    static QVector<Connection> open;
    return open;
}

// VL_DEVICE_IO_GUARD=abort: a test run, where such a call ends the program.
bool abortOnCall()
{
    // Read once, on the first call; later changes to the environment have no effect.
    static const bool abort = qgetenv("VL_DEVICE_IO_GUARD") == "abort";
    return abort;
}

void printStack()
{
#if defined(__GLIBC__)
    void* frames[48];
    // At most 48 frames; on other C libraries nothing is printed.
    const int count = ::backtrace(frames, 48);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
#endif
}

void stopConnection(const Connection& c)
{
    // Copied because the stop functions take a pointer to a handle, while the listed entry is
    // const.
    int handle = c.handle;
    if (c.transport == DeviceIo::Transport::VLNet)
        VLNetConnectionStop(&handle);
    else
        VLOnvifConnectionStop(&handle);
}

} // namespace

namespace DeviceIo
{

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Before or after the application object exists there is no GUI thread, so check lets every
    // call pass.
    return app && QThread::currentThread() == app->thread() && g_transportTests.load() == 0;
}

TransportTestProgram::TransportTestProgram()
{
    g_transportTests.fetch_add(1);
}

TransportTestProgram::~TransportTestProgram()
{
    g_transportTests.fetch_sub(1);
}

void check(const char* call)
{
    if (!onGuiThread())
        return;
    g_guiThreadCalls.fetch_add(1);
    {
        QMutexLocker hold(&g_lastLock);
        // Only the pointer is kept, so `call` must outlive later reads; a literal does.
        g_lastCall = call;
    }
    if (const Handler handler = g_handler.load()) {
        handler(call);
        // A handler replaces both the warning and the abort.
        return;
    }
    qWarning("%s waits on a device on the GUI thread: the window does not answer meanwhile", call);
    if (abortOnCall()) {
        std::fprintf(stderr, "VL_DEVICE_IO_GUARD: %s called on the GUI thread\n", call);
        printStack();
        // Flushes every stdio stream, since abort() does not, so the message and stack reach the
        // log.
        std::fflush(nullptr);
        std::abort();
    }
}

int guiThreadCalls()
{
    return g_guiThreadCalls.load();
}

QString lastGuiThreadCall()
{
    QMutexLocker hold(&g_lastLock);
    return g_lastCall ? QLatin1String(g_lastCall) : QString();
}

void resetGuiThreadCalls()
{
    g_guiThreadCalls.store(0);
    QMutexLocker hold(&g_lastLock);
    g_lastCall = nullptr;
}

void setHandler(Handler handler)
{
    g_handler.store(handler);
}

void beginClose()
{
    QVector<Connection> open;
    {
        QMutexLocker hold(&g_connectionsLock);
        // Set under the same lock that connectionStarted reads it under, so a concurrent start is
        // either listed here and stopped, or refused.
        g_closing.store(true);
        open.swap(connections());
    }
    // A call waiting on one of them returns once its connection is stopped;
    // its own stop later finds the handle gone.
    for (const Connection& c : open)
        stopConnection(c);
}

bool closing()
{
    return g_closing.load();
}

void endCloseForTests()
{
    QMutexLocker hold(&g_connectionsLock);
    g_closing.store(false);
}

bool sleepFor(int ms)
{
    check("a pause between looks at a device");
    // For example, sleepFor(120) sleeps 50, 50 and then 20 ms, looking at closing() before each
    // slice.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (closing())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(kWaitSliceMs)));
    }
}

bool askGuiThread(std::function<void()> call)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (onGuiThread()) {
        // Runs directly and takes no lock, so the GUI thread never waits behind a worker's
        // question.
        call();
        return true;
    }
    // One question at a time: a second dialog would open over the first.
    static std::mutex oneAtATime;
    std::lock_guard<std::mutex> turn(oneAtATime);
    struct Answer {
        std::mutex lock;
        std::condition_variable done;
        bool answered = false;
    };
    // Shared with the queued lambda, which may still run after a close has made this function
    // return.
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        app,
        [answer, call = std::move(call)] {
            call();
            std::lock_guard<std::mutex> hold(answer->lock);
            answer->answered = true;
            answer->done.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> hold(answer->lock);
    // No bound but the close: the user takes the time the dialog takes.
    while (!waitFor(answer->done, hold, 60000, [&answer] { return answer->answered; })) {
        if (closing())
            return false;
    }
    return true;
}

bool connectionStarted(Transport transport, int handle)
{
    // Handle 0 is a failed start: nothing is listed, and true asks the wrapper to stop nothing.
    if (handle == 0)
        return true;
    QMutexLocker hold(&g_connectionsLock);
    if (g_closing.load())
        return false;
    connections().push_back({ transport, handle });
    return true;
}

void connectionStopped(Transport transport, int handle)
{
    if (handle == 0)
        return;
    QMutexLocker hold(&g_connectionsLock);
    QVector<Connection>& open = connections();
    for (int i = 0; i < open.size(); ++i) {
        if (open[i].transport == transport && open[i].handle == handle) {
            // Removes only the first matching entry.
            open.remove(i);
            return;
        }
    }
}

int openConnections()
{
    QMutexLocker hold(&g_connectionsLock);
    return connections().size();
}

} // namespace DeviceIo
