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

bool renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    return ::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0;
}

// The temporary file beside target: a short name in target's folder, so that
// every target whose own name fits the file system can be saved.
static QByteArray temporaryTemplate(const QByteArray &target)
{
    return target.left(target.lastIndexOf('/') + 1) + ".belegwerk-XXXXXX";
}

static mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

QString saveAtomically(const QString &path, const QByteArray &data, IfExists ifExists)
{
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = temporaryTemplate(target);
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return reasonText(errno);

    const auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        return reasonText(err);
    };

    struct stat existing {};
    const mode_t mode = ::stat(target.constData(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                  : (0666 & ~currentUmask());
    if (::fchmod(fd, mode) != 0)
        return fail(errno);

    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return reasonText(err);
    }
    const int renamed = ifExists == IfExists::Replace
        ? ::rename(temp.constData(), target.constData())
        : ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    if (renamed != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return reasonText(err);
    }
    return {};
}

QString savingProblem(const QString &path, qint64 room)
{
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : target.left(slash + 1);
    const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (target.size() - (slash + 1) > (nameMax > 0 ? nameMax : NAME_MAX) || target.size() >= PATH_MAX)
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
