#pragma once
// An answer to the login page's first-password dialog (InitPwdBox) as a
// user gives it: the password and its confirmation typed into their edits,
// then OK. Where the dialog refuses them it stays open, and the answer is
// Cancel. Counts the dialogs it answered in `asked`, when given.
//
//   DialogAnswers answers;
//   answers.onDialog = typingFirstPassword(QStringLiteral("First_pass1"));
//
// GUI thread.
#include "pages/ui/InitPwdBox.h"
#include "shell/ui/BaseDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <functional>

inline std::function<int(BaseDialog&)> typingFirstPassword(
    const QString& password, const QString& confirmation, int* asked = nullptr)
{
    return [=](BaseDialog& dialog) {
        auto* box = qobject_cast<InitPwdBox*>(dialog.content());
        if (!box)
            return int(ResultCancel);
        if (asked)
            ++*asked;
        dialog.setResult(ResultCancel);
        box->form().m_pEdtPwd->setText(password);
        box->form().m_pEdtConfirm->setText(confirmation);
        box->form().m_pBtnOk->click();
        return int(dialog.result());
    };
}
inline std::function<int(BaseDialog&)> typingFirstPassword(const QString& password, int* asked = nullptr)
{
    return typingFirstPassword(password, password, asked);
}
