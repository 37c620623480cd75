// Takes drops of one local file or folder onto a window. It is an event filter on the
// window, so the window needs no drag handlers of its own: a drag enters the
// window's children first and reaches the window when they ignore it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QMimeData;
class QWidget;

class FileDrops : public QObject
{
public:
    // accepting tells whether a drop may be taken now; it is asked when the
    // drag enters, moves and drops, and again before take runs. take gets the
    // dropped path after the drop has ended (on a later turn of the event
    // loop), so that the dialogs it opens do not run inside the drop.
    FileDrops(QWidget *window, std::function<bool()> accepting, std::function<void(const QString &)> take);

    // The one local file or folder a drag carries; empty when it carries
    // none, several, or something that is not local.
    static QString fileOf(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    std::function<bool()> m_accepting;
    std::function<void(const QString &)> m_take;
};
