#include "encryption_window/GpgCommand.h"

namespace GpgCommand {

QString outputPath(const QString &input, Request request)
{
    switch (request) {
    case Request::EncryptAscii:
        return input + QStringLiteral("__kelcry_asc.txt");
    case Request::EncryptBinary:
        return input + QStringLiteral("__kelcry.bin");
    case Request::Decrypt:
        break;
    }
    return input + QStringLiteral("__kel.decry");
}

QString outputDirectory(const QString &path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringList arguments(Request request, const QString &input)
{
    QStringList list{QStringLiteral("--batch"),     QStringLiteral("--pinentry-mode"),
                     QStringLiteral("loopback"),    QStringLiteral("--status-fd"),
                     QString::number(StatusDescriptor), QStringLiteral("--passphrase-fd"),
                     QStringLiteral("0")};
    switch (request) {
    case Request::EncryptAscii:
        list << QStringLiteral("-c") << QStringLiteral("-a");
        break;
    case Request::EncryptBinary:
        list << QStringLiteral("-c");
        break;
    case Request::Decrypt:
        list << QStringLiteral("-d");
        break;
    }
    list << QStringLiteral("-o") << QStringLiteral("-") << input;
    return list;
}

namespace {

// gpg's error code for a bad passphrase (GPG_ERR_BAD_PASSPHRASE); the status
// line gives it as a number, with the error source in the high bits, and
// gpg 2.2 appends the code's name.
constexpr unsigned BadPassphrase = 11;

bool isBadPassphrase(const QByteArray &code)
{
    if (code.endsWith("BAD_PASSPHRASE"))
        return true;
    qsizetype digits = 0;
    while (digits < code.size() && code.at(digits) >= '0' && code.at(digits) <= '9')
        ++digits;
    bool ok = false;
    const unsigned value = code.left(digits).toUInt(&ok);
    return ok && (value & 0xFFFF) == BadPassphrase;
}

} // namespace

DecryptionFailure decryptionFailure(const QByteArray &statusLines)
{
    bool began = false, badMdc = false, badPassphrase = false;
    for (const QByteArray &line : statusLines.split('\n')) {
        // Only gpg's own status lines: "[GNUPG:] KEYWORD arguments".
        if (!line.startsWith("[GNUPG:] "))
            continue;
        const QList<QByteArray> words = line.mid(9).trimmed().split(' ');
        const QByteArray &keyword = words.first();
        if (keyword == "BEGIN_DECRYPTION")
            began = true;
        else if (keyword == "BADMDC")
            badMdc = true;
        else if (keyword == "ERROR" && words.size() >= 3 && isBadPassphrase(words.at(2)))
            badPassphrase = true;
    }
    if (badMdc)
        return DecryptionFailure::Damaged;
    if (badPassphrase || !began)
        return DecryptionFailure::WrongPassphraseOrNotEncrypted;
    // The decryption began and failed for another reason than the
    // passphrase, with or without "DECRYPTION_FAILED".
    return DecryptionFailure::Damaged;
}

} // namespace GpgCommand
