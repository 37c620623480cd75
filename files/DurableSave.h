// The one way this program saves a file: the print file, the time stamp and
// gpg's output. The data reaches the disk before it gets its name, the name
// replaces an earlier file in one step or not at all, and the folder is
// flushed after, so that neither a crash nor a power cut leaves half a file,
// no file, or a name that is gone again after the restart.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

struct stat;

namespace FileOps {

class SystemCalls;

enum class IfExists { Replace, Fail };

// What a pending file is for.
enum class PendingUse {
    // A file of the user's (gpg's output, a sheet, a stamp): a temporary name
    // is written into the journal (TemporaryJournal) before the file is made.
    Output,
    // An entry of that journal itself: never journalled, saved with mode 0600,
    // through the system's own calls.
    JournalEntry,
};

// A new file beside a target that has no name of its own until saveDurably()
// puts it under the target's. Where the file system allows it, the file is
// unnamed (O_TMPFILE): no other process can open it, and it vanishes with
// the program however the program ends. Where it does not (vfat, exFAT,
// network shares), it is a temporary file with a short hidden name
// (".belegwerk-" and eight hexadecimal digits) and mode 0600, removed when
// this object goes and when a signal that can be caught ends the program
// (EndSignals), and written into the journal before it is made, so that the
// next start removes it when the program was killed (TemporaryJournal).
// Either way it is made with mode 0600.
//
// Where the target's file system cannot keep a file to its owner (vfat and
// exFAT give every file the mount's mode, and a stick mounted for all users
// shows a hidden 0600 file as 0777), the data waits in an unnamed file in the
// user's own cache folder ($XDG_CACHE_HOME/belegwerk, after a check that
// expectedSize bytes fit there) or, failing that, in $XDG_RUNTIME_DIR (memory:
// only when it takes at most a tenth of it), and saveDurably() copies it into
// place. Only when neither can be had is the named file on the target used.
class PendingFile
{
public:
    // In the folder of target, which itself is not touched. expectedSize is
    // what the caller expects to write (0: small or not known).
    explicit PendingFile(const QString &target, qint64 expectedSize = 0, PendingUse use = PendingUse::Output);
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // Whether it is the named fallback.
    bool isNamed() const { return !m_name.isEmpty(); }
    // Whether the data waits in the user's local folder, to be copied into
    // place by saveDurably().
    bool isLocal() const { return m_local; }
    // The errno of a creation or write that failed, else 0.
    int error() const { return m_error; }

    // Appends all of data. False when that failed; error() says why, and
    // saveDurably() refuses the file then.
    bool write(const char *data, qsizetype size);
    // Closes the file and removes it, if it has a name.
    void discard();

private:
    friend QString saveDurably(const QString &path, PendingFile &file, IfExists ifExists);

    // Gives the named file the folder's journal entry and signal ticket.
    bool makeNamed();
    // Moves the local file's bytes into a named file beside the target.
    int copyIntoPlace();
    void forgetName();

    SystemCalls *m_sys;
    PendingUse m_use;
    QByteArray m_folder;
    QByteArray m_name;    // the named fallback only
    QByteArray m_journal; // its journal entry, if it has one
    int m_fd = -1;
    int m_ticket = -1;    // EndSignals::keep
    int m_error = 0;
    bool m_local = false;     // m_fd is an unnamed file in a local folder
    bool m_keepsModes = true; // false: the target's file system ignores modes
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
    virtual int fstat(int fd, struct stat *st);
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
