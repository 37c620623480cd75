// One run of digestFile on a worker thread of its own (WorkerJob), so that a
// window keeps painting meanwhile. Windows wait for it with digestUnderWait
// (attestation_window/DigestWait.h).
#pragma once

#include "digest/engine/FileDigests.h"
#include "digest/engine/WorkerJob.h"

#include <QString>

#include <cstdint>
#include <functional>

class DigestJob : public WorkerJob
{
    Q_OBJECT

public:
    explicit DigestJob(QObject *parent = nullptr) : WorkerJob(parent) {}

    // Lanes for the engine: 0 (the default) takes one per core.
    void setLanes(unsigned lanes) { m_lanes = lanes; }
    unsigned lanes() const { return m_lanes; }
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
    // cancel(): the read stops before its next chunk and the outcome is
    // Cancelled.

    // After finished(): the outcome; an exception the worker met is rethrown
    // here, on the caller's thread.
    DigestOutcome result() const;

private:
    unsigned m_lanes = 0;
    bool m_lookForWriters = false;
    std::function<void(std::uint64_t, std::uint64_t)> m_readCallback;
    DigestOutcome m_outcome;
};
