// Windows that fit their screen, and labels that fit their captions.
//
// A window whose content is larger than its screen's free area (a laptop
// screen, a desktop scaled to 150 or 200 %) is shown no larger than that
// area, frame included, and its content scrolls inside it: every child of
// the window moves into one content widget within a QScrollArea, and focus
// moving to a control scrolls it into view, whatever moved it (Tab, a key
// handler's setFocus, a panel coming into view). Where the content fits,
// nothing of the window changes: no scroll area, the same size, the same
// parents and places of the controls.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

class QScrollArea;
class QWidget;

namespace WindowFit {

// Where a window's frame goes: at (100, 100) when the whole frame fits into
// the available area of its screen there, otherwise at the top-left corner
// of that area. available is in the screen's logical pixels, as
// QScreen::availableGeometry() gives it, so scaling is already taken into
// account.
QPoint placement(const QRect &available, const QSize &frame);

// The part of a screen's free area (logical pixels) that a frame may cover.
// At a fractional scale (150 %) logical pixels are rounded to physical ones,
// and a frame reaching the last logical pixel can stand out by one physical
// pixel: that pixel at the right and at the bottom is left free.
QRect usableArea(const QRect &available, qreal devicePixelRatio);

// The client size at which a window shows content of size wanted when room
// is what its screen leaves for the client (the free area less the frame):
// wanted where it fits; otherwise no side larger than room, and a side that
// does not scroll takes the other direction's scroll bar (scrollBar pixels)
// as well, or scrolls too where that does not fit.
QSize shownSize(const QSize &wanted, const QSize &room, int scrollBar);

// A window whose controls stand at fixed places in a client area of size
// client (no layout): it gets that fixed size where it fits its screen. Where
// it does not, the window takes its shownSize, fixed, and its children sit
// in a content widget of exactly client, which clips whatever lies outside
// (panels moved away), so the scroll range is never larger than client.
void setFixedClientSize(QWidget *window, const QSize &client);

// Fits the window to its screen (as above, for a window given a fixed client
// size) and moves its frame to its placement there. Once the window is
// shown, its real frame counts: when the window manager's frame becomes known
// or changes, the window is fitted and placed again.
void place(QWidget *window);

// A window laid out by its layout (it follows the desktop's font): where the
// layout wants more than its screen leaves, the window is shown no larger
// than that, its content scrolling; its frame is kept on the free area. The
// window is watched from now on (each showing, a frame that becomes known, a
// change of screen); call this again after the window was resized.
void keepOnScreen(QWidget *window);

// The scroll area holding the window's content while it scrolls, else null.
QScrollArea *scrollArea(const QWidget *window);

// Stand-ins for the screen's free area and for the frame that the window
// manager adds: the offscreen platform and a bare X server have no frames and
// one screen size only. nullopt goes back to what the window system says.
void setSurroundings(std::optional<QRect> available, std::optional<QMargins> frame);

// Widens every label below root that is narrower than its caption, keeping
// its Left: labels grow rightward to their text, as fonts differ from the
// one the window was laid out for.
void growLabels(QWidget *root);

} // namespace WindowFit
