// The one way this program saves a file: the print file, the time stamp and
// gpg's output. The data reaches the disk before it gets its name, the name
// replaces an earlier file in one step or not at all, and the folder is
// flushed after, so that neither a crash nor a power cut leaves half a file,
// no file, or a name that is gone again after the restart.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace FileOps {

enum class IfExists { Replace, Fail };

// A new file beside a target that has no name of its own until saveDurably()
// puts it under the target's. Where the file system allows it, the file is
// unnamed (O_TMPFILE): no other process can open it, and it vanishes with
// the program however the program ends. Where it does not (vfat, exFAT,
// network shares), it is a temporary file with a short hidden name
// (".belegwerk-" and eight hexadecimal digits) and mode 0600, removed when
// this object goes and when a signal that can be caught ends the program
// (EndSignals). Either way it is made with mode 0600.
class PendingFile
{
public:
    // In the folder of target, which itself is not touched.
    explicit PendingFile(const QString &target);
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // Whether it is the named fallback.
    bool isNamed() const { return !m_name.isEmpty(); }
    // The errno of a creation or write that failed, else 0.
    int error() const { return m_error; }

    // Appends all of data. False when that failed; error() says why, and
    // saveDurably() refuses the file then.
    bool write(const char *data, qsizetype size);
    // Closes the file and removes it, if it has a name.
    void discard();

private:
    friend QString saveDurably(const QString &path, PendingFile &file, IfExists ifExists);

    QByteArray m_folder;
    QByteArray m_name; // the named fallback only
    int m_fd = -1;
    int m_ticket = -1; // EndSignals::keep
    int m_error = 0;
};

// Saves file, or data, under path: fsync of the file; then the name, by a
// link where nothing may be replaced (IfExists::Fail: whatever stands under
// the name, a symbolic link included, stays, even one that appeared while
// the data was written) or by renaming a temporary name over it where the
// user has said yes to replacing (IfExists::Replace: the entry itself is
// replaced, a symbolic link is never followed); then fsync of the folder.
// A replaced regular file keeps its mode; a new file gets 0666 less the
// umask. Returns an empty text on success, otherwise the German reason
// (reasonText), and the file is discarded.
QString saveDurably(const QString &path, PendingFile &file, IfExists ifExists);
QString saveDurably(const QString &path, const QByteArray &data, IfExists ifExists = IfExists::Replace);

// The system calls of a save, in one place, so that a test can watch their
// order and make one fail. The program uses the system's own.
class SystemCalls
{
public:
    virtual ~SystemCalls() = default;

    virtual int open(const char *path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void *data, size_t size);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int linkat(int fromFolder, const char *from, int toFolder, const char *to, int flags);
    virtual int renameat2(int fromFolder, const char *from, int toFolder, const char *to, unsigned flags);
    virtual int unlink(const char *path);

    static SystemCalls &current();
    // Used by every later save; the caller keeps it. nullptr puts back the
    // system's own.
    static void install(SystemCalls *calls);
};

} // namespace FileOps
