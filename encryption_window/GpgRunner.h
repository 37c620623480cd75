// Running gpg for the encryption window: the existence test of an output and
// one run of gpg with the passphrase on its standard input. The command
// itself (output names, arguments) is GpgCommand's.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class SecretBytes;

namespace GpgRunner {

// Whether any file-system entry (a dangling symbolic link included) exists at
// path, handed over in the system's file-name encoding.
bool exists(const QString &path);

// Starts "gpg" from the search path with arguments and no shell, writes the
// passphrase and one line feed to its standard input and closes it, discards
// its output and error streams, and waits for its end without a time-out.
// Meanwhile a modal busy dialog over busyParent keeps the windows painting and
// takes the input. True when gpg ended normally with status 0. Throws
// std::runtime_error with the system's error text when gpg cannot be started.
bool run(const QStringList &arguments, const SecretBytes &passphrase, QWidget *busyParent);

} // namespace GpgRunner
