#include "files/OpenBeneath.h"

#include <QList>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace FileOps {

namespace {

std::atomic<bool> g_openat2{true};

// glibc 2.36 has no wrapper for openat2.
int openat2Call(int folderFd, const char *path, int flags)
{
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    return static_cast<int>(::syscall(SYS_openat2, folderFd, path, &how, sizeof how));
#else
    (void)folderFd;
    (void)path;
    (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// One component after the other, each folder opened with O_NOFOLLOW.
int openByComponents(int folderFd, const QByteArray &path, int flags)
{
    const QList<QByteArray> parts = path.split('/');
    int at = folderFd;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(at, parts[i].constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        if (next < 0) {
            // O_DIRECTORY answers a link with ENOTDIR; openat2 says ELOOP.
            struct stat st {};
            const bool link = error == ENOTDIR && ::fstatat(at, parts[i].constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(st.st_mode);
            if (at != folderFd)
                ::close(at);
            errno = link ? ELOOP : error;
            return -1;
        }
        if (at != folderFd)
            ::close(at);
        at = next;
    }
    const int fd = ::openat(at, parts.last().constData(), flags);
    const int error = errno;
    if (at != folderFd)
        ::close(at);
    errno = error;
    return fd;
}

} // namespace

int openBeneath(int folderFd, const QByteArray &path, int flags)
{
    flags |= O_CLOEXEC | O_NOFOLLOW;
    if (g_openat2.load()) {
        const int fd = openat2Call(folderFd, path.constData(), flags);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return fd;
    }
    return openByComponents(folderFd, path, flags);
}

void useOpenat2(bool use)
{
    g_openat2 = use;
}

} // namespace FileOps
