#pragma once
// The login page: logs one device in by address, port, user and password,
// looks after a new device's first password, and carries the single-device
// configuration dialog (DeviceConfig) below its login line.
//
// The page owns one login session (GKDevice), the owner of whose events it
// is; it hands the session to the dialog and forwards every connection
// event to it (DeviceConfig::updateLoginState). One press of Login runs, in
// this order: the login (refused with text 222, titled 110, without an
// address, user, password or a port 1..65535), the first-password check,
// and the clearing of the dialog's password edits.
//
// Every login the page starts ends with an outcome on the dialog's line
// within the transport's own limits, whatever answers at the address and
// port (another protocol, a peer that closes or says nothing): over VLNet
// its connect limit (3 s for the connection and the login; a failure ends
// the session and stops its connection), then its answer limit (5 s) for
// the device's information once logged in; over the web interface each
// exchange of the login within the connect limit and twice the answer
// limit (GKDevice).
//
// The first-password check (on Login and whenever the main window shows the
// page, IsLoginFrame) asks the device's HTTP server
// ("/new-cgi-bin/mediaport.cgi", FirstLoginFlag.h). A device that waits
// gets a password from the user (InitPwdBox) over the transport the
// protocol setting chooses (FirstPassword.h: VLNet's VLNetStartSavePasword
// at the media port, or the web interface's own first-password request at
// the web port), with the port on the line. The dialog's line says "Please
// wait..." until the device has answered, or, where its answer was lost,
// until it has been asked what it holds; only a device that took the
// password makes the session show state 125 (text 156: log in with the new
// password, which the password edit then holds); otherwise the line says
// that the activation failed and why (the device's rules, a password it
// has already, no answer), or, where nothing could be read back, that the
// device may have taken it (text 350). While a first password is pending,
// the editions that say so refuse Login under VLNet, silently; while one is
// on its way, their Login is disabled, so that the wait shows.
//
// Two timers: after the dialog changed the password (SendNewPwd) the page
// logs in again with it 5000 ms later (a second change restarts the wait),
// to the device whose password changed: where the user has left that
// session meanwhile (another device chosen, a first password given) or
// typed another address, no login follows; after the session reported too
// many attempts (ForceCloseDevice) Login stays disabled for 30000 ms. A
// language or protocol change stops both.
//
// Every action of the page and its dialog belongs to the session it
// started on (GKDevice::sessionNumber): a first password, the read of the
// device's first-login flag that asks for one, a password change and its
// login with the new password, a reboot, a restore, the reset page's
// question (DeviceConfig). Login stays live meanwhile; an end whose
// session the user has left touches neither the session now nor the login
// line, and a first password or an action says its outcome in a message
// box that names its device's address (DeviceConfig::tellOutcomeOf); a
// flag read says nothing (the login since has read its own).
//
// A protocol switch puts the port the new protocol reaches the device at on
// the line: of the device the search page gave (setDevice) or, for an
// address typed since, of the device the search found there; an address
// the page knows nothing of leaves the port empty to be typed, since a
// port of the other protocol would reach no device.
//
// The main window creates the page once and emits IsLoginFrame() whenever
// it shows it. It takes no tool bar and no filter. GUI thread only, except
// savePasswordCallback (a thread of VLNet), which only sets the pending
// flag and posts an event to the page whose run it answers, if it exists;
// the flag's read, the web's first password and every read-back run on the
// request threads (RequestThreads.h) and hand their outcome back.
#include "devices/GKDevice.h"
#include "devices/ui/PasswordEdit.h"
#include "pages/FirstPassword.h"
#include "shell/ui/PageBase.h"
#include "vlnet.h"

#include <QByteArray>
#include <QString>
#include <functional>

class ClockTimer;
class DeviceConfig;
class DeviceInfo;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QValidator;
class User;

class LoginFrame : public PageBase
{
    Q_OBJECT

public:
    // The page's form (object names as the fields).
    struct Form {
        QFrame* loginLine = nullptr; // "LoginLine": the row of edits
        QHBoxLayout* loginLayout = nullptr;
        QLabel* m_pLabIP = nullptr;
        QLineEdit* m_pEdtIP = nullptr;
        QLabel* m_pLabPort = nullptr;
        QLineEdit* m_pEdtPort = nullptr;
        QLabel* m_pLabUser = nullptr;
        UserNameEdit* m_pEdtUsr = nullptr;
        QLabel* m_pLabPwd = nullptr;
        PasswordEdit* m_pEdtPwd = nullptr;
        QPushButton* m_pBtnLogin = nullptr;
        DeviceConfig* widget = nullptr;
    };
    static constexpr int kReloginMs = 5000;
    static constexpr int kLoginBlockMs = 30000;

    explicit LoginFrame(QWidget* parent = nullptr);
    ~LoginFrame() override;

    // Fills the address and the port (the media port under VLNet, else the
    // web port) from `device`; an address other than the last one given
    // logs the session out and disables the dialog. A protocol change puts
    // the other port of that device in while its address is on the line.
    void setDevice(DeviceInfo* device);
    // Puts the user and the password into the page's edits.
    void setUserPassword(const QString& user, const QString& password);

    GKDevice& session() { return m_session; }
    DeviceConfig* dialog() const { return ui->widget; }
    const Form& form() const { return *ui; }
    // What the last VLNetStartSavePasword returned (0: none started).
    int savePasswordHandle() const { return m_savePasswordHandle; }
    // A first password is on its way to the device (no answer yet).
    bool firstPasswordUnderWay() const { return m_firstPassword.underWay; }
    // Reads of the device's first-login flag under way.
    int flagReadsUnderWay() const { return m_flagReads; }
    bool reloginPending() const;
    bool loginBlocked() const;

    // The process-wide first-password-pending flag (any thread).
    static bool firstLoginPending();
    static void setFirstLoginPending(bool pending);

    // VLNetStartSavePasword's callback; `user` is the number of the run
    // (savePasswordUser), which reaches its page while that run is the
    // page's own and under way, and nothing otherwise.
    static void VLNET_CALL savePasswordCallback(int32_t code, void* user);
    // The `user` the running first password over VLNet gave VLNet (null:
    // none runs).
    void* savePasswordUser() const;

signals:
    // The page has just been shown.
    void IsLoginFrame();

public slots:
    void on_m_pBtnLogin_clicked();
    void Relogin();
    void ReceiveNewPwd(QString password);
    void FirstLoginDevice();
    // The device's answer to the flag's read (empty: none).
    void reply_cgi(const QByteArray& body);
    void ClearUserPassword();
    void StartTimer();
    void StopTimer();

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildForm();
    void retranslate();
    // The device at `ip` and `port` answered the read of its first-login
    // flag with `body`.
    void takeFlag(const QByteArray& body, const QString& ip, unsigned port);
    // Hands `password` to the device at `ip` and `port` over the protocol's
    // transport.
    void savePassword(const QString& password, const QString& ip, unsigned port);
    // Runs `settle` (the first password's requests and read-back) off the
    // GUI thread, then takes its outcome.
    void settleOffThread(std::function<FirstPassword::Outcome()> settle);
    // What the device made of it.
    void takeFirstPasswordOutcome(const FirstPassword::Outcome& outcome);
    // The port of the device on the line for the protocol now set (empty
    // for an address the page knows nothing of).
    void showDevicePort();
    // Login, enabled unless a login with a changed password is pending,
    // too many attempts block it, or a first password holds it.
    void updateLoginButton();
    bool firstPasswordHoldsLogin() const;

    User* m_pUser = nullptr;
    Form* ui = nullptr;
    GKDevice m_session;
    int m_savePasswordHandle = 0;
    QString m_lastIp;
    // The device setDevice put on the line: its address and both ports.
    struct LineDevice {
        QString ip;
        int mediaPort = 0;
        int webPort = 0;
    } m_lineDevice;
    ClockTimer* m_reloginTimer = nullptr;
    ClockTimer* m_guardTimer = nullptr;
    QValidator* m_portValidator = nullptr;
    bool m_askingPassword = false;
    // The first password on its way: the address, port and password it went
    // to, until the device has answered, and the session it belongs to.
    struct FirstPasswordRun {
        bool underWay = false;
        QString ip;
        unsigned port = 0;
        QString password;
        quint64 session = 0; // the session's number when it left
    } m_firstPassword;
    // The number of the first password VLNet runs for this page (0: none).
    quint64 m_saveRun = 0;
    int m_flagReads = 0;
    // The login with a changed password: the device it is for and the
    // session that changed it.
    struct Relogin {
        QString ip;
        quint64 session = 0;
    } m_relogin;
};
