// belegwerk-digest as a user runs it: digests of files, and --check of a
// sheet that the main window saved.
#include "attestation_window/Unit1.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGtiger.h"
#include "desktop/Clock.h"
#include "support/FakeDesktop.h"
#include "support/FileHolder.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

struct CommandResult
{
    int status;
    QString out;
    QString err;
};

CommandResult digestCommand(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(DIGEST_COMMAND), args);
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}



// Runs belegwerk-digest through sh in dir, so that a glob in args hands it
// names as the file system's bytes (QProcess passes arguments as text).
struct RawResult
{
    int status;
    QByteArray out;
    QByteArray err;
};

RawResult digestCommandByGlob(const QString &dir, const QString &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + args,
                                        QStringLiteral(DIGEST_COMMAND)});
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Creates a file under a name given as bytes.
void writeRaw(const QByteArray &path, const QByteArray &data)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, data.constData(), static_cast<size_t>(data.size())), data.size());
    ::close(fd);
}

const char AbcDigests[] = "MD5   : 900150983cd24fb0d6963f7d28e17f72\n"
                          "SHA1  : A9993E364706816ABA3E25717850C26C9CD0D89D\n"
                          "Tiger : 2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93\n"
                          "Haval : 4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185\n"
                          "SHA256: BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\n";

TEST(DigestCommand, PrintsTheFiveDigestsOfEachFileAndReportsUnreadableOnes)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.txt"), "abc");
    writeFile(dir.filePath("b ö.txt"), "abc");
    const CommandResult run = digestCommand({dir.filePath("a.txt"), dir.filePath("missing"), dir.filePath("b ö.txt")});
    EXPECT_EQ(run.out, QStringLiteral("Dateiname : a.txt\n") + AbcDigests + QStringLiteral("\nDateiname : b ö.txt\n")
                           + AbcDigests);
    EXPECT_TRUE(run.err.contains(dir.filePath("missing")));
    EXPECT_TRUE(run.err.contains(QStringLiteral("kann nicht geöffnet werden")));
    EXPECT_EQ(run.status, 1);

    EXPECT_EQ(digestCommand({}).status, 2);
}

// A file that another program has open for writing gets no digests, and the
// others still do.
TEST(DigestCommand, FileThatAnotherProgramWritesGetsNoDigests)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a.txt"), "abc");
    writeFile(dir.filePath("praxis.db"), "abc");
    FileHolder holder(dir.filePath("praxis.db"), FileHolder::How::SharedMappingAfterClose);
    ASSERT_TRUE(holder.ready());
    const CommandResult run = digestCommand({dir.filePath("praxis.db"), dir.filePath("a.txt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, QStringLiteral("Dateiname : a.txt\n") + AbcDigests);
    EXPECT_EQ(run.err,
              QStringLiteral("belegwerk-digest: %1: Die Datei ist gerade von „schreiber“ (Prozess %2) zum Schreiben "
                             "geöffnet. Der Beleg einer Datei, die noch geschrieben wird, lässt sich später nicht "
                             "bestätigen. Bitte beenden Sie das Programm oder belegen Sie eine Kopie der Datei.\n")
                  .arg(dir.filePath("praxis.db"))
                  .arg(holder.pid()));
}

// Names reach the terminal escaped: a line feed cannot forge a line of the
// listing, an escape sequence never reaches the terminal, and a line that
// needed escaping starts with a backslash, as in sha256sum.
TEST(DigestCommand, NamesAreEscapedOnTheTerminal)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        QString file;
        QString line;
    } rows[] = {
        {"plain", QStringLiteral("praxis.db"), QStringLiteral("Dateiname : praxis.db")},
        {"line feed forging a line", QStringLiteral("a.db\nDateiname : b.db"), QStringLiteral("\\Dateiname : a.db\\nDateiname : b.db")},
        {"carriage return", QStringLiteral("a.db\rb.db"), QStringLiteral("\\Dateiname : a.db\\rb.db")},
        {"escape sequence", QStringLiteral("rot\x1b[31m.db"), QStringLiteral("\\Dateiname : rot\\x1b[31m.db")},
        {"C1 control", QStringLiteral("csi\u009b2J.db"), QStringLiteral("\\Dateiname : csi\\x9b2J.db")},
        {"backslash", QStringLiteral("a\\b.db"), QStringLiteral("\\Dateiname : a\\\\b.db")},
        {"right-to-left override", QStringLiteral("praxis\u202Ebd.exe"), QStringLiteral("\\Dateiname : praxis\\u202Ebd.exe")},
        {"first-strong isolate", QStringLiteral("\u2068abc.db"), QStringLiteral("\\Dateiname : \\u2068abc.db")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(dir.filePath(row.file), "abc");
        const CommandResult run = digestCommand({dir.filePath(row.file)});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, row.line + QLatin1Char('\n') + AbcDigests);
    }

    const CommandResult missing = digestCommand({dir.filePath(QStringLiteral("fehlt\x1b[2J\nDateiname : x"))});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("fehlt\\x1b[2J\\nDateiname : x"))) << missing.err.toStdString();
    EXPECT_EQ(missing.err.count(QLatin1Char('\n')), 1);
    EXPECT_FALSE(missing.err.contains(QLatin1Char('\x1b')));
}

// Files beyond 4 GiB are hashed over their full length (sparse, so cheap on disk).
TEST(DigestCommand, HashesFilesOfMoreThanFourGiB)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big");
    const qint64 size = (qint64(1) << 32) + 5;
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }

    // References, computed while the command runs: OpenSSL for three of the
    // digests, the family's own classes fed directly for the other two.
    QStringList expected;
    std::thread reference([&] {
        const QByteArray zeros(1 << 20, '\0');
        EVP_MD_CTX *ctx[3] = {EVP_MD_CTX_new(), EVP_MD_CTX_new(), EVP_MD_CTX_new()};
        const EVP_MD *md[3] = {EVP_md5(), EVP_sha1(), EVP_sha256()};
        TDG_tiger tiger;
        TDG_haval haval;
        tiger.BeginHash();
        haval.BeginHash();
        for (int i = 0; i < 3; ++i)
            EVP_DigestInit_ex(ctx[i], md[i], nullptr);
        for (qint64 left = size; left > 0; left -= zeros.size()) {
            const auto n = static_cast<std::size_t>(std::min<qint64>(left, zeros.size()));
            for (auto *c : ctx)
                EVP_DigestUpdate(c, zeros.constData(), n);
            tiger.AddBytes(zeros.constData(), static_cast<std::uint32_t>(n));
            haval.AddBytes(zeros.constData(), static_cast<std::uint32_t>(n));
        }
        QByteArray d[5];
        for (int i = 0; i < 3; ++i) {
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int len = 0;
            EVP_DigestFinal_ex(ctx[i], out, &len);
            d[i] = QByteArray(reinterpret_cast<char *>(out), static_cast<qsizetype>(len));
            EVP_MD_CTX_free(ctx[i]);
        }
        d[3] = QByteArray(24, '\0');
        tiger.FinishHash(d[3].data());
        d[4] = QByteArray(32, '\0');
        haval.FinishHash(d[4].data());
        expected = {QStringLiteral("Dateiname : big"), "MD5   : " + d[0].toHex(), "SHA1  : " + d[1].toHex().toUpper(),
                    "Tiger : " + d[3].toHex().toUpper(), "Haval : " + d[4].toHex().toUpper(),
                    "SHA256: " + d[2].toHex().toUpper()};
    });
    const CommandResult run = digestCommand({path});
    reference.join();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, expected.join('\n') + '\n');
}

class SheetCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)));
        file = dir.filePath("praxis.db");
        writeFile(file, "Datenbestand vom Montag");
        sheet = file + "____.txt";
        // The sheet exactly as the window writes it.
        TForm1 form;
        desktop.files.enqueue(file);
        QTest::mouseClick(form.Bt_Dateiwahl, Qt::LeftButton);
        sheetDigests = {form.Ed_Md5->text(), form.Ed_SHA1->text(), form.Ed_Tiger->text(), form.Ed_Haval->text(),
                        form.Ed_SHA256->text()};
        QTest::mouseClick(form.Bt_Ausdruck_vorbereiten, Qt::LeftButton);
        desktop.answers.enqueue(false);
        QTest::mouseClick(form.Bt_Druckdatei, Qt::LeftButton);
        ASSERT_TRUE(QFile::exists(sheet));
        ASSERT_TRUE(readAll(sheet).contains("\r\n"));
    }
    void TearDown() override { Clock::setFixed({}); }

    QTemporaryDir dir;
    FakeDesktop desktop;
    QString file;
    QString sheet;
    QStringList sheetDigests; // in the sheet's order
};

TEST_F(SheetCheck, UnchangedFileVerifies)
{
    for (const char *option : {"--check", "-c"}) {
        const CommandResult run = digestCommand({QLatin1String(option), sheet});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out.count(QStringLiteral("stimmt überein")), 5);
        EXPECT_TRUE(run.out.contains(QStringLiteral("Dateiname  : praxis.db")));
        EXPECT_TRUE(run.out.contains(QStringLiteral("Erstellt am: 14.12.2026 09:05:03")));
        EXPECT_TRUE(run.out.endsWith(QStringLiteral("Ergebnis: Die Datei ist unverändert.\n")));
    }
}

TEST_F(SheetCheck, OneChangedByteFails)
{
    QByteArray data = readAll(file);
    data[3] = static_cast<char>(data[3] ^ 1);
    writeFile(file, data);
    const CommandResult run = digestCommand({QStringLiteral("--check"), sheet});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.count(QStringLiteral("ABWEICHUNG")), 5);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Die Datei stimmt NICHT mit dem Beleg überein!")));
}

// An empty digest line (an unreadable file when the sheet was made) never
// counts as a match.
TEST_F(SheetCheck, EmptyDigestOnTheSheetIsNoMatch)
{
    QByteArray text = readAll(sheet);
    const qsizetype at = text.indexOf("    Tiger : \r\n    ") + 18;
    text.remove(at, 48);
    writeFile(sheet, text);
    const CommandResult run = digestCommand({QStringLiteral("--check"), sheet});
    EXPECT_EQ(run.status, 1);
    const auto row = [&](const char *label, int i, const char *verdict) {
        const QString onSheet = i == 2 ? QString() : sheetDigests[i];
        return QLatin1String(label) + "Beleg: " + onSheet + "\n        Datei: " + sheetDigests[i] + "\n        "
            + QString::fromUtf8(verdict) + "\n";
    };
    EXPECT_EQ(run.out, "Beleg      : " + sheet + "\nDatei      : " + file
                           + "\nDateiname  : praxis.db\nErstellt am: 14.12.2026 09:05:03\n\n"
                           + row("MD5   : ", 0, "stimmt überein") + row("SHA1  : ", 1, "stimmt überein")
                           + row("Tiger : ", 2, "FEHLT auf dem Beleg, kann nicht bestätigt werden")
                           + row("Haval : ", 3, "stimmt überein") + row("SHA256: ", 4, "stimmt überein")
                           + "\nErgebnis: Die Datei stimmt NICHT mit dem Beleg überein!\n");
}

TEST_F(SheetCheck, UnusableSheetOrMissingFileGivesStatusTwo)
{
    const QByteArray good = readAll(sheet);
    const qsizetype sha1At = good.indexOf("    SHA1  : \r\n    ") + 18;
    const auto withByte = [&](qsizetype at, char c) {
        QByteArray text = good;
        text[at] = c;
        return text;
    };
    // The refusal names the sheet and gives the reason.
    const struct
    {
        const char *name;
        QByteArray text;
        const char *reason;
    } damaged[] = {
        {"empty", QByteArray(), "Die Zeile mit dem Dateinamen fehlt."},
        {"cut after the SHA-1 label", good.left(good.indexOf("    SHA1  : ") + 12), "bevor alle fünf Prüfsummen"},
        {"digest not hex", withByte(sha1At, 'Z'), "„SHA1“ darf nur Ziffern"},
        {"digest in the wrong case", withByte(sha1At, good[sha1At] >= 'A' ? char(good[sha1At] + 32) : 'a'),
         "„SHA1“ darf nur Ziffern"},
        {"digest too short", QByteArray(good).remove(sha1At, 1), "„SHA1“ hat 39 statt 40 Stellen."},
        {"random bytes", QByteArray("\x00\xff\xfe\x80\r\r\n\n    Dateiname : \xc3", 16), "Die Zeile mit dem Dateinamen fehlt."},
    };
    for (const auto &row : damaged) {
        SCOPED_TRACE(row.name);
        writeFile(sheet, row.text);
        const CommandResult run = digestCommand({QStringLiteral("--check"), sheet});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains("„" + sheet + "“ ist kein von Belegwerk erstellter Beleg.")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(row.reason))) << run.err.toStdString();
    }

    writeFile(sheet, good);
    const QString copied = dir.filePath("copy.txt"); // not named like a print file
    writeFile(copied, good);
    EXPECT_EQ(digestCommand({QStringLiteral("--check"), copied}).status, 2);
    EXPECT_EQ(digestCommand({QStringLiteral("--check"), dir.filePath("none____.txt")}).status, 2);

    ASSERT_TRUE(QFile::rename(file, file + "__20261214_09_05_03"));
    const CommandResult renamed = digestCommand({QStringLiteral("--check"), sheet});
    EXPECT_EQ(renamed.status, 2);
    EXPECT_TRUE(renamed.err.contains(file));
}

// The names of sheet and file and the sheet's own lines reach the terminal
// escaped, each line marked with a backslash.
TEST_F(SheetCheck, NamesAndLinesAreEscapedOnTheTerminal)
{
    const QString odd = dir.filePath(QStringLiteral("zwei\nDatei.db"));
    writeFile(odd, readAll(file));
    writeFile(odd + "____.txt", readAll(sheet)
                                    .replace("Dateiname : praxis.db", "Dateiname : rot\x1b[31m")
                                    .replace("14.12.2026 09:05:03", "\x1b[2J\xc2\x9b"));
    const CommandResult run = digestCommand({QStringLiteral("--check"), odd + "____.txt"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QString shown = dir.path() + QStringLiteral("/zwei\\nDatei.db");
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("\\Beleg      : ") + shown + QStringLiteral("____.txt\n")
                                   + QStringLiteral("\\Datei      : ") + shown + QStringLiteral("\n")
                                   + QStringLiteral("\\Dateiname  : rot\\x1b[31m\n")
                                   + QStringLiteral("\\Erstellt am: \\x1b[2J\\x9b\n\n")))
        << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(QLatin1Char('\x1b')));
    EXPECT_FALSE(run.out.contains(QChar(0x9b)));
    EXPECT_EQ(run.out.count(QStringLiteral("stimmt überein")), 5);
}

// A sheet that is not a regular file is refused at once: a FIFO without a
// writer would otherwise hold the check for ever.
TEST_F(SheetCheck, SheetThatIsNotARegularFileIsRefused)
{
    const QString fifo = dir.filePath("fifo____.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder____.txt");
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString &path : {fifo, folder, QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(path.toStdString());
        const CommandResult run = digestCommand({QStringLiteral("--check"), path});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("kann nicht gelesen werden"))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// A name that is not UTF-8 reaches the file system as the bytes the command
// line gave: the file is hashed, its sheet checked, and the output names it
// by those bytes.
TEST_F(SheetCheck, NameThatIsNotUtf8KeepsItsBytes)
{
    const QByteArray folder = QFile::encodeName(dir.path()) + '/';
    const QByteArray bad = "bad\xff.db";
    writeRaw(folder + bad, readAll(file));
    writeRaw(folder + bad + "____.txt", readAll(sheet));

    const RawResult digests = digestCommandByGlob(dir.path(), QStringLiteral("bad*.db"));
    EXPECT_EQ(digests.status, 0) << digests.err.toStdString();
    const CommandResult reference = digestCommand({file});
    EXPECT_EQ(digests.out, "Dateiname : " + bad + reference.out.toUtf8().mid(reference.out.indexOf('\n')));

    const RawResult check = digestCommandByGlob(dir.path(), QStringLiteral("--check bad*____.txt"));
    EXPECT_EQ(check.status, 0) << check.err.toStdString();
    EXPECT_TRUE(check.out.startsWith("Beleg      : " + bad + "____.txt\nDatei      : " + bad + "\n"));
    EXPECT_EQ(check.out.count("stimmt überein"), 5);

    writeRaw(folder + bad, "changed");
    const RawResult changed = digestCommandByGlob(dir.path(), QStringLiteral("--check bad*____.txt"));
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(changed.out.count("ABWEICHUNG"), 5);

    // QTemporaryDir lists names as text and could not remove these.
    ::unlink((folder + bad).constData());
    ::unlink((folder + bad + "____.txt").constData());
}

} // namespace
