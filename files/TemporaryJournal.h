// The journal of named temporary files. Where a file system has no unnamed
// files (vfat, exFAT, network shares), a file being written has a hidden
// name (".belegwerk-" and eight hexadecimal digits) until it is saved. A
// signal that can be caught removes it (EndSignals), but SIGKILL, a power
// cut, the OOM killer or a forced logout leave it behind, and on a stick it
// may hold a decrypted patient file. So every such name is written down
// before the file is made, in a small journal of the user's own
// ($XDG_STATE_HOME/belegwerk/temporaries, mode 0700, one entry of mode 0600
// per file, saved durably), and every start of either program removes what
// a writer that is gone left behind.
//
// An entry names the file by what survives a replug: the file system's UUID
// (or, where it has none, its type and source), the path below the file
// system's root, the temporary name, and the writer (process id and start
// time). FAT and exFAT invent inode numbers at each mount, and the device
// number changes with the port.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

namespace FileOps::TemporaryJournal {

// The journal's folder, in the file system's bytes: $XDG_STATE_HOME (when it
// is an absolute path) or ~/.local/state, then belegwerk/temporaries.
QByteArray folder();

// Writes the entry for a temporary file about to be made at path (the file
// system's bytes) durably; returns the entry's path, to be passed to drop()
// once the file is in place or removed. Empty when the journal cannot be
// written: the file is then made all the same, and only the signal handlers
// remove it.
QByteArray record(const QByteArray &temporaryPath);
void drop(const QByteArray &entry);

// Whether name (without folder) is a temporary name of this program.
bool isTemporaryName(const QByteArray &name);

// Removes every file named in the journal whose writer is gone and whose file
// system is mounted now, if it still is a regular file under a temporary
// name, and drops its entry; entries of a file system not mounted now stay
// for later. Returns the paths removed.
QStringList cleanUp();
// The one German line that says what cleanUp() removed; empty for nothing.
QString cleanUpLine(const QStringList &removed);

// Runs cleanUp() again whenever a file system is mounted or unmounted (a
// stick plugged in again) while the program runs.
class MountWatch : public QObject
{
    Q_OBJECT

public:
    explicit MountWatch(QObject *parent = nullptr);
    ~MountWatch() override;

signals:
    // Only when something was removed.
    void removed(const QStringList &paths);

private:
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace FileOps::TemporaryJournal
