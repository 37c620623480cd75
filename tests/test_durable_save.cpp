// The durable save of the files layer: the order of its system calls (the
// data on disk before the name, the folder after it), the name taken only
// as allowed and never through a link, the modes, the pending file that has
// no name (or a hidden one with mode 0600 where unnamed files are refused),
// and a reader that never finds the file missing or short while it is
// saved again and again.
#include "files/DurableSave.h"
#include "files/SystemReasons.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FileOps::IfExists;
using FileOps::PendingFile;

// What a folder holds, sorted by name, hidden entries included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

mode_t umaskMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

const QRegularExpression kTemporaryName(QStringLiteral("^\\.belegwerk-[0-9a-f]{8}$"));

// The system's calls, recorded by what they do: "open unnamed", "open named",
// "open folder", "write" (a run of writes once), "fchmod", "fsync file",
// "fsync folder", "link NAME", "rename NAME", "rename-noreplace NAME",
// "unlink NAME", where NAME is the target's name or "temporary". One call
// can be made to fail with an errno, and unnamed files can be refused as
// vfat refuses them.
class RecordingCalls final : public FileOps::SystemCalls
{
public:
    RecordingCalls() { install(this); }
    ~RecordingCalls() override { install(nullptr); }

    QStringList calls;
    bool refuseUnnamed = false;
    QString failing; // a recorded call as above
    int failingErrno = EIO;

    int open(const char *path, int flags, mode_t mode) override
    {
        const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
        if (record(unnamed ? "open unnamed" : (flags & O_DIRECTORY) ? "open folder" : "open named")
            || (unnamed && refuseUnnamed))
            return failWith(unnamed && refuseUnnamed ? EOPNOTSUPP : failingErrno);
        return SystemCalls::open(path, flags, mode);
    }
    ssize_t write(int fd, const void *data, size_t size) override
    {
        if (calls.isEmpty() || calls.last() != QLatin1String("write"))
            if (record("write"))
                return failWith(failingErrno);
        return SystemCalls::write(fd, data, size);
    }
    int fchmod(int fd, mode_t mode) override
    {
        return record("fchmod") ? failWith(failingErrno) : SystemCalls::fchmod(fd, mode);
    }
    int fsync(int fd) override
    {
        struct stat st {};
        ::fstat(fd, &st);
        return record(S_ISDIR(st.st_mode) ? "fsync folder" : "fsync file") ? failWith(failingErrno)
                                                                            : SystemCalls::fsync(fd);
    }
    int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags) override
    {
        return record("link " + nameOf(to)) ? failWith(failingErrno)
                                            : SystemCalls::linkat(fromFolder, from, toFolder, to, flags);
    }
    int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags) override
    {
        return record((flags & RENAME_NOREPLACE ? "rename-noreplace " : "rename ") + nameOf(to))
            ? failWith(failingErrno)
            : SystemCalls::renameat2(fromFolder, from, toFolder, to, flags);
    }
    int unlink(const char *path) override
    {
        return record("unlink " + nameOf(path)) ? failWith(failingErrno) : SystemCalls::unlink(path);
    }

private:
    static QString nameOf(const char *path)
    {
        const QString name = QFileInfo(QFile::decodeName(path)).fileName();
        return kTemporaryName.match(name).hasMatch() ? QStringLiteral("temporary") : name;
    }
    // Records the call; true when it is the one to fail.
    bool record(const QString &call)
    {
        calls << call;
        return call == failing;
    }
    static int failWith(int err)
    {
        errno = err;
        return -1;
    }
};

// --- The order of the system calls ---------------------------------------------

TEST(DurableSave, DataOnDiskBeforeTheNameFolderAfter)
{
    struct Row
    {
        const char *name;
        bool refuseUnnamed;
        IfExists ifExists;
        bool earlier; // a file under the name before
        QStringList calls;
    };
    const QStringList start{"open unnamed", "write", "fchmod", "fsync file"};
    const QStringList startNamed{"open unnamed", "open named", "write", "fchmod", "fsync file"};
    const QStringList end{"open folder", "fsync folder"};
    const Row rows[] = {
        {"unnamed file, new name", false, IfExists::Fail, false, start + QStringList{"link sheet.txt"} + end},
        {"unnamed file, replacing", false, IfExists::Replace, true,
         start + QStringList{"link temporary", "rename sheet.txt"} + end},
        {"named file, new name", true, IfExists::Fail, false, startNamed + QStringList{"rename-noreplace sheet.txt"} + end},
        {"named file, replacing", true, IfExists::Replace, true, startNamed + QStringList{"rename sheet.txt"} + end},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sheet.txt"));
        if (row.earlier)
            writeFile(path, "earlier");
        RecordingCalls recorder;
        recorder.refuseUnnamed = row.refuseUnnamed;
        EXPECT_EQ(FileOps::saveDurably(path, QByteArray("new sheet"), row.ifExists), QString());
        EXPECT_EQ(recorder.calls, row.calls);
        EXPECT_EQ(readAll(path), QByteArray("new sheet"));
        EXPECT_EQ(entries(dir.path()), QStringList{"sheet.txt"});
    }
}

// A call that fails stops the save where it is: the earlier file stays whole
// and nothing else is left in the folder; only a failed flush of the folder
// comes after the name and is still reported.
TEST(DurableSave, FailedCallLeavesTheEarlierFile)
{
    struct Row
    {
        const char *name;
        bool refuseUnnamed;
        IfExists ifExists;
        const char *failing;
        int err;
        bool placed;
    };
    const Row rows[] = {
        {"write, disk full", false, IfExists::Replace, "write", ENOSPC, false},
        {"write of a named file", true, IfExists::Replace, "write", ENOSPC, false},
        {"fsync of the file", false, IfExists::Replace, "fsync file", EIO, false},
        {"fsync of a named file", true, IfExists::Fail, "fsync file", EIO, false},
        {"fchmod", false, IfExists::Replace, "fchmod", EPERM, false},
        {"the temporary name of an unnamed file", false, IfExists::Replace, "link temporary", EACCES, false},
        {"the rename over the earlier file", false, IfExists::Replace, "rename sheet.txt", EIO, false},
        {"the rename of a named file", true, IfExists::Replace, "rename sheet.txt", EIO, false},
        {"the link of a new name", false, IfExists::Fail, "link sheet.txt", EIO, false},
        {"fsync of the folder", false, IfExists::Replace, "fsync folder", EIO, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sheet.txt"));
        if (row.ifExists == IfExists::Replace)
            writeFile(path, "earlier");
        const QStringList before = entries(dir.path());
        RecordingCalls recorder;
        recorder.refuseUnnamed = row.refuseUnnamed;
        recorder.failing = QString::fromUtf8(row.failing);
        recorder.failingErrno = row.err;

        EXPECT_EQ(FileOps::saveDurably(path, QByteArray(100000, 'n'), row.ifExists), FileOps::reasonText(row.err));

        EXPECT_EQ(recorder.calls.count(QString::fromUtf8(row.failing)), 1);
        if (row.placed) {
            EXPECT_EQ(readAll(path), QByteArray(100000, 'n'));
        } else {
            EXPECT_EQ(readAll(path), row.ifExists == IfExists::Replace ? QByteArray("earlier") : QByteArray());
            EXPECT_EQ(entries(dir.path()), before);
        }
    }
}

// A file system that cannot flush a folder answers its fsync with EINVAL:
// the file is saved all the same, and nothing is reported.
TEST(DurableSave, FolderThatCannotBeSyncedStillSaves)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.txt"));
    RecordingCalls recorder;
    recorder.failing = QStringLiteral("fsync folder");
    recorder.failingErrno = EINVAL;
    EXPECT_EQ(FileOps::saveDurably(path, "Beleg", IfExists::Fail), QString());
    EXPECT_EQ(recorder.calls.count(QStringLiteral("fsync folder")), 1);
    EXPECT_EQ(readAll(path), QByteArray("Beleg"));
}

// --- Names, links and modes ----------------------------------------------------

TEST(DurableSave, TakesTheNameOnlyAsAllowedNeverThroughALink)
{
    enum class Existing { Nothing, File, Link, DanglingLink, Folder };
    struct Row
    {
        const char *name;
        Existing existing;
        IfExists ifExists;
        bool saved;
    };
    const Row rows[] = {
        {"a new name", Existing::Nothing, IfExists::Fail, true},
        {"a new name, replacing allowed", Existing::Nothing, IfExists::Replace, true},
        {"an existing file is kept", Existing::File, IfExists::Fail, false},
        {"an existing file is replaced", Existing::File, IfExists::Replace, true},
        {"a link is kept", Existing::Link, IfExists::Fail, false},
        {"a dangling link is kept, its target not made", Existing::DanglingLink, IfExists::Fail, false},
        {"a link is replaced, not followed", Existing::Link, IfExists::Replace, true},
        {"a folder is not replaced", Existing::Folder, IfExists::Replace, false},
    };
    // A name as long as a file name may be: a temporary name is short
    // whatever the target's length.
    const QString longName = QString(255, QLatin1Char('n'));
    for (const bool refuseUnnamed : {false, true}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(refuseUnnamed ? "named: " : "unnamed: ") + row.name);
            QTemporaryDir dir;
            const QString path = dir.filePath(longName);
            const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
            switch (row.existing) {
            case Existing::Nothing:
                break;
            case Existing::File:
                writeFile(path, "earlier");
                break;
            case Existing::Link:
                writeFile(elsewhere, "elsewhere");
                ASSERT_TRUE(QFile::link(elsewhere, path));
                break;
            case Existing::DanglingLink:
                ASSERT_TRUE(QFile::link(elsewhere, path));
                break;
            case Existing::Folder:
                ASSERT_TRUE(QDir().mkdir(path));
                break;
            }
            const QStringList before = entries(dir.path());
            RecordingCalls recorder;
            recorder.refuseUnnamed = refuseUnnamed;
            {
                PendingFile file(path);
                ASSERT_TRUE(file.isOpen());
                EXPECT_EQ(file.isNamed(), refuseUnnamed);
                ASSERT_TRUE(file.write("new", 3));
                EXPECT_EQ(FileOps::saveDurably(path, file, row.ifExists).isEmpty(), row.saved);
                EXPECT_FALSE(file.isOpen());
            }
            // Nothing left behind; a link's target is never written.
            QStringList expected = before;
            if (row.saved && row.existing == Existing::Nothing)
                expected = QStringList{longName};
            EXPECT_EQ(entries(dir.path()), expected);
            EXPECT_EQ(readAll(elsewhere), row.existing == Existing::Link ? QByteArray("elsewhere") : QByteArray());
            if (row.saved) {
                EXPECT_EQ(readAll(path), QByteArray("new"));
                EXPECT_FALSE(QFileInfo(path).isSymLink());
            } else if (row.existing == Existing::File) {
                EXPECT_EQ(readAll(path), QByteArray("earlier"));
            }
        }
    }
}

TEST(DurableSave, NewFileGetsTheUmaskModeReplacedFileKeepsItsOwn)
{
    for (const bool refuseUnnamed : {false, true}) {
        SCOPED_TRACE(refuseUnnamed ? "named" : "unnamed");
        RecordingCalls recorder;
        recorder.refuseUnnamed = refuseUnnamed;
        QTemporaryDir dir;
        for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
            const mode_t old = ::umask(mask);
            const QString path = dir.filePath(QString::number(mask, 8));
            EXPECT_EQ(FileOps::saveDurably(path, QByteArray("x"), IfExists::Fail), QString());
            EXPECT_EQ(modeOf(path), 0666 & ~mask);
            ::umask(old);
        }
        const QString kept = dir.filePath(QStringLiteral("kept"));
        writeFile(kept, "earlier");
        ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
        EXPECT_EQ(FileOps::saveDurably(kept, QByteArray("x"), IfExists::Replace), QString());
        EXPECT_EQ(modeOf(kept), mode_t(0640));
        // A replaced link has no mode of its own to keep.
        const QString link = dir.filePath(QStringLiteral("link"));
        ASSERT_TRUE(QFile::link(kept, link));
        EXPECT_EQ(FileOps::saveDurably(link, QByteArray("y"), IfExists::Replace), QString());
        EXPECT_EQ(modeOf(link), umaskMode());
        EXPECT_EQ(readAll(kept), QByteArray("x"));
    }
}

// --- The pending file ------------------------------------------------------------

// While it is written, the file can hold what must not be read: it has no
// name at all, or a hidden one with mode 0600 where unnamed files are
// refused; and it goes without a trace when it is not saved.
TEST(PendingFile, NoNameOrAPrivateOneAndNothingLeft)
{
    for (const bool refuseUnnamed : {false, true}) {
        SCOPED_TRACE(refuseUnnamed ? "named" : "unnamed");
        RecordingCalls recorder;
        recorder.refuseUnnamed = refuseUnnamed;
        QTemporaryDir dir;
        const mode_t old = ::umask(0); // would give 0666 to a file made carelessly
        {
            PendingFile file(dir.filePath(QStringLiteral("a.txt__kel.decry")));
            ::umask(old);
            ASSERT_TRUE(file.isOpen());
            ASSERT_TRUE(file.write("plaintext", 9));
            struct stat st {};
            ASSERT_EQ(::fstat(file.descriptor(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
            const QStringList seen = entries(dir.path());
            if (refuseUnnamed) {
                ASSERT_EQ(seen.size(), 1);
                EXPECT_TRUE(kTemporaryName.match(seen[0]).hasMatch()) << seen[0].toStdString();
                EXPECT_EQ(modeOf(dir.filePath(seen[0])), mode_t(0600));
            } else {
                EXPECT_EQ(seen, QStringList{});
            }
        }
        ::umask(old);
        EXPECT_EQ(entries(dir.path()), QStringList{});
    }
}

TEST(PendingFile, MissingFolderGivesTheReason)
{
    QTemporaryDir dir;
    PendingFile file(dir.filePath(QStringLiteral("missing/a.txt")));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.error(), ENOENT);
    EXPECT_FALSE(file.write("x", 1));
    EXPECT_EQ(FileOps::saveDurably(dir.filePath(QStringLiteral("missing/a.txt")), file, IfExists::Fail),
              FileOps::reasonText(ENOENT));
}

// --- Saved again and again --------------------------------------------------------

// A reader that opens the file over and over while it is replaced 1,000
// times always finds one whole version: never no file, never a short one.
// Every version names its own length and fills the rest with one byte.
TEST(DurableSave, ReaderNeverFindsTheFileMissingOrShort)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.txt"));
    const auto version = [](int i) {
        const int size = 16384 + (i % 5) * 8192;
        return QByteArray::number(size).leftJustified(8, ' ') + QByteArray(size - 8, char('a' + i % 26));
    };
    ASSERT_EQ(FileOps::saveDurably(path, version(0), IfExists::Fail), QString());

    std::atomic<bool> saving{true};
    std::atomic<int> missing{0}, broken{0}, reads{0};
    const QByteArray native = QFile::encodeName(path);
    std::thread reader([&] {
        std::vector<char> buffer(65536);
        while (saving.load()) {
            const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                ++missing;
                continue;
            }
            qsizetype got = 0;
            for (ssize_t n; (n = ::read(fd, buffer.data() + got, buffer.size() - size_t(got))) > 0;)
                got += n;
            ::close(fd);
            const QByteArray text(buffer.data(), got);
            const int size = text.left(8).trimmed().toInt();
            if (size != got || got <= 8 || text.mid(8).count(text.at(8)) != got - 8)
                ++broken;
            ++reads;
        }
    });
    for (int i = 1; i <= 1000; ++i) {
        // Both forms: bytes, and a pending file written in parts.
        const QByteArray data = version(i);
        if (i % 2) {
            ASSERT_EQ(FileOps::saveDurably(path, data, IfExists::Replace), QString());
        } else {
            PendingFile file(path);
            file.write(data.constData(), 100);
            file.write(data.constData() + 100, data.size() - 100);
            ASSERT_EQ(FileOps::saveDurably(path, file, IfExists::Replace), QString());
        }
    }
    saving = false;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(readAll(path), version(1000));
    EXPECT_EQ(entries(dir.path()), QStringList{"sheet.txt"});
}

} // namespace
