// The scaled clock of lab runs, over a MockClock standing for real time: its
// "now" runs 1/scale times as fast from its installation, its waits shrink
// by the same factor, so a budget measured on "now" ends after the scaled
// real time, the network deadlines stay real, and the clock installed
// before it comes back when it goes.
#include "MockClock.h"
#include "ScaledClock.h"

#include <gtest/gtest.h>

TEST(ScaledClock, WaitsShrinkByTheScaleAndStayPositive)
{
    MockClock real;
    ScaledClock clock(0.02, &real);
    struct Case {
        int ms;
        int real;
    } cases[] = {
        { 1000, 20 }, // a tick
        { 10 * 1000, 200 }, // the ten-second wait
        { 120 * 1000, 2400 }, // rebooting
        { 300 * 1000, 6000 }, // holding
        { 30, 1 }, // 0.6 rounds to a whole millisecond
        { 1, 1 }, // never a busy loop
        { 0, 0 },
        { -5, -5 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Clock::instance()->duration(c.ms), c.real) << c.ms;
    ScaledClock slower(2.0, &real);
    EXPECT_EQ(Clock::instance()->duration(1000), 2000);
    ScaledClock invalid(0.0, &real);
    EXPECT_EQ(invalid.scale(), 1.0) << "no scale keeps real time";
}

// A run ten times as fast keeps the devices' time: the HTTP time-out of a
// busy device is the same as in the program. A test that checks a
// deadline's effect shortens it with MockClock.
TEST(ScaledClock, NetworkDeadlinesStayReal)
{
    MockClock real;
    {
        ScaledClock clock(0.1, &real);
        EXPECT_EQ(Clock::instance()->duration(30000), 3000);
        EXPECT_EQ(Clock::instance()->networkDuration(30000), 30000);
    }
    MockClock shortened(0.01);
    EXPECT_EQ(Clock::instance()->networkDuration(30000), 300);
    MockClock manual(MockClock::Manual);
    EXPECT_EQ(Clock::instance()->networkDuration(30000), 30000);
}

TEST(ScaledClock, NowRunsFasterFromTheInstallationAndABudgetEndsScaled)
{
    MockClock real;
    real.advance(5000); // what happened before the installation does not count
    const QDateTime start(QDate(2025, 6, 1), QTime(8, 0), Qt::UTC);
    ScaledClock clock(0.02, &real, start);
    EXPECT_EQ(Clock::instance()->currentDateTime(), start);
    real.advance(20);
    EXPECT_EQ(Clock::instance()->currentDateTime(), start.addSecs(1));
    EXPECT_EQ(clock.elapsed(), 1000);

    // A state's budget of 120 s entered now, checked as the program does.
    const QDateTime entered = Clock::instance()->currentDateTime();
    const auto over = [&] { return entered.secsTo(Clock::instance()->currentDateTime()) >= 120; };
    real.advance(2399);
    EXPECT_FALSE(over());
    real.advance(1);
    EXPECT_TRUE(over());
    EXPECT_EQ(Clock::instance()->currentDateTimeUtc(), start.addSecs(121));
}

// A skip moves "now" on at once and keeps the pace after it; waits keep
// their scaled length.
TEST(ScaledClock, ASkipMovesNowOnAtOnce)
{
    MockClock real;
    const QDateTime start(QDate(2025, 6, 1), QTime(8, 0), Qt::UTC);
    ScaledClock clock(0.1, &real, start);
    real.advance(100);
    clock.skip(60 * 1000);
    EXPECT_EQ(Clock::instance()->currentDateTime(), start.addSecs(61));
    clock.skip(-5000);
    EXPECT_EQ(clock.elapsed(), 61 * 1000) << "never back";
    real.advance(200);
    EXPECT_EQ(Clock::instance()->currentDateTime(), start.addSecs(63));
    EXPECT_EQ(Clock::instance()->duration(1000), 100);
}

TEST(ScaledClock, WithoutAStartNowBeginsAtRealNow)
{
    MockClock real;
    ScaledClock clock(0.5, &real);
    EXPECT_EQ(clock.currentDateTime(), MockClock::defaultNow());
    real.advance(1000);
    EXPECT_EQ(clock.currentDateTime(), MockClock::defaultNow().addSecs(2));
}

TEST(ScaledClock, TheClockBeforeItComesBack)
{
    MockClock real;
    {
        ScaledClock clock(0.1, &real);
        EXPECT_EQ(Clock::instance(), &clock);
        {
            ScaledClock inner(0.5, &real);
            EXPECT_EQ(Clock::instance(), &inner);
        }
        EXPECT_EQ(Clock::instance(), &clock);
    }
    EXPECT_EQ(Clock::instance(), &real);
}
