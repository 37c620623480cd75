// The one way to wait for long work under a window. The work runs elsewhere
// (a worker thread, a child process) and calls finish() when it ends; exec()
// runs a nested event loop until then. The windows keep painting; user input
// is held back for the quiet period, after which a modal dialog takes it: a
// progress bar or a busy indicator, with or without "Abbrechen".
//
//     ModalWait wait(window, title, label);
//     wait.setCancel([&] { work.stop(); });       // optional
//     connect(&work, &Work::done, &wait, &ModalWait::finish);
//     work.begin();
//     const bool cancelled = wait.exec();
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QProgressDialog;
class QWidget;

class ModalWait : public QObject
{
    Q_OBJECT

public:
    // The dialog appears over parent with this window title and label text.
    ModalWait(QWidget *parent, const QString &title, const QString &label);
    ~ModalWait() override;

    // How long input is held back before the dialog appears; 0 (the
    // default) shows it at once.
    void setQuietPeriod(int milliseconds) { m_quietMilliseconds = milliseconds; }
    // A bar from 0 to 100 fed by setPercent(); without this call the dialog
    // shows a busy indicator.
    void showPercentage() { m_percentage = true; }
    // Gives the dialog the button "Abbrechen". The button, Escape and closing
    // the dialog call onCancel once; the dialog goes away, input stays held
    // back, and the wait goes on until finish(). Without this call the user
    // cannot take the dialog away at all.
    void setCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

    // Waits until finish() (returns at once if it came already). True when
    // the user cancelled. One wait per object. A wait goes on until its work
    // has ended even after QCoreApplication::exit(), which ends every other
    // event loop.
    bool exec();
    bool cancelled() const { return m_cancelled; }
    // The dialog while it is shown, else nullptr.
    QProgressDialog *dialog() const { return m_dialog.get(); }

    // For the program's end: every wait going on that has a cancel is
    // cancelled as its "Abbrechen" would cancel it.
    static void cancelAll();

public slots:
    void setPercent(int percent);
    // The work has ended; safe to call before exec().
    void finish();

private:
    void showDialog();
    void userCancelled();
    // One run of the event loop, or of the events themselves once the
    // application is exiting.
    void runOnce(QEventLoop::ProcessEventsFlags flags);

    QWidget *m_parent;
    QString m_title;
    QString m_label;
    int m_quietMilliseconds = 0;
    bool m_percentage = false;
    std::function<void()> m_onCancel;
    int m_percent = -1;
    bool m_done = false;
    bool m_cancelled = false;
    QEventLoop *m_loop = nullptr;
    QTimer m_quiet;
    std::unique_ptr<QProgressDialog> m_dialog;
};

// Runs work on a thread of its own while parent waits under a ModalWait
// titled title: input is held back for quietMilliseconds, then a busy
// indicator with label shows until the work has ended. With cancel, the
// dialog has "Abbrechen", which calls it (on this thread; it must make the
// work end soon), and so does ModalWait::cancelAll(). An exception from the
// work is rethrown here.
void workUnderWait(QWidget *parent, const QString &title, const QString &label, const std::function<void()> &work,
                   int quietMilliseconds = 500, const std::function<void()> &cancel = {});
