#pragma once
// The page that changes the password of one account on the checked
// devices: the user name and password to log in with, the new password and
// its confirmation, and Modify. The new password takes at most 16
// characters (TextLimits): the edits refuse one longer while typing, never
// cut it, and Modify refuses one the program put there, with its limit.
//
// A batch page (BatchPage) with both lists and a 1000 ms check timer: the
// password workers report without leaving the work list, so the busy state
// ends at the first tick that finds no device of the batch busy. After every
// reload of the table no row is checked.
//
// GUI thread only, except removeWorkDevice (BatchPage).
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"

class QFrame;
class QLabel;
class QPushButton;

class ChangePassword : public BatchPage
{
    Q_OBJECT

public:
    explicit ChangePassword(QWidget* parent = nullptr);
    ~ChangePassword() override;

    // Reloads the table (see BatchPage); every row unchecked afterwards.
    void refreshDeviceTable() override;

public slots:
    void OnClickModify();

protected:
    void retranslate() override;
    void setActionsEnabled(bool enabled) override;
    QLineEdit* passwordEdit() const override;

private:
    void setupUi();

    QFrame* UpgradeFrameBottom = nullptr;
    QLabel* m_pLabelUserName = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    QLabel* m_pLabelNewPWD = nullptr;
    QLabel* m_pLabelConfirmPWD = nullptr;
    UserNameEdit* m_pEditUserName = nullptr;
    PasswordEdit* m_pEditPassword = nullptr;
    PasswordEdit* m_pEditNewPWD = nullptr;
    PasswordEdit* m_pEditConfirmPWD = nullptr;
    QPushButton* m_pBtnModify = nullptr;
};
