#include "desktop/WindowFit.h"

#include <QLabel>
#include <QScreen>
#include <QWidget>

namespace WindowFit {

QPoint placement(const QRect &available, const QSize &frame)
{
    const QPoint preferred(100, 100);
    return available.contains(QRect(preferred, frame)) ? preferred : available.topLeft();
}

void place(QWidget *window)
{
    window->move(placement(window->screen()->availableGeometry(), window->frameGeometry().size()));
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
