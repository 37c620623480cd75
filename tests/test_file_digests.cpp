// The one-pass five-digest engine: digests equal to independent one-shot
// computations at every chunk boundary, and no digests of a file that is not
// a regular file, changes while read, or whose read is cancelled.
#include "digest/DGhaval.h"
#include "digest/DGsha1.h"
#include "digest/DGsha256.h"
#include "digest/DGtiger.h"
#include "digest/FileDigests.h"
#include "support/HashTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QByteArray openssl(const EVP_MD *md, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &size, md, nullptr);
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(size));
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

    QTemporaryDir dir;
    int count = 0;
    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
};

TEST_F(FileDigests, EqualOneShotDigestsAtEveryChunkBoundary)
{
    constexpr qsizetype MiB = 1 << 20;
    const qsizetype sizes[] = {0, 1, 127, MiB - 1, MiB, MiB + 1, 64 * 1024 + 5, 5 * MiB + 3, 9 * MiB};
    for (const qsizetype size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray data = patternBytes(size, static_cast<std::uint32_t>(size));
        const DigestOutcome result = run(write(data));
        ASSERT_EQ(result.status, DigestStatus::Ok);
        EXPECT_EQ(result.bytes, static_cast<std::uint64_t>(size));
        EXPECT_EQ(result.digests.md5, openssl(EVP_md5(), data));
        EXPECT_EQ(result.digests.sha1, openssl(EVP_sha1(), data));
        EXPECT_EQ(result.digests.sha256, openssl(EVP_sha256(), data));
        EXPECT_EQ(result.digests.tiger.toHex().toUpper(), digestHex(hashClassOf<TDG_tiger>(), data));
        EXPECT_EQ(result.digests.haval.toHex().toUpper(), digestHex(hashClassOf<TDG_haval>(), data));
        EXPECT_TRUE(allIdle());
    }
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

TEST(DigestText, TwoDigitsPerByteInTheRequestedCase)
{
    const QByteArray bytes("\x00\x0f\xa0\xff", 4);
    EXPECT_EQ(digestText(bytes), QStringLiteral("000FA0FF"));
    EXPECT_EQ(digestText(bytes, true), QStringLiteral("000fa0ff"));
}

} // namespace
