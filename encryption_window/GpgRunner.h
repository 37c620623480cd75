// Running gpg for the encryption window: one run with the passphrase on its
// standard input, under a busy dialog that can cancel it. The command itself
// (output names, arguments) is GpgCommand's, the files around it GpgFiles'.
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

class QWidget;
class SecretBytes;

namespace GpgRunner {

enum class Outcome
{
    Succeeded, // gpg ended normally with status 0
    Failed,    // any other end
    Cancelled, // the user pressed "Abbrechen"; gpg was ended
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

// Starts "gpg" from the search path with arguments and no shell, writes the
// passphrase and one line feed to its standard input and closes it, discards
// its output and error streams, and waits for its end without a time-out.
// Meanwhile a modal busy dialog over busyParent keeps the windows painting
// and takes the input; its "Abbrechen" asks gpg to end (SIGTERM) and kills
// it when it has not ended killGraceMilliseconds later. Returns only when
// gpg has ended. Throws StartFailure when gpg cannot be started.
Outcome run(const QStringList &arguments, const SecretBytes &passphrase, QWidget *busyParent,
            int killGraceMilliseconds = DefaultKillGraceMilliseconds);

} // namespace GpgRunner
