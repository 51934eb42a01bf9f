#pragma once
// An HTTP login of the stand-in: the device's web interface instead of a
// VLNet-protocol session (PROTOCOL.md, "Web logins"). It asks the login
// range, logs in with HTTP Digest over HTTPS or HTTP as the protocol flags
// say, reports 151 or 152 with the device's information texts, then asks
// every keep-alive period whether its web session still stands; a session
// that is gone is reported closed and logged in again, with a fresh cookie
// and token.
//
// Threads: the exchanges of the login, the keep-alive and the logout run
// as steps on the runtime's worker threads (Runtime::runWorker), one step at
// a time, which callbacks never run on; between steps the session holds no
// thread: its keep-alive and reconnect periods are timers on the runtime's
// I/O thread, and a reset or a stop starts the next step. A batch opens
// hundreds of sessions at once that mostly wait, and a thread each, with
// its stack and memory faulted in, cost a login as much as its exchanges.
// stop() cuts short whatever exchange is under way, except a login request
// already sent, and the session's last step then logs the web session out
// (the last VLNetRelease waits for it): a device session ends with its
// connection, whatever phase the login was in.
//
// Locks: m_stateLock guards the web session, the phase and what the next
// step is to do; it is never held during an exchange or while a callback
// runs.
#include "session/connection.h"
#include "session/decode.h"
#include "web/web_answers.h"
#include "web/web_client.h"
#include "web/web_login.h"

#include <cstdint>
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
    // Where the session stands between steps.
    enum class Phase {
        Start, // the first login is still to come
        Up, // logged in: a heartbeat every keep-alive period
        Down, // a login was refused: nothing until a reset or the stop
        Reconnecting, // a login again every reconnect period
        Finished, // logged out after the stop
    };
    // What a step does.
    enum class Action { None, FirstLogin, Heartbeat, Reset, Attempt, Finish };
    enum class Beat { Alive, Ended, Lost, Stopped };

    // Worker thread: runs the steps the session is due until none is.
    void steps();
    // Under m_stateLock: the next step's action, None (and no step under
    // way) when nothing is due.
    Action nextAction();
    void perform(Action action);
    // Under m_stateLock: true when a step is due and none is under way; the
    // caller then hands steps() to a worker, outside the lock.
    bool claimStep();
    void runSteps();
    // Under m_stateLock: the timer of the next heartbeat or login attempt.
    // A timer armed earlier no longer counts.
    void arm(int ms);
    void timerFired(std::uint64_t number);
    // After a login's outcome: up and waiting for the next heartbeat, or
    // down until a reset or the stop.
    void loggedIn(bool up);
    // Enters the reconnect phase after a dropped session.
    void dropped(int status, bool logOut);
    // The first login: reports its outcome (3 when the device cannot be
    // reached). True when logged in.
    bool firstLogin();
    // Reports a login's outcome; true for a success.
    bool report(const WebLoginOutcome& o);
    // One login attempt (web_login.h) over this connection's client; a
    // success's web session becomes the held one.
    WebLoginOutcome attempt();
    Beat heartbeat();
    // Logs the held web session out (best effort) and forgets it.
    void logout();

    // Worker thread: one POST of "{}" over `client`, within the session's
    // time limits; tells the runtime that the step moved on.
    WebReply exchange(
        WebClient& client, const WebTarget& target, const char* path, const WebClient::Headers& headers);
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
    Phase m_phase = Phase::Start;
    bool m_stepping = false; // a step is handed to a worker or runs
    bool m_ending = false;
    bool m_resetAsked = false;
    bool m_timerDue = false;
    std::uint64_t m_timerNumber = 0; // of the timer that counts
    Held m_held; // empty cookie: no web session
};

} // namespace vlnet
