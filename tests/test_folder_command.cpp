// belegwerk-digest with folders, as a user runs it: --ordner saves the
// manifest beside the folder and prints its five digests, never over an
// earlier one; --check of the manifest's sheet prints one line per file that
// differs, escaped, the counts, and ends 0, 1 or 2.
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "manifest/ManifestFormat.h"
#include "sheet/Sheet.h"
#include "support/NoPermissionOverride.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct CommandResult
{
    int status;
    QByteArray out;
    QString err;
};

CommandResult digestCommand(const QStringList &args, bool asAUser = false)
{
    QProcess p;
    if (asAUser)
        p.setChildProcessModifier(NoPermissionOverride::dropInChild);
    p.start(QStringLiteral(DIGEST_COMMAND), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

class FolderCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.filePath(QStringLiteral("Praxis Sicherung"));
        manifest = folder + QStringLiteral("____manifest.sha256");
        ASSERT_TRUE(QDir().mkpath(folder + "/Briefe"));
        writeFile(folder + "/daten.db", "Datenbestand");
        writeFile(folder + "/Briefe/an Herrn B.txt", "Sehr geehrter Herr B.");
        writeFile(folder + QStringLiteral("/zeile\neins"), "erste Zeile");
    }

    // The sheet of the saved manifest, as the main window would save it.
    QString sheetOfManifest() { return sheetOf(manifest); }
    QString sheetOf(const QString &list)
    {
        const DigestOutcome read = digestFile(list, {&sha1, &sha256, &tiger, &haval});
        EXPECT_EQ(read.status, DigestStatus::Ok);
        const QString sheet = list + "____.txt";
        writeFile(sheet, Sheet::compose(QFileInfo(list).fileName(), QDateTime::currentDateTime(),
                                        Sheet::textsOf(read.digests), QStringLiteral("Kopf"), QStringLiteral("Fuß")));
        return sheet;
    }

    QTemporaryDir dir;
    QString folder;
    QString manifest;
    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
};

TEST_F(FolderCommand, SavesTheManifestOnceAndPrintsItsDigests)
{
    const CommandResult made = digestCommand({QStringLiteral("--ordner"), folder + "/"});
    EXPECT_EQ(made.status, 0) << made.err.toStdString();
    const QByteArray text = readAll(manifest);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.startsWith(QStringLiteral("# Prüfsummenliste von Belegwerk für den Ordner: Praxis Sicherung\n").toUtf8()));

    // Its digests, as belegwerk-digest prints them for the saved file.
    const CommandResult digests = digestCommand({manifest});
    EXPECT_EQ(made.out, digests.out);
    EXPECT_TRUE(made.out.startsWith("Dateiname : Praxis Sicherung____manifest.sha256\nMD5   : "));

    // sha256sum checks it in the folder without this program.
    QProcess sum;
    sum.setWorkingDirectory(folder);
    sum.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("--strict"), manifest});
    ASSERT_TRUE(sum.waitForFinished(60000));
    EXPECT_EQ(sum.exitCode(), 0) << sum.readAll().constData();

    // A second run never replaces it: the new list gets a date-stamped name
    // beside it, which is named.
    writeFile(folder + "/daten.db", "anderer Bestand");
    const CommandResult again = digestCommand({QStringLiteral("--ordner"), folder});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(readAll(manifest), text);
    const QStringList stamped = QDir(dir.path()).entryList({QStringLiteral("*____manifest.sha256__*")});
    ASSERT_EQ(stamped.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Praxis Sicherung____manifest\\.sha256__\\d{8}_\\d\\d_\\d\\d_\\d\\d$"))
                    .match(stamped[0])
                    .hasMatch())
        << stamped[0].toStdString();
    EXPECT_TRUE(again.out.startsWith(QStringLiteral("Liste gespeichert als: %1\n\nDateiname : %2\n")
                                         .arg(dir.filePath(stamped[0]), stamped[0])
                                         .toUtf8()))
        << again.out.constData();
    EXPECT_NE(readAll(dir.filePath(stamped[0])), text);
}

// Where the list cannot be saved is said before the folder is read, with
// the way out: --ausgabe saves it elsewhere (never over a file), and
// --ordner-pfad then names the folder for the check of its sheet.
TEST_F(FolderCommand, SavedElsewhereAndCheckedWithTheFolderNamed)
{
    ASSERT_TRUE(QDir().mkdir(manifest)); // a folder stands at the list's name
    const CommandResult refused = digestCommand({QStringLiteral("--ordner"), folder});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Der Ordner wurde nicht gelesen. Mit --ausgabe DATEI lässt sich ein "
                                                    "anderer Ort wählen.")))
        << refused.err.toStdString();

    const QString elsewhere = dir.filePath(QStringLiteral("anderswo/liste.sha256"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("anderswo"))));
    const CommandResult made =
        digestCommand({QStringLiteral("--ordner"), folder, QStringLiteral("--ausgabe"), elsewhere});
    EXPECT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.startsWith(QStringLiteral("Liste gespeichert als: %1\n").arg(elsewhere).toUtf8()));
    const QByteArray text = readAll(elsewhere);
    const CommandResult twice =
        digestCommand({QStringLiteral("--ordner"), folder, QStringLiteral("--ausgabe"), elsewhere});
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(readAll(elsewhere), text);

    // The folder is not beside that list: the manifest's rows, then why
    // there is no verdict, and how to name the folder.
    const QString sheet = sheetOf(elsewhere);
    CommandResult checked = digestCommand({QStringLiteral("--check"), sheet});
    EXPECT_EQ(checked.status, 2);
    EXPECT_TRUE(checked.out.contains(QStringLiteral("SHA256: Beleg: ").toUtf8())) << checked.out.constData();
    EXPECT_TRUE(checked.err.contains(QStringLiteral("Mit --ordner-pfad ORDNER lässt sich der Ordner nennen.")))
        << checked.err.toStdString();

    // Renamed and named: read where named, and the report names it.
    const QString moved = dir.filePath(QStringLiteral("Sicherung_alt"));
    ASSERT_TRUE(QDir().rename(folder, moved));
    checked = digestCommand({QStringLiteral("--check"), sheet, QStringLiteral("--ordner-pfad"), moved});
    EXPECT_EQ(checked.status, 0) << checked.out.constData() << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("\nOrdner     : %1\n").arg(moved).toUtf8())) << checked.out.constData();
    writeFile(moved + "/daten.db", "anders");
    checked = digestCommand({QStringLiteral("--check"), sheet, QStringLiteral("--ordner-pfad"), moved});
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(checked.out.contains("\n./daten.db: verändert\n")) << checked.out.constData();

    // A link in the folder's place beside the list is a finding, not followed.
    ASSERT_TRUE(QFile::link(moved, dir.filePath(QStringLiteral("anderswo/Praxis Sicherung"))));
    checked = digestCommand({QStringLiteral("--check"), sheet});
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(checked.out.contains(QStringLiteral("\n.: ist eine Verknüpfung (-> %1)\n").arg(moved).toUtf8()))
        << checked.out.constData();
}

// Several sheets: a difference is never hidden by a sheet that cannot be
// checked, whatever their order.
TEST_F(FolderCommand, SeveralSheetsDifferenceBeforeUncheckable)
{
    ASSERT_EQ(digestCommand({QStringLiteral("--ordner"), folder}).status, 0);
    const QString sheet = sheetOfManifest();
    writeFile(folder + "/daten.db", "anders");
    const QString broken = dir.filePath(QStringLiteral("kaputt____.txt"));
    writeFile(broken, "kein Beleg\n");
    const struct
    {
        const char *name;
        QStringList sheets;
        int status;
    } rows[] = {
        {"differing first", {sheet, broken}, 1},
        {"uncheckable first", {broken, sheet}, 1},
        {"uncheckable alone", {broken}, 2},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(digestCommand(QStringList{QStringLiteral("--check")} + row.sheets).status, row.status);
    }
}

TEST_F(FolderCommand, NoManifestWhenAFileCannotBeReadOrTheCallIsWrong)
{
    ASSERT_EQ(::chmod(QFile::encodeName(folder + "/daten.db").constData(), 0), 0);
    {
        const CommandResult unreadable = digestCommand({QStringLiteral("--ordner"), folder}, true);
        EXPECT_EQ(unreadable.status, 1);
        EXPECT_TRUE(unreadable.err.startsWith(
            QStringLiteral("belegwerk-digest: Die Datei „%1/daten.db“ kann nicht gelesen werden: Dafür fehlt die "
                           "Berechtigung. Es wurde keine Liste der Prüfsummen gespeichert.")
                .arg(folder)))
            << unreadable.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(manifest));
    }
    const struct
    {
        const char *name;
        QStringList args;
    } wrong[] = {
        {"no folder", {QStringLiteral("--ordner")}},
        {"two folders", {QStringLiteral("--ordner"), folder, folder}},
        {"with --check", {QStringLiteral("--check"), QStringLiteral("--ordner"), folder}},
        {"--ausgabe without --ordner", {QStringLiteral("--ausgabe"), folder + "x", folder}},
        {"--ordner-pfad with --ordner", {QStringLiteral("--ordner"), folder, QStringLiteral("--ordner-pfad"), folder}},
        {"--ordner-pfad with two sheets",
         {QStringLiteral("--check"), QStringLiteral("a____.txt"), QStringLiteral("b____.txt"),
          QStringLiteral("--ordner-pfad"), folder}},
    };
    for (const auto &call : wrong) {
        SCOPED_TRACE(call.name);
        const CommandResult result = digestCommand(call.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.err.contains(QStringLiteral("belegwerk-digest --ordner ORDNER")));
    }
}

// The check of a manifest's sheet: one line per file that differs, with
// the name escaped as sha256sum escapes it and every other control
// character as \xhh, the line then led by a backslash; then the counts and
// the verdict.
TEST_F(FolderCommand, CheckPrintsEachDifferingFileAndEndsWithTheVerdict)
{
    ASSERT_EQ(digestCommand({QStringLiteral("--ordner"), folder}).status, 0);
    const QString sheet = sheetOfManifest();

    CommandResult checked = digestCommand({QStringLiteral("--check"), sheet});
    EXPECT_EQ(checked.status, 0) << checked.out.constData() << checked.err.toStdString();
    EXPECT_TRUE(checked.out.contains(QStringLiteral("\nOrdner     : %1\n"
                                                    "3 Dateien in der Liste; verändert: 0, fehlen: 0, neu: 0, "
                                                    "nicht lesbar: 0\n\nErgebnis: Der Ordner ist unverändert.\n")
                                         .arg(folder)
                                         .toUtf8()))
        << checked.out.constData();

    writeFile(folder + "/Briefe/an Herrn B.txt", "Sehr geehrter Herr C.");
    QFile::remove(folder + QStringLiteral("/zeile\neins"));
    writeFile(folder + QStringLiteral("/neu\x1b[2J"), "neu");
    checked = digestCommand({QStringLiteral("--check"), sheet});
    EXPECT_EQ(checked.status, 1);
    // By kind first (verändert, fehlt, neu), then by name.
    EXPECT_TRUE(checked.out.contains(QStringLiteral("\n./Briefe/an Herrn B.txt: verändert\n"
                                                    "\\./zeile\\neins: fehlt\n"
                                                    "\\./neu\\x1b[2J: neu\n"
                                                    "3 Dateien in der Liste; verändert: 1, fehlen: 1, neu: 1, "
                                                    "nicht lesbar: 0\n\nErgebnis: Der Ordner stimmt NICHT mit dem "
                                                    "Beleg überein!\n")
                                         .toUtf8()))
        << checked.out.constData();
    EXPECT_FALSE(checked.out.contains('\x1b'));

    // A manifest changed since its sheet: its list is not used.
    writeFile(manifest, readAll(manifest) + "# angefügt\n");
    checked = digestCommand({QStringLiteral("--check"), sheet});
    EXPECT_EQ(checked.status, 1);
    EXPECT_TRUE(checked.out.contains(QStringLiteral("Die Liste der Prüfsummen wurde verändert.").toUtf8()));
    EXPECT_FALSE(checked.out.contains("Ordner     :"));
    EXPECT_TRUE(checked.out.endsWith(QStringLiteral("Ergebnis: Die Datei stimmt NICHT mit dem Beleg überein!\n").toUtf8()));

    // No folder beside the manifest: no verdict.
    QFile::remove(manifest);
    ASSERT_EQ(digestCommand({QStringLiteral("--ordner"), folder}).status, 0);
    const QString fresh = sheetOfManifest();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    checked = digestCommand({QStringLiteral("--check"), fresh});
    EXPECT_EQ(checked.status, 2);
    EXPECT_TRUE(checked.err.contains(QStringLiteral("wurde neben der Liste nicht gefunden.")));
}

} // namespace
