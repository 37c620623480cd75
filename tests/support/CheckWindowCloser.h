// Closes every check window once its check is over, recording what it
// showed; for tests that start a check which then runs modally.
#pragma once

#include "attestation_window/SheetCheckWindow.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QTimer>

class CheckWindowCloser : public QObject
{
public:
    CheckWindowCloser() { qApp->installEventFilter(this); }
    ~CheckWindowCloser() override { qApp->removeEventFilter(this); }

    struct Seen
    {
        QString title;
        bool modal;
        QWidget *parent;
    };
    QList<Seen> seen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *window = qobject_cast<SheetCheckWindow *>(watched); window && !m_watched.contains(window)) {
                m_watched << window;
                connect(window, &QObject::destroyed, this, [this, window] { m_watched.removeAll(window); });
                connect(window, &SheetCheckWindow::checked, this, [this, window] {
                    seen.append({window->windowTitle(), window->isModal(), window->parentWidget()});
                    QTimer::singleShot(0, window, &QDialog::accept);
                });
            }
        return false;
    }

private:
    QList<SheetCheckWindow *> m_watched;
};
