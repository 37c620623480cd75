// The one-pass five-digest engine: digests equal to independent one-shot
// computations at every chunk boundary on one, two and five lanes, no digests
// of a file that is not a regular file, changes while read, or whose read is
// cancelled, wiped hashes and the exception at the caller when a callback or
// a lane fails; and the job that runs the engine on a worker thread.
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGmd5.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "digest/engine/DigestJob.h"
#include "digest/engine/FileDigests.h"
#include "files/FileIdentity.h"
#include "support/FileHolder.h"
#include "support/HashTestSupport.h"
#include "support/QtPrinters.h"
#include "support/ReferenceDigests.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

long minorPageFaults()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

class FileDigests : public ::testing::Test
{
protected:
    QString write(const QByteArray &data)
    {
        const QString path = dir.filePath(QStringLiteral("f%1").arg(++count));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    DigestOutcome run(const QString &path, const DigestOptions &options = {})
    {
        return digestFile(path, {&sha1, &sha256, &tiger, &haval}, options);
    }

    bool allIdle() const { return !sha1.isActive() && !sha256.isActive() && !tiger.isActive() && !haval.isActive(); }
    // Idle, and no byte of chain state, buffer or count left behind.
    bool allWiped() const
    {
        return HashStateAccess::allZero(sha1) && HashStateAccess::allZero(sha256) && HashStateAccess::allZero(tiger)
            && HashStateAccess::allZero(haval);
    }

    QTemporaryDir dir;
    int count = 0;
    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
};

// Lane counts: one (all five hashes on the reading thread), two (as on a
// two-core machine), five (every hash on its own thread).
const unsigned LaneCounts[] = {1, 2, 5};

TEST_F(FileDigests, EqualOneShotDigestsAtEveryChunkBoundaryOnEveryLaneCount)
{
    constexpr qsizetype MiB = 1 << 20;
    const qsizetype sizes[] = {0, 1, 127, MiB - 1, MiB, MiB + 1, 64 * 1024 + 5, 5 * MiB + 3, 9 * MiB};
    for (const qsizetype size : sizes) {
        const QByteArray data = patternBytes(size, static_cast<std::uint32_t>(size));
        const FileDigestSet expected{referenceDigest(hashClassOf<TDG_md5>(), data),
                                     referenceDigest(hashClassOf<TDG_sha1>(), data),
                                     referenceDigest(hashClassOf<TDG_sha256>(), data),
                                     referenceDigest(hashClassOf<TDG_tiger>(), data),
                                     referenceDigest(hashClassOf<TDG_haval>(), data)};
        for (const unsigned lanes : LaneCounts) {
            SCOPED_TRACE(testing::Message() << size << " bytes, " << lanes << " lanes");
            DigestOptions options;
            options.lanes = lanes;
            const DigestOutcome result = run(write(data), options);
            ASSERT_EQ(result.status, DigestStatus::Ok);
            EXPECT_EQ(result.bytes, static_cast<std::uint64_t>(size));
            EXPECT_EQ(result.digests.md5, expected.md5);
            EXPECT_EQ(result.digests.sha1, expected.sha1);
            EXPECT_EQ(result.digests.sha256, expected.sha256);
            EXPECT_EQ(result.digests.tiger, expected.tiger);
            EXPECT_EQ(result.digests.haval, expected.haval);
            EXPECT_TRUE(allIdle());
        }
    }
}

// Whether every byte of the slots is zero.
bool slotsWiped(const DigestBuffers &buffers)
{
    for (std::size_t i = 0; i < DigestBuffers::SlotCount; ++i) {
        const unsigned char *slot = buffers.slot(i);
        if (std::any_of(slot, slot + DigestBuffers::SlotSize, [](unsigned char b) { return b != 0; }))
            return false;
    }
    return true;
}

// Slots kept across the files of a run: a small file after a large one
// gives its own digests (nothing of the earlier file's bytes in them), and
// after every file, whatever its end, no byte of it is left in the slots.
TEST_F(FileDigests, SlotsKeptAcrossFilesGiveEachFileItsDigestsAndAreWipedAfterEach)
{
    constexpr qsizetype MiB = 1 << 20;
    const qsizetype sizes[] = {5 * MiB + 3, 1000, 0, MiB + 1, 1};
    for (const unsigned lanes : LaneCounts) {
        DigestBuffers buffers;
        DigestOptions options;
        options.lanes = lanes;
        options.buffers = &buffers;
        for (const qsizetype size : sizes) {
            SCOPED_TRACE(testing::Message() << size << " bytes, " << lanes << " lanes");
            const QByteArray data = patternBytes(size, static_cast<std::uint32_t>(size) + 7);
            const DigestOutcome result = run(write(data), options);
            ASSERT_EQ(result.status, DigestStatus::Ok);
            EXPECT_EQ(result.digests.sha256, referenceDigest(hashClassOf<TDG_sha256>(), data));
            EXPECT_EQ(result.digests.haval, referenceDigest(hashClassOf<TDG_haval>(), data));
            EXPECT_EQ(result.digests.md5, referenceDigest(hashClassOf<TDG_md5>(), data));
            EXPECT_TRUE(slotsWiped(buffers));
        }
        // A file that changes while it is read, and a cancelled read.
        const QString growing = write(patternBytes(3 * MiB));
        options.progress = [&](std::uint64_t done, std::uint64_t) {
            if (done == std::uint64_t(MiB)) {
                QFile f(growing);
                ASSERT_TRUE(f.open(QIODevice::Append));
                f.write("x");
            }
        };
        EXPECT_EQ(run(growing, options).status, DigestStatus::Changed);
        EXPECT_TRUE(slotsWiped(buffers));
        std::atomic<bool> cancel{false};
        options.cancel = &cancel;
        options.progress = [&](std::uint64_t, std::uint64_t) { cancel = true; };
        EXPECT_EQ(run(write(patternBytes(4 * MiB)), options).status, DigestStatus::Cancelled);
        EXPECT_TRUE(slotsWiped(buffers));
    }
}

// Small files through kept slots touch few pages: the slots are neither
// allocated nor wiped whole for every file. Reading a kilobyte used to
// fault in all four slots, 1024 pages a file.
TEST_F(FileDigests, SmallFilesThroughKeptSlotsTouchFewPages)
{
    constexpr int Files = 50;
    QStringList paths;
    for (int i = 0; i < Files; ++i)
        paths << write(patternBytes(1000, static_cast<std::uint32_t>(i)));
    DigestBuffers buffers;
    DigestOptions options;
    options.lanes = 1;
    options.buffers = &buffers;
    ASSERT_EQ(run(paths.first(), options).status, DigestStatus::Ok);
    const long before = minorPageFaults();
    for (const QString &path : paths)
        ASSERT_EQ(run(path, options).status, DigestStatus::Ok);
    const long perFile = (minorPageFaults() - before) / Files;
    EXPECT_LT(perFile, 64) << perFile << " page faults per file";
}

TEST_F(FileDigests, RefusesWhatIsNotARegularFile)
{
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {dir.filePath("missing"), dir.path(), fifo, QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(run(path).status, DigestStatus::CannotOpen);
        EXPECT_TRUE(allIdle());
    }
}

// A change between two chunks: growing, shrinking, or rewriting in place.
TEST_F(FileDigests, FileChangedWhileReadGivesNoDigests)
{
    const struct
    {
        const char *name;
        void (*change)(const QString &path);
    } rows[] = {
        {"grows", [](const QString &p) { QFile f(p); f.open(QIODevice::Append); f.write("x"); }},
        {"shrinks", [](const QString &p) { QFile::resize(p, 1 << 20); }},
        {"rewritten", [](const QString &p) { QFile f(p); f.open(QIODevice::ReadWrite); f.seek(7); f.write("y"); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = write(QByteArray(3 << 20, 'a'));
        // An hour old, as a backup would be: a rewrite in place must show in
        // the timestamps even where the clock that stamps files is coarse.
        const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), anHourAgo, 0), 0);
        DigestOptions options;
        options.progress = [&](std::uint64_t done, std::uint64_t) {
            if (done == (1u << 20))
                row.change(path);
        };
        const DigestOutcome result = run(path, options);
        EXPECT_EQ(result.status, DigestStatus::Changed);
        EXPECT_TRUE(result.digests.md5.isEmpty() && result.digests.haval.isEmpty());
        EXPECT_TRUE(allIdle());
    }
}

// Another process that may write the file, there before the read or come
// during it: no digests, and the writer is named. Without looking, the
// same read gives digests.
TEST_F(FileDigests, WriterSeenBeforeOrAfterTheReadGivesNoDigests)
{
    const struct
    {
        const char *name;
        FileHolder::How how;
        bool duringTheRead;
    } rows[] = {
        {"open for writing before", FileHolder::How::ReadWriteWithSharedMapping, false},
        {"write lock before", FileHolder::How::FcntlWriteLock, false},
        {"shared writable mapping made during", FileHolder::How::SharedMappingAfterClose, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = write(QByteArray(3 << 20, 'a'));
        std::unique_ptr<FileHolder> holder;
        if (!row.duringTheRead)
            holder = std::make_unique<FileHolder>(path, row.how);
        DigestOptions options;
        options.lanes = 1;
        options.lookForWriters = true;
        options.progress = [&](std::uint64_t done, std::uint64_t) {
            if (row.duringTheRead && done == (1u << 20))
                holder = std::make_unique<FileHolder>(path, row.how);
        };
        const DigestOutcome result = run(path, options);
        ASSERT_TRUE(holder && holder->ready());
        EXPECT_EQ(result.status, DigestStatus::BeingWritten);
        ASSERT_TRUE(result.writer);
        EXPECT_EQ(result.writer->pid, holder->pid());
        EXPECT_TRUE(result.digests.md5.isEmpty() && result.digests.sha256.isEmpty());
        EXPECT_TRUE(allWiped());

        options.progress = {};
        options.lookForWriters = false;
        EXPECT_EQ(run(path, options).status, DigestStatus::Ok);
    }
}

// The identity of a good read is that of the file read, taken through its
// descriptor: equal to a stat of the path while nothing has changed.
TEST_F(FileDigests, GoodReadCarriesTheIdentityOfTheFileRead)
{
    const QString path = write(QByteArray(3 << 20, 'a'));
    DigestOptions options;
    options.lookForWriters = true;
    const DigestOutcome result = run(path, options);
    ASSERT_EQ(result.status, DigestStatus::Ok);
    EXPECT_FALSE(result.writer);
    EXPECT_EQ(FileOps::identityOf(path), result.identity);
}

// A read that fails (here at once: the kernel refuses to read this
// process's memory through a regular-looking file) gives no digests.
TEST_F(FileDigests, ReadErrorGivesNoDigests)
{
    const DigestOutcome result = run(QStringLiteral("/proc/self/mem"));
    EXPECT_EQ(result.status, DigestStatus::ReadError);
    EXPECT_TRUE(result.digests.md5.isEmpty());
    EXPECT_TRUE(allIdle());
}

TEST_F(FileDigests, CancelStopsTheRead)
{
    const QString path = write(QByteArray(4 << 20, 'a'));
    std::atomic<bool> cancel{false};
    std::uint64_t lastSeen = 0;
    DigestOptions options;
    options.cancel = &cancel;
    options.progress = [&](std::uint64_t done, std::uint64_t) {
        lastSeen = done;
        cancel = true;
    };
    const DigestOutcome result = run(path, options);
    EXPECT_EQ(result.status, DigestStatus::Cancelled);
    EXPECT_EQ(lastSeen, 1u << 20);
    EXPECT_TRUE(allIdle());

    // The same objects serve the next file.
    EXPECT_EQ(run(write("abc")).digests.tiger.toHex().toUpper(), "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93");
}

// An exception from the progress callback leaves the engine at once: the
// lanes stop, the hash objects are wiped, and they serve the next file.
TEST_F(FileDigests, ExceptionFromTheProgressCallbackWipesTheHashes)
{
    const QString path = write(patternBytes(5 << 20));
    for (const unsigned lanes : LaneCounts) {
        SCOPED_TRACE(lanes);
        DigestOptions options;
        options.lanes = lanes;
        options.progress = [](std::uint64_t done, std::uint64_t) {
            if (done == (2u << 20))
                throw std::runtime_error("stop here");
        };
        EXPECT_THROW(run(path, options), std::runtime_error);
        EXPECT_TRUE(allWiped());
        EXPECT_EQ(run(write("abc")).digests.tiger.toHex().toUpper(), "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93");
    }
}

// A hash that fails part-way, on a lane thread when there are several lanes.
// Not of a family class, so it runs alone and sees every byte through its
// own AddBytes.
class FailingTiger : public TDG_hash
{
public:
    TDG_hashclass HashClass() const override { return hashClassOf<TDG_hash>(); }
    void BeginHash() override { tiger.BeginHash(); }
    void FinishHash(void *digest) override { tiger.FinishHash(digest); }
    void Wipe() override { tiger.Wipe(); }
    void AddBytes(const void *buffer, std::uint32_t count) override
    {
        if (++calls == 20)
            throw std::runtime_error("tiger failed");
        tiger.AddBytes(buffer, count);
    }
    int calls = 0;
    TDG_tiger tiger;
};

TEST_F(FileDigests, ExceptionOnALaneReachesTheCaller)
{
    const QString path = write(patternBytes(6 << 20));
    for (const unsigned lanes : LaneCounts) {
        SCOPED_TRACE(lanes);
        FailingTiger failing;
        DigestOptions options;
        options.lanes = lanes;
        try {
            digestFile(path, {&sha1, &sha256, &failing, &haval}, options);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "tiger failed");
        }
        EXPECT_EQ(failing.calls, 20); // nothing fed it after its failure
        EXPECT_TRUE(HashStateAccess::allZero(failing.tiger));
        EXPECT_TRUE(HashStateAccess::allZero(sha1) && HashStateAccess::allZero(sha256)
                    && HashStateAccess::allZero(haval));
    }
}

// The job needs an event loop in the thread that starts it.
class DigestJobTest : public FileDigests
{
protected:
    // Starts job on path and runs an event loop until it has finished.
    DigestOutcome runJob(DigestJob &job, const QString &path)
    {
        QEventLoop loop;
        QObject::connect(&job, &DigestJob::finished, &loop, [&] {
            ++finishedCount;
            loop.quit();
        });
        job.start(path, {&sha1, &sha256, &tiger, &haval});
        EXPECT_TRUE(job.isRunning());
        loop.exec();
        EXPECT_FALSE(job.isRunning());
        return job.result();
    }

    int argc = 1;
    char name[16] = "test";
    char *argv[1] = {name};
    QCoreApplication app{argc, argv};
    int finishedCount = 0;
};

TEST_F(DigestJobTest, GivesTheEngineOutcomeAndReportsRisingProgress)
{
    const QByteArray data = patternBytes((5 << 20) + 17);
    const QString path = write(data);
    for (const unsigned lanes : LaneCounts) {
        SCOPED_TRACE(lanes);
        DigestJob job;
        job.setLanes(lanes);
        QList<std::pair<quint64, quint64>> seen;
        QObject::connect(&job, &DigestJob::progress, &job, [&](quint64 done, quint64 total) { seen.append({done, total}); });
        finishedCount = 0;
        const DigestOutcome outcome = runJob(job, path);
        ASSERT_EQ(outcome.status, DigestStatus::Ok);
        EXPECT_EQ(outcome.digests.sha256, referenceDigest(hashClassOf<TDG_sha256>(), data));
        EXPECT_EQ(outcome.digests.md5, referenceDigest(hashClassOf<TDG_md5>(), data));
        EXPECT_EQ(finishedCount, 1);
        ASSERT_EQ(seen.size(), 6); // one a chunk here: every chunk moves the percentage
        for (qsizetype i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].first, std::min<quint64>(quint64(i + 1) << 20, data.size()));
            EXPECT_EQ(seen[i].second, quint64(data.size()));
        }
        EXPECT_TRUE(allIdle());
    }
}

// Cancelled from the job's own thread on its first progress signal, once
// the worker is inside the second chunk; it stops before the third.
TEST_F(DigestJobTest, CancelFromTheEventLoopStopsTheRead)
{
    const QString path = write(QByteArray(4 << 20, 'a'));
    DigestJob job;
    QSemaphore inside;
    QSemaphore cancelled;
    std::uint64_t lastRead = 0;
    job.setReadCallback([&](std::uint64_t done, std::uint64_t) {
        lastRead = done;
        if (done == (2u << 20)) {
            inside.release();
            ASSERT_TRUE(cancelled.tryAcquire(1, 60000)) << "no progress signal arrived";
        }
    });
    const auto connection = QObject::connect(&job, &DigestJob::progress, &job, [&](quint64 done, quint64) {
        if (done != (1u << 20))
            return;
        ASSERT_TRUE(inside.tryAcquire(1, 60000));
        job.cancel();
        cancelled.release();
    });
    const DigestOutcome outcome = runJob(job, path);
    EXPECT_EQ(outcome.status, DigestStatus::Cancelled);
    EXPECT_EQ(lastRead, 2u << 20);
    EXPECT_TRUE(allWiped());

    // The job serves the next file.
    QObject::disconnect(connection);
    job.setReadCallback({});
    EXPECT_EQ(runJob(job, write("abc")).digests.tiger.toHex().toUpper(),
              "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93");
}

TEST_F(DigestJobTest, ExceptionOnTheWorkerIsRethrownByResult)
{
    DigestJob job;
    job.setReadCallback([](std::uint64_t, std::uint64_t) { throw std::runtime_error("read callback failed"); });
    try {
        runJob(job, write(QByteArray(100, 'a')));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "read callback failed");
    }
    EXPECT_EQ(finishedCount, 1);
    EXPECT_TRUE(allWiped());
    EXPECT_THROW(job.result(), std::runtime_error); // stays until the next start
}

TEST_F(DigestJobTest, RefusesASecondStartAndWaitsWhenDestroyed)
{
    const QString path = write(QByteArray(8 << 20, 'a'));
    QSemaphore reading;
    QSemaphore gate;
    {
        DigestJob job;
        job.setReadCallback([&](std::uint64_t, std::uint64_t) {
            reading.release();
            gate.acquire();
        });
        job.start(path, {&sha1, &sha256, &tiger, &haval});
        reading.acquire(); // the worker is inside the first chunk
        EXPECT_THROW(job.start(path, {&sha1, &sha256, &tiger, &haval}), std::logic_error);
        EXPECT_THROW(job.result(), std::logic_error);
        gate.release(8);
    }
    // The destructor waited for the worker (cancelled, or at the end of the
    // file): the hashes are idle and wiped, no thread is left running.
    EXPECT_TRUE(allWiped());
}

TEST(DigestText, TwoDigitsPerByteInTheRequestedCase)
{
    const QByteArray bytes("\x00\x0f\xa0\xff", 4);
    EXPECT_EQ(digestText(bytes), QStringLiteral("000FA0FF"));
    EXPECT_EQ(digestText(bytes, true), QStringLiteral("000fa0ff"));
}

} // namespace
