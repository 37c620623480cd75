#include "desktop/ModalWait.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QThread>

#include <exception>

namespace {

// Without a cancel button the dialog has no close button either, and
// neither closing nor Escape takes it away: only the end of the work does.
class WaitDialog final : public QProgressDialog
{
public:
    WaitDialog(QWidget *parent, bool closable)
        : QProgressDialog(parent, closable ? Qt::WindowFlags()
                                           : Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
          m_closable(closable)
    {
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_closable)
            QProgressDialog::closeEvent(event);
        else
            event->ignore();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (m_closable || event->key() != Qt::Key_Escape)
            QProgressDialog::keyPressEvent(event);
    }

private:
    const bool m_closable;
};

// The waits going on, innermost last.
QList<ModalWait *> waitsGoingOn;

} // namespace

ModalWait::ModalWait(QWidget *parent, const QString &title, const QString &label)
    : m_parent(parent), m_title(title), m_label(label)
{
    m_quiet.setSingleShot(true);
}

ModalWait::~ModalWait() = default;

bool ModalWait::exec()
{
    QEventLoop loop;
    m_loop = &loop;
    waitsGoingOn.append(this);
    connect(&m_quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (!m_done && m_quietMilliseconds > 0) {
        m_quiet.start(m_quietMilliseconds);
        while (!m_done && !m_cancelled && m_quiet.isActive())
            runOnce(QEventLoop::ExcludeUserInputEvents);
        m_quiet.stop();
    }
    if (!m_done) {
        // Cancelled already (the program is ending): no dialog any more.
        if (!m_cancelled)
            showDialog();
        // After a cancel the dialog is gone; input stays held back until
        // the work has stopped.
        while (!m_done)
            runOnce(m_cancelled ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    }
    m_dialog.reset();
    waitsGoingOn.removeOne(this);
    m_loop = nullptr;
    return m_cancelled;
}

void ModalWait::runOnce(QEventLoop::ProcessEventsFlags flags)
{
    // After QCoreApplication::exit() no event loop runs any more (exec()
    // returns -1 at once) until the outermost one has returned; the work
    // still has to end, so its events are processed here.
    if (m_loop->exec(flags) < 0)
        QCoreApplication::processEvents(flags | QEventLoop::WaitForMoreEvents);
}

void ModalWait::cancelAll()
{
    const QList<ModalWait *> waits = waitsGoingOn;
    for (ModalWait *wait : waits)
        if (wait->m_onCancel)
            wait->userCancelled();
}

void ModalWait::showDialog()
{
    const bool cancellable = static_cast<bool>(m_onCancel);
    m_dialog = std::make_unique<WaitDialog>(m_parent, cancellable);
    m_dialog->setWindowTitle(m_title);
    m_dialog->setLabelText(m_label);
    if (cancellable) {
        m_dialog->setCancelButtonText(QStringLiteral("Abbrechen"));
        connect(m_dialog.get(), &QProgressDialog::canceled, this, &ModalWait::userCancelled);
    } else {
        m_dialog->setCancelButton(nullptr);
    }
    m_dialog->setRange(0, m_percentage ? 100 : 0);
    m_dialog->setMinimumDuration(0);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->show();
    if (m_percentage && m_percent >= 0)
        m_dialog->setValue(m_percent);
}

void ModalWait::setPercent(int percent)
{
    m_percent = percent;
    if (m_dialog && !m_cancelled)
        m_dialog->setValue(percent); // a modal dialog processes events here
}

void ModalWait::userCancelled()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    if (m_onCancel)
        m_onCancel();
    if (m_loop)
        m_loop->quit(); // on again with input held back
}

void ModalWait::finish()
{
    m_done = true;
    if (m_loop)
        m_loop->quit();
}

void workUnderWait(QWidget *parent, const QString &title, const QString &label, const std::function<void()> &work,
                   int quietMilliseconds, const std::function<void()> &cancel)
{
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    ModalWait wait(parent, title, label);
    wait.setQuietPeriod(quietMilliseconds);
    if (cancel)
        wait.setCancel(cancel);
    QObject::connect(thread.get(), &QThread::finished, &wait, &ModalWait::finish);
    thread->start();
    wait.exec();
    thread->wait();
    if (failure)
        std::rethrow_exception(failure);
}
