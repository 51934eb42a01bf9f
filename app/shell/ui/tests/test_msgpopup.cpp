// The pop-up notice: its countdown, fade and close, hovering, replacement by a
// new message, and where it appears (above the controls in the corner, so
// that a click aimed at them reaches them). A manual MockClock runs the notice's
// timers and animations: the test moves time on and sees every tick at its
// exact moment, with no real waiting.
#include "MockClock.h"
#include "ShellTestEnv.h"
#include "shell/ui/vlclientmsgpopup.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace
{

constexpr int kStepMs = 50; // how finely a watch looks at the notice

// What a notice did while a test watched it, in clock time from the start of
// the watch.
struct Watch {
    qint64 fadeStartMs = -1; // first seen fading
    int ticksAtFade = -1;
    double opacityBeforeFade = 1.0; // the lowest
    double opacityWhileFading = 1.0; // the lowest
    bool fadeOnlyDarkens = true;
    qint64 closedMs = -1; // first seen hidden
    int ticksAtClose = -1;
};

// Moves the clock on in steps of kStepMs until `popup` hides or `limitMs`
// passes, and notes what it saw after each step.
Watch watch(MockClock& clock, vlclientmsgpopup& popup, int limitMs = 12000)
{
    Watch w;
    double lastFading = 1.0;
    for (qint64 t = kStepMs; t <= limitMs; t += kStepMs) {
        clock.advance(kStepMs);
        if (!popup.isVisible()) {
            w.closedMs = t;
            w.ticksAtClose = popup.ticks();
            break;
        }
        const double opacity = popup.windowOpacity();
        if (popup.isFading()) {
            if (w.fadeStartMs < 0) {
                w.fadeStartMs = t;
                w.ticksAtFade = popup.ticks();
            }
            w.fadeOnlyDarkens = w.fadeOnlyDarkens && opacity <= lastFading;
            lastFading = opacity;
            w.opacityWhileFading = std::min(w.opacityWhileFading, opacity);
        } else if (w.fadeStartMs < 0) {
            w.opacityBeforeFade = std::min(w.opacityBeforeFade, opacity);
        }
    }
    return w;
}

void sendEnter(QWidget* w)
{
    QEnterEvent e(QPointF(20, 20), QPointF(20, 20), QPointF(w->mapToGlobal(QPoint(20, 20))));
    QApplication::sendEvent(w, &e);
}

void sendLeave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

class PopupTest : public ::testing::Test
{
protected:
    ShellTestEnv env; // English texts: 110 is "Message"
    MockClock clock { MockClock::Manual };
    vlclientmsgpopup popup;

    void TearDown() override { popup.hide(); }

    // A whole countdown of `seconds` from now: five seconds shown (for six),
    // the last one fading, closed at the end.
    void expectFullCountdown(int seconds)
    {
        const Watch w = watch(clock, popup);
        EXPECT_EQ(w.fadeStartMs, (seconds - 1) * 1000);
        EXPECT_EQ(w.ticksAtFade, seconds - 1);
        EXPECT_DOUBLE_EQ(w.opacityBeforeFade, 1.0) << "faded before its last second";
        EXPECT_LT(w.opacityWhileFading, 1.0);
        EXPECT_TRUE(w.fadeOnlyDarkens);
        EXPECT_EQ(w.closedMs, seconds * 1000);
        EXPECT_EQ(w.ticksAtClose, seconds);
        EXPECT_FALSE(popup.isCounting());
        EXPECT_FALSE(popup.isFading());
    }
};

} // namespace

TEST_F(PopupTest, EachLengthShowsFadesAndClosesOnItsOwnSchedule)
{
    struct Case {
        quint8 seconds;
        qint64 fadeMs; // -1: never fades
        qint64 closedMs; // -1: stays until the close button
    };
    const Case cases[] = {
        { 6, 5000, 6000 },
        { 3, 2000, 3000 },
        { 2, 1000, 2000 }, // the fade starts at the first tick
        { 1, -1, -1 },
        { 0, -1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        popup.showMessage(QStringLiteral("Upgrade finished"), c.seconds);
        ASSERT_TRUE(popup.isVisible());
        EXPECT_EQ(popup.textLabel()->text(), QStringLiteral("Upgrade finished"));
        EXPECT_EQ(popup.titleLabel()->text(), QStringLiteral("Message"));
        EXPECT_EQ(popup.isCounting(), c.seconds > 1);
        const Watch w = watch(clock, popup);
        EXPECT_EQ(w.fadeStartMs, c.fadeMs);
        EXPECT_EQ(w.closedMs, c.closedMs);
        EXPECT_DOUBLE_EQ(w.opacityBeforeFade, 1.0);
        if (c.fadeMs >= 0) {
            EXPECT_EQ(w.ticksAtFade, c.seconds - 1);
            EXPECT_LT(w.opacityWhileFading, 1.0);
            EXPECT_TRUE(w.fadeOnlyDarkens);
            EXPECT_EQ(w.ticksAtClose, c.seconds);
        } else {
            // Twelve seconds on, the notice is still there, whole.
            EXPECT_TRUE(popup.isVisible());
            EXPECT_FALSE(popup.isCounting());
            EXPECT_FALSE(popup.isFading());
            EXPECT_DOUBLE_EQ(popup.windowOpacity(), 1.0);
            popup.closeButton()->click();
            EXPECT_FALSE(popup.isVisible());
        }
        EXPECT_EQ(clock.pendingTimers(), 0) << "a timer outlived its notice";
    }
}

TEST_F(PopupTest, NothingMovesUntilTheClockDoes)
{
    popup.showMessage(QStringLiteral("waits"), 6);
    QCoreApplication::processEvents();
    EXPECT_EQ(popup.ticks(), 0);
    clock.advance(999);
    EXPECT_EQ(popup.ticks(), 0);
    clock.advance(1);
    EXPECT_EQ(popup.ticks(), 1);
    clock.advance(3999);
    EXPECT_EQ(popup.ticks(), 4);
    EXPECT_FALSE(popup.isFading());
    clock.advance(1);
    EXPECT_EQ(popup.ticks(), 5);
    EXPECT_TRUE(popup.isFading());
}

TEST_F(PopupTest, HoveringDuringTheFadeRestoresAndHoldsItLeavingGivesAFullCountdown)
{
    popup.showMessage(QStringLiteral("hold me"), 6);
    clock.advance(5500);
    ASSERT_TRUE(popup.isFading());
    ASSERT_LT(popup.windowOpacity(), 1.0);
    sendEnter(&popup);
    EXPECT_FALSE(popup.isFading());
    EXPECT_FALSE(popup.isCounting());
    EXPECT_DOUBLE_EQ(popup.windowOpacity(), 1.0);

    clock.advance(20000); // longer than a whole countdown
    EXPECT_TRUE(popup.isVisible());
    EXPECT_DOUBLE_EQ(popup.windowOpacity(), 1.0);

    sendLeave(&popup);
    EXPECT_TRUE(popup.isCounting());
    EXPECT_EQ(popup.ticks(), 0);
    expectFullCountdown(6);
}

TEST_F(PopupTest, TheCloseButtonClosesWhileCountingAndWhileFading)
{
    popup.showMessage(QStringLiteral("counting"), 6);
    clock.advance(2000);
    ASSERT_EQ(popup.ticks(), 2);
    popup.closeButton()->click();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(popup.isCounting());

    popup.showMessage(QStringLiteral("fading"), 6);
    clock.advance(5200);
    ASSERT_TRUE(popup.isFading());
    popup.closeButton()->click();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_FALSE(popup.isFading());
    EXPECT_FALSE(popup.isCounting());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PopupTest, AnEmptyTextLeavesTheNoticeOnScreenAsItIs)
{
    popup.showMessage(QStringLiteral("first"), 6);
    clock.advance(2000);
    popup.showMessage(QString(), 1);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.textLabel()->text(), QStringLiteral("first"));
    EXPECT_EQ(popup.displaySeconds(), 6);
    EXPECT_TRUE(popup.isCounting());
    EXPECT_EQ(popup.ticks(), 2); // the countdown was not restarted
    // It goes on where it was: the fade three seconds later, the close four.
    const Watch w = watch(clock, popup);
    EXPECT_EQ(w.fadeStartMs, 3000);
    EXPECT_EQ(w.closedMs, 4000);

    popup.showMessage(QString(), 6);
    EXPECT_FALSE(popup.isVisible());
}

TEST_F(PopupTest, ANewMessageReplacesTheOneOnScreenAndStartsOver)
{
    struct Case {
        const char* name;
        int afterMs; // when the new message comes
    };
    // During the countdown and during the fade.
    for (const Case c : { Case { "counting", 2500 }, Case { "fading", 5500 } }) {
        SCOPED_TRACE(c.name);
        popup.showMessage(QStringLiteral("old"), 6);
        clock.advance(c.afterMs);
        popup.showMessage(QStringLiteral("new"), 6);
        EXPECT_TRUE(popup.isVisible());
        EXPECT_EQ(popup.textLabel()->text(), QStringLiteral("new"));
        EXPECT_EQ(popup.ticks(), 0);
        EXPECT_FALSE(popup.isFading());
        EXPECT_DOUBLE_EQ(popup.windowOpacity(), 1.0);
        expectFullCountdown(6);
    }

    // A one-second message after a notice that was hidden mid-countdown
    // (Escape, say) is not closed by the old countdown.
    popup.showMessage(QStringLiteral("counting"), 6);
    clock.advance(2000);
    popup.hide();
    popup.showMessage(QStringLiteral("stays"), 1);
    clock.advance(20000);
    EXPECT_TRUE(popup.isVisible());
    EXPECT_FALSE(popup.isCounting());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PopupTest, SlidesUpIntoTheBottomRightCornerOfTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    popup.showMessage(QStringLiteral("corner"), 0);
    EXPECT_TRUE(popup.isSliding());
    clock.advance(200); // the slide's length
    EXPECT_FALSE(popup.isSliding());
    const QRect end = vlclientmsgpopup::slideEnd(area, QSize(320, 240));
    EXPECT_EQ(popup.geometry(), end);
    EXPECT_EQ(end.right(), area.right() - 1); // 1 pixel left of the right edge
    EXPECT_EQ(end.bottom(), area.bottom() - 1); // slid up by its height from the bottom row
}

TEST_F(PopupTest, AClickAimedAtTheButtonUnderTheCornerReachesIt)
{
    // A window whose button sits in the corner where the notice would rest,
    // as a maximised page's Export button does.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setGeometry(area);
    QPushButton button(QStringLiteral("Export"), &window);
    button.setGeometry(area.width() - 130, area.height() - 40, 120, 30);
    window.show();
    QSignalSpy clicked(&button, &QPushButton::clicked);
    const QRect buttonOnScreen(button.mapToGlobal(QPoint(0, 0)), button.size());
    ASSERT_TRUE(vlclientmsgpopup::slideEnd(area, QSize(320, 240)).intersects(buttonOnScreen));

    popup.showMessage(QStringLiteral("Exported: /tmp/devices.xlsx"), 6);
    clock.advance(200); // the slide's length
    ASSERT_FALSE(popup.isSliding());
    EXPECT_FALSE(popup.geometry().intersects(buttonOnScreen)) << "rests over the button";
    EXPECT_EQ(popup.geometry().right(), area.right() - 1) << "at the same right edge";
    EXPECT_EQ(popup.geometry().bottom(), buttonOnScreen.top() - 5) << "just above it";

    // The second export at once: the click lands on the button, not the notice.
    QWidget* hit = QApplication::widgetAt(buttonOnScreen.center());
    ASSERT_EQ(hit, &button);
    QTest::mouseClick(hit, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    // It fades and closes on its own, as before: six seconds after it came.
    const Watch w = watch(clock, popup);
    EXPECT_EQ(w.fadeStartMs, 5000 - 200);
    EXPECT_EQ(w.closedMs, 6000 - 200);
}

TEST(PopupPlacement, ItRestsAboveTheControlsInTheCornerAndSlidesInWithoutCrossingThem)
{
    const QRect area(0, 0, 1440, 900);
    const QSize size(320, 240);
    const QRect corner = vlclientmsgpopup::slideEnd(area, size); // 1119,659 .. 1438,898
    // Resting 4 pixels above a control's top, at the corner's right edge.
    const auto above = [&](int top) {
        QRect r = corner;
        r.moveBottom(top - 5);
        return r;
    };
    const QRect exportButton(1300, 860, 120, 30);
    const QRect inputs(900, 800, 400, 25); // a row of edits above the buttons
    const QRect toolBar(0, 0, 1440, 60);
    const QRect column(1200, 0, 60, 900); // controls from top to bottom
    struct Case {
        const char* what;
        QList<QRect> controls;
        QRect place;
    };
    const Case cases[] = {
        { "nothing in the corner", { toolBar, QRect(10, 860, 100, 30) }, corner },
        { "a button in the corner", { exportButton }, above(860) },
        { "a row of inputs above it", { exportButton, inputs, toolBar }, above(800) },
        { "no free place at the right edge", { exportButton, column }, corner },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect place = vlclientmsgpopup::restingPlace(area, size, c.controls);
        EXPECT_EQ(place, c.place);
        const QRect from = vlclientmsgpopup::slideFrom(place, c.controls);
        EXPECT_EQ(from.x(), place.x());
        EXPECT_GE(from.y(), place.y());
        for (const QRect& control : c.controls) {
            if (place == corner && control.intersects(corner))
                continue; // the fallback: nowhere else to go
            EXPECT_FALSE(place.intersects(control));
            // The whole way of the slide stays clear of the control.
            EXPECT_FALSE(place.united(from).intersects(control));
        }
    }
    EXPECT_EQ(vlclientmsgpopup::slideFrom(corner, {}), vlclientmsgpopup::slideStart(area, size));
}

TEST(PopupPlacement, TheScreenUnderThePointerElseThePrimary)
{
    const QRect left(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1280, 984);
    struct Case {
        QPoint cursor;
        QList<QRect> areas;
        QRect expected;
    };
    const Case cases[] = {
        { { 100, 100 }, { left, right }, left }, { { 2500, 500 }, { left, right }, right },
        { { 2500, 1000 }, { left, right }, left }, // in no available area (the right one's task bar)
        { { -50, 10 }, { right, left }, left }, // not found: the primary (here: left)
        { { 5, 5 }, {}, QRect(0, 0, 1920, 1080) }, // no screen at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cursor.x() << "," << c.cursor.y());
        EXPECT_EQ(vlclientmsgpopup::screenArea(c.areas, left, c.cursor), c.expected);
    }

    const QSize size(320, 240);
    EXPECT_EQ(vlclientmsgpopup::slideStart(right, size), QRect(2879, 983, 320, 240));
    EXPECT_EQ(vlclientmsgpopup::slideEnd(right, size), QRect(2879, 743, 320, 240));
}

TEST(PopupShape, TheStyleSheetFindsItsPartsAndItNeverKeepsTheProgramAlive)
{
    ShellTestEnv env;
    vlclientmsgpopup popup;
    EXPECT_EQ(popup.objectName(), QStringLiteral("vlclientmsgpopup"));
    EXPECT_EQ(popup.size(), QSize(320, 240));
    EXPECT_EQ(popup.minimumSize(), popup.maximumSize());
    for (const char* name : { "MainFrame", "TitleBarFrame", "msgpopuplab", "closebutton", "m_LabText" })
        EXPECT_TRUE(popup.findChild<QWidget*>(QLatin1String(name))) << name;
    EXPECT_EQ(popup.closeButton()->size(), QSize(16, 16));
    EXPECT_EQ(popup.textLabel()->width(), 280);
    EXPECT_TRUE(popup.textLabel()->wordWrap());
    const Qt::WindowFlags flags = popup.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(popup.windowType(), Qt::Tool);
    EXPECT_TRUE(popup.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(popup.testAttribute(Qt::WA_QuitOnClose));

    EXPECT_EQ(vlclientmsgpopup::instance(), vlclientmsgpopup::instance());
}
