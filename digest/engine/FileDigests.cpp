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
    int pending = 0;                            // lanes still to read it
};

// Chunks flow from the reading thread to the lanes through a ring of slots.
class Pipeline
{
public:
    Pipeline(std::vector<std::vector<Sink>> lanes, DigestBuffers &buffers)
        : m_lanes(std::move(lanes)), m_buffers(buffers), m_slots(SlotCount)
    {
        for (std::size_t i = 0; i < SlotCount; ++i)
            m_slots[i].data = buffers.slot(i);
    }

    // Lanes run on worker threads unless there is only one.
    void start()
    {
        if (m_lanes.size() > 1)
            for (std::size_t i = 0; i < m_lanes.size(); ++i)
                m_threads.emplace_back([this, i] { runLane(i); });
    }

    // Returns a free slot for chunk number sequence (waits for the lanes),
    // or nullptr once a lane has failed.
    Slot *acquire(std::uint64_t sequence)
    {
        m_acquired = sequence % SlotCount;
        Slot &slot = m_slots[sequence % SlotCount];
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return slot.pending == 0 || m_failure; });
        return m_failure ? nullptr : &slot;
    }

    // The last slot acquired received size bytes from a read (or, with
    // size unknown after a failed read, may have received any).
    void filled(std::size_t size) { m_buffers.markUsed(m_acquired, size); }

    void publish(Slot &slot, std::uint64_t sequence, std::size_t size)
    {
        if (m_threads.empty()) {
            feed(m_lanes.front(), slot.data, size);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            slot.size = size;
            slot.sequence = sequence;
            slot.pending = static_cast<int>(m_lanes.size());
        }
        m_changed.notify_all();
    }

    // Ends the stream after `chunks` chunks and waits for the lanes; an
    // exception that ended a lane is thrown here, on the reading thread.
    void finish(std::uint64_t chunks)
    {
        stop(chunks);
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
    }

    ~Pipeline()
    {
        if (!m_threads.empty())
            stop(0); // abandon: lanes stop at the first chunk they lack
        m_buffers.wipeUsed();
    }

private:
    void stop(std::uint64_t chunks)
    {
        {
            std::lock_guard lock(m_mutex);
            m_end = chunks;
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

    // A lane that fails keeps its exception for finish() and stops every
    // lane and the reader.
    void runLane(std::size_t index)
    {
        try {
            for (std::uint64_t sequence = 0;; ++sequence) {
                Slot &slot = m_slots[sequence % SlotCount];
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [&] { return slot.sequence == sequence || sequence >= m_end || m_failure; });
                    if (slot.sequence != sequence || m_failure)
                        return;
                }
                feed(m_lanes[index], slot.data, slot.size);
                bool last;
                {
                    std::lock_guard lock(m_mutex);
                    last = --slot.pending == 0;
                }
                if (last)
                    m_changed.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_failure)
                    m_failure = std::current_exception();
            }
            m_changed.notify_all();
        }
    }

    std::vector<std::vector<Sink>> m_lanes;
    DigestBuffers &m_buffers;
    std::size_t m_acquired = 0;
    std::vector<Slot> m_slots;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint64_t m_end = ~std::uint64_t(0);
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
    const laneplan::Plan plan = laneplan::planLanes(
        options.lanes ? options.lanes : std::thread::hardware_concurrency(), shaExtensions, stitchable);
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
    Pipeline pipeline(std::move(lanes), buffers);
    pipeline.start();

    std::uint64_t total = 0;
    std::uint64_t chunks = 0;
    DigestStatus status = DigestStatus::Ok;
    for (;;) {
        if (options.cancel && options.cancel->load()) {
            status = DigestStatus::Cancelled;
            break;
        }
        Slot *const slot = pipeline.acquire(chunks);
        if (!slot)
            break; // a lane failed: finish() throws its exception
        const ssize_t n = readFully(file.fd(), slot->data, ChunkSize);
        pipeline.filled(n < 0 ? ChunkSize : static_cast<std::size_t>(n));
        if (n < 0) {
            status = DigestStatus::ReadError;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        if (total > expected) {
            status = DigestStatus::Changed;
            break;
        }
        pipeline.publish(*slot, chunks++, static_cast<std::size_t>(n));
        if (options.progress)
            options.progress(total, expected);
    }
    pipeline.finish(status == DigestStatus::Ok ? chunks : 0);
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
