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

TEST(PrintedText, EndsForTheUser)
{
    EXPECT_EQ(Check::endsOf(Sha256), QStringLiteral("BA7816BF … F20015AD"));
    EXPECT_EQ(Check::endsOf(QStringLiteral("900150983cd24fb0d6963f7d28e17f72")), QStringLiteral("90015098 … 28e17f72"));
    EXPECT_EQ(Check::endsOf(QStringLiteral("0123456789ABCDEF")), QStringLiteral("0123456789ABCDEF"));
    EXPECT_EQ(Check::endsOf(QString()), QString());
}

} // namespace
