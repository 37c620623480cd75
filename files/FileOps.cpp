#include "files/FileOps.h"
#include "files/SystemReasons.h"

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

std::optional<QByteArray> readStart(const QByteArray &nativePath, qsizetype limit)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly))
            text = file.read(limit);
        if (file.error() != QFileDevice::NoError)
            text.reset();
    }
    ::close(fd);
    return text;
}

QByteArray userBaseFolder(const char *variable, const char *belowHome)
{
    const QByteArray base = qgetenv(variable);
    if (base.startsWith('/'))
        return base;
    const QByteArray home = qgetenv("HOME");
    return home.startsWith('/') ? home + '/' + belowHome : QByteArray();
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

// The name limit of the folder named by the file system's bytes.
static qint64 nameLimitOf(const QByteArray &folder)
{
    const long limit = ::pathconf(folder.isEmpty() ? "." : folder.constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : NAME_MAX;
}

qint64 nameLimit(const QString &folder)
{
    return nameLimitOf(QFile::encodeName(folder));
}

// The temporary file beside target: a short name in target's folder, so that
// every target whose own name fits the file system can be saved.
static QByteArray temporaryTemplate(const QByteArray &target)
{
    return target.left(target.lastIndexOf('/') + 1) + ".belegwerk-XXXXXX";
}

QString savingProblem(const QString &path, qint64 room)
{
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    if (target.size() - (slash + 1) > nameLimitOf(target.left(slash + 1)) || target.size() >= PATH_MAX)
        return reasonText(ENAMETOOLONG);
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return reasonText(EISDIR);

    QByteArray temp = temporaryTemplate(target);
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return reasonText(errno);
    const int roomError = ::posix_fallocate(fd, 0, static_cast<off_t>(room));
    ::close(fd);
    ::unlink(temp.constData());
    // A file system that cannot set room aside fails the real write alone.
    if (roomError != 0 && roomError != EOPNOTSUPP && roomError != EINVAL)
        return reasonText(roomError);
    return {};
}

} // namespace FileOps
