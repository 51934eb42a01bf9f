#pragma once
// The page that restarts the checked devices (operation 21): user and
// password below the table, one button.
//
// A batch page (BatchPage) with a check period of 1 s and its own
// WorkListEmptyEvent type. GUI thread only, except removeWorkDevice.
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"

#include <memory>

class QLabel;
class QPushButton;

class RebootDevice : public BatchPage
{
    Q_OBJECT

public:
    explicit RebootDevice(QWidget* parent = nullptr);
    ~RebootDevice() override;

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_pLabelUser = nullptr;
        QLineEdit* m_pEditUser = nullptr;
        QLabel* m_pLablePwd = nullptr;
        PasswordEdit* m_pEditPwd = nullptr;
        QPushButton* m_pBtnReboot = nullptr;
    };
    const Form& form() const { return *ui; }

public slots:
    // Restarts every checked device with the user and password typed.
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
