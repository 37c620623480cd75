#include "files/SystemReasons.h"

#include <cerrno>
#include <cstring>

namespace FileOps {

QString reasonText(int errnoValue)
{
    switch (errnoValue) {
    case ENOSPC:
        return QStringLiteral("Auf dem Datenträger ist kein Platz mehr frei.");
    case EROFS:
        return QStringLiteral("Der Datenträger ist schreibgeschützt.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Dafür fehlt die Berechtigung.");
    case ENAMETOOLONG:
        return QStringLiteral("Der Dateiname ist zu lang.");
    case EEXIST:
        return QStringLiteral("Unter diesem Namen gibt es bereits eine Datei.");
    case ENOENT:
        return QStringLiteral("Die Datei oder der Ordner ist nicht vorhanden.");
    case EXDEV:
        return QStringLiteral("Quelle und Ziel liegen auf verschiedenen Datenträgern.");
    case EIO:
        return QStringLiteral("Beim Lesen oder Schreiben des Datenträgers ist ein Fehler aufgetreten.");
    case EISDIR:
        return QStringLiteral("Das ist ein Ordner, keine Datei.");
    case EMFILE:
        return QStringLiteral("Das Programm hat zu viele Dateien zugleich geöffnet.");
    case ENFILE:
        return QStringLiteral("Im System sind zu viele Dateien zugleich geöffnet.");
    default:
        return QString::fromLocal8Bit(std::strerror(errnoValue));
    }
}

} // namespace FileOps
