/*
 * Keeps one web login to a device alive on a worker thread of its own. begin() starts the worker.
 * The worker logs in by first asking the device for its login range and then posting a
 * digest-authenticated login. It then alternates between waiting on m_wake and posting heartbeats,
 * and it logs in again with status reports when a heartbeat fails or a caller asks for a reset.
 * The cookie and CSRF token live in m_held under m_stateLock: login() writes them, heartbeat() and
 * deviceInfo() copy them, and logout() swaps them out. closeTransport() ends the worker and hands
 * its thread to the runtime.
 */
#include "web_session.h"

#include "netlog.h"
#include "wire.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vlnet
{

namespace
{

// Every request to these paths is a POST whose body is "{}".
constexpr const char* kRangePath = "/API/Login/Range";
constexpr const char* kLoginPath = "/API/Web/Login";
constexpr const char* kHeartbeatPath = "/API/Web/Heartbeat";
constexpr const char* kLogoutPath = "/API/Web/Logout";
constexpr const char* kDeviceInfoPath = "/API/Login/DeviceInfo/Get";
constexpr const char* kChannelInfoPath = "/API/Login/ChannelInfo/Get";
constexpr const char* kDeviceRecordPath = "/API/Login/DeviceRecord/Get";
// Used when the config names no port and no login range gives one.
constexpr std::uint16_t kDefaultWebPort = 80;

} // namespace

// m_runtime is kept so that closeTransport() can hand the worker thread over to it.
WebSession::WebSession(int handle, StartConfig config, Runtime& runtime)
    : Connection(handle, std::move(config), runtime)
    , m_runtime(runtime)
{
}

WebSession::~WebSession()
{
    // The worker holds the session alive until it ends, and stop() hands it
    // to the runtime; a worker still here was never started.
    if (m_worker.joinable())
        m_worker.detach();
}

void WebSession::begin()
{
    // The lambda captures a shared pointer, so the session lives until the worker ends even if
    // every caller lets go of it. shared_from_this() requires that a shared_ptr already owns the
    // session.
    auto self = std::static_pointer_cast<WebSession>(shared_from_this());
    // m_worker is assigned under the same lock under which closeTransport() moves it out.
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_worker = std::thread([self] {
        self->run();
        // This flag is set only after run() has returned. closeTransport() passes the same flag to
        // the runtime together with the thread.
        self->m_workerDone->store(true);
    });
}

// ---- The worker ------------------------------------------------------------

void WebSession::run()
{
    emitStatus(VLNET_STATUS_CONNECTING);
    bool up = firstLogin();
    for (;;) {
        // While logged in, the worker wakes every keepaliveMs to send a heartbeat. Without a login
        // it waits with no timeout, so only a reset or a stop wakes it.
        const Wake w = wait(up ? m_settings.keepaliveMs : -1);
        if (w == Wake::Stop)
            break;
        // This is the drop status for a reset; the heartbeat outcomes below replace it.
        int drop = VLNET_STATUS_CLOSED_BY_RESET;
        if (w == Wake::Reset) {
            logLine("connection %d reset by the caller", m_handle);
            logout();
        } else {
            const Beat beat = heartbeat();
            // A live session emits no status and goes straight back to waiting.
            if (beat == Beat::Alive)
                continue;
            if (beat == Beat::Stopped)
                break;
            if (beat == Beat::Ended) {
                drop = VLNET_STATUS_CLOSED_BY_DEVICE;
                std::lock_guard<std::mutex> hold(m_stateLock);
                // The device has already rejected this cookie, so it is cleared without a request.
                // The logout() calls that follow then find no cookie and send nothing.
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
        // reconnect() waits reconnectMs before its first try, so a drop is never retried at once.
        up = reconnect();
    }
    // On stop, logs out the session that is still held, if any.
    logout();
}

bool WebSession::firstLogin()
{
    // A failed first attempt is not retried here: run() then waits with no timer until a reset or
    // a stop.
    const Outcome o = attempt();
    if (o.kind == Outcome::Failed) {
        logLine("connection %d %s: web login failed: %s", m_handle, m_config.address.c_str(), o.why.c_str());
        emitStatus(VLNET_STATUS_CONNECTION_LOST);
        return false;
    }
    return report(o);
}

bool WebSession::reconnect()
{
    for (;;) {
        // A reset during this wait also ends it early and leads straight to an attempt.
        if (wait(m_settings.reconnectMs) == Wake::Stop)
            return false;
        const Outcome o = attempt();
        // A refusal also ends the loop. report() then returns false, so run() waits with no timer.
        if (o.kind != Outcome::Failed)
            return report(o);
        // A failure caused by stopping is not logged as a retry.
        if (stopped())
            return false;
        logLine("connection %d %s: attempt failed (%s), retrying", m_handle, m_config.address.c_str(),
            o.why.c_str());
    }
}

bool WebSession::report(const Outcome& o)
{
    VLNET_HTTP_DEVICE_INFO record;
    // The record is filled for refusals as well, so the caller sees the range's password options
    // even when no login stands.
    fillHttpRecord(o.answer, { m_config.address, o.target.address, o.target.port, m_config.user }, record);
    setHttpRecord(record);
    logLine("connection %d %s:%u web login user=%s kind=%s -> %d", m_handle, o.target.address.c_str(),
        unsigned(o.target.port), m_config.user.c_str(), m_config.kind().c_str(), o.status);
    if (o.kind == Outcome::Success) {
        // Only a success carries the device and channel texts.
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

WebTarget WebSession::plainTarget(const LoginRange* range) const
{
    // Example: with config port 0 and a range whose httpPort is 8080, the port is 8080. With
    // config port 8000 and no range, it is 8000.
    std::uint16_t port = m_config.port ? m_config.port : kDefaultWebPort;
    if (range && range->httpPort > 0)
        port = std::uint16_t(range->httpPort);
    return { m_config.address, port, false };
}

WebSession::Outcome WebSession::attempt()
{
    Outcome o;
    // The range is asked for over plain HTTP at the configured port.
    const WebTarget asked = plainTarget(nullptr);
    o.target = asked;
    const bool wantsHttps = (m_config.protocolFlags & VLNET_PROTOCOL_HTTPS) != 0;
    WebReply r
        = m_client.post(asked, kRangePath, {}, "{}", m_settings.connectTimeoutMs, m_settings.replyTimeoutMs);
    // The request is retried over TLS only when HTTP got no answer at all, not when it got an
    // error status.
    if (!r.delivered && wantsHttps && !stopped()) {
        // The port named may be the device's HTTPS port: a caller keeps the
        // port of an earlier HTTPS login as the device's web port.
        WebReply tls = m_client.post({ asked.address, asked.port, true }, kRangePath, {}, "{}",
            m_settings.connectTimeoutMs, m_settings.replyTimeoutMs);
        if (tls.delivered)
            r = std::move(tls);
    }
    if (!r.delivered) {
        o.why = r.error;
        return o;
    }
    // A 404 is a refusal, not a failure, so reconnect() does not retry it. Its status is whatever
    // readWebLogin gives for a 404.
    if (r.status == 404) {
        o.kind = Outcome::Refused;
        o.status = readWebLogin(404, {}).status;
        return o;
    }
    const auto range = readLoginRange(r.body);
    if (!range) {
        o.why = "no login range in the answer (HTTP " + std::to_string(r.status) + ")";
        return o;
    }
    // A device that is not activated gets no login. Its answer carries the range's password
    // options plus activationPassword.
    if (!range->activated) {
        o.kind = Outcome::Refused;
        o.status = VLNET_STATUS_NOT_ACTIVATED;
        o.target = plainTarget(&*range);
        o.answer.http = true;
        o.answer.httpPort = o.target.port;
        o.answer.protocol = "http";
        o.answer.passwordEncryption = range->passwordEncryption;
        o.answer.supportRecoverPassword = range->supportRecoverPassword;
        o.answer.useRecoverPassword = range->useRecoverPassword;
        o.answer.activationPassword = true;
        o.answer.syncActivationPassword = range->syncActivationPassword;
        return o;
    }
    // HTTPS first where asked for and offered; "auto" (the HTTP flag too)
    // falls back to HTTP when HTTPS cannot be reached.
    if (wantsHttps && range->httpsPort > 0) {
        o = login({ m_config.address, std::uint16_t(range->httpsPort), true }, *range);
        if (o.kind != Outcome::Failed || !(m_config.protocolFlags & VLNET_PROTOCOL_HTTP) || stopped())
            return o;
        logLine("connection %d %s: HTTPS login failed (%s), trying HTTP", m_handle, m_config.address.c_str(),
            o.why.c_str());
    }
    // Reached when HTTPS was not asked for, was not offered (httpsPort 0), or failed while HTTP is
    // allowed.
    return login(plainTarget(&*range), *range);
}

WebSession::Outcome WebSession::login(const WebTarget& target, const LoginRange& range)
{
    Outcome o;
    o.target = target;
    const int connectMs = m_settings.connectTimeoutMs;
    const int replyMs = m_settings.replyTimeoutMs;
    // A login request that has gone out runs to its end even when the
    // connection stops meanwhile: the device may have opened a session,
    // which run() then logs out. None goes out once stopped.
    if (stopped()) {
        o.why = "stopped";
        return o;
    }
    // The first post carries no credentials. A 401 with a readable digest challenge earns a second
    // post with an Authorization header built from the challenge and a fresh random client nonce.
    WebReply r = m_sessionClient.post(target, kLoginPath, {}, "{}", connectMs, replyMs);
    // A 401 without a readable challenge goes on to readWebLogin as it is.
    if (r.delivered && r.status == 401) {
        if (const auto challenge = readDigestChallenge(r.header("WWW-Authenticate"))) {
            if (stopped()) {
                o.why = "stopped";
                return o;
            }
            const std::string authorization = digestAuthorization(
                *challenge, m_config.user, m_config.password, "POST", kLoginPath, vlwire::randomHex(8));
            r = m_sessionClient.post(
                target, kLoginPath, { { "Authorization", authorization } }, "{}", connectMs, replyMs);
        }
    }
    if (!r.delivered) {
        o.why = r.error;
        return o;
    }
    const WebLoginResult result = readWebLogin(r.status, r.body);
    Held held { target, cookieOf(r.header("Set-Cookie")), r.header("X-csrftoken") };
    if (!result.success) {
        // A status of 0 from readWebLogin means no known answer. It counts as a failure that is
        // retried, not as a refusal.
        if (result.status == 0) {
            o.why = "the login was answered with HTTP " + std::to_string(r.status);
            return o;
        }
        o.kind = Outcome::Refused;
        o.status = result.status;
        return o;
    }
    // A success without both a cookie and a token is treated as a failure, so it is retried.
    if (held.cookie.empty() || held.token.empty()) {
        o.why = "the login answer holds no web session";
        return o;
    }
    o.kind = Outcome::Success;
    o.status = target.https ? VLNET_STATUS_HTTPS_LOGIN : VLNET_STATUS_HTTP_LOGIN;
    o.answer.http = true;
    o.answer.httpPort = target.port;
    o.answer.https = target.https;
    o.answer.protocol = target.https ? "https" : "http";
    o.answer.status = o.status;
    o.answer.cookie = held.cookie;
    o.answer.token = held.token;
    o.answer.passwordEncryption = range.passwordEncryption;
    o.answer.supportRecoverPassword = range.supportRecoverPassword;
    o.answer.useRecoverPassword = range.useRecoverPassword;
    o.answer.syncActivationPassword = range.syncActivationPassword;
    // The texts that come with an HTTP login; a login without them still
    // stands (the caller then knows less of the device).
    const auto headers = sessionHeaders(held);
    // Each info text fills its own field. A missing one is logged and leaves its field empty.
    const std::pair<const char*, std::string*> texts[]
        = { { kDeviceInfoPath, &o.deviceInfo }, { kChannelInfoPath, &o.channelInfo } };
    for (const auto& [path, text] : texts) {
        if (stopped())
            break;
        // The info requests, heartbeat() and deviceInfo() use m_client, which cancelRequests()
        // cancels. Login and logout use m_sessionClient, which it does not cancel.
        const WebReply info = m_client.post(target, path, headers, "{}", connectMs, replyMs);
        if (auto t = info.delivered ? readDataText(info.body) : std::nullopt)
            *text = std::move(*t);
        else
            logLine("connection %d %s: no answer to %s", m_handle, target.address.c_str(), path);
    }
    // m_held is replaced as a whole under the lock, so caller threads never copy half a session.
    std::lock_guard<std::mutex> hold(m_stateLock);
    m_held = std::move(held);
    return o;
}

WebSession::Beat WebSession::heartbeat()
{
    Held held;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        // The session is copied under the lock and posted without it, so reset() and deviceInfo()
        // are not blocked during the request.
        held = m_held;
    }
    const WebReply r = m_client.post(held.target, kHeartbeatPath, sessionHeaders(held), "{}",
        m_settings.connectTimeoutMs, m_settings.replyTimeoutMs);
    // This is checked after the post, so a stop or a cancel during the request reports Stopped
    // rather than Lost.
    if (stopped())
        return Beat::Stopped;
    if (!r.delivered) {
        logLine("connection %d %s: web session lost (%s)", m_handle, held.target.address.c_str(),
            r.error.c_str());
        return Beat::Lost;
    }
    // Only a 401 counts as the device ending the session; any other delivered status, such as 500,
    // counts as alive.
    if (r.status == 401) {
        logLine("connection %d %s: the device ended the web session", m_handle, held.target.address.c_str());
        return Beat::Ended;
    }
    return Beat::Alive;
}

WebSession::Wake WebSession::wait(int ms)
{
    std::unique_lock<std::mutex> hold(m_stateLock);
    // The predicate also catches a stop or reset raised before the wait began, and it ignores
    // spurious wakeups.
    auto woken = [this] { return m_ending || m_resetAsked; };
    if (ms < 0)
        m_wake.wait(hold, woken);
    else
        m_wake.wait_for(hold, std::chrono::milliseconds(ms), woken);
    // A stop takes precedence over a pending reset. The reset flag is cleared only when it is
    // returned, so several resets become one Wake::Reset.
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
        // The swap leaves m_held empty, so a second logout() sends nothing.
        std::swap(held, m_held);
    }
    if (held.cookie.empty())
        return;
    const WebReply r = m_sessionClient.post(held.target, kLogoutPath, sessionHeaders(held), "{}",
        m_settings.connectTimeoutMs, m_settings.replyTimeoutMs);
    // The logout's answer is only logged; the session is dropped locally either way.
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
    // Without a session held, this returns false and sends no request.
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
    // out is written only on success; a failure leaves it untouched.
    std::memcpy(out, &record, sizeof record);
    return true;
}

bool WebSession::simpleCommand(const VLNET_SIMPLE_CMD& cmd)
{
    // This always refuses and sends nothing to the device.
    logLine("connection %d: simple command %d/%d refused: a web login carries none", m_handle, cmd.command,
        cmd.param);
    return false;
}

bool WebSession::evenCheck(std::int32_t)
{
    // This always reports false.
    return false;
}

void WebSession::reset()
{
    std::lock_guard<std::mutex> hold(m_stateLock);
    // The flag is set under the lock that wait() checks it under, so the wakeup cannot be missed.
    m_resetAsked = true;
    m_wake.notify_all();
}

void WebSession::cancelRequests()
{
    // This cuts only requests made through m_client; a login or logout in flight runs to its end.
    m_client.cancel();
}

void WebSession::closeTransport()
{
    std::thread worker;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        // m_ending is set under the lock so that wait() sees it. The thread is moved out so that a
        // second call, or the destructor, finds nothing joinable.
        m_ending = true;
        worker = std::move(m_worker);
    }
    m_wake.notify_all();
    if (worker.joinable())
        m_runtime.retire(std::move(worker), m_workerDone);
}

} // namespace vlnet
