// belegwerk-digest --pdf SHEET...: writes the printed page of each saved
// sheet beside it as a PDF, on the offscreen platform (no display needed).

#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "files/DurableSave.h"
#include "files/FileOps.h"
#include "page/SheetPrint.h"
#include "sheet/Sheet.h"

#include <QFile>

#include <algorithm>
#include <optional>

namespace DigestCommand {

namespace {

// Exit statuses of --pdf.
enum PdfStatus { Written = 0, NotWritten = 1, NotMade = 2 };

// The printed page of the sheet at sheetPath, as <sheet without .txt>.pdf
// beside it; never in place of a file that is there.
PdfStatus writePdf(const QByteArray &sheetPath)
{
    const QString sheet = shown(sheetPath);
    if (QFile::encodeName(sheet) != sheetPath) {
        err(QStringLiteral("Der Name „%1“ ist kein gültiges UTF-8; ein PDF speichert belegwerk-digest nur neben "
                           "Belegen, deren Name gültiges UTF-8 ist.")
                .arg(sheet));
        return NotMade;
    }
    const std::optional<QByteArray> text = Sheet::readBytes(sheetPath);
    if (!text) {
        err(Sheet::unreadableText(sheet));
        return NotMade;
    }
    QString reason;
    if (!Sheet::parse(*text, &reason)) {
        err(Sheet::notOursText(sheet, reason));
        return NotMade;
    }
    const QString target =
        (sheet.endsWith(QLatin1String(".txt")) ? sheet.chopped(4) : sheet) + QStringLiteral(".pdf");
    const QString taken = QStringLiteral("„%1“ gibt es bereits; belegwerk-digest ersetzt keine Datei. Wer ein neues "
                                         "PDF will, entfernt oder benennt das vorhandene vorher um.")
                              .arg(target);
    if (FileOps::nameTaken(target)) {
        err(taken);
        return NotMade;
    }
    const QByteArray pdf = SheetPrint::pdf(*text, sheet.mid(sheet.lastIndexOf(QLatin1Char('/')) + 1), &reason);
    if (pdf.isEmpty()) {
        err(QStringLiteral("Zu „%1“ kann kein PDF erzeugt werden. %2").arg(sheet, reason));
        return NotMade;
    }
    if (const QString failure = FileOps::saveDurably(target, pdf, FileOps::IfExists::Fail); !failure.isEmpty()) {
        if (FileOps::nameTaken(target)) { // appeared while the page was made
            err(taken);
            return NotMade;
        }
        err(QStringLiteral("Das PDF „%1“ konnte nicht gespeichert werden: %2").arg(target, failure));
        return NotWritten;
    }
    out(QStringLiteral("PDF gespeichert: %1\n").arg(target));
    return Written;
}

} // namespace

int writePdfs(const QList<QByteArray> &sheets)
{
    int status = Written;
    for (const QByteArray &sheet : sheets)
        status = std::max<int>(status, writePdf(sheet));
    return status;
}

} // namespace DigestCommand
