#pragma once
// The frame of every batch page of the main window (a page that runs one
// device operation on the checked rows of its device table), and of the two
// upgrade pages (app/upgrade/ui). A page derives from it, gives its row of
// constructor data (BatchPageRows.h), builds its form around tableView() and
// runs its actions through the steps below:
//
//   void RebootDevice::OnClickReboot()
//   {
//       if (!takeCheckedDevices())               // steps 1 to 3 (text 51 when none)
//           return;
//       if (user().isEmpty()) { refuse(50); return; }   // step 4, the page's checks
//       startBatch(&DeviceInfo::doRebootWork, DeviceInfo::RebootFamily,
//           [&](DeviceInfo* d) { d->setWorkParams(user, password, ...); });   // steps 5 to 9
//   }
//
// The frame holds the table (kind, model, view, filter, refresh after a
// search, the web page behind column 1) and the busy state; the devices of
// the batch and their reports are its BatchWork (pages/BatchWork.h), the
// pure rules BatchRules (pages/BatchRules.h) and PageEditions.
//
// The busy state: an action that passes its checks disables the page's
// controls and the tool bar (setBusy(false)). It ends when the work list
// has emptied (the page's WorkListEmptyEvent) or, on pages with a check
// timer, at a tick; in both cases only once no device of the batch is busy
// any more (DeviceInfo::isBusy), so that no second operation starts on a
// record that is still at work. An idle page never enables the tool bar: it
// may be another page's batch that disabled it.
//
// Threads: GUI thread, except removeWorkDevice (any thread; DeviceWatcher).
// The devices' watcher slots keep pointing at the page after it is gone:
// the program stops the work pool before the main window goes and deletes
// the devices after it, and the queued cell refreshes take the page as
// their context, so nothing reaches a deleted page.
#include "devices/DeviceInfo.h"
#include "devices/DeviceWatcher.h"
#include "devices/WorkPool.h"
#include "pages/BatchRules.h"
#include "pages/BatchWork.h"
#include "search/table/CheckBoxTableModel.h"
#include "shell/edition/PageEditions.h"
#include "shell/ui/PageBase.h"

#include <QList>
#include <QModelIndex>
#include <functional>

class CheckBoxTableView;
class ClockTimer;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

class BatchPage : public PageBase, public DeviceWatcher
{
    Q_OBJECT

public:
    // How the tool bar's filter choice reaches the table.
    enum class Filter {
        Plain, // the choice is the column
        Mapped, // the column by edition (PageEditions::filterColumn); a repeated choice does nothing
        Own, // the page's own override
    };

    // What tells the pages apart, one row each (BatchPageRows.h).
    struct Row {
        CheckBoxTableModel::TableKind tableKind = CheckBoxTableModel::UpgradeTable;
        // The device's watcher slot of the page class; null: the page
        // registers nowhere.
        DeviceWatcher* DeviceInfo::*watcherSlot = nullptr;
        // The check timer's period in program milliseconds (Clock); 0: the
        // page has no check timer.
        int checkPeriodMs = 0;
        // The type of the page's WorkListEmptyEvent; 0: none.
        int emptyEventType = 0;
        PageEditions::ProtocolFilter protocolFilter = PageEditions::ProtocolFilter::None;
        Filter filter = Filter::Mapped;
        BatchRules::WebPage webPage = BatchRules::WebPage::Http;
        // PasswordChangedEvent copies the default password into passwordEdit().
        bool takesPasswordChanged = false;
        // The title of the refusal boxes (text 6; 110 on a few pages).
        int refusalTitle = 6;
        // The busy state switches the page's own controls only: the tool
        // bar stays usable while the page works.
        bool leavesToolBar = false;
    };

    BatchPage(const Row& row, QWidget* parent = nullptr);
    ~BatchPage() override;

    const Row& row() const { return m_row; }
    CheckBoxTableView* tableView() const { return m_pDeviceTableView; }
    CheckBoxTableModel* tableModel() const { return m_pModel; }
    BatchWork& work() { return m_work; }
    // The check timer. Pages without a check period start it only when
    // their work list empties while a device of the batch is still busy.
    ClockTimer* checkTimer() const { return m_pCheckTimer; }
    // The period of that late check (program milliseconds).
    static constexpr int kLateCheckMs = 1000;
    // A batch is running (the page disabled itself and the tool bar).
    bool isBatchRunning() const { return m_batchRunning; }

    // An operation of this page on `device` reported back; any thread.
    void removeWorkDevice(DeviceInfo* device, bool remove) override;

    // Reloads the table: the devices of the last LAN search with their
    // statuses reset, without those the protocol setting cannot reach where
    // the row says so. Devices no longer listed leave the batch.
    void refreshDeviceTable() override;
    void setFilterColumn(int choice) override;
    void setFilterText(const QString& text) override;
    // false: a batch starts; true: it ends.
    void setBusy(bool enabled) override;

    // The filter steps every device table of the pages shares (the search
    // pages too): the remembered choice, the proxy's key column and the
    // shown list; and the text as a case-insensitive regular expression.
    // A repeated choice or text changes nothing; no proxy yet, nothing.
    static void applyFilterColumn(CheckBoxTableModel* model, int choice, int column);
    static void applyFilterText(CheckBoxTableModel* model, const QString& text);
    // Opens the device's web page as `variant` addresses it; nothing (a log
    // line) for an address that is no dotted IPv4 text. `elevated`: raised
    // rights where the system has them.
    static bool openWebPage(BatchRules::WebPage variant, const DeviceInfo& device, bool elevated);

public slots:
    // The check timer's tick: ends the busy state once no device of the
    // batch is busy, and stops the timer. A page whose busy state ends
    // otherwise overrides it.
    virtual void CheckWorkDeviceList();
    // Column 1 opens the device's web page (pages add other columns).
    virtual void onClickTableView(const QModelIndex& index);

protected:
    void customEvent(QEvent* event) override;

    // ---- The action protocol ------------------------------------------------
    // Steps 1 to 3: both lists cleared; nothing checked shows text 51 and
    // returns false; else the checked devices become the work and batch
    // lists (a failed check of step 4 leaves them there).
    bool takeCheckedDevices();
    // A refusal box: `textId` with the warning icon, OK only, the row's title.
    void refuse(int textId);
    // Before an action that cannot be taken back (a reboot, a restore):
    // how many devices it touches (text 332 with the work list's count, 344
    // for one device) and what it takes from them (`consequences`, when
    // given), OK or Cancel under title `titleId`. True for OK: ticks kept
    // from an earlier visit of the page are not acted on unseen.
    bool confirmCount(int titleId, const QString& consequences = QString());
    // Step 4's credentials check of most pages: both texts read, and text
    // 222 when either is empty (false).
    bool readCredentials(
        const QLineEdit* userEdit, const QLineEdit* passwordEdit, QString& user, QString& password);

    // ---- The form -----------------------------------------------------------
    // Lays the page out as its table over a frame named "PageInputs" and
    // returns the frame, with its row of inputs in `row`.
    QFrame* addInputRow(QHBoxLayout*& row);
    // A line between the table and the inputs (after addInputRow) that
    // says which devices the table lists, for a page whose table leaves
    // some out: language text `textId`, set again at every retranslation.
    void addListNote(int textId);
    QLabel* listNote() const { return m_listNote; }
    // The looks the edition gives a page: the "labels" style variant, the
    // object name of `combo` and `edits` (style-sheet hooks), the hidden
    // columns and the column widths. The page adds what is its own.
    void applyPageLooks(const PageEditions::PageLooks& looks, std::initializer_list<QLineEdit*> edits,
        QComboBox* combo = nullptr);
    // Steps 5 to 9: the page disabled; per device of the work list its
    // family status pending (unless `family` is -1: `setParams` sets it),
    // the page in its watcher slot, `setParams`, its status cell
    // refreshed; then one task of `entry` per device on the work pool and
    // the check timer started.
    void startBatch(WorkTask::Function entry, int family, const std::function<void(DeviceInfo*)>& setParams);

    // What the broadcasts do, for pages to extend: the texts (the base only
    // registers for the broadcasts); the protocol change (texts, and the
    // table again where the protocol filter applies); the end of the work
    // list (the busy state ends, or waits for the check timer while a device
    // of the batch is still busy).
    virtual void retranslate();
    virtual void onProtocolChanged();
    virtual void onWorkListEmpty();
    // The edit PasswordChangedEvent fills; none in the base.
    virtual QLineEdit* passwordEdit() const { return nullptr; }

    // The status cell of `device` repainted (GUI thread); nothing when the
    // device is no longer in the table.
    void refreshStatusCell(DeviceInfo* device);

private:
    Row m_row;
    CheckBoxTableView* m_pDeviceTableView = nullptr;
    CheckBoxTableModel* m_pModel = nullptr;
    ClockTimer* m_pCheckTimer = nullptr;
    BatchWork m_work;
    bool m_batchRunning = false;
    QVBoxLayout* m_pageLayout = nullptr;
    QLabel* m_listNote = nullptr;
    int m_listNoteText = -1;
};
