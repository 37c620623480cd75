// Running gpg for the encryption window: one run with the passphrase on its
// standard input and its output into a pending file, under a busy dialog
// that can cancel it. The command itself (output names, arguments, what its
// status lines mean) is GpgCommand's; the file is saved by the caller.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

class QWidget;
class SecretBytes;
namespace FileOps {
class PendingFile;
}

namespace GpgRunner {

enum class Outcome
{
    Succeeded, // gpg ended normally with status 0, and all of its output was written
    Failed,    // any other end
    Cancelled, // the user pressed "Abbrechen"; gpg was ended
    Ended,     // the program is ending on a signal (EndSignals); gpg was ended
};

struct Result
{
    Outcome outcome = Outcome::Failed;
    // gpg was ended by a signal that this program did not send.
    bool killed = false;
    // The errno of a write of gpg's output into the pending file that
    // failed, else 0; gpg is ended then.
    int writeError = 0;
    // gpg's status lines (GpgCommand::StatusDescriptor), as it wrote them.
    QByteArray status;
};

// How long gpg may take to end after "Abbrechen" asked it to, before it is
// killed.
inline constexpr int DefaultKillGraceMilliseconds = 3000;

// gpg could not be started. what() is the German text for the user, with
// the system's own text as its last line.
class StartFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Starts "gpg" from the search path with arguments and no shell, on this
// (the GUI) thread: gpg gets the parent-death signal SIGKILL, which follows
// the thread that started it, so that it dies with the program however the
// program ends. The passphrase and one line feed go to gpg's standard input,
// which is then closed; gpg's standard output is written into output, its
// status lines (GpgCommand::StatusDescriptor) are collected, its error
// stream is discarded. Waits for its end without a time-out; meanwhile a
// modal busy dialog over busyParent keeps the windows painting and takes the
// input. Its "Abbrechen", and the program's end (ModalWait::cancelAll), ask
// gpg to end (SIGTERM) and kill it when it has not ended
// killGraceMilliseconds later. Returns only when gpg has ended. Throws
// StartFailure when gpg cannot be started.
Result run(const QStringList &arguments, const SecretBytes &passphrase, FileOps::PendingFile &output,
           QWidget *busyParent, int killGraceMilliseconds = DefaultKillGraceMilliseconds);

} // namespace GpgRunner
