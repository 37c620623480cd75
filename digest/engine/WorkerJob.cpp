#include "digest/engine/WorkerJob.h"

#include <QThread>

#include <stdexcept>

WorkerJob::WorkerJob(QObject *parent) : QObject(parent) {}

WorkerJob::~WorkerJob()
{
    if (m_worker) {
        cancel();
        m_worker->wait();
    }
}

void WorkerJob::startWork(std::function<void()> work)
{
    if (m_worker)
        throw std::logic_error("a job was started while one is running");
    m_cancel = false;
    m_failure = nullptr;
    m_worker.reset(QThread::create([this, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            m_failure = std::current_exception();
        }
    }));
    // QThread::finished comes from the worker; the slot runs in this object's thread.
    connect(m_worker.get(), &QThread::finished, this, &WorkerJob::workerEnded);
    m_worker->start();
}

std::function<void(std::uint64_t, std::uint64_t)>
WorkerJob::percentReporter(std::function<void(std::uint64_t, std::uint64_t)> also)
{
    return [this, also = std::move(also), shown = -1](std::uint64_t done, std::uint64_t total) mutable {
        if (also)
            also(done, total);
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        if (percent != shown) {
            shown = percent;
            emit progress(done, total);
        }
    };
}

void WorkerJob::workerEnded()
{
    m_worker->wait();
    m_worker.reset();
    emit finished();
}

void WorkerJob::rethrowFailure() const
{
    if (m_worker)
        throw std::logic_error("a job's result was asked for while it is running");
    if (m_failure)
        std::rethrow_exception(m_failure);
}
