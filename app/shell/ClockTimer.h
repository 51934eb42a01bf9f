#pragma once
// A timer whose firing goes through the program's Clock. In the program it is
// a QTimer of Clock::duration(ms); under a clock that runs timers itself (a
// test's manual clock, MockClock) it fires when that clock's time passes its
// moment, in order with the clock's other timers, without real waiting.
//
//   m_timer = new ClockTimer(this);
//   m_timer->setInterval(1000); // program milliseconds
//   connect(m_timer, &ClockTimer::timeout, this, &Page::onTick);
//   m_timer->start();
//
// The thread of its owner only, as a QTimer.
#include <QObject>

class Clock;
class QTimer;

class ClockTimer : public QObject
{
    Q_OBJECT

public:
    explicit ClockTimer(QObject* parent = nullptr);
    ~ClockTimer() override;

    // The interval in program milliseconds (what the clock's duration()
    // turns into real time).
    void setInterval(int ms) { m_interval = ms; }
    int interval() const { return m_interval; }
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }

    // (Re)starts the timer, with the clock installed now.
    void start();
    void start(int ms);
    void stop();
    bool isActive() const;

    // For clocks that run timers (see Clock::schedule): the timer's moment
    // has come. A single-shot timer is no longer active when it emits.
    void fireFromClock();
    // The clock that runs the timer goes away: the timer stops.
    void releaseFromClock() { m_driver = nullptr; }

signals:
    void timeout();

private:
    QTimer* m_timer;
    Clock* m_driver = nullptr; // the clock that runs this timer, if one does
    int m_interval = 0;
    bool m_singleShot = false;
};
