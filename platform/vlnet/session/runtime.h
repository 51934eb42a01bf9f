#pragma once
// The stand-in's process-wide state: reference-counted start-up, one I/O
// thread for every session's network traffic, a few callback threads, the
// tables of live connections and face subscriptions by handle, and the
// stops of what the other rooms keep live (StopPlace).
//
// Callbacks never run on the I/O thread: a callback may call a synchronous
// VLNet function (VLNetGetDevInfo) whose answer the I/O thread must read.
#include "session/worker_threads.h"

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vlnet
{

class Connection;
struct Subscription;

// Where the stop of each kind of live work the rooms keep apart from the
// connections comes, in a connection's stop (its login's work) and in the
// last release() (all of it). The order is a callback-thread rule: a
// tunnel's or a stream's threads end before the connection they lean on,
// and a search, which the tunnels run too, ends after the connections and
// their long work, while the callback threads still deliver its null
// record.
enum class StopPlace {
    Tunnels,
    HttpRequests,
    Previews,
    Talks,
    RecordPlays,
    Downloads,
    RecordSearches,
    Thumbnails,
    Connections, // not a room's: here the connections stop, their
                 // subscriptions end and their long work drains
    Searches,
};

// A room's kind of live work and its stops, added once by the room
// (StopperAdded). Either stop may be empty.
struct Stopper {
    StopPlace place = StopPlace::Connections;
    // The connection `login` stops: its work of this kind ends first, and
    // no handler of it runs once this returns (unless called from one).
    std::function<void(int login)> stopOf;
    // The last release(): all of it ends, so that no callback outlives us.
    std::function<void()> stopAll;
};

// Timing and addresses; read from the environment at start-up so that tests
// can shorten them (VLNET_SESSION_PORT, VLNET_CONNECT_TIMEOUT_MS,
// VLNET_REPLY_TIMEOUT_MS, VLNET_KEEPALIVE_MS, VLNET_RECONNECT_MS,
// VLNET_PROBE_PORT).
struct Settings {
    std::uint16_t sessionPort = 9000;
    std::uint16_t probePort = 9610; // where devices take the search's probe
    int connectTimeoutMs = 3000;
    int replyTimeoutMs = 5000;
    int keepaliveMs = 5000; // the session counts as lost after three silent periods
    int reconnectMs = 1000;
    static Settings fromEnvironment();
};

// One thread that runs tasks in order.
class CallbackThread
{
public:
    CallbackThread();
    ~CallbackThread();
    // False (and the task dropped) once the thread has finished.
    bool post(std::function<void()> task);
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // Ends the thread after the queued tasks; detaches when called on it.
    void finish();

private:
    void loop();
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_done = false;
    std::thread m_thread;
};

// Live objects by handle: handles count up from 1, skip those in use and
// never are 0. Not locked: the runtime holds its lock around every call.
template <class T> class HandleTable
{
public:
    // A fresh handle, held by no object until attach().
    int reserve()
    {
        int handle = m_next;
        while (m_items.count(handle))
            handle = handle == 0x7FFFFFFF ? 1 : handle + 1;
        m_next = handle == 0x7FFFFFFF ? 1 : handle + 1;
        m_items[handle] = nullptr;
        return handle;
    }
    void attach(int handle, const std::shared_ptr<T>& item) { m_items[handle] = item; }
    std::shared_ptr<T> find(int handle) const
    {
        auto it = m_items.find(handle);
        return it == m_items.end() ? nullptr : it->second;
    }
    // Removes and returns the object of `handle` (null when unknown).
    std::shared_ptr<T> take(int handle)
    {
        auto item = find(handle);
        m_items.erase(handle);
        return item;
    }
    template <class Fn> void forEach(Fn&& fn) const
    {
        for (const auto& entry : m_items)
            fn(entry.second);
    }
    // Empties the table and returns what it held.
    std::map<int, std::shared_ptr<T>> takeAll() { return std::exchange(m_items, {}); }

private:
    int m_next = 1;
    std::map<int, std::shared_ptr<T>> m_items;
};

// A HandleTable with a lock of its own, for the operations a kind of call
// starts (record searches, thumbnail fetches, stream connections). Each
// step holds the lock; what the caller then does with an object (stop it,
// wait for its handler) runs outside it.
template <class T> class LockedHandleTable
{
public:
    // Adds the object `make(handle)` makes (under the lock) under a fresh
    // handle.
    template <class Make> std::shared_ptr<T> add(Make&& make)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const int handle = m_items.reserve();
        std::shared_ptr<T> item;
        try {
            item = make(handle);
        } catch (...) {
            m_items.take(handle);
            throw;
        }
        m_items.attach(handle, item);
        return item;
    }
    std::shared_ptr<T> find(int handle)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_items.find(handle);
    }
    // Removes and returns the object of `handle` when `pick(object)`; null
    // (and the table as it was) otherwise or when unknown.
    template <class Pick> std::shared_ptr<T> takeIf(int handle, Pick&& pick)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::shared_ptr<T> item = m_items.find(handle);
        if (!item || !pick(*item))
            return nullptr;
        m_items.take(handle);
        return item;
    }
    std::shared_ptr<T> take(int handle)
    {
        return takeIf(handle, [](const T&) { return true; });
    }
    // The objects `pick` picks, by handle, left in the table.
    template <class Pick> std::vector<std::shared_ptr<T>> select(Pick&& pick)
    {
        std::vector<std::shared_ptr<T>> out;
        std::lock_guard<std::mutex> hold(m_lock);
        m_items.forEach([&](const std::shared_ptr<T>& item) {
            if (item && pick(*item))
                out.push_back(item);
        });
        return out;
    }
    // Removes and returns the objects `pick` picks, by handle.
    template <class Pick> std::vector<std::shared_ptr<T>> takeWhere(Pick&& pick)
    {
        std::vector<std::shared_ptr<T>> out;
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto& [handle, item] : m_items.takeAll()) {
            if (item && pick(*item))
                out.push_back(item);
            else
                m_items.attach(handle, item);
        }
        return out;
    }

private:
    std::mutex m_lock;
    HandleTable<T> m_items;
};

class Runtime
{
public:
    static Runtime& instance();

    void init();
    void release();
    bool running();

    // A fresh handle (never 0), then the connection that it names.
    int reserve();
    void attach(int handle, const std::shared_ptr<Connection>& connection);
    std::shared_ptr<Connection> find(int handle);
    // Removes and returns the connection of `handle` (null when unknown).
    std::shared_ptr<Connection> take(int handle);

    // Runs a connection's long work (a web session's) on a worker thread
    // (WorkerThreads). The last release() waits for every such work, which
    // a stopped connection ends within its own time limits (a web session's
    // logout).
    void runWorker(std::function<void()> work) { m_workers.run(std::move(work)); }
    // The work of a worker thread moved on (WorkerThreads::progressed).
    void workerProgressed() { m_workers.progressed(); }

    // Adds a room's stops, in their StopPlace among those added before.
    // Any thread, at any time (rooms add theirs as the library loads).
    void addStopper(Stopper stopper);
    // The stop of the connection `login`: every room's work of that login
    // ends, in StopPlace order, before the caller stops the connection.
    void stopWorkOf(int login);

    // Face subscriptions, numbered apart from the connections; refused (0)
    // while not running. The handle is the subscription's number too.
    int addSubscription(const std::shared_ptr<Subscription>& subscription);
    std::shared_ptr<Subscription> findSubscription(int handle);
    // The subscriptions made on a connection.
    std::vector<std::shared_ptr<Subscription>> subscriptionsOf(int connection);
    // Removes and returns the subscription of `handle` when it is of the
    // given kind (a Subscription::Kind); null, and nothing removed, else.
    std::shared_ptr<Subscription> takeSubscription(int handle, int kind);

    boost::asio::io_context& io() { return *m_io; }
    CallbackThread& callbackThread(int handle);
    // Whether the caller runs on the callback thread of `handle` (false
    // while not running).
    bool onCallbackThread(int handle);
    const Settings& settings() const { return m_settings; }

private:
    Runtime() = default;

    std::mutex m_lock;
    int m_refs = 0;
    Settings m_settings;
    std::unique_ptr<boost::asio::io_context> m_io;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
    std::thread m_ioThread;
    std::vector<std::unique_ptr<CallbackThread>> m_callbacks;
    HandleTable<Connection> m_sessions;
    WorkerThreads m_workers;
    std::vector<Stopper> m_stoppers; // in StopPlace order
    HandleTable<Subscription> m_subscriptions;
};

// Adds a room's stops as the library loads: one file-scope object per kind
// of work, in the room's file that keeps the kind's handles.
struct StopperAdded {
    explicit StopperAdded(Stopper stopper) { Runtime::instance().addStopper(std::move(stopper)); }
};

} // namespace vlnet
