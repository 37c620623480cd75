// The scan reader: the protocol between the child belegwerk-scan and the
// programs, and Page::readScan running the real child on pictures made here
// (codes, a broken image, a page of corner marks that keeps the QR reader
// busy), its bound and its stop.
#include "page/Scan.h"
#include "page/ScanProtocol.h"
#include "support/CodePictures.h"
#include "support/TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using ScanProtocol::Record;

namespace {

const QByteArray Greeting = ScanProtocol::greeting();

// A PNG whose header claims width × height pixels (the pixels themselves are
// a 1 × 1 picture's): a reader learns the size before it decodes anything.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    // A PNG holding a single white pixel is encoded into memory. The IHDR chunk always follows the
    // eight-byte signature, so the width, height and CRC of that chunk sit at the fixed offsets
    // patched below.
    QImage one(1, 1, QImage::Format_Grayscale8);
    one.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    one.save(&buffer, "PNG");
    // Signature (8), length (4), "IHDR" (4), width, height, 5 more bytes, CRC.
    const auto put = [&png](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char(value >> (24 - 8 * i));
    };
    // The width goes to bytes 16–19 and the height to bytes 20–23. The pixel data still describes
    // one pixel, so only a reader that trusts the header sees the claimed size.
    put(16, width);
    put(20, height);
    // This is PNG's CRC-32 over bytes 12–28: the four bytes of "IHDR" and its thirteen data bytes.
    // It starts at all ones and is inverted at the end. Without it, a decoder would reject the
    // chunk as corrupt before it ever looked at the size.
    quint32 crc = 0xFFFFFFFF;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(png[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    // The CRC goes right after the thirteen data bytes, at bytes 29–32.
    put(29, ~crc);
    return png;
}

// Each record is written and parsed back unchanged. The payloads hold line feeds, UTF-8 and, in
// the last one, text that looks like an "end" record line. They survive only because a payload is
// read by its length, not by its lines.
TEST(ScanProtocol, RecordsReadBackAsWritten)
{
    const QList<Record> records = {
        {"page", {"0", "2480", "3508"}, {}},
        {"code", {"0", "10,20", "110,20", "110,120", "10,120"}, "BELEG 1\nName: a b\n"},
        {"problem", {}, QStringLiteral("Das PDF ist beschädigt.").toUtf8()},
        {"code", {"1", "0,0", "1,0", "1,1", "0,1"}, QByteArray("\n\n end 0\n", 9)},
    };
    // Every stream starts with the greeting, then its records, then an "end" record. Without
    // "end", parsed.ended stays false.
    QByteArray stream = Greeting;
    for (const Record &record : records)
        stream += ScanProtocol::record(record.kind, record.fields, record.payload);
    stream += ScanProtocol::record("end");
    const ScanProtocol::Stream parsed = ScanProtocol::parse(stream);
    EXPECT_EQ(parsed.version, ScanProtocol::Version);
    EXPECT_EQ(parsed.records, records);
    EXPECT_TRUE(parsed.ended);
    EXPECT_FALSE(parsed.malformed);
}

// Each row is a stream and what parse must report for it. Damage stops the reading, but the
// records read before it are kept.
TEST(ScanProtocol, DamagedStreams)
{
    struct Row
    {
        const char *name;
        QByteArray stream;
        int version;
        int records; // read before the damage
        bool ended;
        bool malformed;
    };
    const QByteArray code = ScanProtocol::record("code", {"0", "0,0", "1,0", "1,1", "0,1"}, "BELEG 1\n");
    const QByteArray end = ScanProtocol::record("end");
    // An empty stream is neither versioned nor malformed, while text without the greeting counts
    // as malformed. A greeting with a higher version number is still read record by record. A
    // record cut short, or one with a bad length or a missing line feed, is not counted. An
    // unknown kind still counts as a record, and anything after "end" is ignored.
    const Row rows[] = {
        {"nothing", {}, 0, 0, false, false},
        {"a stranger's output", "Segmentation fault\n", 0, 0, false, true},
        {"a later version", "belegwerk-scan 2\n" + code + end, 2, 1, true, false},
        {"ended early", Greeting + code, ScanProtocol::Version, 1, false, false},
        {"cut inside a payload", Greeting + code.left(code.size() - 3), ScanProtocol::Version, 0, false, true},
        {"a length that is no number", Greeting + "code 0 x\nabc\n" + end, ScanProtocol::Version, 0, false, true},
        {"a negative length", Greeting + "code -3\nabc\n" + end, ScanProtocol::Version, 0, false, true},
        {"payload without its line feed", Greeting + "code 3\nabcX" + end, ScanProtocol::Version, 0, false, true},
        {"an unknown kind is kept for the reader to skip", Greeting + ScanProtocol::record("text", {"0"}, "Name") + code + end,
         ScanProtocol::Version, 2, true, false},
        {"nothing counts after the end", Greeting + end + code, ScanProtocol::Version, 0, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const ScanProtocol::Stream parsed = ScanProtocol::parse(row.stream);
        EXPECT_EQ(parsed.version, row.version);
        EXPECT_EQ(parsed.records.size(), row.records);
        EXPECT_EQ(parsed.ended, row.ended);
        EXPECT_EQ(parsed.malformed, row.malformed);
    }
}

// The printed rows of a page go as a "rows" record after their code, and
// come back whole; a record that is not one of them gives nothing.
TEST(ScanProtocol, PrintedRowsReadBackAsWritten)
{
    Page::PrintedRows rows;
    rows.found = true;
    rows.labels = {"MD5", "SHA1", "Tiger", "Haval", "SHA256"};
    // The third row has an empty value with confidence 0, so an empty line in the payload must
    // come back as an empty value, not be dropped.
    rows.values = {"900150983cd24fb0d6963f7d28e17f72", "A9993E36", "", "4ABAEF95", "BA7816BF"};
    rows.confidence = {98, 97, 0, 100, 61};
    // rowsRecord takes the page number first; it comes back as the record's first field.
    const QByteArray stream = Greeting + ScanProtocol::rowsRecord(2, rows) + ScanProtocol::record("end");
    const ScanProtocol::Stream parsed = ScanProtocol::parse(stream);
    ASSERT_EQ(parsed.records.size(), 1);
    EXPECT_EQ(parsed.records[0].fields.first(), "2");
    EXPECT_EQ(ScanProtocol::parseRows(parsed.records[0]), rows);

    // Each record here must give no rows at all. That covers the wrong kind, four confidences
    // instead of five, a non-numeric confidence, nine payload lines instead of ten, and fields
    // without a page.
    const struct
    {
        const char *name;
        Record record;
    } damaged[] = {
        {"another kind", {"code", {"0", "1,2,3,4,5"}, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj"}},
        {"four confidences", {"rows", {"0", "1,2,3,4"}, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj"}},
        {"a confidence that is no number", {"rows", {"0", "1,2,x,4,5"}, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj"}},
        {"nine lines", {"rows", {"0", "1,2,3,4,5"}, "a\nb\nc\nd\ne\nf\ng\nh\ni"}},
        {"no page", {"rows", {"1,2,3,4,5"}, "a\nb\nc\nd\ne\nf\ng\nh\ni\nj"}},
    };
    for (const auto &row : damaged) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ScanProtocol::parseRows(row.record).has_value());
    }
}

// The name and date lines go as a "lines" record after the rows and come
// back into them whole, a name over several lines too; a record that is not
// one leaves the rows as they were.
TEST(ScanProtocol, NameAndDateLinesReadBackAsWritten)
{
    Page::PrintedRows rows;
    rows.found = true;
    // The name spans two lines, and the second keeps its leading spaces, so the payload must keep
    // each line exactly.
    rows.nameLines = {QStringLiteral("Dateiname : Grd&e der Arzte-Ubersicht"), QStringLiteral("  &.db")};
    rows.stampLine = QStringLiteral("Dieses Formular wurde generiert am : 14.12.2026 09:05:03");
    rows.nameConfidence = 93;
    rows.stampConfidence = 99;
    const QByteArray stream = Greeting + ScanProtocol::rowsRecord(0, rows) + ScanProtocol::linesRecord(0, rows)
        + ScanProtocol::record("end");
    const ScanProtocol::Stream parsed = ScanProtocol::parse(stream);
    ASSERT_EQ(parsed.records.size(), 2);
    std::optional<Page::PrintedRows> back = ScanProtocol::parseRows(parsed.records[0]);
    ASSERT_TRUE(back.has_value());
    // parseLines adds to rows that parseRows already filled, so the records must be handled in
    // stream order. The check against rows then covers both records at once.
    EXPECT_TRUE(ScanProtocol::parseLines(parsed.records[1], &*back));
    EXPECT_EQ(back, rows);

    const struct
    {
        const char *name;
        Record record;
    } damaged[] = {
        {"another kind", {"rows", {"0", "1,2"}, "a\nb"}},
        {"one confidence", {"lines", {"0", "1"}, "a\nb"}},
        {"a confidence that is no number", {"lines", {"0", "1,x"}, "a\nb"}},
        {"no name line", {"lines", {"0", "1,2"}, "a"}},
    };
    for (const auto &row : damaged) {
        SCOPED_TRACE(row.name);
        // Each case starts from a copy of the filled rows. A refused record must change none of
        // its fields, not just return false.
        Page::PrintedRows unchanged = rows;
        EXPECT_FALSE(ScanProtocol::parseLines(row.record, &unchanged));
        EXPECT_EQ(unchanged, rows);
    }
}

class ScanReaderTest : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary directory, which is removed when the fixture ends.
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // readScan takes the path as bytes, so the QString is encoded the way the local file system
    // names files.
    static QByteArray native(const QString &path) { return QFile::encodeName(path); }
};

TEST_F(ScanReaderTest, HelperLiesBesideThePrograms)
{
    // The helper is found relative to the programs' own directory, in the library directory next
    // to it, and must be executable.
    const QByteArray helper = Page::scanHelper();
    EXPECT_TRUE(helper.endsWith("/../lib/belegwerk/belegwerk-scan")) << helper.toStdString();
    EXPECT_TRUE(QFileInfo(QFile::decodeName(helper)).isExecutable()) << helper.toStdString();
}

TEST_F(ScanReaderTest, ReadsThroughTheChild)
{
    using End = Page::ScanCodes::End;
    struct Row
    {
        const char *name;
        std::function<void(const QString &path)> make;
        End end;
        QList<QByteArray> texts;
        const char *problem;
        // Most rows leave this empty. The last two point it at a missing program and at /bin/true.
        QByteArray helper = {};
    };
    const QByteArray umlauts = QStringLiteral("BELEG 1\nName: Praxis ö.db\n").toUtf8();
    // Duplicate texts are expected once each, in the order first seen. Problem texts are matched
    // as substrings of codes.problem.
    const Row rows[] = {
        {"one code", [&](const QString &p) { writeCodePicture(p + ".png", {umlauts}); }, End::Read, {umlauts}, ""},
        {"two codes, and one twice",
         [](const QString &p) { writeCodePicture(p + ".png", {"erster", "zweiter", "erster"}); }, End::Read,
         {"erster", "zweiter"}, ""},
        {"a page without a code", [](const QString &p) { writeCodePicture(p + ".png", {}); }, End::Read, {}, ""},
        {"a broken image",
         [](const QString &p) {
             writeCodePicture(p + ".png", {"x"});
             // Keeping only the first 100 bytes leaves a PNG that starts correctly but cannot be
             // decoded.
             writeFile(p + ".png", readAll(p + ".png").left(100));
         },
         End::Problem, {}, "Das Bild lässt sich nicht lesen"},
        {"a damaged PDF", [](const QString &p) { writeFile(p + ".png", "%PDF-1.7\nnot really\n"); }, End::Problem, {},
         "Das PDF ist beschädigt."},
        {"a picture beyond the pixel limit",
         [](const QString &p) { writeFile(p + ".png", pngClaiming(13000, 12000)); }, End::Problem, {},
         "Das Bild ist zu groß (13000 × 12000 Pixel). Gelesen werden Bilder bis 150 Millionen Pixel"},
        {"a folder", [](const QString &p) { QDir().mkpath(p + ".png"); }, End::Problem, {},
         "Sie ist keine reguläre Datei."},
        {"no file", [](const QString &) {}, End::Problem, {}, "Die Datei kann nicht geöffnet werden."},
        {"no scan reader", [](const QString &p) { writeCodePicture(p + ".png", {"x"}); }, End::Problem, {},
         "Das Programm, das Scans liest („/nonexistent/belegwerk-scan“), fehlt", "/nonexistent/belegwerk-scan"},
        {"a scan reader that says nothing of ours",
         [](const QString &p) { writeCodePicture(p + ".png", {"x"}); }, End::Problem, {},
         "Das Programm, das Scans liest („/bin/true“), fehlt", "/bin/true"},
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own numbered file, so no row reads another's picture. make adds the
        // ".png" itself.
        const QString scan = dir.filePath(QStringLiteral("scan%1").arg(++n));
        row.make(scan);
        Page::ScanLimits limits;
        limits.helper = row.helper;
        const Page::ScanCodes codes = Page::readScan(native(scan + ".png"), limits);
        EXPECT_EQ(codes.end, row.end);
        EXPECT_EQ(codes.texts, row.texts);
        // Pictures of codes alone: no printed rows beside any of them.
        EXPECT_EQ(codes.printed, QList<Page::PrintedRows>(codes.texts.size()));
        EXPECT_TRUE(codes.problem.contains(QString::fromUtf8(row.problem))) << codes.problem.toStdString();
        // A problem text appears exactly when the read ends with Problem, and never otherwise.
        EXPECT_EQ(codes.problem.isEmpty(), row.end != End::Problem);
    }
}

// The page of corner marks keeps zxing-cpp busy for many minutes: the bound
// ends the child, whatever it is.
TEST_F(ScanReaderTest, BoundEndsABusyRead)
{
    writeCornerMarkPage(path("marks.png"));
    Page::ScanLimits limits;
    // Two seconds is far shorter than the corner-mark page needs, so the only way this read can
    // end is the bound.
    limits.seconds = 2;
    const Page::ScanCodes codes = Page::readScan(native(path("marks.png")), limits);
    EXPECT_EQ(codes.end, Page::ScanCodes::End::TimedOut);
    EXPECT_TRUE(codes.texts.isEmpty());
}

// A stop ends the read at once, from another thread or before it began. The
// bound is far beyond the test's own time-out: only the stop can end it.
TEST_F(ScanReaderTest, StopEndsTheRead)
{
    writeCornerMarkPage(path("marks.png"));
    Page::ScanLimits limits;
    limits.seconds = 3600;
    {
        const Page::ScanStop stop;
        Page::ScanCodes codes;
        // stop() may run before or after the child has started; both must end in Cancelled. join
        // waits until readScan has returned, so codes is written before it is checked.
        std::thread reader([&] { codes = Page::readScan(native(path("marks.png")), limits, &stop); });
        stop.stop();
        reader.join();
        EXPECT_EQ(codes.end, Page::ScanCodes::End::Cancelled);
    }
    const Page::ScanStop stopped;
    // A stop already set before readScan is called ends the read as Cancelled too.
    stopped.stop();
    EXPECT_EQ(Page::readScan(native(path("marks.png")), limits, &stopped).end, Page::ScanCodes::End::Cancelled);
}

} // namespace
