/*
 * Shows a frameless, always-on-top notice that slides up into the lower right corner of the screen
 * under the pointer, holds a message for a given number of seconds, fades out in its last second
 * and closes. showMessage fills the labels and starts a one-second ClockTimer; onTick counts the
 * ticks, starts the opacity animation one tick before the end and closes the notice on the last
 * tick. showEvent picks the screen, lifts the resting place above the visible buttons and inputs
 * of the program's other windows, and runs the geometry animation towards it. Moving the pointer
 * onto the notice halts the countdown and the fade, leaving it restarts the countdown from zero,
 * and hiding it by any means stops both. One shared notice is reached through instance().
 */
#include "shell/ui/vlclientmsgpopup.h"

#include "shell/Clock.h"
#include "shell/ClockTimer.h"
#include "shell/TextTable.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace
{

constexpr int kTitleText = 110; // "Message"
// One countdown tick per second; onTick counts these against m_displaySeconds.
constexpr int kTickMs = 1000;
constexpr int kSlideMs = 200;
// The fade starts one tick before the close, so its base length is one tick before it passes
// through Clock::duration.
constexpr int kFadeMs = 1000;
// Rings drawn in paintEvent, at offsets from 8 down to 1 pixel.
constexpr int kShadowRings = 8;
// Room left between a raised notice and the controls under it.
constexpr int kControlGap = 4;

// What a click of the user aims at: a button or an input.
bool isPopupControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// The layout that receives the item through addItem takes ownership of it.
QSpacerItem* hSpacer(int w, int h)
{
    return new QSpacerItem(w, h, QSizePolicy::Expanding, QSizePolicy::Minimum);
}
QSpacerItem* vSpacer(int w, int h)
{
    return new QSpacerItem(w, h, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

} // namespace

// Created on the first call and kept for the program's life without a parent; as with any widget,
// the first call must come after QApplication exists.
vlclientmsgpopup* vlclientmsgpopup::instance()
{
    static vlclientmsgpopup* popup = new vlclientmsgpopup;
    return popup;
}

vlclientmsgpopup::vlclientmsgpopup(QWidget* parent)
    : QDialog(parent)
{
    // Creates every child widget and layout, so it must run before any of the m_ members below are
    // touched.
    buildWidgets();
    // This fixed size is the size that showEvent hands to restingPlace.
    setFixedSize(320, 240);

    m_pTimer = new ClockTimer(this);
    m_pTimer->setInterval(kTickMs);

    // Copies the label's current font and changes only its point size.
    m_LabText->setFont([this] {
        QFont f = m_LabText->font();
        f.setPointSize(11);
        return f;
    }());
    m_LabText->setFixedWidth(280);
    m_LabText->setAlignment(Qt::AlignCenter);
    m_LabText->setWordWrap(true);
    m_LabText->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_labelTitle->setObjectName(QStringLiteral("msgpopuplab"));
    m_labelTitle->setStyleSheet(QStringLiteral("color:white;"));
    m_pBtnClose->setObjectName(QStringLiteral("closebutton"));
    m_pBtnClose->setFixedSize(16, 16);
    m_pBtnClose->setStyleSheet(QStringLiteral("color:black;"));
    // Keeps m_DialogWidget off the dialog's edges; with the translucent background below, that
    // border shows only what paintEvent draws there.
    m_ShadowLayout->setContentsMargins(m_shadowMargins);

    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(
        Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    // A notice must not take the keyboard from the window the user types in,
    // nor keep the program running once the main window is closed.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_QuitOnClose, false);

    // Start and end geometry are set anew in showEvent for each showing.
    m_pSlide = new QPropertyAnimation(this, "geometry", this);
    m_pSlide->setDuration(kSlideMs);
    // Runs from fully opaque to invisible; onTick starts it one tick before the close.
    m_pFade = new QPropertyAnimation(this, "windowOpacity", this);
    m_pFade->setDuration(kFadeMs);
    m_pFade->setStartValue(1.0);
    m_pFade->setEndValue(0.0);

    // Stops the countdown and fade before closing; hideEvent stops them again in any case.
    connect(m_pBtnClose, &QToolButton::clicked, this, [this] {
        stopCountdownAndFade();
        close();
    });
    connect(m_pTimer, &ClockTimer::timeout, this, &vlclientmsgpopup::onTick);
}

void vlclientmsgpopup::buildWidgets()
{
    setObjectName(QStringLiteral("vlclientmsgpopup"));
    setWindowTitle(QStringLiteral("Dialog"));

    // The dialog's own layout, holding only m_DialogWidget.
    m_ShadowLayout = new QVBoxLayout(this);
    m_ShadowLayout->setObjectName(QStringLiteral("m_ShadowLayout"));
    m_ShadowLayout->setSpacing(0);

    m_DialogWidget = new QWidget(this);
    m_DialogWidget->setObjectName(QStringLiteral("m_DialogWidget"));
    // The main window's background rule of the style sheet applies to it.
    m_DialogWidget->setObjectName(QStringLiteral("MainFrame"));
    // Style-sheet backgrounds of a plain QWidget are painted only with this.
    m_DialogWidget->setAttribute(Qt::WA_StyledBackground);
    m_DialogLayout = new QVBoxLayout(m_DialogWidget);
    m_DialogLayout->setObjectName(QStringLiteral("m_DialogLayout"));
    m_DialogLayout->setSpacing(12);
    m_DialogLayout->setContentsMargins(0, 0, 0, 12);

    m_frame = new QFrame(m_DialogWidget);
    m_frame->setObjectName(QStringLiteral("m_frame"));
    m_frame->setObjectName(QStringLiteral("TitleBarFrame"));
    m_TextLayout_2 = new QHBoxLayout(m_frame);
    m_TextLayout_2->setObjectName(QStringLiteral("m_TextLayout_2"));
    m_TextLayout_2->setSpacing(0);
    m_TextLayout_2->setContentsMargins(16, 0, 0, 0);
    // The title sits between two expanding spacers, with the close button at the right end of the
    // row.
    m_TextLayout_2->addItem(hSpacer(40, 20));
    m_labelTitle = new QLabel(m_frame);
    m_labelTitle->setObjectName(QStringLiteral("m_labelTitle"));
    m_TextLayout_2->addWidget(m_labelTitle);
    m_TextLayout_2->addItem(hSpacer(40, 0));
    m_pBtnClose = new QToolButton(m_frame);
    m_pBtnClose->setObjectName(QStringLiteral("m_pBtnClose"));
    m_TextLayout_2->addWidget(m_pBtnClose);
    m_DialogLayout->addWidget(m_frame);

    // Together with the spacer at the end, this splits the spare height above and below the text.
    m_DialogLayout->addItem(vSpacer(15, 0));

    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    horizontalLayout->addItem(hSpacer(40, 20));
    horizontalLayout->addItem(hSpacer(40, 20));
    m_DialogLayout->addLayout(horizontalLayout);

    m_TextLayout = new QHBoxLayout;
    m_TextLayout->setObjectName(QStringLiteral("m_TextLayout"));
    m_TextLayout->setSpacing(6);
    m_TextLayout->addItem(hSpacer(40, 0));
    m_LabText = new QLabel(m_DialogWidget);
    m_LabText->setObjectName(QStringLiteral("m_LabText"));
    m_TextLayout->addWidget(m_LabText);
    m_TextLayout->addItem(hSpacer(40, 0));
    m_DialogLayout->addLayout(m_TextLayout);

    horizontalLayout_2 = new QHBoxLayout;
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->addItem(hSpacer(40, 20));
    horizontalLayout_2->addItem(hSpacer(40, 20));
    m_DialogLayout->addLayout(horizontalLayout_2);

    m_DialogLayout->addItem(vSpacer(15, 0));

    m_ShadowLayout->addWidget(m_DialogWidget);
}

// An empty text is ignored, leaving any notice on screen untouched.
void vlclientmsgpopup::showMessage(QString text, quint8 seconds)
{
    if (text.isEmpty())
        return;
    m_LabText->clear();
    m_LabText->setText(text);
    m_labelTitle->setText(TextTable::text(kTitleText));
    // A value of 0 or 1 starts no countdown, so the notice stays until it is closed.
    m_displaySeconds = seconds;
    // Stopped even when hidden: a countdown left running by a notice that was
    // hidden some other way must not close or fade the new one.
    stopCountdownAndFade();
    // Closing first makes the show() below run showEvent again, so the slide is worked out afresh
    // for the current controls.
    if (isVisible())
        close();
    if (m_displaySeconds > 1)
        startCountdown();
    // A fade stopped part way may have left the window partly transparent.
    setWindowOpacity(1.0);
    show();
}

// Resetting the ticks gives every start, including the one after the pointer leaves, the full
// display time.
void vlclientmsgpopup::startCountdown()
{
    m_ticks = 0;
    m_pTimer->start(kTickMs);
}

void vlclientmsgpopup::stopCountdownAndFade()
{
    if (m_pTimer->isActive())
        m_pTimer->stop();
    if (m_pFade->state() == QAbstractAnimation::Running)
        m_pFade->stop();
}

// With 5 seconds, tick 4 starts the fade and tick 5 closes the notice; since a countdown runs only
// above 1 second, the fade tick is at least 1.
void vlclientmsgpopup::onTick()
{
    ++m_ticks;
    if (m_ticks == m_displaySeconds - 1) {
        m_pFade->setDuration(Clock::instance()->duration(kFadeMs));
        m_pFade->start();
    } else if (m_ticks == m_displaySeconds) {
        stopCountdownAndFade();
        close();
    }
}

bool vlclientmsgpopup::isCounting() const
{
    return m_pTimer->isActive();
}
bool vlclientmsgpopup::isFading() const
{
    return m_pFade->state() == QAbstractAnimation::Running;
}
bool vlclientmsgpopup::isSliding() const
{
    return m_pSlide->state() == QAbstractAnimation::Running;
}

// Returns the first area, in list order, that holds the pointer, else the primary area, or a fixed
// area when there are no screens at all.
QRect vlclientmsgpopup::screenArea(
    const QList<QRect>& availableAreas, const QRect& primaryArea, const QPoint& cursor)
{
    for (const QRect& area : availableAreas) {
        if (area.contains(cursor))
            return area;
    }
    if (availableAreas.isEmpty())
        return QRect(0, 0, 1920, 1080);
    return primaryArea;
}

// Same x as slideEnd, with the top on the area's bottom row, so only one row lies inside the area.
QRect vlclientmsgpopup::slideStart(const QRect& area, const QSize& size)
{
    const int x = area.x() + area.width() - size.width() - 1;
    return QRect(x, area.bottom(), size.width(), size.height());
}

// For area (0,0,1920,1040) and 320×240: x = 1920 − 320 − 1 = 1599, y = 1039 − 240 = 799, leaving
// one free pixel to the right and below.
QRect vlclientmsgpopup::slideEnd(const QRect& area, const QSize& size)
{
    const int x = area.x() + area.width() - size.width() - 1;
    return QRect(x, area.bottom() - size.height(), size.width(), size.height());
}

// With the corner spanning y 799 to 1038 and a control at top 900 meeting it, the bottom moves to
// 900 − 1 − 4 = 895 and the top to 656; the next step finds nothing meeting it and returns that
// place. Lifting above the area's top, or running out of steps, falls back to the corner.
QRect vlclientmsgpopup::restingPlace(const QRect& area, const QSize& size, const QList<QRect>& controls)
{
    const QRect corner = slideEnd(area, size);
    QRect place = corner;
    // Each step lifts the notice above a control it met; a control left
    // below is never met again, so the steps end.
    for (int step = 0; step <= controls.size(); ++step) {
        int top = place.bottom() + 1;
        for (const QRect& c : controls) {
            if (c.intersects(place))
                top = std::min(top, c.top());
        }
        if (top > place.bottom())
            return place;
        place.moveBottom(top - 1 - kControlGap);
        if (place.top() < area.top())
            return corner;
    }
    return corner;
}

// Starts the slide one full height below the end, or closer when a control sits below it in the
// same columns: end bottom 895 and control top 900 give a drop of 4, so the notice never slides up
// over that control.
QRect vlclientmsgpopup::slideFrom(const QRect& end, const QList<QRect>& controls)
{
    int drop = end.height();
    for (const QRect& c : controls) {
        if (c.left() <= end.right() && c.right() >= end.left() && c.top() > end.bottom())
            drop = std::min(drop, c.top() - 1 - end.bottom());
    }
    return end.translated(0, drop);
}

// Collects, in global coordinates, the visible buttons and inputs of every other visible,
// non-minimized top-level window.
QList<QRect> vlclientmsgpopup::controlsOnScreen() const
{
    QList<QRect> controls;
    const auto windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        if (window == this || !window->isVisible() || window->isMinimized())
            continue;
        const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
        const auto children = window->findChildren<QWidget*>();
        for (const QWidget* w : children) {
            if (!isPopupControl(w) || !w->isVisible())
                continue;
            // Clipping to the window's rectangle keeps parts lying outside the window from pushing
            // the notice; fully clipped controls are dropped.
            const QRect r = QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) & frame;
            if (!r.isEmpty())
                controls.append(r);
        }
    }
    return controls;
}

void vlclientmsgpopup::showEvent(QShowEvent* event)
{
    QList<QRect> areas;
    const auto screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        areas.append(screen->availableGeometry());
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect area
        = screenArea(areas, primary ? primary->availableGeometry() : QRect(0, 0, 1920, 1080), QCursor::pos());

    // The animation object is reused for every showing.
    m_pSlide->stop();
    // Stopped before its values change, then given a length that passes through Clock::duration.
    m_pSlide->setDuration(Clock::instance()->duration(kSlideMs));
    const QList<QRect> controls = controlsOnScreen();
    const QRect end = restingPlace(area, size(), controls);
    m_pSlide->setStartValue(slideFrom(end, controls));
    m_pSlide->setEndValue(end);
    m_pSlide->start();
    QDialog::showEvent(event);
}

void vlclientmsgpopup::hideEvent(QHideEvent* event)
{
    // Hidden by any means (close button, Escape, a new message): nothing may
    // go on ticking for a notice that is gone.
    stopCountdownAndFade();
    QDialog::hideEvent(event);
}

// Holding the pointer on the notice keeps it fully shown and gives it activation, even though it
// was shown without activating.
void vlclientmsgpopup::enterEvent(QEvent* event)
{
    stopCountdownAndFade();
    setWindowOpacity(1.0);
    activateWindow();
    QDialog::enterEvent(event);
}

// startCountdown resets the ticks, so the notice gets its whole display time again after the
// pointer leaves.
void vlclientmsgpopup::leaveEvent(QEvent* event)
{
    // Qt also reports a leave when the notice hides under the pointer; that
    // must not start a countdown for a notice that is gone.
    if (m_displaySeconds > 1 && isVisible())
        startCountdown();
    QDialog::leaveEvent(event);
}

// Rings are drawn after the dialog's own painting; m_DialogWidget, a child, paints over them, so
// they show in the margins around it.
void vlclientmsgpopup::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (!m_shadow)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setBrush(Qt::NoBrush);
    // Rings fading outwards: alphas 120, 70, 49, 33, 20, 8, 0, 0.
    for (int i = 0; i < kShadowRings; ++i) {
        const int offset = kShadowRings - i;
        // Ring i sits at offset 8 − i with alpha 120 − 50·√i, clamped at 0; for example, i = 2
        // gives offset 6 and alpha 49.
        const int alpha = std::max(0, static_cast<int>(120 - 50 * std::sqrt(static_cast<double>(i))));
        painter.setPen(QColor(150, 150, 150, alpha));
        painter.drawRoundedRect(QRect(offset, offset, width(), height()), m_radius, m_radius);
    }
}
