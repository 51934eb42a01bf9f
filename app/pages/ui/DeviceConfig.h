#pragma once
// The single-device configuration dialog: the area of the login page below
// its login line. Three page buttons (Reboot, Change Password, Restore
// Defaults) select one of the pages Reboot, User and Default in a stack;
// an information line and a Set button sit below it. The pages act on the
// login page's one session (setSession hands it to all three).
//
// The dialog enables its pages only while the session is logged in
// (updateLoginState, on every connection event the login page forwards),
// shows the session's state as a language text (a failed login with its
// reason), and on Set (or the Reboot page's own button) runs the current
// page: its input check, then its action. The outcome shows in a message
// box, then in the information line, a failure with the device's reason. A
// changed password goes back to the login page (SendNewPwd) after the box
// has been closed, with the account it was written for (changedAccount),
// which the box names when it is not the session's user; a session refused
// for too many attempts (state 112) makes the login page block its Login
// button (ForceCloseDevice). A restore that takes the device's password or
// its address asks first, in the batch restore's words
// (DefaultSelection::warning); once the device has taken it, the session
// ends and the box, the information line and the search page's rows of the
// device say what became of it (text 338 inactive, 335 moved: search again,
// 341 both: at the factory's address, to be activated again). A reboot, or
// any other restore, that the device took restarts it: the session ends
// there too, and the line says the outcome (75, 77) and that the device is
// restarting, to be logged in again once it is back (347), from before the
// box opens until the next login; the closed connection of a device that
// restarts is never shown as a failed login. A session that ends after its
// login had passed says so (345), not that the login failed. A password
// change whose answer was lost over VLNet is read back (User); where the
// device keeps the old password, or nothing could tell (350: no answer, it
// may have taken the change), the session that carried it is over and the
// line says so (345) beside the outcome.
//
// "Disabled" is the page buttons, the pages and Set, never the information
// line: a widget inside a disabled one is drawn greyed whatever it asks,
// and the line holds the outcomes a user must read while the dialog waits
// for a login (setPagesEnabled).
//
// The pages' requests run as jobs of the operations on the work pool
// (WorkerFrame::runJob), the same steps in the same order, so that the
// window stays responsive however slowly a device answers: the action's
// (one at a time; Set and the Reboot page's button wait for it) and, after
// each login over the web interface, the reset page's question of what the
// device offers (its Set waits for the answer). A job's outcome comes back
// on the GUI thread; one that belongs to an earlier login is dropped. GUI
// thread only.
#include "pages/ui/DefaultSelection.h"

#include <QString>
#include <QWidget>

class Default;
class GKDevice;
class QButtonGroup;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class Reboot;
class User;

class DeviceConfig : public QWidget
{
    Q_OBJECT

public:
    // The dialog's form (object names as the fields).
    struct Form {
        QHBoxLayout* horizontalLayout = nullptr;
        QVBoxLayout* buttonColumn = nullptr;
        QPushButton* m_pBtnReboot = nullptr;
        QPushButton* m_pBtnModifyUser = nullptr;
        QPushButton* m_pBtnDefault = nullptr;
        QButtonGroup* buttonGroup = nullptr;
        QFrame* line = nullptr; // vertical, beside the buttons
        QStackedWidget* stackedWidget = nullptr;
        QWidget* page = nullptr; // the stack's two empty designer pages
        QWidget* page_2 = nullptr;
        QFrame* line_2 = nullptr; // horizontal, above the information line
        QLabel* m_pLabInfo = nullptr;
        QPushButton* m_pBtnSet = nullptr;
    };
    // The page numbers.
    enum Page { RebootPage = 0, UserPage = 1, DefaultPage = 2 };

    explicit DeviceConfig(QWidget* parent = nullptr);
    ~DeviceConfig() override;

    // The login page's session for the dialog and its three pages (not
    // owned; may be null).
    void setSession(GKDevice* session);
    GKDevice* session() const { return m_session; }

    // The session's state as the information line and the enabled state:
    // 101 logged in (the reset page refreshed, enabled, text 15); otherwise
    // disabled with text 18 (104), 156 (125), 189 (112, and
    // ForceCloseDevice), 16 (any other). Without a session only the text
    // 16. Read from the session, not from the event.
    void updateLoginState();
    void clearInfo();
    void disablePages();
    void retranslate();
    // The page buttons, the pages and Set, which act on the session; the
    // information line stays readable either way.
    void setPagesEnabled(bool enabled);
    bool pagesEnabled() const;

    int pageNumber() const { return m_page; }
    Reboot* rebootPage() const { return m_pReboot; }
    User* userPage() const { return m_pUser; }
    Default* defaultPage() const { return m_pDefault; }
    // The password of the last successful change, and the account it was
    // written for.
    QString changedPassword() const { return m_changedPassword; }
    QString changedAccount() const { return m_changedAccount; }
    // A new action starts elsewhere (the login page's Login): the
    // information line says to wait instead of an outcome of before.
    void showPending();
    // The outcome of an action the login page ran (a first password): text
    // `textId` with its reason on a line of its own.
    void showOutcome(int textId, const QString& reason = QString());
    // An action or the reset page's question is under way.
    bool isWorking() const { return m_working || m_rangePending; }
    const Form& form() const { return *ui; }

signals:
    void SendNewPwd(QString password);
    void ForceCloseDevice();

public slots:
    void OnRebootPage();
    void OnUserPage();
    void OnDefaultPage();
    void OnSet();

protected:
    void customEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildForm();
    void showPage(int number);
    // The information line: a text and, on a line of its own, its reason.
    void setInfo(int textId, const QString& reason = QString());
    // The outcome's message box: information icon, OK only, title 6.
    void notify(int textId);
    void notifyText(const QString& text);
    // The buttons that start an action, as the jobs under way allow.
    void updateActionButtons();
    void setWorking(bool working);
    // After a login: what the reset page offers, asked off the GUI thread.
    void askResetRange();
    // Ends the session of the device at `ip` after an action that took the
    // device away from it; the line keeps the action's outcome.
    void endSession(const QString& ip);
    // A reboot or restore the device at `ip` took: it restarts. The session
    // ends; the line says `textId` and that the device is restarting, then
    // the message box says `textId`.
    void restarting(const QString& ip, int textId);
    // A reboot or restore that went out to the device at `ip` and whose
    // answer did not come whole: the device may have taken it. The session
    // ends; the line says so.
    void answerLost(const QString& ip);
    // A restore the device at `ip` took that removed its password or its
    // address: the session ends, the message and the information line say
    // what became of the device, and so do the search page's rows of it.
    void restoredAway(const QString& ip, const DefaultSelection::Losses& losses);
    void markRestoredRows(const QString& ip, const DefaultSelection::Losses& losses);

    Form* ui = nullptr;
    GKDevice* m_session = nullptr;
    int m_page = RebootPage;
    Default* m_pDefault = nullptr;
    User* m_pUser = nullptr;
    Reboot* m_pReboot = nullptr;
    QString m_changedPassword;
    QString m_changedAccount;
    bool m_pagesEnabled = true;
    bool m_working = false;
    bool m_rangePending = false;
    // The dialog ended the session itself after an action that took the
    // device away (a restart, a restore): the line keeps saying what became
    // of it until a new login.
    bool m_sessionEnded = false;
    // Counts the logins the dialog has seen; a job's outcome of an earlier
    // one is dropped.
    int m_epoch = 0;
};
