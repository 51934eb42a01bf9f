/*
 * Runs the IP-range search page: it builds the form and table, starts a range search through one
 * of two process-wide search functions, and publishes what the search finds. SearchExtranetDevice
 * clears the table, the work list, m_found and DeviceInfoMng's IP-range list. It then sets
 * m_searching and calls whichever search RangeSearch::throughWrapper picks, passing this page as
 * the callbacks' user pointer. The callbacks run on SDK threads and hand a record to
 * addSearchResult only while the page is registered in livePages under registryLock; each answer
 * joins m_found, and the end queues publishResults onto the GUI thread. publishResults gives the
 * sorted devices to DeviceInfoMng, the table and m_work, then posts SearchListChangedEvent, whose
 * handling enables the page again.
 */
#include "search/ui/ExtranetsearchFrame.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/ui/TextLimitEdit.h"
#include "pages/ui/BatchPage.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/Clock.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/edition/DeviceTableEditions.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QMutexLocker>
#include <QPushButton>
#include <QSet>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <cstring>
#include <exception>

namespace
{

// Language-table numbers of the start label, the stop label and the Query button, read by
// setTexts.
constexpr int kStartText = 45;
constexpr int kStopText = 160;
constexpr int kQueryText = 10;
// Passed through Clock::duration when a search starts the refresh timer; the timer's timeout only
// stops it again.
constexpr int kRefreshMs = 1000;
// Longest text each of the two range edits accepts.
constexpr int kAddressChars = 16;

// The pages alive, by the user pointer their searches carry. A callback
// holds the lock while it hands a result to its page, and a page leaves
// the set under it before it goes: a search that outlives its page (the
// window closed during a search) ends without touching freed memory.
QMutex& registryLock()
{
    // Function-local statics are built on first use in a thread-safe way, so whichever constructor
    // or callback reaches them first creates them.
    static QMutex lock;
    return lock;
}
QSet<const void*>& livePages()
{
    static QSet<const void*> pages;
    return pages;
}

// Gives VLNetSearchDevPoint2Point the VlnetSearch signature, so it can be the default of
// s_vlnetSearch and what setVlnetSearch restores.
int VLNET_CALL vlnetSearch(const VLNET_SEARCH_DEV_POINT2POINT* search)
{
    return VLNetSearchDevPoint2Point(search);
}

// Process-wide: every page starts its searches through these two, so a test that replaces one
// affects all pages until it restores it.
ExtranetsearchFrame::WrapperSearch s_wrapperSearch = &vl_search_device;
ExtranetsearchFrame::VlnetSearch s_vlnetSearch = &vlnetSearch;

// Each log line of this page carries the page's name and the source line its caller passes
// (__LINE__ at every call here).
void extranetLog(int line, const QString& message)
{
    GKAppSetting::instance()->log(QStringLiteral("ExtranetsearchFrame"), line, message);
}

} // namespace

ExtranetsearchFrame::ExtranetsearchFrame(QWidget* parent)
    : PageBase(parent)
    , ui(new Form)
    , m_work(this, SearchListChangedEvent)
{
    buildForm();
    ui->m_pEditStaIP->clear();
    ui->m_pEditEndIP->clear();
    ui->m_pEditStaIP->setMaxLength(kAddressChars);
    ui->m_pEditEndIP->setMaxLength(kAddressChars);

    CheckBoxTableView* view = ui->m_pDeviceTableView;
    // The view shows the model through its sort proxy, with the check boxes in column 0 and the
    // https boxes in column 2.
    model = new CheckBoxTableModel(view, CheckBoxTableModel::RangeSearchTable, 0);
    view->setCheckModelWithHttps(model->sortProxy(), 0, 2);
    view->setColumnWidth(0, 80);
    view->setColumnWidth(2, 90);
    // Column 1 keeps its default width; columns 3 to 5 get 155 and columns 7 to 11 get 120.
    for (int c = 3; c <= 5; ++c)
        view->setColumnWidth(c, 155);
    view->setColumnWidth(6, 145);
    for (int c = 7; c <= 11; ++c)
        view->setColumnWidth(c, 120);

    connect(view, &QAbstractItemView::clicked, this, &ExtranetsearchFrame::onClickTableView);
    connect(ui->m_pBtnQuery, &QPushButton::clicked, this, &ExtranetsearchFrame::SearchExtranetDevice);
    connect(&refreshTimer, &QTimer::timeout, this, &ExtranetsearchFrame::OnRefreshTimeOut);

    // From here customEvent receives the application's events, language and protocol changes among
    // them, until the destructor removes the page.
    GKAppSetting::instance()->addEventReceiver(this);
    setTexts();

    // Registered last: only from here does a callback carrying this pointer reach the page, and
    // the destructor removes it under the same lock.
    QMutexLocker hold(&registryLock());
    livePages().insert(this);
}

ExtranetsearchFrame::~ExtranetsearchFrame()
{
    {
        // Waits for a callback that is handing this page a result.
        QMutexLocker hold(&registryLock());
        livePages().remove(this);
    }
    // The devices of a search that never ended belong to nobody else.
    const QList<DeviceInfo*> unpublished = m_found.takeAll();
    // True only when the last search's end never reached publishResults; after publication the
    // devices were handed to DeviceInfoMng and the table.
    if (m_searching)
        qDeleteAll(unpublished);
    GKAppSetting::instance()->removeEventReceiver(this);
    delete ui;
}

void ExtranetsearchFrame::buildForm()
{
    setObjectName(QStringLiteral("ExtranetsearchFrame"));
    resize(826, 404);
    Form& f = *ui;
    f.verticalLayout = new QVBoxLayout(this);
    f.verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    f.verticalLayout->setContentsMargins(0, 0, 0, 0);

    f.line = new QFrame(this);
    f.line->setObjectName(QStringLiteral("line"));
    f.line->setFrameShape(QFrame::HLine);
    f.line->setFrameShadow(QFrame::Sunken);
    f.verticalLayout->addWidget(f.line);

    f.m_pInputIPFrame = new QFrame(this);
    f.m_pInputIPFrame->setObjectName(QStringLiteral("m_pInputIPFrame"));
    f.m_pInputIPFrame->setFrameShape(QFrame::StyledPanel);
    f.m_pInputIPFrame->setFrameShadow(QFrame::Raised);
    f.horizontalLayout_2 = new QHBoxLayout(f.m_pInputIPFrame);
    f.horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    f.horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    f.horizontalLayout = new QHBoxLayout();
    f.horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

    auto label = [&](const char* name) {
        auto* l = new QLabel(f.m_pInputIPFrame);
        l->setObjectName(QLatin1String(name));
        l->setMinimumSize(60, 25);
        l->setMaximumSize(120, 25);
        l->setAlignment(Qt::AlignCenter);
        return l;
    };
    auto edit = [&](const char* name) {
        auto* e = new QLineEdit(f.m_pInputIPFrame);
        e->setObjectName(QLatin1String(name));
        e->setFixedSize(100, 25);
        // The range's ends, read as addresses where the search starts.
        TextLimitEdit::markUnheld(e, TextLimitEdit::Unheld::Number);
        return e;
    };
    f.m_pLabelStaIP = label("m_pLabelStaIP");
    f.horizontalLayout->addWidget(f.m_pLabelStaIP);
    f.m_pEditStaIP = edit("m_pEditStaIP");
    f.horizontalLayout->addWidget(f.m_pEditStaIP);
    f.m_pLabelEndIP = label("m_pLabelEndIP");
    f.horizontalLayout->addWidget(f.m_pLabelEndIP);
    f.m_pEditEndIP = edit("m_pEditEndIP");
    f.horizontalLayout->addWidget(f.m_pEditEndIP);
    f.horizontalLayout_2->addLayout(f.horizontalLayout);

    f.horizontalSpacer = new QSpacerItem(356, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    f.horizontalLayout_2->addItem(f.horizontalSpacer);

    f.m_pBtnQuery = new QPushButton(f.m_pInputIPFrame);
    f.m_pBtnQuery->setObjectName(QStringLiteral("m_pBtnQuery"));
    f.m_pBtnQuery->setFixedSize(75, 25);
    f.horizontalLayout_2->addWidget(f.m_pBtnQuery);
    f.verticalLayout->addWidget(f.m_pInputIPFrame);

    f.m_pDeviceTableView = new CheckBoxTableView(this);
    f.m_pDeviceTableView->setObjectName(QStringLiteral("m_pDeviceTableView"));
    f.verticalLayout->addWidget(f.m_pDeviceTableView);
}

void ExtranetsearchFrame::setTexts()
{
    // Read again on every language or protocol change, through customEvent.
    ui->m_pLabelStaIP->setText(TextTable::text(kStartText));
    ui->m_pLabelEndIP->setText(TextTable::text(kStopText));
    ui->m_pBtnQuery->setText(TextTable::text(kQueryText));
}

// ---- Search ---------------------------------------------------------------

void ExtranetsearchFrame::SearchExtranetDevice()
{
    // One search at a time: its callbacks fill one list.
    if (m_searching)
        return;
    // Paired with setBusy(true) when SearchListChangedEvent arrives after the results are
    // published.
    setBusy(false);

    // The table lets go of the old devices before they are deleted.
    model->clearDevices();
    // The previous search's work list is dropped along with its table rows.
    m_work.clear();
    // Empties m_found; the devices it hands back were published by the previous search and are not
    // deleted here.
    m_found.takeAll();
    DeviceInfoMng::instance()->setExtranetDevices({});

    const QString start = ui->m_pEditStaIP->text();
    const QString stop = ui->m_pEditEndIP->text();
    // Set before the search is started: the end may be queued while the call still runs, and
    // publishResults ignores an end when m_searching is false.
    m_searching = true;
    if (RangeSearch::throughWrapper()) {
        // Both paths pass this page as the callbacks' user pointer; the callbacks look it up in
        // livePages before using it.
        const QByteArray request = RangeSearch::wrapperRequest(start, stop);
        extranetLog(__LINE__,
            QStringLiteral("range search through VLSDKWrapper: %1").arg(QString::fromUtf8(request)));
        s_wrapperSearch(request.constData(), &ExtranetsearchFrame::rangeSearchCallback, this);
    } else {
        // Filled by RangeSearch::fillPoint2Point with the two texts, the callback and this page;
        // as a local it lives only for the call.
        VLNET_SEARCH_DEV_POINT2POINT search;
        RangeSearch::fillPoint2Point(search, start, stop, &ExtranetsearchFrame::sdkSearchCallback, this);
        extranetLog(__LINE__, QStringLiteral("range search through VLNet: %1 - %2").arg(start, stop));
        s_vlnetSearch(&search);
    }
    refreshTimer.start(Clock::instance()->duration(kRefreshMs));
}

int VLNET_CALL ExtranetsearchFrame::sdkSearchCallback(const VLNET_SEARCH_DEV_RSP* record, void* user)
{
    if (!user)
        return 0;
    try {
        // Held through the hand-off, so the destructor cannot finish while this page is being
        // given a record.
        QMutexLocker hold(&registryLock());
        if (!livePages().contains(user))
            return 1;
        auto* page = static_cast<ExtranetsearchFrame*>(user);
        if (!record) {
            page->addSearchResult(nullptr);
            return 1;
        }
        // Zero-initialised, then the SDK record is copied into its sdk part; every other field
        // stays zero.
        SearchDevRsp full {};
        std::memcpy(&full.sdk, record, sizeof full.sdk);
        page->addSearchResult(&full);
    } catch (const std::exception&) {
        // Nothing may leave a callback of the SDK; the answer is lost.
    }
    return 1;
}

void VL_CALL ExtranetsearchFrame::rangeSearchCallback(const char* json, void* user)
{
    // Without a page there is nobody to tell, not even of the end.
    if (!user)
        return;
    try {
        SearchDevRsp record;
        // Parsed before the lock is taken, so the lock is held only for the hand-off; a null text
        // parses nothing and stands for the end.
        const bool answer = json && RangeSearch::recordFromJson(json, record);
        // Only the null text ends a search: a broken answer must not, or
        // the real end would cut the next search short.
        if (json && !answer)
            return;
        QMutexLocker hold(&registryLock());
        if (!livePages().contains(user))
            return;
        // A null text passes nullptr, which addSearchResult treats as the end.
        static_cast<ExtranetsearchFrame*>(user)->addSearchResult(json ? &record : nullptr);
    } catch (const std::exception&) {
        // Nothing may leave a callback of the wrapper; the answer is lost.
    }
}

void ExtranetsearchFrame::addSearchResult(const SearchDevRsp* record)
{
    // A record joins m_found under that list's own mutex, from whatever thread calls; a null
    // record queues publishResults to this page, and Qt drops that queued call if the page is
    // destroyed before it runs.
    if (record) {
        // The application's thread is passed with each answer, or null when no QCoreApplication
        // exists.
        m_found.add(*record, QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
        return;
    }
    // The table and the device lists belong to the GUI thread.
    QMetaObject::invokeMethod(
        this, [this] { publishResults(); }, Qt::QueuedConnection);
}

void ExtranetsearchFrame::publishResults()
{
    // A second end of the same search is ignored.
    if (!m_searching)
        return;
    m_searching = false;
    // One sorted list goes to DeviceInfoMng, the table and the work list, in that order.
    const QList<DeviceInfo*> sorted = m_found.sorted();
    extranetLog(__LINE__, QStringLiteral("range search found %1 device(s)").arg(sorted.size()));
    DeviceInfoMng::instance()->appendExtranetDevices(sorted);
    model->setDevices(sorted);
    // The published devices become the work whose reports arrive through removeWorkDevice.
    m_work.take(sorted);
    // Handled in customEvent, which enables the page again.
    QCoreApplication::postEvent(this, new QEvent(SearchListChangedEvent));
}

void ExtranetsearchFrame::setActionsEnabled(bool enabled)
{
    ui->m_pBtnQuery->setEnabled(enabled);
}

void ExtranetsearchFrame::OnRefreshTimeOut()
{
    // Stopped at its first timeout, so it fires once per search.
    refreshTimer.stop();
}

void ExtranetsearchFrame::customEvent(QEvent* event)
{
    switch (int(event->type())) {
    case SearchListChangedEvent:
        setBusy(true);
        break;
    case LanguageChangedEvent:
    case ProtocolChangedEvent:
        setTexts();
        break;
    default:
        break;
    }
}

// ---- Table ----------------------------------------------------------------

void ExtranetsearchFrame::onClickTableView(const QModelIndex& index)
{
    // Only the IP cell opens a page; a row without a device does nothing.
    if (index.column() != 1)
        return;
    if (const DeviceInfo* device = model->deviceAt(index))
        BatchPage::openWebPage(BatchRules::WebPage::HttpsBox, *device, false);
}

void ExtranetsearchFrame::setFilterColumn(int column)
{
    // The edition's mapping turns the tool bar's column into the filter choice and the column the
    // filter is keyed on.
    const DeviceTableEditions::RangeFilter filter
        = DeviceTableEditions::rangeSearchFilter(GKAppSetting::instance()->customerId(), column);
    BatchPage::applyFilterColumn(model, filter.choice, filter.keyColumn);
}

void ExtranetsearchFrame::setFilterText(const QString& text)
{
    BatchPage::applyFilterText(model, text);
}

void ExtranetsearchFrame::removeWorkDevice(DeviceInfo* device, bool remove)
{
    // BatchWork applies the report, then calls back with the device so its status cell can be
    // repainted.
    m_work.report(device, remove, [this](DeviceInfo* d) {
        // A new search may have replaced the table's devices meanwhile.
        if (model->devices().contains(d))
            model->updateDevice(d->statusCellIndex[CheckBoxTableModel::RangeSearchTable], false);
    });
}

// ---- Test seams -----------------------------------------------------------

ExtranetsearchFrame::WrapperSearch ExtranetsearchFrame::setWrapperSearch(WrapperSearch search)
{
    WrapperSearch previous = s_wrapperSearch;
    // A null argument restores the real search, so a test can undo its replacement by passing back
    // what it received.
    s_wrapperSearch = search ? search : &vl_search_device;
    return previous;
}

ExtranetsearchFrame::VlnetSearch ExtranetsearchFrame::setVlnetSearch(VlnetSearch search)
{
    VlnetSearch previous = s_vlnetSearch;
    // The same rule holds for the VLNet search.
    s_vlnetSearch = search ? search : &vlnetSearch;
    return previous;
}
