/*
 * Runs a connection as a web login whose work happens in steps. nextAction() picks each step under
 * m_stateLock from the phase and from the flags that timers, reset() and closeTransport() raise,
 * and the step is then performed on a worker thread without the lock held. claimStep() lets only
 * one run of steps exist at a time. steps() loops until nextAction() finds nothing due, and that
 * is also where m_stepping is cleared. Timers carry numbers, so arm() or a reset turns the firing
 * of any earlier timer into a no-op. A success's target, cookie and token are held in m_held for
 * the heartbeat, the device record and the logout.
 */
#include "web/web_session.h"

#include "session/netlog.h"
#include "wire.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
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
    // Allocated and never freed, so the store outlives static destruction at exit. Every session
    // of the process shares this one store.
    static DigestNonces* const nonces = new DigestNonces;
    return *nonces;
}

} // namespace

WebSession::WebSession(int handle, StartConfig config, Runtime& runtime)
    : Connection(handle, std::move(config), runtime)
    , m_runtime(runtime)
{
}

// The steps hold the session alive while they run; its timers do not.
WebSession::~WebSession() = default;

void WebSession::begin()
{
    runSteps();
}

// ---- Steps -----------------------------------------------------------------

bool WebSession::claimStep()
{
    // Only one run of steps at a time, and a Finished session takes no more.
    if (m_stepping || m_phase == Phase::Finished)
        return false;
    // A step is due only when a stop, a reset, a timer or the still pending first login asks for
    // one.
    if (!(m_ending || m_resetAsked || m_timerDue || m_phase == Phase::Start))
        return false;
    // Cleared only by nextAction() when it returns None. A flag raised while steps() runs is
    // therefore picked up by its loop, not by a second worker.
    m_stepping = true;
    return true;
}

void WebSession::runSteps()
{
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (!claimStep())
            return;
    }
    // The worker's lambda holds a shared pointer, which keeps the session alive while its steps
    // run.
    auto self = std::static_pointer_cast<WebSession>(shared_from_this());
    m_runtime.runWorker([self] { self->steps(); });
}

void WebSession::steps()
{
    for (;;) {
        Action action;
        {
            std::lock_guard<std::mutex> hold(m_stateLock);
            // The action is chosen under the lock but performed outside it, because exchanges and
            // status callbacks must not run while m_stateLock is held.
            action = nextAction();
        }
        if (action == Action::None)
            return;
        perform(action);
    }
}

WebSession::Action WebSession::nextAction()
{
    // Order counts: a stop outranks everything, the first login outranks a reset, and a reset
    // outranks a due timer.
    if (m_phase == Phase::Finished) {
        m_stepping = false;
        return Action::None;
    }
    if (m_ending) {
        // The phase is set to Finished before the logout runs. loggedIn() and dropped() then leave
        // the phase alone and arm no more timers.
        m_phase = Phase::Finished;
        return Action::Finish;
    }
    if (m_phase == Phase::Start)
        return Action::FirstLogin;
    if (m_resetAsked) {
        m_resetAsked = false;
        // The period under way no longer counts. A reset while waiting to
        // log in again only brings the attempt forward.
        ++m_timerNumber;
        m_timerDue = false;
        return m_phase == Phase::Reconnecting ? Action::Attempt : Action::Reset;
    }
    // A timer that comes due while Down sets nothing in motion: its flag is simply cleared.
    if (m_timerDue) {
        m_timerDue = false;
        if (m_phase == Phase::Up)
            return Action::Heartbeat;
        if (m_phase == Phase::Reconnecting)
            return Action::Attempt;
    }
    // Cleared under the same lock that guards the flags, so a later runSteps() can claim a new
    // step.
    m_stepping = false;
    return Action::None;
}

void WebSession::perform(Action action)
{
    switch (action) {
    case Action::None:
        return;
    case Action::FirstLogin: {
        // A first login that fails leaves the session Down with no reconnect timer. A reset then
        // runs Action::Reset, whose dropped() moves it to Reconnecting.
        emitStatus(VLNET_STATUS_CONNECTING);
        loggedIn(firstLogin());
        return;
    }
    case Action::Heartbeat:
        switch (heartbeat()) {
        case Beat::Alive: {
            std::lock_guard<std::mutex> hold(m_stateLock);
            if (m_phase == Phase::Up)
                arm(m_settings.keepaliveMs);
            return;
        }
        case Beat::Stopped:
            // The stop that cut the heartbeat short comes next.
            return;
        case Beat::Ended: {
            {
                std::lock_guard<std::mutex> hold(m_stateLock);
                // The device already ended the web session, so its cookie is dropped without a
                // logout.
                m_held = Held {};
            }
            dropped(VLNET_STATUS_CLOSED_BY_DEVICE, false);
            return;
        }
        case Beat::Lost:
            // The device may still hold a session whose heartbeat went
            // unanswered: it is logged out before the next login opens
            // another, or it would stay there.
            dropped(VLNET_STATUS_CONNECTION_LOST, true);
            return;
        }
        return;
    case Action::Reset:
        logLine("connection %d reset by the caller", m_handle);
        logout();
        dropped(VLNET_STATUS_CLOSED_BY_RESET, false);
        return;
    case Action::Attempt: {
        // A refusal is reported like a success, and loggedIn(false) then parks the session in Down
        // instead of retrying.
        const WebLoginOutcome o = attempt();
        if (o.kind != WebLoginOutcome::Failed) {
            loggedIn(report(o));
            return;
        }
        // A failure caused by the stop is not logged and arms nothing; the Finish step comes next.
        if (stopped())
            return;
        logLine("connection %d %s: attempt failed (%s), retrying", m_handle, m_config.address.c_str(),
            o.why.c_str());
        std::lock_guard<std::mutex> hold(m_stateLock);
        // Only while still Reconnecting, since a reset or a stop during the attempt has taken over
        // the next step.
        if (m_phase == Phase::Reconnecting)
            arm(m_settings.reconnectMs);
        return;
    }
    case Action::Finish:
        logout();
        return;
    }
}

void WebSession::loggedIn(bool up)
{
    std::lock_guard<std::mutex> hold(m_stateLock);
    // Once Finished, the stop's step owns the session, and the outcome no longer changes the
    // phase.
    if (m_phase == Phase::Finished)
        return;
    m_phase = up ? Phase::Up : Phase::Down;
    if (up)
        arm(m_settings.keepaliveMs);
}

void WebSession::dropped(int status, bool logOut)
{
    // Both statuses go out before the lock is taken, even when the session is already Finished.
    emitStatus(status);
    if (logOut)
        logout();
    emitStatus(VLNET_STATUS_CONNECTING);
    std::lock_guard<std::mutex> hold(m_stateLock);
    if (m_phase == Phase::Finished)
        return;
    m_phase = Phase::Reconnecting;
    arm(m_settings.reconnectMs);
}

void WebSession::arm(int ms)
{
    // Example: a heartbeat timer armed as number 7, followed by a reset that moves m_timerNumber
    // to 8, makes the firing of timer 7 return early in timerFired().
    const std::uint64_t number = ++m_timerNumber;
    m_timerDue = false;
    // A timer of its own for each period, owned by its wait: nothing but the
    // I/O thread touches it once armed, and a session that ends leaves a
    // stale one to expire without it.
    auto timer = std::make_shared<boost::asio::steady_timer>(m_runtime.io(), std::chrono::milliseconds(ms));
    std::weak_ptr<WebSession> weak = std::static_pointer_cast<WebSession>(shared_from_this());
    // The lambda holds the timer until its wait ends but holds the session only weakly. A
    // cancelled or failed wait returns quietly.
    timer->async_wait([timer, weak, number](const boost::system::error_code& error) {
        if (error)
            return;
        if (const auto self = weak.lock())
            self->timerFired(number);
    });
}

void WebSession::timerFired(std::uint64_t number)
{
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        // A stale timer: a later arm() or reset has moved the number on.
        if (number != m_timerNumber)
            return;
        m_timerDue = true;
    }
    runSteps();
}

bool WebSession::firstLogin()
{
    // Unlike a failed attempt while reconnecting, a failure here is reported with
    // VLNET_STATUS_CONNECTION_LOST.
    const WebLoginOutcome o = attempt();
    if (o.kind == WebLoginOutcome::Failed) {
        logLine("connection %d %s: web login failed: %s", m_handle, m_config.address.c_str(), o.why.c_str());
        emitStatus(VLNET_STATUS_CONNECTION_LOST);
        return false;
    }
    return report(o);
}

bool WebSession::report(const WebLoginOutcome& o)
{
    VLNET_HTTP_DEVICE_INFO record;
    // The HTTP record is filled and set for refusals as well as for successes.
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
    // Heartbeat-style exchanges go over m_client, which stop() cancels. The login requests use
    // m_sessionClient, so a login already sent is read to its end.
    peer.post = [this](const WebTarget& target, const char* path, const WebClient::Headers& headers) {
        return exchange(m_client, target, path, headers);
    };
    peer.postLogin = [this](const WebTarget& target, const char* path, const WebClient::Headers& headers) {
        return exchange(m_sessionClient, target, path, headers);
    };
    peer.stopped = [this] { return stopped(); };
    peer.note = [this](const std::string& line) { logLine("connection %d %s", m_handle, line.c_str()); };
    peer.clientNonce = [] { return vlwire::randomHex(8); };
    peer.nonces = &digestNonces();
    WebLoginOutcome o = attemptWebLogin(setup, peer);
    if (o.kind == WebLoginOutcome::Success) {
        // Only a success replaces the held web session; a refusal or a failure leaves m_held as it
        // was.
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
        // Copied under the lock so that the exchange runs without it.
        held = m_held;
    }
    const WebReply r = exchange(m_client, held.target, kHeartbeatPath, sessionHeaders(held));
    if (stopped())
        return Beat::Stopped;
    // An undelivered reply means Lost, and only a delivered 401 means Ended. Any other status, an
    // error code included, counts as Alive.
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

void WebSession::logout()
{
    Held held;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        // Swapping empties m_held first, so a second logout (a reset followed by the stop) finds
        // no cookie and sends nothing.
        std::swap(held, m_held);
    }
    if (held.cookie.empty())
        return;
    // Sent through m_sessionClient, which stop() does not cancel, so the logout still reaches the
    // device after a stop.
    const WebReply r = exchange(m_sessionClient, held.target, kLogoutPath, sessionHeaders(held));
    logLine("connection %d %s: web session logged out%s", m_handle, held.target.address.c_str(),
        r.delivered ? "" : " (no answer)");
}

WebReply WebSession::exchange(
    WebClient& client, const WebTarget& target, const char* path, const WebClient::Headers& headers)
{
    WebReply r
        = client.post(target, path, headers, "{}", m_settings.connectTimeoutMs, m_settings.replyTimeoutMs);
    // Answered or not, the step moved on: its thread is not one that a
    // silent device holds.
    m_runtime.workerProgressed();
    return r;
}

WebClient::Headers WebSession::sessionHeaders(const Held& held) const
{
    // The held login's cookie and CSRF token go with every heartbeat, logout and device record
    // request.
    return { { "Cookie", held.cookie }, { "X-csrftoken", held.token } };
}

// ---- Caller threads --------------------------------------------------------

bool WebSession::deviceInfo(VLNET_DEVICE_INFO* out)
{
    // Runs on the caller's thread directly over m_client rather than as a step, so it reports no
    // worker progress and cancelRequests() cuts it short.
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
    // `out` is written only on success; a failure leaves it untouched.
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
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        // The reset itself runs as a step; a step already under way picks the flag up in its loop.
        m_resetAsked = true;
    }
    runSteps();
}

void WebSession::cancelRequests()
{
    // Only m_client is cancelled; the login and the logout on m_sessionClient run to their time
    // limits.
    m_client.cancel();
}

void WebSession::closeTransport()
{
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        // The session's last step becomes Finish, which logs the held web session out.
        m_ending = true;
    }
    runSteps();
}

} // namespace vlnet
