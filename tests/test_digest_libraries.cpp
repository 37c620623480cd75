// What belegwerk-digest loads: a run that reads no scan and writes no PDF
// loads no Qt Gui (and with it no D-Bus, fonts or X libraries), no QR code
// library and no PDF library, as the dynamic loader itself reports
// (LD_DEBUG=files names every object it loads, those opened later
// included). --pdf hands over to belegwerk-pdf, which loads them; where
// that program is missing, the user reads why in German.
#include "digest/engine/FileDigests.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "sheet/Sheet.h"
#include "support/SheetBytes.h"
#include "support/SheetDigests.h"
#include "support/TestFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Finished
{
    int status = -1;
    QString out;
    QString err;
};

Finished run(const QString &program, const QStringList &args, bool showLoads = false)
{
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (showLoads)
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    p.setProcessEnvironment(environment);
    p.start(program, args);
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The libraries that only a scan or a page needs.
const QStringList PageLibraries = {QStringLiteral("libQt6Gui"),   QStringLiteral("libQt6DBus"),
                                   QStringLiteral("libZXing"),    QStringLiteral("libpoppler"),
                                   QStringLiteral("libtesseract"), QStringLiteral("libfontconfig"),
                                   QStringLiteral("libX11")};

QStringList loadedOf(const QString &loaderReport)
{
    QStringList found;
    for (const QString &library : PageLibraries)
        if (loaderReport.contains(QStringLiteral("file=") + library))
            found << library;
    return found;
}

// A file and its saved sheet, as the window makes them.
class DigestLibraries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath(QStringLiteral("ordner")));
        writeFile(file, "Datenbestand vom Montag");
        writeFile(dir.filePath(QStringLiteral("ordner/a.txt")), "a");
        const DigestOutcome digests = sheetDigestsOf(QFile::encodeName(file));
        ASSERT_EQ(digests.status, DigestStatus::Ok);
        writeFile(sheet, Sheet::compose(QStringLiteral("praxis.db"), QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)),
                                        Sheet::textsOf(digests.digests), QString::fromUtf8(SheetBytes::Top.chopped(1)),
                                        QString::fromUtf8(SheetBytes::Bottom.chopped(1))));
    }

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("praxis.db"));
    const QString sheet = Sheet::printPath(file);
};

TEST_F(DigestLibraries, OnlyAPageLoadsThePageLibraries)
{
    const struct
    {
        const char *name;
        QStringList args;
        bool pageLibraries;
    } rows[] = {
        {"five digests of a file", {file}, false},
        {"check of a saved sheet", {QStringLiteral("--check"), sheet}, false},
        {"manifest of a folder", {QStringLiteral("--ordner"), dir.filePath(QStringLiteral("ordner"))}, false},
        {"help", {QStringLiteral("--help")}, false},
        {"PDF of the sheet's page", {QStringLiteral("--pdf"), sheet}, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const Finished result = run(QStringLiteral(DIGEST_COMMAND), row.args, true);
        EXPECT_EQ(result.status, 0) << result.out.toStdString();
        const QStringList loaded = loadedOf(result.err);
        if (row.pageLibraries) {
            EXPECT_TRUE(loaded.contains(QStringLiteral("libQt6Gui")) && loaded.contains(QStringLiteral("libZXing")))
                << loaded.join(' ').toStdString();
            EXPECT_TRUE(QFile::exists(sheet.chopped(4) + QStringLiteral(".pdf")));
        } else {
            EXPECT_TRUE(loaded.isEmpty()) << loaded.join(' ').toStdString();
        }
    }
}

// A belegwerk-digest without its lib/belegwerk/ beside it: --pdf says that
// the program that makes PDFs is missing, writes nothing and ends with 2.
TEST_F(DigestLibraries, MissingPdfMakerIsNamedInGerman)
{
    QDir().mkpath(dir.filePath(QStringLiteral("bin")));
    const QString lone = dir.filePath(QStringLiteral("bin/belegwerk-digest"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DIGEST_COMMAND), lone));
    const QString maker = dir.filePath(QStringLiteral("bin/../lib/belegwerk/belegwerk-pdf"));
    const Finished result = run(lone, {QStringLiteral("--pdf"), sheet});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.startsWith(
        QStringLiteral("belegwerk-digest: Das Programm, das PDFs erzeugt („%1“), fehlt oder lässt sich nicht starten (")
            .arg(maker)))
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("Bitte installieren Sie Belegwerk vollständig.")));
    EXPECT_FALSE(QFile::exists(sheet.chopped(4) + QStringLiteral(".pdf")));
    // The other modes do without it.
    EXPECT_EQ(run(lone, {file}).status, 0);
}

} // namespace
