// The title bar in both modes, its menus and choices, and the settings and
// About windows.
#include "AppStyleSheet.h"
#include "DialogAnswers.h"
#include "QtPrinters.h"
#include "ShellTestEnv.h"
#include "shell/EditionTexts.h"
#include "shell/TextTable.h"
#include "shell/ui/GKMessageBox.h"
#include "shell/ui/TitleBarFrame.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <vector>

namespace test_titlebar
{

namespace
{

// Builds test-environment options that differ from the defaults only in the edition number, so
// each case can set up a settings environment for one edition.
ShellTestEnv::Options edition(int e)
{
    ShellTestEnv::Options o;
    o.edition = e;
    return o;
}

void deliverPostedEvents()
{
    // A null receiver and event type 0 deliver every posted event to every object, except deferred
    // deletions. Work the bar posts for itself, such as rebuilt menus or check marks, takes effect
    // only after this call.
    QCoreApplication::sendPostedEvents(nullptr, 0);
}

// Names each info-menu action by comparing its pointer with the bar's entry accessors. An action
// that matches none becomes "?", so a list comparison catches both a wrong order and a stray
// entry.
QStringList entryOrder(const TitleBarFrame& bar)
{
    QStringList names;
    for (QAction* a : bar.infoMenu()->actions()) {
        if (a == bar.protocolEntry())
            names << QStringLiteral("protocol");
        else if (a == bar.languageEntry())
            names << QStringLiteral("language");
        else if (a == bar.settingsEntry())
            names << QStringLiteral("settings");
        else if (a == bar.aboutEntry())
            names << QStringLiteral("about");
        else
            names << QStringLiteral("?");
    }
    return names;
}

// Opens the information menu as a click on its button does, and closes it
// again once it is up.
void showAndCloseInfoMenu(TitleBarFrame& bar)
{
    // Set by the timer callback only when it finds and closes a pop-up, so it tells whether the
    // menu ever became the active pop-up.
    bool closed = false;
    QTimer closer;
    // The timer can only fire while an event loop runs inside OnBtnInfo, as a pop-up menu's exec
    // does. Every 20 ms it looks for the open pop-up, and closing it ends that loop.
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            closed = true;
        }
    });
    closer.start();
    // Blocks until the menu closes. If the call returns without opening a pop-up, the timer never
    // fired and the expectation below fails.
    bar.OnBtnInfo();
    // Stopped at once so the timer cannot close a later pop-up, such as a dialog the next step
    // opens.
    closer.stop();
    EXPECT_TRUE(closed) << "the menu did not open";
}

QImage picture(const char* resource)
{
    // Converts to QImage so that comparing logos checks pixels, not pixmap handles. A missing
    // resource gives a null image.
    return QPixmap(QLatin1String(resource)).toImage();
}

// Counts the LanguageChangedEvent custom events it receives, once registered as an event receiver
// of the settings.
class EventCounter : public QObject
{
public:
    int language = 0;

protected:
    void customEvent(QEvent* e) override
    {
        if (e->type() == LanguageChangedEvent)
            ++language;
    }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // Returns an empty array when the file cannot be opened, so a later contains() check fails
    // instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(TitleBarDialogMode, OnlyATitleAndACloseButton)
{
    ShellTestEnv env;
    // The second argument false builds the dialog form of the bar, which has only a title label
    // and a close button, with no menus.
    TitleBarFrame bar(nullptr, false);
    EXPECT_EQ(bar.objectName(), QStringLiteral("TitleBarFrame"));
    EXPECT_TRUE(bar.hasMouseTracking());
    ASSERT_NE(bar.closeButton(), nullptr);
    ASSERT_NE(bar.titleLabel(), nullptr);
    EXPECT_EQ(bar.closeButton()->objectName(), QStringLiteral("closebutton"));
    EXPECT_EQ(bar.closeButton()->size(), QSize(17, 16));
    EXPECT_EQ(bar.closeButton()->styleSheet(), QStringLiteral("color:black;"));
    EXPECT_EQ(bar.closeButton()->toolTip(), TextTable::text(9));
    // Exactly one tool button and one label: the close button and the title, with nothing hidden
    // beside them.
    EXPECT_EQ(bar.findChildren<QToolButton*>().size(), 1);
    EXPECT_EQ(bar.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(bar.infoMenu(), nullptr);
    EXPECT_EQ(bar.infoButton(), nullptr);
    EXPECT_EQ(bar.titleLabel()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(bar.titleLabel()->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::green));

    bar.setTitle(QStringLiteral("Notice"));
    EXPECT_EQ(bar.titleLabel()->text(), QStringLiteral("Notice"));
    // For the default edition 0, setting a title gives the label a minimum width of 150.
    // TitleWidthByEdition lists the other widths.
    EXPECT_EQ(bar.titleLabel()->minimumWidth(), 150);

    QSignalSpy close(&bar, &TitleBarFrame::CloseRequest);
    QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
    ASSERT_EQ(close.size(), 1);
    // The close button reports -1 as the argument of its CloseRequest.
    EXPECT_EQ(close.at(0).at(0).toInt(), -1);
}

TEST(TitleBarDialogMode, TitleWidthByEdition)
{
    const struct {
        int edition;
        int width;
    } cases[] = { { 16, 120 }, { 0, 150 }, { 42, 150 }, { 63, 150 }, { 57, 240 }, { 60, 240 }, { 5, 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition);
        // A fresh environment for each case, so that the edition is read when this bar is built.
        ShellTestEnv env(edition(c.edition));
        TitleBarFrame bar(nullptr, false);
        bar.setTitle(QStringLiteral("t"));
        EXPECT_EQ(bar.titleLabel()->minimumWidth(), c.width);
    }
}

TEST(TitleBarDialogMode, SetTitleDoesNothingInMainMode)
{
    ShellTestEnv env;
    TitleBarFrame bar(nullptr, true);
    bar.setTitle(QStringLiteral("ignored"));
    // In main mode there is no title label, so setTitle has nothing to write to.
    EXPECT_EQ(bar.titleLabel(), nullptr);
}

TEST(TitleBarMainMode, ButtonsMenusAndTheirOrder)
{
    ShellTestEnv env;
    TitleBarFrame bar(nullptr, true);
    ASSERT_NE(bar.infoButton(), nullptr);
    EXPECT_EQ(bar.infoButton()->objectName(), QStringLiteral("aboutbutton"));
    EXPECT_EQ(bar.infoButton()->size(), QSize(17, 16));
    EXPECT_EQ(bar.minimizeButton()->objectName(), QStringLiteral("minbutton"));
    EXPECT_EQ(bar.minimizeButton()->size(), QSize(17, 16));
    EXPECT_EQ(bar.minimizeButton()->toolTip(), TextTable::text(8));
    EXPECT_EQ(bar.restoreButton(), nullptr);
    EXPECT_EQ(bar.maximizeButton(), nullptr);
    EXPECT_EQ(bar.languageButton(), nullptr);
    EXPECT_EQ(bar.searchProtocolButton(), nullptr);
    EXPECT_EQ(bar.topLogoLabel(), nullptr);
    ASSERT_NE(bar.logoLabel(), nullptr);
    EXPECT_EQ(bar.secondLogoLabel(), nullptr);
    EXPECT_TRUE(bar.logoLabel()->hasScaledContents());
    // Compared pixel by pixel with the resource, so the bar must load exactly the main logo file
    // for edition 0.
    EXPECT_EQ(bar.logoLabel()->pixmap(Qt::ReturnByValue).toImage(), picture(":/icons/Resource/logo.png"));
    EXPECT_EQ(bar.infoButton()->menu(), bar.infoMenu());
    EXPECT_EQ(bar.infoButton()->arrowType(), Qt::NoArrow);

    // Edition 0 has no settings entry, so the menu holds three entries: protocol, language and
    // about.
    EXPECT_EQ(entryOrder(bar), QStringList({ "protocol", "language", "about" }));
    EXPECT_EQ(bar.protocolEntry()->text(), TextTable::text(136));
    EXPECT_EQ(bar.languageEntry()->text(), TextTable::text(88));
    EXPECT_EQ(bar.aboutEntry()->text(), TextTable::text(7));
    EXPECT_EQ(bar.languageEntry()->menu(), bar.languageMenu());
    EXPECT_EQ(bar.protocolEntry()->menu(), bar.protocolMenu());

    // Shown once (and again), the menu keeps its entries in the fixed order
    // with fresh submenus that still hold the same choices.
    for (int round = 0; round < 2; ++round) {
        showAndCloseInfoMenu(bar);
        deliverPostedEvents();
        EXPECT_EQ(entryOrder(bar), QStringList({ "protocol", "language", "about" }));
        EXPECT_EQ(bar.languageEntry()->menu(), bar.languageMenu());
        EXPECT_EQ(bar.protocolEntry()->menu(), bar.protocolMenu());
        // The bar's stored action lists must equal the submenus' own action lists after each
        // showing, so that code using languageActions() acts on the visible choices.
        EXPECT_EQ(bar.languageMenu()->actions(), bar.languageActions());
        EXPECT_EQ(bar.protocolMenu()->actions(), bar.protocolActions());
    }
}

TEST(TitleBarMainMode, Edition65HasTheSettingsEntryAndEdition51NoLanguageEntry)
{
    {
        ShellTestEnv env(edition(65));
        TitleBarFrame bar(nullptr, true);
        // Edition 65 adds the settings entry between language and about, and keeps it there after
        // the menu has been shown.
        EXPECT_EQ(entryOrder(bar), QStringList({ "protocol", "language", "settings", "about" }));
        EXPECT_EQ(bar.settingsEntry()->text(), TextTable::text(312));
        showAndCloseInfoMenu(bar);
        EXPECT_EQ(entryOrder(bar), QStringList({ "protocol", "language", "settings", "about" }));
    }
    {
        ShellTestEnv env(edition(51));
        TitleBarFrame bar(nullptr, true);
        // Edition 51 builds neither a language entry nor a settings entry, and showing the menu
        // does not add them.
        EXPECT_EQ(bar.languageEntry(), nullptr);
        EXPECT_EQ(bar.settingsEntry(), nullptr);
        EXPECT_EQ(entryOrder(bar), QStringList({ "protocol", "about" }));
        showAndCloseInfoMenu(bar);
        EXPECT_EQ(entryOrder(bar), QStringList({ "protocol", "about" }));
    }
}

TEST(TitleBarMainMode, LanguageAndProtocolChoices)
{
    ShellTestEnv env; // edition 0: English and Simplified Chinese, protocols 0 and 1
    TitleBarFrame bar(nullptr, true);
    ASSERT_EQ(bar.languageActions().size(), 2);
    EXPECT_EQ(bar.languageActions().at(0)->text(), TextTable::text(89));
    EXPECT_EQ(bar.languageActions().at(1)->text(), TextTable::text(93));
    EXPECT_TRUE(bar.languageActions().at(0)->isChecked());
    EXPECT_FALSE(bar.languageActions().at(1)->isChecked());
    ASSERT_EQ(bar.protocolActions().size(), 2);
    EXPECT_EQ(bar.protocolActions().at(0)->text(), TextTable::text(239));
    EXPECT_EQ(bar.protocolActions().at(1)->text(), TextTable::text(238));
    EXPECT_TRUE(bar.protocolActions().at(0)->isChecked());

    // Choosing protocol action 1 updates the settings at once and writes curpro="1" into the
    // configuration file. The check marks are asserted only after posted events are delivered.
    bar.ChangeProtocol(bar.protocolActions().at(1));
    EXPECT_EQ(env.settings()->protocol(), 1);
    EXPECT_TRUE(readAll(env.settings()->configFilePath()).contains("curpro=\"1\""));
    deliverPostedEvents();
    EXPECT_TRUE(bar.protocolActions().at(1)->isChecked());
    EXPECT_FALSE(bar.protocolActions().at(0)->isChecked());

    bar.ChangeLanguage(bar.languageActions().at(1));
    EXPECT_EQ(env.settings()->languageIndex(), 1);
    deliverPostedEvents();
    // Retranslated from the Chinese file, choices rebuilt with the new check.
    EXPECT_EQ(bar.protocolEntry()->text(), TextTable::text(136));
    // Differing from the English word shows that the Chinese language file was loaded, not just
    // that the lookup ran again.
    EXPECT_NE(bar.protocolEntry()->text(), QStringLiteral("Protocol"));
    EXPECT_EQ(bar.closeButton()->toolTip(), TextTable::text(9));
    ASSERT_EQ(bar.languageActions().size(), 2);
    EXPECT_TRUE(bar.languageActions().at(1)->isChecked());
    EXPECT_FALSE(bar.languageActions().at(0)->isChecked());
    EXPECT_EQ(bar.languageMenu()->actions(), bar.languageActions());
    EXPECT_EQ(bar.protocolMenu()->actions().size(), 2);

    // The language already checked: applied again, announced again.
    EventCounter counter;
    // Registered with the settings so that it receives the LanguageChangedEvent broadcast.
    env.settings()->addEventReceiver(&counter);
    bar.ChangeLanguage(bar.languageActions().at(1));
    deliverPostedEvents();
    // Re-applying the current language still posts exactly one event. Nothing skips a choice that
    // is already current.
    EXPECT_EQ(counter.language, 1);
    EXPECT_EQ(env.settings()->languageIndex(), 1);
    // Unregistered before the counter leaves scope, so the settings keep no pointer to a destroyed
    // object.
    env.settings()->removeEventReceiver(&counter);

    // A choice through the menu itself.
    bar.languageMenu()->actions().at(0)->trigger();
    EXPECT_EQ(env.settings()->languageIndex(), 0);
    deliverPostedEvents();
    // Back on language 0 after the posted retranslation, the protocol entry reads the English word
    // again.
    EXPECT_EQ(bar.protocolEntry()->text(), QStringLiteral("Protocol"));
}

TEST(TitleBarMainMode, Edition42ButtonsAndSearchProtocol)
{
    ShellTestEnv env(edition(42));
    TitleBarFrame bar(nullptr, true);
    // Edition 42 uses a text button named "aboutbtn" instead of the icon button, plus separate
    // language and search-protocol buttons that carry the menus.
    EXPECT_EQ(bar.infoButton()->objectName(), QStringLiteral("aboutbtn"));
    EXPECT_EQ(bar.infoButton()->text(), TextTable::text(7));
    ASSERT_NE(bar.languageButton(), nullptr);
    EXPECT_EQ(bar.languageButton()->objectName(), QStringLiteral("languagebutton"));
    EXPECT_EQ(bar.languageButton()->text(), TextTable::text(88));
    EXPECT_EQ(bar.languageButton()->menu(), bar.languageMenu());
    ASSERT_NE(bar.searchProtocolButton(), nullptr);
    EXPECT_EQ(bar.searchProtocolButton()->objectName(), QStringLiteral("searchbutton"));
    EXPECT_EQ(bar.searchProtocolButton()->text(), TextTable::text(10));
    EXPECT_EQ(bar.searchProtocolButton()->menu(), bar.searchProtocolMenu());
    EXPECT_EQ(bar.logoLabel(), nullptr) << "no logo in editions 20 and 42";
    EXPECT_NE(bar.secondLogoLabel(), nullptr);
    // In this edition the info button carries no menu, and the language entry has no submenu. The
    // language menu hangs from the language button.
    EXPECT_EQ(bar.infoButton()->menu(), nullptr);
    EXPECT_EQ(bar.languageEntry()->menu(), nullptr);
    // After construction the restore button shows, the maximise button not.
    EXPECT_FALSE(bar.restoreButton()->isHidden());
    EXPECT_TRUE(bar.maximizeButton()->isHidden());
    EXPECT_EQ(bar.maximizeButton()->toolTip(), TextTable::text(164));
    EXPECT_EQ(bar.restoreButton()->toolTip(), TextTable::text(165));

    ASSERT_EQ(bar.searchProtocolActions().size(), 2);
    EXPECT_EQ(bar.searchProtocolActions().at(0)->text(), TextTable::text(305));
    EXPECT_EQ(bar.searchProtocolActions().at(1)->text(), TextTable::text(306));
    EXPECT_TRUE(bar.searchProtocolActions().at(0)->isChecked());
    // Search-protocol choice 1 also sets the general protocol to 1 in the settings.
    bar.searchProtocolMenu()->actions().at(1)->trigger();
    EXPECT_EQ(env.settings()->searchProtocol(), 1);
    EXPECT_EQ(env.settings()->protocol(), 1);
    deliverPostedEvents();
    ASSERT_EQ(bar.searchProtocolActions().size(), 2);
    // The check marks move to the new choice only once posted events are delivered, and the list
    // still holds two actions.
    EXPECT_TRUE(bar.searchProtocolActions().at(1)->isChecked());
    EXPECT_FALSE(bar.searchProtocolActions().at(0)->isChecked());
}

TEST(TitleBarMainMode, RestoreAndMaximiseSwap)
{
    ShellTestEnv env(edition(34));
    TitleBarFrame bar(nullptr, true);
    ASSERT_NE(bar.restoreButton(), nullptr);
    ASSERT_NE(bar.maximizeButton(), nullptr);
    // Edition 34 starts with maximise shown and restore hidden, the opposite of edition 42.
    EXPECT_TRUE(bar.restoreButton()->isHidden());
    EXPECT_FALSE(bar.maximizeButton()->isHidden());
    EXPECT_NE(bar.secondLogoLabel(), nullptr);

    QSignalSpy restore(&bar, &TitleBarFrame::Restore);
    // Shown so the button is visible on screen to receive the simulated click.
    bar.show();
    QTest::mouseClick(bar.maximizeButton(), Qt::LeftButton);
    // A maximise click emits Restore once and swaps which of the two buttons is hidden.
    EXPECT_EQ(restore.size(), 1);
    EXPECT_FALSE(bar.restoreButton()->isHidden());
    EXPECT_TRUE(bar.maximizeButton()->isHidden());
    emit bar.RestoreOrMax(); // a double click on the window's title area
    // RestoreOrMax swaps the buttons back without another Restore emission, so the count stays at
    // 1.
    EXPECT_EQ(restore.size(), 1);
    EXPECT_TRUE(bar.restoreButton()->isHidden());
    EXPECT_FALSE(bar.maximizeButton()->isHidden());

    // Edition 34 hides the protocol entry until the main window shows it.
    EXPECT_FALSE(bar.protocolEntry()->isVisible());
    // setProtocolActionVisible toggles the protocol entry's visibility in both directions.
    bar.setProtocolActionVisible(true);
    EXPECT_TRUE(bar.protocolEntry()->isVisible());
    bar.setProtocolActionVisible(false);
    EXPECT_FALSE(bar.protocolEntry()->isVisible());
}

TEST(TitleBarMainMode, MinimiseAndLogosByEdition)
{
    {
        ShellTestEnv env;
        TitleBarFrame bar(nullptr, true);
        QSignalSpy min(&bar, &TitleBarFrame::MinReqest);
        bar.show();
        QTest::mouseClick(bar.minimizeButton(), Qt::LeftButton);
        // One click on the minimise button gives one MinReqest emission.
        EXPECT_EQ(min.size(), 1);
    }
    {
        ShellTestEnv env(edition(2));
        TitleBarFrame bar(nullptr, true);
        // Edition 2 has a label in the first row that holds the main logo.
        ASSERT_NE(bar.topLogoLabel(), nullptr);
        // The first row's label takes the main logo.
        EXPECT_EQ(
            bar.topLogoLabel()->pixmap(Qt::ReturnByValue).toImage(), picture(":/icons/Resource/logo.png"));
    }
    {
        ShellTestEnv env(edition(65)); // language position 0: the sub logo
        TitleBarFrame bar(nullptr, true);
        EXPECT_EQ(
            bar.logoLabel()->pixmap(Qt::ReturnByValue).toImage(), picture(":/icons/Resource/logo_sub.png"));
        // updateLogo takes a language position: position 0 gives the sub logo and position 1 gives
        // the main logo, as these two checks show.
        bar.updateLogo(1);
        EXPECT_EQ(bar.logoLabel()->pixmap(Qt::ReturnByValue).toImage(), picture(":/icons/Resource/logo.png"));
    }
}

TEST(TitleBarDrag, PressMoveReleaseGiveMoveRequestsAndPassTheEventsOn)
{
    ShellTestEnv env;
    // A parent that records what the bar passes on, as the main window does.
    class Window : public QWidget
    {
    public:
        int presses = 0, moves = 0, releases = 0;

    protected:
        void mousePressEvent(QMouseEvent*) override { ++presses; }
        void mouseMoveEvent(QMouseEvent*) override { ++moves; }
        void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    } window;
    // Window size and bar geometry fix the numbers below: the bar sits at window offset (1, 1).
    window.resize(300, 100);
    auto* bar = new TitleBarFrame(&window, false);
    bar->setGeometry(1, 1, 298, 25);
    window.show();
    QSignalSpy moved(bar, &TitleBarFrame::TitleMoveRequest);

    const QPoint press(30, 10);
    QMouseEvent down(QEvent::MouseButtonPress, press, bar->mapToGlobal(press), Qt::LeftButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(bar, &down);
    // A left-button press starts dragging before any move arrives.
    EXPECT_TRUE(bar->isDragging());
    const QPoint global(500, 400);
    QMouseEvent move(
        QEvent::MouseMove, bar->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    ASSERT_EQ(moved.size(), 1);
    // The window's corner follows: the pointer stays where it grabbed the bar.
    EXPECT_EQ(moved.at(0).at(0).toPoint(), global - press - QPoint(1, 1));
    QMouseEvent up(QEvent::MouseButtonRelease, bar->mapFromGlobal(global), global, Qt::LeftButton,
        Qt::NoButton, Qt::NoModifier);
    // The release ends dragging, so the same move sent again produces no new TitleMoveRequest.
    QApplication::sendEvent(bar, &up);
    EXPECT_FALSE(bar->isDragging());
    QApplication::sendEvent(bar, &move);
    EXPECT_EQ(moved.size(), 1) << "no move requests after the release";
    EXPECT_EQ(window.presses, 1);
    // Both moves reach the parent, including the one after the release, so the bar passes the
    // events on whether or not it is dragging.
    EXPECT_EQ(window.moves, 2);
    EXPECT_EQ(window.releases, 1);
}

TEST(TitleBarLife, RegistersForBroadcastsAndLeavesOnDestruction)
{
    ShellTestEnv env;
    // Counted relative to the starting value, since the environment may already have other
    // receivers.
    const int before = env.settings()->receiverCount();
    {
        TitleBarFrame bar(nullptr, false);
        // Constructing a bar in either mode adds one receiver, and its destructor removes it
        // again.
        EXPECT_EQ(env.settings()->receiverCount(), before + 1);
    }
    EXPECT_EQ(env.settings()->receiverCount(), before);
}

// The settings window: the edit its owner gives (the main window gives the
// devices' password edit: app/main/tests), what was typed stored as it is,
// nothing typed stored as well; and no window without an edit.
TEST(SettingsWindow, ShowsTheEditItsOwnerGivesAndStoresWhatWasTyped)
{
    ShellTestEnv env(edition(65));
    DialogAnswers answers;
    TitleBarFrame bar(nullptr, true);
    // With no edit maker set, ShowSettingsWindow opens no dialog at all, so the answer hook
    // records no title.
    bar.ShowSettingsWindow();
    EXPECT_TRUE(answers.dialogTitles.isEmpty()) << "no edit given, no window";

    int made = 0;
    // The maker is called once per showing, so each window gets a new edit, parented to the widget
    // the window passes in.
    bar.setPasswordEditMaker([&made](QWidget* parent) {
        ++made;
        auto* edit = new QLineEdit(parent);
        edit->setEchoMode(QLineEdit::Password);
        return edit;
    });
    QString typed;
    // Runs while the dialog is shown. It finds the given edit and the OK button by object name,
    // types the text, clicks OK and then answers ResultOk. If either widget is missing it answers
    // ResultCancel, so the test does not hang.
    answers.onDialog = [&](BaseDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("SettingsPasswordEdit"));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("SettingsOkButton"));
        EXPECT_NE(edit, nullptr) << "the edit given";
        EXPECT_NE(ok, nullptr);
        if (!edit || !ok)
            return ResultCancel;
        EXPECT_EQ(ok->text(), TextTable::text(216));
        EXPECT_EQ(ok->size(), QSize(80, 25));
        EXPECT_GE(dialog.content()->minimumWidth(), 300);
        QTest::keyClicks(edit, typed);
        QTest::mouseClick(ok, Qt::LeftButton);
        return ResultOk;
    };
    // The text includes a space and punctuation, so the stored value must match it character for
    // character.
    typed = QStringLiteral("Pass word!");
    bar.ShowSettingsWindow();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(answers.dialogTitles, QStringList({ TextTable::text(312) }));
    EXPECT_EQ(env.settings()->defaultPassword(), typed);
    // The configuration file gains a Password element when the password is saved.
    EXPECT_TRUE(readAll(env.settings()->configFilePath()).contains("<Password>"));

    // Nothing typed: stored as well.
    typed.clear();
    // The settings entry opens the same window, and the maker runs a second time.
    bar.settingsEntry()->trigger();
    EXPECT_EQ(made, 2);
    // An empty edit still saves, and the stored password becomes empty.
    EXPECT_EQ(env.settings()->defaultPassword(), QString());
}

TEST(AboutWindow, AMessageBoxWithoutButtonsTitledByEdition)
{
    const struct {
        int edition;
        int title;
        const char* border;
        QColor colour;
    } cases[] = { { 0, 7, "", QColor(134, 134, 134) }, { 16, 126, "", QColor(134, 134, 134) },
        { 57, 295, "", QColor(134, 134, 134) }, { 54, 7, "light", QColor(240, 240, 240) },
        { 58, 7, "orange", QColor(243, 108, 33) } };
    // Lives across all cases, so the program's style sheet is in place while each dialog frame is
    // grabbed.
    AppStyleSheet sheet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edition);
        ShellTestEnv env(edition(c.edition));
        DialogAnswers answers;
        bool seen = false;
        answers.onDialog = [&](BaseDialog& dialog) {
            seen = true;
            auto* box = qobject_cast<GKMessageBox*>(dialog.content());
            EXPECT_NE(box, nullptr);
            if (!box)
                return ResultCancel;
            // The about box offers no buttons, so the hook closes it by answering ResultCancel.
            EXPECT_EQ(box->buttonMode(), GKMessageBox::NoButtons);
            EXPECT_EQ(box->iconKind(), GKMessageBox::AboutIcon);
            EXPECT_EQ(box->text(), EditionTexts::aboutText(c.edition));
            EXPECT_EQ(box->styleSheet(), QStringLiteral("border:none;"));
            EXPECT_TRUE(dialog.isModal());
            // The border is the style sheet's variant, not a sheet of the dialog's own.
            EXPECT_TRUE(dialog.styleSheet().isEmpty());
            EXPECT_EQ(dialog.dialogFrame()->property("aboutBorder").toString(), QLatin1String(c.border));
            // A fixed size makes the grab repeatable. The pixel at x 0, half height (75) lies on
            // the frame's left border, whose colour depends on the aboutBorder property.
            dialog.resize(300, 150);
            const QImage frame = dialog.dialogFrame()->grab().toImage();
            EXPECT_EQ(frame.pixelColor(0, frame.height() / 2), c.colour);
            return ResultCancel;
        };
        TitleBarFrame bar(nullptr, true);
        bar.ShowAboutWindow();
        EXPECT_TRUE(seen);
        // One dialog per case, titled with the edition's text.
        EXPECT_EQ(answers.dialogTitles, QStringList({ TextTable::text(c.title) }));
    }
}

TEST(AboutWindow, TextByEdition)
{
    ShellTestEnv env;
    const QString name = TextTable::text(0), product = TextTable::text(2), version = TextTable::text(3);
    // The version string for edition 0 must be non-empty, or the concatenations below would prove
    // nothing about its presence.
    const QString v = EditionTexts::aboutVersion(0);
    EXPECT_FALSE(v.isEmpty());
    // Editions 0 and 65 show the version line alone. Edition 43 puts the name first, and edition
    // 57 adds text 296 after it.
    EXPECT_EQ(EditionTexts::aboutText(0), version + v);
    EXPECT_EQ(EditionTexts::aboutText(65), version + v);
    EXPECT_EQ(EditionTexts::aboutText(43), name + "\n\n" + version + v);
    EXPECT_EQ(EditionTexts::aboutText(57), version + v + "\n\n" + TextTable::text(296));
    EXPECT_EQ(EditionTexts::aboutText(32), product + name + "\n\n" + version + "1.0.0.00");
    EXPECT_EQ(EditionTexts::aboutText(5), product + name + "\n\n" + version + v);
    // Edition 10 appends its company block after a blank line. Edition 5 has an empty block, so
    // its text ends at the version.
    EXPECT_EQ(EditionTexts::aboutText(10),
        product + name + "\n\n" + version + v + "\n\n" + EditionTexts::companyBlock(10));
    EXPECT_FALSE(EditionTexts::companyBlock(16).isEmpty());
    EXPECT_FALSE(EditionTexts::companyBlock(27).isEmpty());
    EXPECT_TRUE(EditionTexts::companyBlock(5).isEmpty());
    // Edition 60 returns rich text: it opens with an h3 heading, and text 296 appears as a link
    // whose address and label are both that text.
    const QString rich = EditionTexts::aboutText(60);
    EXPECT_TRUE(rich.contains(QStringLiteral("<a href=\"%1\">%1</a>").arg(TextTable::text(296))))
        << rich.toStdString();
    EXPECT_TRUE(rich.startsWith(QStringLiteral("<h3>")));
}

} // namespace test_titlebar
