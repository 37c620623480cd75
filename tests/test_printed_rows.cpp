// The printed digest rows read from real pages: SheetPrint's page rendered by
// pdftoppm at 150 and 300 dpi and distorted by ImageMagick's convert (turned
// a little or by quarter turns, noisy, blurred, scaled, JPEG), and the same
// page with a code of a changed file pasted over its code. Every genuine page
// must agree within Check::Tolerance, every forged one must disagree; the
// distances are printed, they are the figures behind the tolerance.
#include "check/PrintedText.h"
#include "digest/engine/FileDigests.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "page/PrintedRows.h"
#include "page/QrCode.h"
#include "page/ScanReading.h"
#include "page/SheetPrint.h"
#include "sheet/Sheet.h"
#include "support/SheetBytes.h"
#include "support/SheetDigests.h"
#include "support/TestFiles.h"
#include "terminal/TerminalText.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

Page::CodeCorners cornersOf(const Page::FoundCode &code)
{
    return {code.corners[0], code.corners[1], code.corners[2], code.corners[3]};
}


// A tool the test needs; a failure of it fails the test.
void tool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    ASSERT_TRUE(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        << program.toStdString() << ": " << p.readAllStandardError().toStdString();
}

class PrintedRows : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The page of the sheet of a file named sheetName holding content, made
    // at moment, rendered at dpi into a PNG; returns its path.
    QString renderedPage(const QByteArray &content, int dpi, const QString &name,
                         const QString &sheetName = QStringLiteral("praxis.db"),
                         const QDateTime &moment = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)))
    {
        const QString file = dir.filePath(name + QStringLiteral(".db"));
        writeFile(file, content);
        const DigestOutcome digests = sheetDigestsOf(QFile::encodeName(file));
        EXPECT_EQ(digests.status, DigestStatus::Ok);
        const QByteArray sheet = Sheet::compose(sheetName, moment, Sheet::textsOf(digests.digests),
                                                QString::fromUtf8(SheetBytes::Top.chopped(1)),
                                                QString::fromUtf8(SheetBytes::Bottom.chopped(1)));
        QString reason;
        const QByteArray pdf = SheetPrint::pdf(sheet, QStringLiteral("praxis.db"), &reason);
        EXPECT_FALSE(pdf.isEmpty()) << reason.toStdString();
        const QString pdfPath = dir.filePath(name + QStringLiteral(".pdf"));
        writeFile(pdfPath, pdf);
        const QString rendered = dir.filePath(QStringLiteral("%1-%2").arg(name).arg(dpi));
        tool(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                          QStringLiteral("-singlefile"), pdfPath, rendered});
        return rendered + QStringLiteral(".png");
    }

    // The genuine page with the lower fifth of forged (code and caption,
    // below the text), or the lower share of it, pasted over its own: a code
    // of another file on the paper.
    QString pastedCode(const QString &genuine, const QString &forged, double share = 0.2)
    {
        const QImage page(genuine);
        const int top = int(page.height() * (1 - share));
        const QString out = dir.filePath(QFileInfo(genuine).baseName() + QStringLiteral("-ueberklebt.png"));
        tool(QStringLiteral("convert"),
             {genuine, QStringLiteral("("), forged, QStringLiteral("-crop"),
              QStringLiteral("%1x%2+0+%3").arg(page.width()).arg(page.height() - top).arg(top), QStringLiteral(")"),
              QStringLiteral("-geometry"), QStringLiteral("+0+%1").arg(top), QStringLiteral("-composite"), out});
        return out;
    }

    QTemporaryDir dir;
};

struct Distortion
{
    const char *name;
    QStringList convert; // convert's options between input and output
    const char *suffix;
};

QStringList options(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Ten ways a scan or photo of the page comes back, at each of two resolutions.
const Distortion Distortions[] = {
    {"as rendered", {}, "png"},
    {"turned 3°, noisy, blurred", options("-background white -rotate 3 +repage -seed 7 -attenuate 0.5 +noise Gaussian "
                                          "-blur 0x0.8"),
     "png"},
    {"turned 3°, noisy, blurred, JPEG", options("-background white -rotate 3 +repage -seed 7 -attenuate 0.5 +noise "
                                                "Gaussian -blur 0x0.8 -quality 85"),
     "jpg"},
    {"turned -2°, JPEG 70", options("-background white -rotate -2 +repage -quality 70"), "jpg"},
    {"a quarter turn", options("-rotate 90"), "png"},
    {"upside down, JPEG", options("-rotate 180 -quality 85"), "jpg"},
    {"turned 1°, blurred more, JPEG 60", options("-background white -rotate 1 +repage -blur 0x1.0 -quality 60"), "jpg"},
    {"much noise", options("-seed 3 -attenuate 1.0 +noise Gaussian"), "png"},
    {"scaled to 90 %", options("-resize 90%"), "png"},
    {"turned -4°, noisy, JPEG 80", options("-background white -rotate -4 +repage -seed 5 -attenuate 0.7 +noise "
                                           "Gaussian -quality 80"),
     "jpg"},
};

Check::PrintedText textOf(const Page::PrintedRows &rows)
{
    return {rows.found,     rows.labels,    rows.values,         rows.confidence,
            rows.nameLines, rows.stampLine, rows.nameConfidence, rows.stampConfidence};
}

// The code's values on the picture at path and the rows printed above it;
// nullopt when it has not exactly one code of ours.
std::optional<std::pair<Sheet::Content, Page::PrintedRows>> readPage(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    const QList<Page::FoundCode> codes = Page::readCodes(image);
    if (codes.size() != 1)
        return std::nullopt;
    std::optional<Sheet::Content> content = Sheet::parseCode(codes.first().text);
    if (!content)
        return std::nullopt;
    return std::pair{*content, Page::readPrintedRows(image, cornersOf(codes.first()))};
}

struct Reading
{
    bool found = false;
    std::array<int, 5> distances{};
    int leastConfidence = 100;
    Check::TextAgreement agreement = Check::TextAgreement::Unreadable;
};

Reading read(const QString &path)
{
    Reading reading;
    const auto page = readPage(path);
    if (!page)
        return reading;
    const auto &[code, rows] = *page;
    const Sheet::Content *content = &code;
    reading.found = rows.found;
    for (std::size_t i = 0; i < Sheet::Rows.size(); ++i) {
        reading.distances[i] = Check::editDistance(rows.values[i], content->digests.*Sheet::Rows[i].text);
        reading.leastConfidence = std::min(reading.leastConfidence, rows.confidence[i]);
    }
    reading.agreement =
        Check::compareText(textOf(rows), content->digests).overall;
    return reading;
}

void print(const char *kind, int dpi, const char *distortion, const Reading &reading)
{
    std::printf("%-8s %3d dpi  %-36s  %s", kind, dpi, distortion, reading.found ? "" : "nicht gefunden");
    if (reading.found)
        for (const int distance : reading.distances)
            std::printf("%3d", distance);
    if (reading.found)
        std::printf("   Konfidenz ab %d", reading.leastConfidence);
    std::printf("\n");
}

// Twenty genuine pages agree, every row within the tolerance; twenty pages
// with a pasted code of a changed file (11 bytes changed) disagree, each of
// their rows differing from the code in more than half its characters.
TEST_F(PrintedRows, ToleranceSeparatesGenuineFromPastedCodes)
{
    QByteArray data(4000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 7919) % 251);
    QByteArray changed = data;
    for (int i = 100; i < 111; ++i)
        changed[i] = char(changed[i] ^ 0x5A);

    int largestGenuine = 0;
    int smallestForged = 64;
    for (const int dpi : {150, 300}) {
        const QString genuine = renderedPage(data, dpi, QStringLiteral("echt"));
        const QString forged = pastedCode(genuine, renderedPage(changed, dpi, QStringLiteral("neu")));
        for (const Distortion &distortion : Distortions) {
            SCOPED_TRACE(QStringLiteral("%1 dpi, %2").arg(dpi).arg(QLatin1String(distortion.name)).toStdString());
            for (const bool pasted : {false, true}) {
                const QString out = dir.filePath(QStringLiteral("seite.%1").arg(QLatin1String(distortion.suffix)));
                tool(QStringLiteral("convert"),
                     QStringList{pasted ? forged : genuine} + distortion.convert + QStringList{out});
                const Reading reading = read(out);
                print(pasted ? "gefälscht" : "echt", dpi, distortion.name, reading);
                ASSERT_TRUE(reading.found);
                if (pasted) {
                    EXPECT_EQ(reading.agreement, Check::TextAgreement::Disagrees);
                    for (std::size_t i = 0; i < Sheet::Rows.size(); ++i) {
                        EXPECT_GE(2 * reading.distances[i], Sheet::Rows[i].digits) << Sheet::Rows[i].name.data();
                        smallestForged = std::min(smallestForged, reading.distances[i]);
                    }
                } else {
                    EXPECT_EQ(reading.agreement, Check::TextAgreement::Agrees);
                    largestGenuine = std::max(largestGenuine, *std::max_element(reading.distances.begin(),
                                                                                 reading.distances.end()));
                }
            }
        }
    }
    std::printf("Größter Abstand echter Seiten: %d; kleinster gefälschter: %d; Toleranz: %d\n", largestGenuine,
                smallestForged, Check::Tolerance);
    EXPECT_LE(largestGenuine, Check::Tolerance);
    EXPECT_GT(smallestForged, Check::Tolerance);
}

struct LinesReading
{
    bool found = false;
    int name = -1;  // lenient distance of the name's lines from the code's
    int stamp = -1; // distance of the date line's digits
    int confidence = 0;
    Check::TextAgreement nameAgreement = Check::TextAgreement::Unreadable;
    Check::TextAgreement stampAgreement = Check::TextAgreement::Unreadable;
};

LinesReading readLines(const QString &path)
{
    LinesReading reading;
    const auto page = readPage(path);
    if (!page)
        return reading;
    const auto &[code, rows] = *page;
    const Sheet::Content *content = &code;
    reading.found = !rows.nameLines.isEmpty();
    if (!reading.found)
        return reading;
    const QString digits = QStringLiteral("[^0-9]");
    reading.name = Check::lenientDistance(Check::folded(rows.nameLines.join(QString())),
                                          Check::folded(Sheet::NameLabel + Terminal::visible(content->name)));
    reading.stamp = Check::editDistance(QString(rows.stampLine).remove(QRegularExpression(digits)),
                                        QString(content->stamp).remove(QRegularExpression(digits)));
    reading.confidence = std::min(rows.nameConfidence, rows.stampConfidence);
    const Check::TextCheck check = Check::compareText(textOf(rows), *content);
    reading.nameAgreement = check.name;
    reading.stampAgreement = check.stamp;
    return reading;
}

// The name and date lines of genuine pages (names with umlauts and ß, a long
// one that wraps, one with a control character the page shows escaped) agree
// with the code within the tolerances; a name of 240 bytes of umlauts, which
// English OCR data cannot read, is never refused. The same pages with another
// name or date printed, under the code of the first, disagree. The distances
// are printed, they are the figures behind the tolerances.
TEST_F(PrintedRows, NameAndDateLinesSeparateGenuineFromOthers)
{
    const QString long240 = QString(100, QChar(0x00F6)) + QStringLiteral("ß") + QString(38, QLatin1Char('n'));
    const struct
    {
        const char *name;
        QString genuine;
        QString other; // printed on the forged page, under the genuine code
    } names[] = {
        {"plain", QStringLiteral("praxis.db"), QStringLiteral("kasse.db")},
        {"umlauts and ß", QStringLiteral("Größe der Ärzte-Übersicht ß.db"), QStringLiteral("Größe der Kassenabrechnung.db")},
        {"long, wrapped",
         QStringLiteral("Quartalsabrechnung 2026 Q4 Gemeinschaftspraxis Dr. Müller und Dr. Schäfer, Kassenärztliche "
                        "Vereinigung Nordrhein, Export vom 14.12.2026 (endgültig).xlsx"),
         QStringLiteral("Quartalsabrechnung 2026 Q3 Gemeinschaftspraxis Dr. Müller und Dr. Schäfer, Privatpatienten "
                        "und Selbstzahler, Export vom 01.10.2026 (Entwurf).xlsx")},
        {"240 bytes of umlauts, wrapped", long240,
         QString(100, QChar(0x00F6)) + QStringLiteral("ß") + QString(38, QLatin1Char('m'))},
        {"a control character", QStringLiteral("bericht\aende.db"), QStringLiteral("rechnung\aende.db")},
    };
    const Distortion *distortions[] = {&Distortions[0], &Distortions[2], &Distortions[6]};
    const QDateTime otherMoment(QDate(2026, 12, 17), QTime(21, 50, 24));

    int largestName = 0, smallestOtherName = 1000, largestStamp = 0, smallestOtherStamp = 1000;
    int n = 0;
    for (const auto &name : names) {
        for (const int dpi : {150, 300}) {
            const QString genuine = renderedPage("Inhalt", dpi, QStringLiteral("echt%1").arg(n), name.genuine);
            // Another name, and for the plain one another date: the same
            // digests, so only that line tells.
            const QString other = renderedPage("Inhalt", dpi, QStringLiteral("anders%1").arg(n), name.other,
                                               &name == &names[0] ? otherMoment
                                                                  : QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)));
            // Below the digest rows: a long name's code is larger.
            const QString forged = pastedCode(other, genuine, 0.4);
            ++n;
            for (const Distortion *distortion : distortions) {
                SCOPED_TRACE(QStringLiteral("%1, %2 dpi, %3").arg(QLatin1String(name.name)).arg(dpi)
                                 .arg(QLatin1String(distortion->name)).toStdString());
                for (const bool pasted : {false, true}) {
                    const QString out = dir.filePath(QStringLiteral("zeilen.%1").arg(QLatin1String(distortion->suffix)));
                    tool(QStringLiteral("convert"),
                         QStringList{pasted ? forged : genuine} + distortion->convert + QStringList{out});
                    const LinesReading reading = readLines(out);
                    std::printf("%-9s %-20s %3d dpi  %-36s  Name %3d  Datum %2d  Konfidenz %d\n",
                                pasted ? "anders" : "echt", name.name, dpi, distortion->name, reading.name,
                                reading.stamp, reading.confidence);
                    ASSERT_TRUE(reading.found);
                    if (&name == &names[3]) {
                        // A hundred ö read as 6, 0 and d: the name neither
                        // refuses the page nor vouches for it.
                        EXPECT_NE(reading.nameAgreement, pasted ? Check::TextAgreement::Agrees
                                                                : Check::TextAgreement::Disagrees);
                        EXPECT_EQ(reading.stampAgreement, Check::TextAgreement::Agrees);
                    } else if (!pasted) {
                        EXPECT_EQ(reading.nameAgreement, Check::TextAgreement::Agrees);
                        EXPECT_EQ(reading.stampAgreement, Check::TextAgreement::Agrees);
                        largestName = std::max(largestName, reading.name);
                        largestStamp = std::max(largestStamp, reading.stamp);
                    } else {
                        EXPECT_EQ(reading.nameAgreement, Check::TextAgreement::Disagrees);
                        smallestOtherName = std::min(smallestOtherName, reading.name);
                        if (&name == &names[0]) {
                            EXPECT_EQ(reading.stampAgreement, Check::TextAgreement::Disagrees);
                            smallestOtherStamp = std::min(smallestOtherStamp, reading.stamp);
                        }
                    }
                }
            }
        }
    }
    std::printf("Name: größter Abstand echter Seiten %d, kleinster anderer %d; Datum: %d und %d\n", largestName,
                smallestOtherName, largestStamp, smallestOtherStamp);
}

// A page on which nothing can be told: rows not found, nothing read.
TEST_F(PrintedRows, NoRowsWithoutText)
{
    const QByteArray code = Sheet::codeText(*Sheet::parse(SheetBytes::Whole));
    const std::optional<Page::QrCode> qr = Page::QrCode::encode(code);
    ASSERT_TRUE(qr.has_value());
    QImage image(1240, 1754, QImage::Format_Grayscale8);
    image.fill(255);
    QPainter painter(&image);
    qr->paint(painter, QRectF(150, 1300, 300, 300));
    painter.end();
    const QList<Page::FoundCode> codes = Page::readCodes(image);
    ASSERT_EQ(codes.size(), 1);
    const Page::PrintedRows rows = Page::readPrintedRows(image, cornersOf(codes.first()));
    EXPECT_FALSE(rows.found);
    EXPECT_EQ(rows, Page::PrintedRows());
}

} // namespace
