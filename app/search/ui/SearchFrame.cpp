/*
 * Runs the main search page: two device tables in a stacked widget (normal and ONVIF), a bottom
 * form that shows and edits the network settings of the clicked or checked device, and the Modify
 * and Query batch actions. startSearch refuses while any listed device is busy; otherwise it
 * empties both tables, DeviceInfoMng's list and the work list, records whether the ONVIF view is
 * shown, and starts m_searcher with a plan chosen by edition and protocol. The searcher's end is
 * queued to publishSearchResults, which keeps only the current run's devices and posts
 * SearchListChangedEvent to enable the tool bar and refresh the other pages. The actions put a
 * work list into m_work, mark it and submit one task per device; reports come back through
 * removeWorkDevice, and once the list empties the controls return when m_work is idle. Fields the
 * user typed (m_typed) keep their text against the devices' values until a batch ends.
 */
#include "search/ui/SearchFrame.h"

#include "devices/DeviceInfo.h"
#include "devices/DeviceInfoMng.h"
#include "devices/ui/PasswordEdit.h"
#include "devices/ui/TextLimitEdit.h"
#include "pages/ui/BatchPage.h"
#include "pages/ui/ChangeDevice.h"
#include "pages/ui/ChangePassword.h"
#include "pages/ui/DeveloperPage.h"
#include "pages/ui/DeviceInfoFrame.h"
#include "pages/ui/ExportExcel.h"
#include "pages/ui/ImportExportFrame.h"
#include "pages/ui/InitialDevice.h"
#include "pages/ui/OSDConfig.h"
#include "pages/ui/RebootDevice.h"
#include "pages/ui/RecoveryDevice.h"
#include "pages/ui/StreamConfigFrame.h"
#include "pages/ui/VideoFormatFrame.h"
#include "search/MulticastSearch.h"
#include "search/NetworkInput.h"
#include "search/table/CheckBoxTableModel.h"
#include "search/table/TableViewSortProxy.h"
#include "search/table/ui/CheckBoxTableView.h"
#include "shell/ClockTimer.h"
#include "shell/GKAppSetting.h"
#include "shell/TextNumbers.h"
#include "shell/TextTable.h"
#include "shell/edition/SearchPageEditions.h"
#include "shell/ui/LineEdit.h"
#include "shell/ui/ToolBarFrame.h"
#include "shell/ui/WidgetUtilities.h"
#include "shell/ui/vlclientmsgpopup.h"
#include "upgrade/ui/AutoUpgrade.h"
#include "upgrade/ui/UpgradeFrame.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <mutex>

// Outside any namespace: Q_INIT_RESOURCE names a global function.
static void initSearchPageQrc()
{
    Q_INIT_RESOURCE(searchpage);
}

namespace
{

// Language-table numbers of the page's texts.
enum SearchFrameText {
    IpText = 32,
    BatchIpText = 45,
    DeviceGroupText = 47,
    ModeText = 54,
    DhcpText = 56,
    StaticText = 58,
    FillInText = 104,
    BadIpText = 326,
    BadDnsText = 328,
};

// The column whose click opens the device's web page.
constexpr int kSearchLinkColumn = 1;
// Fixed width of the port, web-port, mask and mode fields when the edition has no DNS fields.
constexpr int kNarrowEditWidth = 100;
// Given with every popup message of this page as its duration.
constexpr quint8 kNoticeSeconds = 6;

void initSearchResources()
{
    // std::call_once registers the resource once per process, however many pages are built and
    // from whichever threads.
    static std::once_flag once;
    std::call_once(once, initSearchPageQrc);
}

} // namespace

// --- Construction ------------------------------------------------------------------

SearchFrame::SearchFrame(QWidget* parent)
    : PageBase(parent)
    , m_work(this, SearchWorkListEmptyEvent)
    , m_searcher(
          [this](quint64 run) {
              // On the thread of the last marker: the model and the views belong
              // to the GUI thread.
              QMetaObject::invokeMethod(
                  this, [this, run] { publishSearchResults(run); }, Qt::QueuedConnection);
          },
          [this] { return isOnvifViewFromCallback(); })
{
    // Before setupUi, so the resources are registered before any widget exists.
    initSearchResources();
    // Read once; every edition rule lookup on this page uses this value.
    m_edition = GKAppSetting::instance()->customerId();
    setupUi();
    // init configures the widgets setupUi built, so it must come second.
    init();
    // Both views feed the same slots, and those slots work on m_pCurrentView and m_pCurrentModel,
    // not on the sender.
    for (CheckBoxTableView* view : { m_pNormalView, m_pOnvifView }) {
        connect(view, &QAbstractItemView::clicked, this, &SearchFrame::onClickTableView);
        connect(view, &QAbstractItemView::doubleClicked, this, &SearchFrame::OnDoubleClickTableView);
        connect(view, &CheckBoxTableView::headCheckChanged, this, &SearchFrame::onHeadCheckChanged);
    }
    connect(m_pBtnModify, &QPushButton::clicked, this, &SearchFrame::OnBtnModifyClicked);
    connect(m_pBtnQuery, &QPushButton::clicked, this, &SearchFrame::on_m_pBtnQuery_clicked);
    // Fires on changes made by code too (retranslate, showInForm), so the fields' enabled states
    // always follow the shown mode.
    connect(m_pComNetMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &SearchFrame::OnNetModeChanged);
    // What the user types (textEdited and activated come from the user
    // alone) stays in the form; a field the user empties is the device's
    // again.
    for (QLineEdit* edit : formEdits()) {
        // For example, if the user types a gateway, that field joins m_typed and showInForm leaves
        // it alone; if the user erases it all, it leaves m_typed and the next shown device fills
        // it again.
        connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
            if (text.isEmpty())
                m_typed.remove(edit);
            else
                m_typed.insert(edit);
        });
    }
    // Only a user's choice marks the mode as typed; setCurrentIndex from code never emits
    // activated.
    connect(m_pComNetMode, QOverload<int>::of(&QComboBox::activated), this,
        [this] { m_typed.insert(m_pComNetMode); });
    // "Static" must not be cut in any language: the address-mode choice is
    // as wide as its longest text of every language the edition offers.
    GKAppSetting* settings = GKAppSetting::instance();
    // Appends the DHCP and static texts of each offered language, read straight from each language
    // file.
    for (int i = 0; i < settings->offeredLanguages().size(); ++i)
        m_netModeTexts += TextTable::textsOfFile(
            settings->languageFilePath(settings->offeredLanguageFile(i)), { DhcpText, StaticText });
    // Polls checkWorkDevices every BatchPage::kLateCheckMs while a finished batch still has
    // records in use.
    m_pLateCheck = new ClockTimer(this);
    m_pLateCheck->setInterval(BatchPage::kLateCheckMs);
    connect(m_pLateCheck, &ClockTimer::timeout, this, &SearchFrame::checkWorkDevices);
    // Last: it fills the mode choice and sizes it from m_netModeTexts, which must be complete by
    // then.
    retranslate();
}

SearchFrame::~SearchFrame()
{
    // Before any widget goes: no answer reaches the page from here on. The
    // found devices published belong to DeviceInfoMng.
    m_searcher.stop();
}

void SearchFrame::setupUi()
{
    setObjectName(QStringLiteral("SearchFrame"));
    // The page's vertical main layout: tables above, bottom frame below; setBottomPanelVisible
    // adds the frame and removes it.
    m_pHBoxLayout = new QVBoxLayout(this);
    m_pHBoxLayout->setObjectName(QStringLiteral("m_pHBoxLayout"));
    m_pHBoxLayout->setContentsMargins(0, 0, 0, 0);
    m_pHBoxLayout->setSpacing(6);

    // Page 0 holds the normal view and page 1 the ONVIF view; setSearchMode selects them by the
    // same number.
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    page = new QWidget();
    page->setObjectName(QStringLiteral("page"));
    auto* horizontalLayout = new QHBoxLayout(page);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    m_pNormalView = new CheckBoxTableView(page);
    m_pNormalView->setObjectName(QStringLiteral("m_pNormalView"));
    horizontalLayout->addWidget(m_pNormalView);
    stackedWidget->addWidget(page);
    page_2 = new QWidget();
    page_2->setObjectName(QStringLiteral("page_2"));
    auto* horizontalLayout_2 = new QHBoxLayout(page_2);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    m_pOnvifView = new CheckBoxTableView(page_2);
    m_pOnvifView->setObjectName(QStringLiteral("m_pOnvifView"));
    horizontalLayout_2->addWidget(m_pOnvifView);
    stackedWidget->addWidget(page_2);
    // Stretch 1: the tables take the height the bottom frame leaves.
    m_pHBoxLayout->addWidget(stackedWidget, 1);

    auto* bottom = new QFrame(this);
    // Kept so setBottomPanelVisible can take the frame out of the layout and put it back.
    SearchFrameBottom = bottom;
    bottom->setObjectName(QStringLiteral("SearchFrameBottom"));
    horizontalLayout_3 = new QHBoxLayout(bottom);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);

    auto label = [](QWidget* parent, const char* name) {
        auto* l = new QLabel(parent);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    // Every field is 25 high; each gets its own minimum and maximum width.
    auto sized = [](QWidget* w, const char* name, int minWidth, int maxWidth) {
        w->setObjectName(QLatin1String(name));
        w->setMinimumSize(minWidth, 25);
        w->setMaximumSize(maxWidth, 25);
    };

    m_pGroupUserInfo = new QGroupBox(bottom);
    m_pGroupUserInfo->setObjectName(QStringLiteral("m_pGroupUserInfo"));
    m_pLabelUserName = label(m_pGroupUserInfo, "m_pLabelUserName");
    m_pLabelPassword = label(m_pGroupUserInfo, "m_pLabelPassword");
    // What the pages log in with after a search: every password the
    // program sets.
    m_pEditUserName = new UserNameEdit(m_pGroupUserInfo);
    sized(m_pEditUserName, "m_pEditUserName", 60, 60);
    m_pEditPassword = new PasswordEdit(m_pGroupUserInfo);
    sized(m_pEditPassword, "m_pEditPassword", 60, 60);

    m_pGroupDevInfo = new QGroupBox(bottom);
    m_pGroupDevInfo->setObjectName(QStringLiteral("m_pGroupDevInfo"));
    QWidget* g = m_pGroupDevInfo;
    // Address fields are IPLineEdit; the ports and the mask are plain line edits.
    m_pLableIP = label(g, "m_pLableIP");
    m_pEditIP = new IPLineEdit(g);
    sized(m_pEditIP, "m_pEditIP", 100, 100);
    m_pLabelMediaPort = label(g, "m_pLabelMediaPort");
    m_pEditPort = new QLineEdit(g);
    sized(m_pEditPort, "m_pEditPort", 90, 90);
    m_pLabelWebPort = label(g, "m_pLabelWebPort");
    m_pEditWebPort = new QLineEdit(g);
    sized(m_pEditWebPort, "m_pEditWebPort", 60, 70);
    m_pLabelGateway = label(g, "m_pLabelGateway");
    m_pEditGateway = new IPLineEdit(g);
    sized(m_pEditGateway, "m_pEditGateway", 100, 100);
    m_pLabelNetMask = label(g, "m_pLabelNetMask");
    m_pEditNetMask = new QLineEdit(g);
    sized(m_pEditNetMask, "m_pEditNetMask", 90, 90);
    // Read and checked as numbers and an address where they are used.
    for (QLineEdit* e : { m_pEditPort, m_pEditWebPort, m_pEditNetMask })
        TextLimitEdit::markUnheld(e, TextLimitEdit::Unheld::Number);
    m_pLabelNetWorkMode = label(g, "m_pLabelNetWorkMode");
    m_pComNetMode = new QComboBox(g);
    sized(m_pComNetMode, "m_pComNetMode", 60, 70);
    m_pLabelDNS1 = label(g, "m_pLabelDNS1");
    m_pEditDNS1 = new IPLineEdit(g);
    sized(m_pEditDNS1, "m_pEditDNS1", 90, 90);
    m_pLabelDNS2 = label(g, "m_pLabelDNS2");
    m_pEditDNS2 = new IPLineEdit(g);
    sized(m_pEditDNS2, "m_pEditDNS2", 90, 90);
    // Fixed texts: retranslate does not change these two labels.
    m_pLabelDNS1->setText(QStringLiteral("DNS1"));
    m_pLabelDNS2->setText(QStringLiteral("DNS2"));

    m_pBtnActivate = new QPushButton(bottom);
    m_pBtnActivate->setObjectName(QStringLiteral("m_pBtnActivate"));
    m_pBtnQuery = new QPushButton(bottom);
    m_pBtnQuery->setObjectName(QStringLiteral("m_pBtnQuery"));
    m_pBtnModify = new QPushButton(bottom);
    m_pBtnModify->setObjectName(QStringLiteral("m_pBtnModify"));
    for (QPushButton* b : { m_pBtnQuery, m_pBtnModify })
        b->setMinimumSize(72, 25);

    auto* verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->addWidget(m_pBtnActivate);
    auto* verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->addWidget(m_pBtnQuery);
    verticalLayout->addWidget(m_pBtnModify);
    horizontalLayout_3->addWidget(m_pGroupUserInfo);
    horizontalLayout_3->addWidget(m_pGroupDevInfo);
    // The spacer pushes the two button columns to the right edge.
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_3->addLayout(verticalLayout_2);
    horizontalLayout_3->addLayout(verticalLayout);
    m_pHBoxLayout->addWidget(bottom);

    // A row and a grid per group; resizeEvent fills one of them.
    auto* userBox = new QVBoxLayout(m_pGroupUserInfo);
    m_pUserRow = new QHBoxLayout();
    m_pUserGrid = new QGridLayout();
    userBox->addLayout(m_pUserRow);
    userBox->addLayout(m_pUserGrid);
    auto* devBox = new QVBoxLayout(m_pGroupDevInfo);
    m_pDevRow = new QHBoxLayout();
    m_pDevGrid = new QGridLayout();
    devBox->addLayout(m_pDevRow);
    devBox->addLayout(m_pDevGrid);
}

void SearchFrame::init()
{
    GKAppSetting* settings = GKAppSetting::instance();
    const SearchPageEditions::Rules& rules = SearchPageEditions::rules(m_edition);

    // The form starts from the program's default credentials; PasswordChangedEvent updates the
    // password later.
    m_pEditUserName->setText(settings->defaultUser());
    m_pEditPassword->setText(settings->defaultPassword());
    // One validator shared by both port fields, owned by the page.
    auto* ports = new PortValidator(this);
    m_pEditPort->setValidator(ports);
    m_pEditWebPort->setValidator(ports);

    // Without DNS fields, the DNS labels and edits are hidden and four other fields get one narrow
    // width.
    if (!rules.dnsWidgets) {
        for (QWidget* w :
            std::initializer_list<QWidget*> { m_pLabelDNS1, m_pEditDNS1, m_pLabelDNS2, m_pEditDNS2 })
            w->hide();
        for (QWidget* w :
            std::initializer_list<QWidget*> { m_pEditPort, m_pEditWebPort, m_pEditNetMask, m_pComNetMode })
            w->setFixedWidth(kNarrowEditWidth);
    }

    m_pNormalModel = new CheckBoxTableModel(m_pNormalView, CheckBoxTableModel::SearchTable, 0);
    // The https box column (2) appears only for editions that ask for it; the check box is column
    // 0 either way.
    if (rules.httpsColumn)
        m_pNormalView->setCheckModelWithHttps(m_pNormalModel->sortProxy(), 0, 2);
    else
        m_pNormalView->setCheckModel(m_pNormalModel->sortProxy(), 0);
    // Column widths depend on the edition and the current language; hidden columns depend on the
    // edition.
    for (const auto& w : SearchPageEditions::normalColumnWidths(m_edition, settings->languageIndex()))
        m_pNormalView->setColumnWidth(w.first, w.second);
    for (int c : SearchPageEditions::hiddenNormalColumns(m_edition))
        m_pNormalView->setColumnHidden(c, true);

    // The ONVIF model and view get -1 where the normal ones get 0, and no https column.
    m_pOnvifModel = new CheckBoxTableModel(m_pOnvifView, CheckBoxTableModel::SearchTable, -1);
    m_pOnvifView->setCheckModel(m_pOnvifModel->sortProxy(), -1);
    for (const auto& w : SearchPageEditions::onvifColumnWidths(m_edition))
        m_pOnvifView->setColumnWidth(w.first, w.second);

    // The Query button belongs to the ONVIF mode; setSearchMode shows it there and hides it
    // otherwise.
    m_pBtnQuery->hide();
    stackedWidget->setCurrentIndex(0);
    // The current view and model are the ones the filter, clicks, form and work list act on.
    m_pCurrentView = m_pNormalView;
    m_pCurrentModel = m_pNormalModel;

    // Both groups take the same edition name, so a style rule keyed on that name matches both.
    if (!rules.groupBoxName.isEmpty()) {
        m_pGroupUserInfo->setObjectName(rules.groupBoxName);
        m_pGroupDevInfo->setObjectName(rules.groupBoxName);
    }
    // Nothing on this page enables or shows Activate again.
    m_pBtnActivate->setEnabled(false);
    m_pBtnActivate->hide();
    setBottomPanelVisible(false);
}

void SearchFrame::retranslate()
{
    GKAppSetting::instance()->addEventReceiver(this);
    const SearchPageEditions::Rules& rules = SearchPageEditions::rules(m_edition);
    // The IP label's text follows m_batch: one text for a single device, another for a batch.
    m_pLableIP->setText(TextTable::text(m_batch ? BatchIpText : IpText));
    m_pLabelMediaPort->setText(TextTable::text(MediaPortText));
    m_pLabelGateway->setText(TextTable::text(GatewayText));
    m_pLabelNetMask->setText(TextTable::text(MaskText));
    // An edition gives either a language-table number (0 or above) or a literal label.
    m_pLabelUserName->setText(
        rules.userLabelText >= 0 ? TextTable::text(rules.userLabelText) : rules.userLabel);
    m_pLabelPassword->setText(TextTable::text(PasswordText));
    m_pLabelWebPort->setText(TextTable::text(WebPortText));
    m_pLabelNetWorkMode->setText(TextTable::text(ModeText));
    m_pBtnModify->setText(TextTable::text(ModifyText));
    m_pBtnQuery->setText(TextTable::text(QueryText));
    m_pGroupUserInfo->setTitle(TextTable::text(UserGroupText));
    m_pGroupDevInfo->setTitle(TextTable::text(DeviceGroupText));

    {
        // Blocked while the items are rebuilt, so clear and addItem do not run OnNetModeChanged
        // partway through.
        const QSignalBlocker block(m_pComNetMode);
        m_pComNetMode->clear();
        // The items' data, 0 for DHCP and 1 for static, is the mode OnBtnModifyClicked sends
        // unless the edition reads the index instead.
        m_pComNetMode->addItem(TextTable::text(DhcpText), 0);
        m_pComNetMode->addItem(TextTable::text(StaticText), 1);
    }
    m_pComNetMode->setCurrentIndex(rules.staticMode ? 1 : 0);
    // After the rebuild the index is already 0, so setCurrentIndex(0) emits nothing; the explicit
    // call sets the fields' enabled states in either case.
    OnNetModeChanged(m_pComNetMode->currentIndex());

    if (!rules.labelVariant.isEmpty())
        setStyleVariant(this, "labels", rules.labelVariant);
    if (!rules.comboName.isEmpty())
        m_pComNetMode->setObjectName(rules.comboName);
    // Measured in the style its name selects.
    fitComboBoxWidth(m_pComNetMode, m_netModeTexts);
    // Like the two groups, all seven edits share one edition object name.
    if (!rules.editName.isEmpty()) {
        for (QLineEdit* e : std::initializer_list<QLineEdit*> { m_pEditIP, m_pEditPort, m_pEditWebPort,
                 m_pEditNetMask, m_pEditGateway, m_pEditUserName, m_pEditPassword })
            e->setObjectName(rules.editName);
    }
    if (rules.groupMinimumHeight > 0) {
        m_pGroupUserInfo->setMinimumHeight(rules.groupMinimumHeight);
        m_pGroupDevInfo->setMinimumHeight(rules.groupMinimumHeight);
    }
    // Editions that hide the media port lose both the field and its label.
    m_pLabelMediaPort->setEnabled(!rules.mediaPortHidden);
    m_pLabelMediaPort->setVisible(!rules.mediaPortHidden);
    m_pEditPort->setEnabled(!rules.mediaPortHidden);
    m_pEditPort->setVisible(!rules.mediaPortHidden);
    // A language or protocol change also closes the bottom panel.
    setBottomPanelVisible(false);
}

QWidget* SearchFrame::bottomPanel() const
{
    return SearchFrameBottom;
}

void SearchFrame::setBottomPanelVisible(bool show)
{
    // With no change, the layout calls below are not repeated.
    if (m_bottomShown == show)
        return;
    m_bottomShown = show;
    GKAppSetting::instance()->addEventReceiver(this);
    if (show) {
        // Re-added at the end of the main layout, below the stacked tables.
        m_pHBoxLayout->addWidget(SearchFrameBottom);
        SearchFrameBottom->show();
        // The media port field is hidden in the ONVIF view and for editions that hide it; this is
        // worked out again on each show.
        const bool noMediaPort = isOnvifView() || SearchPageEditions::rules(m_edition).mediaPortHidden;
        m_pEditPort->setEnabled(!noMediaPort);
        m_pEditPort->setVisible(!noMediaPort);
        m_pLabelMediaPort->setEnabled(!noMediaPort);
        m_pLabelMediaPort->setVisible(!noMediaPort);
    } else {
        m_pHBoxLayout->removeWidget(SearchFrameBottom);
        // Hidden and out of the layout, so the tables take its height.
        SearchFrameBottom->hide();
    }
}

void SearchFrame::resizeEvent(QResizeEvent* event)
{
    PageBase::resizeEvent(event);
    // Mode 0 (width at least kWideLayoutWidth) lays the fields out in rows, mode 1 in two-line
    // grids.
    const int mode = event->size().width() >= kWideLayoutWidth ? 0 : 1;
    // Only crossing the threshold rebuilds the layouts.
    if (mode != m_layoutMode)
        applyLayout(mode);
}

void SearchFrame::applyLayout(int mode)
{
    m_layoutMode = mode;
    const bool dns = SearchPageEditions::rules(m_edition).dnsWidgets;
    // Every widget leaves the layout it is in; addWidget below reparents
    // nothing (all are children of their group already).
    const QList<QWidget*> userWidgets { m_pLabelUserName, m_pEditUserName, m_pLabelPassword,
        m_pEditPassword };
    QList<QWidget*> devWidgets { m_pLableIP, m_pEditIP, m_pLabelMediaPort, m_pEditPort, m_pLabelWebPort,
        m_pEditWebPort, m_pLabelGateway, m_pEditGateway, m_pLabelNetMask, m_pEditNetMask, m_pLabelNetWorkMode,
        m_pComNetMode, m_pLabelDNS1, m_pEditDNS1, m_pLabelDNS2, m_pEditDNS2 };
    // A widget is in at most one of the four layouts; removeWidget on the others does nothing.
    for (QWidget* w : userWidgets + devWidgets) {
        m_pUserRow->removeWidget(w);
        m_pUserGrid->removeWidget(w);
        m_pDevRow->removeWidget(w);
        m_pDevGrid->removeWidget(w);
    }
    // Wide layout: one row per group, and both grids stay empty.
    if (mode == 0) {
        for (QWidget* w : userWidgets)
            m_pUserRow->addWidget(w);
        // The DNS pair is last in devWidgets: with DNS all 16 widgets go in, without it the first
        // 12.
        for (int i = 0; i < (dns ? 16 : 12); ++i)
            m_pDevRow->addWidget(devWidgets.at(i), 0);
        return;
    }
    // Narrow layout: the credentials form a two-by-two grid.
    m_pUserGrid->addWidget(m_pLabelUserName, 0, 0);
    m_pUserGrid->addWidget(m_pEditUserName, 0, 1);
    m_pUserGrid->addWidget(m_pLabelPassword, 1, 0);
    m_pUserGrid->addWidget(m_pEditPassword, 1, 1);
    const QList<QWidget*> first { m_pLableIP, m_pEditIP, m_pLabelMediaPort, m_pEditPort, m_pLabelWebPort,
        m_pEditWebPort, m_pLabelDNS1, m_pEditDNS1 };
    const QList<QWidget*> second { m_pLabelGateway, m_pEditGateway, m_pLabelNetMask, m_pEditNetMask,
        m_pLabelNetWorkMode, m_pComNetMode, m_pLabelDNS2, m_pEditDNS2 };
    // Column i holds first[i] above second[i]; without DNS the six columns stop before the DNS
    // labels, for example IP, media port and web port above gateway, mask and mode.
    for (int i = 0; i < (dns ? 8 : 6); ++i) {
        m_pDevGrid->addWidget(first.at(i), 0, i);
        m_pDevGrid->addWidget(second.at(i), 1, i);
    }
}

// --- Pages, filter, view ---------------------------------------------------------------

void SearchFrame::setPages(UpgradeFrame* upgrade, DeviceInfoFrame* deviceInfo,
    ImportExportFrame* importExport, ChangePassword* changePassword, ExportExcel* exportExcel,
    StreamConfigFrame* streamConfig, OSDConfig* osdConfig, RecoveryDevice* recovery,
    InitialDevice* initialDevice, RebootDevice* reboot, ChangeDevice* changeDevice, DeveloperPage* developer,
    AutoUpgrade* autoUpgrade, VideoFormatFrame* videoFormat)
{
    // Any of these pages may be null; otherPages skips the null ones.
    m_pUpgradeFrame = upgrade;
    m_pDeviceInfoFrame = deviceInfo;
    m_pImportExportFrame = importExport;
    m_pChangePassword = changePassword;
    m_pExportExcel = exportExcel;
    m_pStreamConfigFrame = streamConfig;
    m_pOSDConfig = osdConfig;
    m_pRecoveryDevice = recovery;
    m_pInitialDevice = initialDevice;
    m_pRebootDevice = reboot;
    m_pChangeDevice = changeDevice;
    m_pDeveloperPage = developer;
    m_pAutoUpgrade = autoUpgrade;
    m_pVideoFormatFrame = videoFormat;
}

QList<PageBase*> SearchFrame::otherPages() const
{
    QList<PageBase*> pages;
    for (PageBase* p : std::initializer_list<PageBase*> { m_pUpgradeFrame, m_pDeviceInfoFrame,
             m_pImportExportFrame, m_pChangePassword, m_pExportExcel, m_pStreamConfigFrame, m_pOSDConfig,
             m_pRecoveryDevice, m_pInitialDevice, m_pRebootDevice, m_pChangeDevice, m_pDeveloperPage,
             m_pAutoUpgrade, m_pVideoFormatFrame }) {
        if (p)
            pages.append(p);
    }
    return pages;
}

void SearchFrame::refreshOtherPages()
{
    // The automatic-upgrade page too: nothing else fills its table.
    for (PageBase* p : otherPages())
        p->refreshDeviceTable();
}

void SearchFrame::setFilterColumn(int column)
{
    // Applies to the current model only; the edition maps the column to the one the filter is
    // keyed on.
    BatchPage::applyFilterColumn(
        m_pCurrentModel, column, SearchPageEditions::filterColumn(m_edition, column));
}

void SearchFrame::setFilterText(const QString& text)
{
    BatchPage::applyFilterText(m_pCurrentModel, text);
}

void SearchFrame::setSearchMode(int mode)
{
    // 0 selects the normal view and model; any other value selects the ONVIF ones.
    stackedWidget->setCurrentIndex(mode);
    if (mode == 0) {
        m_pCurrentView = m_pNormalView;
        m_pCurrentModel = m_pNormalModel;
        m_pBtnQuery->hide();
    } else {
        m_pCurrentView = m_pOnvifView;
        m_pCurrentModel = m_pOnvifModel;
        // The edition's hidden ONVIF columns are applied again on every switch to that view.
        for (int c : SearchPageEditions::hiddenOnvifColumns(m_edition))
            m_pOnvifView->setColumnHidden(c, true);
        m_pBtnQuery->show();
    }
    // Each switch starts a new search, which startSearch refuses while a device is busy.
    startSearch();
}

bool SearchFrame::isOnvifView() const
{
    // No tool bar or no protocol choice means the normal view.
    ToolBarFrame* bar = toolBar();
    if (!bar || !bar->protocolCombo())
        return false;
    // isVisibleTo(bar) asks whether the choice would show along with the bar, so the answer does
    // not depend on the window being on screen.
    return bar->protocolCombo()->isVisibleTo(bar) && bar->protocolCombo()->currentIndex() == 1;
}

bool SearchFrame::isOnvifViewFromCallback() const
{
    // The combo's visibility belongs to the GUI thread: the run keeps what
    // it was when the run started; the index is read under the guard.
    GKAppSetting::ToolBarAccess access(GKAppSetting::instance());
    if (access.toolBarDestroyed() || !toolBar())
        return false;
    // m_runInOnvifView is the atomic that startSearch stored for this run.
    return m_runInOnvifView.load() && toolBar()->protocolIndex() == 1;
}

// --- Searches ----------------------------------------------------------------------------

void SearchFrame::startSearch()
{
    GKAppSetting* settings = GKAppSetting::instance();
    // Deleting the listed devices under a session or a pool task would pull
    // them away from the work on them.
    for (DeviceInfo* d : DeviceInfoMng::instance()->devices()) {
        if (d->isBusy()) {
            settings->log(QStringLiteral("SearchFrame::startSearch"), __LINE__,
                QStringLiteral("search refused: device %1 is busy").arg(d->ip()));
            return;
        }
    }

    // A batch that waited for its devices is over: none is busy any more.
    if (m_pLateCheck->isActive()) {
        m_pLateCheck->stop();
        setControlsEnabled(true);
    }
    // Off until SearchListChangedEvent turns the buttons on again in customEvent.
    if (toolBar())
        toolBar()->setButtonsEnabled(false);
    // The tables drop their devices before DeviceInfoMng's list is replaced with an empty one.
    m_pNormalModel->clearDevices();
    m_pOnvifModel->clearDevices();
    // Any earlier batch's work list is dropped.
    m_work.clear();
    DeviceInfoMng::instance()->setDevices({});
    // No page may keep showing a deleted device until the next publication.
    refreshOtherPages();
    // The form may be showing a device that is no longer listed.
    if (m_bottomShown)
        setBottomPanelVisible(false);

    const bool onvif = isOnvifView();
    // Stored for isOnvifViewFromCallback, which runs off the GUI thread and does not read the
    // combo.
    m_runInOnvifView.store(onvif);
    const EditionProfile& profile = settings->profile();
    // The ONVIF view runs only the ONVIF search; otherwise the edition and the protocol decide on
    // multicast requests and the LAN search, and multicastReplacesLan comes from the edition in
    // both cases.
    PageSearcher::Plan plan;
    plan.deviceType = profile.devices.searchDeviceType;
    plan.multicastReplacesLan = SearchPageEditions::rules(m_edition).multicastReplacesLan;
    if (onvif) {
        plan.onvifSearch = true;
    } else {
        const SearchPageEditions::Searches s
            = SearchPageEditions::normalSearches(m_edition, settings->protocol());
        if (s.multicast)
            plan.multicastRequests = multicastSearchRequests(profile);
        plan.lanSearch = s.lanSearch;
    }
    // The searcher reports its end through the lambda given in the constructor, which queues
    // publishSearchResults with the run number.
    m_searcher.start(plan);
}

void SearchFrame::publishSearchResults(quint64 run)
{
    QList<DeviceInfo*> found;
    if (!m_searcher.takeResults(run, found))
        return; // a later run has begun
    // Appended to DeviceInfoMng, then shown in whichever model is current at publish time.
    DeviceInfoMng::instance()->appendDevices(found);
    m_pCurrentModel->setDevices(found);
    // Handled in customEvent: tool bar on, other pages refreshed.
    QCoreApplication::postEvent(this, new QEvent(SearchListChangedEvent));
}

void SearchFrame::customEvent(QEvent* event)
{
    switch (static_cast<int>(event->type())) {
    case SearchListChangedEvent:
        if (toolBar())
            toolBar()->setButtonsEnabled(true);
        // The other pages now see the new device list.
        refreshOtherPages();
        // Each pair ends with every check box and https box of the normal table unchecked.
        m_pNormalModel->setAllCheckState(Qt::Checked);
        m_pNormalModel->setAllCheckState(Qt::Unchecked);
        m_pNormalModel->setAllHttpsState(Qt::Checked);
        m_pNormalModel->setAllHttpsState(Qt::Unchecked);
        break;
    case SearchWorkListEmptyEvent:
        onWorkListEmpty();
        break;
    case LanguageChangedEvent:
    case ProtocolChangedEvent:
        retranslate();
        break;
    // An automatic refresh is a new search, refused like any other while a device is busy.
    case AutoRefreshEvent:
        startSearch();
        break;
    case PasswordChangedEvent:
        // The password field follows the program's default password whenever that changes.
        m_pEditPassword->setText(GKAppSetting::instance()->defaultPassword());
        break;
    default:
        break;
    }
}

// --- Device actions ----------------------------------------------------------------------------

DeviceInfo* SearchFrame::currentDevice() const
{
    // Null until a current model exists; otherwise whatever deviceAt gives for the current row.
    return m_pCurrentModel ? m_pCurrentModel->deviceAt(m_pCurrentView->currentIndex()) : nullptr;
}

void SearchFrame::userAndPassword(QString& user, QString& password) const
{
    // Read straight from the form at each call.
    user = m_pEditUserName->text();
    password = m_pEditPassword->text();
}

QList<DeviceInfo*> SearchFrame::workList() const
{
    return m_work.workList();
}

void SearchFrame::onClickTableView(const QModelIndex& index)
{
    const SearchPageEditions::Rules& rules = SearchPageEditions::rules(m_edition);
    // A click on a cell that is not yet current selects its whole row.
    if (m_pCurrentView->currentIndex() != index)
        m_pCurrentView->selectRow(index.row());
    // Some editions show no form in the ONVIF view; everywhere else a click opens the form.
    if (rules.noPanelInOnvifView && isOnvifView())
        setBottomPanelVisible(false);
    else
        setBottomPanelVisible(true);

    DeviceInfo* device = m_pCurrentModel->deviceAt(index);
    // With the head box unchecked the page is in single-device mode and the form shows the clicked
    // device; otherwise it is in batch mode and the form shows the checked devices (one, or
    // blanks).
    if (m_pCurrentView->headCheckState() == Qt::Unchecked) {
        if (m_batch) {
            m_pLableIP->setText(TextTable::text(IpText));
            m_batch = false;
        }
        // A row without a device leaves the form as it is.
        if (device)
            showInForm(device);
    } else {
        if (!m_batch) {
            m_batch = true;
            m_pLableIP->setText(TextTable::text(BatchIpText));
        }
        showCheckedInForm();
    }

    // The address came from a search answer: anyone on the LAN can send
    // one, so only a dotted IPv4 address opens a page.
    if (index.column() == kSearchLinkColumn && device) {
        BatchPage::openWebPage(
            BatchRules::WebPage::HttpsBox, *device, SearchPageEditions::rules(m_edition).elevatedWebPage);
    }
}

void SearchFrame::onHeadCheckChanged(Qt::CheckState state)
{
    // Checked and partly checked both mean batch mode, and both show the form.
    if (state != Qt::Unchecked) {
        setBottomPanelVisible(true);
        if (!m_batch) {
            m_batch = true;
            m_pLableIP->setText(TextTable::text(BatchIpText));
        }
    } else if (m_batch) {
        m_batch = false;
        m_pLableIP->setText(TextTable::text(IpText));
    }
    if (state != Qt::Unchecked) {
        showCheckedInForm();
    } else {
        // Leaving batch mode blanks every field the user did not type.
        for (QLineEdit* e : formEdits())
            if (!isTyped(e))
                e->clear();
    }
    // DNS fields are editable only in static mode (index not 0).
    const bool dns = m_pComNetMode->currentIndex() != 0;
    m_pEditDNS1->setEnabled(dns);
    m_pEditDNS2->setEnabled(dns);
}

QList<QLineEdit*> SearchFrame::formEdits() const
{
    // The seven fields whose typing m_typed tracks; the credentials are not among them, and
    // showInForm never writes them.
    return { m_pEditIP, m_pEditPort, m_pEditWebPort, m_pEditGateway, m_pEditNetMask, m_pEditDNS1,
        m_pEditDNS2 };
}

void SearchFrame::showInForm(DeviceInfo* device)
{
    const SearchPageEditions::Rules& rules = SearchPageEditions::rules(m_edition);
    // Writes a field unless the user typed into it.
    const auto show = [this](QLineEdit* edit, const QString& text) {
        if (!isTyped(edit))
            edit->setText(text);
    };
    // With no device (none or several checked), every untyped field is blanked.
    if (!device) {
        for (QLineEdit* e : formEdits())
            show(e, QString());
    } else {
        show(m_pEditIP, device->ip());
        if (rules.mediaPortHidden) {
            m_pEditPort->setEnabled(false);
            m_pEditPort->hide();
        } else if (device->mediaPort() == 0) {
            show(m_pEditPort, rules.notAvailablePort ? QStringLiteral("N/A") : QString());
        } else {
            show(m_pEditPort, QString::number(device->mediaPort()));
        }
        // listedWebPort is shown as it is, 0 included.
        show(m_pEditWebPort, QString::number(device->listedWebPort()));
        // Some editions show the gateway and mask padded by CheckBoxTableModel::padIpAddress.
        if (rules.paddedAddresses) {
            show(m_pEditGateway, CheckBoxTableModel::padIpAddress(device->gateway()));
            show(m_pEditNetMask, CheckBoxTableModel::padIpAddress(device->netmask()));
        } else {
            show(m_pEditGateway, device->gateway());
            show(m_pEditNetMask, device->netmask());
        }
        show(m_pEditDNS1, device->dns1());
        show(m_pEditDNS2, device->dns2());
    }
    // The address mode the user chose stays too; its rules still apply.
    const int target = isTyped(m_pComNetMode) ? m_pComNetMode->currentIndex()
        : (!device || rules.staticMode)       ? 1
        : device->networkMode() == 0          ? 0
                                              : 1;
    // The target works like this: a typed mode stays; no device or a static-only edition gives 1;
    // otherwise the device's mode decides, networkMode 0 giving 0 (DHCP) and any other value 1. An
    // equal index emits no signal, so OnNetModeChanged is called directly to set the fields for
    // this device.
    if (m_pComNetMode->currentIndex() == target)
        OnNetModeChanged(target);
    else
        m_pComNetMode->setCurrentIndex(target);
}

void SearchFrame::showCheckedInForm()
{
    QList<DeviceInfo*> checked;
    m_pCurrentModel->checkedDevices(checked);
    // Exactly one checked device is shown; none or several blank the form.
    showInForm(checked.size() == 1 ? checked.first() : nullptr);
}

void SearchFrame::OnNetModeChanged(int index)
{
    // -1 comes while the combo has no items.
    if (index == -1)
        return;
    // Any index but 0 (DHCP) enables the address fields.
    const bool manual = index != 0;
    for (QWidget* w : std::initializer_list<QWidget*> {
             m_pEditIP, m_pEditGateway, m_pEditNetMask, m_pEditDNS1, m_pEditDNS2 })
        w->setEnabled(manual);
    DeviceInfo* device = currentDevice();
    // For a single device, the DNS fields also follow what the device allows to be edited.
    if (device && !m_batch) {
        m_pEditDNS1->setEnabled(device->dns1Editable && manual);
        m_pEditDNS2->setEnabled(device->dns2Editable && manual);
    }
}

void SearchFrame::takeWorkList()
{
    QList<DeviceInfo*> list;
    // In batch mode, every checked device; otherwise the current row's device, or an empty list.
    if (m_batch) {
        m_pCurrentModel->checkedDevices(list);
    } else if (DeviceInfo* d = m_pCurrentModel->deviceAt(m_pCurrentView->currentIndex())) {
        list.append(d);
    }
    m_work.take(list);
}

void SearchFrame::markWorkList()
{
    const QList<DeviceInfo*> list = workList();
    // An empty list leaves the controls as they are.
    if (!list.isEmpty())
        setControlsEnabled(false);
    // A late check from an earlier batch stops; onWorkListEmpty starts it again if needed.
    m_pLateCheck->stop();
    m_work.markPending(DeviceInfo::NetworkFamily);
    for (DeviceInfo* d : list) {
        // A device already tied to a page keeps that page.
        if (!d->searchPage)
            d->searchPage = this;
        // Repaints each device's status cell in the current model.
        m_pCurrentModel->updateDevice(d->statusCellIndex[CheckBoxTableModel::SearchTable], false);
    }
}

void SearchFrame::OnBtnModifyClicked()
{
    const SearchPageEditions::Rules& rules = SearchPageEditions::rules(m_edition);
    // Taken first: the checks below read the work list, and each refusal clears it again.
    takeWorkList();
    const QString ip = m_pEditIP->text();
    // toUShort gives 0 for an empty, non-numeric or too large text, and 0 is what setModifyParams
    // then receives.
    const quint16 mediaPort = m_pEditPort->text().toUShort();
    const quint16 webPort = m_pEditWebPort->text().toUShort();
    const QString user = m_pEditUserName->text();
    const QString password = m_pEditPassword->text();
    const QString gateway = m_pEditGateway->text();
    const QString mask = m_pEditNetMask->text();
    const QString dns1 = m_pEditDNS1->text();
    const QString dns2 = m_pEditDNS2->text();
    // Either the combo index or its item data (0 DHCP, 1 static), depending on the edition.
    const int mode
        = rules.modeFromComboIndex ? m_pComNetMode->currentIndex() : m_pComNetMode->currentData().toInt();
    // Read now: the view decides which task is submitted below.
    const bool onvif = isOnvifView();

    // Static mode checks every address; a missing or invalid one refuses the batch with a popup.
    if (mode == 1 && !validateNetworkInput(ip, gateway, mask, dns1, dns2)) {
        m_work.clear();
        return;
    }
    // DHCP still needs the port fields a single device has; validateNetworkInput covers them in
    // static mode.
    if (mode != 1) {
        const QStringList ports = emptyNeededPorts();
        if (!ports.isEmpty()) {
            vlclientmsgpopup::instance()->showMessage(fillInLine(ports), kNoticeSeconds);
            m_work.clear();
            return;
        }
    }
    const QList<DeviceInfo*> list = workList();
    // One address per work-list device, taken by index: device i gets addresses.at(i).
    const QStringList addresses = consecutiveAddresses(ip, list.size());
    // Refused only for an unusable address; addresses that listed devices already hold are only
    // logged.
    if (mode == 1 && !checkBatchAddresses(addresses, mask, list)) {
        m_work.clear();
        return;
    }
    // Marked only once every check has passed.
    markWorkList();

    for (int i = 0; i < list.size(); ++i) {
        DeviceInfo* d = list.at(i);
        // Credentials come from the form; the other work parameters are empty or zero.
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
        m_pEditPort->setText(QString::number(mediaPort != 0 ? mediaPort : d->mediaPort()));
        m_pEditWebPort->setText(QString::number(webPort != 0 ? webPort : d->listedWebPort()));
        // Static mode sends the address, gateway, mask and DNS; DHCP sends only the ports and the
        // mode.
        if (mode == 1)
            d->setModifyParams(addresses.at(i), mediaPort, webPort, gateway, mask, mode, dns1, dns2);
        else
            d->setModifyParams(
                QString(), mediaPort, webPort, QString(), QString(), mode, QString(), QString());
    }
    // The ONVIF view changes settings through its own task.
    m_work.submitAll(onvif ? &DeviceInfo::doOnvifParamWork : &DeviceInfo::doModifyWork);
}

bool SearchFrame::checkBatchAddresses(
    const QStringList& addresses, const QString& mask, const QList<DeviceInfo*>& batch)
{
    // A device given the subnet's broadcast address, or one outside the
    // subnet it is told it is in, drops off the network.
    const int unusable = firstUnusableAddress(addresses, mask);
    // Index of the first unusable address, or negative when every address fits the mask.
    if (unusable >= 0) {
        GKAppSetting::instance()->log(QStringLiteral("SearchFrame::OnBtnModifyClicked"), __LINE__,
            QStringLiteral("batch refused: %1 cannot be used under the mask %2")
                .arg(addresses.at(unusable), mask));
        // The popup shows only the bad-IP text; the log names the address and the mask.
        vlclientmsgpopup::instance()->showMessage(TextTable::text(BadIpText), kNoticeSeconds);
        return false;
    }
    QStringList batchIps;
    // batchIps[i] is the current address of the device meant to get addresses[i].
    for (const DeviceInfo* d : batch)
        batchIps << d->ip();
    QStringList listedIps;
    for (const DeviceInfo* d : DeviceInfoMng::instance()->devices())
        listedIps << d->ip();
    // Each returned index names an address that a listed device holds; the batch still goes on,
    // with only a log line.
    for (int i : addressesHeldByOthers(addresses, batchIps, listedIps)) {
        GKAppSetting::instance()->log(QStringLiteral("SearchFrame::OnBtnModifyClicked"), __LINE__,
            QStringLiteral("warning: %1 goes to %2, but a listed device holds it")
                .arg(addresses.at(i), batchIps.at(i)));
    }
    return true;
}

void SearchFrame::on_m_pBtnQuery_clicked()
{
    // Query needs no form input beyond the credentials, so no checks come before it.
    takeWorkList();
    markWorkList();
    const QString user = m_pEditUserName->text();
    const QString password = m_pEditPassword->text();
    // Each device logs in with the form's credentials.
    for (DeviceInfo* d : workList()) {
        d->setWorkParams(
            user, password, QString(), QString(), QString(), QString(), QString(), 0, 0, 0, 0, 0);
    }
    m_work.submitAll(&DeviceInfo::doOnvifQueryWork);
}

void SearchFrame::OnDoubleClickTableView(const QModelIndex&)
{
    // The double-click signal is emitted only outside the ONVIF view.
    if (!isOnvifView())
        emit SearchFrameDoubleClick();
}

void SearchFrame::removeWorkDevice(DeviceInfo* device, bool wholeRow, bool remove)
{
    (void)wholeRow; // the row is refreshed whole in any case
    m_work.report(device, remove, [this](DeviceInfo* d) {
        // The device may have left the table meanwhile (a new search).
        if (m_pCurrentModel->devices().contains(d))
            m_pCurrentModel->updateDevice(d->statusCellIndex[CheckBoxTableModel::SearchTable], true);
    });
}

void SearchFrame::onWorkListEmpty()
{
    // The batch is over: what the user typed for it no longer holds the
    // form against the devices' own settings.
    m_typed.clear();
    // A report may come before its pool task has ended or its session
    // closed: the tool bar stays off until the records are free, or another
    // page could start a second operation on one of them.
    if (m_work.idle())
        setControlsEnabled(true);
    else if (!m_pLateCheck->isActive())
        m_pLateCheck->start();
}

void SearchFrame::checkWorkDevices()
{
    if (!m_work.idle())
        return; // again after the period
    m_pLateCheck->stop();
    setControlsEnabled(true);
}

void SearchFrame::setControlsEnabled(bool enabled)
{
    // The mode choice, the DNS fields and the credentials are left as they are.
    for (QWidget* w : std::initializer_list<QWidget*> {
             m_pEditIP, m_pEditGateway, m_pEditNetMask, m_pEditWebPort, m_pBtnModify, m_pBtnQuery })
        w->setEnabled(enabled);
    // The media port stays off in the ONVIF view even when the controls are enabled.
    m_pEditPort->setEnabled(enabled && !isOnvifView());
    if (toolBar())
        toolBar()->setButtonsEnabled(enabled);
    // Enabling in DHCP mode disables again the address fields the loop just turned on.
    if (enabled && m_pComNetMode->currentIndex() == 0)
        OnNetModeChanged(0);
}

// --- Input checks ----------------------------------------------------------------------------

bool SearchFrame::isValidIpAddress(const QString& text)
{
    return isValidHostAddress(text);
}

bool SearchFrame::isValidNetMask(const QString& text)
{
    // The :: prefix calls the free function, not this member.
    return ::isValidNetMask(text);
}

QStringList SearchFrame::emptyNeededPorts() const
{
    const QList<DeviceInfo*> work = workList();
    // Only a single-device work list has ports to demand; a batch returns nothing.
    if (work.size() != 1)
        return {};
    const DeviceInfo* device = work.first();
    QStringList empty;
    // A field is needed when the device has that port (not 0) and its edit is shown, enabled and
    // empty; a device with media port 0, for example, never needs the media port field.
    const auto need = [&](const QLineEdit* edit, const QLabel* label, bool has) {
        if (has && edit->isVisibleTo(this) && edit->isEnabled() && edit->text().isEmpty())
            empty << label->text();
    };
    need(m_pEditPort, m_pLabelMediaPort, device->mediaPort() != 0);
    need(m_pEditWebPort, m_pLabelWebPort, device->listedWebPort() != 0);
    return empty;
}

QString SearchFrame::fillInLine(const QStringList& fields)
{
    // For fields A and B this gives the fill-in text, a space, "A, B" and CRLF.
    return TextTable::text(FillInText) + QLatin1Char(' ') + fields.join(QStringLiteral(", "))
        + QStringLiteral("\r\n");
}

bool SearchFrame::validateNetworkInput(
    const QString& ip, const QString& gateway, const QString& mask, const QString& dns1, const QString& dns2)
{
    // An empty field is named as one to fill in, not as one that is
    // invalid.
    QStringList empty;
    // Collects every message before showing one popup.
    QString text;
    const QString lineEnd = QStringLiteral("\r\n");
    const auto check = [&](const QString& value, const QLabel* label, bool valid, const QString& bad) {
        if (value.isEmpty())
            empty << label->text();
        else if (!valid)
            text += bad + lineEnd;
    };
    // Messages come in this order: IP, gateway, DNS, mask; empty fields, the ports included, are
    // gathered into one line placed first.
    check(ip, m_pLableIP, isValidIpAddress(ip), TextTable::text(BadIpText));
    check(gateway, m_pLabelGateway, isValidIpAddress(gateway), TextTable::text(BadGatewayText));
    QString badDns;
    const auto checkDns = [&](const IPLineEdit* edit, const QLabel* label, const QString& value) {
        // Hidden or disabled DNS fields (DHCP mode, or editions without DNS) are not checked.
        if (!edit->isVisibleTo(this) || !edit->isEnabled())
            return;
        if (value.isEmpty())
            empty << label->text();
        else if (!isValidIpAddress(value))
            badDns += label->text() + QLatin1Char(' ');
    };
    checkDns(m_pEditDNS1, m_pLabelDNS1, dns1);
    checkDns(m_pEditDNS2, m_pLabelDNS2, dns2);
    // One DNS message names every bad DNS field, for example "DNS1 DNS2 ".
    if (!badDns.isEmpty())
        text += TextTable::text(BadDnsText).arg(badDns) + lineEnd;
    check(mask, m_pLabelNetMask, isValidNetMask(mask), TextTable::text(BadMaskText));
    empty << emptyNeededPorts();
    if (!empty.isEmpty())
        text.prepend(fillInLine(empty));
    // For example, an empty DNS1 and an invalid mask give the fill-in line naming DNS1, followed
    // by the mask message.
    if (text.isEmpty())
        return true;
    vlclientmsgpopup::instance()->showMessage(text, kNoticeSeconds);
    return false;
}
