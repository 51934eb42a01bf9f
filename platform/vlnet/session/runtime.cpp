#include "session/runtime.h"

#include "session/connection.h"
#include "session/netlog.h"
#include "session/subscription.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace vlnet
{

namespace
{
// Falls back when the variable is unset, empty, has anything after its digits (so *end is not NUL)
// or lies outside [lo, hi]; with the port range 1..65535, "80x" and "0" both give the fallback.
int envInt(const char* name, int fallback, int lo, int hi)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return fallback;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (*end || n < lo || n > hi)
        return fallback;
    return int(n);
}

// Handles are spread over these threads by modulo, so handle 6 gets thread 2 and handle 4 thread
// 0.
constexpr int kCallbackThreads = 4;
} // namespace

Settings Settings::fromEnvironment()
{
    Settings s;
    // Every setting keeps the default from Settings unless its variable reads whole and in range.
    s.sessionPort = std::uint16_t(envInt("VLNET_SESSION_PORT", s.sessionPort, 1, 65535));
    s.connectTimeoutMs = envInt("VLNET_CONNECT_TIMEOUT_MS", s.connectTimeoutMs, 50, 600000);
    s.replyTimeoutMs = envInt("VLNET_REPLY_TIMEOUT_MS", s.replyTimeoutMs, 50, 600000);
    s.keepaliveMs = envInt("VLNET_KEEPALIVE_MS", s.keepaliveMs, 50, 600000);
    s.reconnectMs = envInt("VLNET_RECONNECT_MS", s.reconnectMs, 10, 600000);
    s.probePort = std::uint16_t(envInt("VLNET_PROBE_PORT", s.probePort, 1, 65535));
    return s;
}

CallbackThread::CallbackThread()
    : m_thread([this] { loop(); })
{
}

CallbackThread::~CallbackThread()
{
    finish();
}

bool CallbackThread::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Once finish has begun, a posted task is dropped and the caller learns it from false.
        if (m_done)
            return false;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
    return true;
}

void CallbackThread::finish()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_done = true;
    }
    m_wake.notify_one();
    if (!m_thread.joinable())
        return;
    // A task that calls finish runs on this very thread, which cannot join itself, so the thread
    // is detached and ends once the loop returns.
    if (isCurrent())
        m_thread.detach();
    else
        m_thread.join();
}

void CallbackThread::loop()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_wake.wait(hold, [this] { return m_done || !m_tasks.empty(); });
        // The loop returns only on an empty queue, so tasks queued before finish still run.
        if (m_tasks.empty())
            return;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // The task runs without the lock, so it may post further tasks without deadlocking.
        hold.unlock();
        task();
        hold.lock();
    }
}

// ---- The runtime -----------------------------------------------------------------

Runtime& Runtime::instance()
{
    // Made with new and never deleted.
    static Runtime* runtime = new Runtime; // never destroyed: callers may release after exit starts
    return *runtime;
}

void Runtime::init()
{
    std::lock_guard<std::mutex> hold(m_lock);
    // Only the call that takes the count from 0 to 1 builds anything.
    if (m_refs++ > 0)
        return;
    m_settings = Settings::fromEnvironment();
    // The hint 1 matches the single thread that runs this context.
    m_io = std::make_unique<boost::asio::io_context>(1);
    // The work guard keeps run() from returning while no work is queued; release resets it before
    // stopping.
    m_work = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
        m_io->get_executor());
    m_ioThread = std::thread([io = m_io.get()] {
        // Handlers catch what they expect; anything that still escapes one
        // is logged and the loop goes on, since an exception leaving this
        // thread would end the caller's whole program.
        for (;;) {
            try {
                io->run();
                return;
            } catch (const std::exception& e) {
                logLine("I/O handler failed: %s", e.what());
            } catch (...) {
                logLine("I/O handler failed");
            }
        }
    });
    for (int i = 0; i < kCallbackThreads; ++i)
        m_callbacks.push_back(std::make_unique<CallbackThread>());
    // The web sessions' workers, ready before the first batch of logins.
    m_workers.keepReady();
    logLine("VLNet stand-in started (session port %u)", unsigned(m_settings.sessionPort));
}

void Runtime::release()
{
    std::map<int, std::shared_ptr<Connection>> sessions;
    std::map<int, std::shared_ptr<Subscription>> subscriptions;
    std::vector<Stopper> stoppers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // An unbalanced release at count 0 does nothing.
        if (m_refs == 0 || --m_refs > 0)
            return;
        sessions = m_sessions.takeAll();
        subscriptions = m_subscriptions.takeAll();
        // The stoppers are copied so that they run without holding m_lock.
        stoppers = m_stoppers;
    }
    // With true it runs the stoppers placed before Connections, with false the rest; stoppers
    // without stopAll are skipped.
    const auto stopAll = [&stoppers](bool beforeConnections) {
        for (auto& s : stoppers)
            if (s.stopAll && (s.place < StopPlace::Connections) == beforeConnections)
                s.stopAll();
    };
    // Stop every live stream and connection the caller forgot, so no
    // callback outlives us.
    stopAll(true);
    for (auto& [handle, s] : sessions)
        if (s)
            s->stop();
    // Their connections are stopped: no delivery of a subscription runs.
    for (auto& [handle, s] : subscriptions)
        if (s)
            s->end(true);
    // The work those connections still finish (logouts) ends within its
    // own time limits.
    m_workers.drain();
    // End every search: its caller still gets the null record that frees
    // what it handed us, while the callback threads run.
    stopAll(false);
    std::unique_ptr<boost::asio::io_context> io;
    std::vector<std::unique_ptr<CallbackThread>> callbacks;
    std::thread ioThread;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_refs > 0)
            return; // started again meanwhile
        m_work.reset();
        io = std::move(m_io);
        callbacks.swap(m_callbacks);
        ioThread = std::move(m_ioThread);
    }
    io->stop();
    if (ioThread.joinable())
        ioThread.join();
    // The taken sessions are let go only after the I/O thread has ended, so no I/O handler runs
    // while they go.
    sessions.clear();
    // finish lets each thread run what is still queued before it ends.
    for (auto& c : callbacks)
        c->finish();
    callbacks.clear();
    io.reset();
    logLine("VLNet stand-in stopped");
}

bool Runtime::running()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_refs > 0;
}

int Runtime::reserve()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sessions.reserve();
}

void Runtime::attach(int handle, const std::shared_ptr<Connection>& connection)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_sessions.attach(handle, connection);
}

std::shared_ptr<Connection> Runtime::find(int handle)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sessions.find(handle);
}

std::shared_ptr<Connection> Runtime::take(int handle)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_sessions.take(handle);
}

void Runtime::addStopper(Stopper stopper)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // upper_bound keeps the list sorted by place, with stoppers of equal place in the order they
    // were added.
    const auto at = std::upper_bound(m_stoppers.begin(), m_stoppers.end(), stopper.place,
        [](StopPlace place, const Stopper& s) { return place < s.place; });
    m_stoppers.insert(at, std::move(stopper));
}

void Runtime::stopWorkOf(int login)
{
    std::vector<Stopper> stoppers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        stoppers = m_stoppers;
    }
    // Every stopper with a stopOf gets this login, in StopPlace order, outside the lock.
    for (auto& s : stoppers)
        if (s.stopOf)
            s.stopOf(login);
}

int Runtime::addSubscription(const std::shared_ptr<Subscription>& subscription)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // No subscription is taken while the runtime is not running; 0 is then the caller's failure.
    if (m_refs == 0)
        return 0;
    const int handle = m_subscriptions.reserve();
    // The subscription learns its number before it is put in the table.
    subscription->number = handle;
    m_subscriptions.attach(handle, subscription);
    return handle;
}

std::shared_ptr<Subscription> Runtime::findSubscription(int handle)
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_subscriptions.find(handle);
}

std::vector<std::shared_ptr<Subscription>> Runtime::subscriptionsOf(int connection)
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::shared_ptr<Subscription>> out;
    m_subscriptions.forEach([&](const std::shared_ptr<Subscription>& s) {
        if (s && s->connection == connection)
            out.push_back(s);
    });
    return out;
}

std::shared_ptr<Subscription> Runtime::takeSubscription(int handle, int kind)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto subscription = m_subscriptions.find(handle);
    // An unknown handle or a kind that does not match leaves the subscription in the table and
    // gives null.
    if (!subscription || int(subscription->kind) != kind)
        return nullptr;
    return m_subscriptions.take(handle);
}

CallbackThread& Runtime::callbackThread(int handle)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The same handle always maps to the same thread while the pool is unchanged.
    return *m_callbacks[size_t(handle) % m_callbacks.size()];
}

bool Runtime::onCallbackThread(int handle)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // False while the pool is empty, before init and after release.
    return !m_callbacks.empty() && m_callbacks[size_t(handle) % m_callbacks.size()]->isCurrent();
}

} // namespace vlnet
