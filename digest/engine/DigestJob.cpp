#include "digest/engine/DigestJob.h"

#include <stdexcept>

void DigestJob::setReadCallback(std::function<void(std::uint64_t, std::uint64_t)> callback)
{
    m_readCallback = std::move(callback);
}

void DigestJob::start(const QString &path, const DigestHashes &hashes)
{
    if (isRunning())
        throw std::logic_error("DigestJob::start while a job is running");
    m_outcome = {};
    DigestOptions options;
    options.cancel = cancelFlag();
    options.lanes = m_lanes;
    options.lookForWriters = m_lookForWriters;
    options.progress = percentReporter(m_readCallback);
    startWork([this, path, hashes, options] { m_outcome = digestFile(path, hashes, options); });
}

DigestOutcome DigestJob::result() const
{
    rethrowFailure();
    return m_outcome;
}
