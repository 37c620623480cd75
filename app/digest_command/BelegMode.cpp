// belegwerk-digest --beleg FILE [--timestamp URL [--tsa-ca CAFILE]]: the
// file's sheet saved beside it as FILE____.txt, the bytes the main window
// saves with "Druckdatei erstellen" and with its refusals: another program
// writing the file, a file changed while or after it was read, a name the
// sheet cannot carry or too long for the print file, and never in place of a
// file that is there. With an authority, the stamp on the SHA-256 of the
// same read follows, as the window's "Zeitstempel" stamps it.
#include "app/digest_command/Modes.h"
#include "app/digest_command/Options.h"
#include "app/digest_command/Output.h"
#include "check/ExitStatus.h"
#include "files/DurableSave.h"
#include "files/FileIdentity.h"
#include "files/FileOps.h"
#include "files/WriterDetection.h"
#include "sheet/Sheet.h"
#include "terminal/TerminalText.h"

#include "SheetBlocks.h"

#include <QDateTime>
#include <QFile>

namespace DigestCommand {

namespace {

// Exit statuses of --beleg (with --timestamp, the higher by the usual
// precedence of this and the stamp's).
enum SheetStatus { SheetSaved = 0, SheetNotSaved = 1, SheetRefused = 2 };

} // namespace

int makeSheet(const QByteArray &nativePath, const QString &authority, const QString &caFile)
{
    const QString path = shown(nativePath);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    const bool utf8 = QFile::encodeName(path) == nativePath;
    QString refusal = Sheet::nameRefusal(name, utf8 ? path : path + QChar(QChar::ReplacementCharacter));
    if (refusal.isEmpty())
        refusal = Sheet::printNameRefusal(name, FileOps::nameLimit(folder.isEmpty() ? QStringLiteral(".") : folder));
    if (!refusal.isEmpty()) {
        err(refusal);
        return SheetRefused;
    }
    const QString sheet = Sheet::printPath(path);
    const QString taken = QStringLiteral("„%1“ gibt es bereits; belegwerk-digest ersetzt keinen Beleg. Wer einen neuen "
                                         "will, entfernt oder benennt den vorhandenen vorher um.")
                              .arg(sheet);
    if (FileOps::nameTaken(sheet)) {
        err(taken);
        return SheetRefused;
    }
    // Whether the stamp could be kept is settled before anything is read or
    // written: a stamp that is then lost costs.
    if (!authority.isEmpty())
        if (const int refused = stampRefusal(authority, caFile, nativePath); refused != 0)
            return refused;

    Digester digester;
    const DigestOutcome read = digester.run(nativePath, true);
    if (read.status == DigestStatus::BeingWritten) {
        err(path + QStringLiteral(": ") + FileOps::writerText(*read.writer));
        return SheetNotSaved;
    }
    if (read.status != DigestStatus::Ok) {
        err(Sheet::fileFailureText(read.status, path));
        return SheetNotSaved;
    }
    const QByteArray bytes = Sheet::compose(name, QDateTime::currentDateTime(), Sheet::textsOf(read.digests),
                                            QString::fromUtf8(SheetBlocks::Top), QString::fromUtf8(SheetBlocks::Bottom));
    // The file as it was read, up to the moment the sheet is saved.
    const std::optional<FileOps::FileIdentity> now = FileOps::identityOf(path);
    if (!now || !(*now == read.identity)) {
        err(Sheet::fileFailureText(DigestStatus::Changed, path));
        return SheetNotSaved;
    }
    if (const QString failure = FileOps::saveDurably(sheet, bytes, FileOps::IfExists::Fail); !failure.isEmpty()) {
        if (FileOps::nameTaken(sheet)) { // appeared while the file was read
            err(taken);
            return SheetRefused;
        }
        err(QStringLiteral("Der Beleg „%1“ konnte nicht gespeichert werden: %2").arg(sheet, failure));
        return SheetNotSaved;
    }
    out(Terminal::line(sheet) + '\n');
    if (authority.isEmpty())
        return SheetSaved;
    std::fflush(stdout);
    return Check::combinedStatus(SheetSaved, stampDigest(authority, caFile, nativePath, read.digests.sha256));
}

} // namespace DigestCommand
