// Waits for progress dialogs without polling: runs a callback, on the next
// turn of the event loop, whenever one appears.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QTimer>

#include <functional>

class DialogWatcher : public QObject
{
public:
    explicit DialogWatcher(std::function<void(QProgressDialog *)> onShown) : m_onShown(std::move(onShown))
    {
        qApp->installEventFilter(this);
    }
    ~DialogWatcher() override { qApp->removeEventFilter(this); }

    int shown = 0; // progress dialogs shown so far

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QProgressDialog *>(watched)) {
                ++shown;
                QTimer::singleShot(0, this, [this, dialog] { m_onShown(dialog); });
            }
        return false;
    }

private:
    std::function<void(QProgressDialog *)> m_onShown;
};
