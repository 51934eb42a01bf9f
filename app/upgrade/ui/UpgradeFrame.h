#pragma once
// The page of the batch firmware upgrade: one firmware file uploaded to every
// checked device, each followed through its reboot and search again, with
// its phase and countdown in the table's status column.
//
// A batch page (BatchPage) of table kind 1 with a check timer of 1 s. The
// Upgrade action checks the file's name and length, starts its copy
// (UpgradePackParser) on a worker unless that state of the file is loaded
// already, then checks the rows and the credentials: a refused click keeps
// the file loaded. Once the copy is in, it hands the checked
// devices to the page's supervisor (UpgradeManager) and submits operation 1
// of each to the work pool; the page stays busy until the supervisor's
// batchFinished(), which comes once every device has an outcome and the
// day's workbook is written. The supervisor's phases reach the rows as
// UpgradeEvents posted to the devices.
//
// Three secondary actions, shown by edition: Default (36) restores the SDK
// defaults (operation 3); Query and Match (13) read the devices' version
// texts (10) and compare them with the one typed (11). Default and Query
// keep the page busy until none of their devices is busy any more; Default
// and Match are disabled while an upgrade batch runs, so that no other
// operation overwrites a device's upgrade.
//
// The batch's end lets go of the firmware only after every reader of it has
// stopped: each device's SDK upgrade (synchronously) and upload thread (with
// a bound; a thread that outlives it keeps its hold on the mapping). The
// destructor forgets the tool bar, then destroys the supervisor (whose end
// of the batch comes through the same reaction), then the firmware file.
//
// GUI thread only, except removeWorkDevice.
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"
#include "upgrade/UpgradeManager.h"
#include "upgrade/UpgradePackParser.h"
#include "upgrade/ui/UpgradePages.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <atomic>
#include <memory>

class LineEdit;
class QLabel;
class QLineEdit;
class QPushButton;

class UpgradeFrame : public BatchPage, public UpgradeBatchPage
{
    Q_OBJECT

public:
    explicit UpgradeFrame(QWidget* parent = nullptr);
    ~UpgradeFrame() override;

    // The page's widgets under their designer names (owned by the page).
    struct Form {
        QFrame* inputs = nullptr; // below the table: "PageInputs"
        QLabel* m_pLabelFile = nullptr;
        QLineEdit* m_pEditFilePath = nullptr;
        QPushButton* m_pBtnOpenFile = nullptr;
        QLabel* m_pLabelUserName = nullptr;
        UserNameEdit* m_pEditUserName = nullptr;
        QLabel* m_pLabelPassword = nullptr;
        PasswordEdit* m_pEditPassword = nullptr;
        QLabel* m_pLabelVersion = nullptr;
        LineEdit* m_pEditVersion = nullptr;
        QPushButton* m_pBtnDefault = nullptr;
        QPushButton* m_pBtnMatch = nullptr;
        QPushButton* m_pBtnUpgrade = nullptr;
        QPushButton* m_pBtnQuery = nullptr;
    };
    const Form& form() const { return *ui; }

    // The batch's firmware file, kept for the page's life: the page loads it
    // at the start of a batch and closes it at its end. A device reaches its
    // bytes through DeviceInfo::upgradeFirmware, which the page sets with
    // DeviceInfo::upgradePage.
    UpgradePackParser* firmware() { return &m_firmware; }
    const UploadDataSource* firmwareSource() const { return &m_firmware; }
    // The page's supervisor (for tests and the preview).
    UpgradeManager* manager() const { return m_manager; }
    // An upgrade batch runs: from the Upgrade action (its file's copy
    // included) to batchFinished().
    bool isUpgrading() const { return m_upgrading; }
    // A copy of the firmware file is being made (from a click that may have
    // been refused).
    bool isCopyingFirmware() const { return m_copyPending; }

    // UpgradeBatchPage: the device's status cell again (its countdown).
    void updateDevice(DeviceInfo* device) override;

    // The program closes: a running upgrade batch ends now, its devices
    // still on their way written to the day's workbook as not finished
    // (UpgradeManager::closeBatch), their uploads stopped before the
    // firmware is let go; no summary is shown. GUI thread.
    void closeBatch();

    // The filter of the firmware file dialog.
    static QString firmwareFilter();
    // The style sheet of the page's message boxes about the file.
    static constexpr const char* kMessageStyleSheet = UpgradePages::kMessageStyleSheet;

public slots:
    // Puts the chosen firmware file's path into the file edit.
    void OnClickOpenFile();
    // Upgrades every checked device with the chosen file.
    void OnClickUpgrade();
    // Restores the SDK defaults of every checked device (operation 3).
    void OnClickDefault();
    // Reads every checked device's version text (operation 10).
    void on_m_pBtnQuery_clicked();
    // Compares every checked device's version with the one typed (11).
    void on_m_pBtnMatch_clicked();
    // Any cell: the row's queried version into the version edit; column 1
    // opens the device's web page.
    void onClickTableView(const QModelIndex& index) override;
    // The check timer: stops once no device of the batch is busy; ends the
    // busy state of a Default or Query run, never an upgrade batch's.
    void CheckWorkDeviceList() override;

protected:
    void retranslate() override;
    void setActionsEnabled(bool enabled) override;
    QLineEdit* passwordEdit() const override;
    // The page's WorkListEmptyEvent ends nothing here.
    void onWorkListEmpty() override;
    // Texts, the table where the edition filters by protocol, then the
    // upload limit of the new protocol.
    void onProtocolChanged() override;

private:
    void setupUi();
    void initPage();
    UpgradePages::CommonInputs common() const;
    // The supervisor's signals (direct, inside its emit).
    void onPhaseChanged(UpgradeTask* task);
    void onBatchFinished();
    // The end of a batch: its counts and the day's workbook, in a box.
    void showSummary();
    // Steps of every action on each device of the work list: its upgrade
    // status pending, this page in its watcher slot, the credentials.
    void prepareDevices(const QString& user, const QString& password);
    // Starts the copy of `path` on a worker unless the file as it is now is
    // loaded or being copied; a copy of another file is stopped.
    void loadFirmware(const QString& path);
    // Stops a running copy and forgets its result.
    void stopCopy();
    // A copy is in (on the GUI thread): the file loaded, and the batch that
    // waited for it started.
    void firmwareCopied(quint64 generation, const QString& path, UpgradePackParser::Prepared copy);
    // The batch once the file is loaded, or text 50 and the page usable
    // again when its copy failed.
    void startBatch(const QString& path, const QString& user, const QString& password);

    std::unique_ptr<Form> ui;
    UpgradePackParser m_firmware;
    UpgradeManager* m_manager = nullptr;
    bool m_upgrading = false;
    // The Upgrade action's copy of the file, and its stop at the page's end
    // or when another file is chosen; a result of an earlier generation is
    // stale.
    QFuture<void> m_copying;
    bool m_copyPending = false;
    UpgradePackParser::Stamp m_copyStamp;
    quint64 m_copyGeneration = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelCopy;
    // A click that passed its checks waits for the copy.
    bool m_startWhenCopied = false;
    QString m_batchUser;
    QString m_batchPassword;
    // The outcomes of the running batch, for its summary at the end.
    int m_completed = 0;
    int m_failed = 0;
    int m_timedOut = 0;
    // The page is going: the supervisor's last batchFinished shows nothing.
    bool m_closing = false;
    // The devices of the running upgrade batch.
    QList<QPointer<DeviceInfo>> m_upgradeDevices;
    // Every device the page gave its firmware and its watcher slot: they
    // forget both when the page goes.
    QList<QPointer<DeviceInfo>> m_watched;
};
