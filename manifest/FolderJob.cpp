#include "manifest/FolderJob.h"

#include <QThread>

#include <stdexcept>

FolderJob::FolderJob(QObject *parent) : QObject(parent) {}

FolderJob::~FolderJob()
{
    if (m_worker) {
        cancel();
        m_worker->wait();
    }
}

void FolderJob::setReadCallback(std::function<void(const QByteArray &, std::uint64_t)> callback)
{
    m_readCallback = std::move(callback);
}

void FolderJob::startBuild(const QByteArray &folder)
{
    start([this, folder](const Manifest::RunOptions &options) { m_built = Manifest::build(folder, options); });
}

void FolderJob::startVerify(const Manifest::Listing &listing, const QByteArray &folder)
{
    start([this, listing, folder](const Manifest::RunOptions &options) {
        m_check = Manifest::verify(listing, folder, options);
    });
}

void FolderJob::start(std::function<void(const Manifest::RunOptions &)> work)
{
    if (m_worker)
        throw std::logic_error("FolderJob::start while a job is running");
    m_cancel = false;
    m_built.reset();
    m_check.reset();
    m_failure = nullptr;

    Manifest::RunOptions options;
    options.lanes = m_lanes;
    options.cancel = &m_cancel;
    options.afterChunk = m_readCallback;
    options.progress = [this, shown = -1](std::uint64_t done, std::uint64_t total) mutable {
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        if (percent != shown) {
            shown = percent;
            emit progress(done, total);
        }
    };
    m_worker.reset(QThread::create([this, work = std::move(work), options] {
        try {
            work(options);
        } catch (...) {
            m_failure = std::current_exception();
        }
    }));
    connect(m_worker.get(), &QThread::finished, this, &FolderJob::workerEnded);
    m_worker->start();
}

void FolderJob::workerEnded()
{
    m_worker->wait();
    m_worker.reset();
    emit finished();
}

void FolderJob::rethrow() const
{
    if (m_worker)
        throw std::logic_error("FolderJob: result asked for while the job is running");
    if (m_failure)
        std::rethrow_exception(m_failure);
}

Manifest::Built FolderJob::built() const
{
    rethrow();
    if (!m_built)
        throw std::logic_error("FolderJob::built without a finished build");
    return *m_built;
}

Manifest::FolderCheck FolderJob::folderCheck() const
{
    rethrow();
    if (!m_check)
        throw std::logic_error("FolderJob::folderCheck without a finished check");
    return *m_check;
}
