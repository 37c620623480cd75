#include "digest/engine/BatchDigests.h"

#include "digest/engine/FileRead.h"
#include "digest/hash/DGsha256.h"
#include "files/OpenBeneath.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <numeric>
#include <sys/stat.h>
#include <thread>

namespace {

using fileread::FileHandle;
using fileread::readFully;

// Bytes per read: a small file is read in one, a large one in slices that
// stay in the cache while they are hashed.
constexpr std::size_t SlotSize = std::size_t(1) << 20;

std::uint64_t sizeOf(const BatchFile &file)
{
    return static_cast<std::uint64_t>(file.seen.size);
}

// One lane's read slot, from calloc untouched; wipe() zeroes what reads
// filled since the last wipe.
class ReadSlot
{
public:
    ReadSlot() : m_data(static_cast<unsigned char *>(std::calloc(SlotSize, 1)))
    {
        if (!m_data)
            throw std::bad_alloc();
    }
    ~ReadSlot()
    {
        wipe();
        std::free(m_data);
    }
    ReadSlot(const ReadSlot &) = delete;
    ReadSlot &operator=(const ReadSlot &) = delete;

    unsigned char *data() const { return m_data; }
    void filled(std::size_t size) { m_used = std::max(m_used, std::min(size, SlotSize)); }
    void wipe()
    {
        secureZero(m_data, m_used);
        m_used = 0;
    }

private:
    unsigned char *m_data;
    std::size_t m_used = 0;
};

class Batch
{
public:
    Batch(int folderFd, const std::vector<BatchFile> &files, const BatchOptions &options)
        : m_folderFd(folderFd), m_files(files), m_options(options), m_order(files.size())
    {
        m_outcome.results.resize(files.size());
        // The largest first: the lanes end close together.
        std::iota(m_order.begin(), m_order.end(), std::size_t(0));
        std::stable_sort(m_order.begin(), m_order.end(),
                         [&](std::size_t a, std::size_t b) { return sizeOf(files[a]) > sizeOf(files[b]); });
        for (const BatchFile &file : files)
            m_total += sizeOf(file);
    }

    BatchOutcome run()
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const std::size_t lanes = std::min<std::size_t>(m_options.lanes ? m_options.lanes : cores, m_files.size());
        if (lanes <= 1) {
            runLane(true);
        } else {
            std::vector<std::thread> threads;
            for (std::size_t i = 0; i < lanes; ++i)
                threads.emplace_back([this] { runLane(false); });
            watch(lanes);
            for (std::thread &t : threads)
                t.join();
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (m_options.progress)
            m_options.progress(m_done.load(), m_total);
        m_outcome.cancelled = cancelled();
        m_outcome.stopped = m_stopped.load();
        return std::move(m_outcome);
    }

private:
    bool cancelled() const { return m_options.cancel && m_options.cancel->load(); }
    bool halted() const { return m_halt.load() || cancelled(); }

    // The calling thread reports progress while the lanes run.
    void watch(std::size_t lanes)
    {
        std::unique_lock lock(m_mutex);
        while (m_lanesEnded < lanes) {
            m_laneEnded.wait_for(lock, std::chrono::milliseconds(50));
            if (m_options.progress && m_lanesEnded < lanes) {
                lock.unlock();
                m_options.progress(m_done.load(), m_total);
                lock.lock();
            }
        }
    }

    void runLane(bool reportsProgress)
    {
        try {
            ReadSlot slot;
            TDG_sha256 sha256;
            for (;;) {
                if (halted())
                    break;
                const std::size_t next = m_next.fetch_add(1);
                if (next >= m_order.size())
                    break;
                const std::size_t index = m_order[next];
                BatchResult result = hashOne(m_files[index], slot, sha256);
                slot.wipe();
                if (result.status != BatchStatus::Ok && result.status != BatchStatus::NotRead
                    && m_options.stopAtFirstFailure) {
                    m_stopped = true;
                    m_halt = true;
                }
                m_outcome.results[index] = std::move(result);
                if (reportsProgress && m_options.progress)
                    m_options.progress(m_done.load(), m_total);
            }
        } catch (...) {
            std::lock_guard lock(m_mutex);
            if (!m_failure)
                m_failure = std::current_exception();
            m_halt = true;
        }
        {
            std::lock_guard lock(m_mutex);
            ++m_lanesEnded;
        }
        m_laneEnded.notify_all();
    }

    BatchResult hashOne(const BatchFile &file, ReadSlot &slot, TDG_sha256 &sha256)
    {
        BatchResult result;
        const auto failed = [&](BatchStatus status, int error = 0) {
            result.status = status;
            result.error = error;
            if (sha256.isActive())
                sha256.Wipe();
            return result;
        };

        // Non-blocking and through no link on the whole path: a FIFO, or a
        // link that took the place of the file or of a folder above it since
        // the scan, is refused, not waited on or followed.
        FileHandle fd(FileOps::openBeneath(m_folderFd, file.path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
        if (fd.fd() < 0)
            return failed(errno == ELOOP ? BatchStatus::Changed : BatchStatus::CannotOpen, errno);
        struct stat before {};
        if (::fstat(fd.fd(), &before) != 0)
            return failed(BatchStatus::CannotOpen, errno);
        if (!S_ISREG(before.st_mode) || FileOps::FileIdentity::of(before) != file.seen)
            return failed(BatchStatus::Changed);
        ::fcntl(fd.fd(), F_SETFL, ::fcntl(fd.fd(), F_GETFL) & ~O_NONBLOCK);

        sha256.BeginHash();
        std::uint64_t read = 0;
        for (;;) {
            if (cancelled())
                return failed(BatchStatus::NotRead);
            const ssize_t n = readFully(fd.fd(), slot.data(), SlotSize);
            const int readError = errno;
            slot.filled(n < 0 ? SlotSize : static_cast<std::size_t>(n));
            if (n < 0)
                return failed(BatchStatus::ReadError, readError);
            read += static_cast<std::uint64_t>(n);
            if (read > sizeOf(file))
                return failed(BatchStatus::Changed);
            sha256.AddBytes(slot.data(), static_cast<std::uint32_t>(n));
            m_done += static_cast<std::uint64_t>(n);
            if (m_options.afterChunk && n > 0)
                m_options.afterChunk(file.path, read);
            if (static_cast<std::size_t>(n) < SlotSize)
                break; // the end of the file
        }
        struct stat after {};
        if (read != sizeOf(file) || ::fstat(fd.fd(), &after) != 0 || FileOps::FileIdentity::of(after) != file.seen)
            return failed(BatchStatus::Changed);
        result.sha256.resize(TDG_sha256::DigestSize);
        sha256.FinishHash(result.sha256.data());
        result.status = BatchStatus::Ok;
        return result;
    }

    const int m_folderFd;
    const std::vector<BatchFile> &m_files;
    const BatchOptions &m_options;
    std::vector<std::size_t> m_order;
    std::uint64_t m_total = 0;
    std::atomic<std::size_t> m_next{0};
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<bool> m_halt{false};
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    std::condition_variable m_laneEnded;
    std::size_t m_lanesEnded = 0;
    std::exception_ptr m_failure;
    BatchOutcome m_outcome;
};

} // namespace

BatchOutcome sha256OfFiles(int folderFd, const std::vector<BatchFile> &files, const BatchOptions &options)
{
    return Batch(folderFd, files, options).run();
}
