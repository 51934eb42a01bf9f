/*
 * Builds and runs the program's one frameless main window: it makes every page listed in
 * PageTable, stacks them by page index under a title bar and a tool bar, and turns the tool bar's
 * buttons, filter and protocol combos into page switches and page calls. Each call on a page goes
 * through applyFilterColumn, applyFilterText, setSearchMode or startSearch, which then tell the
 * optional page-call hook what was done. The window draws its own border and moves, resizes and
 * maximises itself from mouse events, with the pure arithmetic kept in static helpers (edgeAt,
 * resizedGeometry, maximizePlan, centredPosition, sliderClickValue). An application-wide event
 * filter resets the edge cursor and makes a click on an OSD slider's groove jump to that value.
 * Closing asks first when any listed device is still being changed, and ends the upgrade batch
 * before the window goes.
 */
#include "main/MainFrame.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "main/PageTable.h"
#include "operations/WriteTable.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/OSDConfig.h"
#include "search/ui/SearchFrame.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/edition/EditionProfile.h"
#include "shell/edition/ToolBarEditions.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/HoverButton.h"
#include "shell/ui/TitleBarFrame.h"
#include "shell/ui/ToolBarFrame.h"
#include "upgrade/ui/UpgradeFrame.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

// The first window built; read and written only under instanceMutex(), and cleared by that
// window's destructor.
MainFrame* MainFrame::s_instance = nullptr;

namespace
{

using B = ToolBarButton;

MainFrame::PageCallHook& pageCallHook()
{
    // A function-local static, so the hook exists before any window is built and one hook serves
    // every window.
    static MainFrame::PageCallHook hook;
    return hook;
}

void notifyHook(int page, MainFrame::PageCall call, const QVariant& argument)
{
    // An empty hook is skipped; the hook hears of a call only after the page has had it, with the
    // same argument.
    if (pageCallHook())
        pageCallHook()(static_cast<MainFrame::PageIndex>(page), call, argument);
}

} // namespace

// --- Construction ------------------------------------------------------------

MainFrame::MainFrame(QWidget* parent)
    : QFrame(parent)
{
    {
        // The first window to be built becomes the instance; a later one leaves it alone.
        QMutexLocker lock(&instanceMutex());
        if (!s_instance)
            s_instance = this;
    }
    setObjectName(QStringLiteral("MainFrame"));
    // The filter sees every object's events, not only this window's: the OSD sliders and the
    // children under the border are reached through it.
    qApp->installEventFilter(this);

    setMouseTracking(true);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowMaximizeButtonHint);
    m_borderPen.setColor(QColor(134, 134, 134, 255));

    m_edition = GKAppSetting::instance()->customerId();
    const EditionProfile& profile = GKAppSetting::instance()->profile();
    m_pTitleBar = new TitleBarFrame(this, true);
    m_pTitleBar->setFixedHeight(profile.mainWindow.titleBarHeight);
    // The shell's widgets know no device: the settings' default password is
    // typed into the devices' password edit, and every dialog is looked at
    // for an edit of a device's text held to no limit.
    m_pTitleBar->setPasswordEditMaker([](QWidget* parent) { return new PasswordEdit(parent); });
    Dialogs::setEditCheck(&TextLimitEdit::unheldEdits);
    // The tool bar is made before the pages, since createPages hands it to every page that
    // filters.
    m_pToolBar = new ToolBarFrame(this);
    m_pPageStack = new QStackedWidget(this);
    m_pPageStack->setObjectName(QStringLiteral("MainPageStack"));
    createPages();

    // Needs every page built, so it follows createPages.
    PageTable::handPagesToSearch(m_pSearchFrame, m_pages);
    applyFilterColumn(PageSearch, 1);

    for (PageBase* page : m_pages)
        m_pPageStack->addWidget(page); // in index order: the stack index is the page index
    m_pPageStack->setCurrentIndex(PageSearch);

    // Taken after createPages, which made the OSD page; eventFilter compares watched objects
    // against these four.
    m_pSliderX = m_pOSDConfig->sliderX();
    m_pSliderY = m_pOSDConfig->sliderY();
    m_pSliderDateX = m_pOSDConfig->sliderDateX();
    m_pSliderDateY = m_pOSDConfig->sliderDateY();

    // The first search starts while the window is still being built, before it is laid out or
    // shown.
    startSearch();

    // toggleMaximized flips between the two states each call, so this and the first show each turn
    // it once.
    if (profile.mainWindow.maximizeWhileBuilding)
        toggleMaximized();

    buildLayout(profile.mainWindow.sideMargin);
    // Connected last, once every sender (title bar, tool bar, search page) exists.
    connectSignals();
}

void MainFrame::createPages()
{
    // A row without a filter gets no tool bar; the slot m_pages[row.index] is filled whatever the
    // order of the rows.
    for (const PageTable::Row& row : PageTable::rows()) {
        PageBase* page = row.create(this);
        m_pages[row.index] = page;
        if (row.filter != PageTable::Filter::None)
            page->setToolBar(m_pToolBar);
    }
    // These casts find the pages by type, so each of the three must have a row in PageTable.
    m_pSearchFrame = page<SearchFrame>();
    m_pLoginFrame = page<LoginFrame>();
    m_pOSDConfig = page<OSDConfig>();
}

void MainFrame::buildLayout(int sideMargin)
{
    auto* inner = new QVBoxLayout();
    inner->setSpacing(0);
    inner->setContentsMargins(sideMargin, 0, sideMargin, 10);
    inner->addWidget(m_pToolBar);
    inner->addWidget(m_pPageStack, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pTitleBar);
    outer->addLayout(inner, 1);
}

void MainFrame::connectSignals()
{
    connect(this, &MainFrame::Doubleclicked, m_pTitleBar, &TitleBarFrame::RestoreOrMax);
    connect(m_pTitleBar, &TitleBarFrame::CloseRequest, this, &MainFrame::OnCloseReponse);
    connect(m_pTitleBar, &TitleBarFrame::MinReqest, this, &MainFrame::OnMinResponse);
    connect(m_pTitleBar, &TitleBarFrame::Restore, this, &MainFrame::OnRestoreResponse);

    ToolBarFrame* bar = m_pToolBar;
    for (const PageTable::Row& row : PageTable::rows())
        connect(bar, ToolBarFrame::requestSignal(row.button), this, row.slot);
    for (const PageTable::HoverRow& row : PageTable::hoverRows())
        connect(bar, row.request, this, row.slot);

    connect(bar, &ToolBarFrame::FilterIndexChangedRequest, this, &MainFrame::OnFilterIndexChangedResponse);
    connect(bar, &ToolBarFrame::FilterTextChangedRequest, this, &MainFrame::OnFilterTextChangedResponse);
    connect(
        bar, &ToolBarFrame::ProtocolIndexChangedRequest, this, &MainFrame::OnProtocolIndexChangedResponse);
    connect(m_pSearchFrame, &SearchFrame::SearchFrameDoubleClick, this, &MainFrame::OnSearchFrameDoubleClick);
    // The bar's flag is handed on to the title bar as it comes, with no change.
    connect(bar, &ToolBarFrame::HideProtocolBtn, this, [this](bool hide) {
        if (m_pTitleBar)
            m_pTitleBar->setProtocolActionVisible(hide);
    });
}

MainFrame::~MainFrame()
{
    // The children go after this body; nothing they do on the way may reach
    // a slot or the event filter of a window that is already half gone.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // A sender's every signal to this window goes at once, the PageTable connections of the tool
    // bar among them.
    for (QObject* sender : std::initializer_list<QObject*> { m_pToolBar, m_pTitleBar, m_pSearchFrame })
        disconnect(sender, nullptr, this, nullptr);
    // eventFilter compares against these, so none may name a slider that is going away.
    m_pSliderX = m_pSliderY = m_pSliderDateX = m_pSliderDateY = nullptr;

    // A later caller must find no window rather than a dangling one.
    QMutexLocker lock(&instanceMutex());
    if (s_instance == this)
        s_instance = nullptr;
}

MainFrame* MainFrame::instance()
{
    QMutexLocker lock(&instanceMutex());
    return s_instance;
}

QMutex& MainFrame::instanceMutex()
{
    static QMutex mutex;
    return mutex;
}

PageBase* MainFrame::page(PageIndex index) const
{
    // Null for an index outside 0 to PageCount-1, so a caller may pass -1 as filterPage gives it.
    return index >= 0 && index < PageCount ? m_pages[index] : nullptr;
}

void MainFrame::setPageCallHook(PageCallHook hook)
{
    // Replaces any hook set before; an empty hook stops the notices.
    pageCallHook() = std::move(hook);
}

// --- Page calls ----------------------------------------------------------------

void MainFrame::applyFilterColumn(int index, int column)
{
    // A page without a filter, or an index no row has, takes no filter call and sends no notice.
    const PageTable::Row* row = PageTable::rowOf(static_cast<PageIndex>(index));
    if (!row || row->filter == PageTable::Filter::None)
        return;
    m_pages[index]->setFilterColumn(column);
    notifyHook(index, PageCall::FilterColumn, column);
}

void MainFrame::applyFilterText(int index, const QString& text)
{
    const PageTable::Row* row = PageTable::rowOf(static_cast<PageIndex>(index));
    if (!row || row->filter == PageTable::Filter::None)
        return;
    m_pages[index]->setFilterText(text);
    notifyHook(index, PageCall::FilterText, text);
}

void MainFrame::setSearchMode(int mode)
{
    // The search page takes the mode first; the hook hears of it after.
    m_pSearchFrame->setSearchMode(mode);
    notifyHook(PageSearch, PageCall::SearchMode, mode);
}

void MainFrame::startSearch()
{
    m_pSearchFrame->startSearch();
    notifyHook(PageSearch, PageCall::StartSearch, QVariant());
}

// --- Page switching --------------------------------------------------------------

void MainFrame::showPage(PageIndex index)
{
    // The stack index is the page index, so the stack moves straight to the page.
    m_pPageStack->setCurrentIndex(index);
    m_pToolBar->setProtocolWidgetsVisible(false);
    const PageTable::Row* row = PageTable::rowOf(index);
    // The filter combo is refilled for a stream page or for a plain one before the bar's column
    // and text are read back, so the page gets the column the refilled combo shows.
    m_pToolBar->refillFilterCombo(row && row->filter == PageTable::Filter::Stream);
    // The page just shown takes the bar's current column and text, so it filters as the bar says
    // even when the text was typed on another page.
    applyFilterColumn(index, m_pToolBar->filterColumn());
    applyFilterText(index, m_pToolBar->filterText());
}

void MainFrame::OnSearchponse()
{
    // A search request from elsewhere (the button hidden, say) searches
    // without changing the page.
    if (m_pToolBar->isActive(B::Search)) {
        m_pPageStack->setCurrentIndex(PageSearch);
        // Only editions with a protocol combo show its widgets on the search page.
        if (ToolBarEditions::hasProtocolCombo(m_edition))
            m_pToolBar->setProtocolWidgetsVisible(true);
        m_pToolBar->refillFilterCombo(false);
        applyFilterColumn(PageSearch, m_pToolBar->filterColumn());
        applyFilterText(PageSearch, m_pToolBar->filterText());
    }
    startSearch();
}

void MainFrame::OnConfigRequest()
{
    // Not through showPage: the login page takes no filter, and it hears of being shown by its own
    // signal.
    m_pPageStack->setCurrentIndex(PageLogin);
    m_pToolBar->setProtocolWidgetsVisible(false);
    emit m_pLoginFrame->IsLoginFrame();
}

void MainFrame::OnUpgradeResponse()
{
    showPage(PageUpgrade);
}
void MainFrame::OnDeviceInfoRequest()
{
    showPage(PageDeviceInfo);
}
void MainFrame::OnImportExportRequest()
{
    showPage(PageImportExport);
}
void MainFrame::OnChangePasswordRequest()
{
    showPage(PageChangePassword);
}
void MainFrame::OnExportExcelRequest()
{
    showPage(PageExportExcel);
}
void MainFrame::OnExtranetsearchRequest()
{
    showPage(PageExtranetSearch);
}
void MainFrame::OnStreamConfigRequest()
{
    showPage(PageStreamConfig);
}
void MainFrame::OnOSDConfigRequest()
{
    showPage(PageOSDConfig);
}
void MainFrame::OnRecoveryDeviceRequest()
{
    showPage(PageRecoveryDevice);
}
void MainFrame::OnInitialDeviceRequest()
{
    showPage(PageInitialDevice);
}
void MainFrame::OnRebootDeviceRequest()
{
    showPage(PageRebootDevice);
}
void MainFrame::OnChangeDeviceRequest()
{
    showPage(PageChangeDevice);
}
void MainFrame::OnDeveloperPageRequest()
{
    showPage(PageDeveloper);
}
void MainFrame::OnAutoUpgradePageRequest()
{
    showPage(PageAutoUpgrade);
}
void MainFrame::OnVideoFormatRequest()
{
    showPage(PageVideoFormat);
}
void MainFrame::OnClickHoverFirstResponse()
{
    // A hover choice takes the same slot as the button it stands for, so the page is shown exactly
    // as a click on that button would show it.
    showButtonPage(ToolBarEditions::hoverChoice(0));
}
void MainFrame::OnClickHoverSecondResponse()
{
    showButtonPage(ToolBarEditions::hoverChoice(1));
}
void MainFrame::OnClickHoverThirdResponse()
{
    showButtonPage(ToolBarEditions::hoverChoice(2));
}

void MainFrame::showButtonPage(ToolBarButton button)
{
    // The row's slot is a member pointer called on this window; a button with no row does nothing.
    if (const PageTable::Row* row = PageTable::rowOf(button))
        (this->*row->slot)();
}

// --- Filter and protocol -------------------------------------------------------------

int MainFrame::filterPage() const
{
    // For the hover button, the page is the one its current choice stands for.
    ToolBarButton active = m_pToolBar->activeButton();
    if (active == B::Hover)
        active = ToolBarEditions::hoverChoice(m_pToolBar->hoverButton()->currentChoice());
    const PageTable::Row* row = PageTable::rowOf(active);
    // -1 for a page that does not filter; applyFilterColumn and applyFilterText then do nothing
    // with it.
    if (!row || row->filter == PageTable::Filter::None)
        return -1;
    return row->index;
}

void MainFrame::OnFilterIndexChangedResponse()
{
    applyFilterColumn(filterPage(), m_pToolBar->filterColumn());
}

void MainFrame::OnFilterTextChangedResponse()
{
    applyFilterText(filterPage(), m_pToolBar->filterText());
}

void MainFrame::OnProtocolIndexChangedResponse()
{
    // The combo's index is taken as the search mode unchanged.
    const int protocol = m_pToolBar->protocolCombo()->currentIndex();
    // Only while the search page is up are the protocol widgets shown or hidden, by whether the
    // first entry is chosen.
    if (m_pToolBar->isActive(B::Search))
        m_pToolBar->applyProtocolVisibility(protocol == 0);
    setSearchMode(protocol);
    // The search page takes the bar's column and text again after the mode changes, whichever page
    // is showing.
    applyFilterColumn(PageSearch, m_pToolBar->filterColumn());
    applyFilterText(PageSearch, m_pToolBar->filterText());
}

void MainFrame::OnSearchFrameDoubleClick()
{
    if (!m_pSearchFrame || !m_pToolBar)
        return;
    QString user;
    QString password;
    m_pSearchFrame->userAndPassword(user, password);
    // Without a device under the double-click nothing changes, not even the tool bar's buttons.
    DeviceInfo* device = m_pSearchFrame->currentDevice();
    if (!device)
        return;
    // The button that leads to the login page depends on the edition: the hover button or the
    // config button is checked to match.
    if (ToolBarEditions::loginButton(m_edition) == B::Hover)
        m_pToolBar->checkHoverButton();
    else
        m_pToolBar->checkConfigButton();
    m_pLoginFrame->setDevice(device);
    m_pLoginFrame->setUserPassword(user, password);
    // Emitted as the bar's own signal, so what listens to the config button runs as for a click,
    // after the login page has its device and credentials.
    emit m_pToolBar->ConfigRequest();
}

// --- Title-bar requests ----------------------------------------------------------------

void MainFrame::OnCloseReponse(int)
{
    close();
}

// --- The close -------------------------------------------------------------------------

namespace
{

// Language-table numbers of the close question.
enum CloseText {
    CloseButtonText = 9, // "Close"
    DevicesChangingText = 357,
    DeviceChangingText = 358,
    WaitText = 359,
};

bool beingChanged(const DeviceInfo* d)
{
    // A device that is not busy counts as not changed whatever its counters say; a busy one counts
    // only while a write, an upload slot, an upgrade task, an automatic upgrade or a video-format
    // change is under way.
    if (!d || !d->isBusy())
        return false;
    return WriteTable::countOf(d->operation.load()) > 0 || d->uploadSlotQueued.load()
        || d->uploadSlotHeld.load() || d->openUpgradeTasks.load() > 0 || d->autoUpgradeRunning.load()
        || d->videoFormatRunning.load();
}

} // namespace

int MainFrame::devicesBeingChanged(const QList<DeviceInfo*>& devices)
{
    // Each device counts once, whatever number of its operations run.
    return int(std::count_if(devices.begin(), devices.end(), beingChanged));
}

Dialogs::MessageRequest MainFrame::closeQuestion(QWidget* parent, int count)
{
    Dialogs::MessageRequest r;
    r.parent = parent;
    // One device takes text 358 and any other count text 357, the count put in; for 3 devices,
    // text 357 with 3.
    r.text = TextTable::text(count == 1 ? DeviceChangingText : DevicesChangingText).arg(count);
    r.buttonMode = GKMessageBox::OkCancel;
    r.iconKind = GKMessageBox::WarningIcon;
    // The OK button closes the window, and the cancel button says wait.
    r.okTextId = CloseButtonText;
    r.cancelTextId = WaitText;
    return r;
}

void MainFrame::closeEvent(QCloseEvent* event)
{
    // Every page's batch works on the devices the searches listed.
    DeviceInfoMng* lists = DeviceInfoMng::instance();
    // Both lists are counted, so the question says the sum: 2 local and 1 extranet device changing
    // makes 3.
    const int changing
        = devicesBeingChanged(lists->devices()) + devicesBeingChanged(lists->extranetDevices());
    // With nothing changing no question is asked; with something changing, only OK lets the close
    // go on.
    if (changing > 0 && Dialogs::message(closeQuestion(this, changing)) != ResultOk) {
        // Wait: the window stays, and the batches run on.
        event->ignore();
        return;
    }
    // The program goes: the upgrade batch ends now and writes its rows, not
    // at a shut-down that may never reach the page.
    if (auto* upgrade = page<UpgradeFrame>())
        upgrade->closeBatch();
    // The close goes on to QFrame only after the question is answered and the upgrade batch has
    // ended.
    QFrame::closeEvent(event);
}

void MainFrame::OnMinResponse()
{
    showMinimized();
}

void MainFrame::OnRestoreResponse()
{
    toggleMaximized();
}

// --- Maximising --------------------------------------------------------------------------

MainFrame::MaximizePlan MainFrame::maximizePlan(
    int screenCount, int screenIndex, const QRect& defaultAvailable, const QRect& ownAvailable)
{
    // One screen, or the window on the primary screen: fills the primary's available area, with a
    // minimum of 60% of it; a 1920 by 1080 area gives a minimum of 1152 by 648.
    if (screenCount == 1 || (screenCount > 1 && screenIndex == 0)) {
        return { QSize(static_cast<int>(defaultAvailable.width() * 0.6),
                     static_cast<int>(defaultAvailable.height() * 0.6)),
            defaultAvailable };
    }
    // Any other screen, or one not in the list: fills that screen's own available area, with a
    // minimum of half the primary's.
    return { QSize(static_cast<int>(defaultAvailable.width() * 0.5),
                 static_cast<int>(defaultAvailable.height() * 0.5)),
        ownAvailable };
}

QPoint MainFrame::centredPosition(const QRect& area, const QSize& size)
{
    // A window of 1152 by 648 in an area at (0, 0) of 1920 by 1080 goes to (384, 216); a window
    // larger than the area gets a negative offset.
    return QPoint(
        area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void MainFrame::toggleMaximized()
{
    const bool wasMaximized = m_maximized;
    // The flag turns before the screens are looked at.
    m_maximized = !m_maximized;
    QScreen* primary = QGuiApplication::primaryScreen();
    QScreen* own = screen();
    if (!primary || !own)
        return; // no screen at all: nothing to fill or centre on
    if (!wasMaximized) {
        const QList<QScreen*> screens = QGuiApplication::screens();
        const MaximizePlan plan = maximizePlan(
            screens.size(), screens.indexOf(own), primary->availableGeometry(), own->availableGeometry());
        // The minimum size is set before the geometry, and the window's geometry before maximising
        // is kept for the way back.
        setMinimumSize(plan.minimumSize);
        m_restoredGeometry = geometry();
        setGeometry(plan.geometry);
    } else {
        // Centred on the screen the window was maximised on: the middle of
        // the whole desktop would split it across two screens.
        const QRect area = own->geometry();
        setGeometry(m_restoredGeometry);
        // Restored to its size first, then moved so that size sits in the middle of the screen.
        move(centredPosition(area, size()));
    }
}

void MainFrame::showEvent(QShowEvent* event)
{
    // The window itself (it has no parent): activating a null window would
    // take the focus from it each time it is shown again.
    QApplication::setActiveWindow(parentWidget() ? parentWidget() : this);
    if (m_firstShowPending) {
        // The first show maximises (or turns back a maximise made while building); later shows
        // leave the state alone.
        toggleMaximized();
        m_firstShowPending = false;
    }
    QFrame::showEvent(event);
}

// --- Frameless moving and resizing ----------------------------------------------------------

MainFrame::ResizeEdge MainFrame::edgeAt(const QPoint& position, const QSize& size)
{
    // A position inside this rectangle is not on any edge.
    const QRect inner = QRect(QPoint(0, 0), size).adjusted(kBorder, kBorder, -kBorder, -kBorder);
    if (inner.contains(position))
        return EdgeNone;
    const int x = position.x();
    const int y = position.y();
    const int w = size.width();
    // Corners win over sides: with kBorder 4 and a width of 800, y 2 is EdgeTopLeft at x 3,
    // EdgeTop at x 400 and EdgeTopRight at x 797.
    if (y <= kBorder)
        return x <= kBorder ? EdgeTopLeft : (x < w - kBorder ? EdgeTop : EdgeTopRight);
    if (y >= size.height() - kBorder)
        return x <= kBorder ? EdgeBottomLeft : (x < w - kBorder ? EdgeBottom : EdgeBottomRight);
    // Between the top and bottom bands a point outside the inner rectangle lies on the left or
    // right band.
    return x <= kBorder ? EdgeLeft : EdgeRight;
}

std::optional<QRect> MainFrame::resizedGeometry(ResizeEdge edge, const QRect& restored, const QRect& current,
    const QPoint& pressGlobal, const QPoint& global, int minimumWidth)
{
    // The move is measured from the press, not from the last move, so every step is worked from
    // the geometry at the start of the drag.
    const int dx = global.x() - pressGlobal.x();
    const int dy = global.y() - pressGlobal.y();
    const int H = kResizeHeightLimit;
    const QRect& R = restored;
    switch (edge) {
    case EdgeTop: {
        // Dragging the top edge up 50 from a start height of 600 gives 650; a height not above
        // kResizeHeightLimit gives no geometry, so the window stays as it was.
        const int h = R.height() - dy;
        if (h > H)
            return QRect(current.x(), pressGlobal.y() + dy, current.width(), h);
        return std::nullopt;
    }
    case EdgeTopRight: {
        const int w = qMax(R.width() + dx, minimumWidth);
        const int h = R.height() - dy;
        if (h > H)
            return QRect(current.x(), pressGlobal.y() + dy, w, h);
        return std::nullopt;
    }
    case EdgeRight:
        // The right edge alone takes the width from the drag with no minimum applied here.
        return QRect(current.topLeft(), QSize(R.width() + dx, current.height()));
    case EdgeBottomRight:
        // The bottom-right corner never refuses: width and height are raised to the minimum width
        // and to kResizeHeightLimit.
        return QRect(current.topLeft(), QSize(qMax(R.width() + dx, minimumWidth), qMax(R.height() + dy, H)));
    case EdgeBottom:
        if (R.height() + dy > H)
            return QRect(current.topLeft(), QSize(current.width(), R.height() + dy));
        return std::nullopt;
    case EdgeBottomLeft: {
        const int w = R.width() - dx;
        // A start width of 800 dragged right by 100 gives 700, taken only when above the minimum
        // width.
        if (w > minimumWidth)
            return QRect(pressGlobal.x() + dx, current.y(), w, qMax(R.height() + dy, H));
        return std::nullopt;
    }
    case EdgeLeft: {
        const int w = R.width() - dx;
        // A start width of 800 dragged right by 100 with a minimum of 750: width 700 is too small,
        // so the left edge goes to 50 left of the pointer at width 750.
        if (w > minimumWidth)
            return QRect(global.x(), current.y(), w, current.height());
        // Held at the minimum width with the right edge where it was.
        return QRect(global.x() + w - minimumWidth, current.y(), minimumWidth, current.height());
    }
    case EdgeTopLeft: {
        const int w = R.width() - dx;
        const int h = R.height() - dy;
        if (w > minimumWidth && h > H)
            return QRect(pressGlobal.x() + dx, pressGlobal.y() + dy, w, h);
        // Both the width and the height must pass their limits, or the move changes nothing.
        return std::nullopt;
    }
    case EdgeNone:
        break;
    }
    return std::nullopt;
}

void MainFrame::setArrowCursor()
{
    setCursor(Qt::ArrowCursor);
    // The flag lets eventFilter and leaveEvent know an edge cursor no longer needs resetting.
    m_edgeCursorShown = false;
}

void MainFrame::mousePressEvent(QMouseEvent* event)
{
    m_buttonPressed = true;
    m_pressPosition = event->pos();
    // Both are kept: the local point keeps the pointer on the same spot of the window while
    // moving, the global one measures a resize.
    m_pressGlobalPosition = event->globalPos();
}

void MainFrame::mouseReleaseEvent(QMouseEvent*)
{
    m_buttonPressed = false;
    m_resizing = false;
    m_moving = false;
    setArrowCursor();
}

void MainFrame::mouseMoveEvent(QMouseEvent* event)
{
    // While resizing, a move that gives no geometry leaves the window as it was, and the next one
    // is worked again from the press.
    if (m_resizing) {
        if (const std::optional<QRect> g = resizedGeometry(m_resizeEdge, m_restoredGeometry, geometry(),
                m_pressGlobalPosition, event->globalPos(), minimumWidth()))
            setGeometry(*g);
        return;
    }
    if (m_moving) {
        // The window's top left follows the pointer less the press offset: pressed at (20, 10) and
        // moved to (500, 300), it goes to (480, 290).
        move(event->globalPos() - m_pressPosition);
        return;
    }
    QRect inner = rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
    const QPoint pos = event->pos();
    // The first move after a press decides between moving and resizing by where the pointer is
    // then; a press inside the border but below the title bar does neither.
    if (m_buttonPressed) {
        if (inner.contains(pos)) {
            // Only the title area drags the window.
            inner.setBottom(m_pTitleBar->geometry().bottom());
            if (inner.contains(pos))
                m_moving = true;
        } else {
            m_resizing = true;
            // The geometry at the start of the drag: resizedGeometry measures every later move
            // against it and the press point.
            m_restoredGeometry = geometry();
        }
        return;
    }
    // With no button held, the edge under the pointer chooses the cursor and is kept as the edge a
    // later drag resizes.
    const ResizeEdge edge = edgeAt(pos, size());
    if (edge == EdgeNone) {
        setArrowCursor();
        return;
    }
    switch (edge) {
    case EdgeTopLeft:
    case EdgeBottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case EdgeTop:
    case EdgeBottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case EdgeTopRight:
    case EdgeBottomLeft:
        setCursor(Qt::SizeBDiagCursor);
        break;
    default:
        setCursor(Qt::SizeHorCursor);
        break;
    }
    m_resizeEdge = edge;
    m_edgeCursorShown = true;
}

void MainFrame::leaveEvent(QEvent* event)
{
    // During a resize the edge cursor stays even when the pointer leaves the window.
    if (!m_resizing)
        setArrowCursor();
    QFrame::leaveEvent(event);
}

void MainFrame::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The title bar less the border on its left, top and right; a double-click on the border
        // does not maximise.
        const QRect titleArea = m_pTitleBar->rect().adjusted(kBorder, kBorder, -kBorder, 0);
        if (titleArea.contains(event->pos())) {
            // The profile decides whether the title bar also hears of it; the window toggles
            // either way.
            if (GKAppSetting::instance()->profile().titleBar.restoreAndMaximize)
                emit Doubleclicked();
            toggleMaximized();
        }
    }
    // Ignored, so the double-click goes on to the parent as well.
    event->ignore();
}

// --- Application-wide event filter ------------------------------------------------------------

std::optional<int> MainFrame::sliderClickValue(int x, int width, int minimum, int maximum)
{
    if (width <= 0)
        return std::nullopt; // a slider not laid out yet has no position to map
    // Linear from the groove's left end: x 50 on a slider 200 wide from 0 to 100 gives 25; the
    // fraction is cut toward zero.
    const double value = minimum + (static_cast<double>(x) / width) * (maximum - minimum);
    return static_cast<int>(value);
}

bool MainFrame::isOsdSlider(const QObject* object) const
{
    // Null never matches, since the four may be null after the destructor has cleared them.
    return object
        && (object == m_pSliderX || object == m_pSliderY || object == m_pSliderDateX
            || object == m_pSliderDateY);
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The pointer left the border over a child: the edge cursor must not
    // stay behind.
    if (event->type() == QEvent::MouseMove && m_edgeCursorShown && !m_resizing) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The position is in the coordinates of the object the event is for, tested against this
        // window's inner rectangle.
        if (rect().adjusted(kBorder, kBorder, -kBorder, -kBorder).contains(mouse->pos()))
            setArrowCursor();
    }
    // A click on an OSD slider's groove jumps straight to that value; the
    // slider then takes the press on its handle as usual.
    if (event->type() == QEvent::MouseButtonPress && isOsdSlider(watched)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            auto* slider = static_cast<QAbstractSlider*>(watched);
            const std::optional<int> value
                = sliderClickValue(mouse->pos().x(), slider->width(), slider->minimum(), slider->maximum());
            // A click on the value already set leaves the slider alone, so no change is signalled.
            if (value && *value != slider->sliderPosition())
                slider->setValue(*value);
        }
    }
    // The event is never swallowed here: it goes on to the object it was for.
    return QFrame::eventFilter(watched, event);
}

// --- Painting ------------------------------------------------------------------------------

void MainFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(m_borderPen);
    // Radii of 0 draw a plain rectangle; one less than the width and height keeps the right and
    // bottom lines inside the window.
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), 0, 0);
}
