#include "files/WriterDetection.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace FileOps {

namespace {

// The whole of a /proc file (their size is not known before reading), by its
// path or relative to the descriptor of a /proc folder, into text, whose
// buffer is kept for the next; false when it cannot be opened or read.
bool readProcInto(QByteArray &text, const char *path, int dirFd = AT_FDCWD)
{
    text.resize(0); // keeps the buffer
    const int fd = ::openat(dirFd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    for (;;) {
        if (text.capacity() - text.size() < 4096)
            text.reserve(std::max<qsizetype>(2 * text.capacity(), 16 * 1024));
        const qsizetype had = text.size();
        text.resize(text.capacity());
        const ssize_t n = ::read(fd, text.data() + had, static_cast<size_t>(text.size() - had));
        text.resize(had + std::max<ssize_t>(n, 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
    }
}

// The same into a new text; nullopt when it cannot be opened or read.
std::optional<QByteArray> readProc(const QByteArray &path, int dirFd = AT_FDCWD)
{
    QByteArray text;
    return readProcInto(text, path.constData(), dirFd) ? std::optional<QByteArray>(text) : std::nullopt;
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

// One walk's buffers, kept from process to process: the names of a /proc
// folder (read with getdents64 in large pieces; /proc hands out its
// descriptor folders a page at a time through readdir) and the text of a
// maps file.
struct WalkBuffers
{
    std::vector<char> names = std::vector<char>(64 * 1024);
    QByteArray text;
};

// Calls each with the name of every entry of the folder open at dirFd but
// "." and ".."; stops when each returns true, and says whether it did.
template<typename Each>
bool forEachName(int dirFd, std::vector<char> &buffer, Each each)
{
    for (;;) {
        const ssize_t size = ::getdents64(dirFd, buffer.data(), buffer.size());
        if (size <= 0)
            return false;
        for (ssize_t at = 0; at < size;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer.data() + at);
            at += entry->d_reclen;
            if (entry->d_name[0] != '.' && each(entry->d_name))
                return true;
        }
    }
}

// A descriptor of the process whose /proc folder is open at pidDir that is
// open for writing on one of the files: its position. Each descriptor is
// first compared by the device and inode of its file (statx through the link
// in fd/, relative to the folder's descriptor, AT_STATX_DONT_SYNC: the cached
// attributes, no question to a network file system's server, which may
// hang); only those that match have their fdinfo read for the access mode.
// So the cost is one statx per descriptor open on the machine and two reads
// per match, not a read of every fdinfo.
//
// Which descriptors there are: kernels from 6.2 give their number as the
// size of fd/, and a process's descriptors are mostly the lowest numbers
// free, so they are asked for by number, 0, 1, 2, ... until that many were
// found; reading fd/ costs the kernel about as much again as the statx of
// each entry. Where more numbers are missing than open, or the size says
// nothing (an older kernel), fd/ is read for the numbers not yet asked for.
std::optional<qsizetype> writesThroughDescriptor(int pidDir, const KeyIndex &files, WalkBuffers &buffers)
{
    const int fdDir = ::openat(pidDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0)
        return std::nullopt;
    std::optional<qsizetype> found;
    // Whether the descriptor of this name is open; found is set when it
    // writes one of the files.
    const auto isOpen = [&](const char *name) {
        struct statx sx {};
        if (::statx(fdDir, name, AT_STATX_DONT_SYNC, STATX_INO, &sx) != 0)
            return false;
        if (const std::optional<qsizetype> index =
                files.find(makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino)) {
            const std::optional<QByteArray> info = readProc("fdinfo/" + QByteArray(name), pidDir);
            if (info && writableDescriptor(*info, files))
                found = index;
        }
        return true;
    };
    // A shell keeps 255 open beside 0, 1 and 2: the numbers are no longer
    // asked for once more of them were missing than open, and more than a few.
    constexpr std::uint64_t FewGaps = 4;
    struct statx folder {};
    const std::uint64_t count =
        ::statx(fdDir, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_SIZE, &folder) == 0 ? folder.stx_size : 0;
    std::uint64_t seen = 0;
    std::uint64_t gaps = 0;
    unsigned next = 0;
    for (; seen < count && gaps <= std::max(seen, FewGaps) && !found; ++next) {
        char name[16];
        *std::to_chars(name, name + sizeof name - 1, next).ptr = '\0';
        if (isOpen(name))
            ++seen;
        else
            ++gaps;
    }
    if (!found && (seen < count || count == 0))
        forEachName(fdDir, buffers.names, [&](const char *name) {
            unsigned number = 0;
            const char *const end = name + std::strlen(name);
            const auto [at, error] = std::from_chars(name, end, number);
            return error == std::errc() && at == end && number >= next && isOpen(name) && found.has_value();
        });
    ::close(fdDir);
    return found;
}

// Whether this user may look into the process of the /proc entry name: the
// kernel shows its fd/ and maps to its own user only (and to root), so the
// processes of other users are passed over by the owner of their folder,
// without opening it.
bool mayLookInto(int procFd, const char *name)
{
    const uid_t self = ::geteuid();
    if (self == 0)
        return true;
    struct statx sx {};
    return ::statx(procFd, name, AT_STATX_DONT_SYNC | AT_SYMLINK_NOFOLLOW, STATX_UID, &sx) == 0
        && sx.stx_uid == self;
}

// Whether the process may hold files at all: a kernel thread holds no
// descriptor and maps nothing (its exe link leads nowhere), and root would
// otherwise open the empty fd/ and read the empty maps of every one. Other
// users see no kernel thread's folder as theirs, so only root asks.
bool holdsFiles(int pidDir)
{
    if (::geteuid() != 0)
        return true;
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
    // "7f156a539000-7f156a53b000 rw-s 00000000 fe:00 10953266   /tmp/a.db";
    // a line is split into its fields only when its permissions, right after
    // the first space, are those of a shared writable mapping: a program
    // has hundreds of mappings, and hardly ever one of these.
    const char *const end = maps.constData() + maps.size();
    for (const char *line = maps.constData(); line < end;) {
        const char *lineEnd = static_cast<const char *>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!lineEnd)
            lineEnd = end;
        const char *space = static_cast<const char *>(std::memchr(line, ' ', static_cast<size_t>(lineEnd - line)));
        const char *const start = line;
        line = lineEnd + 1;
        if (!space || lineEnd - space < 5 || space[2] != 'w' || space[4] != 's')
            continue;
        const QList<QByteArray> parts =
            QByteArray::fromRawData(start, lineEnd - start).simplified().split(' ');
        if (parts.size() < 5 || parts[1].size() != 4)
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

// The processes of /proc, by their numbers.
std::vector<std::int64_t> processes(int procFd, std::vector<char> &buffer)
{
    std::vector<std::int64_t> pids;
    forEachName(procFd, buffer, [&](const char *name) {
        if (const std::optional<std::uint64_t> pid = number(QByteArray::fromRawData(name, qstrlen(name)), 10))
            pids.push_back(static_cast<std::int64_t>(*pid));
        return false;
    });
    return pids;
}

// One walk through the processes of /proc: a descriptor open for writing on
// one of the files, else a shared writable mapping of one.
std::optional<Writer> writerInProcesses(const KeyIndex &files, qsizetype *index)
{
    const int procFd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0)
        return std::nullopt;
    WalkBuffers buffers;
    std::optional<Writer> found;
    for (const std::int64_t pid : processes(procFd, buffers.names)) {
        const QByteArray name = QByteArray::number(pid);
        if (!mayLookInto(procFd, name.constData()))
            continue;
        const int pidDir = ::openat(procFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidDir < 0)
            continue;
        std::optional<Writer::Seen> seen;
        std::optional<qsizetype> which;
        if (holdsFiles(pidDir)) {
            if ((which = writesThroughDescriptor(pidDir, files, buffers)))
                seen = Writer::Seen::OpenForWriting;
            else if (readProcInto(buffers.text, "maps", pidDir) && (which = sharedWritableMapping(buffers.text, files)))
                seen = Writer::Seen::SharedWritableMapping;
        }
        ::close(pidDir);
        if (seen) {
            found = Writer{*seen, pid, programOf(pid), {}};
            if (index)
                *index = *which;
            break;
        }
    }
    ::close(procFd);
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

// Whether the processes the walk can see might hold the file open at fd
// for writing, where no lease answers. Those are this user's own (root sees
// all, and may write anything), and they could open it for writing only if
// this user may: a file of another user that this user may only read (the
// lease is the owner's) needs no walk through them. Not seen so: a process
// of this user that opened such a file for writing before its permissions
// were taken away, or was handed the descriptor by another user's process.
// (Where a lease is refused, the kernel has seen a writer: that is looked
// for whatever the permissions are now.)
bool ownProcessesMayWrite(int fd)
{
    return ::faccessat(AT_FDCWD, ("/proc/self/fd/" + QByteArray::number(fd)).constData(), W_OK, AT_EACCESS) == 0
        || errno != EACCES;
}

// Whether the file open at fd lies on a file system of this machine's own
// disks or memory, where the kernel refuses a read lease only because a
// description with write access is open. A network file system refuses one
// also when the server does not hand it out (CIFS without a read oplock,
// NFS without a delegation): there a refusal proves nothing.
bool leaseRefusalMeansAWriter(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0x794C7630: // overlay
    case 0xF2F52010: // f2fs
    case 0x2FC12FC1: // zfs
    case 0x4D44:     // vfat, msdos
    case 0x2011BAB0: // exfat
    case 0x7366746E: // ntfs3
    case 0x5346544E: // ntfs
        return true;
    default:
        return false;
    }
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
    // knows of one, or cannot say and one of them could be it.
    const std::optional<bool> anywhere = openForWritingAnywhere(fd);
    if (anywhere == false || (!anywhere && !ownProcessesMayWrite(fd)))
        return std::nullopt;
    if (std::optional<Writer> writer = writerInProcesses(files, nullptr))
        return writer;
    // The kernel saw a writer that the walk cannot see: a process of another
    // user. Named as such, rather than taking the file as quiet.
    if (anywhere == true && leaseRefusalMeansAWriter(fd))
        return Writer{Writer::Seen::OpenForWriting, 0, {}, {}};
    return std::nullopt;
}

QString writerText(const Writer &writer)
{
    QString first;
    if (!writer.program.isEmpty())
        first = QStringLiteral("Die Datei ist gerade von „%1“ (Prozess %2) zum Schreiben geöffnet.")
                    .arg(writer.program)
                    .arg(writer.pid);
    else if (writer.seen != Writer::Seen::Lock && writer.pid > 0)
        first = QStringLiteral("Die Datei ist gerade von Prozess %1 zum Schreiben geöffnet.").arg(writer.pid);
    else if (writer.seen != Writer::Seen::Lock)
        first = QStringLiteral("Die Datei ist gerade von einem Programm eines anderen Benutzers zum Schreiben geöffnet.");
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
