// Writers of a file seen in /proc: child processes that hold the file as a
// database or an editor would (found, with their pid and name), and as a
// reader would (not counted); the texts of /proc/locks, maps and fdinfo as
// the kernel writes them; and what the user is told.
#include "files/WriterDetection.h"
#include "support/FileHolder.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using FileOps::FileKey;
using FileOps::Writer;

class WriterDetection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeFile(file, QByteArray(8192, 'x'));
        writeFile(other, QByteArray(8192, 'y'));
    }

    // As the digest engine looks: through its own read-only descriptor.
    std::optional<Writer> writerOf(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const std::optional<Writer> writer = FileOps::findWriter(fd);
        ::close(fd);
        return writer;
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("praxis.db"));
    const QString other = dir.filePath(QStringLiteral("andere.db"));
};

TEST_F(WriterDetection, WritersAreFoundWithTheirProcess)
{
    const struct
    {
        const char *name;
        FileHolder::How how;
        Writer::Seen seen;
        const char *lockClass;
    } rows[] = {
        {"open for writing and mapped shared", FileHolder::How::ReadWriteWithSharedMapping,
         Writer::Seen::OpenForWriting, ""},
        {"shared writable mapping kept after close", FileHolder::How::SharedMappingAfterClose,
         Writer::Seen::SharedWritableMapping, ""},
        // Hundreds of unused numbers below it: the walk asks for descriptors
        // by number while they are dense, and must not stop at the gap.
        {"open for writing far above its other descriptors", FileHolder::How::ReadWriteFarUp,
         Writer::Seen::OpenForWriting, ""},
        {"fcntl write lock", FileHolder::How::FcntlWriteLock, Writer::Seen::Lock, "POSIX"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(writerOf(file)) << "a writer before the child started";
        FileHolder holder(file, row.how);
        ASSERT_TRUE(holder.ready());
        const std::optional<Writer> writer = writerOf(file);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->seen, row.seen);
        EXPECT_EQ(writer->pid, holder.pid());
        EXPECT_EQ(writer->program, QString::fromLatin1(FileHolder::Name));
        EXPECT_EQ(writer->lockClass, QString::fromLatin1(row.lockClass));
        // A writer of one file is none of another.
        EXPECT_FALSE(writerOf(other));
    }
    EXPECT_FALSE(writerOf(file)) << "a writer after the children ended";
}

TEST_F(WriterDetection, ReadersAreNoWriters)
{
    const struct
    {
        const char *name;
        FileHolder::How how;
    } rows[] = {
        {"read-only with a private writable mapping", FileHolder::How::ReadOnlyWithPrivateMapping},
        {"fcntl read lock", FileHolder::How::FcntlReadLock},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FileHolder holder(file, row.how);
        ASSERT_TRUE(holder.ready());
        EXPECT_FALSE(writerOf(file));
    }
}

// Many files in one walk through /proc, as for a folder: the writer of any
// of them is found, with the file it writes; readers are none.
TEST_F(WriterDetection, WriterOfOneOfManyFilesIsFoundWithItsFile)
{
    QList<FileKey> keys;
    for (int i = 0; i < 50; ++i) {
        const QString path = dir.filePath(QStringLiteral("f%1").arg(i));
        writeFile(path, QByteArray(4096, 'z'));
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        keys << *FileOps::keyOf(fd);
        ::close(fd);
    }
    qsizetype index = -1;
    EXPECT_FALSE(FileOps::findWriter(keys, &index));
    EXPECT_EQ(index, -1);
    for (const auto how : {FileHolder::How::ReadWriteWithSharedMapping, FileHolder::How::SharedMappingAfterClose,
                           FileHolder::How::FcntlWriteLock}) {
        FileHolder holder(dir.filePath(QStringLiteral("f37")), how);
        ASSERT_TRUE(holder.ready());
        FileHolder reader(dir.filePath(QStringLiteral("f3")), FileHolder::How::FcntlReadLock);
        ASSERT_TRUE(reader.ready());
        const std::optional<Writer> writer = FileOps::findWriter(keys, &index);
        ASSERT_TRUE(writer);
        EXPECT_EQ(index, 37);
        EXPECT_EQ(writer->pid, holder.pid());
    }
}

// A process with a thousand other descriptors open for writing (on
// /dev/null): only the one on the file counts, found by the one-file look
// and by the walk for many files alike; none of the others is a writer.
TEST_F(WriterDetection, AmongManyOtherDescriptorsOnlyTheFileCounts)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const FileKey key = *FileOps::keyOf(fd);
    ::close(fd);
    const struct
    {
        const char *name;
        FileHolder::How how;
        std::optional<Writer::Seen> seen;
    } rows[] = {
        {"open for writing", FileHolder::How::ReadWriteWithSharedMapping, Writer::Seen::OpenForWriting},
        {"mapping kept after close", FileHolder::How::SharedMappingAfterClose, Writer::Seen::SharedWritableMapping},
        {"reader", FileHolder::How::ReadOnlyWithPrivateMapping, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        FileHolder holder(file, row.how, 1000);
        ASSERT_TRUE(holder.ready());
        for (const std::optional<Writer> &writer : {writerOf(file), FileOps::findWriter(QList<FileKey>{key})}) {
            ASSERT_EQ(writer.has_value(), row.seen.has_value());
            if (!writer)
                continue;
            EXPECT_EQ(writer->seen, *row.seen);
            EXPECT_EQ(writer->pid, holder.pid());
        }
        EXPECT_FALSE(writerOf(other));
    }
}

// What writerSeenBy gives for a writer that findWriter reports without a
// process (one of another user, seen through a refused lease).
constexpr std::int64_t Unnamed = -2;

// The writer that findWriter names when user (not root) looks at path
// through a read-only descriptor, in a child process: its pid, Unnamed for
// a writer without one, 0 for none, -1 when the child could not look.
std::int64_t writerSeenBy(uid_t user, const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int result[2];
    if (::pipe2(result, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        std::int64_t seen = -1;
        const int fd = FileHolder::becomeUser(user) ? ::open(native.constData(), O_RDONLY | O_CLOEXEC) : -1;
        if (fd >= 0) {
            const std::optional<Writer> writer = FileOps::findWriter(fd);
            seen = !writer ? 0 : writer->pid > 0 ? writer->pid : Unnamed;
        }
        (void)!::write(result[1], &seen, sizeof seen);
        ::_exit(0);
    }
    ::close(result[1]);
    std::int64_t seen = -1;
    if (child < 0 || ::read(result[0], &seen, sizeof seen) != sizeof seen)
        seen = -1;
    ::close(result[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return seen;
}

// As an ordinary user sees it: a file of another user (root's) can have no
// lease (it is the owner's), so the user's own processes are walked, but
// only where the user may write the file at all; a process of the user that
// opened it for writing before the permission was taken away stays unseen,
// as one of another user does. The user's own file gets its lease, and a
// refused one is a writer to look for, whatever the permissions are now;
// when the walk cannot see it (a process of another user writes the user's
// file), it is a writer without a name, not none.
TEST_F(WriterDetection, OrdinaryUserLooksWhereItsOwnProcessesCouldWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "looking as another user needs root";
    const uid_t user = 65534;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QByteArray native = QFile::encodeName(file);
    const struct
    {
        const char *name;
        uid_t owner;
        mode_t mode;
        bool seen;
        std::optional<uid_t> writerUser = 65534;
    } rows[] = {
        {"another user's file the user may write", 0, 0666, true},
        {"another user's file the user may only read", 0, 0644, false},
        {"the user's own file made read-only while written", user, 0444, true},
        {"the user's own file written by another user", user, 0666, true, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(::chown(native.constData(), row.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(native.constData(), 0666), 0);
        EXPECT_EQ(writerSeenBy(user, file), 0) << "a writer before the child started";
        FileHolder holder(file, FileHolder::How::ReadWriteWithSharedMapping, 0, row.writerUser);
        ASSERT_TRUE(holder.ready());
        ASSERT_EQ(::chmod(native.constData(), row.mode), 0);
        EXPECT_EQ(writerSeenBy(user, file), !row.seen ? 0 : row.writerUser ? holder.pid() : Unnamed);
    }
}

TEST_F(WriterDetection, KeyIsTheDeviceAndInodeOfTheOpenFile)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    const std::optional<FileKey> key = FileOps::keyOf(fd);
    ::close(fd);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->inode, st.st_ino);
    ASSERT_FALSE(key->devices.isEmpty());
    EXPECT_EQ(key->devices.first(), st.st_dev);
}

// The file of these texts: inode 10953266 on device fe:00 (254:0), and on
// 0:45 as well, as on a btrfs subvolume.
const FileKey TextKey{{makedev(254, 0), makedev(0, 0x45)}, 10953266};

TEST(WriterDetectionTexts, LocksOfProcLocks)
{
    const struct
    {
        const char *name;
        const char *line;
        bool writer;
        std::int64_t pid;
        const char *lockClass;
    } rows[] = {
        {"POSIX write lock", "1: POSIX  ADVISORY  WRITE 20675 fe:00:10953266 0 EOF", true, 20675, "POSIX"},
        {"flock exclusive lock", "2: FLOCK  ADVISORY  WRITE 311 fe:00:10953266 0 EOF", true, 311, "FLOCK"},
        {"open file description lock, no pid", "3: OFDLCK ADVISORY  WRITE -1 fe:00:10953266 0 EOF", true, 0, "OFDLCK"},
        {"waiting for a write lock", "4: -> POSIX  ADVISORY  WRITE 77 fe:00:10953266 0 EOF", true, 77, "POSIX"},
        {"on the file system's own device", "5: POSIX  ADVISORY  WRITE 9 00:45:10953266 0 EOF", true, 9, "POSIX"},
        {"read lock", "6: POSIX  ADVISORY  READ 20675 fe:00:10953266 0 EOF", false, 0, ""},
        {"another inode", "7: POSIX  ADVISORY  WRITE 20675 fe:00:10953267 0 EOF", false, 0, ""},
        {"another device", "8: POSIX  ADVISORY  WRITE 20675 fe:01:10953266 0 EOF", false, 0, ""},
        {"inode as a prefix", "9: POSIX  ADVISORY  WRITE 20675 fe:00:109532660 0 EOF", false, 0, ""},
        {"garbled", "10: POSIX ADVISORY WRITE", false, 0, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Writer> writer =
            FileOps::writeLockIn(QByteArray("0: POSIX  ADVISORY  READ 1 fe:00:1 0 EOF\n") + row.line + '\n', TextKey);
        ASSERT_EQ(writer.has_value(), row.writer);
        if (!writer)
            continue;
        EXPECT_EQ(writer->seen, Writer::Seen::Lock);
        EXPECT_EQ(writer->pid, row.pid);
        EXPECT_EQ(writer->lockClass, QString::fromLatin1(row.lockClass));
    }
}

TEST(WriterDetectionTexts, MappingsOfProcMaps)
{
    const struct
    {
        const char *name;
        const char *line;
        bool writer;
    } rows[] = {
        {"shared writable", "7f156a539000-7f156a53b000 rw-s 00000000 fe:00 10953266     /tmp/praxis.db", true},
        {"shared writable, deleted", "7f15-7f16 rw-s 00001000 fe:00 10953266     /tmp/praxis.db (deleted)", true},
        {"private writable", "7f156a539000-7f156a53b000 rw-p 00000000 fe:00 10953266     /tmp/praxis.db", false},
        {"shared read-only", "7f156a539000-7f156a53b000 r--s 00000000 fe:00 10953266     /tmp/praxis.db", false},
        {"another inode", "7f156a539000-7f156a53b000 rw-s 00000000 fe:00 42     /tmp/andere.db", false},
        {"anonymous", "7f156a539000-7f156a53b000 rw-s 00000000 00:01 10953266     /dev/zero (deleted)", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileOps::sharedWritableMappingIn(QByteArray("55d0-55d1 r-xp 00000000 fe:00 17 /usr/bin/x\n")
                                                       + row.line + '\n',
                                                   TextKey),
                  row.writer);
    }
}

TEST(WriterDetectionTexts, DescriptorsOfProcFdinfo)
{
    const struct
    {
        const char *name;
        const char *text;
        bool writable;
    } rows[] = {
        {"read and write", "pos:\t0\nflags:\t02100002\nmnt_id:\t27\nino:\t10953266\n", true},
        {"write only", "pos:\t0\nflags:\t0100001\nmnt_id:\t27\nino:\t10953266\n", true},
        {"write, older kernel without inode", "pos:\t0\nflags:\t0100001\nmnt_id:\t27\n", true},
        {"read only", "pos:\t0\nflags:\t02100000\nmnt_id:\t27\nino:\t10953266\n", false},
        {"read only with a write lock line",
         "pos:\t0\nflags:\t0100000\nmnt_id:\t27\nino:\t10953266\nlock:\t1: POSIX ADVISORY WRITE 1 fe:00:10953266 0 EOF\n",
         false},
        {"another inode", "pos:\t0\nflags:\t02100002\nmnt_id:\t27\nino:\t42\n", false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileOps::writableDescriptorIn(row.text, TextKey), row.writable);
    }
}

TEST(WriterDetectionTexts, MountsOfProcMountinfo)
{
    const QByteArray root("22 1 254:1 / / rw,relatime shared:1 - ext4 /dev/mapper/root rw\n");
    const struct
    {
        const char *name;
        QByteArray text;
        std::optional<std::uint64_t> device;
    } rows[] = {
        {"the mount named", root + "27 22 8:17 / /media/ich/SICHERUNG rw - vfat /dev/sdb1 rw\n", makedev(8, 17)},
        {"the first line", "27 1 254:1 / / rw - ext4 /dev/root rw\n", makedev(254, 1)},
        {"a space in the mount point", root + "27 22 0:45 / /media/ich/Neues\\040Volume rw - exfat /dev/sdc1 rw\n",
         makedev(0, 45)},
        {"only other mounts", root, std::nullopt},
        {"a mount id that starts with it", root + "270 22 8:17 / /mnt rw - ext4 /dev/sdb1 rw\n", std::nullopt},
        {"the device in hexadecimal", root + "27 22 fe:00 / /mnt rw - ext4 /dev/sdb1 rw\n", std::nullopt},
        {"no minor", root + "27 22 8 / /mnt rw - ext4 /dev/sdb1 rw\n", std::nullopt},
        {"a cut line", root + "27 22", std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileOps::mountDeviceIn(row.text, "27"), row.device);
    }
}

TEST(WriterDetectionTexts, MessageNamesTheProgramOrElseTheLock)
{
    const QString tail = QStringLiteral(" Der Beleg einer Datei, die noch geschrieben wird, lässt sich später nicht "
                                        "bestätigen. Bitte beenden Sie das Programm oder belegen Sie eine Kopie der "
                                        "Datei.");
    const struct
    {
        const char *name;
        Writer writer;
        QString first;
    } rows[] = {
        {"program open for writing", {Writer::Seen::OpenForWriting, 4711, QStringLiteral("postgres"), {}},
         QStringLiteral("Die Datei ist gerade von „postgres“ (Prozess 4711) zum Schreiben geöffnet.")},
        {"program of a lock", {Writer::Seen::Lock, 12, QStringLiteral("sqlite3"), QStringLiteral("POSIX")},
         QStringLiteral("Die Datei ist gerade von „sqlite3“ (Prozess 12) zum Schreiben geöffnet.")},
        {"lock of a process whose name cannot be read", {Writer::Seen::Lock, 12, {}, QStringLiteral("FLOCK")},
         QStringLiteral("Auf der Datei liegt gerade eine Schreibsperre (FLOCK, Prozess 12).")},
        {"lock without a process", {Writer::Seen::Lock, 0, {}, QStringLiteral("OFDLCK")},
         QStringLiteral("Auf der Datei liegt gerade eine Schreibsperre (OFDLCK).")},
        {"mapping of a process that has ended", {Writer::Seen::SharedWritableMapping, 99, {}, {}},
         QStringLiteral("Die Datei ist gerade von Prozess 99 zum Schreiben geöffnet.")},
        {"writer of another user, seen by the kernel only", {Writer::Seen::OpenForWriting, 0, {}, {}},
         QStringLiteral("Die Datei ist gerade von einem Programm eines anderen Benutzers zum Schreiben geöffnet.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FileOps::writerText(row.writer), row.first + tail);
    }
}

} // namespace
