// The gpg command for a request of the encryption window: the output's name
// and the argument list. Pure functions of their arguments, apart from
// running gpg (GpgRunner), so that tests can call them alone.
#pragma once

#include <QString>
#include <QStringList>

namespace GpgCommand {

enum class Request { EncryptAscii, EncryptBinary, Decrypt };

// The input path with the request's suffix appended to the whole name.
QString outputPath(const QString &input, Request request);
// The directory part of path, up to and including its last "/".
QString outputDirectory(const QString &path);

// The arguments after the program name. gpg 2.2 takes the passphrase from
// file descriptor 0 without a terminal only in batch mode with the loopback
// pinentry; these options come first, then "--yes", since gpg writes into
// a file made for it beforehand (GpgFiles::TemporaryOutput), then the
// request's own list with output as the file to write.
QStringList arguments(Request request, const QString &output, const QString &input);

} // namespace GpgCommand
