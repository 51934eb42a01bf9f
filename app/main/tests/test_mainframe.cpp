// The main window: the page table and the routing of the tool bar's page,
// filter and protocol requests, the protocol widgets by edition, the title
// double click, the frameless window's edge, resize and maximise rules, the
// OSD slider click, the window pointer, what a close counts and asks, and
// what the window gives the shell's widgets of the devices: the settings
// window's password edit.
#include "DialogAnswers.h"
#include "MainFrameWindow.h"
#include "QtPrinters.h"
#include "ShellTestEnv.h"
#include "devices/DeviceInfo.h"
#include "devices/DeviceWatcher.h"
#include "devices/ui/PasswordEdit.h"
#include "main/MainFrame.h"
#include "main/PageTable.h"
#include "pages/ui/LoginFrame.h"
#include "pages/ui/OSDConfig.h"
#include "search/SearchTransport.h"
#include "search/ui/SearchFrame.h"
#include "shell/TextTable.h"
#include "shell/edition/ToolBarEditions.h"
#include "shell/ui/FontManager.h"
#include "shell/ui/HoverButton.h"
#include "shell/ui/HoverDialog.h"
#include "shell/ui/TitleBarFrame.h"
#include "shell/ui/ToolBarFrame.h"

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace test_mainframe
{

namespace
{

using B = ToolBarButton;
using Call = MainFrame::PageCall;
using Window = MainFrameWindow;

// Delivers a synthetic mouse event straight to a widget. The global position is computed from the
// local one, so a handler that reads either coordinate sees the same point. Unlike the QTest
// helpers, the caller chooses the buttons held during a move, which the drag checks below need.
void sendMouse(
    QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    // sendEvent dispatches synchronously, so the geometry and cursor checks that follow see the
    // handler's effects without running the event loop.
    QApplication::sendEvent(w, &event);
}

// --- Construction -------------------------------------------------------------

TEST(MainFrameTest, BuildsTheFramelessWindowWithTheSeventeenPagesAtTheirIndices)
{
    // Every check in this test holds on the window as construction leaves it, before any show
    // recomputes sizes from the screen.
    Window w(0, false);
    MainFrame& f = *w.frame;
    EXPECT_EQ(f.objectName(), QStringLiteral("MainFrame"));
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    // This is the minimum size set at construction. Once the window is shown maximised, the
    // minimum is recomputed from the screen, as the maximise test below checks.
    EXPECT_EQ(f.minimumSize(), QSize(1048, 636));
    EXPECT_TRUE(f.hasMouseTracking());
    EXPECT_EQ(f.titleBar()->height(), 50);
    EXPECT_TRUE(f.titleBar()->isMainWindowMode());

    // Expected class names indexed by page number. The array is sized by PageCount, so if the enum
    // grows, the trailing entries are null and the string comparison fails for them. This list
    // must therefore follow the enum's order and length.
    static const char* const classes[MainFrame::PageCount] = {
        "SearchFrame",
        "UpgradeFrame",
        "LoginFrame",
        "DeviceInfoFrame",
        "ImportExportFrame",
        "ExportExcel",
        "ExtranetsearchFrame",
        "ChangePassword",
        "StreamConfigFrame",
        "OSDConfig",
        "RecoveryDevice",
        "InitialDevice",
        "RebootDevice",
        "ChangeDevice",
        "DeveloperPage",
        "AutoUpgrade",
        "VideoFormatFrame",
    };
    // Asserted rather than expected, so the loop below never asks the stack for a widget past its
    // end.
    ASSERT_EQ(f.pageStack()->count(), MainFrame::PageCount);
    for (int i = 0; i < MainFrame::PageCount; ++i) {
        EXPECT_STREQ(f.pageStack()->widget(i)->metaObject()->className(), classes[i]) << "index " << i;
        // page(index) must hand back the very widget standing at that stack position, so both
        // accessors agree on every index.
        EXPECT_EQ(f.page(static_cast<MainFrame::PageIndex>(i)), f.pageStack()->widget(i));
    }
    // The window comes up on the search page without any tool bar request.
    EXPECT_EQ(w.current(), MainFrame::PageSearch);

    // The search page starts filtering on column 1 and searching while the
    // window is built.
    EXPECT_EQ(w.received(MainFrame::PageSearch, Call::FilterColumn), std::vector<QVariant> { 1 });
    // Exactly one search starts during construction. A second connection or a repeated start would
    // show up here as a size of 2.
    EXPECT_EQ(w.received(MainFrame::PageSearch, Call::StartSearch).size(), 1u);
}

TEST(MainFrameTest, TitleBarHeightAndMarginsFollowTheEdition)
{
    // Each case holds an edition, the title bar height it expects, and the side margin of both the
    // tool bar and the page stack.
    struct Case {
        int edition;
        int titleHeight;
        int sideMargin;
    };
    // Only these three editions are checked: edition 2 triples the title bar to 150, edition 57
    // widens the side margins to 28, and edition 0 has the plain 50 and 10.
    for (const Case& c : { Case { 0, 50, 10 }, Case { 2, 150, 10 }, Case { 57, 50, 28 } }) {
        Window w(c.edition);
        EXPECT_EQ(w.frame->titleBar()->height(), c.titleHeight) << "edition " << c.edition;
        EXPECT_EQ(w.bar()->geometry().left(), c.sideMargin) << "edition " << c.edition;
        // QRect::right() is left + width - 1. For example, a frame 1200 wide with margin 10 puts
        // the stack's right edge at 1200 - 1 - 10 = 1189.
        EXPECT_EQ(w.frame->pageStack()->geometry().right(), w.frame->width() - 1 - c.sideMargin);
        // The bottom margin is 10 in all three editions, whatever the side margin.
        EXPECT_EQ(w.frame->pageStack()->geometry().bottom(), w.frame->height() - 1 - 10);
    }
}

// --- The page table ---------------------------------------------------------------

TEST(PageTableTest, OneRowPerPageAndPerPageButton)
{
    QVector<int> indices;
    QVector<ToolBarButton> buttons;
    // Each row must be found again by both lookups, by index and by button. Comparing addresses
    // shows that rowOf returns pointers into the table itself.
    for (const PageTable::Row& row : PageTable::rows()) {
        indices << row.index;
        buttons << row.button;
        EXPECT_EQ(PageTable::rowOf(row.index), &row);
        EXPECT_EQ(PageTable::rowOf(row.button), &row);
        EXPECT_NE(row.create, nullptr);
        EXPECT_NE(ToolBarFrame::requestSignal(row.button), nullptr) << row.index;
        // Exactly one row, the login page's, has no filter, and exactly one, the stream page's,
        // uses the stream form of the filter. Any other page with either kind fails here.
        EXPECT_EQ(row.filter == PageTable::Filter::None, row.index == MainFrame::PageLogin) << row.index;
        EXPECT_EQ(row.filter == PageTable::Filter::Stream, row.index == MainFrame::PageStreamConfig)
            << row.index;
    }
    // Sorting the collected indices and comparing them with 0..PageCount-1 proves that each page
    // has one row, with no gap and no duplicate.
    std::sort(indices.begin(), indices.end());
    QVector<int> all;
    for (int i = 0; i < MainFrame::PageCount; ++i)
        all << i;
    EXPECT_EQ(indices, all);
    // Every button but the hover button shows a page of its own.
    for (ToolBarButton b : ToolBarEditions::allButtons())
        EXPECT_EQ(buttons.count(b), b == B::Hover ? 0 : 1) << int(b);
    EXPECT_EQ(PageTable::rowOf(B::Hover), nullptr);
    EXPECT_EQ(ToolBarFrame::requestSignal(B::Hover), nullptr);
    // An index one past the last page is not in the table. rowOf answers null for it rather than
    // reading past the rows.
    EXPECT_EQ(PageTable::rowOf(static_cast<MainFrame::PageIndex>(MainFrame::PageCount)), nullptr);
    // The hover pop-up's choices all lead to pages.
    ASSERT_EQ(PageTable::hoverRows().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(PageTable::rowOf(ToolBarEditions::hoverChoice(i)), nullptr) << i;
    // Choices outside 0..2 map to None at both ends, so a stray index from the pop-up reaches no
    // page.
    EXPECT_EQ(ToolBarEditions::hoverChoice(3), B::None);
    EXPECT_EQ(ToolBarEditions::hoverChoice(-1), B::None);
}

TEST(MainFrameTest, EveryToolBarRequestShowsItsPageWithTheFilterPassedOn)
{
    struct Case {
        // A pointer to a parameterless tool bar signal, emitted directly below through the
        // member-pointer syntax.
        void (ToolBarFrame::*signal)();
        MainFrame::PageIndex page;
    };
    // The hover pop-up's second and third choices must land on the same pages as the stream and
    // OSD buttons.
    const Case cases[] = {
        { &ToolBarFrame::UpgradeRequest, MainFrame::PageUpgrade },
        { &ToolBarFrame::DeviceInfoRequest, MainFrame::PageDeviceInfo },
        { &ToolBarFrame::ImportExportRequest, MainFrame::PageImportExport },
        { &ToolBarFrame::ExportExcelRequest, MainFrame::PageExportExcel },
        { &ToolBarFrame::ExtranetSearchRequest, MainFrame::PageExtranetSearch },
        { &ToolBarFrame::ChangePasswordRequest, MainFrame::PageChangePassword },
        { &ToolBarFrame::StreamConfigRequest, MainFrame::PageStreamConfig },
        { &ToolBarFrame::OnClickHoverSecondRequest, MainFrame::PageStreamConfig },
        { &ToolBarFrame::OSDConfigRequest, MainFrame::PageOSDConfig },
        { &ToolBarFrame::OnClickHoverThirdRequest, MainFrame::PageOSDConfig },
        { &ToolBarFrame::RecoveryDeviceRequest, MainFrame::PageRecoveryDevice },
        { &ToolBarFrame::InitialDeviceRequest, MainFrame::PageInitialDevice },
        { &ToolBarFrame::RebootDeviceRequest, MainFrame::PageRebootDevice },
        { &ToolBarFrame::ChangeDeviceRequest, MainFrame::PageChangeDevice },
        { &ToolBarFrame::DeveloperPageRequest, MainFrame::PageDeveloper },
        { &ToolBarFrame::AutoUpgradePageRequest, MainFrame::PageAutoUpgrade },
        { &ToolBarFrame::VideoFormatRequest, MainFrame::PageVideoFormat },
    };
    Window w(13); // an edition with the protocol widgets
    // The filter text is set once before the loop. Every request must carry it to the page it
    // opens.
    w.bar()->filterEdit()->setText(QStringLiteral("cam"));
    // Kept equal to the window's edition, so the expected combo entries come from the same
    // edition's table.
    const int edition = 13;
    for (const Case& c : cases) {
        // Moves the stack to a different page first, so the switch is observable. The modulo wraps
        // the last page, 16, round to 0.
        w.frame->pageStack()->setCurrentIndex((c.page + 1) % MainFrame::PageCount);
        // The protocol widgets are shown before each request, so the check below proves that
        // opening any of these pages hides them again.
        w.bar()->setProtocolWidgetsVisible(true);
        // Drops the calls recorded so far, so the received() checks see only this request's calls.
        w.clear();
        // emit expands to nothing in Qt, so this simply calls the signal through the member
        // pointer on the tool bar.
        emit(w.bar()->*c.signal)();

        EXPECT_EQ(w.current(), c.page);
        EXPECT_FALSE(w.protocolShown()) << "page " << c.page;
        EXPECT_EQ(w.received(c.page, Call::FilterText), std::vector<QVariant> { QStringLiteral("cam") })
            << "page " << c.page;
        // The column may reach the page more than once while the combo is rebuilt. Only the last
        // value has to equal the bar's current column.
        const std::vector<QVariant> columns = w.received(c.page, Call::FilterColumn);
        ASSERT_FALSE(columns.empty()) << "page " << c.page;
        EXPECT_EQ(columns.back().toInt(), w.bar()->filterColumn());
        // The stream page has a filter combo of its own form.
        const bool streamForm = c.page == MainFrame::PageStreamConfig;
        // The combo must hold exactly these texts in this order, with the first entry selected
        // after the switch. The stream page gets its own form of the list.
        const QVector<int> entries = ToolBarEditions::filterEntries(edition, streamForm, 0);
        ASSERT_EQ(w.bar()->filterCombo()->count(), entries.size()) << "page " << c.page;
        for (int i = 0; i < entries.size(); ++i)
            EXPECT_EQ(w.bar()->filterCombo()->itemText(i), TextTable::text(entries[i]));
        EXPECT_EQ(w.bar()->filterCombo()->currentIndex(), 0);
    }
}

TEST(MainFrameTest, EveryPageButTheLoginPageHasTheToolBarAndABusyPageDisablesIt)
{
    Window w(0);
    for (int i = 0; i < MainFrame::PageCount; ++i) {
        PageBase* page = w.frame->page(static_cast<MainFrame::PageIndex>(i));
        ASSERT_NE(page, nullptr);
        const bool login = i == MainFrame::PageLogin;
        // The login page has no tool bar. Every other page shares the one tool bar instance of the
        // window.
        EXPECT_EQ(page->toolBar(), login ? nullptr : w.bar()) << "page " << i;
        // The network and product settings page works with the tool bar usable.
        const bool barStays = login || i == MainFrame::PageDeviceInfo;
        page->setBusy(false);
        EXPECT_EQ(w.bar()->button(B::Search)->isEnabled(), barStays) << "page " << i;
        EXPECT_EQ(w.bar()->filterEdit()->isEnabled(), barStays) << "page " << i;
        // Each pass ends with setBusy(true), which leaves the search button enabled, so the next
        // page's checks start from the same state.
        page->setBusy(true);
        EXPECT_TRUE(w.bar()->button(B::Search)->isEnabled()) << "page " << i;
    }
}

TEST(MainFrameTest, ThePagesWatchDevicesThroughTheCoreInterfaces)
{
    Window w(0, false);
    for (int i = 0; i < MainFrame::PageCount; ++i) {
        PageBase* page = w.frame->page(static_cast<MainFrame::PageIndex>(i));
        const bool search = i == MainFrame::PageSearch;
        const bool video = i == MainFrame::PageVideoFormat;
        const bool login = i == MainFrame::PageLogin;
        // dynamic_cast tests the page's real class. Only the search page is a SearchDeviceWatcher,
        // and only the video-format page is a VideoFormatWatcher.
        EXPECT_EQ(dynamic_cast<SearchDeviceWatcher*>(page) != nullptr, search) << "page " << i;
        EXPECT_EQ(dynamic_cast<VideoFormatWatcher*>(page) != nullptr, video) << "page " << i;
        // The video-format page is a batch page too (its frame's interface,
        // unused: it keeps no work list).
        EXPECT_EQ(dynamic_cast<DeviceWatcher*>(page) != nullptr, !search && !login) << "page " << i;
    }
}

TEST(MainFrameTest, TheLoginPageIsAnnouncedAndNeverFiltered)
{
    Window w(13);
    // Spies on the login page's announcement. Each of the two requests below must emit it once.
    QSignalSpy shown(w.frame->page<LoginFrame>(), &LoginFrame::IsLoginFrame);
    // Both the configuration button and the hover pop-up's first choice lead to the login page.
    for (auto signal : { &ToolBarFrame::ConfigRequest, &ToolBarFrame::OnClickHoverFirstRequest }) {
        w.frame->pageStack()->setCurrentIndex(MainFrame::PageSearch);
        w.bar()->setProtocolWidgetsVisible(true);
        w.clear();
        emit(w.bar()->*signal)();
        EXPECT_EQ(w.current(), MainFrame::PageLogin);
        EXPECT_FALSE(w.protocolShown());
        // Not even a filter call is recorded, so the login page receives nothing from the tool bar
        // on arrival.
        EXPECT_TRUE(w.calls.empty());
    }
    // Two requests give two announcements, so no request was swallowed and none emitted twice.
    EXPECT_EQ(shown.count(), 2);

    // A filter change while the configuration button is current reaches no page.
    w.activate(B::Config);
    // Clears the calls recorded by the activation, so only the filter changes below are measured.
    w.clear();
    w.bar()->filterEdit()->setText(QStringLiteral("x"));
    // Index 1 differs from the entry the combo holds, so the change signal really fires and could
    // have been routed.
    w.bar()->filterCombo()->setCurrentIndex(1);
    EXPECT_TRUE(w.calls.empty());
}

TEST(MainFrameTest, TheProtocolWidgetsComeBackOnTheSearchPageOnlyForTheListedEditions)
{
    // Editions whose search page brings the protocol widgets back. Unlisted editions such as 33,
    // 35 and 40 sit between listed ones, so a range check in place of a list would fail.
    const QVector<int> listed = { 13, 20, 26, 34, 36, 37, 38, 39, 42, 53 };
    for (int edition : { 0, 2, 13, 20, 26, 33, 34, 35, 36, 37, 38, 39, 40, 42, 50, 53, 57, 65 }) {
        Window w(edition);
        // Leaving the search page hides the protocol widgets in every edition, listed or not.
        w.activate(B::Upgrade);
        ASSERT_EQ(w.current(), MainFrame::PageUpgrade);
        EXPECT_FALSE(w.protocolShown()) << "edition " << edition;
        w.activate(B::Search);
        EXPECT_EQ(w.current(), MainFrame::PageSearch);
        EXPECT_EQ(w.protocolShown(), listed.contains(edition)) << "edition " << edition;
    }
}

TEST(MainFrameTest, ASearchRequestWhileTheSearchButtonIsInactiveStillSearches)
{
    Window w(13);
    w.activate(B::Upgrade);
    // A filter text that an active search would pass on, so its absence below shows an inactive
    // search sent no filter.
    w.bar()->filterEdit()->setText(QStringLiteral("abc"));

    // The first pass leaves the search button unchecked and visible. The second pass checks it but
    // hides it. Both count as inactive.
    for (bool hidden : { false, true }) {
        if (hidden) { // the search button checked but hidden
            w.bar()->button(B::Search)->setChecked(true);
            w.bar()->button(B::Search)->hide();
        }
        // Each pass starts from the upgrade page, so the check below sees only what this request
        // changed.
        w.frame->pageStack()->setCurrentIndex(MainFrame::PageUpgrade);
        w.clear();
        emit w.bar()->SearchRequest();
        EXPECT_EQ(w.current(), MainFrame::PageUpgrade) << "hidden " << hidden;
        EXPECT_FALSE(w.protocolShown());
        // An inactive request leaves the current page alone and sends the search page no filter,
        // yet still starts exactly one search.
        EXPECT_TRUE(w.received(MainFrame::PageSearch, Call::FilterColumn).empty());
        EXPECT_TRUE(w.received(MainFrame::PageSearch, Call::FilterText).empty());
        EXPECT_EQ(w.received(MainFrame::PageSearch, Call::StartSearch).size(), 1u);
    }

    // Active: the page, the filter and a search.
    w.activate(B::Search);
    // Once the search button is active, the same request also passes the filter text on, as the
    // checks after the emit show.
    EXPECT_EQ(w.current(), MainFrame::PageSearch);
    w.clear();
    emit w.bar()->SearchRequest();
    EXPECT_EQ(
        w.received(MainFrame::PageSearch, Call::FilterText), std::vector<QVariant> { QStringLiteral("abc") });
    EXPECT_EQ(w.received(MainFrame::PageSearch, Call::StartSearch).size(), 1u);
}

// --- Filter routing -------------------------------------------------------------------

TEST(MainFrameTest, FilterChangesGoToThePageOfTheActiveButton)
{
    struct Case {
        B button;
        MainFrame::PageIndex page;
    };
    const Case cases[] = {
        { B::Search, MainFrame::PageSearch },
        { B::Upgrade, MainFrame::PageUpgrade },
        { B::DeviceInfo, MainFrame::PageDeviceInfo },
        { B::ImportExport, MainFrame::PageImportExport },
        { B::Password, MainFrame::PageChangePassword },
        { B::ExportExcel, MainFrame::PageExportExcel },
        { B::ExtranetSearch, MainFrame::PageExtranetSearch },
        { B::Stream, MainFrame::PageStreamConfig },
        { B::OSD, MainFrame::PageOSDConfig },
        { B::Recovery, MainFrame::PageRecoveryDevice },
        { B::InitialDevice, MainFrame::PageInitialDevice },
        { B::Reboot, MainFrame::PageRebootDevice },
        { B::ChangeDevice, MainFrame::PageChangeDevice },
        { B::Developer, MainFrame::PageDeveloper },
        { B::AutoUpgrade, MainFrame::PageAutoUpgrade },
        { B::VideoFormat, MainFrame::PageVideoFormat },
    };
    Window w(0);
    for (const Case& c : cases) {
        // activate makes the button active and shows its page. Both conditions are asserted,
        // because a routing error here would make later failures blame the wrong page.
        w.activate(c.button);
        ASSERT_EQ(w.current(), c.page);
        ASSERT_EQ(w.bar()->activeButton(), c.button);

        w.clear();
        // The text is unique per page, e.g. "f3" for page 3. A call that reached some page with a
        // stale text is caught by the value check.
        w.bar()->filterEdit()->setText(QStringLiteral("f%1").arg(c.page));
        // pagesWith lists the pages that received a FilterText call since the last clear().
        // Exactly the active button's page must be there.
        EXPECT_EQ(w.pagesWith(Call::FilterText), std::vector<int> { c.page });
        EXPECT_EQ(w.received(c.page, Call::FilterText).back().toString(), QStringLiteral("f%1").arg(c.page));

        w.clear();
        // Picks the combo's last entry, so the index changes and the column is routed to the page.
        w.bar()->filterCombo()->setCurrentIndex(w.bar()->filterCombo()->count() - 1);
        EXPECT_EQ(w.pagesWith(Call::FilterColumn), std::vector<int> { c.page });
        // The routed column must be the bar's own current column, not the combo index as such.
        EXPECT_EQ(w.received(c.page, Call::FilterColumn).back().toInt(), w.bar()->filterColumn());
    }

    // No active button: nothing.
    for (const Case& c : cases)
        w.bar()->button(c.button)->hide();
    w.clear();
    w.bar()->filterEdit()->setText(QStringLiteral("none"));
    EXPECT_TRUE(w.calls.empty());
}

TEST(MainFrameTest, WithTheHoverButtonActiveItsChoiceDecidesThePage)
{
    Window w(0);
    HoverButton* hover = w.bar()->hoverButton();
    // The hover button is shown and then checked, so it can become the active button.
    hover->show();
    w.bar()->checkHoverButton();
    ASSERT_EQ(w.bar()->activeButton(), B::Hover);

    struct Case {
        int choice; // -1: none checked
        int page; // -1: no page
    };
    // Choice 0 leads to the login page, which takes no filter, so it expects no page, like no
    // choice at all. Choices 1 and 2 reach the stream and OSD pages.
    for (const Case& c : { Case { 0, -1 }, Case { 1, MainFrame::PageStreamConfig },
             Case { 2, MainFrame::PageOSDConfig }, Case { -1, -1 } }) {
        // resetChoices leaves no choice checked, so the filter is routed nowhere.
        if (c.choice < 0)
            hover->popup()->resetChoices();
        else
            hover->popup()->checkChoice(c.choice);
        w.clear();
        w.bar()->filterEdit()->setText(QStringLiteral("hover%1").arg(c.choice));
        const std::vector<int> expected = c.page < 0 ? std::vector<int> {} : std::vector<int> { c.page };
        EXPECT_EQ(w.pagesWith(Call::FilterText), expected) << "choice " << c.choice;
        w.clear();
        // Emitted directly, without touching the combo, so only the routing is tested.
        emit w.bar()->FilterIndexChangedRequest();
        EXPECT_EQ(w.pagesWith(Call::FilterColumn), expected) << "choice " << c.choice;
    }

    // A disabled hover button counts as choice 0.
    hover->popup()->checkChoice(1);
    hover->setEnabled(false);
    w.clear();
    emit w.bar()->FilterTextChangedRequest();
    EXPECT_TRUE(w.calls.empty());
}

TEST(MainFrameTest, AProtocolChangeSwitchesTheSearchViewAndRefilters)
{
    Window w(13);
    // The edition's rule lists the buttons shown only in the normal protocol mode. The first one
    // stands in for all of them here.
    const ToolBarEditions::ProtocolRule rule = ToolBarEditions::protocolRule(13);
    ASSERT_FALSE(rule.normalOnly.isEmpty());
    QPushButton* normalOnly = w.bar()->button(rule.normalOnly.first());
    w.bar()->filterEdit()->setText(QStringLiteral("p"));

    w.clear();
    // On the search page, index 1 sets the search mode to 1. It re-sends the current filter text
    // and column to the search page and hides the normal-only buttons.
    w.bar()->protocolCombo()->setCurrentIndex(1);
    EXPECT_EQ(w.received(MainFrame::PageSearch, Call::SearchMode), std::vector<QVariant> { 1 });
    EXPECT_EQ(w.received(MainFrame::PageSearch, Call::FilterText).back().toString(), QStringLiteral("p"));
    EXPECT_EQ(w.received(MainFrame::PageSearch, Call::FilterColumn).back().toInt(), w.bar()->filterColumn());
    EXPECT_FALSE(normalOnly->isVisibleTo(w.bar()));

    w.clear();
    // Back to index 0, the search mode returns to 0 and the normal-only buttons reappear.
    w.bar()->protocolCombo()->setCurrentIndex(0);
    EXPECT_EQ(w.received(MainFrame::PageSearch, Call::SearchMode), std::vector<QVariant> { 0 });
    EXPECT_TRUE(normalOnly->isVisibleTo(w.bar()));

    // Away from the search page the buttons stay as they are, but the search
    // page still follows.
    w.activate(B::Upgrade);
    w.clear();
    // Away from the search page, the search mode still follows the combo, but the buttons and the
    // current page stay as they were.
    w.bar()->protocolCombo()->setCurrentIndex(1);
    EXPECT_EQ(w.received(MainFrame::PageSearch, Call::SearchMode), std::vector<QVariant> { 1 });
    EXPECT_TRUE(normalOnly->isVisibleTo(w.bar()));
    EXPECT_EQ(w.current(), MainFrame::PageUpgrade);
}

TEST(MainFrameTest, TheTitleBarProtocolEntryFollowsTheToolBarOfEdition34)
{
    Window w(34);
    // Only some editions give the title bar a protocol entry, hence the null check before use.
    QAction* entry = w.frame->titleBar()->protocolEntry();
    ASSERT_NE(entry, nullptr);
    // The entry is hidden on the search page, where the tool bar shows its own protocol widgets,
    // and visible elsewhere. It mirrors the tool bar's protocol widgets.
    EXPECT_FALSE(entry->isVisible());
    w.activate(B::Upgrade);
    EXPECT_TRUE(entry->isVisible());
    w.activate(B::Search);
    EXPECT_FALSE(entry->isVisible());
}

TEST(MainFrameTest, ADoubleClickOnTheSearchPageWithoutADeviceChangesNothing)
{
    Window w(0);
    QSignalSpy config(w.bar(), &ToolBarFrame::ConfigRequest);
    // The search page's double click with no device chosen neither opens the configuration page
    // nor moves the active button.
    emit w.frame->page<SearchFrame>()->SearchFrameDoubleClick();
    EXPECT_EQ(w.current(), MainFrame::PageSearch);
    EXPECT_EQ(config.count(), 0);
    EXPECT_EQ(w.bar()->activeButton(), B::Search);
}

// --- Title double click and maximising -------------------------------------------------

TEST(MainFrameTest, ADoubleClickOnTheTitleAreaTogglesAndSwapsTheButtonsForSomeEditions)
{
    // Editions that emit Doubleclicked on a title double click, besides toggling the window.
    const QVector<int> swapping = { 20, 34, 42, 53 };
    for (int edition : { 0, 20, 33, 34, 42, 53, 57 }) {
        const bool swaps = swapping.contains(edition);
        Window w(edition);
        // get() gives the raw frame pointer the spy needs. The window keeps owning the frame.
        QSignalSpy doubleClicked(w.frame.get(), &MainFrame::Doubleclicked);
        TitleBarFrame* title = w.frame->titleBar();

        // Inside the title area (through the title bar, which passes it on).
        const bool before = w.frame->isMaximizedByFrame();
        // y = height - 3 lies inside the title but below the thin top strip, where the border
        // would take the click. The click goes through the title bar, which passes it on to the
        // frame.
        QTest::mouseDClick(title, Qt::LeftButton, {}, QPoint(title->width() / 2, title->height() - 3));
        EXPECT_EQ(w.frame->isMaximizedByFrame(), !before) << "edition " << edition;
        EXPECT_EQ(doubleClicked.count(), swaps ? 1 : 0) << "edition " << edition;

        // The border strip, the page area and the right button do nothing.
        for (const QPoint& p : { QPoint(title->width() / 2, 2), QPoint(2, title->height() / 2),
                 QPoint(w.frame->width() / 2, w.frame->height() / 2) })
            QTest::mouseDClick(w.frame.get(), Qt::LeftButton, {}, p);
        // A right-button double click inside the title area is ignored, like the border strip and
        // page-area clicks before it.
        QTest::mouseDClick(
            w.frame.get(), Qt::RightButton, {}, QPoint(title->width() / 2, title->height() / 2));
        // The state still equals the one after the first toggle, and the signal count is
        // unchanged, so none of the other clicks acted.
        EXPECT_EQ(w.frame->isMaximizedByFrame(), !before) << "edition " << edition;
        EXPECT_EQ(doubleClicked.count(), swaps ? 1 : 0);
    }
}

TEST(MainFrameTest, TheWindowOpensMaximisedAndRestoresCentred)
{
    Window w(0, false);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The available geometry excludes the system's reserved areas. It is the rectangle a maximised
    // window must fill.
    const QRect available = screen->availableGeometry();
    w.frame->show();
    // Lets the show and any queued maximising run before the checks.
    QApplication::processEvents();
    EXPECT_TRUE(w.frame->isMaximizedByFrame());
    EXPECT_EQ(w.frame->geometry(), available);
    // 60 % of each side, truncated. For example, a 1920×1040 available area gives a 1152×624
    // minimum.
    EXPECT_EQ(w.frame->minimumSize(),
        QSize(static_cast<int>(available.width() * 0.6), static_cast<int>(available.height() * 0.6)));

    // The title bar's Restore signal takes the window out of its maximised state.
    emit w.frame->titleBar()->Restore();
    EXPECT_FALSE(w.frame->isMaximizedByFrame());
    // Restoring centres the window on the screen's full geometry, not on the available area.
    EXPECT_EQ(w.frame->pos(), MainFrame::centredPosition(screen->geometry(), w.frame->size()));

    // Edition 40 maximises while being built, so the first show restores
    // it.
    Window forty(40);
    // Built with the default, so the window is shown at construction. Edition 40 therefore ends up
    // restored.
    EXPECT_FALSE(forty.frame->isMaximizedByFrame());
}

TEST(MainFrameTest, EditionTwentyOpensAsLargeAsTheOtherEditionsInEachOfItsLanguages)
{
    // Edition 20 once opened restored at its smallest size, where its
    // Japanese search table cut its titles, while every other edition
    // (37 to 39 with the same files, 42 with the same title bar) opened
    // over the whole available area.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    // Edition 0 with its usual file, 37 and 42 with edition 20's files, then edition 20 with each
    // of its three language files.
    const struct {
        int edition;
        const char* file;
    } cases[] = { { 0, "ENU.xml" }, { 37, "JAPAN_20.xml" }, { 42, "KOR_20.xml" }, { 20, "ENU_20.xml" },
        { 20, "KOR_20.xml" }, { 20, "JAPAN_20.xml" } };
    // Saved and put back after the loop, so the per-case font does not leak into later tests.
    const QFont previousFont = QApplication::font();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SCOPED_TRACE(c.edition);
        // The font start-up sets before it builds the window.
        QApplication::setFont(FontManager(c.edition).font(QLatin1String(c.file)));
        // The third argument picks the language file. The assertion that follows confirms that the
        // settings really took it.
        Window w(c.edition, false, QLatin1String(c.file));
        ASSERT_EQ(w.env.settings()->currentLanguageFile(), QLatin1String(c.file));
        w.frame->show();
        QApplication::processEvents();
        EXPECT_TRUE(w.frame->isMaximizedByFrame());
        EXPECT_EQ(w.frame->geometry(), available);
        // Only title bars with a restore button are checked. In those, a maximised window hides
        // the maximise button and shows restore.
        if (TitleBarFrame* title = w.frame->titleBar(); title->restoreButton()) {
            // The title bar offers to restore what is maximised.
            EXPECT_FALSE(title->restoreButton()->isHidden());
            EXPECT_TRUE(title->maximizeButton()->isHidden());
        }
    }
    QApplication::setFont(previousFont);
}

TEST(MainFrameTest, MaximisingPlansFollowTheScreens)
{
    // A 1920×1040 primary area and a 1280×984 second screen placed to its right at x = 1920.
    const QRect primary(0, 0, 1920, 1040);
    const QRect second(1920, 0, 1280, 984);
    struct Case {
        int count;
        int index;
        QSize minimum;
        QRect geometry;
    };
    // One screen, or the window on screen 0, gives the primary area with 60 % of it (1152×624).
    // The window on another screen, or index -1 with no count, gives the second rectangle with
    // 960×520, half of the primary's size.
    const Case cases[] = {
        { 1, 0, QSize(1152, 624), primary },
        { 2, 0, QSize(1152, 624), primary },
        { 2, 1, QSize(960, 520), second },
        { 3, 2, QSize(960, 520), second },
        { 0, -1, QSize(960, 520), second },
    };
    for (const Case& c : cases) {
        // A pure function of the screen count, the window's screen index and two rectangles, so it
        // can be tested without real screens.
        const MainFrame::MaximizePlan plan = MainFrame::maximizePlan(c.count, c.index, primary, second);
        EXPECT_EQ(plan.minimumSize, c.minimum) << c.count << " screens, on " << c.index;
        EXPECT_EQ(plan.geometry, c.geometry) << c.count << " screens, on " << c.index;
    }
    // 60 % and 50 % are truncated.
    EXPECT_EQ(MainFrame::maximizePlan(1, 0, QRect(0, 0, 1366, 727), QRect()).minimumSize, QSize(819, 436));

    // Centring subtracts the size from the screen and halves it: (1440 - 1048) / 2 = 196 and (900
    // - 636) / 2 = 132.
    EXPECT_EQ(MainFrame::centredPosition(QRect(0, 0, 1440, 900), QSize(1048, 636)), QPoint(196, 132));
    // Odd differences truncate, and the screen's offset is added: 1920 + (1280 - 1049) / 2 = 1920
    // + 115 = 2035, and (1024 - 637) / 2 = 193.
    EXPECT_EQ(MainFrame::centredPosition(QRect(1920, 0, 1280, 1024), QSize(1049, 637)), QPoint(2035, 193));
}

// --- Frameless moving and resizing ------------------------------------------------------

TEST(MainFrameTest, TheEdgeUnderThePointer)
{
    using E = MainFrame::ResizeEdge;
    const QSize size(1200, 800);
    struct Case {
        QPoint at;
        E edge;
    };
    // The cases pin the bands on a 1200×800 window. The top band is y 0..4 and the left band x
    // 0..4, since (5,5) is inside. The right band starts at x 1195 and the bottom band at y 795.
    // The top-left corner reaches x 5, as (5,4) shows against (6,3).
    const Case cases[] = {
        { { 0, 0 }, E::EdgeTopLeft },
        { { 5, 4 }, E::EdgeTopLeft },
        { { 6, 3 }, E::EdgeTop },
        { { 600, 0 }, E::EdgeTop },
        { { 1194, 2 }, E::EdgeTop },
        { { 1195, 2 }, E::EdgeTopRight },
        { { 1199, 0 }, E::EdgeTopRight },
        { { 1199, 400 }, E::EdgeRight },
        { { 1195, 400 }, E::EdgeRight },
        { { 1199, 799 }, E::EdgeBottomRight },
        { { 600, 795 }, E::EdgeBottom },
        { { 600, 799 }, E::EdgeBottom },
        { { 3, 799 }, E::EdgeBottomLeft },
        { { 0, 400 }, E::EdgeLeft },
        { { 4, 400 }, E::EdgeLeft },
        { { 5, 5 }, E::EdgeNone },
        { { 1194, 794 }, E::EdgeNone },
        { { 600, 400 }, E::EdgeNone },
    };
    // edgeAt needs only the point and the window size, so the bands are checked without a window.
    for (const Case& c : cases)
        EXPECT_EQ(MainFrame::edgeAt(c.at, size), c.edge) << c.at.x() << "," << c.at.y();
}

TEST(MainFrameTest, ResizeRulesPerEdge)
{
    using E = MainFrame::ResizeEdge;
    const int minW = 1048;
    // The start rectangle's right edge is 1299 and its bottom 899, the values the press points
    // use.
    const QRect R(100, 100, 1200, 800);
    struct Case {
        E edge;
        QPoint press; // global
        QPoint delta;
        std::optional<QRect> result;
    };
    // The top and bottom edges refuse a height of 736 or less, e.g. 800 - 64 = 736, while the
    // lower corners clamp the height to 736. The right edges and the left edge clamp the width to
    // 1048, with the left edge moving x so the right stays at 1299. The top-left corner instead
    // refuses 1000 wide.
    const Case cases[] = {
        { E::EdgeTop, { 600, 100 }, { 0, -50 }, QRect(100, 50, 1200, 850) },
        { E::EdgeTop, { 600, 100 }, { 0, 63 }, QRect(100, 163, 1200, 737) },
        { E::EdgeTop, { 600, 100 }, { 0, 64 }, std::nullopt }, // 736 is refused
        { E::EdgeTopRight, { 1299, 100 }, { -300, -10 }, QRect(100, 90, 1048, 810) },
        { E::EdgeTopRight, { 1299, 100 }, { 40, 64 }, std::nullopt },
        { E::EdgeRight, { 1299, 500 }, { 50, 9 }, QRect(100, 100, 1250, 800) },
        { E::EdgeBottomRight, { 1299, 899 }, { -400, -200 }, QRect(100, 100, 1048, 736) },
        { E::EdgeBottomRight, { 1299, 899 }, { 20, 30 }, QRect(100, 100, 1220, 830) },
        { E::EdgeBottom, { 600, 899 }, { 0, -63 }, QRect(100, 100, 1200, 737) },
        { E::EdgeBottom, { 600, 899 }, { 0, -64 }, std::nullopt },
        { E::EdgeBottomLeft, { 100, 899 }, { 100, -200 }, QRect(200, 100, 1100, 736) },
        { E::EdgeBottomLeft, { 100, 899 }, { 152, 0 }, std::nullopt }, // exactly the minimum width
        { E::EdgeLeft, { 100, 500 }, { 100, 7 }, QRect(200, 100, 1100, 800) },
        { E::EdgeLeft, { 100, 500 }, { 300, 0 }, QRect(252, 100, 1048, 800) }, // right edge stays at 1299
        { E::EdgeTopLeft, { 100, 100 }, { 100, 50 }, QRect(200, 150, 1100, 750) },
        { E::EdgeTopLeft, { 100, 100 }, { 200, 0 }, std::nullopt },
        { E::EdgeTopLeft, { 100, 100 }, { 0, 64 }, std::nullopt },
        { E::EdgeNone, { 600, 400 }, { 10, 10 }, std::nullopt },
    };
    for (const Case& c : cases) {
        // The drag runs from the press point to press + delta in global coordinates. An empty
        // optional means that the geometry is refused.
        const auto g = MainFrame::resizedGeometry(c.edge, R, R, c.press, c.press + c.delta, minW);
        EXPECT_EQ(g, c.result) << "edge " << c.edge << " delta " << c.delta.x() << "," << c.delta.y();
    }

    // Whatever the drag: the left edges never go below the minimum width,
    // the upper edges and the bottom never reach 736, the lower corners
    // never go below it.
    for (int d = -400; d <= 400; d += 7) {
        // The sweep steps drags by 7 from -400 to 400 and checks bounds only where a geometry
        // comes back, so a refusal always passes.
        for (E e : { E::EdgeLeft, E::EdgeTopLeft, E::EdgeBottomLeft }) {
            if (const auto g
                = MainFrame::resizedGeometry(e, R, R, R.topLeft(), R.topLeft() + QPoint(d, d / 3), minW)) {
                EXPECT_GE(g->width(), minW) << "edge " << e << " d " << d;
            }
        }
        for (E e : { E::EdgeTop, E::EdgeTopRight, E::EdgeTopLeft, E::EdgeBottom }) {
            if (const auto g
                = MainFrame::resizedGeometry(e, R, R, R.topLeft(), R.topLeft() + QPoint(d / 3, d), minW)) {
                // Upper edges and the bottom edge must stay strictly above 736, since those edges
                // refuse rather than clamp.
                EXPECT_GT(g->height(), 736) << "edge " << e << " d " << d;
            }
        }
        for (E e : { E::EdgeBottomRight, E::EdgeBottomLeft }) {
            if (const auto g
                = MainFrame::resizedGeometry(e, R, R, R.topLeft(), R.topLeft() + QPoint(-d / 9, d), minW)) {
                // The lower corners may land exactly on 736, because they clamp to it.
                EXPECT_GE(g->height(), 736) << "edge " << e << " d " << d;
            }
        }
    }
}

TEST(MainFrameTest, PointerOnTheBorderResizesAndOnTheTitleMoves)
{
    Window w(0);
    MainFrame& f = *w.frame;
    // Window(0) is shown maximised, so this toggle restores it to a window that can be moved and
    // resized.
    f.toggleMaximized(); // restored: a window that can move and grow
    f.setGeometry(40, 30, 1100, 800);
    QApplication::processEvents();
    const QRect start = f.geometry();

    // Hovering the right border shows the edge cursor; the inside resets it.
    const QPoint right(f.width() - 2, 300);
    // x = width - 2 lies inside the 5-pixel right band, so hovering there shows the horizontal
    // resize cursor.
    sendMouse(&f, QEvent::MouseMove, right, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(f.cursor().shape(), Qt::SizeHorCursor);
    sendMouse(&f, QEvent::MouseMove, QPoint(300, 300), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);

    // A drag on the right border widens the window.
    sendMouse(&f, QEvent::MouseMove, right, Qt::NoButton, Qt::NoButton);
    // A press alone changes nothing. The first move with the button held starts the resize from
    // that point.
    sendMouse(&f, QEvent::MouseButtonPress, right, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&f, QEvent::MouseMove, right, Qt::NoButton, Qt::LeftButton); // starts the resize
    // A 60-pixel move widens the window by exactly 60, with the left, top and height unchanged.
    sendMouse(&f, QEvent::MouseMove, right + QPoint(60, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(f.geometry(), QRect(start.topLeft(), QSize(start.width() + 60, start.height())));
    // Releasing ends the resize and resets the cursor to the arrow.
    sendMouse(&f, QEvent::MouseButtonRelease, right + QPoint(60, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(f.cursor().shape(), Qt::ArrowCursor);

    // A drag on the title area moves it; one on the page area does not.
    const QRect widened = f.geometry();
    // y 25 lies in the 50-pixel title, below the top resize band, so a drag here moves the window
    // instead of resizing it.
    const QPoint title(400, 25);
    sendMouse(&f, QEvent::MouseButtonPress, title, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&f, QEvent::MouseMove, title, Qt::NoButton, Qt::LeftButton); // starts the move
    // The target is built in global coordinates and mapped back for the local part. The move
    // shifts the window by exactly (35, 20).
    const QPoint globalTarget = f.mapToGlobal(title) + QPoint(35, 20);
    QMouseEvent move(QEvent::MouseMove, f.mapFromGlobal(globalTarget), globalTarget, Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f, &move);
    EXPECT_EQ(f.geometry(), widened.translated(35, 20));
    sendMouse(&f, QEvent::MouseButtonRelease, title, Qt::LeftButton, Qt::NoButton);

    const QRect moved = f.geometry();
    const QPoint inPage(400, 400);
    // y 400 lies in the page area. The press and drags there leave the geometry alone.
    sendMouse(&f, QEvent::MouseButtonPress, inPage, Qt::LeftButton, Qt::LeftButton);
    sendMouse(&f, QEvent::MouseMove, inPage + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(&f, QEvent::MouseMove, inPage + QPoint(50, 30), Qt::NoButton, Qt::LeftButton);
    sendMouse(&f, QEvent::MouseButtonRelease, inPage + QPoint(50, 30), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(f.geometry(), moved);
}

// --- OSD sliders ----------------------------------------------------------------------------

TEST(MainFrameTest, SliderClickValue)
{
    struct Case {
        int x, width, minimum, maximum;
        std::optional<int> value;
    };
    // The value is x / width of the range, plus the minimum, with the fraction dropped. For
    // example, 99 of 100 over 0..551 gives 545.49, so 545; 25 of 100 over 10..20 gives 10 + 2.5,
    // so 12. A width of 0 or less gives no value.
    const Case cases[] = {
        { 0, 100, 0, 486, 0 },
        { 50, 100, 0, 486, 243 },
        { 99, 100, 0, 551, 545 },
        { 100, 100, 0, 551, 551 },
        { 25, 100, 10, 20, 12 },
        { 1, 3, 0, 486, 162 },
        { 10, 0, 0, 486, std::nullopt },
        { 10, -4, 0, 486, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainFrame::sliderClickValue(c.x, c.width, c.minimum, c.maximum), c.value)
            << c.x << "/" << c.width << " of " << c.minimum << ".." << c.maximum;
}

TEST(MainFrameTest, ALeftClickOnAnOsdSliderJumpsToThatValue)
{
    Window w(0);
    w.activate(B::OSD);
    OSDConfig* osd = w.frame->page<OSDConfig>();
    for (QAbstractSlider* slider :
        { osd->sliderX(), osd->sliderY(), osd->sliderDateX(), osd->sliderDateY() }) {
        // 200 pixels wide, so a press at x = 100 lands halfway. The expectation takes the slider's
        // minimum to be 0.
        slider->setGeometry(0, 0, 200, 20);
        slider->show();
        slider->setValue(0);
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(100, 10));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(100, 10));
        EXPECT_EQ(slider->value(), slider->maximum() / 2) << qPrintable(slider->objectName());

        // Other buttons and sliders without width change nothing.
        slider->setValue(7);
        // A right-button press is ignored, and the value stays 7.
        QTest::mousePress(slider, Qt::RightButton, {}, QPoint(150, 10));
        QTest::mouseRelease(slider, Qt::RightButton, {}, QPoint(150, 10));
        EXPECT_EQ(slider->value(), 7);
        // With zero width, sliderClickValue gives no value, so a left press there leaves 7 too.
        slider->setGeometry(0, 0, 0, 20);
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(0, 10));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(0, 10));
        EXPECT_EQ(slider->value(), 7);
    }
}

// The OSD page's sliders as they stand in its form: a press moves the slider
// and, through the page's slider slot, writes the value into its edit.
TEST(MainFrameTest, APressOnAPlacedOsdSliderSetsSliderAndEdit)
{
    Window w(0);
    w.activate(B::OSD);
    OSDConfig* osd = w.frame->page<OSDConfig>();
    // Lets the layout run, so the sliders have their real widths before the points are picked.
    QApplication::processEvents();
    const OSDConfig::Form& ui = osd->form();
    const QList<QPair<QSlider*, QLineEdit*>> pairs { { ui.m_SldX, ui.m_pEditXvalue },
        { ui.m_SldY, ui.m_pEditYValue }, { ui.m_SldDateX, ui.m_pEditDateXvalue },
        { ui.m_SldDateY, ui.m_pEditdateYValue } };
    for (const auto& pair : pairs) {
        QSlider* slider = pair.first;
        SCOPED_TRACE(qPrintable(slider->objectName()));
        ASSERT_TRUE(slider->isVisible());
        ASSERT_GT(slider->width(), 0);
        // A press a quarter of the way along. The expected value comes from the same function, so
        // the check holds for any laid-out width.
        const int x = slider->width() / 4;
        const int want = *MainFrame::sliderClickValue(x, slider->width(), 0, slider->maximum());
        // A positive value keeps the expectation apart from a slider left at 0.
        ASSERT_GT(want, 0);
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x, slider->height() / 2));
        EXPECT_EQ(slider->value(), want);
        // The page's slider slot writes the new value into its edit as a decimal string.
        EXPECT_EQ(pair.second->text(), QString::number(want));
    }
}

// --- The window pointer ---------------------------------------------------------------------

TEST(MainFrameTest, TheWindowPointerIsTheFirstLiveWindowAndIsClearedWhenItGoes)
{
    // The test environment comes first. With it in place and no frame built yet, the pointer is
    // null.
    ShellTestEnv env;
    EXPECT_EQ(MainFrame::instance(), nullptr);
    auto first = std::make_unique<MainFrame>();
    EXPECT_EQ(MainFrame::instance(), first.get());
    // A second live frame does not replace the pointer, which still names the first.
    auto second = std::make_unique<MainFrame>();
    EXPECT_EQ(MainFrame::instance(), first.get());
    // Destroying the first frame clears the pointer even though the second is alive, so the
    // pointer is not handed on.
    first.reset();
    EXPECT_EQ(MainFrame::instance(), nullptr);
    second.reset();
    // Once every frame is gone, a new one sets the pointer again.
    auto third = std::make_unique<MainFrame>();
    EXPECT_EQ(MainFrame::instance(), third.get());
    third.reset();
    EXPECT_EQ(MainFrame::instance(), nullptr);
}

// The default password of the title bar's settings window fills every
// login's edit and the activation's: it is typed into the one password
// edit, takes what they take, as typed (stored as UTF-8), and refuses only
// what no password goes with.
TEST(MainFrameTest, TheSettingsWindowsDefaultPasswordIsTypedIntoThePasswordEdit)
{
    Window w(65, false);
    DialogAnswers answers;
    int shown = 0;
    QString typed;
    // Plays the user in the settings dialog. It finds the edit and the OK button by object name,
    // types the text, clicks OK and answers Ok. It counts each dialog shown.
    answers.onDialog = [&](BaseDialog& dialog) {
        ++shown;
        auto* edit = dialog.findChild<PasswordEdit*>(QStringLiteral("SettingsPasswordEdit"));
        auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("SettingsOkButton"));
        EXPECT_NE(edit, nullptr) << "the one password edit";
        EXPECT_NE(ok, nullptr);
        // Cancelling when a widget is missing lets the test fail on the expectations above instead
        // of crashing.
        if (!edit || !ok)
            return ResultCancel;
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->limit(), PasswordEdit::loginLimit());
        // Each character goes as its own key press carrying the text, so non-ASCII characters and
        // a lone surrogate reach the edit as they are.
        for (const QChar c : typed) { // each as a keyboard gives it (keyClicks knows only ASCII)
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
        QTest::mouseClick(ok, Qt::LeftButton);
        return ResultOk;
    };

    TitleBarFrame* bar = w.frame->titleBar();
    ASSERT_NE(bar->settingsEntry(), nullptr) << "edition 65 keeps its own password";
    typed = QString::fromUtf8("P\xC3\xA4ss w\xE5\xAF\x86rd\xE2\x82\xAC!"); // ä, 密 and € kept
    // Triggering the entry opens the settings dialog, which runs the callback above.
    bar->settingsEntry()->trigger();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(w.env.settings()->defaultPassword(), typed);
    // The password is also written to the configuration file, which must then contain a Password
    // element.
    QFile config(w.env.settings()->configFilePath());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_TRUE(config.readAll().contains("<Password>"));

    // A character no password goes with is refused as it is typed.
    typed = QStringLiteral("Pw") + QChar(0xDC00) + QStringLiteral("7");
    // 0xDC00 is a lone low surrogate. The edit drops it as it is typed, so only "Pw7" is stored.
    bar->settingsEntry()->trigger();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(w.env.settings()->defaultPassword(), QStringLiteral("Pw7"));
}

TEST(MainFrameTest, TheCloseRequestClosesTheWindow)
{
    Window w(0);
    ASSERT_TRUE(w.frame->isVisible());
    // Emits the title bar's close request, which hides the window.
    emit w.frame->titleBar()->CloseRequest(-1);
    EXPECT_FALSE(w.frame->isVisible());
}

// A device is still being changed while it is busy in an operation that
// writes (its rows in the write table) or in an upload, an upgrade task, an
// automatic upgrade or a video-format change that has not ended; a read, an
// export or a device at rest is not. The close's question names the count,
// one device in words of its own.
TEST(MainFrameTest, TheCloseCountsTheDevicesStillBeingChangedAndNamesThem)
{
    ShellTestEnv env;
    struct Case {
        const char* what;
        int operation;
        bool loggedIn;
        void (*more)(DeviceInfo&);
        bool changing;
    };
    // For cases where only the operation and the login state matter.
    const auto none = [](DeviceInfo&) {};
    const Case cases[] = {
        { "a password write", DeviceInfo::ChangePassword, true, none, true },
        { "a reboot", DeviceInfo::Reboot, true, none, true },
        { "a password batch at rest", DeviceInfo::ChangePassword, false, none, false },
        { "a stream read", DeviceInfo::GetStream, true, none, false },
        { "a configuration export", DeviceInfo::ExportConfig, true, none, false },
        { "waiting for an upload slot", DeviceInfo::Upgrade, false,
            [](DeviceInfo& d) { d.uploadSlotQueued = true; }, true },
        { "an upgrade task after the upload", DeviceInfo::QueryVersion, false,
            [](DeviceInfo& d) { d.openUpgradeTasks = 1; }, true },
        { "the search after an automatic upgrade", DeviceInfo::AutoSearch, false,
            [](DeviceInfo& d) { d.autoUpgradeRunning = true; }, true },
        { "a video-format change", DeviceInfo::VfReboot, false,
            [](DeviceInfo& d) { d.videoFormatRunning = true; }, true },
    };
    std::vector<std::unique_ptr<DeviceInfo>> owned;
    // The list starts with a null entry. The total below counts only real devices, so the null one
    // adds nothing.
    QList<DeviceInfo*> all { nullptr };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = std::make_unique<DeviceInfo>();
        d->operation = c.operation;
        d->loggedIn = c.loggedIn;
        c.more(*d);
        // Each device alone counts 1 if still being changed and 0 otherwise. In these cases, six
        // of the nine count.
        EXPECT_EQ(MainFrame::devicesBeingChanged({ d.get() }), c.changing ? 1 : 0);
        expected += c.changing ? 1 : 0;
        all << d.get();
        owned.push_back(std::move(d));
    }
    // Together, the count is the sum over all devices, here 6, with the null entry skipped.
    EXPECT_EQ(MainFrame::devicesBeingChanged(all), expected);
    // Resets the states the cases set before the devices are destroyed at the end of the test.
    for (auto& d : owned) {
        d->loggedIn = false;
        d->uploadSlotQueued = false;
        d->openUpgradeTasks = 0;
        d->autoUpgradeRunning = false;
        d->videoFormatRunning = false;
    }

    // Several devices get one text with the count filled in. A single device gets a text of its
    // own.
    const Dialogs::MessageRequest several = MainFrame::closeQuestion(nullptr, 7);
    EXPECT_EQ(several.text, TextTable::text(357).arg(7));
    EXPECT_TRUE(several.text.contains(QLatin1String("7 devices")));
    EXPECT_EQ(MainFrame::closeQuestion(nullptr, 1).text, TextTable::text(358).arg(1));
    // The question offers OK and Cancel, with the cancel button labelled "Wait".
    EXPECT_EQ(several.buttonMode, GKMessageBox::OkCancel);
    EXPECT_EQ(TextTable::text(several.okTextId), TextTable::text(9));
    EXPECT_EQ(TextTable::text(several.cancelTextId), QStringLiteral("Wait"));
}

} // namespace

} // namespace test_mainframe
