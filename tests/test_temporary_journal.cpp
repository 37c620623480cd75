// A plaintext written onto a "stick" whose file system has no unnamed files
// and ignores modes (as vfat and exFAT do), with the writer killed by
// SIGKILL at the worst moments: the leftover is there, a start while the
// writer still runs leaves it alone, the next start after its death removes
// it, and no byte of the plaintext stays on the stick. The system-call seam
// stands in for the stick: it refuses O_TMPFILE and fchmod there and shows
// its files with mode 0777.
#include "files/DurableSave.h"
#include "files/TemporaryJournal.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using FileOps::IfExists;
using FileOps::PendingFile;
namespace Journal = FileOps::TemporaryJournal;

// The journal and the cache folder of this program alone: tests that run
// beside it save through the same journal, and its checks that nothing is
// left there must not see their entries.
class PrivateHome final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("state"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("cache"))));
        ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("cache"))));
    }

private:
    QTemporaryDir m_home;
};
[[maybe_unused]] const auto *const privateHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

QByteArray pathOfDescriptor(int fd)
{
    char buffer[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

// The stick: a folder whose file system makes no unnamed files, cannot
// change a mode and shows every file as 0777. localRefused takes the user's
// local folders away as well. After pauseAfter bytes written anywhere, the
// writer tells the test through a pipe and waits to be killed.
class StickCalls final : public FileOps::SystemCalls
{
public:
    StickCalls(QByteArray stick, bool localRefused, qint64 pauseAfter, int tell)
        : m_stick(std::move(stick)), m_localRefused(localRefused), m_pauseAfter(pauseAfter), m_tell(tell)
    {
        install(this);
    }
    ~StickCalls() override { install(nullptr); }

    int open(const char *path, int flags, mode_t mode) override
    {
        if ((flags & O_TMPFILE) == O_TMPFILE && (m_localRefused || onStick(path)))
            return refuse(EOPNOTSUPP);
        return SystemCalls::open(path, flags, mode);
    }
    int fchmod(int fd, mode_t mode) override
    {
        return onStick(pathOfDescriptor(fd)) ? refuse(EPERM) : SystemCalls::fchmod(fd, mode);
    }
    int fstat(int fd, struct stat *st) override
    {
        const int result = SystemCalls::fstat(fd, st);
        if (result == 0 && onStick(pathOfDescriptor(fd)))
            st->st_mode |= 0777;
        return result;
    }
    ssize_t write(int fd, const void *data, size_t size) override
    {
        const ssize_t n = SystemCalls::write(fd, data, size);
        m_written += n > 0 ? n : 0;
        if (m_pauseAfter > 0 && m_written >= m_pauseAfter) {
            [[maybe_unused]] const ssize_t told = ::write(m_tell, "k", 1);
            for (;;)
                ::pause();
        }
        return n;
    }

private:
    bool onStick(const QByteArray &path) const { return path == m_stick || path.startsWith(m_stick + '/'); }
    static int refuse(int err)
    {
        errno = err;
        return -1;
    }

    QByteArray m_stick;
    bool m_localRefused;
    qint64 m_pauseAfter;
    int m_tell;
    qint64 m_written = 0;
};

constexpr qint64 PlainSize = 3 << 20;
constexpr qint64 Chunk = 64 << 10;

// A plaintext whose every 64 KiB piece can be recognised.
QByteArray plaintextPiece(qint64 index)
{
    return ("PATIENT-" + QByteArray::number(index).rightJustified(8, '0')).repeated(Chunk / 16);
}

// Every file below folder, hidden ones too, with its bytes.
QStringList filesBelow(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// What the command printed on both channels.
QString startOutput(const QByteArray &command)
{
    QByteArray output;
    if (FILE *pipe = ::popen((command + " 2>&1").constData(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, qsizetype(n));
        ::pclose(pipe);
    }
    return QString::fromUtf8(output);
}

bool holdsPlaintext(const QString &path)
{
    return readAll(path).contains("PATIENT-");
}

// Killed and reaped at the latest when it goes out of scope.
struct Writer
{
    pid_t pid = -1;
    char state = 0; // 'k': waiting to be killed, 'd': done

    void end()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~Writer() { end(); }
};

// A child process that decrypts, as far as the stick is concerned: it
// writes the plaintext into a pending file for target and saves it.
void startWriter(Writer &writer, const QString &stick, const QString &target, bool localRefused, qint64 pauseAfter)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return;
    writer.pid = ::fork();
    if (writer.pid == 0) {
        ::close(channel[0]);
        StickCalls calls(QFile::encodeName(stick), localRefused, pauseAfter, channel[1]);
        PendingFile file(target, PlainSize);
        for (qint64 i = 0; i * Chunk < PlainSize; ++i) {
            const QByteArray piece = plaintextPiece(i);
            file.write(piece.constData(), piece.size());
        }
        const bool saved = FileOps::saveDurably(target, file, IfExists::Fail).isEmpty();
        [[maybe_unused]] const ssize_t told = ::write(channel[1], saved ? "d" : "f", 1);
        ::_exit(0);
    }
    ::close(channel[1]);
    if (::read(channel[0], &writer.state, 1) != 1)
        writer.state = 0;
    ::close(channel[0]);
}

TEST(TemporaryJournal, KilledOnAStickTheNextStartRemovesTheLeftover)
{
    struct Row
    {
        const char *name;
        bool localRefused;  // no local folder of the user's can take the file
        qint64 pauseAfter;  // bytes written in all before the kill; 0: none
        bool leftoverOnStick; // what the kill leaves on the stick
    };
    const Row rows[] = {
        {"killed while the plaintext waits in the local folder", false, PlainSize / 2, false},
        {"killed while the plaintext is copied onto the stick", false, PlainSize + PlainSize / 3, true},
        {"killed while the plaintext is written onto the stick, no local folder", true, PlainSize / 3, true},
        {"not killed: saved onto the stick through the local folder", false, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir stick;
        const QString target = stick.filePath(QStringLiteral("befund.pdf__kel.decry"));
        Writer writer;
        startWriter(writer, stick.path(), target, row.localRefused, row.pauseAfter);
        ASSERT_EQ(writer.state, row.pauseAfter > 0 ? 'k' : 'd');

        const QStringList left = filesBelow(stick.path());
        if (row.pauseAfter > 0) {
            ASSERT_EQ(left.size(), row.leftoverOnStick ? 1 : 0) << left.join(' ').toStdString();
            // A start while the writer still works leaves its file alone.
            EXPECT_EQ(Journal::cleanUp(), QStringList{});
            EXPECT_EQ(filesBelow(stick.path()), left);
            writer.end();
            if (row.leftoverOnStick) {
                EXPECT_TRUE(holdsPlaintext(left[0]));
                EXPECT_TRUE(Journal::isTemporaryName(QFile::encodeName(QFileInfo(left[0]).fileName())));
            }
        } else {
            writer.end();
            EXPECT_EQ(left, QStringList{target});
            EXPECT_EQ(readAll(target).left(Chunk), plaintextPiece(0));
            EXPECT_EQ(readAll(target).size(), PlainSize);
        }

        // The next start of belegwerk-digest, whatever it is asked, says in
        // one line what it removed.
        const QString said = startOutput(DIGEST_COMMAND " --version");
        EXPECT_EQ(said.contains(QStringLiteral("belegwerk-digest: ") + Journal::cleanUpLine(left)), row.leftoverOnStick)
            << said.toStdString();
        const QStringList after = filesBelow(stick.path());
        EXPECT_EQ(after, row.pauseAfter > 0 ? QStringList{} : QStringList{target});
        for (const QString &file : after)
            EXPECT_EQ(file, target);
        // Nothing left in the journal or in the cache folder.
        EXPECT_EQ(filesBelow(QFile::decodeName(Journal::folder())), QStringList{});
        for (const QString &cached : filesBelow(QFile::decodeName(qgetenv("XDG_CACHE_HOME"))))
            EXPECT_FALSE(holdsPlaintext(cached)) << cached.toStdString();
    }
}

// The journal and its entries are the user's alone.
TEST(TemporaryJournal, EntriesOnlyTheUserCanRead)
{
    QTemporaryDir folder;
    const QByteArray temporary = QFile::encodeName(folder.filePath(QStringLiteral(".belegwerk-0badc0de")));
    const mode_t old = ::umask(0);
    const QByteArray entry = Journal::record(temporary);
    ::umask(old);
    ASSERT_FALSE(entry.isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(entry.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
    ASSERT_EQ(::stat(Journal::folder().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0700));
    Journal::drop(entry);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(entry)));
}

// A journal entry is no licence to remove anything but a regular file under
// a temporary name, and an entry whose file system is not mounted waits.
TEST(TemporaryJournal, OnlyTemporaryFilesGoAndUnmountedEntriesWait)
{
    // The id of a process that is gone.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);

    struct Row
    {
        const char *name;
        const char *leaf;    // the name the entry gives
        bool link;           // a link stands under it, not a file
        bool foreignSystem;  // the entry names a file system not mounted
        bool removed;
        bool entryStays;
    };
    const Row rows[] = {
        {"a temporary file", ".belegwerk-12345678", false, false, true, false},
        {"a name that is no temporary name", "passwd", false, false, false, false},
        {"a temporary name with more digits", ".belegwerk-123456789", false, false, false, false},
        {"a link under a temporary name", ".belegwerk-87654321", true, false, false, false},
        {"a file system that is not mounted", ".belegwerk-abcdef01", false, true, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QString::fromLatin1(row.leaf));
        const QString outside = folder.filePath(QStringLiteral("outside"));
        writeFile(outside, "keep");
        if (row.link)
            ASSERT_TRUE(QFile::link(outside, path));
        else
            writeFile(path, "PATIENT-");
        // An entry made for a temporary name, then changed as a hostile or
        // stale journal would read.
        const QByteArray entry = Journal::record(QFile::encodeName(folder.filePath(QStringLiteral(".belegwerk-00000000"))));
        ASSERT_FALSE(entry.isEmpty());
        QByteArray text = readAll(QFile::decodeName(entry));
        text.replace(".belegwerk-00000000", QByteArray(row.leaf).toPercentEncoding("/"));
        text.replace("\npid " + QByteArray::number(::getpid()), "\npid " + QByteArray::number(gone));
        if (row.foreignSystem)
            text.replace("\nfilesystem ", "\nfilesystem uuid%200000-GONE");
        ASSERT_NO_FATAL_FAILURE(writeFile(QFile::decodeName(entry), text));

        const QStringList removed = Journal::cleanUp();
        EXPECT_EQ(removed, row.removed ? QStringList{path} : QStringList{});
        EXPECT_EQ(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !row.removed);
        EXPECT_EQ(readAll(outside), QByteArray("keep"));
        EXPECT_EQ(QFile::exists(QFile::decodeName(entry)), row.entryStays);
        Journal::drop(entry);
    }
}

TEST(TemporaryJournal, OneLineSaysWhatWasRemoved)
{
    EXPECT_EQ(Journal::cleanUpLine({}), QString());
    const QString one = Journal::cleanUpLine({QStringLiteral("/media/stick/.belegwerk-12345678")});
    EXPECT_FALSE(one.contains('\n'));
    EXPECT_TRUE(one.endsWith(QStringLiteral("/media/stick/.belegwerk-12345678")));
    const QString two = Journal::cleanUpLine({QStringLiteral("/a/.belegwerk-1"), QStringLiteral("/b/.belegwerk-2")});
    EXPECT_FALSE(two.contains('\n'));
    EXPECT_TRUE(two.contains(QStringLiteral("/a/.belegwerk-1, /b/.belegwerk-2")));
}

} // namespace
