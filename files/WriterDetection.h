// Other processes that may be writing a file, as far as /proc shows them.
//
// A file written while it is read gives digests of no state it ever had, and
// a writer through a shared writable mapping changes it without touching its
// modification or status change time. What can be seen is the writer
// itself: a WRITE lock in /proc/locks (locks of every user), and among the
// processes whose /proc entries this user may read, a descriptor open for
// writing (/proc/<pid>/fdinfo) or a shared writable mapping
// (/proc/<pid>/maps; it stays after its descriptor has been closed). A
// process of another user that holds no lock cannot be named; where the
// kernel refused a read lease on a local file system it is reported without
// a name. Unseen: such a process where no lease can be had, and there a
// process of this user that holds a file this user may not write (opened
// before its permissions were taken away, or handed over by another user's
// process).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace FileOps {

struct Writer
{
    enum class Seen { Lock, OpenForWriting, SharedWritableMapping };
    Seen seen = Seen::OpenForWriting;
    // The process; 0 when not known (an open file description lock names
    // none, and a process of another user that the kernel reports through a
    // refused lease cannot be named).
    std::int64_t pid = 0;
    // Its name (/proc/<pid>/comm); empty when it cannot be read.
    QString program;
    // Seen::Lock: the lock's class as /proc/locks names it (POSIX, FLOCK, OFDLCK, ...).
    QString lockClass;
};

// A file as /proc/locks and /proc/<pid>/maps name it: its inode and the
// devices it may be shown on. These show the file system's own device, which
// on some file systems (btrfs subvolumes, overlays) differs from the one
// stat reports; both are kept.
struct FileKey
{
    QList<std::uint64_t> devices;
    std::uint64_t inode = 0;
};

// The key of the file open at fd; nullopt when fstat fails.
std::optional<FileKey> keyOf(int fd);

// The first writer of the file found: a WRITE lock, else a process with the
// file open for writing or mapped shared and writable. Looks at /proc anew
// on every call.
std::optional<Writer> findWriter(const FileKey &file);
// The same for the file open at fd.
std::optional<Writer> findWriter(int fd);
// The first writer of any of files, from one look at /proc/locks and one
// walk through /proc for all of them together: the files of a folder cost
// one walk, not one each. index (when given) receives the position in
// files of the file written.
std::optional<Writer> findWriter(const QList<FileKey> &files, qsizetype *index = nullptr);

// The places looked at, one at a time, on the text that /proc gives.
// A WRITE lock on the file in the text of /proc/locks; READ locks are no writers.
std::optional<Writer> writeLockIn(const QByteArray &procLocks, const FileKey &file);
// Whether the text of a /proc/<pid>/maps holds a shared writable mapping of the file.
bool sharedWritableMappingIn(const QByteArray &maps, const FileKey &file);
// Whether a /proc/<pid>/fdinfo/<fd> text is of a descriptor with write
// access that may be the file (its inode line, where there is one, matches).
bool writableDescriptorIn(const QByteArray &fdinfo, const FileKey &file);
// The device of the mount with mountId in the text of /proc/self/mountinfo
// (its third field, major:minor in decimal); nullopt when no line has it.
std::optional<std::uint64_t> mountDeviceIn(const QByteArray &mountinfo, const QByteArray &mountId);

// What the user is told: which program writes, or which lock shows it, and
// what to do.
QString writerText(const Writer &writer);

} // namespace FileOps
