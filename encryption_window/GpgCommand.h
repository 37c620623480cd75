// The gpg command for a request of the encryption window: the output's name,
// the argument list, and what gpg's status lines say about a failure. Pure
// functions of their arguments, apart from running gpg (GpgRunner), so that
// tests can call them alone.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace GpgCommand {

enum class Request { EncryptAscii, EncryptBinary, Decrypt };

// The descriptor on which gpg writes its status lines ("--status-fd"):
// 0 carries the passphrase, 1 the output.
inline constexpr int StatusDescriptor = 3;

// The input path with the request's suffix appended to the whole name.
QString outputPath(const QString &input, Request request);
// The directory part of path, up to and including its last "/".
QString outputDirectory(const QString &path);

// The arguments after the program name. gpg 2.2 takes the passphrase from
// file descriptor 0 without a terminal only in batch mode with the loopback
// pinentry; these options come first, then the status descriptor, then the
// request's own list. The output is "-": gpg writes it to its standard
// output, from where the program saves it (GpgRunner, FileOps::saveDurably),
// so that gpg itself never writes a file.
QStringList arguments(Request request, const QString &input);

// Why a decryption failed, as far as gpg's status lines tell it.
enum class DecryptionFailure
{
    // gpg's "ERROR … BAD_PASSPHRASE", or "NODATA" for input that holds no
    // encrypted data; also whatever the lines do not explain.
    WrongPassphraseOrNotEncrypted,
    // "BADMDC", a "DECRYPTION_FAILED" with no bad passphrase before it (a
    // message without integrity protection, a damaged header), or a
    // decryption that began and neither ended nor failed (damaged packets).
    Damaged,
};
DecryptionFailure decryptionFailure(const QByteArray &statusLines);

} // namespace GpgCommand
