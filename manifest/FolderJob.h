// Making or checking a folder's manifest on a worker thread of its own, so
// that a window keeps painting meanwhile, as DigestJob does for one file.
// The job belongs to the thread that starts it: its signals arrive there.
// Windows wait for it with folderUnderWait (attestation_window/DigestWait.h).
#pragma once

#include "digest/engine/DigestJob.h"
#include "manifest/Manifest.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QThread;

class FolderJob : public QObject
{
    Q_OBJECT

public:
    explicit FolderJob(QObject *parent = nullptr);
    // Cancels a running job and waits for the worker to end.
    ~FolderJob() override;

    // Lanes for the reads: 0 (the default) takes one per core.
    void setLanes(unsigned lanes) { m_lanes = lanes; }
    // How long a wait for this job holds user input back before it shows
    // its dialog.
    void setQuietPeriod(int milliseconds) { m_quietMilliseconds = milliseconds; }
    int quietPeriod() const { return m_quietMilliseconds; }
    // Runs on a lane after every chunk read (RunOptions::afterChunk): a seam
    // for tests.
    void setReadCallback(std::function<void(const QByteArray &path, std::uint64_t doneInFile)> callback);

    // Starts making the manifest of folder, or checking folder against
    // listing. Throws std::logic_error while a job is running.
    void startBuild(const QByteArray &folder);
    void startVerify(const Manifest::Listing &listing, const QByteArray &folder);
    bool isRunning() const { return m_worker != nullptr; }
    // From any thread: the job stops soon and reports itself cancelled.
    void cancel() { m_cancel = true; }

    // After finished(): what the job made; an exception the worker met is
    // rethrown here, on the caller's thread.
    Manifest::Built built() const;
    Manifest::FolderCheck folderCheck() const;

signals:
    // Bytes read so far and the total; whenever the whole percentage changes.
    void progress(quint64 done, quint64 total);
    void finished();

private:
    void start(std::function<void(const Manifest::RunOptions &)> work);
    void workerEnded();
    void rethrow() const;

    unsigned m_lanes = 0;
    int m_quietMilliseconds = DigestJob::DefaultQuietMilliseconds;
    std::function<void(const QByteArray &, std::uint64_t)> m_readCallback;
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<QThread> m_worker;
    std::optional<Manifest::Built> m_built;
    std::optional<Manifest::FolderCheck> m_check;
    std::exception_ptr m_failure;
};
