// A file's identity: what tells a state of a file from a later one without
// reading it (content written, times set back, file replaced), and what a
// rename keeps.
#include "files/FileIdentity.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using FileOps::FileIdentity;
using FileOps::identityOf;

// Sets both times of path to those of the identity, as a program does that
// hides its writing.
void setTimes(const QString &path, const FileIdentity &id)
{
    const struct timespec times[2] = {{id.modifiedSeconds, id.modifiedNanoseconds},
                                      {id.modifiedSeconds, id.modifiedNanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(FileIdentity, EveryChangeShows)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        void (*change)(const QString &path, const FileIdentity &before);
    } rows[] = {
        {"appended", [](const QString &p, const FileIdentity &) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("x");
         }},
        {"same size, times set back", [](const QString &p, const FileIdentity &before) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write("Z");
             f.close();
             setTimes(p, before);
         }},
        {"replaced by an equal copy", [](const QString &p, const FileIdentity &before) {
             writeFile(p + ".neu", readAll(p));
             setTimes(p + ".neu", before);
             ASSERT_EQ(std::rename(QFile::encodeName(p + ".neu").constData(), QFile::encodeName(p).constData()), 0);
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        writeFile(path, "abc");
        const std::optional<FileIdentity> before = identityOf(path);
        ASSERT_TRUE(before);
        EXPECT_EQ(identityOf(path), before); // nothing happened: equal
        row.change(path, *before);
        const std::optional<FileIdentity> after = identityOf(path);
        ASSERT_TRUE(after);
        EXPECT_NE(*after, *before);
    }
}

TEST(FileIdentity, RenameChangesOnlyTheStatusChangeTime)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("a.db");
    const QString to = dir.filePath("a.db__20261214_09_05_03");
    writeFile(from, "abc");
    const std::optional<FileIdentity> before = identityOf(from);
    ASSERT_TRUE(before);
    ASSERT_EQ(std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    const std::optional<FileIdentity> after = identityOf(to);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->equalButChangeTime(*before));

    writeFile(to, "abd");
    EXPECT_FALSE(identityOf(to)->equalButChangeTime(*before));
}

TEST(FileIdentity, FollowsLinksAndSaysWhyItFails)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.db");
    const QString link = dir.filePath("verweis");
    writeFile(file, "abc");
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(identityOf(link), identityOf(file));

    int error = 0;
    EXPECT_FALSE(identityOf(dir.filePath("fehlt"), &error));
    EXPECT_EQ(error, ENOENT);
}

} // namespace
