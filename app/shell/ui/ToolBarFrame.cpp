/*
 * Builds the main window's tool bar: a row of checkable page buttons in one exclusive group,
 * placed by a flow layout, beside a right-hand column with an optional auto-refresh check box, the
 * protocol combo and the filter edit and combo. Which buttons show, their order, widths, texts and
 * filter entries all come from ToolBarEditions for the edition read once from GKAppSetting at
 * construction. Button clicks become request signals. The protocol combo's index is mirrored into
 * m_protocolIndex, and the filter combo is refilled whenever the protocol or the page form
 * changes. retranslate runs at construction and again on each language or protocol event that
 * GKAppSetting posts to this bar.
 */
#include "shell/ui/ToolBarFrame.h"

#include "shell/GKAppSetting.h"
#include "shell/LanguageTables.h"
#include "shell/TextTable.h"
#include "shell/edition/EditionProfile.h"
#include "shell/ui/EditMarks.h"
#include "shell/ui/FlowLayout.h"
#include "shell/ui/HoverButton.h"
#include "shell/ui/HoverDialog.h"
#include "shell/ui/WidgetUtilities.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionButton>

// Outside any namespace: Q_INIT_RESOURCE names a global function.
static void initToolBarQrc()
{
    // Registers the toolbar resource file so that the ":/toolbar/icons/..." paths read by
    // toolBarIcon resolve; the constructor runs this before any icon is read.
    Q_INIT_RESOURCE(toolbar);
}

namespace
{

using B = ToolBarButton;
using ToolBarEditions::kButtonCount;

// Language-table numbers of the tool bar's own texts.
enum : int {
    kTextFilter = 14,
    kTextToolProtocol = 136,
    kTextNormalSearch = 137,
    kTextOnvifSearch = 138,
    kTextAutoRefresh = 262,
    // Compared in wideTexts with LanguageTables::displayTextId of the current language file; any
    // other value selects the wide button widths.
    kTextEnglish = 89,
};

// Logical icon edge. toolBarIcon also draws each icon at twice this size (32 px) for device pixel
// ratio 2, and createWidgets gives every button this icon size.
constexpr int kIconSize = 16;
// Icon colours; they match the text colours of style/30-toolbar.qss.
const QColor kIconColour(0x4b, 0x57, 0x66);
const QColor kIconCheckedColour(Qt::white);
const QColor kIconDisabledColour(0xa8, 0xb0, 0xba);
const QColor kIconCheckedDisabledColour(0xee, 0xf3, 0xfb);
const QColor kFilterIconColour(0x7a, 0x85, 0x94);

// Maps a button to the base name of its SVG drawing; Config and Hover share one drawing.
const char* iconName(B b)
{
    switch (b) {
    case B::Search:
        return "search";
    case B::Upgrade:
        return "upgrade";
    case B::Config:
    case B::Hover:
        return "config";
    case B::DeviceInfo:
        return "device-info";
    case B::ImportExport:
        return "import-export";
    case B::Password:
        return "password";
    case B::ExportExcel:
        return "workbook";
    case B::ExtranetSearch:
        return "ip-range";
    case B::Stream:
        return "stream";
    case B::OSD:
        return "osd";
    case B::Recovery:
        return "recovery";
    case B::InitialDevice:
        return "activate";
    case B::Reboot:
        return "reboot";
    case B::ChangeDevice:
        return "change-device";
    case B::Developer:
        return "developer";
    case B::AutoUpgrade:
        return "auto-upgrade";
    case B::VideoFormat:
        return "video-format";
    case B::None:
        break;
    }
    return "";
}

// SourceIn keeps each pixel's alpha from the drawing and replaces its colour with `colour`, so
// transparent areas stay transparent and the shape becomes one flat colour. The painter works on a
// copy, so `shape` is left unchanged for the next state.
QImage tinted(const QImage& shape, const QColor& colour)
{
    QImage image = shape;
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}

// The icons are one-colour drawings; each state gets its own colour here so
// that one drawing serves the plain, checked and disabled button. A null
// icon when the drawing cannot be read (no SVG image plug-in): the button
// then shows its text alone.
QIcon toolBarIcon(const QString& name, const QColor& normal, bool checkable)
{
    QIcon icon;
    // Two passes: 16×16 at ratio 1 and 32×32 at ratio 2, so that high-density screens get a sharp
    // pixmap. A failure in either pass drops the whole icon, not just one size.
    for (int scale : { 1, 2 }) {
        QImageReader reader(QStringLiteral(":/toolbar/icons/%1.svg").arg(name));
        reader.setScaledSize(QSize(kIconSize, kIconSize) * scale);
        const QImage read = reader.read();
        if (read.isNull())
            return QIcon();
        // The premultiplied ARGB format gives the image the alpha channel that the SourceIn fill
        // keeps.
        const QImage shape = read.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const auto add = [&](const QColor& colour, QIcon::Mode mode, QIcon::State state) {
            QPixmap pixmap = QPixmap::fromImage(tinted(shape, colour));
            // Marks the 32 px pixmap as covering 16 logical pixels, so both passes describe the
            // same icon size.
            pixmap.setDevicePixelRatio(scale);
            icon.addPixmap(pixmap, mode, state);
        };
        add(normal, QIcon::Normal, QIcon::Off);
        // Hover (Active) uses the plain colour, so the icon does not change colour under the
        // mouse.
        add(normal, QIcon::Active, QIcon::Off);
        add(kIconDisabledColour, QIcon::Disabled, QIcon::Off);
        // On-state pixmaps are made only for checkable buttons; the filter icon passes false and
        // gets only plain and disabled pixmaps.
        if (checkable) {
            add(kIconCheckedColour, QIcon::Normal, QIcon::On);
            add(kIconCheckedColour, QIcon::Active, QIcon::On);
            add(kIconCheckedDisabledColour, QIcon::Disabled, QIcon::On);
        }
    }
    return icon;
}

} // namespace

void ToolBarFrame::initResources()
{
    initToolBarQrc();
}

ToolBarFrame::ToolBarFrame(QWidget* parent)
    : QFrame(parent)
{
    initResources();
    // The edition is read once here; every ToolBarEditions lookup below uses this stored value.
    GKAppSetting* settings = GKAppSetting::instance();
    m_edition = settings->customerId();
    // A tool bar built after an earlier one was destroyed is readable again.
    GKAppSetting::ToolBarAccess(settings).setToolBarDestroyed(false);

    // The order matters. The layout needs the widgets to exist, and the connections must exist
    // before retranslate, because its first protocol fill lets signals through and that
    // announcement is what fills the filter combo for the first time.
    createWidgets();
    buildLayout();
    connectSignals();
    retranslate();
}

ToolBarFrame::~ToolBarFrame()
{
    // Search callbacks read the protocol combo from their own threads, under
    // this lock and only while the flag is false: set it before the combo goes.
    GKAppSetting* settings = GKAppSetting::instance();
    GKAppSetting::ToolBarAccess(settings).setToolBarDestroyed(true);
    // Stops GKAppSetting from posting language or protocol events to a destroyed bar.
    settings->removeEventReceiver(this);
}

void ToolBarFrame::createWidgets()
{
    // Exclusive: checking one button unchecks the others, which checkConfigButton and
    // CheckHoverBtnClicked rely on. Each button's group id is its enum value.
    m_pButtonGroup = new QButtonGroup(this);
    m_pButtonGroup->setExclusive(true);
    for (B b : ToolBarEditions::allButtons()) {
        QPushButton* button = nullptr;
        // Later methods dereference m_pBtnHover without a check, so allButtons must include Hover.
        if (b == B::Hover) {
            m_pBtnHover = new HoverButton(this);
            button = m_pBtnHover;
        } else {
            button = new QPushButton(this);
        }
        button->setObjectName(QStringLiteral("PageTabButton"));
        button->setCheckable(true);
        button->setIconSize(QSize(kIconSize, kIconSize));
        // A button hidden here never counts as active, since isActive tests visibility as well as
        // the checked state.
        button->setHidden(!ToolBarEditions::initiallyShown(m_edition, b));
        m_pButtonGroup->addButton(button, static_cast<int>(b));
        // Slots are indexed by enum value; button() guards the index range.
        m_buttons[static_cast<int>(b)] = button;
    }
    // The search page starts as the current page.
    QPushButton* search = button(B::Search);
    search->setChecked(true);
    m_currentButton = search;
    // Runs before any text is set; retranslate sizes the buttons again once their texts exist.
    applyButtonSizes();

    m_pFilterLabel = new QLabel(this);
    m_pFilterLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pFilterEdit = new QLineEdit(this);
    m_pFilterEdit->setFixedSize(100, 25);
    // Filters the tables; never sent to a device.
    EditMarks::markUnheld(m_pFilterEdit, EditMarks::Unheld::NotSent);
    const QIcon filterIcon = toolBarIcon(QStringLiteral("filter"), kFilterIconColour, false);
    // With a null icon no action is added, so the edit shows no empty leading space.
    if (!filterIcon.isNull())
        m_pFilterEdit->addAction(filterIcon, QLineEdit::LeadingPosition);
    m_pFilterCombo = new QComboBox(this);
    m_pFilterCombo->setFixedHeight(25);
    const EditionProfile::ToolBar& names = GKAppSetting::instance()->profile().toolBar;
    m_pFilterLabel->setObjectName(names.filterLabelName);
    m_pFilterEdit->setObjectName(names.filterEditName);
    m_pFilterCombo->setObjectName(names.filterComboName);

    m_pProtocolLabel = new QLabel(this);
    m_pProtocolLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_pProtocolCombo = new QComboBox(this);
    m_pProtocolCombo->setFixedHeight(25);
    // For editions without the combo it is only hidden: it is still filled, and m_protocolIndex
    // stays readable.
    setProtocolWidgetsVisible(ToolBarEditions::hasProtocolCombo(m_edition));

    // For other editions both pointers stay null; buildLayout, connectSignals, OnAutoRefresh and
    // retranslate check before using them.
    if (ToolBarEditions::hasAutoRefresh(m_edition)) {
        m_pAutoRefreshLabel = new QLabel(this);
        m_pAutoRefreshLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_pAutoRefreshBox = new QCheckBox(this);
        m_pAutoRefreshLabel->setBuddy(m_pAutoRefreshBox);
    }
}

void ToolBarFrame::buildLayout()
{
    m_pOuterLayout = new QHBoxLayout(this);
    m_pOuterLayout->setContentsMargins(0, 10, 0, 0);
    m_pOuterLayout->setSpacing(10);

    m_pFlowLayout = new FlowLayout(0, 10, 10);
    // Only buttons listed in flowOrder get a place in the row.
    for (B b : ToolBarEditions::flowOrder(m_edition))
        m_pFlowLayout->addWidget(button(b));

    m_pRightLayout = new QHBoxLayout();
    m_pRightLayout->setContentsMargins(0, 0, 0, 0);
    m_pRightLayout->setSpacing(6);
    if (m_pAutoRefreshLabel) {
        m_pRightLayout->addWidget(m_pAutoRefreshLabel);
        m_pRightLayout->addWidget(m_pAutoRefreshBox);
        m_pRightLayout->addSpacing(10);
    }
    m_pRightLayout->addWidget(m_pProtocolLabel);
    m_pRightLayout->addWidget(m_pProtocolCombo);
    m_pRightLayout->addSpacing(10);
    m_pRightLayout->addWidget(m_pFilterLabel);
    m_pRightLayout->addWidget(m_pFilterEdit);
    m_pRightLayout->addWidget(m_pFilterCombo);
    // As high as one row of buttons and kept at the top: the filter stays
    // level with the first row when the buttons wrap.
    m_pRightLayout->addStrut(ToolBarEditions::kButtonHeight);

    // Stretch 1 gives the buttons all spare width; the right column keeps its natural width.
    m_pOuterLayout->addLayout(m_pFlowLayout, 1);
    m_pOuterLayout->addLayout(m_pRightLayout, 0);
    m_pOuterLayout->setAlignment(m_pRightLayout, Qt::AlignTop);
}

void ToolBarFrame::connectSignals()
{
    // Hover and None have no request signal, so their clicks connect to nothing here.
    for (B b : ToolBarEditions::allButtons()) {
        if (const RequestSignal request = requestSignal(b))
            connect(button(b), &QPushButton::clicked, this, request);
    }

    // Filter changes are forwarded signal to signal, with no state kept in the bar.
    connect(m_pFilterCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ToolBarFrame::FilterIndexChangedRequest);
    connect(m_pFilterEdit, &QLineEdit::textChanged, this, &ToolBarFrame::FilterTextChangedRequest);
    // Mirrored first, for readers on other threads and for everything below.
    connect(m_pProtocolCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        [this](int index) { m_protocolIndex.store(index); });
    // The filter entries follow the protocol before anyone is told of the
    // change, so that a listener asking filterColumn() gets the new column.
    connect(m_pProtocolCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ToolBarFrame::FilterItemChangedRequest);
    // Qt calls these three in connection order, so m_protocolIndex and the filter entries are
    // already current when ProtocolIndexChangedRequest reaches its listeners.
    connect(m_pProtocolCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ToolBarFrame::ProtocolIndexChangedRequest);

    // The hover button's click only opens its pop-up, and only when the click has left it checked.
    connect(m_pBtnHover, &QPushButton::clicked, this, &ToolBarFrame::ShowExtraButton);
    connect(m_pBtnHover, &HoverButton::ClickHoverFirstRequest, this, &ToolBarFrame::OnClickHoverFirstRequest);
    connect(
        m_pBtnHover, &HoverButton::ClickHoverSecondRequest, this, &ToolBarFrame::OnClickHoverSecondRequest);
    connect(m_pBtnHover, &HoverButton::ClickHoverThirdRequest, this, &ToolBarFrame::OnClickHoverThirdRequest);
    connect(m_pBtnHover, &HoverButton::HoverHasClickedBtn, this, &ToolBarFrame::CheckHoverBtnClicked);
    // Every group button's click arrives here, including the hover button's.
    connect(m_pButtonGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
        &ToolBarFrame::CheckCurrentButton);
    if (m_pAutoRefreshBox)
        connect(m_pAutoRefreshBox, &QCheckBox::clicked, this, &ToolBarFrame::OnAutoRefresh);
}

// Returns a pointer to the matching member signal, or null for buttons that raise no request of
// their own.
ToolBarFrame::RequestSignal ToolBarFrame::requestSignal(ToolBarButton button)
{
    switch (button) {
    case B::Search:
        return &ToolBarFrame::SearchRequest;
    case B::Upgrade:
        return &ToolBarFrame::UpgradeRequest;
    case B::Config:
        return &ToolBarFrame::ConfigRequest;
    case B::DeviceInfo:
        return &ToolBarFrame::DeviceInfoRequest;
    case B::ImportExport:
        return &ToolBarFrame::ImportExportRequest;
    case B::Password:
        return &ToolBarFrame::ChangePasswordRequest;
    case B::ExportExcel:
        return &ToolBarFrame::ExportExcelRequest;
    case B::ExtranetSearch:
        return &ToolBarFrame::ExtranetSearchRequest;
    case B::Stream:
        return &ToolBarFrame::StreamConfigRequest;
    case B::OSD:
        return &ToolBarFrame::OSDConfigRequest;
    case B::Recovery:
        return &ToolBarFrame::RecoveryDeviceRequest;
    case B::InitialDevice:
        return &ToolBarFrame::InitialDeviceRequest;
    case B::Reboot:
        return &ToolBarFrame::RebootDeviceRequest;
    case B::ChangeDevice:
        return &ToolBarFrame::ChangeDeviceRequest;
    case B::Developer:
        return &ToolBarFrame::DeveloperPageRequest;
    case B::AutoUpgrade:
        return &ToolBarFrame::AutoUpgradePageRequest;
    case B::VideoFormat:
        return &ToolBarFrame::VideoFormatRequest;
    case B::Hover: // opens its pop-up; its choices raise the hover requests
    case B::None:
        break;
    }
    return nullptr;
}

QPushButton* ToolBarFrame::button(ToolBarButton which) const
{
    const int i = static_cast<int>(which);
    // Any value outside 0..kButtonCount-1 gives null instead of reading past m_buttons.
    return i >= 0 && i < kButtonCount ? m_buttons[i] : nullptr;
}

bool ToolBarFrame::isActive(ToolBarButton which) const
{
    const QPushButton* b = button(which);
    // isVisibleTo(this) asks whether the button would show with the bar, so the answer is right
    // even before the window is shown.
    return b && b->isVisibleTo(this) && b->isChecked();
}

ToolBarButton ToolBarFrame::activeButton() const
{
    // The group is exclusive, so at most one button is checked. None is returned when nothing is
    // checked or the checked button is hidden.
    for (B b : ToolBarEditions::allButtons()) {
        if (isActive(b))
            return b;
    }
    return B::None;
}

// The page the active button stands for; the hover button stands for the
// page of its pop-up's checked choice.
ToolBarButton ToolBarFrame::pageOfActiveButton() const
{
    const B active = activeButton();
    if (active != B::Hover)
        return active;
    // For example, if the pop-up's checked choice maps to Stream, the filter behaves as on the
    // stream page.
    return ToolBarEditions::hoverChoice(m_pBtnHover->popup()->choiceIndex());
}

QString ToolBarFrame::filterText() const
{
    return m_pFilterEdit->text();
}

void ToolBarFrame::setProtocolWidgetsVisible(bool visible)
{
    m_pProtocolLabel->setVisible(visible);
    m_pProtocolCombo->setVisible(visible);
}

void ToolBarFrame::setButtonsEnabled(bool enabled)
{
    // Hidden buttons are included. The auto-refresh box is left as it is.
    for (QPushButton* b : m_buttons)
        b->setEnabled(enabled);
    m_pFilterEdit->setEnabled(enabled);
    m_pFilterCombo->setEnabled(enabled);
    m_pProtocolCombo->setEnabled(enabled);
}

int ToolBarFrame::filterColumn() const
{
    // An empty filter combo passes index -1 through.
    return ToolBarEditions::filterColumn(m_edition, pageOfActiveButton(), m_pFilterCombo->currentIndex());
}

void ToolBarFrame::fillFilterCombo(bool streamForm)
{
    // Blocked so that clearing and refilling emit no intermediate index. Before the protocol
    // combo's first fill its index is -1, which is clamped to the first protocol.
    const QSignalBlocker blocker(m_pFilterCombo);
    m_pFilterCombo->clear();
    const int protocol = qMax(m_pProtocolCombo->currentIndex(), 0);
    for (int id : ToolBarEditions::filterEntries(m_edition, streamForm, protocol))
        m_pFilterCombo->addItem(TextTable::text(id));
}

void ToolBarFrame::refillFilterCombo(bool streamForm)
{
    // The normal form takes FilterItemChangedRequest's path. The stream form does the same with
    // the stream entries: refill, index 0, one announcement.
    if (!streamForm) {
        FilterItemChangedRequest();
        return;
    }
    fillFilterCombo(true);
    {
        const QSignalBlocker blocker(m_pFilterCombo);
        m_pFilterCombo->setCurrentIndex(0);
    }
    emit FilterIndexChangedRequest();
}

void ToolBarFrame::FilterItemChangedRequest()
{
    // Filled with signals blocked and announced once: an emptied combo in
    // between would hand the pages a column that does not exist.
    fillFilterCombo(false);
    {
        const QSignalBlocker blocker(m_pFilterCombo);
        m_pFilterCombo->setCurrentIndex(0);
    }
    emit FilterIndexChangedRequest();
}

void ToolBarFrame::applyProtocolVisibility(bool normalProtocol)
{
    // alwaysHidden is applied after normalOnly, so a button listed in both ends up hidden whatever
    // the protocol.
    const ToolBarEditions::ProtocolRule rule = ToolBarEditions::protocolRule(m_edition);
    for (B b : rule.normalOnly)
        button(b)->setVisible(normalProtocol);
    for (B b : rule.alwaysHidden)
        button(b)->setVisible(false);
}

void ToolBarFrame::checkConfigButton()
{
    // setChecked emits no clicked signal, so CheckCurrentButton does not run. That is why the
    // current button and the pop-up choices are updated by hand, and the search-page flag is left
    // untouched.
    button(B::Config)->setChecked(true);
    m_currentButton = button(B::Config);
    m_pBtnHover->resetChoices(false);
}

void ToolBarFrame::checkHoverButton()
{
    m_pBtnHover->setChecked(true);
    // Restores the pop-up's choice and leaves m_currentButton as it was.
    m_pBtnHover->restoreChoice(false);
}

void ToolBarFrame::CheckCurrentButton(QAbstractButton* b)
{
    GKAppSetting* settings = GKAppSetting::instance();
    const bool search = b == button(B::Search);
    // Emits true on every page but search, the hover button included.
    if (settings->profile().titleBar.protocolEntryOffSearchPage)
        emit HideProtocolBtn(!search);
    if (b == m_pBtnHover)
        return; // the page changes only when a pop-up choice is made
    // Leaving for another page clears the hover pop-up's choices.
    settings->setOnSearchPage(search);
    m_currentButton = b;
    m_pBtnHover->resetChoices(false);
}

void ToolBarFrame::CheckHoverBtnClicked(bool chosen)
{
    // A pop-up choice was made: the hover button becomes the current page, which is never the
    // search page.
    if (chosen) {
        m_currentButton = m_pBtnHover;
        GKAppSetting::instance()->setOnSearchPage(false);
        return;
    }
    // No choice was made: the button that was current before gets its check back.
    if (m_currentButton && m_currentButton != m_pBtnHover) {
        m_currentButton->setChecked(true); // unchecks the hover button: the group is exclusive
        m_pBtnHover->setChecked(false);
    }
}

void ToolBarFrame::ShowExtraButton()
{
    if (m_pBtnHover && m_pBtnHover->isChecked())
        m_pBtnHover->showPopup();
}

// The argument is ignored; the box's own check state decides.
void ToolBarFrame::OnAutoRefresh(bool)
{
    if (!ToolBarEditions::hasAutoRefresh(m_edition) || !m_pAutoRefreshBox)
        return;
    GKAppSetting* settings = GKAppSetting::instance();
    if (m_pAutoRefreshBox->checkState() == Qt::Checked)
        settings->startAutoRefresh();
    else
        settings->stopAutoRefresh();
}

// Both events lead to a full rebuild of texts, sizes, icons and combos.
void ToolBarFrame::customEvent(QEvent* event)
{
    if (event->type() == LanguageChangedEvent || event->type() == ProtocolChangedEvent)
        retranslate();
}

bool ToolBarFrame::wideTexts() const
{
    const QString file = GKAppSetting::instance()->currentLanguageFile();
    // With no language file the narrow widths are used.
    return !file.isEmpty() && LanguageTables::displayTextId(file) != kTextEnglish;
}

// Each button gets its edition's minimum and maximum width, widened by any shortfall. For example,
// with maximum 90, a content room of 74 and a text advance of 86, missing is 12 and the maximum
// becomes 102.
void ToolBarFrame::applyButtonSizes()
{
    const bool wide = wideTexts();
    for (B b : ToolBarEditions::allButtons()) {
        const ToolBarEditions::ButtonWidth w = ToolBarEditions::buttonWidth(m_edition, wide, b);
        QPushButton* pb = button(b);
        // A text wider than the room of the row's widest button (a long
        // word of some language) widens its button rather than being cut.
        pb->ensurePolished();
        QStyleOptionButton option;
        option.initFrom(pb);
        option.rect = QRect(0, 0, w.maximum, ToolBarEditions::kButtonHeight);
        option.text = pb->text();
        const int room = pb->style()->subElementRect(QStyle::SE_PushButtonContents, &option, pb).width();
        const int missing = pb->fontMetrics().horizontalAdvance(pb->text()) - room;
        pb->setMinimumSize(w.minimum, ToolBarEditions::kButtonHeight);
        pb->setMaximumSize(w.maximum + qMax(0, missing), ToolBarEditions::kButtonHeight);
    }
}

// Icons only when every button of the row keeps its whole text beside one:
// one button without an icon among others would look broken, and a cut text
// is worse than no icon.
void ToolBarFrame::updateIcons()
{
    // Must run after applyButtonSizes, because it compares each size hint with the maximum width
    // set there. The icons are cleared again if any icon fails to read or any laid-out button
    // would overflow.
    bool fit = true;
    for (B b : ToolBarEditions::allButtons()) {
        QPushButton* pb = button(b);
        pb->setIcon(toolBarIcon(QLatin1String(iconName(b)), kIconColour, true));
        if (pb->icon().isNull())
            fit = false;
    }
    for (B b : ToolBarEditions::flowOrder(m_edition)) {
        QPushButton* pb = button(b);
        pb->ensurePolished();
        if (pb->sizeHint().width() > pb->maximumWidth())
            fit = false;
    }
    if (!fit) {
        for (QPushButton* pb : m_buttons)
            pb->setIcon(QIcon());
    }
}

void ToolBarFrame::retranslate()
{
    GKAppSetting* settings = GKAppSetting::instance();
    // Registration happens on every call, the first one included, which is how the bar starts
    // receiving the events that customEvent handles.
    settings->addEventReceiver(this);

    // Buttons.
    for (B b : ToolBarEditions::allButtons()) {
        const ToolBarEditions::ButtonTexts ids = ToolBarEditions::buttonTexts(m_edition, b);
        QPushButton* pb = button(b);
        pb->setText(TextTable::text(ids.text));
        pb->setToolTip(TextTable::text(ids.toolTip));
        // The bold variant is only ever set, never cleared here.
        if (ToolBarEditions::boldButton(m_edition, b))
            setStyleVariant(pb, "boldText", true);
    }
    // The pop-up's texts are set before the sizes are taken.
    m_pBtnHover->popup()->retranslate();
    applyButtonSizes();
    updateIcons();

    // Filter: keep the chosen entry.
    m_pFilterLabel->setText(TextTable::text(kTextFilter));
    const int p = m_pFilterCombo->currentIndex();
    {
        QSignalBlocker blocker(m_pFilterCombo);
        // While nothing is chosen yet (p is -1, as on the first call), signals are let through.
        // Otherwise the refill stays silent and p is kept, clamped to the new count: p = 5 with 3
        // entries gives 2.
        if (p < 0)
            blocker.unblock();
        // The stream entries are used when the page of the active button, or of the hover choice,
        // is Stream.
        fillFilterCombo(pageOfActiveButton() == B::Stream);
        m_pFilterCombo->setCurrentIndex(qBound(0, p, m_pFilterCombo->count() - 1));
    }

    // Protocol: keep the chosen entry. The very first fill announces index 0,
    // which refills the filter combo for the normal search.
    m_pProtocolLabel->setText(TextTable::text(kTextToolProtocol));
    const int q = m_pProtocolCombo->currentIndex();
    {
        QSignalBlocker blocker(m_pProtocolCombo);
        if (q < 0)
            blocker.unblock();
        m_pProtocolCombo->clear();
        m_pProtocolCombo->addItem(TextTable::text(kTextNormalSearch));
        m_pProtocolCombo->addItem(TextTable::text(kTextOnvifSearch));
        m_pProtocolCombo->setCurrentIndex(qMax(q, 0));
    }
    // Mirrored by hand, because a blocked combo does not run the mirroring lambda.
    m_protocolIndex.store(m_pProtocolCombo->currentIndex());

    if (m_pAutoRefreshLabel)
        m_pAutoRefreshLabel->setText(TextTable::text(kTextAutoRefresh));

    // Combo widths: the widest entry of any form, so that the filter does not
    // change width (and shift its neighbours) from page to page.
    m_pProtocolCombo->ensurePolished();
    m_pFilterCombo->ensurePolished();
    // fitComboBoxWidth sizes each combo first; the filter combo may then be widened, never
    // narrowed.
    fitComboBoxWidth(m_pProtocolCombo);
    fitComboBoxWidth(m_pFilterCombo);
    const QFontMetrics metrics(m_pFilterCombo->font());
    int widest = 0;
    // Covers both forms at the first protocol. With a widest entry of 120 px the combo is fixed at
    // 160 unless its minimum width is already 160 or more.
    for (bool stream : { false, true }) {
        for (int id : ToolBarEditions::filterEntries(m_edition, stream, 0))
            widest = qMax(widest, metrics.horizontalAdvance(TextTable::text(id)));
    }
    if (widest + 40 > m_pFilterCombo->minimumWidth())
        m_pFilterCombo->setFixedWidth(widest + 40);
}
