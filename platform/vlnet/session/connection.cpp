/*
 * Queues a connection's callbacks and runs them one at a time on the callback thread that its
 * handle picks. Nothing is posted until openGate(), and stop() ends delivery for good. deliver()
 * and openGate() post a drain only when none is running, and that drain empties the queue. stop()
 * drops what is queued, calls cancelRequests(), waits for a running callback unless called on that
 * callback thread, and closes the transport only on its first call. The HTTP record is kept under
 * the same lock, and web logins are made by the maker that setWebConnectionMaker installs.
 */
#include "session/connection.h"

#include "session/netlog.h"

#include <cstring>

namespace vlnet
{

bool StartConfig::web() const
{
    return (protocolFlags & (VLNET_PROTOCOL_HTTP | VLNET_PROTOCOL_HTTPS)) != 0;
}

// HTTPS is tested first, so a record carrying both flags counts as "https".
std::string StartConfig::kind() const
{
    if (protocolFlags & VLNET_PROTOCOL_HTTPS)
        return "https";
    if (protocolFlags & VLNET_PROTOCOL_HTTP)
        return "http";
    return "media";
}

// The callback thread is picked by the handle, so connections with the same handle share one. The
// settings are held by value, fixed at construction.
Connection::Connection(int handle, StartConfig config, Runtime& runtime)
    : m_handle(handle)
    , m_config(std::move(config))
    , m_settings(runtime.settings())
    , m_callbacks(runtime.callbackThread(handle))
{
}

Connection::~Connection() = default;

void Connection::openGate()
{
    // Called by the start once the handle exists: from here on callbacks
    // may run, even while the start call is still on its way back to the
    // caller. A caller that needs its handle inside a callback stores it
    // under a lock the callback takes.
    std::lock_guard<std::mutex> hold(m_lock);
    m_gateOpen = true;
    // Only callbacks queued before the gate opened need a drain here; m_draining keeps a second
    // drain from being posted beside a running one.
    if (!m_queue.empty() && !m_draining && !m_stopped) {
        m_draining = true;
        m_callbacks.post([self = shared_from_this()] { self->drain(); });
    }
}

void Connection::deliver(std::function<void()> fn)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // After stop() every delivery is dropped without being queued.
    if (m_stopped)
        return;
    m_queue.push_back(std::move(fn));
    // With the gate shut, the function waits in the queue for openGate(); while a drain runs, that
    // drain's loop will reach it.
    if (!m_gateOpen || m_draining)
        return;
    m_draining = true;
    m_callbacks.post([self = shared_from_this()] { self->drain(); });
}

void Connection::drain()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        // Checking m_stopped each turn keeps callbacks queued before stop() from running after it.
        // Clearing m_draining lets the next deliver() post a fresh drain.
        if (m_stopped || m_queue.empty()) {
            m_draining = false;
            return;
        }
        auto fn = std::move(m_queue.front());
        m_queue.pop_front();
        m_inCallback = true;
        // The lock is released around the callback so that it may call deliver(), stop() or
        // httpInfo() on this connection without deadlocking; m_inCallback is what stop() waits on
        // meanwhile.
        hold.unlock();
        fn();
        hold.lock();
        m_inCallback = false;
        m_idle.notify_all();
    }
}

void Connection::emitStatus(int status, std::string deviceInfo, std::string channelInfo)
{
    const StartConfig& c = m_config;
    // Capturing m_config by reference holds because the posted drain keeps the connection alive
    // through shared_from_this. Only one callback runs, in the order statusText, statusRecord
    // (always given a null record), exStatus, and empty texts reach the caller as null.
    deliver([&c, status, deviceInfo = std::move(deviceInfo), channelInfo = std::move(channelInfo)] {
        if (c.statusText)
            c.statusText(status, deviceInfo.empty() ? nullptr : deviceInfo.c_str(),
                channelInfo.empty() ? nullptr : channelInfo.c_str(), c.context);
        else if (c.statusRecord)
            c.statusRecord(status, nullptr, c.context);
        else if (c.exStatus)
            c.exStatus(status, c.user_data);
    });
}

void Connection::emitMessage(std::int32_t id, std::vector<std::uint8_t> data)
{
    const StartConfig& c = m_config;
    // exMessage gets only the low 16 bits of the id.
    deliver([&c, id, data = std::move(data)] {
        const char* p = reinterpret_cast<const char*>(data.data());
        if (c.message)
            c.message(id, data.empty() ? nullptr : p, std::int32_t(data.size()), c.context);
        else if (c.exMessage)
            c.exMessage(
                std::uint16_t(id), data.empty() ? nullptr : p, std::int32_t(data.size()), c.user_data);
    });
}

void Connection::stop()
{
    std::unique_lock<std::mutex> hold(m_lock);
    // Every call waits for a running callback, but only the first logs and closes the transport.
    bool first = !m_stopped;
    m_stopped = true;
    m_queue.clear();
    hold.unlock();
    // Called without the lock and before the wait, so a callback blocked in a request can return
    // and let the wait end.
    cancelRequests();
    hold.lock();
    // Inside one of this thread's callbacks nothing else of ours can run.
    if (!m_callbacks.isCurrent())
        m_idle.wait(hold, [this] { return !m_inCallback; });
    hold.unlock();
    if (!first)
        return;
    logLine("connection %d stopped", m_handle);
    closeTransport();
}

bool Connection::stopped()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopped;
}

void Connection::setHttpRecord(const VLNET_HTTP_DEVICE_INFO& record)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_http = record;
    m_haveHttp = true;
}

// Copies under the lock, so it never sees a record half written by setHttpRecord.
bool Connection::httpInfo(VLNET_HTTP_DEVICE_INFO* out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_haveHttp)
        return false;
    std::memcpy(out, &m_http, sizeof(m_http));
    return true;
}

namespace
{
// Never destroyed, as the runtime: a connection may start while the
// process exits.
WebConnectionMaker& webConnectionMaker()
{
    static auto* make = new WebConnectionMaker;
    return *make;
}
} // namespace

void setWebConnectionMaker(WebConnectionMaker make)
{
    // Replaces any maker set before.
    webConnectionMaker() = std::move(make);
}

std::shared_ptr<Connection> makeWebConnection(int handle, StartConfig config, Runtime& runtime)
{
    const WebConnectionMaker& make = webConnectionMaker();
    // An empty maker gives a null connection rather than a throw.
    return make ? make(handle, std::move(config), runtime) : nullptr;
}

} // namespace vlnet
