#include "digest/engine/DigestJob.h"

#include <QThread>

#include <stdexcept>

DigestJob::DigestJob(QObject *parent) : QObject(parent) {}

DigestJob::~DigestJob()
{
    if (m_worker) {
        cancel();
        m_worker->wait();
    }
}

void DigestJob::setReadCallback(std::function<void(std::uint64_t, std::uint64_t)> callback)
{
    m_readCallback = std::move(callback);
}

void DigestJob::start(const QString &path, const DigestHashes &hashes)
{
    if (m_worker)
        throw std::logic_error("DigestJob::start while a job is running");
    m_cancel = false;
    m_outcome = {};
    m_failure = nullptr;

    DigestOptions options;
    options.cancel = &m_cancel;
    options.lanes = m_lanes;
    options.lookForWriters = m_lookForWriters;
    options.progress = [this, callback = m_readCallback, shown = -1](std::uint64_t done, std::uint64_t total) mutable {
        if (callback)
            callback(done, total);
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        if (percent != shown) {
            shown = percent;
            emit progress(done, total);
        }
    };
    m_worker.reset(QThread::create([this, path, hashes, options] {
        try {
            m_outcome = digestFile(path, hashes, options);
        } catch (...) {
            m_failure = std::current_exception();
        }
    }));
    // QThread::finished comes from the worker; the slot runs in this object's thread.
    connect(m_worker.get(), &QThread::finished, this, &DigestJob::workerEnded);
    m_worker->start();
}

void DigestJob::workerEnded()
{
    m_worker->wait();
    m_worker.reset();
    emit finished();
}

DigestOutcome DigestJob::result() const
{
    if (m_worker)
        throw std::logic_error("DigestJob::result while the job is running");
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_outcome;
}
