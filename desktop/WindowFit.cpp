#include "desktop/WindowFit.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace WindowFit {

namespace {

std::optional<QRect> standInAvailable;
std::optional<QMargins> standInFrame;

// Room kept around a control that focus scrolls into view.
constexpr int FocusMargin = 12;

QRect availableFor(const QWidget *window)
{
    if (standInAvailable)
        return *standInAvailable;
    const QScreen *screen = window->screen();
    return usableArea(screen->availableGeometry(), screen->devicePixelRatio());
}

// The frame around the window as the window manager drew it; before the
// window is shown nobody knows it, and none is reckoned with.
QMargins frameOf(const QWidget *window)
{
    if (standInFrame)
        return *standInFrame;
    if (!window->isVisible())
        return {};
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

// The direct children of a window that belong to its content (not the
// windows it owns), with whether each was hidden on purpose.
struct Child
{
    QPointer<QWidget> widget;
    bool hidden;
};

QList<Child> contentChildren(const QWidget *parent)
{
    QList<Child> children;
    for (QObject *object : parent->children())
        if (auto *widget = qobject_cast<QWidget *>(object); widget && !widget->isWindow())
            children.append({widget, widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide)});
    return children;
}

// setParent hides a widget; each one is shown again unless it was hidden
// before.
void restoreVisibility(const QList<Child> &children)
{
    for (const Child &child : children)
        if (child.widget)
            child.widget->setVisible(!child.hidden);
}

// A control taking the focus inside the scrolled content is scrolled into
// view, unless it lies outside the content (a panel moved away), which the
// scroll range cannot reach anyway.
void showFocused(QScrollArea *area, QWidget *now)
{
    QWidget *content = area->widget();
    if (!now || !content || !content->isAncestorOf(now))
        return;
    if (!content->rect().intersects(QRect(now->mapTo(content, QPoint(0, 0)), now->size())))
        return;
    area->ensureWidgetVisible(now, FocusMargin, FocusMargin);
}

} // namespace

// Fits one window to its screen; a child of the window, found by type.
class Fitter final : public QObject
{
    Q_OBJECT

public:
    explicit Fitter(QWidget *window) : QObject(window), m_window(window) { window->installEventFilter(this); }

    static Fitter *of(QWidget *window)
    {
        if (auto *fitter = window->findChild<Fitter *>(QString(), Qt::FindDirectChildrenOnly))
            return fitter;
        return new Fitter(window);
    }

    // The fixed client size, for a window without a layout.
    std::optional<QSize> fixedClient;
    // place() decides where the window stands (else it is only kept on the
    // screen's free area).
    bool placed = false;

    QScrollArea *area() const { return m_area; }

    // Size and scrolling for the window's screen and frame as they are now.
    void fit()
    {
        if (m_fitting)
            return;
        const QScopedValueRollback fitting(m_fitting, true);
        m_available = availableFor(m_window);
        m_frame = frameOf(m_window);
        const QSize room = m_available.size().shrunkBy(m_frame).expandedTo(QSize(1, 1));
        if (fixedClient)
            fitFixed(room);
        else
            fitLayout(room);
        // The scroll area is new or has another size: the focus stays in view.
        if (m_area && m_window->isVisible())
            showFocused(m_area, m_window->focusWidget());
    }

    void moveToPlacement() { m_window->move(placement(m_available, m_window->size().grownBy(m_frame))); }

    // Moves the frame by as little as needed to lie on the free area.
    void keepFrameOnScreen()
    {
        const QRect frame(m_window->pos(), m_window->size().grownBy(m_frame));
        if (m_available.contains(frame))
            return;
        const auto into = [](int at, int low, int length, int room) {
            return std::max(low, std::min(at, low + room - length));
        };
        m_window->move(into(frame.x(), m_available.x(), frame.width(), m_available.width()),
                       into(frame.y(), m_available.y(), frame.height(), m_available.height()));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            if (event->spontaneous())
                break;
            // A laid-out window has its size by now; fitted here, before a
            // dialog centres itself with it.
            if (!fixedClient)
                fit();
            m_justShown = true;
            checkLater();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ScreenChangeInternal:
            checkLater();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void fitFixed(const QSize &room)
    {
        const QSize client = *fixedClient;
        const QSize shown = shownSize(client, room, scrollBarExtent());
        if (shown == client) {
            unwrap();
            m_window->setFixedSize(client);
            return;
        }
        wrap();
        m_content->setFixedSize(client);
        m_window->setFixedSize(shown);
        m_area->setGeometry(QRect(QPoint(0, 0), shown));
    }

    void fitLayout(const QSize &room)
    {
        QLayout *layout = m_content ? m_content->layout() : m_window->layout();
        if (!layout)
            return;
        QSize wanted = layout->totalSizeHint();
        if (layout->hasHeightForWidth())
            wanted.setHeight(std::max(wanted.height(), layout->totalHeightForWidth(wanted.width())));
        wanted = wanted.expandedTo(layout->totalMinimumSize());
        if (wanted.width() <= room.width() && wanted.height() <= room.height()) {
            if (m_content) {
                unwrap();
                m_window->adjustSize();
            }
            // Qt sizes a new window to at most two thirds of its screen and
            // lets the layout squeeze its texts below that: the window
            // takes all that its layout asks for, as long as that fits.
            const QSize size = m_window->size().expandedTo(wanted);
            if (size != m_window->size())
                m_window->resize(size);
            return;
        }
        wrap();
        // Scrolled, the content keeps all that its layout asks for.
        m_content->setMinimumSize(wanted);
        m_window->resize(shownSize(wanted, room, scrollBarExtent()));
    }

    // The window's children (and its layout, if any) into a content widget
    // in a scroll area that fills the window. The content widget joins the
    // window before the children move, so that they stay in the window's
    // focus chain in their order; each keeps its place and stacking.
    void wrap()
    {
        if (m_area)
            return;
        QWidget *focus = m_window->focusWidget();
        const QList<Child> children = contentChildren(m_window);
        QLayout *layout = m_window->layout();

        m_area = new QScrollArea(m_window);
        m_area->setObjectName(QStringLiteral("WindowFitScrollArea"));
        m_area->setFrameShape(QFrame::NoFrame);
        m_area->setFocusPolicy(Qt::NoFocus);
        m_area->setWidgetResizable(layout != nullptr);
        m_content = new QWidget;
        m_content->setObjectName(QStringLiteral("WindowFitContent"));
        if (fixedClient)
            m_content->setFixedSize(*fixedClient);
        m_area->setWidget(m_content);
        if (layout)
            m_content->setLayout(layout); // takes it from the window, with its widgets
        for (const Child &child : children)
            if (child.widget && child.widget->parentWidget() == m_window)
                child.widget->setParent(m_content);
        restoreVisibility(children);
        if (layout) {
            auto *outer = new QVBoxLayout(m_window);
            outer->setContentsMargins(0, 0, 0, 0);
            outer->addWidget(m_area);
        }
        m_area->setVisible(true);
        restoreFocus(focus);
        connect(qApp, &QApplication::focusChanged, m_area,
                [area = m_area.data()](QWidget *, QWidget *now) { showFocused(area, now); });
    }

    // Back to the window's own children and layout, as before wrap().
    void unwrap()
    {
        if (!m_area)
            return;
        QWidget *focus = m_window->focusWidget();
        const QList<Child> children = contentChildren(m_content);
        if (QLayout *layout = m_content->layout()) {
            delete m_window->layout();
            m_window->setLayout(layout); // back with its widgets
        }
        for (const Child &child : children)
            if (child.widget && child.widget->parentWidget() == m_content)
                child.widget->setParent(m_window);
        restoreVisibility(children);
        delete m_area;
        restoreFocus(focus);
    }

    void restoreFocus(QWidget *focus)
    {
        if (focus && m_window->focusWidget() != focus && focus->isVisibleTo(m_window) && focus->isEnabled())
            focus->setFocus(Qt::OtherFocusReason);
    }

    int scrollBarExtent() const
    {
        const QStyle *style = m_window->style();
        int extent = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_window);
        if (style->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, m_window))
            extent += std::max(0, style->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, m_window));
        return extent;
    }

    // After a showing, a move or a resize, once the events of the moment
    // are through: when the window manager's frame has become known or
    // changed, or the window went to another screen, the window is fitted
    // again; a placed window goes to its placement for the new frame, any
    // other is kept on the free area.
    void checkLater()
    {
        if (m_checkPending)
            return;
        m_checkPending = true;
        QTimer::singleShot(0, this, [this] {
            m_checkPending = false;
            check();
        });
    }

    void check()
    {
        const bool justShown = std::exchange(m_justShown, false);
        if (!m_window->isVisible() || m_fitting)
            return;
        const bool frameChanged = frameOf(m_window) != m_frame;
        const bool screenChanged = availableFor(m_window) != m_available;
        // A size set while a window is being shown may not survive the
        // showing: a laid-out window is fitted once more.
        if (frameChanged || screenChanged || (justShown && !fixedClient))
            fit();
        if (placed && frameChanged)
            moveToPlacement();
        else if (frameChanged || screenChanged || (justShown && !placed))
            keepFrameOnScreen();
        if (justShown && m_area)
            showFocused(m_area, m_window->focusWidget());
    }

    QWidget *m_window;
    QPointer<QScrollArea> m_area;
    QPointer<QWidget> m_content;
    QMargins m_frame;  // the frame the last fit reckoned with
    QRect m_available; // and the free area
    bool m_fitting = false;
    bool m_checkPending = false;
    bool m_justShown = false;
};

QPoint placement(const QRect &available, const QSize &frame)
{
    const QPoint preferred(100, 100);
    return available.contains(QRect(preferred, frame)) ? preferred : available.topLeft();
}

QRect usableArea(const QRect &available, qreal devicePixelRatio)
{
    return devicePixelRatio == std::floor(devicePixelRatio) ? available : available.adjusted(0, 0, -1, -1);
}

QSize shownSize(const QSize &wanted, const QSize &room, int scrollBar)
{
    bool across = wanted.width() > room.width();
    bool down = wanted.height() > room.height();
    if (down && !across)
        across = wanted.width() + scrollBar > room.width();
    if (across && !down)
        down = wanted.height() + scrollBar > room.height();
    const int width = across ? room.width() : wanted.width() + (down ? scrollBar : 0);
    const int height = down ? room.height() : wanted.height() + (across ? scrollBar : 0);
    return {std::max(width, 1), std::max(height, 1)};
}

void setFixedClientSize(QWidget *window, const QSize &client)
{
    Fitter *fitter = Fitter::of(window);
    fitter->fixedClient = client;
    fitter->fit();
}

void place(QWidget *window)
{
    Fitter *fitter = Fitter::of(window);
    fitter->placed = true;
    fitter->fit();
    fitter->moveToPlacement();
}

void keepOnScreen(QWidget *window)
{
    Fitter *fitter = Fitter::of(window);
    if (!window->isVisible())
        return; // fitted when shown
    fitter->fit();
    fitter->keepFrameOnScreen();
}

QScrollArea *scrollArea(const QWidget *window)
{
    const auto *fitter = window->findChild<Fitter *>(QString(), Qt::FindDirectChildrenOnly);
    return fitter ? fitter->area() : nullptr;
}

void setSurroundings(std::optional<QRect> available, std::optional<QMargins> frame)
{
    standInAvailable = available;
    standInFrame = frame;
}

void growLabels(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        const int needed = label->sizeHint().width();
        if (label->width() < needed)
            label->resize(needed, label->height());
    }
}

} // namespace WindowFit

#include "WindowFit.moc"
