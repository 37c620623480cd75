#include "encryption_window/GpgFiles.h"

#include "files/FileOps.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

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

TemporaryOutput::TemporaryOutput(const QString &output) : m_output(output)
{
    const QString folder = output.left(output.lastIndexOf(QLatin1Char('/')) + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = folder + QStringLiteral("belegwerk-%1.tmp")
                                               .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        // Made new, never through a link; the mode gpg gives its own outputs.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            m_path = candidate;
            return;
        }
        if (errno != EEXIST)
            return;
    }
}

bool TemporaryOutput::moveIntoPlace(bool replace)
{
    if (m_path.isEmpty())
        return false;
    const QByteArray from = QFile::encodeName(m_path);
    bool moved = false;
    const int fd = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        // rename() replaces the name itself, a symbolic link included.
        moved = synced
            && (replace ? std::rename(from.constData(), QFile::encodeName(m_output).constData()) == 0
                        : FileOps::renameNoReplace(m_path, m_output));
    }
    if (!moved) {
        discard();
        return false;
    }
    m_path.clear();
    return true;
}

void TemporaryOutput::discard()
{
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
}

} // namespace GpgFiles
