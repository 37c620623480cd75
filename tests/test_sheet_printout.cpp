// The sheet on paper: "Drucken …" prints the prepared sheet through the
// desktop's print dialog; the test prints into a PDF file and reads it back
// with pdftotext and pdfinfo, and the QR code under the text from the page
// rendered by pdftoppm, with zxing-cpp.
#include "page/QrCode.h"
#include "page/SheetPrint.h"
#include "sheet/Sheet.h"
#include "attestation_window/Unit1.h"
#include "desktop/Clock.h"
#include "support/FakeDesktop.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPolygonF>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ZXing/ReadBarcode.h>

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A4 in PostScript points, and 20 mm.
constexpr double PageWidth = 595.276;
constexpr double PageHeight = 841.89;
constexpr double Margin = 20 / 25.4 * 72;

// The words of a PDF's first page with their boxes, in points.
struct Word
{
    QString text;
    QRectF box;
};

QList<Word> wordsOf(const QString &pdf)
{
    const QString boxes = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<Word> words;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        words.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return words;
}

// A QR code found on a page: its text, whether it carries an ECI marker, its
// error-correction level and its box in points.
struct CodeOnPage
{
    QByteArray text;
    bool eci;
    QString ecLevel;
    QRectF box;
};

// The QR codes on the PDF's first page, rendered by pdftoppm at dpi and read
// with zxing-cpp.
QList<CodeOnPage> codesOn(const QString &pdf, int dpi)
{
    QTemporaryDir dir;
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), pdf, dir.filePath("page")});
    const QImage page = QImage(dir.filePath("page.png")).convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(page.constBits(), page.width(), page.height(), ZXing::ImageFormat::Lum,
                                int(page.bytesPerLine()));
    QList<CodeOnPage> codes;
    const double points = 72.0 / dpi;
    for (const ZXing::Result &result :
         ZXing::ReadBarcodes(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode))) {
        QPolygonF corners;
        for (const ZXing::PointI &corner : result.position())
            corners << QPointF(corner.x * points, corner.y * points);
        codes.append({QByteArray::fromStdString(result.text()), result.hasECI(),
                      QString::fromStdString(result.ecLevel()), corners.boundingRect()});
    }
    return codes;
}

class SheetPrintout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)));
        Form1 = &form;
    }
    void TearDown() override
    {
        Form1 = nullptr;
        Clock::setFixed({});
    }

    // Chooses a file holding "abc", prepares its sheet and prints it into pdf.
    void printSheetOf(const QString &name, const QString &pdf)
    {
        const QString file = dir.filePath(name);
        writeFile(file, "abc");
        desktop.files.enqueue(file);
        QTest::mouseClick(form.Bt_Dateiwahl, Qt::LeftButton);
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        desktop.printFiles.enqueue(pdf);
        QTest::mouseClick(form.Bt_Drucken, Qt::LeftButton);
    }

    QTemporaryDir dir;
    FakeDesktop desktop;
    TForm1 form;
};

TEST_F(SheetPrintout, PdfCarriesNameMomentAndTheFiveDigestsOnOneA4Page)
{
    const QString pdf = dir.filePath("beleg.pdf");
    printSheetOf(QStringLiteral("Praxis ö.db"), pdf);
    EXPECT_TRUE(desktop.shown.isEmpty());
    ASSERT_TRUE(QFile::exists(pdf));
    // Printing into a file proposes the page's PDF beside the file, as
    // belegwerk-digest --pdf names it.
    EXPECT_EQ(desktop.printProposals, QStringList{dir.filePath(QStringLiteral("Praxis ö.db____.pdf"))});

    // pdftotext guesses the spaces between words; lines are compared with
    // runs of spaces as one.
    QStringList lines = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}).split('\n');
    for (QString &line : lines)
        line = line.simplified();
    for (const char *line : {"Dateiname : Praxis ö.db", "Dieses Formular wurde generiert am : 14.12.2026 09:05:03",
                             "MD5 :", "900150983cd24fb0d6963f7d28e17f72", "SHA1 :", "A9993E364706816ABA3E25717850C26C9CD0D89D",
                             "Tiger :", "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93", "Haval :",
                             "4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185", "SHA256:",
                             "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD",
                             "Ort Datum Uhrzeit Unterschrift"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;

    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +1\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
    const QString fonts = run(QStringLiteral("pdffonts"), {pdf});
    EXPECT_TRUE(fonts.contains(QStringLiteral("DejaVuSansMono"))) << fonts.toStdString();
}

// Every word lies inside the 20 mm margins, also a file name far longer than
// a line: it continues on the next line after the mark, and nothing of it
// is lost.
TEST_F(SheetPrintout, NoLineRunsOffThePage)
{
    const QString longName = QString(150, QLatin1Char('n')) + QStringLiteral(".db");
    const QString pdf = dir.filePath("lang.pdf");
    printSheetOf(longName, pdf);
    ASSERT_TRUE(QFile::exists(pdf));

    const QString boxes = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\""));
    int words = 0;
    for (auto it = word.globalMatch(boxes); it.hasNext(); ++words) {
        const QRegularExpressionMatch m = it.next();
        EXPECT_GE(m.captured(1).toDouble(), Margin - 1);
        EXPECT_LE(m.captured(2).toDouble(), PageWidth - Margin + 1) << m.captured(0).toStdString();
    }
    EXPECT_GT(words, 100);

    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    // Broken with the mark at the end and the rest indented.
    QString joined = text;
    joined.remove(QRegularExpression(SheetPrint::WrapMark + QStringLiteral("\n *")));
    EXPECT_TRUE(joined.contains(QStringLiteral("Dateiname : ") + longName)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Dateiname : ") + longName)); // it was broken
}

// Under the text, one QR code holds the sheet's values as written (UTF-8
// with its marker, umlauts and ß intact, error-correction level M), with
// modules of at least 0.4 mm, its quiet zone clear of the text above and
// the caption below, and the caption saying what it holds; the page stays
// one page with the longest names a sheet beside its file can have.
TEST_F(SheetPrintout, CodeUnderTheTextHoldsTheSheetsValues)
{
    const struct
    {
        const char *name;
        QString fileName;
        bool wraps;   // the name's line is broken on the page, with the mark
        // 10 mm of free paper between the last witness row and the code, or
        // as much as modules of 0.55 mm leave
        bool penRoom;
    } rows[] = {
        {"umlauts and ß", QStringLiteral("Größe der Ärzte-Übersicht ß.db"), false, true},
        {"240 bytes with umlauts", QString(110, QChar(0x00E4)) + QString(20, QLatin1Char('x')), true, false},
        {"247 bytes, the longest beside a sheet", QString(247, QLatin1Char('W')), true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LE(row.fileName.toUtf8().size(), 247);
        const QString pdf = dir.filePath(QStringLiteral("%1.pdf").arg(&row - rows));
        QTest::mouseClick(form.Bt_Ende1, Qt::LeftButton);
        printSheetOf(row.fileName, pdf);
        ASSERT_TRUE(QFile::exists(pdf));
        const QString info = run(QStringLiteral("pdfinfo"), {pdf});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages: +1\n")))) << info.toStdString();

        const QList<CodeOnPage> codes = codesOn(pdf, 300);
        ASSERT_EQ(codes.size(), 1);
        const CodeOnPage &code = codes[0];
        const std::optional<Sheet::Content> values = Sheet::parseCode(code.text);
        ASSERT_TRUE(values.has_value()) << code.text.toStdString();
        EXPECT_EQ(values->name, row.fileName);
        EXPECT_EQ(values->stamp, QStringLiteral("14.12.2026 09:05:03"));
        EXPECT_EQ(values->digests.sha256, QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
        EXPECT_EQ(code.text, Sheet::codeText(*values));
        EXPECT_TRUE(code.eci);
        EXPECT_TRUE(code.ecLevel == QLatin1String("M") || code.ecLevel == QLatin1String("Q")
                    || code.ecLevel == QLatin1String("H"))
            << code.ecLevel.toStdString();

        const double module = code.box.width() / Page::QrCode::encode(code.text)->size();
        EXPECT_GE(module / 72 * 25.4, 0.4 - 0.02);
        const QList<Word> words = wordsOf(pdf);
        double textBottom = 0;
        double captionTop = PageHeight;
        for (const Word &word : words) {
            EXPECT_FALSE(word.box.intersects(code.box)) << word.text.toStdString();
            EXPECT_LE(word.box.bottom(), PageHeight) << word.text.toStdString();
            if (word.box.top() < code.box.top())
                textBottom = std::max(textBottom, word.box.bottom());
            else
                captionTop = std::min(captionTop, word.box.top());
        }
        EXPECT_GE(code.box.top() - textBottom, 4 * module - 1);
        if (row.penRoom) {
            EXPECT_TRUE(code.box.top() - textBottom >= 10 / 25.4 * 72 - 1 || module / 72 * 25.4 <= 0.55 + 0.01)
                << code.box.top() - textBottom << " pt above modules of " << module / 72 * 25.4 << " mm";
            EXPECT_GE(module / 72 * 25.4, 0.55 - 0.01);
        }
        EXPECT_GE(captionTop - code.box.bottom(), 4 * module - 1);
        EXPECT_GE(code.box.left(), Margin);

        QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).simplified();
        EXPECT_TRUE(text.endsWith(SheetPrint::caption().simplified())) << text.toStdString();
        EXPECT_EQ(text.contains(SheetPrint::WrapMark), row.wraps) << text.toStdString();
    }
}

TEST_F(SheetPrintout, CancelledDialogPrintsNothingAndAFailureIsReported)
{
    printSheetOf(QStringLiteral("a.db"), QString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("a.db")}));
    EXPECT_TRUE(desktop.shown.isEmpty());

    desktop.printFiles.enqueue(dir.filePath("no/such/folder/beleg.pdf"));
    QTest::mouseClick(form.Bt_Drucken, Qt::LeftButton);
    EXPECT_EQ(desktop.texts("error"), QStringList{QStringLiteral("Der Beleg konnte nicht gedruckt werden.")});
}

// The breaking of lines, measured here in characters.
TEST(SheetPrintLines, BreakWhereTheNextCharacterWouldPassTheWidth)
{
    const auto chars = [](const QString &s) { return double(s.size()); };
    const QString pair = QString::fromUtf8("\xF0\x9F\x93\x84"); // one character, two UTF-16 units
    const QString mark = SheetPrint::WrapMark;
    const struct
    {
        const char *name;
        QString text;
        QStringList lines;
        double width = 5;
    } rows[] = {
        {"short lines stay", QStringLiteral("ab\ncd\n"), {QStringLiteral("ab"), QStringLiteral("cd")}},
        {"CR LF and empty lines", QStringLiteral("ab\r\n\r\ncd"), {QStringLiteral("ab"), QString(), QStringLiteral("cd")}},
        {"exactly the width", QStringLiteral("abcde\n"), {QStringLiteral("abcde")}},
        {"one past the width: marked, the rest indented", QStringLiteral("abcdef\n"),
         {QStringLiteral("abcd") + mark, QStringLiteral("  ef")}},
        {"five pieces", QStringLiteral("abcdefghijkl"),
         {QStringLiteral("abcd") + mark, QStringLiteral("  ef") + mark, QStringLiteral("  gh") + mark,
          QStringLiteral("  ij") + mark, QStringLiteral("  kl")}},
        {"an indented line continues further in", QStringLiteral("    Dateiname : abcdefgh"),
         {QStringLiteral("    Dateiname : ab") + mark, QStringLiteral("      cdefgh")}, 19},
        {"a surrogate pair stays whole", QStringLiteral("abc") + pair + QStringLiteral("x"),
         {QStringLiteral("abc") + mark, QStringLiteral("  ") + pair + QStringLiteral("x")}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SheetPrint::lines(row.text, chars, row.width), row.lines) << row.name;
}

// The new buttons where the free space is (their captions are in the main
// window's caption-fit test), and the sheet panel's tab order with
// "Drucken …" after "Zurück" and "Zeitstempel …" after it.
TEST_F(SheetPrintout, NewButtonsSitInTheFreeSpace)
{
    EXPECT_EQ(form.Bt_Beleg_pruefen->parentWidget(), form.Pn_1);
    EXPECT_EQ(form.Bt_Beleg_pruefen->geometry(), QRect(448, 544, 97, 25));
    EXPECT_EQ(form.Bt_Beleg_pruefen->text(), QStringLiteral("Beleg prüfen …"));
    EXPECT_EQ(form.Bt_Drucken->parentWidget(), form.Pn_2);
    EXPECT_EQ(form.Bt_Drucken->geometry(), QRect(24, 650, 184, 20));
    EXPECT_EQ(form.Bt_Drucken->text(), QStringLiteral("Drucken …"));
    EXPECT_EQ(form.Bt_Ende1->nextInFocusChain(), form.Bt_Drucken);
    EXPECT_EQ(form.Bt_Drucken->nextInFocusChain(), form.Bt_Zeitstempel);
    EXPECT_EQ(form.Bt_Zeitstempel->parentWidget(), form.Pn_2);
    EXPECT_EQ(form.Bt_Zeitstempel->geometry(), QRect(224, 650, 184, 20));
    EXPECT_EQ(form.Bt_Zeitstempel->text(), QStringLiteral("Zeitstempel …"));
    EXPECT_EQ(form.Bt_Zeitstempel->nextInFocusChain(), form.Mm_Ausdruck1);
    // Beside "Drucken …", under "Druckdatei erstellen", inside the panel.
    for (QWidget *other : form.Pn_2->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (other != form.Bt_Zeitstempel) {
            EXPECT_FALSE(form.Bt_Zeitstempel->geometry().intersects(other->geometry())) << other->objectName().toStdString();
        }
    EXPECT_TRUE(form.Pn_2->contentsRect().contains(form.Bt_Zeitstempel->geometry()));
}

} // namespace
