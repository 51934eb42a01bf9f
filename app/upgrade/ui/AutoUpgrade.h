#pragma once
// The page of the unattended upgrade: one firmware file to every checked
// device, each through a sequence of its own that its state machine runs
// without further input: activated when new (operation 30), the file
// uploaded (26), searched for again after its reboot (27) and restored to its
// defaults keeping its network settings (29).
//
// A batch page (BatchPage) of table kind 14 with a check timer of 1 s, over
// the device web interface only (protocol setting 0). The Upgrade action
// refuses a path that names no readable file (text 50), nothing checked
// (51), an empty user or password (222), the VLNet protocol setting (261)
// and a checked device without its multicast activation key (284), each
// before any device is touched. It then marks every device's sequence as
// running (DeviceInfo::autoUpgradeRunning, which makes the device busy) and
// submits 30 for a new device, 26 for an activated one.
//
// A sequence ends when it reports its device with `remove`
// (removeWorkDevice: a failed login, a failed activation, a search that gave
// up, the end of the restore, an upload that cannot go on, a step without
// its worker); the page clears the device's mark there. The page stays busy
// until no device of the batch runs its sequence or is otherwise busy, also
// through a sequence's logged-out wait for its device's reboot; while busy
// its inputs and the whole tool bar are disabled.
//
// GUI thread only, except removeWorkDevice.
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"
#include "upgrade/ui/UpgradePages.h"

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

class AutoUpgrade : public BatchPage
{
    Q_OBJECT

public:
    explicit AutoUpgrade(QWidget* parent = nullptr);

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_pLabelFilePath = nullptr;
        QLineEdit* m_pEditFilePath = nullptr;
        QPushButton* m_pBtnOpen = nullptr;
        QLabel* m_pLabelUserName = nullptr;
        QLineEdit* m_pEditUserName = nullptr;
        QLabel* m_pLabelPassWord = nullptr;
        PasswordEdit* m_pEditPassword = nullptr;
        QPushButton* m_pBtnUpgrade = nullptr;
    };
    const Form& form() const { return *ui; }

    // The filter of the firmware file dialog.
    static QString firmwareFilter();
    // The style sheet of the boxes about the file and the checked rows.
    static constexpr const char* kMessageStyleSheet = UpgradePages::kMessageStyleSheet;

    // A sequence reported back; with `remove` it has ended, and the device's
    // sequence mark is cleared when the device is one of the batch. Any
    // thread.
    void removeWorkDevice(DeviceInfo* device, bool remove) override;
    // The inputs and the whole tool bar (not only its page buttons).
    void setBusy(bool enabled) override;

public slots:
    // Puts the chosen file's path into the file edit (empty when cancelled).
    void OnClickOpenFile();
    // Starts the sequence on every checked device.
    void OnClickUpgrade();
    // Column 1 opens the device's web page, with raised rights where the
    // edition asks for them.
    void onClickTableView(const QModelIndex& index) override;

protected:
    void retranslate() override;
    void setActionsEnabled(bool enabled) override;

private:
    void setupUi();
    UpgradePages::CommonInputs common() const;
    // A box about the file or the checked rows (the page's style sheet).
    void notice(int textId, int buttons, int icon);

    std::unique_ptr<Form> ui;
};
