// belegwerk-digest --check SHEET... [--tsa-ca CAFILE]: computes the digests
// of the file that a saved sheet attests again and compares them with the
// sheet; a time stamp kept beside the file is checked with them. A SHEET may
// also be a scan or photo of the printed page, whose QR code gives the
// values; --datei FILE names the attested file of a single SHEET. The check
// of a manifest's sheet goes on to the folder's files and prints each one
// that differs.

#include "app/digest_command/Modes.h"
#include "app/digest_command/Output.h"
#include "check/ExitStatus.h"
#include "check/SheetCheck.h"
#include "manifest/Manifest.h"
#include "sheet/Sheet.h"
#include "terminal/TerminalText.h"
#include "timestamp/TimeStampCheck.h"

namespace DigestCommand {

namespace {

CheckStatus checkSheet(Digester &digester, const Check::Source &source, const TimeStamp::TrustSources &trust)
{
    Check::Callbacks callbacks;
    callbacks.read = [&digester](const QByteArray &file) { return digester.run(file); };
    callbacks.trust = trust; // no one to ask for a moved file
    const Check::Report report = Check::run(source, callbacks);
    // Without the file's digests there is nothing to show; a manifest whose
    // folder could not be checked still shows its own rows.
    if (report.overall == Check::Overall::Failed && !report.rows) {
        err(report.notBesideScan ? report.reason
                                       + QStringLiteral(" Liegt sie an anderer Stelle, nennen Sie sie mit --datei DATEI.")
                                 : report.reason);
        return Unusable;
    }

    // Names and the sheet's lines come from outside: each line is escaped
    // for the terminal on its own.
    out(Terminal::line("Beleg      : " + source.sheetPath) + '\n');
    if (report.fromCode)
        out(QStringLiteral("Quelle     : %1\n").arg(Check::FromCode));
    if (report.printed && report.printed->overall == Check::TextAgreement::Agrees)
        out(QStringLiteral("             %1\n").arg(Check::TextAgrees));
    if (report.overall == Check::Overall::CodeNotText) {
        // Refused whatever the file says: it was not read.
        out(Terminal::line(QStringLiteral("Dateiname  : ") + report.sheet->name) + '\n'
            + Terminal::line(QStringLiteral("Erstellt am: ") + report.sheet->stamp) + '\n');
        out(QStringLiteral("\nErgebnis: ") + report.outcomeText() + QLatin1Char('\n'));
        return Differs;
    }
    out(Terminal::line("Datei      : " + report.file) + '\n');
    out(Terminal::line(QStringLiteral("Dateiname  : ") + report.sheet->name) + '\n'
        + Terminal::line(QStringLiteral("Erstellt am: ") + report.sheet->stamp) + "\n\n");
    for (const Sheet::RowCheck &row : report.rows->rows)
        out(QStringLiteral("%1Beleg: %2\n        Datei: %3\n        %4\n")
                .arg(row.row->label, row.onSheet, row.now, Sheet::verdictText(row.verdict, Sheet::Wording::Line)));
    if (report.stamp)
        out('\n' + Terminal::line(report.stamp->line()) + '\n');
    if (report.manifestNotTrusted())
        out(QStringLiteral("\n%1\n").arg(Manifest::notTrustedText()));
    if (report.folder) {
        // One line per file that differs, escaped as a name is on the terminal.
        out('\n' + Terminal::line("Ordner     : " + report.folder->folder) + '\n');
        for (const Manifest::FileFinding &finding : report.folder->findings)
            out(Manifest::findingLine(finding) + '\n');
        out(Manifest::countsText(*report.folder) + QLatin1Char('\n'));
    }
    if (report.overall == Check::Overall::Failed) {
        err(report.folderNotFound
                ? report.reason + QStringLiteral(" Mit --ordner-pfad ORDNER lässt sich der Ordner nennen.")
                : report.reason);
        return Unusable;
    }
    out(QStringLiteral("\nErgebnis: ") + report.outcomeText() + QLatin1Char('\n'));
    return report.overall == Check::Overall::Unchanged ? Unchanged
        : report.overall == Check::Overall::CodeOnly   ? CodeOnly
                                                       : Differs;
}

} // namespace

int checkSheets(const QList<QByteArray> &sheets, const QByteArray &file, const QByteArray &folder,
                const QString &caFile)
{
    const TimeStamp::TrustSources trust = TimeStamp::TrustSources::forUser(caFile);
    Digester digester;
    int status = Unchanged;
    bool first = true;
    for (const QByteArray &sheet : sheets) {
        if (!first)
            out(QStringLiteral("\n"));
        first = false;
        // A difference is never hidden by a sheet that could not be checked.
        status = Check::combinedStatus(status, checkSheet(digester, {sheet, file, folder}, trust));
    }
    return status;
}

} // namespace DigestCommand
