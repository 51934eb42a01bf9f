#pragma once
// The page that restores the default settings of the checked devices
// (operation 19) and, in one edition, restarts them (operation 22). Before
// a restore the choice dialog (DefaultSelection) asks what is to be reset,
// in the form the edition, the protocol and the page's reset-type switch
// call for.
//
// A batch page (BatchPage) with a check period of 1 s and its own
// WorkListEmptyEvent type. GUI thread only, except removeWorkDevice.
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

class RecoveryDevice : public BatchPage
{
    Q_OBJECT

public:
    explicit RecoveryDevice(QWidget* parent = nullptr);
    ~RecoveryDevice() override;

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_pLabelUserName = nullptr;
        UserNameEdit* m_pEditUserName = nullptr;
        QLabel* m_pLabelPassword = nullptr;
        PasswordEdit* m_pEditPassword = nullptr;
        QComboBox* m_pComType = nullptr; // kept hidden and disabled
        QLabel* m_pLabelDevType = nullptr;
        QComboBox* m_pComDevType = nullptr; // 0 categories, 1 reset type
        QPushButton* m_pBtnRecover = nullptr;
        QPushButton* m_pBtnReboot = nullptr;
    };
    const Form& form() const { return *ui; }

public slots:
    // Asks what to reset and restores it on every checked device.
    void OnClickRecovery();
    // Restarts every checked device (the edition with the Reboot button).
    void OnClickReboot();

protected:
    void retranslate() override;
    void setActionsEnabled(bool enabled) override;
    QLineEdit* passwordEdit() const override;

private:
    void setupUi();
    void applyLooks();

    std::unique_ptr<Form> ui;
};
