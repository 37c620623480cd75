// Waits for windows without polling: runs a callback, on the next turn of
// the event loop, whenever a window of class W appears. DialogWatcher is the
// one for progress dialogs.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QTimer>

#include <functional>

template <class W>
class ShownWatcher : public QObject
{
public:
    explicit ShownWatcher(std::function<void(W *)> onShown) : m_onShown(std::move(onShown))
    {
        qApp->installEventFilter(this);
    }
    ~ShownWatcher() override { qApp->removeEventFilter(this); }

    int shown = 0; // windows shown so far

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *window = qobject_cast<W *>(watched)) {
                ++shown;
                QTimer::singleShot(0, this, [this, window] { m_onShown(window); });
            }
        return false;
    }

private:
    std::function<void(W *)> m_onShown;
};

using DialogWatcher = ShownWatcher<QProgressDialog>;
