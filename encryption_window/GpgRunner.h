// Running gpg for the encryption window: output names, argument lists, the
// existence test, and one run of gpg with the passphrase on its standard
// input. Plain functions without the window, so that tests can call them.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;
class SecretBytes;

namespace GpgRunner {

enum class Request { EncryptAscii, EncryptBinary, Decrypt };

// The input path with the request's suffix appended to the whole name.
QString outputPath(const QString &input, Request request);
// The directory part of path, up to and including its last "/".
QString outputDirectory(const QString &path);

// The arguments after the program name. gpg 2.2 takes the passphrase from
// file descriptor 0 without a terminal only in batch mode with the loopback
// pinentry; these options come first, then "--yes" when an existing output
// may be replaced, then the request's own list.
QStringList arguments(Request request, const QString &output, const QString &input, bool replace);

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
