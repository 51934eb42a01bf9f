#pragma once
// An HTTP login of the stand-in: the device's web interface instead of a
// VLNet-protocol session (PROTOCOL.md, "Web logins"). It asks the login
// range, logs in with HTTP Digest over HTTPS or HTTP as the protocol flags
// say, reports 151 or 152 with the device's information texts, then asks
// every keep-alive period whether its web session still stands; a session
// that is gone is reported closed and logged in again, with a fresh cookie
// and token.
//
// Threads: the exchanges of the login and the keep-alive run on a worker
// thread of the runtime's (Runtime::runWorker), one for the connection's
// whole life, which callbacks never run on; stop() cuts short whatever
// exchange is under way, except a login request already sent, and the
// worker then logs the web session out before it ends (the last VLNetRelease
// waits for it): a device session ends with its connection, whatever phase
// the login was in.
//
// Locks: m_stateLock guards the web session and the wake-up flags; it is
// never held during an exchange or while a callback runs.
#include "session/connection.h"
#include "session/decode.h"
#include "web/web_answers.h"
#include "web/web_client.h"
#include "web/web_login.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace vlnet
{

class WebSession : public Connection
{
public:
    WebSession(int handle, StartConfig config, Runtime& runtime);
    ~WebSession() override;

    void begin() override;

    bool deviceInfo(VLNET_DEVICE_INFO* out) override;
    // Simple commands and check words travel over VLNet-protocol sessions
    // only: refused.
    bool simpleCommand(const VLNET_SIMPLE_CMD& cmd) override;
    bool evenCheck(std::int32_t word) override;
    void reset() override;

protected:
    void cancelRequests() override;
    void closeTransport() override;

private:
    // The web session a login opened.
    struct Held {
        WebTarget target;
        std::string cookie;
        std::string token;
    };
    enum class Wake { Timer, Reset, Stop };
    enum class Beat { Alive, Ended, Lost, Stopped };

    // Worker thread.
    void run();
    // The first login: reports its outcome (3 when the device cannot be
    // reached). True when logged in.
    bool firstLogin();
    // Logs in again every reconnect period until a login answers; reports
    // its outcome. True when logged in; false after a refusal or a stop.
    bool reconnect();
    // Reports a login's outcome; true for a success.
    bool report(const WebLoginOutcome& o);
    // One login attempt (web_login.h) over this connection's client; a
    // success's web session becomes the held one.
    WebLoginOutcome attempt();
    Beat heartbeat();
    // Waits `ms` (forever when negative) for a reset or the stop.
    Wake wait(int ms);
    // Logs the held web session out (best effort) and forgets it.
    void logout();

    WebClient::Headers sessionHeaders(const Held& held) const;

    Runtime& m_runtime;
    // Every exchange but the login and the logout; cancelled by stop().
    WebClient m_client;
    // The login and the logout, which stop() lets run to their bounds: a
    // login the device has taken opens a web session there, which only a
    // logout with its cookie ends, so a login under way when the session is
    // stopped is read to its end and then logged out. It takes the kept
    // connections of m_client: one connection serves the whole login.
    WebClient m_sessionClient { m_client.connections() };

    std::mutex m_stateLock;
    std::condition_variable m_wake;
    bool m_ending = false;
    bool m_resetAsked = false;
    Held m_held; // empty cookie: no web session
};

} // namespace vlnet
