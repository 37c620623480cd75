#include "files/FileOps.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileOps {

bool nameTaken(const QByteArray &nativePath)
{
    struct stat st {};
    return ::lstat(nativePath.constData(), &st) == 0;
}

bool nameTaken(const QString &path)
{
    return nameTaken(QFile::encodeName(path));
}

bool renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    return ::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0;
}

} // namespace FileOps
