// belegwerk-digest FILE...: the five digests of each file, in the order and
// with the labels of the attestation sheet.
// belegwerk-digest --check SHEET... [--tsa-ca CAFILE]: computes the digests
// of the file that a saved sheet attests again and compares them with the
// sheet; a time stamp kept beside the file is checked with them. A SHEET may
// also be a scan or photo of the printed page, whose QR code gives the
// values; --datei FILE names the attested file of a single SHEET.
// belegwerk-digest --pdf SHEET...: writes the printed page of each saved
// sheet beside it as a PDF, on the offscreen platform (no display needed).
// belegwerk-digest --timestamp URL [--tsa-ca CAFILE] FILE: asks the
// time-stamp authority at URL for a stamp on FILE's SHA-256 and keeps it
// beside FILE.
// belegwerk-digest --ordner FOLDER: saves the manifest of FOLDER beside it
// and prints its five digests, as for a file. The check of a manifest's
// sheet goes on to the folder's files and prints each one that differs.
#include "check/SheetCheck.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "digest/engine/FileDigests.h"
#include "files/DurableSave.h"
#include "files/FileOps.h"
#include "files/WriterDetection.h"
#include "manifest/Manifest.h"
#include "page/SheetPrint.h"
#include "sheet/Sheet.h"
#include "terminal/TerminalText.h"
#include "timestamp/TimeStampCheck.h"
#include "timestamp/TimeStampRequest.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <optional>

namespace {

// Exit statuses of --check. CodeOnly: a scan whose file matches its code,
// but whose printed text could not be read.
enum CheckStatus { Unchanged = 0, Differs = 1, Unusable = 2, CodeOnly = 3 };

// The status of several checks: a difference before a check without verdict
// before one by the code only before unchanged.
CheckStatus worse(CheckStatus a, CheckStatus b)
{
    const auto rank = [](CheckStatus s) { return s == Differs ? 3 : s == Unusable ? 2 : s == CodeOnly ? 1 : 0; };
    return rank(a) >= rank(b) ? a : b;
}

void out(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

void out(const QString &text)
{
    out(text.toUtf8());
}

// One message on stderr. It may carry names and words from outside, so its
// control characters are escaped; a message is one line.
void err(const QString &text)
{
    std::fflush(stdout);
    std::fputs(("belegwerk-digest: " + Terminal::escaped(text) + '\n').toUtf8().constData(), stderr);
}

// File names stay the bytes the command line gave, so that a name that is
// not UTF-8 still names its file; they become text only to be shown.
QString shown(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// The hash objects and read slots of one run, kept across its files.
class Digester
{
public:
    DigestOutcome run(const QByteArray &path, bool lookForWriters = false)
    {
        DigestOptions options;
        options.buffers = &m_buffers;
        options.lookForWriters = lookForWriters;
        return digestFile(path, {&m_sha1, &m_sha256, &m_tiger, &m_haval}, options);
    }

private:
    DigestBuffers m_buffers;
    TDG_sha1 m_sha1;
    TDG_sha256 m_sha256;
    TDG_tiger m_tiger;
    TDG_haval m_haval;
};

int printDigests(const QList<QByteArray> &files)
{
    Digester digester;
    int status = 0;
    bool first = true;
    for (const QByteArray &path : files) {
        // Digests of a file that another program is writing would be of no
        // state it ever had.
        const DigestOutcome result = digester.run(path, true);
        if (result.status == DigestStatus::BeingWritten) {
            err(shown(path) + QStringLiteral(": ") + FileOps::writerText(*result.writer));
            status = 1;
            continue;
        }
        if (result.status != DigestStatus::Ok) {
            err(Sheet::fileFailureText(result.status, shown(path)));
            status = 1;
            continue;
        }
        QByteArray text = (first ? QByteArray() : QByteArray("\n"))
            + Terminal::line(QByteArray(Sheet::NameLabel.data()) + path.mid(path.lastIndexOf('/') + 1)) + '\n';
        for (const Sheet::Row &row : Sheet::Rows)
            text += (row.label + Sheet::textOf(row, result.digests) + QLatin1Char('\n')).toUtf8();
        out(text);
        first = false;
    }
    return status;
}

CheckStatus checkSheet(Digester &digester, const Check::Source &source, const TimeStamp::TrustSources &trust)
{
    Check::Callbacks callbacks;
    callbacks.read = [&digester](const QByteArray &file) { return digester.run(file); };
    callbacks.trust = trust; // no one to ask for a moved file
    const Check::Report report = Check::run(source, callbacks);
    if (report.overall == Check::Overall::Failed) {
        err(report.reason);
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
    out(QStringLiteral("\nErgebnis: ") + report.outcomeText() + QLatin1Char('\n'));
    return report.overall == Check::Overall::Unchanged ? Unchanged
        : report.overall == Check::Overall::CodeOnly   ? CodeOnly
                                                       : Differs;
}

int checkSheets(const QList<QByteArray> &sheets, const QByteArray &file, const QString &caFile)
{
    const TimeStamp::TrustSources trust = TimeStamp::TrustSources::forUser(caFile);
    Digester digester;
    CheckStatus status = Unchanged;
    bool first = true;
    for (const QByteArray &sheet : sheets) {
        if (!first)
            out(QStringLiteral("\n"));
        first = false;
        status = worse(status, checkSheet(digester, {sheet, file}, trust));
    }
    return status;
}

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

int writePdfs(const QList<QByteArray> &sheets)
{
    int status = Written;
    for (const QByteArray &sheet : sheets)
        status = std::max<int>(status, writePdf(sheet));
    return status;
}

// Exit statuses of --ordner.
enum FolderStatus { ManifestSaved = 0, NoManifest = 1, ManifestRefused = 2 };

// Makes the folder's manifest and saves it beside the folder, never over an
// earlier one; then its five digests as for a file.
int makeManifest(const QByteArray &folder)
{
    const QByteArray clean = Manifest::cleanFolderPath(folder);
    if (QFile::encodeName(shown(clean)) != clean) {
        err(QStringLiteral("Der Name „%1“ ist kein gültiges UTF-8; eine Liste der Prüfsummen speichert "
                           "belegwerk-digest nur neben Ordnern, deren Name gültiges UTF-8 ist.")
                .arg(shown(clean)));
        return ManifestRefused;
    }
    const Manifest::Built built = Manifest::build(clean);
    if (!built.ok()) {
        err(built.failure);
        return NoManifest;
    }
    const QString path = shown(built.path);
    if (const QString failure = FileOps::saveDurably(path, built.text, FileOps::IfExists::Fail); !failure.isEmpty()) {
        err(QStringLiteral("Die Liste der Prüfsummen „%1“ wurde nicht gespeichert: %2").arg(path, failure));
        return NoManifest;
    }
    return printDigests({built.path}) == 0 ? ManifestSaved : NoManifest;
}

// Exit statuses of --timestamp.
enum StampStatus { Saved = 0, Refused = 1, NotAsked = 2 };

StampStatus takeStamp(const QString &authority, const QString &caFile, const QByteArray &nativePath)
{
    const QString path = shown(nativePath);
    if (QFile::encodeName(path) != nativePath) {
        err(QStringLiteral("Der Name „%1“ ist kein gültiges UTF-8; einen Zeitstempel speichert belegwerk-digest nur "
                           "neben Dateien, deren Name gültiges UTF-8 ist.")
                .arg(path));
        return NotAsked;
    }
    TimeStamp::Request::Input input{QUrl(authority), path, {}, caFile, false};
    if (const QString problem = TimeStamp::Request::inputProblem(input); !problem.isEmpty()) {
        err(problem);
        return NotAsked;
    }
    Digester digester;
    const DigestOutcome digests = digester.run(nativePath);
    if (digests.status != DigestStatus::Ok) {
        err(Sheet::fileFailureText(digests.status, path));
        return NotAsked;
    }
    input.sha256 = digests.digests.sha256;

    TimeStamp::Request request;
    QEventLoop loop;
    QObject::connect(&request, &TimeStamp::Request::finished, &loop, &QEventLoop::quit);
    request.start(input);
    loop.exec();

    const TimeStamp::Request::Result &result = request.result();
    switch (result.outcome) {
    case TimeStamp::Request::Outcome::Saved:
        for (const QString &line : result.lines)
            out(Terminal::line(line) + '\n');
        return Saved;
    case TimeStamp::Request::Outcome::Refused:
        err(result.message);
        return Refused;
    case TimeStamp::Request::Outcome::NoAnswer:
    case TimeStamp::Request::Outcome::Unusable:
    case TimeStamp::Request::Outcome::Cancelled:
        break;
    }
    err(result.message);
    return NotAsked;
}

const char Usage[] = "Aufruf: belegwerk-digest DATEI...\n"
                     "        belegwerk-digest --check BELEG____.txt... [--tsa-ca CA-DATEI]\n"
                     "        belegwerk-digest --check SCAN [--datei DATEI] [--tsa-ca CA-DATEI]\n"
                     "        belegwerk-digest --pdf BELEG____.txt...\n"
                     "        belegwerk-digest --timestamp ADRESSE [--tsa-ca CA-DATEI] DATEI\n"
                     "        belegwerk-digest --ordner ORDNER\n";

const char Help[] =
    "\n"
    "Ohne Option: zeigt die fünf Prüfsummen jeder DATEI, wie sie auf dem Beleg stehen.\n"
    "Hat ein anderes Programm die DATEI gerade zum Schreiben geöffnet, gibt es für sie\n"
    "keine Prüfsummen, sondern eine Meldung.\n"
    "\n"
    "Die Zeile „Haval“ ist HAVAL-256 mit 5 Durchgängen, in der Variante mit dem\n"
    "Auffüllbyte 0x80, die der Beleg schon immer trägt. Programme, die der\n"
    "veröffentlichten Auffüllung (0x01) folgen, etwa PHPs „haval256,5“, ergeben\n"
    "für dieselbe Datei einen anderen Wert. --check und „Beleg prüfen“ prüfen ihn.\n"
    "\n"
    "  -c, --check          Rechnet die Prüfsummen der Datei, die ein gespeicherter Beleg\n"
    "                       bezeugt, neu und vergleicht sie mit dem Beleg. Liegt neben der\n"
    "                       Datei ein Zeitstempel DATEI____.tsr, wird er mitgeprüft:\n"
    "                       „gültig“, „UNGÜLTIG“ (gehört zu einer anderen Datei oder ist\n"
    "                       gefälscht) oder „nicht prüfbar“ (kein vertrauenswürdiges\n"
    "                       CA-Zertifikat, oder keine lesbare Zeitstempel-Datei).\n"
    "                       Statt der Druckdatei geht auch ein SCAN oder Foto des\n"
    "                       Ausdrucks (PNG, JPEG, TIFF oder PDF, alle Seiten): die Werte\n"
    "                       kommen dann aus dem QR-Code auf der Seite, und die Datei\n"
    "                       wird neben dem Scan unter dem Namen im Code gesucht.\n"
    "                       Ist die Datei eine Liste der Prüfsummen eines Ordners und\n"
    "                       unverändert, wird danach jede Datei des Ordners geprüft; jede\n"
    "                       veränderte, fehlende, neue oder nicht lesbare Datei steht in\n"
    "                       einer Zeile.\n"
    "  --datei DATEI        Prüft bei --check mit genau einem Beleg oder Scan diese DATEI\n"
    "                       statt der Datei neben dem Beleg.\n"
    "  --pdf                Speichert zu jedem BELEG____.txt die Seite, die „Drucken …“\n"
    "                       druckt (Text und QR-Code), als BELEG____.pdf daneben. Ein\n"
    "                       vorhandenes PDF wird nicht ersetzt.\n"
    "  --ordner ORDNER      Erstellt die Liste der Prüfsummen (SHA-256) aller Dateien im\n"
    "                       ORDNER und darunter, im Format von sha256sum, speichert sie als\n"
    "                       ORDNER____manifest.sha256 neben dem Ordner und zeigt ihre fünf\n"
    "                       Prüfsummen wie für eine Datei. Eine vorhandene Liste wird nicht\n"
    "                       ersetzt. Prüfen ohne Belegwerk: im ORDNER\n"
    "                       sha256sum -c ../ORDNER____manifest.sha256\n"
    "  --timestamp ADRESSE  Holt bei der Zeitstempelstelle unter ADRESSE (http:// oder\n"
    "                       https://, RFC 3161) einen Zeitstempel für DATEI, prüft ihn und\n"
    "                       speichert ihn als DATEI____.tsr. Nur der SHA-256-Wert der Datei\n"
    "                       verlässt den Rechner, nie die Datei. Ein vorhandener Zeitstempel\n"
    "                       wird nicht ersetzt; wer einen neuen will, entfernt den alten vorher.\n"
    "  --tsa-ca CA-DATEI    CA-Zertifikate (PEM), denen bei Zeitstempeln zuerst vertraut\n"
    "                       wird; danach den CA-Dateien, die zu früheren Zeitstempeln\n"
    "                       gemerkt wurden, zuletzt dem Zertifikatsspeicher des Systems.\n"
    "                       Die CA-Datei, die einen gespeicherten Zeitstempel bestätigt,\n"
    "                       wird für diese Zeitstempelstelle gemerkt (~/.config/Belegwerk).\n"
    "  -h, --help           Zeigt diese Hilfe.\n"
    "  --version            Zeigt die Version.\n"
    "\n"
    "Rückgabewert:\n"
    "  Prüfsummen:   0 alle Dateien gelesen, 1 eine Datei nicht lesbar oder gerade zum\n"
    "                Schreiben geöffnet, 2 falscher Aufruf\n"
    "  --check:      0 unverändert, 1 Abweichung, ungültiger Zeitstempel oder\n"
    "                eine Datei des Ordners anders als in der Liste,\n"
    "                2 Beleg oder Datei nicht verwendbar, falscher Aufruf,\n"
    "                3 unverändert nur nach dem QR-Code eines Scans, dessen gedruckter\n"
    "                Text nicht lesbar ist; bei mehreren Belegen zählt 1 vor 2 vor 3\n"
    "                vor 0. Ein QR-Code, der dem gedruckten Text widerspricht, ist 1.\n"
    "  --timestamp:  0 gespeichert, 1 abgelehnt, Antwort unbrauchbar oder nicht\n"
    "                prüfbar, 2 keine Antwort, Zeitstempel schon vorhanden oder\n"
    "                nicht speicherbar, falscher Aufruf\n"
    "  --pdf:        0 gespeichert, 1 nicht speicherbar, 2 Beleg nicht verwendbar,\n"
    "                PDF schon vorhanden, falscher Aufruf\n"
    "  --ordner:     0 gespeichert, 1 eine Datei nicht lesbar, verändert oder gerade\n"
    "                zum Schreiben geöffnet, Ordner leer, Liste schon vorhanden oder\n"
    "                nicht speicherbar, 2 falscher Aufruf\n";

struct Arguments
{
    enum class Mode { Digests, Check, Stamp, Pdf, Folder, Help, Version } mode = Mode::Digests;
    QString authority;
    QByteArray folder; // --ordner
    QString caFile;
    bool caFileGiven = false;
    QByteArray dataFile; // --datei, as the command line gave it
    bool dataFileGiven = false;
    QList<QByteArray> files; // as the command line gave them
};

// Options may stand anywhere before "--"; what follows "--" is a file.
std::optional<Arguments> parseArguments(const QList<QByteArray> &args, QString *problem)
{
    Arguments a;
    bool help = false;
    bool version = false;
    bool check = false;
    bool stamp = false;
    bool pdf = false;
    bool folder = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QByteArray &raw = args[i];
        const QString arg = shown(raw);
        if (raw == "--") {
            a.files << args.mid(i + 1);
            break;
        }
        if (!raw.startsWith('-') || raw == "-") {
            a.files << raw;
        } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            help = true;
        } else if (arg == QLatin1String("--version")) {
            version = true;
        } else if (arg == QLatin1String("-c") || arg == QLatin1String("--check")) {
            check = true;
        } else if (arg == QLatin1String("--pdf")) {
            pdf = true;
        } else if (arg == QLatin1String("--timestamp") || arg == QLatin1String("--tsa-ca")
                   || arg == QLatin1String("--datei") || arg == QLatin1String("--ordner")) {
            if (i + 1 >= args.size()) {
                *problem = QStringLiteral("Nach %1 fehlt %2.")
                               .arg(arg, arg == QLatin1String("--timestamp") ? QStringLiteral("die Adresse der Zeitstempelstelle")
                                         : arg == QLatin1String("--datei")   ? QStringLiteral("die Datei")
                                         : arg == QLatin1String("--ordner")  ? QStringLiteral("der Ordner")
                                                                             : QStringLiteral("die CA-Datei"));
                return std::nullopt;
            }
            if (arg == QLatin1String("--ordner")) {
                if (folder) {
                    *problem = QStringLiteral("--ordner nimmt genau einen Ordner.");
                    return std::nullopt;
                }
                folder = true;
                a.folder = args[++i];
            } else if (arg == QLatin1String("--timestamp")) {
                stamp = true;
                a.authority = shown(args[++i]);
            } else if (arg == QLatin1String("--datei")) {
                a.dataFileGiven = true;
                a.dataFile = args[++i];
            } else {
                a.caFileGiven = true;
                a.caFile = shown(args[++i]);
            }
        } else {
            *problem = QStringLiteral("Unbekannte Option „%1“.").arg(arg);
            return std::nullopt;
        }
    }
    if (help || version) {
        a.mode = help ? Arguments::Mode::Help : Arguments::Mode::Version;
        return a;
    }
    if (check && stamp) {
        *problem = QStringLiteral("--check und --timestamp gehen nicht zusammen.");
        return std::nullopt;
    }
    if (pdf && (check || stamp)) {
        *problem = QStringLiteral("--pdf geht nicht zusammen mit --check oder --timestamp.");
        return std::nullopt;
    }
    if (folder) {
        if (check || stamp || pdf || a.caFileGiven || a.dataFileGiven || !a.files.isEmpty()) {
            *problem = QStringLiteral("--ordner nimmt genau einen Ordner und geht mit keiner anderen Option zusammen.");
            return std::nullopt;
        }
        a.mode = Arguments::Mode::Folder;
        return a;
    }
    a.mode = check ? Arguments::Mode::Check
        : stamp    ? Arguments::Mode::Stamp
        : pdf      ? Arguments::Mode::Pdf
                   : Arguments::Mode::Digests;
    if (a.dataFileGiven && (a.mode != Arguments::Mode::Check || a.files.size() != 1 || a.dataFile.isEmpty())) {
        *problem = QStringLiteral("--datei DATEI gilt nur zusammen mit --check und genau einem Beleg oder Scan.");
        return std::nullopt;
    }
    if (a.caFileGiven && (a.mode == Arguments::Mode::Digests || a.mode == Arguments::Mode::Pdf)) {
        *problem = QStringLiteral("--tsa-ca gilt nur zusammen mit --check oder --timestamp.");
        return std::nullopt;
    }
    if (a.caFileGiven && a.caFile.isEmpty()) {
        *problem = QStringLiteral("Nach --tsa-ca fehlt die CA-Datei.");
        return std::nullopt;
    }
    if (a.files.isEmpty() || (a.mode == Arguments::Mode::Stamp && a.files.size() != 1)) {
        *problem = a.mode == Arguments::Mode::Stamp ? QStringLiteral("--timestamp braucht genau eine DATEI.")
                                                    : QStringLiteral("Es fehlt, was geprüft werden soll.");
        return std::nullopt;
    }
    return a;
}

} // namespace

int main(int argc, char **argv)
{
    // The arguments are read before the application object exists.
    QString problem;
    QList<QByteArray> raw;
    for (int i = 1; i < argc; ++i)
        raw << QByteArray(argv[i]);
    const std::optional<Arguments> args = parseArguments(raw, &problem);
    if (!args) {
        err(problem);
        std::fputs((QString::fromUtf8(Usage) + QStringLiteral("Mehr mit --help.\n")).toUtf8().constData(), stderr);
        return 2;
    }
    switch (args->mode) {
    case Arguments::Mode::Help:
        out(QString::fromUtf8(Usage) + QString::fromUtf8(Help));
        return 0;
    case Arguments::Mode::Version:
        out(QStringLiteral("belegwerk-digest " BELEGWERK_VERSION "\n"));
        return 0;
    case Arguments::Mode::Pdf: {
        // The page is laid out with fonts, which need Qt's GUI application;
        // offscreen, it needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return writePdfs(args->files);
    }
    case Arguments::Mode::Digests:
    case Arguments::Mode::Check:
    case Arguments::Mode::Stamp:
    case Arguments::Mode::Folder:
        break;
    }
    QCoreApplication app(argc, argv);
    switch (args->mode) {
    case Arguments::Mode::Digests:
        return printDigests(args->files);
    case Arguments::Mode::Check:
        if (args->caFileGiven)
            if (const QString caProblem = TimeStamp::caFileProblem(args->caFile); !caProblem.isEmpty()) {
                err(caProblem);
                return Unusable;
            }
        return checkSheets(args->files, args->dataFile, args->caFile);
    case Arguments::Mode::Folder:
        return makeManifest(args->folder);
    case Arguments::Mode::Stamp:
    case Arguments::Mode::Pdf:
    case Arguments::Mode::Help:
    case Arguments::Mode::Version:
        break;
    }
    return takeStamp(args->authority, args->caFile, args->files.first());
}
