// The printed rows of a scanned page against its code: edit distance, the
// tolerance and the half-the-characters rule per value, the labels, and how
// five rows make one agreement.
#include "check/PrintedText.h"
#include "sheet/Sheet.h"

#include <gtest/gtest.h>

namespace {

using Check::TextAgreement;

const QString Sha256 = QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");

// The value with count characters from position at on replaced by one that
// no value holds, so that no alignment finds them again.
QString replaced(QString value, qsizetype at, qsizetype count)
{
    for (qsizetype i = at; i < at + count; ++i)
        value[i] = QLatin1Char('X');
    return value;
}

Sheet::Digests codeDigests()
{
    return {QStringLiteral("900150983cd24fb0d6963f7d28e17f72"), QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"),
            QStringLiteral("2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"),
            QStringLiteral("4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185"), Sha256};
}

// The rows of a page whose text reads exactly as the code.
Check::PrintedText exactPage()
{
    Check::PrintedText printed;
    printed.found = true;
    const Sheet::Digests digests = codeDigests();
    for (std::size_t i = 0; i < Sheet::Rows.size(); ++i) {
        printed.labels[i] = Sheet::Rows[i].name;
        printed.values[i] = digests.*Sheet::Rows[i].text;
        printed.confidence[i] = 90;
    }
    return printed;
}

TEST(PrintedText, EditDistance)
{
    const struct
    {
        const char *name, *a, *b;
        int distance;
    } rows[] = {
        {"equal", "ABC", "ABC", 0},
        {"both empty", "", "", 0},
        {"one empty", "", "ABCD", 4},
        {"one replaced", "ABC", "AQC", 1},
        {"one dropped shifts nothing else", "0123456789", "012346789", 1},
        {"one inserted", "0123456789", "01234556789", 1},
        {"turned around", "ABCD", "DCBA", 4},
        {"case counts", "abcd", "ABCD", 4},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Check::editDistance(QString::fromLatin1(row.a), QString::fromLatin1(row.b)), row.distance);
        EXPECT_EQ(Check::editDistance(QString::fromLatin1(row.b), QString::fromLatin1(row.a)), row.distance);
    }
}

// Up to the tolerance a value agrees, from half its characters on it
// disagrees, in between and where OCR was unsure it is unreadable. A place
// by place count would accuse a row with one dropped character.
TEST(PrintedText, OneValue)
{
    const int t = Check::Tolerance;
    const struct
    {
        const char *name;
        QString read;
        int confidence;
        TextAgreement agreement;
    } rows[] = {
        {"as printed", Sha256, 95, TextAgreement::Agrees},
        {"one misread (Q for 0)", QString(Sha256).replace(8, 1, QLatin1Char('Q')), 95, TextAgreement::Agrees},
        {"one dropped", QString(Sha256).remove(3, 1), 95, TextAgreement::Agrees},
        {"one added", QString(Sha256).insert(10, QLatin1Char('7')), 95, TextAgreement::Agrees},
        {"tolerance reached", replaced(Sha256, 0, t), 95, TextAgreement::Agrees},
        {"one past the tolerance", replaced(Sha256, 0, t + 1), 95, TextAgreement::Unreadable},
        {"just under half", replaced(Sha256, 0, 31), 95, TextAgreement::Unreadable},
        {"half the characters", replaced(Sha256, 0, 32), 95, TextAgreement::Disagrees},
        {"another file's value", QStringLiteral("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"), 95,
         TextAgreement::Disagrees},
        {"half the row missing", Sha256.left(32), 95, TextAgreement::Disagrees},
        {"nothing read", QString(), 95, TextAgreement::Disagrees},
        {"as printed, but unsure", Sha256, Check::LeastConfidence - 1, TextAgreement::Unreadable},
        {"another value, but unsure", replaced(Sha256, 0, 64), 10, TextAgreement::Unreadable},
        {"as printed, just sure enough", Sha256, Check::LeastConfidence, TextAgreement::Agrees},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Check::compareValue(row.read, row.confidence, Sha256), row.agreement);
    }
    // A missing digest is printed as nothing: nothing agrees, a value does not.
    EXPECT_EQ(Check::compareValue(QString(), 95, QString()), TextAgreement::Agrees);
    EXPECT_EQ(Check::compareValue(Sha256, 95, QString()), TextAgreement::Disagrees);
}

TEST(PrintedText, Labels)
{
    const struct
    {
        const char *name;
        const char *read;
        std::size_t row;
        TextAgreement agreement;
    } rows[] = {
        {"MD5", "MD5", 0, TextAgreement::Agrees},
        {"SHA256 with one misread", "SHA2S6", 4, TextAgreement::Agrees},
        {"MD5 with S for 5 and one added", "MDS3", 0, TextAgreement::Agrees},
        {"SHA1 misread as near to SHA256 as to SHA1", "SHAl7a", 1, TextAgreement::Agrees},
        {"not read", "", 2, TextAgreement::Agrees},
        {"its own name", "Haval", 3, TextAgreement::Agrees},
        {"another row's name", "SHA1", 4, TextAgreement::Disagrees},
        {"rows swapped", "Tiger", 3, TextAgreement::Disagrees},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Check::compareLabel(QString::fromLatin1(row.read), row.row), row.agreement);
    }
}

// One disagreeing row refuses the page, whatever the others say; an
// unreadable row leaves it unreadable; a page whose rows were not found is
// unreadable.
TEST(PrintedText, FiveRowsMakeOneAgreement)
{
    const struct
    {
        const char *name;
        std::function<void(Check::PrintedText &)> change;
        TextAgreement overall;
    } rows[] = {
        {"as printed", {}, TextAgreement::Agrees},
        {"one misread in each row", [](Check::PrintedText &p) { for (QString &v : p.values) v[5] = QLatin1Char('8'); },
         TextAgreement::Agrees},
        {"rows not found", [](Check::PrintedText &p) { p.found = false; }, TextAgreement::Unreadable},
        {"one row unsure", [](Check::PrintedText &p) { p.confidence[2] = 20; }, TextAgreement::Unreadable},
        {"one label misread", [](Check::PrintedText &p) { p.labels[1] = QStringLiteral("SHAl7a"); }, TextAgreement::Agrees},
        {"SHA-256 of another file",
         [](Check::PrintedText &p) { p.values[4] = replaced(p.values[4], 0, 64); }, TextAgreement::Disagrees},
        {"one row forged, another unsure",
         [](Check::PrintedText &p) {
             p.values[0] = replaced(p.values[0], 0, 32);
             p.confidence[3] = 0;
         },
         TextAgreement::Disagrees},
        {"labels in another order", [](Check::PrintedText &p) { std::swap(p.labels[1], p.labels[2]); },
         TextAgreement::Disagrees},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Check::PrintedText printed = exactPage();
        if (row.change)
            row.change(printed);
        const Check::TextCheck check = Check::compareText(printed, codeDigests());
        EXPECT_EQ(check.overall, row.overall);
        EXPECT_EQ(std::count(check.rows.begin(), check.rows.end(), TextAgreement::Agrees) == 5,
                  row.overall == TextAgreement::Agrees);
    }
}

// The name and date lines as OCR of real pages read them (English data:
// umlauts and ß come back as other characters, a blank may be added, the
// colon misread, a long name's wrap mark read as one or two characters)
// against the code's, and as another sheet's lines read.
TEST(PrintedText, NameAndDateLines)
{
    const QString umlauts = QStringLiteral("Größe der Ärzte-Übersicht ß.db");
    const QString long240 = QString(100, QChar(0x00F6)) + QStringLiteral("ß") + QString(38, QLatin1Char('n'));
    const QString shop = QStringLiteral("Abrechnung Quartal 4 Müller & Söhne (Kopie).xlsx");
    const struct
    {
        const char *name;
        QStringList read;
        int confidence;
        QString code; // as the page shows it
        TextAgreement agreement;
    } names[] = {
        {"plain", {QStringLiteral("Dateiname : praxis.db")}, 98, QStringLiteral("praxis.db"), TextAgreement::Agrees},
        {"umlauts and ß read as other characters", {QStringLiteral("Dateiname : Grd&e der Arzte-Ubersicht &.db")}, 98,
         umlauts, TextAgreement::Agrees},
        {"umlauts, a blank added, the colon misread",
         {QStringLiteral("Dateiname $ Abrechnung Quartal 4 Miller & Sdhne (Kopie) .xlsx")}, 98, shop,
         TextAgreement::Agrees},
        {"an escaped control character", {QStringLiteral("Dateiname : bericht\\x07ende.db")}, 98,
         QStringLiteral("bericht\\x07ende.db"), TextAgreement::Agrees},
        {"a long name over two lines, the wrap mark read as ~e",
         {QStringLiteral("Dateiname : ") + QString(76, QLatin1Char('6')) + QStringLiteral("~e"),
          QString(24, QLatin1Char('6')) + QStringLiteral("8") + QString(38, QLatin1Char('N'))},
         93, long240, TextAgreement::Agrees},
        {"another name", {QStringLiteral("Dateiname : kasse.db")}, 98, QStringLiteral("praxis.db"),
         TextAgreement::Disagrees},
        {"a name of umlauts read as something else",
         {QStringLiteral("Dateiname : ") + QString(60, QLatin1Char('6')), QString(30, QLatin1Char('A'))}, 93, long240,
         TextAgreement::Unreadable},
        {"another long name", {QStringLiteral("Dateiname : Abrechnung Quartal 3 Schulze (Kopie).xlsx")}, 98, shop,
         TextAgreement::Disagrees},
        {"some characters off", {QStringLiteral("Dateiname : pxxxxx.db")}, 98, QStringLiteral("praxis.db"),
         TextAgreement::Unreadable},
        {"another name, unsure", {QStringLiteral("Dateiname : kasse.db")}, Check::LeastConfidence - 1,
         QStringLiteral("praxis.db"), TextAgreement::Unreadable},
        {"not found", {}, 0, QStringLiteral("praxis.db"), TextAgreement::Unreadable},
    };
    for (const auto &row : names) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Check::compareName(row.read, row.confidence, row.code), row.agreement);
    }

    const QString stamp = QStringLiteral("14.12.2026 09:05:03");
    const QString line = QStringLiteral("Dieses Formular wurde generiert am : ");
    const struct
    {
        const char *name;
        QString read;
        int confidence;
        TextAgreement agreement;
    } stamps[] = {
        {"as printed", line + stamp, 99, TextAgreement::Agrees},
        {"blank dropped, one digit misread", QStringLiteral("Dieses Formular wurde generiert am: 14.12.2026 09:06:03"), 99,
         TextAgreement::Agrees},
        {"another day and hour", line + QStringLiteral("17.12.2026 21:50:24"), 99, TextAgreement::Disagrees},
        {"two digits off", line + QStringLiteral("14.12.2026 09:15:04"), 99, TextAgreement::Unreadable},
        {"another date, unsure", line + QStringLiteral("17.12.2026 21:50:24"), 30, TextAgreement::Unreadable},
        {"not found", QString(), 0, TextAgreement::Unreadable},
    };
    for (const auto &row : stamps) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Check::compareStamp(row.read, row.confidence, stamp), row.agreement);
    }

    // Beyond ASCII matches any one character read, but not none.
    EXPECT_EQ(Check::lenientDistance(QStringLiteral("gr6sse"), QStringLiteral("grösse")), 0);
    EXPECT_EQ(Check::lenientDistance(QStringLiteral("grsse"), QStringLiteral("grösse")), 1);
    EXPECT_EQ(Check::folded(QStringLiteral("Dateiname : Ab\u21A9\n  C")), QStringLiteral("dateiname:abc"));
}

// A name or date line that clearly disagrees refuses the page like a digest
// row; one that is unclear or was not found changes nothing.
TEST(PrintedText, NameAndDateLinesInTheAgreement)
{
    Sheet::Content code;
    code.name = QStringLiteral("praxis.db");
    code.stamp = QStringLiteral("14.12.2026 09:05:03");
    code.digests = codeDigests();
    const struct
    {
        const char *name;
        QStringList nameLines;
        QString stampLine;
        TextAgreement name_, stamp, overall;
    } rows[] = {
        {"both agree", {QStringLiteral("Dateiname : praxis.db")},
         QStringLiteral("Dieses Formular wurde generiert am : 14.12.2026 09:05:03"), TextAgreement::Agrees,
         TextAgreement::Agrees, TextAgreement::Agrees},
        {"not found", {}, QString(), TextAgreement::Unreadable, TextAgreement::Unreadable, TextAgreement::Agrees},
        {"the name unclear", {QStringLiteral("Dateiname : pxxxxx.db")},
         QStringLiteral("Dieses Formular wurde generiert am : 14.12.2026 09:05:03"), TextAgreement::Unreadable,
         TextAgreement::Agrees, TextAgreement::Agrees},
        {"another name", {QStringLiteral("Dateiname : kasse.db")},
         QStringLiteral("Dieses Formular wurde generiert am : 14.12.2026 09:05:03"), TextAgreement::Disagrees,
         TextAgreement::Agrees, TextAgreement::Disagrees},
        {"another date", {QStringLiteral("Dateiname : praxis.db")},
         QStringLiteral("Dieses Formular wurde generiert am : 17.12.2026 21:50:24"), TextAgreement::Agrees,
         TextAgreement::Disagrees, TextAgreement::Disagrees},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Check::PrintedText printed = exactPage();
        printed.nameLines = row.nameLines;
        printed.stampLine = row.stampLine;
        printed.nameConfidence = printed.stampConfidence = 98;
        const Check::TextCheck check = Check::compareText(printed, code);
        EXPECT_EQ(check.name, row.name_);
        EXPECT_EQ(check.stamp, row.stamp);
        EXPECT_EQ(check.overall, row.overall);
    }
}

TEST(PrintedText, EndsForTheUser)
{
    EXPECT_EQ(Check::endsOf(Sha256), QStringLiteral("BA7816BF … F20015AD"));
    EXPECT_EQ(Check::endsOf(QStringLiteral("900150983cd24fb0d6963f7d28e17f72")), QStringLiteral("90015098 … 28e17f72"));
    EXPECT_EQ(Check::endsOf(QStringLiteral("0123456789ABCDEF")), QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(Check::endsOf(QString()), QString());
}

} // namespace
