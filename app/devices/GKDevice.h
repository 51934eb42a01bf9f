#pragma once
// The login page's session with one device, given by IP, port, user and
// password: it logs in over VLNet or over the device's web interface
// (VLSDKWrapper), keeps what the configuration pages need afterwards (the
// VLNet connection handle and device information block, or the web session's
// cookie, csrf token, https flag and HTTP port), and forwards every change of
// its state to its owner (the login page) as a QConnectEvent carrying the
// state current when the forwarding runs.
//
// States: 3 closed (initial), 100 web login under way, 101 logged in, 105
// web login failed or account blocked, 125 a first password handed to the
// device by the login page, or the last VLNet status (2, 103 to 109, 112,
// 156). A reply "close" of the web login, and a forwarding that
// finds the state 3, log the session out.
//
// Every login ends with a forwarded state within the transport's limits,
// whatever the peer does: VLNet's 3 before any other status (no
// connection, a peer that closed, or none that logged in within VLNet's
// connect limit) and a VLNet login that does not start are the state 3
// (closed; the logout stops the connection), as is the web login's
// "close"; a web status that ends a login without a session (the device's
// refusals, "http login 404": no web login on that port) is 105 with the
// status text as the reason.
//
// Threads: login, logout, setOwner and customEvent on the GUI thread; the
// two C callbacks on threads of VLNet and VLSDKWrapper. One small mutex
// (m_lock) guards every field the callbacks write or read (state, device
// block, cookie, token, https, port, both handles, the login and session
// numbers); it
// is never held while calling out, except across VLNetConnectionStartEx in
// login, which reports nothing before it returns, so that a status callback
// finds the handle stored. The accessors below read under it. Stopping the
// connection and destroying the wrapper device wait for their callbacks, so
// they run unlocked, on handles taken out under the lock. Events posted by
// a session that has since been logged out are dropped.
#include "devices/DeviceStatuses.h"
#include "vl_sdk_wrapper.h"
#include "vlnet.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class GKDevice : public QObject
{
    Q_OBJECT

public:
    static constexpr int kClosed = ConnectCode::Closed;
    static constexpr int kWebLoggingIn = ConnectCode::WebLoggingIn;
    static constexpr int kLoggedIn = ConnectCode::LoggedIn;
    static constexpr int kWebFailed = ConnectCode::FailedOrBlocked;
    static constexpr int kWrongPassword = ConnectCode::WrongUserOrPassword;
    // The login page handed the device its first password: log in with it.
    static constexpr int kFirstPasswordSent = ConnectCode::RefusedByDevice;

    explicit GKDevice(QObject* parent = nullptr);
    // Logs out; no callback runs after it.
    ~GKDevice() override;

    // Logs out, then starts a login; the outcome arrives as state changes.
    // VLNet unless the edition reaches devices through their web interface
    // only or the protocol setting is 0 (the web interface).
    void login(const QString& ip, int port, const QString& user, const QString& password);
    // Closes the connection or web session; state 3, ip, user, password,
    // cookie and token empty, port 0, the device block zeroed.
    void logout();

    // The login page has handed the device its first password (through
    // VLNet, without this session): state kFirstPasswordSent, forwarded to
    // the owner as every other state. GUI thread.
    void setFirstPasswordSent();

    // The number of the session the user has now: a new one at every
    // login and at every logout asked for (logout(), the destructor); kept
    // when the session ends by itself (a closed connection: the device
    // went), so that the end of an action that took the device away still
    // finds the session it was for. Any thread.
    quint64 sessionNumber() const;
    // Whether `number` (sessionNumber() when an action started) is still
    // this session's. The end of an action started on another session, or
    // on one the user has left since, touches nothing of this one: not its
    // login, not its owner's line. Any thread.
    bool isSession(quint64 number) const;
    // For tests: a rule that answers isSession in place of the session's
    // own (null: the session's own again), so that a test can plant an end
    // that takes the current session for its own and see its checks catch
    // it. The rule gets the current number and the action's.
    using SessionRule = bool (*)(quint64 current, quint64 action);
    static void setSessionRuleForTests(SessionRule rule);

    // The receiver of the forwarded events (the login page); may be null.
    void setOwner(QObject* owner) { m_owner = owner; }
    QObject* owner() const { return m_owner; }

    // ---- What the session holds (any thread) ------------------------------
    int state() const;
    QString ip() const;
    // The port given at login; after a web login the reply's HTTP port.
    int port() const;
    QString user() const;
    QString password() const;
    // The device information: VLNet's block after a VLNet login; after a
    // web login only its first 8 bytes (deviceType()) are set, the rest
    // zero (the block is zeroed at every login and logout).
    VLNET_DEVICE_INFO deviceInfo() const;
    qint64 deviceType() const;
    int connectionHandle() const;
    bool hasWrapperDevice() const;
    QByteArray cookie() const;
    QByteArray csrfToken() const;
    bool isHttps() const;
    // The protocol setting copied at the last login.
    int protocol() const;

    // ---- Callbacks (threads of VLNet and VLSDKWrapper) ---------------------
    static void VLNET_CALL connectionCallback(int32_t code, void* user);
    // Passes the text to onLoginReply when text and user are given and the
    // session holds a wrapper device.
    static void VL_CALL loginStatusCallback(const char* json, void* user);
    // A web login status: "success" (101), "login_failed_or_block" (105),
    // "close" (3), "user or password error" (104), an account the device
    // refuses or a port without a web login (105, the status text kept as
    // the reason); anything else, and a
    // text that is no JSON object, changes nothing. A wrong password leaves
    // no login hanging at 100: the page says what the device answered.
    void onLoginReply(const char* json);
    // Why the last login failed, in the device's words where it gave some
    // (the wrapper's status text of a refused account); empty otherwise.
    QString failureReason() const;
    // The last login reached state 101: a closed or lost session after it
    // is the end of a session, not a failed login. Kept through the logout
    // that follows a closed session, so that its owner reads it with the
    // forwarded state; cleared by login and logout.
    bool passedLogin() const;

protected:
    // ConnectEvent: forwards the current state to the owner; at state 3 the
    // session logs out.
    void customEvent(QEvent* event) override;

private:
    // Posts `code` to the session itself, tagged with `login`.
    void postToSelf(int code, quint64 login);
    // logout(); `keepOutcome` keeps what the owner reads of the ended login
    // (passedLogin).
    void closeSession(bool keepOutcome);

    mutable QMutex m_lock;
    QString m_ip;
    int m_port = 0;
    QString m_user;
    QString m_password;
    int m_state = kClosed;
    VLNET_DEVICE_INFO m_deviceInfo {};
    int m_connectionHandle = 0;
    QPointer<QObject> m_owner;
    device* m_wrapperDevice = nullptr;
    QByteArray m_cookie;
    QByteArray m_csrfToken;
    bool m_https = false;
    int m_protocol = 0;
    QString m_failureReason;
    bool m_passedLogin = false;
    // Counts logins and logouts; events of an earlier one are stale.
    quint64 m_login = 0;
    // Counts the logouts asked for (every login begins with one): the
    // session's number (sessionNumber).
    quint64 m_number = 0;
};
