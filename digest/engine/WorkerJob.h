// Long work on a worker thread of its own, so that a window keeps painting
// meanwhile: the part DigestJob (one file) and FolderJob (a folder's
// manifest) share. The job belongs to the thread that starts it: its signals
// arrive there, through that thread's event loop. Threads never appear in
// window code; windows wait for a job under attestation_window/DigestWait.h.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QThread;

class WorkerJob : public QObject
{
    Q_OBJECT

public:
    // How long a window waits for a job before it shows a progress dialog.
    static constexpr int DefaultQuietMilliseconds = 500;

    explicit WorkerJob(QObject *parent = nullptr);
    // Cancels a running job and waits for the worker to end.
    ~WorkerJob() override;

    // How long a wait for this job holds user input back before it shows
    // its dialog.
    void setQuietPeriod(int milliseconds) { m_quietMilliseconds = milliseconds; }
    int quietPeriod() const { return m_quietMilliseconds; }

    // True from the start until finished() has been emitted.
    bool isRunning() const { return m_worker != nullptr; }
    // From any thread: the work stops soon and reports itself cancelled.
    void cancel() { m_cancel = true; }

signals:
    // Bytes read so far and the total; emitted on the worker thread whenever
    // the whole percentage changes (at most 101 times a run).
    void progress(quint64 done, quint64 total);
    // The worker has ended and the result is ready.
    void finished();

protected:
    // Runs work on a new worker thread; an exception from it is kept for
    // rethrowFailure(). Throws std::logic_error while a job is running.
    void startWork(std::function<void()> work);
    // The flag cancel() sets, for the engine; cleared by startWork().
    const std::atomic<bool> *cancelFlag() const { return &m_cancel; }
    // A progress callback for the engine: first also (if any), then
    // progress() when the whole percentage has changed.
    std::function<void(std::uint64_t, std::uint64_t)>
    percentReporter(std::function<void(std::uint64_t, std::uint64_t)> also = {});
    // After finished(): throws std::logic_error while running, and rethrows
    // an exception the worker met, on the caller's thread.
    void rethrowFailure() const;

private:
    void workerEnded();

    int m_quietMilliseconds = DefaultQuietMilliseconds;
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<QThread> m_worker;
    std::exception_ptr m_failure;
};
