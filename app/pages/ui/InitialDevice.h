#pragma once
// The page that activates new devices (operation 20): each checked device
// that is not yet activated gets its first password over the multicast
// protocol, without a login. Set Mode says how the activation treats the
// cameras connected to a recorder: index 0 syncs them to the new password,
// index 1 gives them the camera password typed below.
//
// A batch page (BatchPage) with a check period of 1 s and its own
// WorkListEmptyEvent type; the whole page, table included, is disabled while
// a batch runs. GUI thread only, except removeWorkDevice.
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

class InitialDevice : public BatchPage
{
    Q_OBJECT

public:
    explicit InitialDevice(QWidget* parent = nullptr);
    ~InitialDevice() override;

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_pLableUserName = nullptr;
        QLineEdit* m_pEditUserName = nullptr; // always the default user
        QLabel* m_pLabelPwd = nullptr;
        PasswordEdit* m_pEditPwd = nullptr;
        QLabel* m_pLabelConfirmPwd = nullptr;
        PasswordEdit* m_pEditConfirmPwd = nullptr;
        QLabel* m_pLabelSyncIPCPwd = nullptr;
        PasswordEdit* m_pEditSyncIPCPwd = nullptr;
        QLabel* m_pLabelSetMode = nullptr;
        QComboBox* m_pComSetMode = nullptr; // 0 sync, 1 the camera password
        QPushButton* m_pBtnInitialized = nullptr;
    };
    const Form& form() const { return *ui; }

    void setBusy(bool enabled) override;

public slots:
    // Gives every checked device the typed password as its first one.
    void OnClickInitialized();
    // The camera password edit follows Set Mode.
    void OnInitialModeChanged();

protected:
    void customEvent(QEvent* event) override;
    void retranslate() override;
    void setActionsEnabled(bool enabled) override;
    QLineEdit* passwordEdit() const override;

private:
    void setupUi();
    void applyLooks();

    std::unique_ptr<Form> ui;
};
