#include "files/WriterDetection.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <utility>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace FileOps {

namespace {

// The whole of a /proc file open at fd (their size is not known before
// reading), which is closed; nullopt when it cannot be read.
std::optional<QByteArray> readAll(int fd)
{
    QByteArray text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    return text;
}

// The whole of a /proc file, by its path or relative to the descriptor of a
// /proc folder; nullopt when it cannot be opened or read.
std::optional<QByteArray> readProc(const QByteArray &path, int dirFd = AT_FDCWD)
{
    const int fd = ::openat(dirFd, path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    return fd < 0 ? std::nullopt : readAll(fd);
}

// Digits only, at least one; base 10 or 16.
std::optional<std::uint64_t> number(const QByteArray &text, int base)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, base);
    if (!ok || text.isEmpty() || text.startsWith('-') || text.startsWith('+'))
        return std::nullopt;
    return value;
}

// "fe:00" (hexadecimal major and minor, as /proc/locks and maps print them).
std::optional<std::uint64_t> hexDevice(const QByteArray &majorText, const QByteArray &minorText)
{
    const std::optional<std::uint64_t> major = number(majorText, 16);
    const std::optional<std::uint64_t> minor = number(minorText, 16);
    if (!major || !minor)
        return std::nullopt;
    return makedev(static_cast<unsigned>(*major), static_cast<unsigned>(*minor));
}

// The files looked for, by device and inode: one file, or all the files of
// a folder at once.
class KeyIndex
{
public:
    explicit KeyIndex(const QList<FileKey> &files)
    {
        for (qsizetype i = 0; i < files.size(); ++i) {
            m_inodes.insert(files[i].inode);
            for (const std::uint64_t device : files[i].devices)
                m_index.insert({device, files[i].inode}, i);
        }
    }

    // The position of the file with this device and inode.
    std::optional<qsizetype> find(std::optional<std::uint64_t> device, std::optional<std::uint64_t> inode) const
    {
        if (!device || !inode)
            return std::nullopt;
        const auto found = m_index.constFind({*device, *inode});
        return found == m_index.cend() ? std::nullopt : std::optional<qsizetype>(*found);
    }
    bool hasInode(std::uint64_t inode) const { return m_inodes.contains(inode); }

private:
    QHash<QPair<std::uint64_t, std::uint64_t>, qsizetype> m_index;
    QSet<std::uint64_t> m_inodes;
};

// The value of a "name:\tvalue" line of an fdinfo or status text.
std::optional<QByteArray> field(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    return std::nullopt;
}

// The process's name, fit to be shown: control characters become "?".
QString programOf(std::int64_t pid)
{
    if (pid <= 0)
        return {};
    const std::optional<QByteArray> comm = readProc("/proc/" + QByteArray::number(pid) + "/comm");
    if (!comm)
        return {};
    QString name = QString::fromUtf8(comm->trimmed());
    for (QChar &c : name)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return name;
}

// The device of the file system's own mount of the file open at fd, from
// /proc/self/mountinfo; nullopt when it cannot be read.
std::optional<std::uint64_t> mountDevice(int fd)
{
    const std::optional<QByteArray> info = readProc("/proc/self/fdinfo/" + QByteArray::number(fd));
    const std::optional<QByteArray> mountId = info ? field(*info, "mnt_id") : std::nullopt;
    const std::optional<QByteArray> mounts = mountId ? readProc("/proc/self/mountinfo") : std::nullopt;
    return mounts ? mountDeviceIn(*mounts, *mountId) : std::nullopt;
}

bool writableDescriptor(const QByteArray &fdinfo, const KeyIndex &files);

// A descriptor of the process whose /proc folder is open at pidDir that is
// open for writing on one of the files: its position. Each descriptor is
// first compared by the device and inode of its file (statx through the link
// in fd/, AT_STATX_DONT_SYNC: the cached attributes, no question to a
// network file system's server, which may hang); only those that match have
// their fdinfo read for the access mode. So the cost is one statx per
// descriptor open on the machine and two reads per match, not a read of
// every fdinfo.
std::optional<qsizetype> writesThroughDescriptor(int pidDir, const KeyIndex &files)
{
    const int fdDir = ::openat(pidDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0)
        return std::nullopt;
    DIR *dir = ::fdopendir(fdDir);
    if (!dir) {
        ::close(fdDir);
        return std::nullopt;
    }
    std::optional<qsizetype> found;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct statx sx {};
        if (::statx(fdDir, entry->d_name, AT_STATX_DONT_SYNC, STATX_INO, &sx) != 0)
            continue;
        const std::optional<qsizetype> index = files.find(makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino);
        if (!index)
            continue;
        const std::optional<QByteArray> info = readProc("fdinfo/" + QByteArray(entry->d_name), pidDir);
        if (info && writableDescriptor(*info, files)) {
            found = index;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Whether this user may look into the process whose /proc folder is open at
// pidDir: the kernel shows its fd/ and maps to its own user only (and to
// root), so the processes of other users are passed over without the opens
// that would fail.
bool mayLookInto(int pidDir)
{
    const uid_t self = ::geteuid();
    if (self == 0)
        return true;
    struct statx sx {};
    return ::statx(pidDir, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_UID, &sx) == 0 && sx.stx_uid == self;
}

// Whether the process maps anything at all: a kernel thread does not (its
// exe link leads nowhere), and root would otherwise read the empty maps of
// every one.
bool mapsFiles(int pidDir)
{
    char target[8];
    return ::readlinkat(pidDir, "exe", target, sizeof target) >= 0 || errno != ENOENT;
}

std::optional<std::pair<Writer, qsizetype>> writeLock(const QByteArray &procLocks, const KeyIndex &files)
{
    // "1: POSIX  ADVISORY  WRITE 20675 fe:00:10953266 0 EOF"; a request
    // waiting for a lock has "->" after the number.
    for (const QByteArray &line : procLocks.split('\n')) {
        QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() > 1 && parts[1] == "->")
            parts.removeAt(1);
        if (parts.size() < 6 || parts[3] != "WRITE")
            continue;
        const QList<QByteArray> where = parts[5].split(':');
        const std::optional<qsizetype> index =
            where.size() == 3 ? files.find(hexDevice(where[0], where[1]), number(where[2], 10)) : std::nullopt;
        if (!index)
            continue;
        Writer writer;
        writer.seen = Writer::Seen::Lock;
        writer.lockClass = QString::fromLatin1(parts[1]);
        bool ok = false;
        const qlonglong pid = parts[4].toLongLong(&ok);
        writer.pid = ok && pid > 0 ? pid : 0;
        return std::pair{writer, *index};
    }
    return std::nullopt;
}

std::optional<qsizetype> sharedWritableMapping(const QByteArray &maps, const KeyIndex &files)
{
    // "7f156a539000-7f156a53b000 rw-s 00000000 fe:00 10953266   /tmp/a.db"
    for (const QByteArray &line : maps.split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 5 || parts[1].size() != 4 || parts[1][1] != 'w' || parts[1][3] != 's')
            continue;
        const QList<QByteArray> device = parts[3].split(':');
        if (device.size() != 2)
            continue;
        if (const std::optional<qsizetype> index = files.find(hexDevice(device[0], device[1]), number(parts[4], 10)))
            return index;
    }
    return std::nullopt;
}

bool writableDescriptor(const QByteArray &fdinfo, const KeyIndex &files)
{
    const std::optional<QByteArray> flagsText = field(fdinfo, "flags");
    const std::optional<std::uint64_t> flags = flagsText ? number(*flagsText, 8) : std::nullopt;
    if (!flags)
        return false;
    const std::uint64_t access = *flags & O_ACCMODE;
    if (access != O_WRONLY && access != O_RDWR)
        return false;
    // Kernels from 5.14 name the inode here, which spares a look at every
    // other descriptor's file.
    const std::optional<QByteArray> inodeText = field(fdinfo, "ino");
    const std::optional<std::uint64_t> inode = inodeText ? number(*inodeText, 10) : std::nullopt;
    return !inodeText || (inode && files.hasInode(*inode));
}

} // namespace

std::optional<FileKey> keyOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::nullopt;
    FileKey key;
    key.inode = st.st_ino;
    key.devices << st.st_dev;
    if (const std::optional<std::uint64_t> own = mountDevice(fd); own && *own != st.st_dev)
        key.devices << *own;
    return key;
}

std::optional<Writer> writeLockIn(const QByteArray &procLocks, const FileKey &file)
{
    const std::optional<std::pair<Writer, qsizetype>> lock = writeLock(procLocks, KeyIndex({file}));
    return lock ? std::optional<Writer>(lock->first) : std::nullopt;
}

bool sharedWritableMappingIn(const QByteArray &maps, const FileKey &file)
{
    return sharedWritableMapping(maps, KeyIndex({file})).has_value();
}

std::optional<std::uint64_t> mountDeviceIn(const QByteArray &mountinfo, const QByteArray &mountId)
{
    for (const QByteArray &line : mountinfo.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 3 || parts[0] != mountId)
            continue;
        const QList<QByteArray> majorMinor = parts[2].split(':');
        const std::optional<std::uint64_t> major = majorMinor.size() == 2 ? number(majorMinor[0], 10) : std::nullopt;
        const std::optional<std::uint64_t> minor = majorMinor.size() == 2 ? number(majorMinor[1], 10) : std::nullopt;
        if (major && minor)
            return makedev(static_cast<unsigned>(*major), static_cast<unsigned>(*minor));
    }
    return std::nullopt;
}

bool writableDescriptorIn(const QByteArray &fdinfo, const FileKey &file)
{
    return writableDescriptor(fdinfo, KeyIndex({file}));
}

namespace {

// A WRITE lock on one of the files in /proc/locks.
std::optional<Writer> lockedForWriting(const KeyIndex &files, qsizetype *index)
{
    const std::optional<QByteArray> locks = readProc("/proc/locks");
    std::optional<std::pair<Writer, qsizetype>> lock = locks ? writeLock(*locks, files) : std::nullopt;
    if (!lock)
        return std::nullopt;
    lock->first.program = programOf(lock->first.pid);
    if (index)
        *index = lock->second;
    return lock->first;
}

// One walk through the processes of /proc: a descriptor open for writing on
// one of the files, else a shared writable mapping of one.
std::optional<Writer> writerInProcesses(const KeyIndex &files, qsizetype *index)
{
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *proc = procFd < 0 ? nullptr : ::fdopendir(procFd);
    if (!proc) {
        if (procFd >= 0)
            ::close(procFd);
        return std::nullopt;
    }
    std::optional<Writer> found;
    while (const dirent *entry = ::readdir(proc)) {
        const std::optional<std::uint64_t> pid = number(QByteArray(entry->d_name), 10);
        if (!pid)
            continue;
        const int pidDir = ::openat(procFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidDir < 0)
            continue;
        if (!mayLookInto(pidDir)) {
            ::close(pidDir);
            continue;
        }
        std::optional<Writer::Seen> seen;
        std::optional<qsizetype> which = writesThroughDescriptor(pidDir, files);
        if (which)
            seen = Writer::Seen::OpenForWriting;
        else if (mapsFiles(pidDir))
            if (const std::optional<QByteArray> maps = readProc("maps", pidDir))
                if ((which = sharedWritableMapping(*maps, files)))
                    seen = Writer::Seen::SharedWritableMapping;
        ::close(pidDir);
        if (seen) {
            found = Writer{*seen, static_cast<std::int64_t>(*pid), programOf(static_cast<std::int64_t>(*pid)), {}};
            if (index)
                *index = *which;
            break;
        }
    }
    ::closedir(proc);
    return found;
}

// Whether any open file description of the file open at fd has write
// access, on the whole machine: every user's, and those that a shared
// writable mapping keeps after its descriptor was closed. The kernel grants a
// read lease only when there is none, so one lease taken and given back at
// once answers without a walk through /proc. nullopt where no lease can be
// had (a file of another user without CAP_LEASE, leases switched off, a file
// system without them). The lease is taken on a description of our own, not
// fd's, and asks for SIGURG, which is ignored unless handled: a writer that
// opens the file in that moment would otherwise send SIGIO, which ends the
// process; the writer's open waits until the lease is given back.
std::optional<bool> openForWritingAnywhere(int fd)
{
    const int own = ::open(("/proc/self/fd/" + QByteArray::number(fd)).constData(),
                           O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own < 0)
        return std::nullopt;
    std::optional<bool> answer;
    if (::fcntl(own, F_SETSIG, SIGURG) == 0) {
        if (::fcntl(own, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(own, F_SETLEASE, F_UNLCK);
            answer = false;
        } else if (errno == EAGAIN) {
            answer = true;
        }
    }
    ::close(own);
    return answer;
}

} // namespace

std::optional<Writer> findWriter(const QList<FileKey> &fileList, qsizetype *index)
{
    const KeyIndex files(fileList);
    if (std::optional<Writer> lock = lockedForWriting(files, index))
        return lock;
    return writerInProcesses(files, index);
}

std::optional<Writer> findWriter(const FileKey &file)
{
    return findWriter(QList<FileKey>{file});
}

std::optional<Writer> findWriter(int fd)
{
    const std::optional<FileKey> key = keyOf(fd);
    if (!key)
        return std::nullopt;
    const KeyIndex files({*key});
    if (std::optional<Writer> lock = lockedForWriting(files, nullptr))
        return lock;
    // A writer is looked for among the processes only when the kernel
    // knows of one, or cannot say.
    if (openForWritingAnywhere(fd) == false)
        return std::nullopt;
    return writerInProcesses(files, nullptr);
}

QString writerText(const Writer &writer)
{
    QString first;
    if (!writer.program.isEmpty())
        first = QStringLiteral("Die Datei ist gerade von „%1“ (Prozess %2) zum Schreiben geöffnet.")
                    .arg(writer.program)
                    .arg(writer.pid);
    else if (writer.seen != Writer::Seen::Lock)
        first = QStringLiteral("Die Datei ist gerade von Prozess %1 zum Schreiben geöffnet.").arg(writer.pid);
    else if (writer.pid > 0)
        first = QStringLiteral("Auf der Datei liegt gerade eine Schreibsperre (%1, Prozess %2).")
                    .arg(writer.lockClass)
                    .arg(writer.pid);
    else
        first = QStringLiteral("Auf der Datei liegt gerade eine Schreibsperre (%1).").arg(writer.lockClass);
    return first
        + QStringLiteral(" Der Beleg einer Datei, die noch geschrieben wird, lässt sich später nicht bestätigen. "
                         "Bitte beenden Sie das Programm oder belegen Sie eine Kopie der Datei.");
}

} // namespace FileOps
