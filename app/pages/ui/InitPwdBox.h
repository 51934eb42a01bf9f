#pragma once
// The first-password dialog: the content of a BaseDialog (title text 154)
// in which the user gives a device that waits for its first password one.
// The user edit shows the default user the password is for; nothing reads
// it (the device sets its default user's password).
//
//   InitPwdBox box(this);
//   BaseDialog dialog(&box, TextTable::text(154), this);
//   if (Dialogs::exec(dialog) == ResultOk) password = box.password();
//
// The two password edits are PasswordEdits held to the first password's
// limit over the transport it goes by (FirstPassword::limit: its UTF-8
// bytes, over VLNet at most 255, over the web at most 127): a character
// that cannot go or a byte past the limit is refused as it is typed or
// pasted, with the reason at the edit. OK closes the dialog only with a
// password that is not empty, equals its confirmation and reaches the
// device as typed (FirstPassword::check, again: the program may have put a
// text there); otherwise a message says what is wrong (text 222 empty, 223
// the confirmation differs, 252 too long with the limit in bytes, 257 a
// character that cannot go) and the dialog stays open. GUI thread only.
#include "devices/ui/PasswordEdit.h"
#include "pages/FirstPassword.h"
#include "shell/ui/BaseDialog.h"

#include <QString>

class QLabel;
class QPushButton;

class InitPwdBox : public BaseDialogFrame
{
    Q_OBJECT

public:
    struct Form {
        QLabel* m_pLabUser = nullptr;
        QLabel* m_pLabPwd = nullptr;
        QLabel* m_pLabConfirm = nullptr;
        UserNameEdit* m_pEdtUser = nullptr;
        PasswordEdit* m_pEdtPwd = nullptr;
        PasswordEdit* m_pEdtConfirm = nullptr;
        QPushButton* m_pBtnOk = nullptr;
    };

    // `transport`: what the password will go by (the protocol setting's
    // when not given).
    explicit InitPwdBox(QWidget* parent = nullptr);
    InitPwdBox(FirstPassword::Transport transport, QWidget* parent);
    ~InitPwdBox() override;

    // The password accepted by OK (empty before).
    QString password() const { return m_password; }
    const Form& form() const { return *ui; }

signals:
    void InputOk();

public slots:
    // Checks the edits; a password that passes is kept and InputOk emitted.
    void CheckInput();
    void OnClickOk();

private:
    Form* ui = nullptr;
    FirstPassword::Transport m_transport;
    QString m_password;
};
