#include "files/FileIdentity.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

namespace FileOps {

FileIdentity FileIdentity::of(const struct stat &st)
{
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modifiedSeconds = st.st_mtim.tv_sec;
    id.modifiedNanoseconds = st.st_mtim.tv_nsec;
    id.changedSeconds = st.st_ctim.tv_sec;
    id.changedNanoseconds = st.st_ctim.tv_nsec;
    return id;
}

bool FileIdentity::equalButChangeTime(const FileIdentity &other) const
{
    return device == other.device && inode == other.inode && size == other.size
        && modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

std::optional<FileIdentity> identityOf(const QString &path, int *error)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    return FileIdentity::of(st);
}

} // namespace FileOps
