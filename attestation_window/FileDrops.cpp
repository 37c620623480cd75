#include "attestation_window/FileDrops.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

FileDrops::FileDrops(QWidget *window, std::function<bool()> accepting, std::function<void(const QString &)> take)
    : QObject(window), m_window(window), m_accepting(std::move(accepting)), m_take(std::move(take))
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

QString FileDrops::fileOf(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return {};
    // "file:///a/b/" names the folder b: taken as /a/b.
    QString path = data->urls().first().toLocalFile();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool FileDrops::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (m_accepting() && !fileOf(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QString path = fileOf(drop->mimeData());
        if (!m_accepting() || path.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                if (m_accepting())
                    m_take(path);
            },
            Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}
