#include "files/DurableSave.h"

#include "files/EndSignals.h"
#include "files/FileOps.h"
#include "files/SystemReasons.h"
#include "files/TemporaryJournal.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace FileOps {

// --- The system calls ---------------------------------------------------

int SystemCalls::open(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

ssize_t SystemCalls::write(int fd, const void *data, size_t size)
{
    return ::write(fd, data, size);
}

int SystemCalls::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int SystemCalls::fstat(int fd, struct stat *st)
{
    return ::fstat(fd, st);
}

int SystemCalls::fsync(int fd)
{
    return ::fsync(fd);
}

int SystemCalls::linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags)
{
    return ::linkat(fromFolder, from, toFolder, to, flags);
}

int SystemCalls::renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags)
{
    return ::renameat2(fromFolder, from, toFolder, to, flags);
}

int SystemCalls::unlink(const char *path)
{
    return ::unlink(path);
}

namespace {

SystemCalls systemOwn;
SystemCalls *installed = nullptr;

// Signals held back while a temporary name is made and kept, so that no
// handler can end the program between the two and leave the name behind.
class SignalsHeld
{
public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &m_before);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t m_before;
};

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray temporaryName(const QByteArray &folder)
{
    return folder + "/.belegwerk-"
        + QByteArray::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0');
}

// An unnamed file gets its name through its /proc/self/fd entry: linkat()
// with AT_EMPTY_PATH would need a capability.
QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// Made anew under a free temporary name, never through a link: a new file
// (open) or a second name of an unnamed one (link). Written into the journal
// (where journal is given) before it exists, and kept for EndSignals from
// the moment it exists. Returns the errno, or 0.
int makeTemporaryName(const QByteArray &folder, const std::function<int(const QByteArray &)> &make,
                      QByteArray &name, int &ticket, QByteArray *journal)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate = temporaryName(folder);
        const QByteArray entry = journal ? TemporaryJournal::record(candidate) : QByteArray();
        int err = 0;
        {
            const SignalsHeld held;
            if (make(candidate) == 0) {
                name = candidate;
                ticket = EndSignals::keep(candidate);
                if (journal)
                    *journal = entry;
                return 0;
            }
            err = errno;
        }
        TemporaryJournal::drop(entry);
        if (err != EEXIST)
            return err;
    }
    return EEXIST;
}

// The user's own folder for a file that must wait somewhere private: the
// cache folder, made with mode 0700 where it is missing.
QByteArray cacheFolder()
{
    const QByteArray base = userBaseFolder("XDG_CACHE_HOME", ".cache");
    if (base.isEmpty())
        return {};
    ::mkdir(base.constData(), 0700);
    const QByteArray folder = base + "/belegwerk";
    ::mkdir(folder.constData(), 0700);
    return folder;
}

// An unnamed file in a local folder of the user's that takes size bytes:
// the cache folder when they fit its free space, else $XDG_RUNTIME_DIR
// (memory) when they take at most a tenth of it and fit. -1 when neither.
int localUnnamedFile(SystemCalls &sys, qint64 size)
{
    const auto fits = [size](int fd, bool memory) {
        struct statvfs vfs {};
        if (::fstatvfs(fd, &vfs) != 0)
            return false;
        const qint64 free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
        const qint64 whole = qint64(vfs.f_blocks) * qint64(vfs.f_frsize);
        return size <= free && (!memory || size <= whole / 10);
    };
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray places[] = {cacheFolder(), runtime.startsWith('/') ? runtime : QByteArray()};
    for (const QByteArray &place : places) {
        if (place.isEmpty())
            continue;
        const int fd = sys.open(place.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        if (fits(fd, &place == &places[1]))
            return fd;
        ::close(fd);
    }
    return -1;
}

// The mode a new file gets: 0666 less the umask, read where no other thread
// can see it change (umask() itself sets it).
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return 0666 & ~mode_t(mask);
            }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Flushes the folder's entry list, so that the new name survives a power
// cut. File systems that cannot flush a folder say EINVAL: nothing more can
// be done there.
int syncFolder(const QByteArray &folder, SystemCalls &sys)
{
    const int fd = sys.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    const int synced = sys.fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return synced == EINVAL ? 0 : synced;
}

} // namespace

SystemCalls &SystemCalls::current()
{
    return installed ? *installed : systemOwn;
}

void SystemCalls::install(SystemCalls *calls)
{
    installed = calls;
}

// --- The pending file ---------------------------------------------------

PendingFile::PendingFile(const QString &target, qint64 expectedSize, PendingUse use)
    : m_sys(use == PendingUse::JournalEntry ? &systemOwn : &SystemCalls::current()), m_use(use),
      m_folder(folderOf(QFile::encodeName(target)))
{
    SystemCalls &sys = *m_sys;
    if (::access("/proc/self/fd", X_OK) == 0) {
        m_fd = sys.open(m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            return;
        // EOPNOTSUPP where the file system has no unnamed files; EISDIR and
        // EINVAL from kernels that do not know O_TMPFILE. Anything else (no
        // such folder, no permission) holds for a named file as well.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            m_error = errno;
            return;
        }
    }
    if (!makeNamed() || use == PendingUse::JournalEntry)
        return;
    // Made with 0600, the file shows what the file system gives it: vfat and
    // exFAT show the mount's mode, whatever was asked for.
    struct stat st {};
    if (sys.fstat(m_fd, &st) == 0 && (st.st_mode & 077) == 0)
        return;
    m_keepsModes = false;
    const int local = localUnnamedFile(sys, expectedSize);
    if (local < 0)
        return; // the named file it is: the journal is its safeguard
    ::close(m_fd);
    sys.unlink(m_name.constData());
    forgetName();
    m_fd = local;
    m_local = true;
}

bool PendingFile::makeNamed()
{
    SystemCalls &sys = *m_sys;
    m_error = makeTemporaryName(
        m_folder,
        [&](const QByteArray &name) {
            m_fd = sys.open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            return m_fd >= 0 ? 0 : -1;
        },
        m_name, m_ticket, m_use == PendingUse::Output ? &m_journal : nullptr);
    return m_error == 0;
}

void PendingFile::forgetName()
{
    EndSignals::forget(m_ticket);
    m_ticket = -1;
    TemporaryJournal::drop(m_journal);
    m_journal.clear();
    m_name.clear();
}

int PendingFile::copyIntoPlace()
{
    const int local = m_fd;
    m_fd = -1;
    m_local = false;
    if (!makeNamed()) {
        ::close(local);
        return m_error;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(local, buffer.data(), size_t(buffer.size()), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : 0;
            ::close(local);
            return err;
        }
        if (!write(buffer.constData(), n)) {
            ::close(local);
            return m_error;
        }
        offset += n;
    }
}

bool PendingFile::write(const char *data, qsizetype size)
{
    if (m_fd < 0 || m_error != 0)
        return false;
    SystemCalls &sys = *m_sys;
    while (size > 0) {
        const ssize_t n = sys.write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

void PendingFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_local = false;
    if (!m_name.isEmpty())
        m_sys->unlink(m_name.constData());
    forgetName();
}

// --- The save -----------------------------------------------------------

QString saveDurably(const QString &path, PendingFile &file, IfExists ifExists)
{
    SystemCalls &sys = *file.m_sys;
    const auto fail = [&file](int err) {
        file.discard();
        return reasonText(err);
    };
    if (!file.isOpen() || file.error() != 0)
        return fail(file.error() != 0 ? file.error() : EBADF);
    // What waited in a local folder goes to a named file beside the target
    // now; until it is in place, the journal names it.
    if (file.m_local)
        if (const int err = file.copyIntoPlace(); err != 0)
            return fail(err);

    const QByteArray target = QFile::encodeName(path);
    struct stat existing {};
    const bool keepsMode = ifExists == IfExists::Replace && ::lstat(target.constData(), &existing) == 0
        && S_ISREG(existing.st_mode);
    const mode_t mode = file.m_use == PendingUse::JournalEntry ? 0600
        : keepsMode                                         ? (existing.st_mode & 07777)
                                                            : newFileMode();
    // A file system that ignores modes may refuse one it cannot show.
    if (sys.fchmod(file.m_fd, mode) != 0 && (file.m_keepsModes || (errno != EPERM && errno != EOPNOTSUPP)))
        return fail(errno);
    if (sys.fsync(file.m_fd) != 0)
        return fail(errno);

    if (ifExists == IfExists::Fail) {
        if (!file.isNamed()) {
            if (sys.linkat(AT_FDCWD, procPath(file.m_fd).constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW)
                != 0)
                return fail(errno);
        } else if (sys.renameat2(AT_FDCWD, file.m_name.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
                   != 0) {
            // NFS renames only without flags; a second name by link and the
            // temporary name removed do the same there.
            if (errno != EINVAL
                || sys.linkat(AT_FDCWD, file.m_name.constData(), AT_FDCWD, target.constData(), 0) != 0)
                return fail(errno);
            sys.unlink(file.m_name.constData());
        }
    } else {
        if (!file.isNamed()) {
            // There is no replacing link: the unnamed file gets a temporary
            // name first, which the rename then moves over the old entry.
            const QByteArray fdPath = procPath(file.m_fd);
            const int err = makeTemporaryName(
                file.m_folder,
                [&](const QByteArray &name) {
                    return sys.linkat(AT_FDCWD, fdPath.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW);
                },
                file.m_name, file.m_ticket, file.m_use == PendingUse::Output ? &file.m_journal : nullptr);
            if (err != 0)
                return fail(err);
        }
        if (sys.renameat2(AT_FDCWD, file.m_name.constData(), AT_FDCWD, target.constData(), 0) != 0)
            return fail(errno);
    }
    // The file is in place: its temporary name, if it had one, is gone.
    const int folderError = syncFolder(file.m_folder, sys);
    file.forgetName();
    file.discard();
    return folderError == 0 ? QString() : reasonText(folderError);
}

QString saveDurably(const QString &path, const QByteArray &data, IfExists ifExists)
{
    PendingFile file(path, data.size());
    if (file.isOpen())
        file.write(data.constData(), data.size());
    return saveDurably(path, file, ifExists);
}

} // namespace FileOps
