#include "files/FileOps.h"

#include <QFile>

#include <cerrno>
#include <climits>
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

bool renameNoReplace(const QString &from, const QString &to, int *error)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

qint64 nameLimit(const QString &folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                                  _PC_NAME_MAX);
    return limit > 0 ? limit : NAME_MAX;
}

} // namespace FileOps
