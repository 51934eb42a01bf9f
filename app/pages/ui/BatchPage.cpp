/*
 * Holds the shared frame of the batch pages: the device table with its checkbox model and sort
 * proxy, the check timer and the busy state. An action runs takeCheckedDevices, then the page's
 * own checks, then startBatch, which disables the page, prepares each device and submits the
 * tasks. The busy state ends through one of two paths, the page's empty-list event (customEvent,
 * then onWorkListEmpty) or a check-timer tick (CheckWorkDeviceList). Both paths read
 * m_batchRunning, which only setBusy writes, and both end it only once BatchWork reports idle.
 */
#include "pages/ui/BatchPage.h"

#include "devices/DeviceInfoMng.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/WidgetUtilities.h"
#include "sys/open_url.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegExp>
#include <QVBoxLayout>

namespace
{

// Language text ids passed to refuse: one for nothing checked, one for an empty user or password.
constexpr int kNothingCheckedText = 51;
constexpr int kNoCredentialsText = 222;
// The only column onClickTableView acts on.
constexpr int kLinkColumn = 1;
// "This acts on %1 devices. Continue?", and its words for one device.
constexpr int kBatchCountText = 332;
constexpr int kBatchOneDeviceText = 344;

} // namespace

// m_work is given the page and the row's empty-event type.
BatchPage::BatchPage(const Row& row, QWidget* parent)
    : PageBase(parent)
    , m_row(row)
    , m_work(this, row.emptyEventType)
{
    m_pDeviceTableView = new CheckBoxTableView(this);
    m_pDeviceTableView->setObjectName(QStringLiteral("m_pDeviceTableView"));
    m_pModel = new CheckBoxTableModel(m_pDeviceTableView, row.tableKind, 0);
    // The view checks rows through the model's sort proxy at column 0, not through the model
    // itself.
    m_pDeviceTableView->setCheckModel(m_pModel->sortProxy(), 0);
    connect(m_pDeviceTableView, &QAbstractItemView::clicked, this, &BatchPage::onClickTableView);

    m_pCheckTimer = new ClockTimer(this);
    // Without a row period the timer still gets kLateCheckMs. It then runs only when
    // onWorkListEmpty starts it.
    m_pCheckTimer->setInterval(row.checkPeriodMs > 0 ? row.checkPeriodMs : kLateCheckMs);
    connect(m_pCheckTimer, &ClockTimer::timeout, this, &BatchPage::CheckWorkDeviceList);

    // Paired with the removal in the destructor, so the settings never hold a deleted receiver.
    GKAppSetting::instance()->addEventReceiver(this);
}

BatchPage::~BatchPage()
{
    GKAppSetting::instance()->removeEventReceiver(this);
}

// ---- Reports and the busy state ----------------------------------------------

void BatchPage::removeWorkDevice(DeviceInfo* device, bool remove)
{
    // May run off the GUI thread. BatchWork takes the report, and the lambda repaints the device's
    // status cell.
    m_work.report(device, remove, [this](DeviceInfo* d) { refreshStatusCell(d); });
}

// Without the contains check, statusCellIndex could point into a table that now lists other
// devices.
void BatchPage::refreshStatusCell(DeviceInfo* device)
{
    // A new search may have replaced the table's devices meanwhile.
    if (m_pModel->devices().contains(device))
        m_pModel->updateDevice(device->statusCellIndex[m_row.tableKind], false);
}

// The flag is the inverse of `enabled`: startBatch's setBusy(false) sets it, and setBusy(true)
// clears it.
void BatchPage::setBusy(bool enabled)
{
    m_batchRunning = !enabled;
    if (m_row.leavesToolBar)
        setActionsEnabled(enabled);
    else
        PageBase::setBusy(enabled);
}

// While a device is busy the timer keeps running and this returns until a later tick.
void BatchPage::CheckWorkDeviceList()
{
    if (!m_work.idle())
        return; // again after the period
    m_pCheckTimer->stop();
    // A tick after the batch has already ended stops the timer without calling setBusy again.
    if (m_batchRunning)
        setBusy(true);
}

// An empty-list event with no batch running, for example one left over after the timer ended it,
// is ignored.
void BatchPage::onWorkListEmpty()
{
    if (!m_batchRunning)
        return;
    // Still busy: the timer decides at its next tick. Starting it only when inactive keeps its
    // running period from restarting.
    if (m_work.idle())
        setBusy(true);
    else if (!m_pCheckTimer->isActive())
        m_pCheckTimer->start();
}

void BatchPage::customEvent(QEvent* event)
{
    const int type = int(event->type());
    // The page's own event type is tested first. A type of 0 means the row has none, so it can
    // never match.
    if (m_row.emptyEventType != 0 && type == m_row.emptyEventType) {
        onWorkListEmpty();
        return;
    }
    switch (type) {
    case LanguageChangedEvent:
        retranslate();
        break;
    case ProtocolChangedEvent:
        onProtocolChanged();
        break;
    case PasswordChangedEvent:
        // Only rows that ask for it, and only if the page supplies an edit.
        if (m_row.takesPasswordChanged) {
            if (QLineEdit* edit = passwordEdit())
                edit->setText(GKAppSetting::instance()->defaultPassword());
        }
        break;
    default:
        break;
    }
}

void BatchPage::retranslate()
{
    // Also called on each language change, so the receiver is added again each time.
    GKAppSetting::instance()->addEventReceiver(this);
    if (m_listNote)
        m_listNote->setText(TextTable::text(m_listNoteText));
}

void BatchPage::onProtocolChanged()
{
    retranslate();
    if (PageEditions::filtersByProtocol(GKAppSetting::instance()->customerId(), m_row.protocolFilter))
        refreshDeviceTable();
}

// ---- The action protocol -------------------------------------------------------

bool BatchPage::takeCheckedDevices()
{
    // Cleared first, so a refusal leaves both lists empty rather than holding the last batch.
    m_work.clear();
    if (m_pDeviceTableView->headCheckState() == Qt::Unchecked) {
        refuse(kNothingCheckedText);
        return false;
    }
    QList<DeviceInfo*> checked;
    m_pModel->checkedDevices(checked);
    m_work.take(checked);
    return true;
}

void BatchPage::refuse(int textId)
{
    Dialogs::message(this, textId, GKMessageBox::OkOnly, GKMessageBox::WarningIcon, m_row.refusalTitle);
}

bool BatchPage::confirmCount(int titleId, const QString& consequences)
{
    // For example, a count of 1 picks text 344, and a count of 3 picks text 332 with %1 set to 3.
    const int count = m_work.workList().size();
    QString text = TextTable::text(count == 1 ? kBatchOneDeviceText : kBatchCountText).arg(count);
    if (!consequences.isEmpty())
        text += QLatin1Char('\n') + consequences;
    // Any result other than OK, including closing the box, counts as a refusal.
    return Dialogs::messageText(this, text, GKMessageBox::OkCancel, GKMessageBox::InformationIcon, titleId)
        == ResultOk;
}

bool BatchPage::readCredentials(
    const QLineEdit* userEdit, const QLineEdit* passwordEdit, QString& user, QString& password)
{
    // Both texts are written to the outputs even when the check refuses.
    user = userEdit->text();
    password = passwordEdit->text();
    if (user.isEmpty() || password.isEmpty()) {
        refuse(kNoCredentialsText);
        return false;
    }
    return true;
}

QFrame* BatchPage::addInputRow(QHBoxLayout*& row)
{
    // The table takes all spare height (stretch 1). The inputs frame sits below it at its natural
    // height.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(6);
    page->addWidget(tableView(), 1);
    auto* inputs = new QFrame(this);
    inputs->setObjectName(QStringLiteral("PageInputs"));
    row = new QHBoxLayout(inputs);
    row->setContentsMargins(0, 0, 0, 0);
    page->addWidget(inputs);
    // Kept so that addListNote can insert between the table (index 0) and the inputs.
    m_pageLayout = page;
    return inputs;
}

void BatchPage::addListNote(int textId)
{
    // Does nothing before addInputRow, and does nothing a second time.
    if (!m_pageLayout || m_listNote)
        return;
    m_listNote = new QLabel(this);
    m_listNote->setObjectName(QStringLiteral("ListNote"));
    m_listNote->setWordWrap(true);
    // Remembered so that retranslate can set the note's text again.
    m_listNoteText = textId;
    m_listNote->setText(TextTable::text(textId));
    m_pageLayout->insertWidget(1, m_listNote);
}

void BatchPage::applyPageLooks(
    const PageEditions::PageLooks& looks, std::initializer_list<QLineEdit*> edits, QComboBox* combo)
{
    // Each empty field of `looks` leaves the matching default alone.
    if (!looks.labelVariant.isEmpty())
        setStyleVariant(this, "labels", looks.labelVariant);
    if (combo && !looks.comboName.isEmpty())
        combo->setObjectName(looks.comboName);
    if (!looks.editName.isEmpty()) {
        for (QLineEdit* e : edits)
            e->setObjectName(looks.editName);
    }
    for (const auto& width : looks.columnWidths)
        m_pDeviceTableView->setColumnWidth(width.first, width.second);
    for (int column : looks.hiddenColumns)
        m_pDeviceTableView->setColumnHidden(column, true);
}

void BatchPage::startBatch(
    WorkTask::Function entry, int family, const std::function<void(DeviceInfo*)>& setParams)
{
    // The page is disabled before any task exists, so a second click cannot start another batch.
    setBusy(false);
    if (family >= 0)
        m_work.markPending(family);
    for (DeviceInfo* d : m_work.workList()) {
        // An existing watcher is left in place. Only an empty slot takes this page.
        if (m_row.watcherSlot && !(d->*m_row.watcherSlot))
            d->*m_row.watcherSlot = this;
        if (setParams)
            setParams(d);
        // The cell is repainted now, so the pending status shows before the task runs.
        m_pModel->updateDevice(d->statusCellIndex[m_row.tableKind], false);
    }
    // Submitted after the loop, so every device has its parameters before any task starts.
    m_work.submitAll(entry);
    if (m_row.checkPeriodMs > 0)
        m_pCheckTimer->start();
}

// ---- The table -----------------------------------------------------------------

void BatchPage::refreshDeviceTable()
{
    GKAppSetting* settings = GKAppSetting::instance();
    // The model is emptied before the statuses are reset and the list is re-read.
    m_pModel->clearDevices();
    DeviceInfoMng* lists = DeviceInfoMng::instance();
    lists->resetStatus();
    const QList<DeviceInfo*> all = lists->devices();
    // The lists must not keep a device the search has deleted.
    m_work.keepOnly(all);
    // The work list keeps every listed device, while the table may show fewer under the protocol
    // filter.
    QList<DeviceInfo*> shown = all;
    if (PageEditions::filtersByProtocol(settings->customerId(), m_row.protocolFilter))
        shown = BatchRules::protocolFiltered(shown, settings->protocol());
    m_pModel->setDevices(shown);
}

void BatchPage::applyFilterColumn(CheckBoxTableModel* model, int choice, int column)
{
    // A repeated choice returns before touching the proxy or the shown list.
    if (!model || choice == model->filterColumn() || !model->hasSortProxy())
        return;
    model->setFilterColumn(choice);
    model->sortProxy()->setFilterKeyColumn(column);
    model->refreshShownList();
}

void BatchPage::applyFilterText(CheckBoxTableModel* model, const QString& text)
{
    if (!model || !model->hasSortProxy())
        return;
    // The proxy's own pattern, not only the remembered text: a reload
    // forgets the text but not the proxy's filter.
    if (text == model->filterText() && text == model->sortProxy()->filterRegExp().pattern())
        return;
    model->setFilterText(text);
    // The text is a regular expression, not a literal. For example, "a.c" also matches "abc".
    model->sortProxy()->setFilterRegExp(QRegExp(text, Qt::CaseInsensitive, QRegExp::RegExp));
    model->refreshShownList();
}

void BatchPage::setFilterColumn(int choice)
{
    // Own leaves the column to the page's override, and the base does nothing.
    switch (m_row.filter) {
    case Filter::Plain:
        // No remembered choice: every call sets the column.
        m_pModel->sortProxy()->setFilterKeyColumn(choice);
        m_pModel->refreshShownList();
        break;
    case Filter::Mapped:
        applyFilterColumn(
            m_pModel, choice, PageEditions::filterColumn(GKAppSetting::instance()->customerId(), choice));
        break;
    case Filter::Own:
        break;
    }
}

void BatchPage::setFilterText(const QString& text)
{
    applyFilterText(m_pModel, text);
}

bool BatchPage::openWebPage(BatchRules::WebPage variant, const DeviceInfo& device, bool elevated)
{
    const QString url = BatchRules::webPageUrl(variant, device, GKAppSetting::instance()->customerId());
    if (url.isEmpty()) {
        // An empty address with the None variant is expected, so only other variants are logged.
        if (variant != BatchRules::WebPage::None) {
            GKAppSetting::instance()->log(QStringLiteral("BatchPage::openWebPage"), __LINE__,
                QStringLiteral("no web page for the address \"%1\"").arg(device.ip()));
        }
        return false;
    }
    // The opener returns at once; a browser that does not start is not
    // reported.
    vlsys::openUrl(url.toStdString(), elevated);
    return true;
}

void BatchPage::onClickTableView(const QModelIndex& index)
{
    // Clicks in other columns are left to the pages' overrides.
    if (index.column() != kLinkColumn)
        return;
    const DeviceInfo* device = m_pModel->deviceAt(index);
    // A click on an index with no device does nothing.
    if (!device)
        return;
    openWebPage(
        m_row.webPage, *device, PageEditions::rules(GKAppSetting::instance()->customerId()).elevatedWebPage);
}
