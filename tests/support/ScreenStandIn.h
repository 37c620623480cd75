// Screens that the offscreen platform does not have, as WindowFit sees them:
// a free area in Qt's logical pixels and the frame a window manager draws,
// for one scope; and what a user of such a screen can see and click.
#pragma once

#include "desktop/WindowFit.h"

#include <QMargins>
#include <QRect>
#include <QScrollArea>
#include <QTest>
#include <QWidget>
#include <QtMath>

#include <gtest/gtest.h>

// A screen as a user names it: physical pixels and the desktop's scale.
struct ScreenRow
{
    const char *name;
    QSize physical;
    qreal scale;
};

// The screens of practices where a window of 570 x 700 or 710 x 530 needs
// care: laptops at 100 and 125 %, full HD at 150 and 200 %, QHD at 200 %.
inline constexpr ScreenRow SmallScreens[] = {
    {"1366 x 768", {1366, 768}, 1.0},        {"1366 x 768 at 1.25", {1366, 768}, 1.25},
    {"1920 x 1080 at 1.5", {1920, 1080}, 1.5}, {"1920 x 1080 at 2", {1920, 1080}, 2.0},
    {"2560 x 1440 at 2", {2560, 1440}, 2.0},
};

// A title bar and thin borders, as a window manager draws them.
inline const QMargins TypicalFrame(4, 30, 4, 4);

// The free area in logical pixels of a screen without panels.
inline QRect logicalArea(const ScreenRow &screen)
{
    return {0, 0, qRound(screen.physical.width() / screen.scale), qRound(screen.physical.height() / screen.scale)};
}

class ScopedScreen
{
public:
    explicit ScopedScreen(const QRect &available, const QMargins &frame = TypicalFrame)
    {
        WindowFit::setSurroundings(available, frame);
    }
    ~ScopedScreen() { WindowFit::setSurroundings(std::nullopt, std::nullopt); }
    ScopedScreen(const ScopedScreen &) = delete;
    ScopedScreen &operator=(const ScopedScreen &) = delete;
};

// The window's frame as the stand-in frame makes it.
inline QRect frameOf(const QWidget *window, const QMargins &frame = TypicalFrame)
{
    return {window->pos(), window->size().grownBy(frame)};
}

// Whether the window's frame lies on the free area.
inline ::testing::AssertionResult frameOnScreen(const QWidget *window, const QRect &available,
                                                const QMargins &frame = TypicalFrame)
{
    const QRect f = frameOf(window, frame);
    if (available.contains(f))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "frame " << f.width() << " x " << f.height() << " at (" << f.x() << ", "
                                         << f.y() << ") is not inside " << available.width() << " x "
                                         << available.height() << " at (" << available.x() << ", " << available.y()
                                         << ")";
}

// Whether all of widget can be seen: inside its window's client area and,
// while the window's content scrolls, inside the scroll area's viewport.
inline bool seenWhole(const QWidget *widget)
{
    const QWidget *window = widget->window();
    const QScrollArea *area = WindowFit::scrollArea(window);
    const QWidget *frame = area ? area->viewport() : window;
    return frame->rect().contains(QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size()));
}

// Whether a click at the middle of widget reaches widget: nothing covers it
// there, and no edge of a viewport cuts it off.
inline bool clickable(QWidget *widget)
{
    QWidget *window = widget->window();
    return window->childAt(widget->mapTo(window, widget->rect().center())) == widget;
}

// Shows a window and makes it the active one, so that its focus moves are
// seen as a user's would be.
inline bool showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// The enabled, visible controls that Tab reaches, in the window's tab order.
inline QList<QWidget *> tabStops(QWidget *window)
{
    QList<QWidget *> stops;
    QWidget *w = window;
    do {
        w = w->nextInFocusChain();
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window) && w != window)
            stops << w;
    } while (w != window);
    return stops;
}
