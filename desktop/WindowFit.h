// Windows that fit their screen, and labels that fit their captions.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace WindowFit {

// Where a window's frame goes: at (100, 100) when the whole frame fits into
// the available area of its screen there, otherwise at the top-left corner
// of that area. available is in the screen's logical pixels, as
// QScreen::availableGeometry() gives it, so scaling is already taken into
// account.
QPoint placement(const QRect &available, const QSize &frame);

// Moves a top-level window to its placement on its screen.
void place(QWidget *window);

// Widens every label below root that is narrower than its caption, keeping
// its Left: labels grow rightward to their text, as fonts differ from the
// one the window was laid out for.
void growLabels(QWidget *root);

} // namespace WindowFit
