// The printed page checks the file, with real pages and real readers:
// belegwerk-digest --pdf writes the page of a saved sheet, pdftoppm renders
// it at 150 and 300 dpi, ImageMagick's convert turns it by 3°, adds noise
// and a little blur and saves PNG, JPEG or a TIFF of two pages, and
// belegwerk-digest --check reads the code from each of them.
#include "digest/engine/FileDigests.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "sheet/Sheet.h"
#include "support/CodePictures.h"
#include "support/QtPrinters.h"
#include "support/SheetBytes.h"
#include "support/SheetDigests.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <functional>

#include <gtest/gtest.h>

namespace {

struct CommandResult
{
    int status;
    QString out;
    QString err;
};

CommandResult runProgram(const QString &program, const QStringList &args,
                         const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    p.start(program, args);
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

CommandResult digestCommand(const QStringList &args)
{
    return runProgram(QStringLiteral(DIGEST_COMMAND), args);
}

// A tool the test needs; a failure of it fails the test.
void tool(const QString &program, const QStringList &args)
{
    const CommandResult run = runProgram(program, args);
    ASSERT_EQ(run.status, 0) << program.toStdString() << ": " << run.err.toStdString();
}

const QString Unchanged = QStringLiteral("Ergebnis: Die Datei ist unverändert.\n");
const QString Differs = QStringLiteral("Ergebnis: Die Datei stimmt NICHT mit dem Beleg überein!\n");
const QString FromCode = QStringLiteral("Quelle     : Werte aus dem Code des Ausdrucks\n");
const QString TextAgrees = QStringLiteral("             Gedruckter Text und Code stimmen überein\n");
const QString CodeNotText = QStringLiteral("Ergebnis: Der QR-Code stimmt nicht mit dem gedruckten Text überein. Der "
                                           "Ausdruck wurde verändert oder der Code überklebt; maßgeblich ist der "
                                           "unterschriebene Text.\n");
const QString CodeOnly = QStringLiteral("Ergebnis: Die Datei ist unverändert (nur Code; gedruckter Text nicht lesbar).\n");

// A data file with its saved sheet beside it, as the window makes them, and
// the page of that sheet as belegwerk-digest --pdf writes it.
class ScanCheck : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Makes name (holding content) and its sheet in folder, and the sheet's
    // page; returns the PDF's path.
    QString printedPage(const QString &folder, const QString &name, const QByteArray &content)
    {
        QDir().mkpath(folder);
        const QString file = folder + QLatin1Char('/') + name;
        writeFile(file, content);
        const DigestOutcome digests = sheetDigestsOf(QFile::encodeName(file));
        EXPECT_EQ(digests.status, DigestStatus::Ok);
        const QString sheet = Sheet::printPath(file);
        writeFile(sheet, Sheet::compose(name, QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)),
                                        Sheet::textsOf(digests.digests), QString::fromUtf8(SheetBytes::Top.chopped(1)),
                                        QString::fromUtf8(SheetBytes::Bottom.chopped(1))));
        const CommandResult pdf = digestCommand({QStringLiteral("--pdf"), sheet});
        EXPECT_EQ(pdf.status, 0) << pdf.err.toStdString();
        return sheet.chopped(4) + QStringLiteral(".pdf");
    }

    // The page rendered at dpi as a PNG; its path.
    QString rendered(const QString &pdf, int dpi)
    {
        const QString rendered = dir.filePath(QStringLiteral("gerendert-%1-%2").arg(renders++).arg(dpi));
        tool(QStringLiteral("pdftoppm"),
             {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
              rendered});
        return rendered + QStringLiteral(".png");
    }

    // The page rendered at dpi, turned by 3°, with noise and blur, saved as
    // target (its suffix says the format), and as a JPEG of it when asked.
    void scan(const QString &pdf, int dpi, const QString &target, const QString &jpeg = {})
    {
        distort(rendered(pdf, dpi), target, jpeg);
    }

    // The same for a rendered page.
    void distort(const QString &page, const QString &target, const QString &jpeg = {})
    {
        tool(QStringLiteral("convert"),
             {page, QStringLiteral("-background"), QStringLiteral("white"),
              QStringLiteral("-rotate"), QStringLiteral("3"), QStringLiteral("+repage"), QStringLiteral("-seed"),
              QStringLiteral("7"), QStringLiteral("-attenuate"), QStringLiteral("0.5"), QStringLiteral("+noise"),
              QStringLiteral("Gaussian"), QStringLiteral("-blur"), QStringLiteral("0x0.8"), target});
        if (!jpeg.isEmpty())
            tool(QStringLiteral("convert"), {target, QStringLiteral("-quality"), QStringLiteral("85"), jpeg});
    }

    // The page rendered grey at dpi and seen at an angle: its top edge
    // pushed in and down as a phone held above the desk sees it. "WxH" in
    // after, the arguments that follow, is the page's size.
    void perspective(const QString &pdf, int dpi, const QString &target, QStringList after = {})
    {
        const QString rendered = dir.filePath(QStringLiteral("schraeg-%1").arg(dpi));
        tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                                          QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, rendered});
        const QImage page(rendered + QStringLiteral(".png"));
        ASSERT_FALSE(page.isNull());
        const int w = page.width();
        const int h = page.height();
        const QString corners = QStringLiteral("0,0 %1,%2  %3,0 %4,0  %3,%5 %3,%5  0,%5 %6,%7")
                                    .arg(w * 12 / 100).arg(h * 6 / 100).arg(w).arg(w * 96 / 100).arg(h)
                                    .arg(w * 3 / 100).arg(h * 88 / 100);
        tool(QStringLiteral("convert"), QStringList{rendered + QStringLiteral(".png"), QStringLiteral("-virtual-pixel"),
                                                    QStringLiteral("white"), QStringLiteral("-distort"),
                                                    QStringLiteral("Perspective"), corners}
                                            + after.replaceInStrings(QStringLiteral("WxH"),
                                                                     QStringLiteral("%1x%2").arg(w).arg(h))
                                            + QStringList{target});
    }

    QTemporaryDir dir;
    int renders = 0;
};

// --pdf writes the page beside the sheet and never in place of a file.
// It needs no display, whatever platform the environment asks for.
TEST_F(ScanCheck, PdfBesideTheSheetIsNeverReplaced)
{
    const QString pdf = printedPage(dir.filePath("praxis"), QStringLiteral("praxis.db"), "Datenbestand vom Montag");
    const QString sheet = dir.filePath("praxis/praxis.db____.txt");
    EXPECT_EQ(pdf, dir.filePath("praxis/praxis.db____.pdf"));
    const QByteArray written = readAll(pdf);
    ASSERT_TRUE(written.startsWith("%PDF-"));
    const CommandResult info = runProgram(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.out.contains(QRegularExpression(QStringLiteral("Pages: +1\n")))) << info.out.toStdString();
    EXPECT_TRUE(runProgram(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out.contains("Dateiname : praxis.db"));

    const CommandResult again = digestCommand({QStringLiteral("--pdf"), sheet});
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(again.err.contains(QStringLiteral("„%1“ gibt es bereits; belegwerk-digest ersetzt keine Datei.").arg(pdf)))
        << again.err.toStdString();
    EXPECT_EQ(readAll(pdf), written);

    QFile::remove(pdf);
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove(QStringLiteral("DISPLAY"));
    noDisplay.remove(QStringLiteral("WAYLAND_DISPLAY"));
    noDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // As root or from cron: no XDG_RUNTIME_DIR, and no English note of Qt's about it.
    noDisplay.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const CommandResult headless = runProgram(QStringLiteral(DIGEST_COMMAND), {QStringLiteral("--pdf"), sheet}, noDisplay);
    EXPECT_EQ(headless.status, 0) << headless.err.toStdString();
    EXPECT_EQ(headless.out, QStringLiteral("PDF gespeichert: %1\n").arg(pdf));
    EXPECT_EQ(headless.err, QString());

    const QString notOurs = dir.filePath("praxis/notiz.txt");
    writeFile(notOurs, "Einkaufszettel\n");
    const CommandResult refused = digestCommand({QStringLiteral("--pdf"), notOurs});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("ist kein von Belegwerk erstellter Beleg.")));
    EXPECT_FALSE(QFile::exists(dir.filePath("praxis/notiz.pdf")));

    for (const QStringList &wrong : {QStringList{QStringLiteral("--pdf")},
                                     QStringList{QStringLiteral("--pdf"), QStringLiteral("--check"), sheet},
                                     QStringList{QStringLiteral("--pdf"), QStringLiteral("--tsa-ca"), sheet, sheet}}) {
        EXPECT_EQ(digestCommand(wrong).status, 2) << wrong.join(' ').toStdString();
    }
}

// The page checks the file from the PDF itself and from scans at 150 and
// 300 dpi, turned, noisy and blurred, as PNG and JPEG, at 600 dpi, at an
// angle, as a messenger's photo, and from the second page of a TIFF; after
// one changed byte every one of them sees ABWEICHUNG.
TEST_F(ScanCheck, ScansOfThePageCheckTheFile)
{
    const QString folder = dir.filePath("praxis");
    const QString pdf = printedPage(folder, QStringLiteral("praxis.db"), "Datenbestand vom Montag");
    QStringList scans{pdf};
    for (const int dpi : {150, 300}) {
        scans << folder + QStringLiteral("/scan-%1.png").arg(dpi) << folder + QStringLiteral("/scan-%1.jpg").arg(dpi);
        scan(pdf, dpi, scans[scans.size() - 2], scans.last());
    }
    // A scanner set to 600 dpi; the page at an angle at 150 dpi; a photo as
    // a messenger sends it: at an angle, light falling off across the page,
    // a little blur, 1600 pixels on the long side, JPEG.
    scans << folder + QStringLiteral("/scan-600.png");
    tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("600"), QStringLiteral("-gray"),
                                      QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                                      scans.last().chopped(4)});
    scans << folder + QStringLiteral("/schraeg-150.png");
    perspective(pdf, 150, scans.last());
    scans << folder + QStringLiteral("/messenger.jpg");
    perspective(pdf, 300, scans.last(),
                {QStringLiteral("("), QStringLiteral("-size"), QStringLiteral("WxH"), QStringLiteral("gradient:gray95-gray55"),
                 QStringLiteral(")"), QStringLiteral("-compose"),
                 QStringLiteral("multiply"), QStringLiteral("-composite"), QStringLiteral("-blur"), QStringLiteral("0x1.2"),
                 QStringLiteral("-resize"), QStringLiteral("1600x1600"), QStringLiteral("-quality"), QStringLiteral("70")});
    const QString tiff = folder + QStringLiteral("/zwei-seiten.tif");
    tool(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("1240x1754"), QStringLiteral("xc:white"),
                                     folder + QStringLiteral("/scan-150.png"), QStringLiteral("-compress"),
                                     QStringLiteral("lzw"), tiff});
    scans << tiff;

    // Every one of them, the messenger's photo (some 136 dpi, blurred, light
    // falling off) too, has its printed text read and agreeing.
    for (const QString &scan : scans) {
        SCOPED_TRACE(scan.toStdString());
        const CommandResult run = digestCommand({QStringLiteral("--check"), scan});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith("Beleg      : " + scan + "\n" + FromCode + TextAgrees + "Datei      : " + folder
                                       + "/praxis.db\nDateiname  : praxis.db\nErstellt am: 14.12.2026 09:05:03\n"))
            << run.out.toStdString();
        EXPECT_EQ(run.out.count(QStringLiteral("stimmt überein")), 5);
        EXPECT_TRUE(run.out.endsWith(Unchanged));
    }

    QByteArray data = readAll(folder + "/praxis.db");
    data[5] = char(data[5] ^ 1);
    writeFile(folder + "/praxis.db", data);
    for (const QString &scan : scans) {
        SCOPED_TRACE(scan.toStdString());
        const CommandResult run = digestCommand({QStringLiteral("--check"), scan});
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        EXPECT_EQ(run.out.count(QStringLiteral("ABWEICHUNG")), 5);
        EXPECT_TRUE(run.out.endsWith(Differs));
    }
}

// The witnesses signed the text, so the text is read too and held against
// the code: a code pasted over the paper with a changed file's digests is
// refused (and the file is not even read), and so is the name line painted
// over with another file's name (the digests the same); one digit painted over on the
// paper is within the OCR's tolerance (the check cannot see it; the paper
// itself is the proof), and a photo too blurred for the text but sharp on the
// code is unchanged by the code only, status 3.
TEST_F(ScanCheck, PrintedTextAgainstTheCode)
{
    const QByteArray data = "Datenbestand vom Montag, Patientenakten und Abrechnungen";
    const QString folder = dir.filePath("praxis");
    const QString genuine = rendered(printedPage(folder, QStringLiteral("praxis.db"), data), 300);

    // The attacker's file: 11 bytes changed, its own sheet and page.
    QByteArray changed = data;
    for (int i = 0; i < 11; ++i)
        changed[i] = char(changed[i] ^ 0x20);
    const QString forgedPage = rendered(printedPage(dir.filePath("angreifer"), QStringLiteral("praxis.db"), changed), 300);

    // The genuine sheet with one digit of its SHA-256 changed, text and code.
    QByteArray smudged = readAll(folder + "/praxis.db____.txt");
    const qsizetype sha256 = smudged.indexOf("SHA256: \r\n    ") + 15;
    smudged[sha256 + 20] = smudged[sha256 + 20] == '7' ? '1' : '7';
    QDir().mkpath(dir.filePath("klecks"));
    writeFile(dir.filePath("klecks/praxis.db____.txt"), smudged);
    ASSERT_EQ(digestCommand({QStringLiteral("--pdf"), dir.filePath("klecks/praxis.db____.txt")}).status, 0);
    const QString smudgedPage = rendered(dir.filePath("klecks/praxis.db____.pdf"), 300);

    // Another file's sheet of the same content and moment: the same digests,
    // another name (as long, so that its code is as large).
    const QString otherName =
        rendered(printedPage(dir.filePath("anders"), QStringLiteral("rezept.db"), data), 300);

    // The lower fifth of from (the code and its caption) pasted over page's.
    const auto pasted = [&](const QString &page, const QString &from, const QString &target) {
        const QImage image(page);
        const int top = image.height() * 4 / 5;
        tool(QStringLiteral("convert"),
             {page, QStringLiteral("("), from, QStringLiteral("-crop"),
              QStringLiteral("%1x%2+0+%3").arg(image.width()).arg(image.height() - top).arg(top), QStringLiteral(")"),
              QStringLiteral("-geometry"), QStringLiteral("+0+%1").arg(top), QStringLiteral("-composite"), target});
    };

    const struct
    {
        const char *name;
        std::function<void(const QString &target)> make;
        int status;
        QString ends;       // the output's end
        bool textAgrees;    // with the line that says so
    } rows[] = {
        {"the page as it was signed", [&](const QString &t) { distort(genuine, t); }, 0, Unchanged, true},
        {"a changed file's code pasted over the code",
         [&](const QString &t) {
             pasted(genuine, forgedPage, t + ".png");
             distort(t + ".png", t);
         },
         1, CodeNotText, false},
        {"one digit of the printed SHA-256 painted over",
         [&](const QString &t) {
             pasted(smudgedPage, genuine, t + ".png");
             distort(t + ".png", t);
         },
         0, Unchanged, true},
        {"the name line painted over with another name",
         [&](const QString &t) {
             pasted(otherName, genuine, t + ".png");
             distort(t + ".png", t);
         },
         1, CodeNotText, false},
        {"a photo sharp on the code, the text blurred",
         [&](const QString &t) {
             const QImage image(genuine);
             tool(QStringLiteral("convert"),
                  {genuine, QStringLiteral("("), QStringLiteral("+clone"), QStringLiteral("-crop"),
                   QStringLiteral("%1x%2+0+0").arg(image.width()).arg(image.height() * 74 / 100), QStringLiteral("-blur"),
                   QStringLiteral("0x6"), QStringLiteral(")"), QStringLiteral("-geometry"), QStringLiteral("+0+0"),
                   QStringLiteral("-composite"), QStringLiteral("-quality"), QStringLiteral("80"), t});
         },
         3, CodeOnly, false},
    };
    int n = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString scan = folder + QStringLiteral("/scan-%1.jpg").arg(n++);
        row.make(scan);
        // The changed file lies beside the scan: a pasted code matches it.
        if (row.status == 1)
            writeFile(folder + "/praxis.db", changed);
        const CommandResult run = digestCommand({QStringLiteral("--check"), scan});
        writeFile(folder + "/praxis.db", data);
        EXPECT_EQ(run.status, row.status) << run.err.toStdString();
        EXPECT_TRUE(run.out.endsWith(row.ends)) << run.out.toStdString();
        EXPECT_EQ(run.out.contains(TextAgrees), row.textAgrees) << run.out.toStdString();
        // A refused page: the file was not read.
        EXPECT_EQ(run.out.contains(QStringLiteral("Datei      : ")), row.status != 1);
    }

    // Several checks: a refusal before no verdict before the code only before
    // unchanged.
    const QString blurred = folder + QStringLiteral("/scan-4.jpg");
    const QString good = folder + QStringLiteral("/scan-0.jpg");
    const QString missing = folder + QStringLiteral("/fehlt.png");
    EXPECT_EQ(digestCommand({QStringLiteral("--check"), good, blurred}).status, 3);
    EXPECT_EQ(digestCommand({QStringLiteral("--check"), blurred, missing, good}).status, 2);
    writeFile(folder + "/praxis.db", changed);
    EXPECT_EQ(digestCommand({QStringLiteral("--check"), missing, good, blurred}).status, 1);
}

// Umlauts and ß in the name, and a name of 240 bytes: the code gives the name
// back as written, and the file is found beside the scan under it.
TEST_F(ScanCheck, NamesWithUmlautsAndOf240Bytes)
{
    const QString long240 = QString(100, QChar(0x00F6)) + QStringLiteral("ß") + QString(38, QLatin1Char('n'));
    ASSERT_EQ(long240.toUtf8().size(), 240);
    for (const QString &name : {QStringLiteral("Größe der Ärzte-Übersicht ß.db"), long240}) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = dir.filePath(QStringLiteral("f%1").arg(name.size()));
        const QString pdf = printedPage(folder, name, "Inhalt");
        const QString png = folder + QStringLiteral("/scan.png");
        scan(pdf, 150, png);
        const CommandResult run = digestCommand({QStringLiteral("--check"), png});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("Datei      : " + folder + "/" + name + "\nDateiname  : " + name + "\n"))
            << run.out.toStdString();
        EXPECT_TRUE(run.out.endsWith(Unchanged));
    }
}

// A scan of another file's sheet finds no file of its name beside it; with
// no one to ask that is status 2, and --datei names the file to check.
TEST_F(ScanCheck, ScanOfAnotherFilesSheet)
{
    const QString pdf = printedPage(dir.filePath("praxis"), QStringLiteral("praxis.db"), "Datenbestand vom Montag");
    const QString elsewhere = dir.filePath("kasse");
    QDir().mkpath(elsewhere);
    writeFile(elsewhere + "/kasse.db", "Kassenbuch");
    const QString png = elsewhere + QStringLiteral("/scan.png");
    scan(pdf, 150, png);

    const CommandResult run = digestCommand({QStringLiteral("--check"), png});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Die Datei „praxis.db“, die der Code des Ausdrucks nennt, wurde im "
                                                "Ordner „%1“ neben dem Scan nicht gefunden. Liegt sie an anderer "
                                                "Stelle, nennen Sie sie mit --datei DATEI.")
                                     .arg(elsewhere)))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());

    const CommandResult other = digestCommand({QStringLiteral("--check"), png, QStringLiteral("--datei"), elsewhere + "/kasse.db"});
    EXPECT_EQ(other.status, 1);
    EXPECT_TRUE(other.out.contains("Datei      : " + elsewhere + "/kasse.db\nDateiname  : praxis.db\n"));
    const CommandResult right =
        digestCommand({QStringLiteral("--datei"), dir.filePath("praxis/praxis.db"), QStringLiteral("--check"), png});
    EXPECT_EQ(right.status, 0) << right.err.toStdString();

    // --datei goes with one sheet or scan to check.
    for (const QStringList &wrong :
         {QStringList{QStringLiteral("--datei"), dir.filePath("praxis/praxis.db"), png},
          QStringList{QStringLiteral("--check"), png, png, QStringLiteral("--datei"), dir.filePath("praxis/praxis.db")},
          QStringList{QStringLiteral("--check"), png, QStringLiteral("--datei")}}) {
        const CommandResult refused = digestCommand(wrong);
        EXPECT_EQ(refused.status, 2) << wrong.join(' ').toStdString();
        EXPECT_TRUE(refused.out.isEmpty());
    }
}

// A page without a code, a code that another program wrote, and a page of
// marks like a code's corner squares that would keep a QR reader busy for
// many minutes (the reader's bound ends it): status 2 and a message that
// says which.
TEST_F(ScanCheck, PageWithoutACodeOrWithAnotherProgramsCode)
{
    const QString pdf = printedPage(dir.filePath("praxis"), QStringLiteral("praxis.db"), "Datenbestand vom Montag");
    const QString page = dir.filePath("praxis/seite.png");
    scan(pdf, 150, page);
    const QString withoutCode = dir.filePath("praxis/ohne-code.png");
    // The text of the page down to the signature rows, without the code.
    tool(QStringLiteral("convert"), {page, QStringLiteral("-crop"), QStringLiteral("100%x74%+0+0"), withoutCode});

    // A web address as another program writes it: no character set given.
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(4).encode(std::string("https://example.org/"), 0, 0);
    QImage foreign(matrix.width() * 8, matrix.height() * 8, QImage::Format_RGB32);
    for (int y = 0; y < foreign.height(); ++y)
        for (int x = 0; x < foreign.width(); ++x)
            foreign.setPixel(x, y, matrix.get(x / 8, y / 8) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QString foreignScan = dir.filePath("praxis/fremd.png");
    ASSERT_TRUE(foreign.save(foreignScan));

    const QString marks = dir.filePath("praxis/eckmarken.png");
    writeCornerMarkPage(marks);

    const struct
    {
        QString scan;
        QString message;
    } rows[] = {
        {marks, QStringLiteral("„%1“ konnte nicht in angemessener Zeit gelesen werden").arg(marks)},
        {withoutCode, QStringLiteral("Auf „%1“ wurde kein QR-Code gefunden.").arg(withoutCode)},
        {foreignScan, QStringLiteral("Der QR-Code auf „%1“ ist nicht der Code eines Belegs von Belegwerk.").arg(foreignScan)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.scan.toStdString());
        const CommandResult run = digestCommand({QStringLiteral("--check"), row.scan});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(row.message)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// Another program's code on the page beside ours (a letterhead, a page
// stamp) is ignored; the codes of two sheets on one page are refused.
TEST_F(ScanCheck, OtherCodesOnThePage)
{
    const QString folder = dir.filePath("praxis");
    const QString pdf = printedPage(folder, QStringLiteral("praxis.db"), "Datenbestand vom Montag");
    const QString page = folder + QStringLiteral("/seite.png");
    scan(pdf, 150, page);
    const ZXing::BitMatrix matrix = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                                        .setMargin(4)
                                        .encode(std::string("https://praxis.example.org/briefkopf"), 0, 0);
    QImage foreign(matrix.width() * 4, matrix.height() * 4, QImage::Format_RGB32);
    for (int y = 0; y < foreign.height(); ++y)
        for (int x = 0; x < foreign.width(); ++x)
            foreign.setPixel(x, y, matrix.get(x / 4, y / 4) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QString code = folder + QStringLiteral("/briefkopf.png");
    ASSERT_TRUE(foreign.save(code));
    const QString withLetterhead = folder + QStringLiteral("/mit-briefkopf.png");
    tool(QStringLiteral("convert"), {page, code, QStringLiteral("-geometry"), QStringLiteral("+1000+40"),
                                     QStringLiteral("-composite"), withLetterhead});

    const QString otherPdf = printedPage(dir.filePath("kasse"), QStringLiteral("kasse.db"), "Kassenbuch");
    const QString otherPage = folder + QStringLiteral("/andere-seite.png");
    scan(otherPdf, 150, otherPage);
    const QString twoSheets = folder + QStringLiteral("/zwei-belege.png");
    tool(QStringLiteral("convert"), {page, otherPage, QStringLiteral("+append"), twoSheets});

    const CommandResult letterhead = digestCommand({QStringLiteral("--check"), withLetterhead});
    EXPECT_EQ(letterhead.status, 0) << letterhead.err.toStdString();
    EXPECT_TRUE(letterhead.out.endsWith(Unchanged)) << letterhead.out.toStdString();

    const CommandResult two = digestCommand({QStringLiteral("--check"), twoSheets});
    EXPECT_EQ(two.status, 2);
    EXPECT_TRUE(two.err.contains(QStringLiteral("Auf „%1“ wurden 2 verschiedene QR-Codes gefunden.").arg(twoSheets)))
        << two.err.toStdString();
}

} // namespace
