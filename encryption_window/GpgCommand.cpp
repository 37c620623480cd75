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

QStringList arguments(Request request, const QString &output, const QString &input)
{
    QStringList list{QStringLiteral("--batch"), QStringLiteral("--pinentry-mode"), QStringLiteral("loopback"),
                     QStringLiteral("--yes"),   QStringLiteral("--passphrase-fd"),  QStringLiteral("0")};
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
    list << QStringLiteral("-o") << output << input;
    return list;
}

} // namespace GpgCommand
