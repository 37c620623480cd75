// belegwerk-pdf --bericht FILE: the archive run's report as a PDF at FILE,
// never in place of a file that is there. belegwerk-digest --check FOLDER
// --bericht FILE starts it and writes the report's content on its standard
// input as one JSON object (reportJson); the pages need Qt's GUI
// application and fonts, which only this program loads.
#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "files/DurableSave.h"
#include "files/FileOps.h"
#include "page/ArchiveReport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace DigestCommand {

int writeReport(const QByteArray &target)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        err(QStringLiteral("Der Inhalt des Berichts fehlt."));
        return Unusable;
    }
    const QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
    ArchiveReport::Content content;
    content.checkedAt = QDateTime::fromString(object.value(QStringLiteral("geprueft")).toString(), Qt::ISODate);
    content.folder = object.value(QStringLiteral("ordner")).toString();
    for (const QJsonValue &row : object.value(QStringLiteral("zeilen")).toArray()) {
        QStringList cells;
        for (const QJsonValue &cell : row.toObject().value(QStringLiteral("zellen")).toArray())
            cells << cell.toString();
        content.rows.push_back(cells);
        content.marked.push_back(row.toObject().value(QStringLiteral("hervorgehoben")).toBool());
    }
    content.counts = object.value(QStringLiteral("zahlen")).toString();
    content.outcome = object.value(QStringLiteral("ergebnis")).toString();
    if (!content.checkedAt.isValid() || content.folder.isEmpty()) {
        err(QStringLiteral("Der Inhalt des Berichts ist unvollständig."));
        return Unusable;
    }

    const QString path = shown(target);
    QString reason;
    const QByteArray pdf = ArchiveReport::pdf(content, &reason);
    const QString failure = pdf.isEmpty() ? reason : FileOps::saveDurably(path, pdf, FileOps::IfExists::Fail);
    if (!failure.isEmpty()) {
        err(FileOps::nameTaken(path) && !pdf.isEmpty() ? reportTakenText(path)
                                                        : QStringLiteral("Der Bericht „%1“ konnte nicht gespeichert "
                                                                         "werden: %2")
                                                              .arg(path, failure));
        return Unusable;
    }
    return Unchanged;
}

} // namespace DigestCommand
