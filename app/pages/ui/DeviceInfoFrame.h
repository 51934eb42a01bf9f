#pragma once
// The page of the network and product settings of the checked devices: new
// network settings with consecutive addresses from a start address
// (Modify), the product information record (Set), the restore of the
// defaults and of the PTZ defaults, and, on the time face that some
// editions show instead, the NTP switch. Two Search buttons start a new
// search.
//
// The product texts and, where a Modify goes through VLNet, the credentials
// take no more than the device's fields hold (TextLimits): the edits refuse
// typing past them, and Set and Modify refuse a longer text with its
// field's line before anything is sent; none is cut.
//
// A batch page (BatchPage) with one list and no check timer; its busy
// state switches only its own controls, so the tool bar stays usable while
// it works. Its batches end on its WorkListEmptyEvent (1006) or on the next
// reload of the table.
//
// Search never deletes devices here: it clears the page's own table and
// work list and asks the search page for a new search, which replaces the
// device list the safe way. While any listed device is busy (a session, a
// pool task, an upload, ...) both Search buttons stay disabled, checked
// again every second while the page is shown.
//
// GUI thread only, except removeWorkDevice (BatchPage).
#include "devices/ui/PasswordEdit.h"
#include "pages/ui/BatchPage.h"
#include "vlnet.h"

#include <QStringList>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class DeviceInfoFrame : public BatchPage
{
    Q_OBJECT

public:
    explicit DeviceInfoFrame(QWidget* parent = nullptr);
    ~DeviceInfoFrame() override;

    // The product fields, in the order Set checks them.
    enum ProductField {
        KeyId,
        BoardId,
        MainBoardName,
        ProductType,
        DeviceType,
        DeviceName,
        FunctionCode,
        CustomType,
        ProductFieldCount
    };

    // Reloads the table (see BatchPage); ends a batch of the page first.
    void refreshDeviceTable() override;

    // The device-information record of the last Set that passed its checks
    // (all zero before the first).
    const VLNET_DEVICE_INFO_RECORD& deviceInfoRecord() const { return m_record; }
    // A listed device is busy: the Search buttons are held back.
    static bool listedDeviceBusy(QString* which = nullptr);

    // For tests and the preview.
    QStackedWidget* faces() const { return m_pStackWidget; }
    QCheckBox* productCheck(ProductField f) const { return m_pCheck[f]; }
    QLineEdit* productEdit(ProductField f) const { return m_pEdit[f]; }
    QLabel* productLabel(ProductField f) const { return m_pLabel[f]; }

public slots:
    void onClickTableView(const QModelIndex& index) override;
    void on_m_pBtnModify_clicked();
    void on_m_pBtnSet_clicked();
    void on_m_pBtnDefault_clicked();
    void on_m_pBtnPTZDefault_clicked();
    void on_m_pBtnEnableNTP_clicked();
    void on_m_pBtnSearch_clicked();
    void on_m_pBtnSearch_2_clicked();
    // Both Search buttons follow the listed devices' busy state.
    void updateSearchButtons();

protected:
    void retranslate() override;
    void setActionsEnabled(bool enabled) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // A click on a product field's label ticks its box, as a check box's
    // own text would.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupUi();
    // Holds the edits whose texts go into a device's fields to their limits
    // (TextLimits), by the transport that would send them now.
    void holdTexts();
    // Default, PTZ Default and Enable NTP: the checked devices, the
    // credentials, one task of `entry` each.
    void runWithCredentials(
        WorkTask::Function entry, int operation, const QString& user, const QString& password);
    // The first failing check of Set (its message shown); false when one
    // failed. Builds m_record when all pass.
    bool checkAndBuildRecord();
    void startSearch();
    // The pending mark of an operation of this page: the last status,
    // which the table shows, and the operation's own family.
    static void markPending(DeviceInfo* device, int operation);

    QStackedWidget* m_pStackWidget = nullptr;
    QWidget* Page1 = nullptr;
    QWidget* page = nullptr;
    QPushButton* m_pBtnSearch = nullptr;
    QPushButton* m_pBtnSearch_2 = nullptr;
    QLabel* m_pLabelUser = nullptr;
    UserNameEdit* m_pEditUser = nullptr;
    QLabel* m_pLabelPassword = nullptr;
    PasswordEdit* m_pEditPassword = nullptr;
    QLabel* m_pLabelStartIP = nullptr;
    QLineEdit* m_pEditStartIP = nullptr;
    QLabel* m_pLabelMediaPort = nullptr;
    QLineEdit* m_pEditMediaPort = nullptr;
    QLabel* m_pLabelGateway = nullptr;
    QLineEdit* m_pEditGateway = nullptr;
    QLabel* m_pLabelNetmask = nullptr;
    QLineEdit* m_pEditNetmask = nullptr;
    QPushButton* m_pBtnModify = nullptr;
    std::array<QCheckBox*, ProductFieldCount> m_pCheck {};
    std::array<QLineEdit*, ProductFieldCount> m_pEdit {};
    std::array<QLabel*, ProductFieldCount> m_pLabel {};
    QPushButton* m_pBtnSet = nullptr;
    QPushButton* m_pBtnDefault = nullptr;
    QPushButton* m_pBtnPTZDefault = nullptr;
    QLabel* m_pLabelUser_2 = nullptr;
    UserNameEdit* m_pEditUser_2 = nullptr;
    QLabel* m_pLabelPassword_2 = nullptr;
    PasswordEdit* m_pEditPassword_2 = nullptr;
    QPushButton* m_pBtnEnableNTP = nullptr;

    ClockTimer* m_pSearchCheck = nullptr;
    bool m_actionsEnabled = true;
    VLNET_DEVICE_INFO_RECORD m_record {};
};
