// belegwerk-digest FILE...: the five digests of each file, in the order and
// with the labels of the attestation sheet.
// belegwerk-digest --check SHEET...: computes the digests of the file that a
// saved sheet attests again and compares them with the sheet.
#include "digest/DGhaval.h"
#include "digest/DGsha1.h"
#include "digest/DGsha256.h"
#include "digest/DGtiger.h"
#include "digest/FileDigests.h"
#include "sheet/Sheet.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

// Exit statuses of --check.
enum CheckStatus { Unchanged = 0, Differs = 1, Unusable = 2 };

void out(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}

void err(const QString &text)
{
    std::fflush(stdout);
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

class Digester
{
public:
    DigestOutcome run(const QString &path) { return digestFile(path, {&m_sha1, &m_sha256, &m_tiger, &m_haval}); }

private:
    TDG_sha1 m_sha1;
    TDG_sha256 m_sha256;
    TDG_tiger m_tiger;
    TDG_haval m_haval;
};

int printDigests(const QStringList &files)
{
    Digester digester;
    int status = 0;
    bool first = true;
    for (const QString &path : files) {
        const DigestOutcome result = digester.run(path);
        if (result.status != DigestStatus::Ok) {
            err(failureText(result.status, path));
            status = 1;
            continue;
        }
        QString text = (first ? QString() : QStringLiteral("\n")) + Sheet::NameLabel + QFileInfo(path).fileName()
            + QLatin1Char('\n');
        for (const Sheet::Row &row : Sheet::Rows)
            text += row.label + Sheet::textOf(row, result.digests) + QLatin1Char('\n');
        out(text);
        first = false;
    }
    return status;
}

CheckStatus checkSheet(Digester &digester, const QString &sheetPath)
{
    QFile file(sheetPath);
    if (!file.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("Der Beleg „%1“ kann nicht gelesen werden.").arg(sheetPath));
        return Unusable;
    }
    const std::optional<Sheet::Content> sheet = Sheet::parse(file.read(Sheet::MaxSize + 1));
    const std::optional<QString> target = Sheet::attestedPath(sheetPath);
    if (!sheet || !target) {
        err(QStringLiteral("„%1“ ist kein von Belegwerk erstellter Beleg (Druckdatei „…%2“).").arg(sheetPath, Sheet::Suffix));
        return Unusable;
    }

    const DigestOutcome result = digester.run(*target);
    if (result.status != DigestStatus::Ok) {
        err(failureText(result.status, *target));
        return Unusable;
    }

    out(QStringLiteral("Beleg      : %1\nDatei      : %2\nDateiname  : %3\nErstellt am: %4\n\n")
            .arg(sheetPath, *target, sheet->name, sheet->stamp));
    const Sheet::Check check = Sheet::compare(sheet->digests, result.digests);
    for (const Sheet::RowCheck &row : check.rows)
        out(QStringLiteral("%1Beleg: %2\n        Datei: %3\n        %4\n")
                .arg(row.row->label, row.onSheet, row.now, Sheet::verdictText(row.verdict, Sheet::Wording::Line)));
    out(QStringLiteral("\nErgebnis: ") + Sheet::outcomeText(check.unchanged) + QLatin1Char('\n'));
    return check.unchanged ? Unchanged : Differs;
}

int checkSheets(const QStringList &sheets)
{
    Digester digester;
    int status = Unchanged;
    bool first = true;
    for (const QString &sheet : sheets) {
        if (!first)
            out(QStringLiteral("\n"));
        first = false;
        status = std::max<int>(status, checkSheet(digester, sheet));
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool check = !args.isEmpty() && (args.first() == QLatin1String("--check") || args.first() == QLatin1String("-c"));
    if (check)
        args.removeFirst();
    if (!args.isEmpty() && args.first() == QLatin1String("--"))
        args.removeFirst();
    if (args.isEmpty()) {
        err(QStringLiteral("Aufruf: belegwerk-digest DATEI...\n"
                           "        belegwerk-digest --check BELEG____.txt..."));
        return 2;
    }
    return check ? checkSheets(args) : printDigests(args);
}
