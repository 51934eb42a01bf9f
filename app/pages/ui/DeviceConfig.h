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
// line says so (345) beside the outcome. One whose read before the write
// went unanswered sent nothing: the line says that nothing was changed
// (360).
//
// "Disabled" is the page buttons, the pages and Set, never the information
// line: a widget inside a disabled one is drawn greyed whatever it asks,
// and the line holds the outcomes a user must read while the dialog waits
// for a login (setPagesEnabled).
//
// The pages' requests run as jobs of the operations on the work pool
// (WorkerFrame::runJob), the same steps in the same order, so that the
// window stays responsive however slowly a device answers: the action's
// (one at a time on a session; Set and the Reboot page's button wait for
// it) and, after each login over the web interface, the reset page's
// question of what the device offers (its Set waits for the answer).
//
// An action's end belongs to the session it started on (its number,
// GKDevice::sessionNumber, and the device's address go with the job).
// Login stays live while an action waits, and the user may log in to
// another device meanwhile, choose another device on the search page or
// switch the protocol: an end whose session is no longer the login page's
// touches neither that session nor the login line (no logout, no login
// with a changed password, no outcome on the information line) and says
// its outcome for its own device in a message box that names the device's
// address (tellOutcomeOf), and in the log. The reset page's answer of an
// earlier session is dropped: the session the user has now asked its own.
// GUI thread only.
#include "pages/ui/DefaultSelection.h"

#include <QList>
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
    // The outcome of an action for the device at `ip` whose session is not
    // the login page's any more: a message box (information where the
    // device took it, else warning) with the address (text 32) and text
    // `textId` with its reason, and the log; the information line and the
    // session stay as they are.
    void tellOutcomeOf(const QString& ip, int textId, const QString& reason, bool taken);
    // The address of the device whose password the last successful change
    // wrote (the login page logs in there again, and only there).
    QString changedAddress() const { return m_changedAddress; }
    // An action or the reset page's question is under way, of any session.
    bool isWorking() const { return !m_actionsOut.isEmpty() || !m_rangesOut.isEmpty(); }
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
    // What an action carries from its start to its end: the number of the
    // session it started on and the address of its device.
    struct Action {
        quint64 session = 0;
        QString ip;
    };
    // An action of the session now begins; its end (endAction) gives back
    // the session it was for while that is still the login page's, else
    // null (the end then touches no session and no line).
    Action beginAction();
    GKDevice* endAction(const Action& action);
    // An action, or the reset page's question, of the current session is
    // under way.
    bool acting() const;
    bool asking() const;
    // The buttons that start an action, as the jobs under way allow.
    void updateActionButtons();
    // After a login: what the reset page offers, asked off the GUI thread.
    void askResetRange();
    // Ends `own` (the session an action was for) after the action took the
    // device away from it; the line keeps the action's outcome.
    void endSession(GKDevice* own);
    // A reboot or restore the session's device took: it restarts. The
    // session ends; the line says `textId` and that the device is
    // restarting, then the message box says `textId`.
    void restarting(GKDevice* own, int textId);
    // A reboot or restore that went out to the session's device and whose
    // answer did not come whole: the device may have taken it. The session
    // ends; the line says so.
    void answerLost(GKDevice* own);
    // A restore the session's device took that removed its password or its
    // address: the session ends, the message and the information line say
    // what became of the device, and so do the search page's rows of it.
    void restoredAway(GKDevice* own, const QString& ip, const DefaultSelection::Losses& losses);
    void markRestoredRows(const QString& ip, const DefaultSelection::Losses& losses);

    Form* ui = nullptr;
    GKDevice* m_session = nullptr;
    int m_page = RebootPage;
    Default* m_pDefault = nullptr;
    User* m_pUser = nullptr;
    Reboot* m_pReboot = nullptr;
    QString m_changedPassword;
    QString m_changedAccount;
    QString m_changedAddress;
    bool m_pagesEnabled = true;
    // The session numbers of the actions and of the reset page's questions
    // under way (one entry each).
    QList<quint64> m_actionsOut;
    QList<quint64> m_rangesOut;
    // The dialog ended the session itself after an action that took the
    // device away (a restart, a restore): the line keeps saying what became
    // of it until a new login.
    bool m_sessionEnded = false;
};
