#include "manifest/FolderJob.h"

#include <stdexcept>

void FolderJob::setReadCallback(std::function<void(const QByteArray &, std::uint64_t)> callback)
{
    m_readCallback = std::move(callback);
}

Manifest::RunOptions FolderJob::options()
{
    m_built.reset();
    m_check.reset();
    Manifest::RunOptions options;
    options.lanes = m_lanes;
    options.cancel = cancelFlag();
    options.afterChunk = m_readCallback;
    options.progress = percentReporter();
    return options;
}

void FolderJob::startBuild(const QByteArray &folder, const QByteArray &savePath)
{
    if (isRunning())
        throw std::logic_error("FolderJob::startBuild while a job is running");
    startWork([this, folder, savePath, options = options()] { m_built = Manifest::build(folder, options, savePath); });
}

void FolderJob::startVerify(const Manifest::Listing &listing, const QByteArray &folder)
{
    if (isRunning())
        throw std::logic_error("FolderJob::startVerify while a job is running");
    startWork([this, listing, folder, options = options()] { m_check = Manifest::verify(listing, folder, options); });
}

Manifest::Built FolderJob::built() const
{
    rethrowFailure();
    if (!m_built)
        throw std::logic_error("FolderJob::built without a finished build");
    return *m_built;
}

Manifest::FolderCheck FolderJob::folderCheck() const
{
    rethrowFailure();
    if (!m_check)
        throw std::logic_error("FolderJob::folderCheck without a finished check");
    return *m_check;
}
