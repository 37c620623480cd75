#include "check/SheetCheck.h"

#include "digest/hash/DGsha256.h"
#include "files/FileOps.h"
#include "page/Scan.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace Check {

QString codeNotTextText()
{
    return QStringLiteral("Der QR-Code stimmt nicht mit dem gedruckten Text überein. Der Ausdruck wurde verändert oder "
                          "der Code überklebt; maßgeblich ist der unterschriebene Text.");
}

QString Report::outcomeText() const
{
    if (overall == Overall::CodeNotText)
        return codeNotTextText();
    if (overall == Overall::CodeOnly)
        return QStringLiteral("Die Datei ist unverändert (nur Code; gedruckter Text nicht lesbar).");
    if (overall == Overall::Failed || !rows)
        return {};
    if (folder && !folder->unchanged())
        return Manifest::outcomeText(false);
    if (folder && overall == Overall::Unchanged)
        return Manifest::outcomeText(true);
    if (rows->unchanged && stamp && stamp->state == TimeStamp::Verdict::Invalid)
        return TimeStamp::UnchangedButStampInvalid;
    return Sheet::outcomeText(rows->unchanged);
}

namespace {

Report failed(Report report, const QString &reason)
{
    report.overall = Overall::Failed;
    report.reason = reason;
    return report;
}

QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// Whether a file is there (a link counts by what it points to).
bool exists(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0;
}

// The target of the link at path; nullopt when no link stands there.
std::optional<QByteArray> linkTarget(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    QByteArray target(4096, '\0');
    const ssize_t n = ::readlink(path.constData(), target.data(), std::size_t(target.size()));
    target.truncate(n < 0 ? 0 : n);
    return target;
}

bool isFolder(const QByteArray &path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the manifest that was read and matched its sheet, checked
// file by file. The manifest is read again for its list, and that text must
// be the one whose SHA-256 the sheet bears: a manifest replaced between the
// two reads is not trusted.
Report checkFolder(Report report, const QByteArray &sha256, const QByteArray &givenFolder, const Callbacks &callbacks)
{
    const QString manifest = shown(report.file);
    const std::optional<QByteArray> text = FileOps::readStart(report.file, Manifest::MaxTextSize + 1);
    if (!text || text->size() > Manifest::MaxTextSize)
        return failed(report, QStringLiteral("Die Liste der Prüfsummen „%1“ kann nicht gelesen werden.").arg(manifest));
    TDG_sha256 digest;
    QByteArray read(TDG_sha256::DigestSize, '\0');
    digest.BeginHash();
    digest.AddBytes(text->constData(), static_cast<std::uint32_t>(text->size()));
    digest.FinishHash(read.data());
    if (read != sha256)
        return failed(report, Sheet::fileFailureText(DigestStatus::Changed, manifest));
    QString problem;
    const std::optional<Manifest::Listing> listing = Manifest::parse(*text, &problem);
    if (!listing)
        return failed(report, QStringLiteral("Die Liste der Prüfsummen „%1“ ist beschädigt: %2").arg(manifest, problem));

    // The folder stands beside the manifest, under the name its first line
    // gives, unless the caller names it. A link there is not followed: the
    // user may choose the folder, and one chosen is read as it is.
    QByteArray folder = givenFolder;
    if (folder.isEmpty()) {
        const QByteArray expected = report.file.left(report.file.lastIndexOf('/') + 1) + listing->folderName;
        const std::optional<QByteArray> link = linkTarget(expected);
        if (!link && isFolder(expected))
            folder = expected;
        else if (callbacks.chooseFolder)
            folder = callbacks.chooseFolder(report, expected);
        if (folder.isEmpty() && link) {
            Manifest::FolderCheck found;
            found.folder = expected;
            found.listed = listing->files.size();
            found.findings.push_back({Manifest::Finding::IsLink, {}, "-> " + *link});
            report.folder = found;
            return report;
        }
        report.folderNotFound = folder.isEmpty();
        if (folder.isEmpty())
            return failed(report, QStringLiteral("Der Ordner „%1“, dessen Dateien die Liste nennt, wurde neben der "
                                                 "Liste nicht gefunden.")
                                      .arg(shown(expected)));
    }
    if (!isFolder(folder))
        return failed(report, QStringLiteral("„%1“ ist kein Ordner.").arg(shown(folder)));
    report.folder = callbacks.checkFolder ? callbacks.checkFolder(*listing, folder) : Manifest::verify(*listing, folder);
    if (report.folder->cancelled)
        return failed(report, QStringLiteral("Die Prüfung der Dateien des Ordners wurde abgebrochen."));
    if (!report.folder->failure.isEmpty())
        return failed(report, report.folder->failure);
    return report;
}

// The values in the one QR code of our sheets on the scan at path, and the
// rows printed above it; nullopt with the reason when there is none, more
// than one, or one not ours.
std::optional<Sheet::Content> valuesOfScan(const QByteArray &path, const Callbacks &callbacks, PrintedText *printed,
                                           QString *reason)
{
    const QString scan = shown(path);
    Page::ScanCodes codes;
    const Page::ScanLimits limits;
    const Page::ScanStop stop;
    const auto read = [&] { codes = Page::readScan(path, limits, &stop); };
    if (callbacks.wait)
        callbacks.wait(read, [&] { stop.stop(); });
    else
        read();
    switch (codes.end) {
    case Page::ScanCodes::End::Read:
        break;
    case Page::ScanCodes::End::Problem:
        *reason = QStringLiteral("„%1“ lässt sich nicht als Scan lesen. %2").arg(scan, codes.problem);
        return std::nullopt;
    case Page::ScanCodes::End::TimedOut:
        *reason = QStringLiteral("„%1“ konnte nicht in angemessener Zeit gelesen werden: Nach %2 Sekunden "
                                 "Rechenzeit wurde die Suche nach dem QR-Code beendet. Geprüft werden kann ein Scan "
                                 "oder Foto der ganzen gedruckten Seite mit dem Code.")
                      .arg(scan)
                      .arg(limits.seconds);
        return std::nullopt;
    case Page::ScanCodes::End::Cancelled:
        *reason = QStringLiteral("Das Lesen von „%1“ wurde abgebrochen.").arg(scan);
        return std::nullopt;
    }
    if (codes.texts.isEmpty()) {
        *reason = QStringLiteral("Auf „%1“ wurde kein QR-Code gefunden. Geprüft werden kann ein Scan oder Foto der "
                                 "ganzen gedruckten Seite mit dem Code, möglichst gerade, scharf und mit 300 dpi.")
                      .arg(scan);
        return std::nullopt;
    }
    // Codes of others on the same page (a letterhead, a page stamp, a
    // separator sheet's) are no reason to refuse it.
    QList<QByteArray> ours;
    for (const QByteArray &text : codes.texts)
        if (Sheet::isOurCode(text))
            ours << text;
    if (ours.isEmpty() && codes.texts.size() > 1) {
        *reason = QStringLiteral("Auf „%1“ wurden %2 QR-Codes gefunden, aber keiner ist der Code eines Belegs von "
                                 "Belegwerk.")
                      .arg(scan)
                      .arg(codes.texts.size());
        return std::nullopt;
    }
    if (ours.size() > 1) {
        *reason = QStringLiteral("Auf „%1“ wurden %2 verschiedene QR-Codes gefunden. Geprüft werden kann nur ein Scan "
                                 "mit dem Code eines einzigen Belegs; bitte scannen Sie jeden Beleg für sich.")
                      .arg(scan)
                      .arg(ours.size());
        return std::nullopt;
    }
    const QByteArray chosen = ours.isEmpty() ? codes.texts.first() : ours.first();
    // The rows printed above that code.
    if (const qsizetype at = codes.texts.indexOf(chosen); at >= 0 && at < codes.printed.size()) {
        const Page::PrintedRows &rows = codes.printed[at];
        *printed = {rows.found,     rows.labels,    rows.values,         rows.confidence,
                    rows.nameLines, rows.stampLine, rows.nameConfidence, rows.stampConfidence};
    }
    Sheet::CodeFault fault;
    std::optional<Sheet::Content> values = Sheet::parseCode(chosen, &fault);
    if (!values) {
        switch (fault.kind) {
        case Sheet::CodeFault::Kind::NotOurs:
            *reason = QStringLiteral("Der QR-Code auf „%1“ ist nicht der Code eines Belegs von Belegwerk.").arg(scan);
            break;
        case Sheet::CodeFault::Kind::UnknownVersion:
            *reason = QStringLiteral("Der QR-Code auf „%1“ stammt von einem Beleg der Fassung %2, die diese Version von "
                                     "Belegwerk nicht kennt (sie kennt Fassung %3). Bitte prüfen Sie ihn mit einer "
                                     "neueren Version von Belegwerk.")
                          .arg(scan)
                          .arg(fault.version)
                          .arg(Sheet::CodeVersion);
            break;
        case Sheet::CodeFault::Kind::Damaged:
            *reason = QStringLiteral("Der QR-Code auf „%1“ trägt die Kennung eines Belegs von Belegwerk, ist aber nicht "
                                     "wie einer aufgebaut. %2")
                          .arg(scan, fault.reason);
            break;
        }
    }
    return values;
}

} // namespace

Report run(const Source &source, const Callbacks &callbacks)
{
    Report report;
    report.sheetPath = source.sheetPath;

    const std::optional<QByteArray> text = Sheet::readBytes(source.sheetPath);
    if (!text)
        return failed(report, Sheet::unreadableText(shown(source.sheetPath)));

    // The file stands beside the sheet, under the sheet's name without the
    // suffix, or beside a scan under the name in its code; a moved or
    // renamed copy is chosen by the user, where there is one.
    std::optional<QByteArray> expected;
    QString refusal;
    if (Page::isScan(*text)) {
        PrintedText printed;
        report.sheet = valuesOfScan(source.sheetPath, callbacks, &printed, &refusal);
        if (!report.sheet)
            return failed(report, refusal);
        report.fromCode = true;
        // The witnesses signed the text: a code that says otherwise is
        // refused before the file is read.
        report.printed = compareText(printed, *report.sheet);
        if (report.printed->overall == TextAgreement::Unreadable && callbacks.comparePrinted) {
            report.printedConfirmed = callbacks.comparePrinted(report);
            if (!report.printedConfirmed)
                report.printed->overall = TextAgreement::Disagrees;
        }
        if (report.printed->overall == TextAgreement::Disagrees) {
            report.overall = Overall::CodeNotText;
            return report;
        }
        expected = source.sheetPath.left(source.sheetPath.lastIndexOf('/') + 1) + QFile::encodeName(report.sheet->name);
    } else {
        report.sheet = Sheet::parse(*text, &refusal);
        if (!report.sheet)
            return failed(report, Sheet::notOursText(shown(source.sheetPath), refusal));
        expected = Sheet::attestedPath(source.sheetPath);
    }
    QByteArray file = !source.file.isEmpty() ? source.file : expected && exists(*expected) ? *expected : QByteArray();
    if (file.isEmpty()) {
        if (callbacks.chooseFile) {
            file = callbacks.chooseFile(report, expected.value_or(QByteArray()));
            if (file.isEmpty())
                return failed(report, QStringLiteral("Die zum Beleg gehörende Datei wurde nicht gefunden, und es "
                                                     "wurde keine andere gewählt."));
        } else if (expected && report.fromCode) {
            // No one to ask: say which file the code names and where it was
            // looked for.
            report.file = *expected;
            report.notBesideScan = true;
            return failed(report, QStringLiteral("Die Datei „%1“, die der Code des Ausdrucks nennt, wurde im Ordner "
                                                 "„%2“ neben dem Scan nicht gefunden.")
                                      .arg(report.sheet->name, shown(expected->left(expected->lastIndexOf('/')))));
        } else if (expected) {
            file = *expected;
        } else {
            return failed(report, Sheet::notOursText(shown(source.sheetPath),
                                                      QStringLiteral("Der Name einer Druckdatei endet auf „%1“.")
                                                          .arg(Sheet::Suffix)));
        }
    }
    report.file = file;

    const DigestOutcome outcome = callbacks.read(file);
    if (outcome.status != DigestStatus::Ok) {
        QString reason = Sheet::fileFailureText(outcome.status, shown(file));
        if (report.sheet->blanksTrimmed && !exists(file))
            reason += QLatin1Char(' ') + Sheet::trimmedNameText();
        return failed(report, reason);
    }
    report.fileSize = outcome.bytes;
    report.fileModified = QFileInfo(shown(file)).lastModified();
    report.rows = Sheet::compare(report.sheet->digests, outcome.digests);

    // A stamp beside the file that was read, checked against the SHA-256 of
    // this same read; for a file chosen by hand, one left beside the place
    // the sheet names counts too. Only a false stamp changes the verdict.
    report.stamp = TimeStamp::verifyBeside(file, outcome.digests.sha256, callbacks.trust);
    if (!report.stamp && expected && *expected != file)
        report.stamp = TimeStamp::verifyBeside(*expected, outcome.digests.sha256, callbacks.trust);

    // A folder's manifest that matches its sheet: its folder, file by file.
    report.manifest = Manifest::folderNameIn(file).has_value();
    if (report.manifest && report.rows->unchanged) {
        report = checkFolder(report, outcome.digests.sha256, source.folder, callbacks);
        if (!report.reason.isEmpty())
            return report;
    }

    const bool stampInvalid = report.stamp && report.stamp->state == TimeStamp::Verdict::Invalid;
    const bool folderUnchanged = !report.folder || report.folder->unchanged();
    report.overall = report.rows->unchanged && !stampInvalid && folderUnchanged ? Overall::Unchanged : Overall::Differs;
    if (report.overall == Overall::Unchanged && report.printed && report.printed->overall == TextAgreement::Unreadable
        && !report.printedConfirmed)
        report.overall = Overall::CodeOnly;
    return report;
}

} // namespace Check
