#pragma once
// The password page of the single-device dialog (its page 1): a new
// password and its confirmation for the main user of the one device the
// login page has logged in. The dialog asks the page to check the edits
// (checkInput), then runs its change job: the new password checked against
// the device's own rules (where the edition checks them) and changed, which
// the operations do (operations/transfer/DialogPassword.h: the
// batch password change's steps with the dialog's rows) on the session's
// values; the page sends nothing itself. After a change the page logs the
// session out and keeps the new password (newPassword) for the dialog,
// which logs in again with it.
//
// A write whose answer was lost is read back as the batch reads it
// (operations/SettingReadBack.h): over VLNet the session's connection,
// which carried the write, is ended first (VLNet resets it, so that the
// write cannot reach the device after the read-back has looked), then a
// login of the read-back's own tries the new password and, where the device
// refuses it, the old; over the web interface a web login of its own tries
// the new one. The outcome says what the device holds: changed, failed, or
// DeviceStatus::AnswerLost where no login could tell. A
// session ended that way (ChangeOutcome::sessionEnded) is logged out when
// the outcome is taken, whatever the device holds.
//
// The edits (PasswordEdits: every character a password goes with) take no
// more than the slot the session's device keeps the password in
// (passwordRow: 8 or 32 bytes over VLNet by its layout, 127 over the web
// interface; before a session the web interface's, the most any device
// keeps), from when the page shows; a longer one that reaches a change
// anyway fails it before anything is written, with the limit in its detail
// (PasswordChange::Detail::limit).
//
// GUI thread only. The dialog runs the rules check and the change as one
// job (changeJob) on the work pool and takes its outcome back (takeChange)
// for the session it started on.
#include "devices/params/TextLimits.h"
#include "devices/ui/PasswordEdit.h"
#include "operations/transfer/DialogPassword.h"
#include "operations/transfer/PasswordChange.h"

#include <QString>
#include <QWidget>
#include <functional>

class GKDevice;
class QFormLayout;
class QLabel;

class User : public QWidget
{
    Q_OBJECT

public:
    // The page's form (object names as the fields).
    struct Form {
        QFormLayout* formLayout = nullptr;
        QLabel* m_pLabNewPwd = nullptr;
        PasswordEdit* m_pEdtNewPwd = nullptr;
        QLabel* m_pLabConfirmPwd = nullptr;
        PasswordEdit* m_pEdtConfirmPwd = nullptr;
    };
    // The dialog's answer texts (language-table numbers).
    enum Code {
        Valid = 79,
        Empty = 80,
        Different = 81,
    };
    explicit User(QWidget* parent = nullptr);
    ~User() override;

    // The login page's session (not owned; may be null).
    void setSession(GKDevice* session) { m_session = session; }
    GKDevice* session() const { return m_session; }

    void retranslate();
    void clearPasswords();
    // 79 when both edits hold the same text, 80 when either is empty, 81
    // when they differ.
    int checkInput() const;
    // The password of the last change taken (takeChange).
    QString newPassword() const { return m_newPassword; }
    // The slot the session's device keeps a new password in, by the
    // transport the session logged in over and, over VLNet, its password
    // layout; null without a session.
    const TextLimits::Row* passwordRow() const;
    // The account whose password the last successful change wrote (the
    // device's main account, which may not be the session's user).
    QString changedAccount() const { return m_changedAccount; }

    // What a change job found: the rules' answer (79, or the text of the
    // first rule of the device's that the new password breaks, 250 to 258,
    // or 202 when the rules could not be read; 79 at once where the edition
    // does not check them) and, when they let it go on, the change's
    // status with what it learnt.
    using ChangeOutcome = DialogPassword::Outcome;
    // The rules check and the change as a job: the edits and the session's
    // values taken now (GUI thread); it runs on any thread and reads neither
    // the page nor the session. Empty without a session. The change fails
    // (the dialog's text 78) when the device refuses, or when the new
    // password cannot be sent.
    std::function<ChangeOutcome()> changeJob() const;
    // A job's outcome, on the GUI thread: the user list kept, after a
    // change or a read-back (sessionEnded) the session logged out, after a
    // change the new password kept. True for a change.
    bool takeChange(const ChangeOutcome& outcome);

    const Form& form() const { return *ui; }
    // The user list of the last VLNet change.
    const PasswordChange::UserList& userList() const { return m_users; }

protected:
    void customEvent(QEvent* event) override;
    // The edits take the limit of the session's device.
    void showEvent(QShowEvent* event) override;

private:
    void buildForm();
    void holdToSession();
    PasswordChange::Account account() const;

    Form* ui = nullptr;
    GKDevice* m_session = nullptr;
    QString m_newPassword;
    QString m_changedAccount;
    PasswordChange::UserList m_users;
};
