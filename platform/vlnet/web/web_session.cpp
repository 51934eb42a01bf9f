#include "web/web_session.h"

#include "session/netlog.h"
#include "wire.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vlnet
{

namespace
{

constexpr const char* kHeartbeatPath = "/API/Web/Heartbeat";
constexpr const char* kLogoutPath = "/API/Web/Logout";
constexpr const char* kDeviceRecordPath = "/API/Login/DeviceRecord/Get";

// The Digest nonces the process's web logins answered, for the next login
// to the same device. Never destroyed: a retired session may still log in
// while the process ends.
DigestNonces& digestNonces()
{
    static DigestNonces* const nonces = new DigestNonces;
    return *nonces;
}

} // namespace

WebSession::WebSession(int handle, StartConfig config, Runtime& runtime)
    : Connection(handle, std::move(config), runtime)
    , m_runtime(runtime)
{
}

// The worker holds the session alive until it ends.
WebSession::~WebSession() = default;

void WebSession::begin()
{
    auto self = std::static_pointer_cast<WebSession>(shared_from_this());
    m_runtime.runWorker([self] { self->run(); });
}

// ---- The worker ------------------------------------------------------------

void WebSession::run()
{
    emitStatus(VLNET_STATUS_CONNECTING);
    bool up = firstLogin();
    for (;;) {
        const Wake w = wait(up ? m_settings.keepaliveMs : -1);
        if (w == Wake::Stop)
            break;
        int drop = VLNET_STATUS_CLOSED_BY_RESET;
        if (w == Wake::Reset) {
            logLine("connection %d reset by the caller", m_handle);
            logout();
        } else {
            const Beat beat = heartbeat();
            if (beat == Beat::Alive)
                continue;
            if (beat == Beat::Stopped)
                break;
            if (beat == Beat::Ended) {
                drop = VLNET_STATUS_CLOSED_BY_DEVICE;
                std::lock_guard<std::mutex> hold(m_stateLock);
                m_held = Held {};
            } else {
                drop = VLNET_STATUS_CONNECTION_LOST;
            }
        }
        emitStatus(drop);
        // The device may still hold a session whose heartbeat went
        // unanswered: it is logged out before the next login opens another,
        // or it would stay there.
        if (drop == VLNET_STATUS_CONNECTION_LOST)
            logout();
        emitStatus(VLNET_STATUS_CONNECTING);
        up = reconnect();
    }
    logout();
}

bool WebSession::firstLogin()
{
    const WebLoginOutcome o = attempt();
    if (o.kind == WebLoginOutcome::Failed) {
        logLine("connection %d %s: web login failed: %s", m_handle, m_config.address.c_str(), o.why.c_str());
        emitStatus(VLNET_STATUS_CONNECTION_LOST);
        return false;
    }
    return report(o);
}

bool WebSession::reconnect()
{
    for (;;) {
        if (wait(m_settings.reconnectMs) == Wake::Stop)
            return false;
        const WebLoginOutcome o = attempt();
        if (o.kind != WebLoginOutcome::Failed)
            return report(o);
        if (stopped())
            return false;
        logLine("connection %d %s: attempt failed (%s), retrying", m_handle, m_config.address.c_str(),
            o.why.c_str());
    }
}

bool WebSession::report(const WebLoginOutcome& o)
{
    VLNET_HTTP_DEVICE_INFO record;
    fillHttpRecord(o.answer, { m_config.address, o.target.address, o.target.port, m_config.user }, record);
    setHttpRecord(record);
    logLine("connection %d %s:%u web login user=%s kind=%s -> %d", m_handle, o.target.address.c_str(),
        unsigned(o.target.port), m_config.user.c_str(), m_config.kind().c_str(), o.status);
    if (o.kind == WebLoginOutcome::Success) {
        emitStatus(o.status, o.deviceInfo, o.channelInfo);
        return true;
    }
    emitStatus(o.status);
    // A device without its first password ends the attempt: it takes no
    // login until it has one.
    if (o.status == VLNET_STATUS_NOT_ACTIVATED)
        emitStatus(VLNET_STATUS_CLOSED_BY_DEVICE);
    return false;
}

WebLoginOutcome WebSession::attempt()
{
    WebLoginSetup setup;
    setup.address = m_config.address;
    setup.port = m_config.port;
    setup.protocolFlags = m_config.protocolFlags;
    setup.user = m_config.user;
    setup.password = m_config.password;
    WebLoginPeer peer;
    peer.post = [this](const WebTarget& target, const char* path, const WebClient::Headers& headers) {
        return m_client.post(
            target, path, headers, "{}", m_settings.connectTimeoutMs, m_settings.replyTimeoutMs);
    };
    peer.postLogin = [this](const WebTarget& target, const char* path, const WebClient::Headers& headers) {
        return m_sessionClient.post(
            target, path, headers, "{}", m_settings.connectTimeoutMs, m_settings.replyTimeoutMs);
    };
    peer.stopped = [this] { return stopped(); };
    peer.note = [this](const std::string& line) { logLine("connection %d %s", m_handle, line.c_str()); };
    peer.clientNonce = [] { return vlwire::randomHex(8); };
    peer.nonces = &digestNonces();
    WebLoginOutcome o = attemptWebLogin(setup, peer);
    if (o.kind == WebLoginOutcome::Success) {
        std::lock_guard<std::mutex> hold(m_stateLock);
        m_held = Held { o.target, o.cookie, o.token };
    }
    return o;
}

WebSession::Beat WebSession::heartbeat()
{
    Held held;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        held = m_held;
    }
    const WebReply r = m_client.post(held.target, kHeartbeatPath, sessionHeaders(held), "{}",
        m_settings.connectTimeoutMs, m_settings.replyTimeoutMs);
    if (stopped())
        return Beat::Stopped;
    if (!r.delivered) {
        logLine("connection %d %s: web session lost (%s)", m_handle, held.target.address.c_str(),
            r.error.c_str());
        return Beat::Lost;
    }
    if (r.status == 401) {
        logLine("connection %d %s: the device ended the web session", m_handle, held.target.address.c_str());
        return Beat::Ended;
    }
    return Beat::Alive;
}

WebSession::Wake WebSession::wait(int ms)
{
    std::unique_lock<std::mutex> hold(m_stateLock);
    auto woken = [this] { return m_ending || m_resetAsked; };
    if (ms < 0)
        m_wake.wait(hold, woken);
    else
        m_wake.wait_for(hold, std::chrono::milliseconds(ms), woken);
    if (m_ending)
        return Wake::Stop;
    if (m_resetAsked) {
        m_resetAsked = false;
        return Wake::Reset;
    }
    return Wake::Timer;
}

void WebSession::logout()
{
    Held held;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        std::swap(held, m_held);
    }
    if (held.cookie.empty())
        return;
    const WebReply r = m_sessionClient.post(held.target, kLogoutPath, sessionHeaders(held), "{}",
        m_settings.connectTimeoutMs, m_settings.replyTimeoutMs);
    logLine("connection %d %s: web session logged out%s", m_handle, held.target.address.c_str(),
        r.delivered ? "" : " (no answer)");
}

WebClient::Headers WebSession::sessionHeaders(const Held& held) const
{
    return { { "Cookie", held.cookie }, { "X-csrftoken", held.token } };
}

// ---- Caller threads --------------------------------------------------------

bool WebSession::deviceInfo(VLNET_DEVICE_INFO* out)
{
    Held held;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        held = m_held;
    }
    if (held.cookie.empty())
        return false;
    const WebReply r = m_client.post(held.target, kDeviceRecordPath, sessionHeaders(held), "{}",
        m_settings.connectTimeoutMs, m_settings.replyTimeoutMs);
    VLNET_DEVICE_INFO record;
    if (!r.delivered || !readDeviceRecord(r.body, &record)) {
        logLine("connection %d: no device record (%s)", m_handle,
            r.delivered ? ("HTTP " + std::to_string(r.status)).c_str() : r.error.c_str());
        return false;
    }
    std::memcpy(out, &record, sizeof record);
    return true;
}

bool WebSession::simpleCommand(const VLNET_SIMPLE_CMD& cmd)
{
    logLine("connection %d: simple command %d/%d refused: a web login carries none", m_handle, cmd.command,
        cmd.param);
    return false;
}

bool WebSession::evenCheck(std::int32_t)
{
    return false;
}

void WebSession::reset()
{
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_resetAsked = true;
    m_wake.notify_all();
}

void WebSession::cancelRequests()
{
    m_client.cancel();
}

void WebSession::closeTransport()
{
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        m_ending = true;
    }
    m_wake.notify_all();
}

} // namespace vlnet
