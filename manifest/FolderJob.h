// Making or checking a folder's manifest on a worker thread of its own
// (WorkerJob), as DigestJob does for one file. Windows wait for it with
// buildUnderWait and verifyUnderWait (attestation_window/DigestWait.h).
#pragma once

#include "digest/engine/WorkerJob.h"
#include "manifest/Manifest.h"

#include <cstdint>
#include <functional>
#include <optional>

class FolderJob : public WorkerJob
{
    Q_OBJECT

public:
    explicit FolderJob(QObject *parent = nullptr) : WorkerJob(parent) {}

    // Lanes for the reads: 0 (the default) takes one per core.
    void setLanes(unsigned lanes) { m_lanes = lanes; }
    // Runs on a lane after every chunk read (RunOptions::afterChunk): a seam
    // for tests.
    void setReadCallback(std::function<void(const QByteArray &path, std::uint64_t doneInFile)> callback);

    // Starts making the manifest of folder, or checking folder against
    // listing. Throws std::logic_error while a job is running.
    // savePath: where the manifest is to be saved, when not beside the folder.
    void startBuild(const QByteArray &folder, const QByteArray &savePath = {});
    void startVerify(const Manifest::Listing &listing, const QByteArray &folder);

    // After finished(): what the job made; an exception the worker met is
    // rethrown here, on the caller's thread.
    Manifest::Built built() const;
    Manifest::FolderCheck folderCheck() const;

private:
    Manifest::RunOptions options();

    unsigned m_lanes = 0;
    std::function<void(const QByteArray &, std::uint64_t)> m_readCallback;
    std::optional<Manifest::Built> m_built;
    std::optional<Manifest::FolderCheck> m_check;
};
