#include "digest/engine/FileDigests.h"

#include "digest/cpu/CpuFeatures.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGmd5.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "digest/stitched/LanePlan.h"
#include "digest/engine/Md5.h"
#include "digest/stitched/StitchedGroup.h"
#include "digest/engine/FileRead.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using fileread::FileHandle;
using fileread::readFully;

// Bytes per read and the number of reads in flight: a few MiB at most,
// whatever the file size.
constexpr std::size_t ChunkSize = DigestBuffers::SlotSize;
constexpr std::size_t SlotCount = DigestBuffers::SlotCount;
// Each hash takes the chunk in pieces small enough to stay in the cache
// while the other hashes of its lane read the same bytes.
constexpr std::size_t PieceSize = 64 * 1024;

// One consumer of the byte stream: a family member, MD5, or a stitched group
// of several digests.
struct Sink
{
    TDG_hash *hash = nullptr;
    Md5 *md5 = nullptr;
    StitchedGroup *group = nullptr;

    void add(const unsigned char *data, std::size_t size) const
    {
        if (group)
            group->add(data, size);
        else if (hash)
            hash->AddBytes(data, static_cast<std::uint32_t>(size));
        else
            md5->add(data, size);
    }
};

struct Slot
{
    unsigned char *data = nullptr; // one of the DigestBuffers' slots
    std::size_t size = 0;
    std::uint64_t sequence = ~std::uint64_t(0); // chunk number held, if any
    bool ready = false;                         // read, for the lanes to take
    int pending = 0;                            // lanes still to take it
};

// The read and the lanes. Chunks of the file pass through a ring of slots,
// and there is no reading thread of its own: the lane that first needs the
// next chunk reads it into its slot (once every lane is done with the chunk
// that slot held before), and the other lanes take it from there. A lane so
// waits only when it is a whole ring ahead of the slowest, never for another
// thread to be given a core to read or to hand a slot back: on a machine
// whose cores are busy with other work, each lane keeps its own pace. Reads
// stay one at a time and in order, through the file's own position.
// Lane 0 runs on the calling thread (the only one with one lane), which also
// reports the progress.
class Pipeline
{
public:
    struct Result
    {
        DigestStatus status = DigestStatus::Ok;
        std::uint64_t bytes = 0;
    };

    Pipeline(std::vector<std::vector<Sink>> lanes, DigestBuffers &buffers, int fd, std::uint64_t expected,
             const DigestOptions &options)
        : m_lanes(std::move(lanes)), m_buffers(buffers), m_fd(fd), m_expected(expected), m_options(options),
          m_slots(SlotCount)
    {
        for (std::size_t i = 0; i < SlotCount; ++i)
            m_slots[i].data = buffers.slot(i);
    }

    // Reads the file to its end through every lane; a lane's exception is
    // thrown here, on the calling thread, after all lanes have stopped.
    Result run()
    {
        for (std::size_t i = 1; i < m_lanes.size(); ++i)
            m_threads.emplace_back([this, i] { runLane(i); });
        runLane(0);
        // The other lanes end on their own once they have taken the last
        // chunk, or at once after a failure or a cancel.
        for (auto &t : m_threads)
            t.join();
        m_threads.clear();
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
        return {m_status, m_bytes};
    }

    ~Pipeline()
    {
        stopAndJoin();
        m_buffers.wipeUsed();
    }

private:
    // Ends every lane at its next chunk and waits for the threads: the way
    // out when run() did not come to its end.
    void stopAndJoin()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        for (auto &t : m_threads)
            t.join();
        m_threads.clear();
    }

    static void feed(const std::vector<Sink> &lane, const unsigned char *data, std::size_t size)
    {
        for (std::size_t at = 0; at < size; at += PieceSize) {
            const std::size_t n = std::min(PieceSize, size - at);
            for (const Sink &sink : lane)
                sink.add(data + at, n);
        }
    }

    // Under the lock: a status other than Ok ends the read for every lane.
    void end(DigestStatus status)
    {
        if (m_status == DigestStatus::Ok)
            m_status = status;
        m_stopped = true;
    }

    // The slot of chunk sequence, ready to take; nullptr when the stream
    // has ended before it (the end of the file, a failure, a cancel).
    Slot *next(std::uint64_t sequence)
    {
        Slot &slot = m_slots[sequence % SlotCount];
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (sequence >= m_end || m_stopped)
                return nullptr;
            if (m_options.cancel && m_options.cancel->load()) {
                end(DigestStatus::Cancelled);
                m_changed.notify_all();
                return nullptr;
            }
            if (slot.sequence == sequence && slot.ready)
                return &slot;
            if (m_nextRead == sequence && slot.pending == 0)
                break; // this lane reads it
            m_changed.wait(lock);
        }
        m_nextRead = sequence + 1;
        slot.sequence = sequence;
        slot.ready = false;
        lock.unlock();
        const ssize_t n = readFully(m_fd, slot.data, ChunkSize);
        lock.lock();
        m_buffers.markUsed(sequence % SlotCount, n < 0 ? ChunkSize : static_cast<std::size_t>(n));
        if (n < 0)
            end(DigestStatus::ReadError);
        else if ((m_bytes += static_cast<std::uint64_t>(n)) > m_expected)
            end(DigestStatus::Changed);
        else if (n == 0)
            m_end = sequence;
        else {
            if (static_cast<std::size_t>(n) < ChunkSize)
                m_end = sequence + 1;
            slot.size = static_cast<std::size_t>(n);
            slot.ready = true;
            slot.pending = static_cast<int>(m_lanes.size());
        }
        lock.unlock();
        m_changed.notify_all();
        lock.lock();
        return slot.ready && !m_stopped ? &slot : nullptr;
    }

    // A lane that fails keeps its exception for run() and stops every lane.
    void runLane(std::size_t index)
    {
        try {
            std::uint64_t done = 0;
            for (std::uint64_t sequence = 0;; ++sequence) {
                Slot *const slot = next(sequence);
                if (!slot)
                    return;
                feed(m_lanes[index], slot->data, slot->size);
                done += slot->size;
                {
                    std::lock_guard lock(m_mutex);
                    if (--slot->pending == 0)
                        slot->ready = false;
                }
                m_changed.notify_all();
                if (index == 0 && m_options.progress)
                    m_options.progress(done, m_expected);
            }
        } catch (...) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_failure)
                    m_failure = std::current_exception();
                m_stopped = true;
            }
            m_changed.notify_all();
        }
    }

    std::vector<std::vector<Sink>> m_lanes;
    DigestBuffers &m_buffers;
    const int m_fd;
    const std::uint64_t m_expected;
    const DigestOptions &m_options;
    std::vector<Slot> m_slots;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_nextRead = 0;                // the chunk to read next
    std::uint64_t m_end = ~std::uint64_t(0);     // chunks in the file, once its end is read
    std::uint64_t m_bytes = 0;                   // bytes read
    bool m_stopped = false;                      // a failure or a cancel
    DigestStatus m_status = DigestStatus::Ok;
    std::exception_ptr m_failure;
};

// True when h is an object of the family class T (or of a subclass, which
// cannot change T's final AddBytes): a stitched kernel may stand in for its
// AddBytes over whole blocks. Any other object runs alone.
template <class T>
bool ofFamilyClass(TDG_hash *h)
{
    return h->HashClass() == hashClassOf<T>();
}

// The caller's object for one of the four family digests.
TDG_hash *familyHash(const DigestHashes &hashes, unsigned digest)
{
    switch (digest) {
    case stitched::Sha1:
        return hashes.sha1;
    case stitched::Sha256:
        return hashes.sha256;
    case stitched::Tiger:
        return hashes.tiger;
    default:
        return hashes.haval;
    }
}

// Wipes the hash objects when it goes out of scope before release(): on a
// failed read, a cancel, or an exception.
class WipeGuard
{
public:
    explicit WipeGuard(std::initializer_list<TDG_hash *> hashes) : m_hashes(hashes) {}
    ~WipeGuard()
    {
        for (TDG_hash *h : m_hashes)
            h->Wipe();
    }
    WipeGuard(const WipeGuard &) = delete;
    WipeGuard &operator=(const WipeGuard &) = delete;
    void release() { m_hashes.clear(); }

private:
    std::vector<TDG_hash *> m_hashes;
};

QByteArray finishInto(TDG_hash *hash)
{
    QByteArray out(hash->HashSize() / 8, '\0');
    hash->FinishHash(out.data());
    return out;
}

} // namespace

DigestOutcome digestFile(const QString &path, const DigestHashes &hashes, const DigestOptions &options)
{
    return digestFile(QFile::encodeName(path), hashes, options);
}

DigestOutcome digestFile(const QByteArray &name, const DigestHashes &hashes, const DigestOptions &options)
{
    DigestOutcome outcome;
    // Declared before the pipeline, so that the lanes have stopped when it wipes.
    TDG_md5 md5Stitched;
    WipeGuard wipe{hashes.sha1, hashes.sha256, hashes.tiger, hashes.haval, &md5Stitched};
    for (TDG_hash *h : {hashes.sha1, hashes.sha256, hashes.tiger, hashes.haval})
        h->BeginHash();
    const auto abandon = [&](DigestStatus status) {
        outcome.status = status;
        return outcome;
    };

    // Non-blocking open, so that a FIFO without a writer cannot hang us;
    // anything but a regular file is refused before the first read.
    FileHandle file(::open(name.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    struct stat before {};
    if (file.fd() < 0 || ::fstat(file.fd(), &before) != 0 || !S_ISREG(before.st_mode))
        return abandon(DigestStatus::CannotOpen);
    // A writer seen before the read: its digests would be of a moment only.
    if (options.lookForWriters)
        if ((outcome.writer = FileOps::findWriter(file.fd())))
            return abandon(DigestStatus::BeingWritten);
    ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const auto expected = static_cast<std::uint64_t>(before.st_size);

    // The lane plan: which digests run alone, which together in a stitched
    // kernel, and on which lane. MD5 alone is OpenSSL's; in a stitched
    // kernel it is the family's, in md5Stitched.
    const unsigned stitchable = stitched::Md5 | (ofFamilyClass<TDG_sha1>(hashes.sha1) ? stitched::Sha1 : 0u)
        | (ofFamilyClass<TDG_sha256>(hashes.sha256) ? stitched::Sha256 : 0u)
        | (ofFamilyClass<TDG_tiger>(hashes.tiger) ? stitched::Tiger : 0u)
        | (ofFamilyClass<TDG_haval>(hashes.haval) ? stitched::Haval : 0u);
    const bool shaExtensions = cpu::useShaExtensions();
    // A file that fits one chunk is hashed on the calling thread: starting
    // a lane thread would cost more than the second core saves.
    const unsigned laneCount = options.lanes ? options.lanes
        : expected <= ChunkSize             ? 1u
                                            : std::thread::hardware_concurrency();
    const laneplan::Plan plan = laneplan::planLanes(laneCount, shaExtensions, stitchable);
    Md5 md5;
    bool md5IsStitched = false;
    std::vector<std::unique_ptr<StitchedGroup>> groups;
    std::vector<std::vector<Sink>> lanes;
    for (const laneplan::Lane &lane : plan.lanes) {
        std::vector<Sink> &sinks = lanes.emplace_back();
        for (const unsigned group : lane.groups) {
            const stitched::Kernel *kernel = stitched::kernelFor(group, shaExtensions);
            if (!kernel) {
                sinks.push_back(group == stitched::Md5 ? Sink{nullptr, &md5} : Sink{familyHash(hashes, group)});
                continue;
            }
            StitchedGroup::Members members;
            if (group & stitched::Md5) {
                md5Stitched.BeginHash();
                members.md5 = &md5Stitched;
                md5IsStitched = true;
            }
            if (group & stitched::Sha1)
                members.sha1 = static_cast<TDG_sha1 *>(hashes.sha1);
            if (group & stitched::Sha256)
                members.sha256 = static_cast<TDG_sha256 *>(hashes.sha256);
            if (group & stitched::Tiger)
                members.tiger = static_cast<TDG_tiger *>(hashes.tiger);
            if (group & stitched::Haval)
                members.haval = static_cast<TDG_haval *>(hashes.haval);
            groups.push_back(std::make_unique<StitchedGroup>(*kernel, members));
            sinks.push_back({nullptr, nullptr, groups.back().get()});
        }
    }
    std::optional<DigestBuffers> ownBuffers;
    DigestBuffers &buffers = options.buffers ? *options.buffers : ownBuffers.emplace();
    Pipeline::Result read;
    {
        Pipeline pipeline(std::move(lanes), buffers, file.fd(), expected, options);
        read = pipeline.run();
    }
    const std::uint64_t total = read.bytes;
    DigestStatus status = read.status;
    if (status == DigestStatus::Ok)
        for (const auto &group : groups)
            group->flush();

    struct stat after {};
    if (status == DigestStatus::Ok
        && (total != expected || ::fstat(file.fd(), &after) != 0
            || FileOps::FileIdentity::of(after) != FileOps::FileIdentity::of(before)))
        status = DigestStatus::Changed;
    // A writer that came during the read; through a shared mapping it may
    // have changed the file without changing its size or times. It also
    // explains a change better than the change alone.
    if (options.lookForWriters && (status == DigestStatus::Ok || status == DigestStatus::Changed))
        if ((outcome.writer = FileOps::findWriter(file.fd())))
            status = DigestStatus::BeingWritten;
    if (status != DigestStatus::Ok)
        return abandon(status);

    outcome.status = DigestStatus::Ok;
    outcome.bytes = total;
    outcome.identity = FileOps::FileIdentity::of(before);
    outcome.digests.md5 = md5IsStitched ? finishInto(&md5Stitched) : md5.result();
    outcome.digests.sha1 = finishInto(hashes.sha1);
    outcome.digests.sha256 = finishInto(hashes.sha256);
    outcome.digests.tiger = finishInto(hashes.tiger);
    outcome.digests.haval = finishInto(hashes.haval);
    wipe.release(); // finishing has wiped them
    return outcome;
}

DigestBuffers::DigestBuffers()
{
    // calloc hands out fresh pages of this size without touching them: a
    // slot costs only the pages that reads fill.
    for (unsigned char *&slot : m_slots) {
        slot = static_cast<unsigned char *>(std::calloc(SlotSize, 1));
        if (!slot) {
            for (unsigned char *taken : m_slots)
                std::free(taken);
            throw std::bad_alloc();
        }
    }
}

DigestBuffers::~DigestBuffers()
{
    wipeUsed();
    for (unsigned char *slot : m_slots)
        std::free(slot);
}

void DigestBuffers::markUsed(std::size_t index, std::size_t size)
{
    m_used[index] = std::max(m_used[index], std::min(size, SlotSize));
}

void DigestBuffers::wipeUsed()
{
    for (std::size_t i = 0; i < SlotCount; ++i) {
        secureZero(m_slots[i], m_used[i]);
        m_used[i] = 0;
    }
}

QString digestText(const QByteArray &digest, bool lower)
{
    const QString hex = QString::fromLatin1(digest.toHex());
    return lower ? hex : hex.toUpper();
}
