// The attestation sheet's format without a window: composing, reading back,
// refusing what is not a sheet of ours, and the verdicts of a check.
#include "sheet/Sheet.h"
#include "support/QtPrinters.h"
#include "support/SheetBytes.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

const QDateTime Moment(QDate(2026, 12, 14), QTime(9, 5, 3));

// The digests of "abc" as the sheet prints them.
const Sheet::Digests Abc{.md5 = QStringLiteral("900150983cd24fb0d6963f7d28e17f72"),
                         .sha1 = QStringLiteral("A9993E364706816ABA3E25717850C26C9CD0D89D"),
                         .tiger = QStringLiteral("2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"),
                         .haval = QStringLiteral("4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185"),
                         .sha256 = QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD")};

// The same digests as the engine hands them over.
FileDigestSet abcDigestSet()
{
    FileDigestSet set;
    for (const Sheet::Row &row : Sheet::Rows)
        set.*row.digest = QByteArray::fromHex((Abc.*row.text).toLatin1());
    return set;
}

// The two fixed blocks as the window's memos hold them: without the LF of
// their last line.
const QString TopBlock = QString::fromUtf8(SheetBytes::Top.chopped(1));
const QString BottomBlock = QString::fromUtf8(SheetBytes::Bottom.chopped(1));

QByteArray composeAbc(const QString &name, const Sheet::Digests &digests = Abc)
{
    return Sheet::compose(name, Moment, digests, TopBlock, BottomBlock);
}

TEST(Sheet, ComposesTheSheetByteForByte)
{
    EXPECT_EQ(composeAbc(QStringLiteral("Praxis ö.db")), SheetBytes::Whole);
}

TEST(Sheet, MissingDigestGivesAValueLineOfIndentationAlone)
{
    Sheet::Digests digests = Abc;
    digests.tiger.clear();
    const QByteArray text = composeAbc(QStringLiteral("a.db"), digests);
    EXPECT_TRUE(text.contains("    Haval : \r\n"));
    EXPECT_TRUE(text.contains("    Tiger : \r\n    \r\n\r\n    Haval : \r\n"));
}

TEST(Sheet, StampHasLeadingZerosAndTheTwentyFourHourClock)
{
    EXPECT_EQ(Sheet::stampOf(Moment), QStringLiteral("14.12.2026 09:05:03"));
    EXPECT_EQ(Sheet::stampOf(QDateTime(QDate(2027, 1, 2), QTime(23, 0, 9))), QStringLiteral("02.01.2027 23:00:09"));
}

TEST(Sheet, PrintFileIsTheWholePathWithTheSuffix)
{
    EXPECT_EQ(Sheet::printPath(QStringLiteral("/daten/praxis.db")), QStringLiteral("/daten/praxis.db____.txt"));
    EXPECT_EQ(Sheet::attestedPath(QStringLiteral("/daten/praxis.db____.txt")), QStringLiteral("/daten/praxis.db"));
    EXPECT_EQ(Sheet::attestedPath(Sheet::printPath(QStringLiteral("/tmp/ä b.txt"))), QStringLiteral("/tmp/ä b.txt"));
    EXPECT_EQ(Sheet::attestedPath(QStringLiteral("/daten/praxis.db___.txt")), std::nullopt);
    EXPECT_EQ(Sheet::attestedPath(QStringLiteral("/daten/kopie.txt")), std::nullopt);
}

TEST(Sheet, RowsFollowTheSheetsOrderWithEightCharacterLabels)
{
    std::vector<QString> labels;
    for (const Sheet::Row &row : Sheet::Rows) {
        EXPECT_EQ(row.label.size(), 8) << row.name.data();
        EXPECT_TRUE(row.label.endsWith(QLatin1String(": "))) << row.name.data();
        EXPECT_EQ(row.digits, 2 * (abcDigestSet().*row.digest).size()) << row.name.data();
        labels.push_back(row.label);
    }
    EXPECT_EQ(labels, (std::vector<QString>{"MD5   : ", "SHA1  : ", "Tiger : ", "Haval : ", "SHA256: "}));
    EXPECT_EQ(Sheet::textsOf(abcDigestSet()), Abc);
}

// What the window composes reads back as it went in, also after an editor
// has changed the line ends.
TEST(Sheet, RoundTrip)
{
    Sheet::Digests oneMissing = Abc;
    oneMissing.haval.clear();
    const struct
    {
        const char *name;
        QString fileName;
        Sheet::Digests digests;
    } rows[] = {
        {"plain name", QStringLiteral("praxis.db"), Abc},
        {"umlauts, spaces and a colon", QStringLiteral(" Ärzte: Übersicht ß.tar.gz "), Abc},
        {"a renamed file", QStringLiteral("a.pdf__20261214_09_05_03"), Abc},
        {"one digest missing", QStringLiteral("b.db"), oneMissing},
        {"all digests missing", QStringLiteral("c.db"), Sheet::Digests{}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray text = composeAbc(row.fileName, row.digests);
        const Sheet::Content expected{row.fileName, QStringLiteral("14.12.2026 09:05:03"), row.digests};
        QByteArray lfOnly = text;
        lfOnly.replace("\r\n", "\n");
        QByteArray crlfOnly = lfOnly;
        crlfOnly.replace("\n", "\r\n");
        for (const QByteArray &variant : {text, lfOnly, crlfOnly}) {
            QString refusal;
            EXPECT_EQ(Sheet::parse(variant, &refusal), expected);
            EXPECT_TRUE(refusal.isEmpty());
        }
    }
}

// Every way a sheet can be damaged is refused, with its reason.
TEST(Sheet, RefusesDamagedSheets)
{
    const QByteArray good = SheetBytes::Whole;
    const qsizetype sha1At = good.indexOf("    SHA1  : \r\n    ") + 18;
    const qsizetype md5At = good.indexOf("    MD5   : \r\n    ") + 18;
    const auto replaced = [&](const char *before, const char *after) { return QByteArray(good).replace(before, after); };
    const auto withByte = [&](qsizetype at, char c) {
        QByteArray text = good;
        text[at] = c;
        return text;
    };
    const struct
    {
        const char *name;
        QByteArray text;
        QString reason;
    } rows[] = {
        {"empty", QByteArray(), QStringLiteral("Die Zeile mit dem Dateinamen fehlt.")},
        {"too large", good + QByteArray(Sheet::MaxSize, ' '), QStringLiteral("zu groß")},
        {"name line without indentation", replaced("    Dateiname : ", "Dateiname : "),
         QStringLiteral("Die Zeile mit dem Dateinamen fehlt.")},
        {"cut after the SHA-1 label", good.left(good.indexOf("    SHA1  : ") + 12),
         QStringLiteral("endet, bevor alle fünf Prüfsummen")},
        {"random bytes", QByteArray("\x00\xff\xfe\x80\r\r\n\n    Dateiname : \xc3", 25),
         QStringLiteral("endet, bevor alle fünf Prüfsummen")},
        {"date line missing", replaced("    Dieses Formular wurde generiert am  : 14.12.2026 09:05:03\r\n", ""),
         QStringLiteral("fehlt die Zeile mit dem Erstellungsdatum")},
        {"text after the date line", replaced("09:05:03\r\n\r\n", "09:05:03\r\nx\r\n"),
         QStringLiteral("Unter dem Erstellungsdatum fehlt die Leerzeile.")},
        {"label renamed", replaced("    SHA1  : ", "    SHA-1 : "),
         QStringLiteral("Die Bezeichnung „SHA1“ fehlt an ihrer Stelle.")},
        {"rows swapped", replaced("    Tiger : ", "    Haval : "),
         QStringLiteral("Die Bezeichnung „Tiger“ fehlt an ihrer Stelle.")},
        {"value without indentation", replaced("\r\n    A9993E", "\r\nA9993E"),
         QStringLiteral("Die Zeile der Prüfsumme „SHA1“")},
        {"no empty line after a value", replaced("D0D89D\r\n\r\n", "D0D89D\r\nx\r\n"),
         QStringLiteral("Die Zeile der Prüfsumme „SHA1“")},
        {"digest not hex", withByte(sha1At, 'Z'),
         QStringLiteral("„SHA1“ darf nur Ziffern und die Großbuchstaben A bis F enthalten.")},
        {"SHA-1 in lower case", withByte(sha1At, 'a'),
         QStringLiteral("„SHA1“ darf nur Ziffern und die Großbuchstaben A bis F enthalten.")},
        {"MD5 with an upper-case letter", withByte(md5At + 9, 'C'),
         QStringLiteral("„MD5“ darf nur Ziffern und die Kleinbuchstaben a bis f enthalten.")},
        {"digest too short", QByteArray(good).remove(sha1At, 1), QStringLiteral("„SHA1“ hat 39 statt 40 Stellen.")},
        {"digest too long", QByteArray(good).insert(sha1At, '0'), QStringLiteral("„SHA1“ hat 41 statt 40 Stellen.")},
        {"last digest too short", replaced("F20015AD\r\n", "F20015A\r\n"),
         QStringLiteral("„SHA256“ hat 63 statt 64 Stellen.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString refusal;
        EXPECT_EQ(Sheet::parse(row.text, &refusal), std::nullopt);
        EXPECT_TRUE(refusal.contains(row.reason)) << refusal.toStdString();
        EXPECT_EQ(Sheet::parse(row.text), std::nullopt);
    }
    EXPECT_TRUE(Sheet::parse(good + QByteArray(Sheet::MaxSize - good.size(), ' ')).has_value());
}

// A sheet whose trailing blanks an editor or mail program trimmed reads as
// the same sheet, marked as trimmed; a label changed besides is still refused.
TEST(Sheet, TrailingBlanksTrimmedAreAccepted)
{
    QByteArray trimmed = SheetBytes::Whole;
    while (trimmed.contains(" \r\n") || trimmed.contains(" \n"))
        trimmed.replace(" \r\n", "\r\n").replace(" \n", "\n");
    ASSERT_NE(trimmed, SheetBytes::Whole);
    const std::optional<Sheet::Content> original = Sheet::parse(SheetBytes::Whole);
    ASSERT_TRUE(original.has_value());
    EXPECT_FALSE(original->blanksTrimmed);

    const struct
    {
        const char *name;
        QByteArray text;
        bool accepted;
    } rows[] = {
        {"every line trimmed", trimmed, true},
        {"one label trimmed", QByteArray(SheetBytes::Whole).replace("    Tiger : \r\n", "    Tiger :\r\n"), true},
        {"a label renamed and trimmed", QByteArray(trimmed).replace("    SHA1  :\r\n", "    SHA-1 :\r\n"), false},
        {"a label without its colon", QByteArray(trimmed).replace("    SHA1  :\r\n", "    SHA1\r\n"), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString refusal;
        const std::optional<Sheet::Content> read = Sheet::parse(row.text, &refusal);
        ASSERT_EQ(read.has_value(), row.accepted) << refusal.toStdString();
        if (!row.accepted) {
            EXPECT_EQ(refusal, QStringLiteral("Die Bezeichnung „SHA1“ fehlt an ihrer Stelle."));
            continue;
        }
        EXPECT_TRUE(read->blanksTrimmed);
        EXPECT_EQ(read->digests, original->digests);
        EXPECT_EQ(read->name, original->name);
    }
}

// The text of the code on the printed page: the exact lines, and what goes
// in comes back out, also umlauts, ß and a name of 240 bytes.
TEST(SheetCode, TextHoldsTheSheetsLinesAndReadsBack)
{
    const Sheet::Content abc{QStringLiteral("Praxis ö.db"), QStringLiteral("14.12.2026 09:05:03"), Abc};
    EXPECT_EQ(Sheet::codeText(abc),
              QByteArray("BELEGWERK-BELEG 1\n"
                         "Dateiname : Praxis \xc3\xb6.db\n"
                         "Dieses Formular wurde generiert am  : 14.12.2026 09:05:03\n"
                         "MD5   : 900150983cd24fb0d6963f7d28e17f72\n"
                         "SHA1  : A9993E364706816ABA3E25717850C26C9CD0D89D\n"
                         "Tiger : 2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93\n"
                         "Haval : 4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185\n"
                         "SHA256: BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));

    Sheet::Digests oneMissing = Abc;
    oneMissing.tiger.clear();
    const QString long240 = QString(116, QChar(0x00FC)) + QStringLiteral("ß") + QStringLiteral("123456"); // 240 bytes
    ASSERT_EQ(long240.toUtf8().size(), 240);
    const Sheet::Content rows[] = {
        abc,
        {QStringLiteral(" Ärzte: Übersicht ß.tar.gz "), QStringLiteral("01.02.2027 23:59:59"), Abc},
        {long240, QStringLiteral("14.12.2026 09:05:03"), Abc},
        {QStringLiteral("a\rb.db"), QStringLiteral("14.12.2026 09:05:03"), oneMissing},
    };
    for (const Sheet::Content &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        Sheet::CodeFault fault;
        EXPECT_EQ(Sheet::parseCode(Sheet::codeText(row), &fault), row);
    }
}

// Codes of other programs, of a later version, and of ours that are damaged.
TEST(SheetCode, RefusesWhatIsNotOneOfOurCodes)
{
    using Kind = Sheet::CodeFault::Kind;
    const QByteArray good =
        Sheet::codeText({QStringLiteral("praxis.db"), QStringLiteral("14.12.2026 09:05:03"), Abc});
    const auto replaced = [&](const char *before, const char *after) { return QByteArray(good).replace(before, after); };
    const struct
    {
        const char *name;
        QByteArray text;
        Kind kind;
        int version;
        QString reason;
    } rows[] = {
        {"a web address", "https://example.org/beleg", Kind::NotOurs, 0, {}},
        {"empty", QByteArray(), Kind::NotOurs, 0, {}},
        {"the marker alone", "BELEGWERK-BELEG", Kind::NotOurs, 0, {}},
        {"marker without a number", replaced("BELEG 1\n", "BELEG x\n"), Kind::NotOurs, 0, {}},
        {"marker in lower case", replaced("BELEGWERK-BELEG", "belegwerk-beleg"), Kind::NotOurs, 0, {}},
        {"a saved sheet's text", SheetBytes::Whole, Kind::NotOurs, 0, {}},
        {"version 2", replaced("BELEG 1\n", "BELEG 2\n"), Kind::UnknownVersion, 2, {}},
        {"version 17, other lines", "BELEGWERK-BELEG 17\nanything", Kind::UnknownVersion, 17, {}},
        {"version 01", replaced("BELEG 1\n", "BELEG 01\n"), Kind::NotOurs, 0, {}},
        {"a line missing", replaced("Tiger : 2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93\n", ""), Kind::Damaged,
         0, QStringLiteral("Er hat 7 statt 8 Zeilen.")},
        {"a line end more", good + '\n', Kind::Damaged, 0, QStringLiteral("Er hat 9 statt 8 Zeilen.")},
        {"CR LF", replaced("\n", "\r\n"), Kind::NotOurs, 0, {}},
        {"name label missing", replaced("Dateiname : ", "Datei: "), Kind::Damaged, 0,
         QStringLiteral("Die Zeile mit dem Dateinamen fehlt.")},
        {"date label missing", replaced("Dieses Formular wurde generiert am  : ", "Datum: "), Kind::Damaged, 0,
         QStringLiteral("Die Zeile mit dem Erstellungsdatum fehlt.")},
        {"name with a folder", replaced("praxis.db", "../praxis.db"), Kind::Damaged, 0,
         QStringLiteral("„../praxis.db“ ist kein einfacher Dateiname.")},
        {"name ..", replaced("praxis.db", ".."), Kind::Damaged, 0, QStringLiteral("ist kein einfacher Dateiname.")},
        {"empty name", replaced("praxis.db", ""), Kind::Damaged, 0, QStringLiteral("ist kein einfacher Dateiname.")},
        {"not UTF-8", replaced("praxis.db", "pr\xe4xis.db"), Kind::Damaged, 0,
         QStringLiteral("Der Text ist kein gültiges UTF-8.")},
        {"rows swapped", replaced("Tiger : ", "Haval : "), Kind::Damaged, 0,
         QStringLiteral("Die Bezeichnung „Tiger“ fehlt an ihrer Stelle.")},
        {"digest in the wrong case", replaced("A9993E36", "a9993e36"), Kind::Damaged, 0,
         QStringLiteral("„SHA1“ darf nur Ziffern und die Großbuchstaben A bis F enthalten.")},
        {"digest too short", replaced("F20015AD", "F20015A"), Kind::Damaged, 0,
         QStringLiteral("„SHA256“ hat 63 statt 64 Stellen.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Sheet::CodeFault fault;
        EXPECT_EQ(Sheet::parseCode(row.text, &fault), std::nullopt);
        EXPECT_EQ(fault.kind, row.kind);
        EXPECT_EQ(fault.version, row.version);
        EXPECT_TRUE(fault.reason.contains(row.reason)) << fault.reason.toStdString();
        EXPECT_EQ(row.reason.isEmpty(), fault.reason.isEmpty()) << fault.reason.toStdString();
    }
}

using V = Sheet::Verdict;

// The sheet's digests against the file's now: a missing digest never counts
// as a match, and the letter case is part of the digest.
TEST(Sheet, ComparesEveryDigestWithTheFileNow)
{
    const auto changed = [](QString Sheet::Digests::*field, const QString &text) {
        Sheet::Digests digests = Abc;
        digests.*field = text;
        return digests;
    };
    QString otherMd5 = Abc.md5;
    otherMd5[31] = QLatin1Char('3');
    const struct
    {
        const char *name;
        Sheet::Digests onSheet;
        std::array<V, 5> verdicts;
        bool unchanged;
    } rows[] = {
        {"all equal", Abc, {V::Match, V::Match, V::Match, V::Match, V::Match}, true},
        {"MD5 differs in its last digit", changed(&Sheet::Digests::md5, otherMd5),
         {V::Mismatch, V::Match, V::Match, V::Match, V::Match}, false},
        {"MD5 in upper case", changed(&Sheet::Digests::md5, Abc.md5.toUpper()),
         {V::Mismatch, V::Match, V::Match, V::Match, V::Match}, false},
        {"Tiger missing", changed(&Sheet::Digests::tiger, QString()),
         {V::Match, V::Match, V::Missing, V::Match, V::Match}, false},
        {"SHA-256 of another file", changed(&Sheet::Digests::sha256, QString(64, QLatin1Char('0'))),
         {V::Match, V::Match, V::Match, V::Match, V::Mismatch}, false},
        {"all missing", Sheet::Digests{}, {V::Missing, V::Missing, V::Missing, V::Missing, V::Missing}, false},
    };
    const FileDigestSet now = abcDigestSet();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Sheet::Check check = Sheet::compare(row.onSheet, now);
        EXPECT_EQ(check.unchanged, row.unchanged);
        for (std::size_t i = 0; i < Sheet::Rows.size(); ++i) {
            SCOPED_TRACE(Sheet::Rows[i].name.data());
            EXPECT_EQ(check.rows[i].row, &Sheet::Rows[i]);
            EXPECT_EQ(check.rows[i].onSheet, row.onSheet.*Sheet::Rows[i].text);
            EXPECT_EQ(check.rows[i].now, Abc.*Sheet::Rows[i].text);
            EXPECT_EQ(check.rows[i].verdict, row.verdicts[i]);
        }
    }
}

TEST(Sheet, VerdictTexts)
{
    const struct
    {
        V verdict;
        Sheet::Wording wording;
        QString text;
    } rows[] = {
        {V::Match, Sheet::Wording::Column, QStringLiteral("stimmt überein")},
        {V::Match, Sheet::Wording::Line, QStringLiteral("stimmt überein")},
        {V::Mismatch, Sheet::Wording::Column, QStringLiteral("ABWEICHUNG")},
        {V::Mismatch, Sheet::Wording::Line, QStringLiteral("ABWEICHUNG")},
        {V::Missing, Sheet::Wording::Column, QStringLiteral("fehlt auf dem Beleg")},
        {V::Missing, Sheet::Wording::Line, QStringLiteral("FEHLT auf dem Beleg, kann nicht bestätigt werden")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(Sheet::verdictText(row.verdict, row.wording), row.text) << row.text.toStdString();
    EXPECT_EQ(Sheet::outcomeText(true), QStringLiteral("Die Datei ist unverändert."));
    EXPECT_EQ(Sheet::outcomeText(false), QStringLiteral("Die Datei stimmt NICHT mit dem Beleg überein!"));
}

// A sheet read from its file: what cannot be read and what is not ours are
// refused with a text that names the file; a read never takes more than one
// byte past the largest sheet.
TEST(Sheet, ReadsASheetFromItsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("Praxis ö.db____.txt"));
    writeFile(good, SheetBytes::Whole);
    const QString huge = dir.filePath(QStringLiteral("huge____.txt"));
    writeFile(huge, SheetBytes::Whole + QByteArray(2 * Sheet::MaxSize, ' '));
    const QString other = dir.filePath(QStringLiteral("other____.txt"));
    writeFile(other, "Einkaufszettel\n");
    const QString fifo = dir.filePath(QStringLiteral("fifo____.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    const std::optional<Sheet::Content> content = Sheet::readFile(good);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->name, QStringLiteral("Praxis ö.db"));
    EXPECT_EQ(content->stamp, QStringLiteral("14.12.2026 09:05:03"));
    EXPECT_EQ(content->digests, Abc);

    const struct
    {
        const char *name;
        QString path;
        QString refusal;
    } rows[] = {
        {"missing", dir.filePath(QStringLiteral("none____.txt")), Sheet::unreadableText(dir.filePath(QStringLiteral("none____.txt")))},
        {"a directory", dir.path(), Sheet::unreadableText(dir.path())},
        {"a FIFO, which must not block", fifo, Sheet::unreadableText(fifo)},
        {"too large", huge,
         QStringLiteral("„%1“ ist kein von Belegwerk erstellter Beleg. Die Datei ist zu groß für einen Beleg (mehr als 1 MiB).")
             .arg(huge)},
        {"not ours", other,
         QStringLiteral("„%1“ ist kein von Belegwerk erstellter Beleg. Die Zeile mit dem Dateinamen fehlt.").arg(other)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QString refusal;
        EXPECT_EQ(Sheet::readFile(row.path, &refusal), std::nullopt);
        EXPECT_EQ(refusal, row.refusal);
    }
}

TEST(Sheet, UnreadableSheetTextNamesTheSheet)
{
    EXPECT_EQ(Sheet::unreadableText(QStringLiteral("/d/a____.txt")),
              QStringLiteral("Der Beleg „/d/a____.txt“ kann nicht gelesen werden (nicht vorhanden, keine Leserechte "
                             "oder keine reguläre Datei)."));
}

TEST(Sheet, FileFailureTextsNameTheFile)
{
    const QString path = QStringLiteral("/daten/praxis.db");
    for (const DigestStatus status : {DigestStatus::CannotOpen, DigestStatus::ReadError, DigestStatus::Changed})
        EXPECT_TRUE(Sheet::fileFailureText(status, path).contains(QStringLiteral("„/daten/praxis.db“")));
    EXPECT_EQ(Sheet::fileFailureText(DigestStatus::Cancelled, path),
              QStringLiteral("Die Berechnung der Prüfsummen wurde abgebrochen!"));
}

} // namespace
