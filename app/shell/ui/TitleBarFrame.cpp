/*
 * Builds the frameless window's title bar in one of two forms. For the main window it holds logos,
 * menu buttons and the minimise, restore/maximise and close buttons, chosen by the edition's
 * EditionProfile::TitleBar; for a dialog it holds a centred title label and a close button. The
 * constructor creates widgets, then menus, then the layout, connections and texts, in that order,
 * because each step uses pointers the one before has set. The language, protocol and
 * search-protocol menus are checkable action lists read from and written back to GKAppSetting, and
 * a language or protocol change comes back as a custom event that rebuilds texts and actions.
 * Dragging and closing reach the window only as signals.
 */
#include "shell/ui/TitleBarFrame.h"

#include "shell/EditionTexts.h"
#include "shell/GKAppSetting.h"
#include "shell/TextTable.h"
#include "shell/edition/EditionProfile.h"
#include "shell/ui/BaseDialog.h"
#include "shell/ui/Dialogs.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/GKMessageBox.h"
#include "shell/ui/StyleSheet.h"
#include "shell/ui/WidgetUtilities.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{

// Language-table numbers.
enum : int {
    kTextProgramName = 0,
    kTextAbout = 7,
    kTextMinimize = 8,
    kTextClose = 9,
    kTextSearch = 10,
    kTextLanguage = 88,
    kTextAboutAlt16 = 126,
    kTextProtocol = 136,
    kTextMaximize = 164,
    kTextRestore = 165,
    kTextSettingsOk = 216,
    kTextProtocolSdk = 238,
    kTextProtocolWeb = 239,
    kTextAboutAlt57 = 295,
    kTextSearchWeb = 305,
    kTextSearchSdk = 306,
    kTextSettings = 312,
    kTextDefaultPassword = 313,
};

// Size of every button made with fixedSize set; buttons that carry a text (the button bar's) size
// by their text instead.
constexpr int kButtonWidth = 17;
constexpr int kButtonHeight = 16;
// Room kept free on both sides of a dialog title, so that a centred title
// never runs under the close button.
constexpr int kTitleSideRoom = 40;

const char kLogo[] = ":/icons/Resource/logo.png";
const char kLogoSub[] = ":/icons/Resource/logo_sub.png";

// Logos scale their picture to the label; the label keeps the picture's own
// size, so a tall bar never stretches a logo out of shape.
void setLogo(QLabel* label, const char* resource)
{
    const QPixmap picture { QLatin1String(resource) };
    label->setPixmap(picture);
    // A resource that fails to load gives a null picture, and the label then keeps whatever size
    // the layout gives it.
    if (!picture.isNull())
        label->setFixedSize(picture.size());
}

} // namespace

TitleBarFrame::TitleBarFrame(QWidget* parent, bool mainWindowMode)
    : QFrame(parent)
    , m_mainWindowMode(mainWindowMode)
{
    // Registers the resources the logos are loaded from; it must come before makeLogo loads any
    // picture.
    initShellResources();
    GKAppSetting* settings = GKAppSetting::instance();
    m_profile = &settings->profile();
    // In dialog mode this is true, but only createMainWidgets reads it.
    m_showLogo = !m_mainWindowMode || m_profile->titleBar.logo;
    setObjectName(QStringLiteral("TitleBarFrame"));
    setMouseTracking(true);

    // createMenus attaches menus to the buttons that createMainWidgets made, so these two calls
    // must stay in this order.
    if (m_mainWindowMode) {
        createMainWidgets();
        createMenus();
    } else {
        createTitleLabel();
    }
    m_closeButton = makeButton("closebutton");
    m_closeButton->setStyleSheet(QStringLiteral("color:black;"));
    buildLayout();
    // buildLayout chose m_languageLogo, so the logo for the current language can only be set after
    // it.
    updateLogo(settings->languageIndex());
    connectSignals();

    // retranslate also registers the bar with GKAppSetting for the change events that customEvent
    // handles.
    retranslate();
    if (m_mainWindowMode && m_profile->titleBar.buttonBar) {
        m_infoButton->setText(TextTable::text(kTextAbout));
        m_languageButton->setText(TextTable::text(kTextLanguage));
    }
    // Sets the starting pair. For example, after createMenus has set m_restoreState true, this
    // hides restore, shows maximise and leaves the state false.
    if (m_restoreButton && m_maxButton)
        OnRestore();
}

void TitleBarFrame::createMainWidgets()
{
    const EditionProfile::TitleBar& t = m_profile->titleBar;
    if (t.topLogo)
        m_topLogo = makeLogo(kLogoSub);
    if (m_showLogo)
        m_logo = makeLogo(kLogo);
    if (t.secondLogo)
        m_secondLogo = makeLogo(kLogoSub);

    // With the button bar the about button carries a text, so it is not held to the 17 by 16 icon
    // size.
    m_infoButton = makeButton(t.buttonBar ? "aboutbtn" : "aboutbutton", !t.buttonBar);
    m_minButton = makeButton("minbutton");
    // The button bar edition always gets the restore and maximise pair plus the language and
    // search buttons; other editions get the pair only with restoreAndMaximize.
    if (t.buttonBar) {
        m_restoreButton = makeButton("restorebutton");
        m_languageButton = makeButton("languagebutton", false);
        m_maxButton = makeButton("maxbutton");
        m_searchButton = makeButton("searchbutton", false);
    } else if (t.restoreAndMaximize) {
        m_restoreButton = makeButton("restorebutton");
        m_maxButton = makeButton("maxbutton");
    }
}

void TitleBarFrame::createMenus()
{
    const EditionProfile::TitleBar& t = m_profile->titleBar;
    m_infoMenu = new QMenu(this);
    if (t.languageEntry)
        m_languageEntry = new QAction(this);
    m_aboutEntry = new QAction(this);
    m_protocolEntry = new QAction(this);
    if (t.protocolEntryOffSearchPage)
        m_protocolEntry->setVisible(false); // the search page is current at start
    m_languageMenu = new QMenu(this);
    // In button bar mode the language menu hangs on m_languageButton instead (below).
    if (m_languageEntry && !t.buttonBar)
        m_languageEntry->setMenu(m_languageMenu);
    // m_searchProtoMenu stays null for editions without it, and later code tests it before use.
    if (t.searchProtocolMenu) {
        m_searchProtoMenu = new QMenu(this);
        buildSearchProtocolActions();
    }
    buildLanguageActions();
    m_protocolMenu = new QMenu(this);
    m_protocolEntry->setMenu(m_protocolMenu);
    buildProtocolActions();
    m_infoMenu->addAction(m_protocolEntry);

    // In button bar mode the info menu is attached to no button, and the language, settings and
    // about entries are never added to it; the about button opens the about window directly
    // (connectSignals).
    if (t.buttonBar) {
        m_languageButton->setMenu(m_languageMenu);
        m_languageButton->setArrowType(Qt::NoArrow);
        if (m_searchProtoMenu)
            m_searchButton->setMenu(m_searchProtoMenu);
        m_searchButton->setArrowType(Qt::NoArrow);
        m_restoreButton->hide();
        return;
    }
    if (m_languageEntry)
        m_infoMenu->addAction(m_languageEntry);
    // A settings entry only for editions that store a password; its target is ShowSettingsWindow.
    if (m_profile->storesPassword) {
        m_settingsEntry = new QAction(this);
        m_infoMenu->addAction(m_settingsEntry);
    }
    m_infoMenu->addAction(m_aboutEntry);
    m_infoMenu->setTitle(TextTable::text(kTextLanguage));
    m_infoButton->setMenu(m_infoMenu);
    m_infoButton->setArrowType(Qt::NoArrow);
    if (t.restoreAndMaximize)
        m_maxButton->hide();
    // True means the restore button is the one shown; OnRestore flips this on each toggle.
    m_restoreState = true;
    if (m_searchButton)
        m_searchButton->hide();
}

void TitleBarFrame::createTitleLabel()
{
    // The label is placed by placeTitleLabel rather than by a layout, so it stays centred on the
    // whole bar whatever room the buttons take.
    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("TitleLabel"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    QPalette palette = m_titleLabel->palette();
    // Green title text in every palette group, active and inactive alike.
    palette.setColor(QPalette::All, QPalette::WindowText, Qt::green);
    m_titleLabel->setPalette(palette);
}

void TitleBarFrame::buildLayout()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_topLogo) {
        auto* first = new QHBoxLayout;
        first->setContentsMargins(20, 20, 10, 0);
        first->addWidget(m_topLogo);
        first->addStretch(1);
        column->addLayout(first);
    }

    // The logo that follows the language is the first widget of the first
    // row, when that is a label (see updateLogo).
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 10, 0);
    bool rowStarted = false;
    QLabel* firstRowLabel = nullptr;
    // Records the first widget only when nothing, a stretch included, came before it; a stretch
    // first leaves firstRowLabel null.
    const auto addWidget = [&](QWidget* w) {
        if (!rowStarted)
            firstRowLabel = qobject_cast<QLabel*>(w);
        rowStarted = true;
        row->addWidget(w);
    };
    const auto addStretch = [&](int factor) {
        rowStarted = true;
        row->addStretch(factor);
    };
    if (m_mainWindowMode) {
        const EditionProfile::TitleBar& t = m_profile->titleBar;
        if (m_logo)
            addWidget(m_logo);
        if (t.stretchAfterLogo)
            addStretch(1);
        if (t.wideStretch > 0)
            addStretch(t.wideStretch);
        if (t.centredSecondLogo)
            addStretch(1);
        if (m_secondLogo)
            addWidget(m_secondLogo);
        // A centred second logo sits between two equal stretches, and the row then keeps 100
        // pixels after it and 20 between its items.
        if (t.centredSecondLogo) {
            addStretch(1);
            row->addSpacing(100);
            row->setSpacing(20);
        }
        if (t.stretchBeforeButtons)
            addStretch(1);
        if (t.buttonBar) {
            addWidget(m_languageButton);
            addWidget(m_searchButton);
        }
        addWidget(m_infoButton);
        addWidget(m_minButton);
        if (m_restoreButton && m_maxButton) {
            addWidget(m_restoreButton);
            addWidget(m_maxButton);
        }
    } else {
        addStretch(1);
    }
    // Both modes end the row with the close button.
    addWidget(m_closeButton);
    column->addLayout(row);
    // For example, with a top logo that logo follows the language; without one, m_logo does when
    // it opens the main row; a dialog's row starts with a stretch and gets none.
    m_languageLogo = m_topLogo ? m_topLogo : firstRowLabel;
}

void TitleBarFrame::connectSignals()
{
    if (m_mainWindowMode) {
        // Both buttons toggle the pair and also emit Restore for the window to act on; a null
        // button (an edition without the pair) is skipped.
        for (QToolButton* b : { m_restoreButton, m_maxButton }) {
            if (!b)
                continue;
            connect(b, &QToolButton::clicked, this, &TitleBarFrame::OnRestore);
            connect(b, &QToolButton::clicked, this, &TitleBarFrame::Restore);
        }
        // An emitted RestoreOrMax toggles the buttons only, without emitting Restore.
        connect(this, &TitleBarFrame::RestoreOrMax, this, &TitleBarFrame::OnRestore);
        if (m_profile->titleBar.buttonBar) {
            connect(m_infoButton, &QToolButton::clicked, this, &TitleBarFrame::ShowAboutWindow);
            connect(m_searchButton, &QToolButton::clicked, this, &TitleBarFrame::ShowSearchProtoWindow);
        } else {
            // Without the button bar the info button opens the info menu through OnBtnInfo; with
            // it, the button opens the about window.
            connect(m_infoButton, &QToolButton::clicked, this, &TitleBarFrame::OnBtnInfo);
        }
        if (m_languageButton)
            connect(m_languageButton, &QToolButton::clicked, this, &TitleBarFrame::OnBtnInfo);
        connect(m_aboutEntry, &QAction::triggered, this, &TitleBarFrame::ShowAboutWindow);
        connect(m_minButton, &QToolButton::clicked, this, &TitleBarFrame::MinReqest);
        // OnBtnInfo replaces these two menus and connects the new ones itself, since these
        // connections are lost with the deleted menus.
        connect(m_languageMenu, &QMenu::triggered, this, &TitleBarFrame::ChangeLanguage);
        connect(m_protocolMenu, &QMenu::triggered, this, &TitleBarFrame::ChangeProtocol);
        if (m_searchProtoMenu)
            connect(m_searchProtoMenu, &QMenu::triggered, this, &TitleBarFrame::ChangeSearchProto);
        if (m_settingsEntry)
            connect(m_settingsEntry, &QAction::triggered, this, &TitleBarFrame::ShowSettingsWindow);
    }
    connect(m_closeButton, &QToolButton::clicked, this, &TitleBarFrame::OnBtnClose);
}

TitleBarFrame::~TitleBarFrame()
{
    // Ends the registration that retranslate makes with GKAppSetting.
    GKAppSetting::instance()->removeEventReceiver(this);
}

QToolButton* TitleBarFrame::makeButton(const char* objectName, bool fixedSize)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(objectName));
    // NoFocus keeps a click on the bar from taking the keyboard focus away from the page's
    // widgets.
    button->setFocusPolicy(Qt::NoFocus);
    if (fixedSize)
        button->setFixedSize(kButtonWidth, kButtonHeight);
    return button;
}

QLabel* TitleBarFrame::makeLogo(const char* resource)
{
    auto* label = new QLabel(this);
    label->setScaledContents(true);
    setLogo(label, resource);
    // Tracks the mouse like the bar itself, even with no button held.
    label->setMouseTracking(true);
    return label;
}

void TitleBarFrame::setTitle(const QString& title)
{
    // Only a dialog's bar has a title label; on the main window's bar this does nothing.
    if (!m_titleLabel)
        return;
    m_titleLabel->setText(title);
    // A zero width in the profile leaves the label's minimum as it is.
    if (const int width = m_profile->titleBar.dialogTitleMinimumWidth)
        m_titleLabel->setMinimumWidth(width);
    // Placed again at once, since a new minimum width can change the label's geometry.
    placeTitleLabel();
}

void TitleBarFrame::setProtocolActionVisible(bool visible)
{
    // The entry exists only in main window mode; a dialog's bar ignores the call.
    if (m_protocolEntry)
        m_protocolEntry->setVisible(visible);
}

void TitleBarFrame::updateLogo(int languageIndex)
{
    if (!m_languageLogo)
        return;
    // For example, with subLogoForFirstLanguage set, language 0 shows the sub logo and language 1
    // the main logo; without the flag, every language shows the main logo.
    const bool sub = m_profile->titleBar.subLogoForFirstLanguage && languageIndex == 0;
    setLogo(m_languageLogo, sub ? kLogoSub : kLogo);
}

void TitleBarFrame::buildLanguageActions()
{
    GKAppSetting* settings = GKAppSetting::instance();
    // offered lists language file numbers in menu order, and textIds maps a file number to the
    // text number of its name.
    const QVector<int>& offered = settings->offeredLanguages();
    const QVector<int>& textIds = settings->languageTextIds();
    for (int position = 0; position < offered.size(); ++position) {
        const int file = offered.at(position);
        // A file number outside the table gets text number -1.
        const int textId = (file >= 0 && file < textIds.size()) ? textIds.at(file) : -1;
        auto* action = new QAction(TextTable::text(textId), this);
        // Each language's name in its own script's face.
        action->setFont(FontManager::withScript(font(), settings->offeredLanguageFile(position)));
        action->setCheckable(true);
        // Compares menu positions with the settings' language index, not file numbers.
        action->setChecked(position == settings->languageIndex());
        m_languageMenu->addAction(action);
        m_languageActions.append(action);
    }
}

void TitleBarFrame::buildProtocolActions()
{
    GKAppSetting* settings = GKAppSetting::instance();
    for (int value : settings->protocols()) {
        // Protocol value 0 is named with the web text, and any other value with the SDK text.
        auto* action = new QAction(TextTable::text(value == 0 ? kTextProtocolWeb : kTextProtocolSdk), this);
        action->setCheckable(true);
        // Checked when the value equals the current protocol; ChangeProtocol stores the action's
        // position in this list, not the value.
        action->setChecked(value == settings->protocol());
        m_protocolMenu->addAction(action);
        m_protocolActions.append(action);
    }
}

void TitleBarFrame::buildSearchProtocolActions()
{
    const bool first = GKAppSetting::instance()->searchProtocol() == 0;
    for (int textId : { kTextSearchWeb, kTextSearchSdk }) {
        auto* action = new QAction(TextTable::text(textId), this);
        action->setCheckable(true);
        m_searchProtoMenu->addAction(action);
        m_searchProtoActions.append(action);
    }
    // Exactly one action is checked: the first for search protocol 0, the second for any other
    // value.
    m_searchProtoActions.at(first ? 0 : 1)->setChecked(true);
}

void TitleBarFrame::retranslate()
{
    // Called from the constructor and from customEvent, and each call adds this bar as a receiver
    // of GKAppSetting's events.
    GKAppSetting::instance()->addEventReceiver(this);
    if (m_minButton)
        m_minButton->setToolTip(TextTable::text(kTextMinimize));
    m_closeButton->setToolTip(TextTable::text(kTextClose));
    // A dialog's bar has only these two tool tips; everything after this exists only in main
    // window mode.
    if (!m_mainWindowMode)
        return;
    // The frameless window has no title of its own on screen, but the task
    // bar shows it: in the new language too.
    window()->setWindowTitle(TextTable::text(kTextProgramName));
    m_protocolEntry->setText(TextTable::text(kTextProtocol));
    if (m_maxButton)
        m_maxButton->setToolTip(TextTable::text(kTextMaximize));
    if (m_restoreButton)
        m_restoreButton->setToolTip(TextTable::text(kTextRestore));
    if (m_profile->titleBar.buttonBar) {
        m_searchButton->setText(TextTable::text(kTextSearch));
        m_infoButton->setText(TextTable::text(kTextAbout));
        m_languageButton->setText(TextTable::text(kTextLanguage));
    } else {
        if (m_languageEntry)
            m_languageEntry->setText(TextTable::text(kTextLanguage));
        m_aboutEntry->setText(TextTable::text(kTextAbout));
        if (m_settingsEntry)
            m_settingsEntry->setText(TextTable::text(kTextSettings));
        m_infoMenu->setTitle(TextTable::text(kTextLanguage));
    }

    // The old actions may still be referred to by a menu that is closing
    // (a choice in the menu posts the change that lands here): they go later.
    for (QAction* a : qAsConst(m_languageActions)) {
        m_languageMenu->removeAction(a);
        a->deleteLater();
    }
    m_languageActions.clear();
    // Rebuilding instead of renaming also resets each check mark to what the settings now hold,
    // which a protocol change needs too.
    buildLanguageActions();
    for (QAction* a : qAsConst(m_protocolActions)) {
        m_protocolMenu->removeAction(a);
        a->deleteLater();
    }
    m_protocolActions.clear();
    buildProtocolActions();
    // Only editions with a search protocol menu have actions here; an empty list means that menu
    // was never made.
    if (!m_searchProtoActions.isEmpty()) {
        for (QAction* a : qAsConst(m_searchProtoActions)) {
            m_searchProtoMenu->removeAction(a);
            a->deleteLater();
        }
        m_searchProtoActions.clear();
        buildSearchProtocolActions();
    }
}

void TitleBarFrame::OnRestore()
{
    // Editions without the pair have nothing to toggle.
    if (!m_restoreButton || !m_maxButton)
        return;
    // For example, state true (restore shown) hides restore, shows maximise and becomes false; the
    // next call shows restore again and becomes true.
    if (m_restoreState) {
        m_restoreButton->hide();
        m_maxButton->show();
    } else {
        m_maxButton->hide();
        m_restoreButton->show();
    }
    m_restoreState = !m_restoreState;
}

void TitleBarFrame::ChangeLanguage(QAction* action)
{
    // Exclusive checking done by hand: the chosen action is checked and every other one unchecked.
    for (QAction* a : qAsConst(m_languageActions))
        a->setChecked(a == action);
    if (action)
        action->setChecked(true);
    const int position = m_languageActions.indexOf(action);
    // An action not in the list changes nothing beyond the check marks.
    if (position < 0)
        return;
    QFont font;
    // For example, an edition with thirdLanguageFont set gives the third offered language a plain
    // font of that family; every other position gets FontManager's font with that language's
    // script families.
    const QString third = m_profile->titleBar.thirdLanguageFont;
    if (!third.isEmpty() && position == 2)
        font.setFamily(third);
    else
        font = FontManager::instance()->font(GKAppSetting::instance()->offeredLanguageFile(position));
    // The application font and logo change before setLanguage, whose change event then rebuilds
    // the texts through retranslate.
    QApplication::setFont(font);
    updateLogo(position);
    GKAppSetting::instance()->setLanguage(position);
}

void TitleBarFrame::ChangeProtocol(QAction* action)
{
    for (QAction* a : qAsConst(m_protocolActions))
        a->setChecked(a == action);
    if (action)
        action->setChecked(true);
    const int position = m_protocolActions.indexOf(action);
    // The action's position in the menu is stored as the protocol number.
    if (position >= 0)
        GKAppSetting::instance()->setProtocol(position);
}

void TitleBarFrame::ChangeSearchProto(QAction* action)
{
    for (QAction* a : qAsConst(m_searchProtoActions))
        a->setChecked(a == action);
    if (action)
        action->setChecked(true);
    const int position = m_searchProtoActions.indexOf(action);
    // Position 0 or 1 is stored, following the order in which buildSearchProtocolActions made the
    // actions.
    if (position >= 0)
        GKAppSetting::instance()->setSearchProtocol(position);
}

void TitleBarFrame::OnBtnInfo()
{
    if (!m_mainWindowMode)
        return;
    if (m_profile->titleBar.buttonBar) {
        // In button bar mode the language button's menu opens, and the two button texts are set
        // again after it closes.
        m_languageButton->showMenu();
        m_languageButton->setText(TextTable::text(kTextLanguage));
        m_infoButton->setText(TextTable::text(kTextAbout));
        return;
    }
    // showMenu returns only once the menu has closed, so the rebuilding below never touches a menu
    // on screen.
    m_infoButton->showMenu();

    // Rebuild the submenus after every showing, and put the entries back in
    // their fixed order.
    m_infoMenu->removeAction(m_aboutEntry);
    if (m_languageEntry)
        m_infoMenu->removeAction(m_languageEntry);
    m_infoMenu->removeAction(m_protocolEntry);

    // The old menus are deleted later, because they may still be handling the event that closed
    // them; the actions are kept and moved to the new menus.
    m_protocolMenu->deleteLater();
    m_protocolMenu = new QMenu(this);
    // Each new menu needs its own triggered connection; the ones made in connectSignals go with
    // the old menus.
    connect(m_protocolMenu, &QMenu::triggered, this, &TitleBarFrame::ChangeProtocol);
    for (QAction* a : qAsConst(m_protocolActions))
        m_protocolMenu->addAction(a);
    m_languageMenu->deleteLater();
    m_languageMenu = new QMenu(this);
    connect(m_languageMenu, &QMenu::triggered, this, &TitleBarFrame::ChangeLanguage);
    for (QAction* a : qAsConst(m_languageActions))
        m_languageMenu->addAction(a);
    m_protocolEntry->setMenu(m_protocolMenu);
    if (m_languageEntry)
        m_languageEntry->setMenu(m_languageMenu);

    m_infoMenu->addAction(m_protocolEntry);
    if (m_languageEntry)
        m_infoMenu->addAction(m_languageEntry);
    if (m_settingsEntry)
        m_infoMenu->addAction(m_settingsEntry);
    m_infoMenu->addAction(m_aboutEntry);
}

void TitleBarFrame::ShowSearchProtoWindow()
{
    // Only the button bar edition has a search button with a menu to show.
    if (!m_searchButton || !m_profile->titleBar.buttonBar)
        return;
    m_searchButton->showMenu();
    m_searchButton->setText(TextTable::text(kTextSearch));
}

void TitleBarFrame::OnBtnClose()
{
    // The bar only reports a cancel; closing the window is left to whoever handles CloseRequest.
    emit CloseRequest(ResultCancel);
}

void TitleBarFrame::ShowAboutWindow()
{
    const EditionProfile::About& about = m_profile->about;
    auto* box = new GKMessageBox(
        EditionTexts::aboutText(m_profile->edition), this, GKMessageBox::NoButtons, GKMessageBox::AboutIcon);
    box->setObjectName(QStringLiteral("AboutBox"));
    box->setStyleSheet(QStringLiteral("border:none;"));
    {
        // The dialog exists only inside this block, and the box is deleted after the dialog is
        // gone.
        BaseDialog dialog(box, TextTable::text(about.titleText), this);
        dialog.setModal(true);
        // The border is the style sheet's (a variant of the About window):
        // the dialog's own grey border would cover it.
        dialog.setStyleSheet(QString());
        setStyleVariant(dialog.dialogFrame(), "aboutBorder", about.border);
        Dialogs::exec(dialog);
    }
    delete box;
}

void TitleBarFrame::ShowSettingsWindow()
{
    // m_passwordEditMaker builds the edit under the given parent; without it, no window opens.
    if (!m_passwordEditMaker) {
        qWarning("TitleBarFrame: the settings window has no password edit to show");
        return;
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("SettingsContent"));
    content->setMinimumSize(300, 120);
    auto* label = new QLabel(TextTable::text(kTextDefaultPassword), content);
    // The password every page's login edit starts with: it takes what they
    // take, and is stored as typed (the settings keep it as UTF-8).
    QLineEdit* edit = m_passwordEditMaker(content);
    edit->setObjectName(QStringLiteral("SettingsPasswordEdit"));
    auto* ok = new QPushButton(TextTable::text(kTextSettingsOk), content);
    ok->setObjectName(QStringLiteral("SettingsOkButton"));
    ok->setFixedSize(80, 25);
    ok->setStyleSheet(QStringLiteral(".QPushButton{ color: white; }"));

    auto* column = new QVBoxLayout(content);
    auto* first = new QHBoxLayout;
    first->addWidget(label);
    first->addWidget(edit);
    auto* second = new QHBoxLayout;
    second->addStretch(1);
    second->addWidget(ok);
    second->addStretch(1);
    column->addLayout(first);
    column->addLayout(second);

    {
        BaseDialog dialog(content, TextTable::text(kTextSettings), this);
        dialog.setModal(true);
        // The dialog is the connection's context, so the connection ends with the dialog; a
        // release stores the typed text and closes the dialog, and closing the dialog any other
        // way stores nothing.
        connect(ok, &QPushButton::released, &dialog, [edit, &dialog] {
            GKAppSetting::instance()->setPassword(edit->text());
            dialog.close();
        });
        Dialogs::exec(dialog);
    }
    // Deleting content also deletes its children, the label and the OK button among them.
    delete content;
}

void TitleBarFrame::customEvent(QEvent* event)
{
    // Both change events rebuild everything that retranslate builds; any other custom event is
    // dropped.
    if (event->type() == LanguageChangedEvent || event->type() == ProtocolChangedEvent)
        retranslate();
}

void TitleBarFrame::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts a drag, and the press position is kept in the bar's coordinates.
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_pressPosition = event->pos();
    }
    // Ignored, so the press also goes on to the parent widget.
    event->ignore();
}

void TitleBarFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    event->ignore();
}

void TitleBarFrame::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        // The window's corner, not the bar's: inside a dialog the bar sits
        // one pixel in, and the dialog would jump by that on the first move.
        const QPoint barInWindow = mapTo(window(), QPoint(0, 0));
        // For example, a press at (30,5) in a bar that sits at (1,1) in its dialog, with the mouse
        // now at (500,300) on screen, asks for the window's corner at (469,294).
        emit TitleMoveRequest(event->globalPos() - m_pressPosition - barInWindow);
    }
    event->ignore();
}

void TitleBarFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // Keeps a dialog's title centred whenever the bar's width changes.
    placeTitleLabel();
}

void TitleBarFrame::placeTitleLabel()
{
    // The title is in no layout; it spans the bar, centred, clear of the
    // close button.
    if (!m_titleLabel)
        return;
    // For example, a 400 pixel bar gives a 320 pixel label at x 40; with a minimum width of 360
    // the label is 360 pixels wide at x 20.
    const int width = qMax(m_titleLabel->minimumWidth(), this->width() - 2 * kTitleSideRoom);
    m_titleLabel->setGeometry((this->width() - width) / 2, 0, width, height());
}
