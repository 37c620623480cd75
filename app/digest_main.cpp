// belegwerk-digest FILE...: the five digests of each file, in the order and
// with the labels of the attestation sheet.
#include "digest/DGhaval.h"
#include "digest/DGsha1.h"
#include "digest/DGsha256.h"
#include "digest/DGtiger.h"
#include "digest/FileDigests.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

void out(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}

void err(const QString &text)
{
    std::fputs(("belegwerk-digest: " + text + '\n').toUtf8().constData(), stderr);
}

QString failureText(DigestStatus status, const QString &path)
{
    switch (status) {
    case DigestStatus::CannotOpen:
        return QStringLiteral("Die Datei „%1“ kann nicht geöffnet werden (nicht vorhanden, keine Leserechte oder keine reguläre Datei).").arg(path);
    case DigestStatus::ReadError:
        return QStringLiteral("Beim Lesen der Datei „%1“ ist ein Fehler aufgetreten.").arg(path);
    case DigestStatus::Changed:
        return QStringLiteral("Die Datei „%1“ wurde während des Lesens verändert.").arg(path);
    case DigestStatus::Cancelled:
    case DigestStatus::Ok:
        break;
    }
    return QStringLiteral("Die Datei „%1“ konnte nicht verarbeitet werden.").arg(path);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        err(QStringLiteral("Aufruf: belegwerk-digest DATEI..."));
        return 2;
    }

    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
    int status = 0;
    bool first = true;
    for (const QString &path : files) {
        const DigestOutcome result = digestFile(path, {&sha1, &sha256, &tiger, &haval});
        if (result.status != DigestStatus::Ok) {
            std::fflush(stdout);
            err(failureText(result.status, path));
            status = 1;
            continue;
        }
        const FileDigestSet &d = result.digests;
        out(QStringLiteral("%1Dateiname : %2\nMD5   : %3\nSHA1  : %4\nTiger : %5\nHaval : %6\nSHA256: %7\n")
                .arg(first ? QString() : QStringLiteral("\n"), QFileInfo(path).fileName(), digestText(d.md5, true),
                     digestText(d.sha1), digestText(d.tiger), digestText(d.haval), digestText(d.sha256)));
        first = false;
    }
    return status;
}
