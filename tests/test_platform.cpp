// File helpers: atomic replacement and renaming without replacing.
#include "platform/FileOps.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {


mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(SaveAtomically, NewFileGetsReadWriteForAllLessTheUmask)
{
    QTemporaryDir dir;
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        const mode_t old = ::umask(mask);
        const QString path = dir.filePath(QString::number(mask, 8));
        EXPECT_TRUE(FileOps::saveAtomically(path, "x").isEmpty());
        ::umask(old);
        EXPECT_EQ(modeOf(path), 0666 & ~mask);
        EXPECT_EQ(readAll(path), "x");
    }
}

TEST(SaveAtomically, ReplacesContentAndKeepsTheModeOfAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sheet.txt");
    ASSERT_TRUE(FileOps::saveAtomically(path, "first").isEmpty());
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    EXPECT_TRUE(FileOps::saveAtomically(path, "second\r\n").isEmpty());
    EXPECT_EQ(readAll(path), "second\r\n");
    EXPECT_EQ(modeOf(path), mode_t(0640));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary file left behind
}

// A write that fails part-way (here: the file size limit, as a full disk
// would) leaves the earlier file as it was and reports the reason.
TEST(SaveAtomically, FailedWriteLeavesTheEarlierFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sheet.txt");
    ASSERT_TRUE(FileOps::saveAtomically(path, "earlier").isEmpty());

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString failure = FileOps::saveAtomically(path, QByteArray(100000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(failure.isEmpty());
    EXPECT_EQ(readAll(path), "earlier");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    EXPECT_FALSE(FileOps::saveAtomically(dir.filePath("missing/sheet.txt"), "x").isEmpty());
}

TEST(RenameNoReplace, RenamesButNeverOntoAnExistingName)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b"), c = dir.filePath("c");
    ASSERT_TRUE(FileOps::saveAtomically(a, "A").isEmpty());
    ASSERT_TRUE(FileOps::saveAtomically(b, "B").isEmpty());
    EXPECT_FALSE(FileOps::renameNoReplace(a, b));
    EXPECT_EQ(readAll(a), "A");
    EXPECT_EQ(readAll(b), "B");
    EXPECT_TRUE(FileOps::renameNoReplace(a, c));
    EXPECT_EQ(readAll(c), "A");
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_FALSE(FileOps::renameNoReplace(a, dir.filePath("d"))); // source gone
}

} // namespace
