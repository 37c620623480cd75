// One run of digestFile on a worker thread of its own, so that a window keeps
// painting meanwhile. The job belongs to the thread that starts it: its
// signals arrive there, through that thread's event loop. Threads never
// appear in window code; windows wait for a job with digestUnderWait
// (attestation_window/DigestWait.h).
#pragma once

#include "digest/engine/FileDigests.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QThread;

class DigestJob : public QObject
{
    Q_OBJECT

public:
    // How long a window waits for a job before it shows a progress dialog.
    static constexpr int DefaultQuietMilliseconds = 500;

    explicit DigestJob(QObject *parent = nullptr);
    // Cancels a running read and waits for the worker to end.
    ~DigestJob() override;

    // Lanes for the engine: 0 (the default) takes one per core.
    void setLanes(unsigned lanes) { m_lanes = lanes; }
    unsigned lanes() const { return m_lanes; }
    // How long a wait for this job holds user input back before it shows
    // its dialog.
    void setQuietPeriod(int milliseconds) { m_quietMilliseconds = milliseconds; }
    int quietPeriod() const { return m_quietMilliseconds; }
    // Whether the read looks for other processes writing the file
    // (DigestOptions::lookForWriters); off unless set.
    void setLookForWriters(bool look) { m_lookForWriters = look; }

    // Runs on the worker thread after every chunk that was read, before
    // progress is reported; an exception from it ends the job like one from
    // the engine. A seam for tests: change the file between two chunks, or
    // hold the read until a dialog has appeared.
    void setReadCallback(std::function<void(std::uint64_t done, std::uint64_t total)> callback);

    // Starts reading path into hashes. The hash objects belong to the worker
    // until finished(). Throws std::logic_error while a job is running.
    void start(const QString &path, const DigestHashes &hashes);
    // True from start() until finished() has been emitted.
    bool isRunning() const { return m_worker != nullptr; }
    // From any thread: the read stops before its next chunk and the outcome
    // is Cancelled.
    void cancel() { m_cancel = true; }

    // After finished(): the outcome; an exception the worker met is rethrown
    // here, on the caller's thread.
    DigestOutcome result() const;

signals:
    // Bytes read so far and the file size; emitted on the worker thread
    // whenever the whole percentage changes (at most 101 times a file).
    void progress(quint64 done, quint64 total);
    // The worker has ended and result() is ready.
    void finished();

private:
    void workerEnded();

    unsigned m_lanes = 0;
    int m_quietMilliseconds = DefaultQuietMilliseconds;
    bool m_lookForWriters = false;
    std::function<void(std::uint64_t, std::uint64_t)> m_readCallback;
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<QThread> m_worker;
    DigestOutcome m_outcome;
    std::exception_ptr m_failure;
};
