#include "encryption_window/GpgFiles.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GpgFiles {

bool isReadableRegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    // Nothing but a regular file is opened at all: opening a device can
    // have effects of its own.
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Without blocking, in case a FIFO took the file's place meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular;
}

} // namespace GpgFiles
