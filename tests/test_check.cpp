// The one check of a sheet against its file, without a window: the rules
// that give a verdict or none, the file looked for beside the sheet or asked
// for, and the time stamp beside the file that was read; and the same check
// from a scan, whose values come from its QR code.
#include "check/ExitStatus.h"
#include "check/SheetCheck.h"
#include "manifest/Manifest.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "sheet/Sheet.h"
#include "support/CodePictures.h"
#include "support/LocalTimeStampAuthority.h"
#include "support/NoPermissionOverride.h"
#include "support/SheetBytes.h"
#include "support/TestFiles.h"
#include "timestamp/EvidenceRecord.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace testpki;

namespace {

using Verdict = Sheet::Verdict;
using Overall = Check::Overall;


const QDateTime At(QDate(2026, 12, 14), QTime(8, 0, 0), Qt::UTC);

// The sheet of "Praxis ö.db" holding "abc", beside its file; the test CA is
// the only trusted one. The user, when asked, answers from chosen.
class CheckTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        caFile = dir.filePath("ca.pem");
        pki().ca.writePem(caFile);
        freshFolder();
    }

    // The sheet and its file, alone in a new folder.
    void freshFolder()
    {
        const QString folder = dir.filePath(QStringLiteral("case%1").arg(++folders));
        ASSERT_TRUE(QDir().mkdir(folder));
        file = folder + QStringLiteral("/Praxis ö.db");
        sheet = file + "____.txt";
        writeFile(file, "abc");
        writeFile(sheet, SheetBytes::Whole);
    }

    Check::Report check(const QString &sheetPath, bool canAsk = true, const QString &given = {})
    {
        Check::Callbacks callbacks;
        callbacks.read = [this](const QByteArray &path) {
            reads << QFile::decodeName(path);
            return digestFile(path, {&sha1, &sha256, &tiger, &haval});
        };
        if (canAsk)
            callbacks.chooseFile = [this](const Check::Report &sofar, const QByteArray &expected) {
                asked << QFile::decodeName(expected);
                EXPECT_TRUE(sofar.sheet.has_value());
                return QFile::encodeName(chosen);
            };
        if (canAsk)
            callbacks.comparePrinted = [this](const Check::Report &sofar) {
                ++comparisons;
                EXPECT_TRUE(sofar.sheet.has_value());
                EXPECT_TRUE(reads.isEmpty()); // asked before the file is read
                return printedSame;
            };
        callbacks.trust = {{caFile}, false};
        return Check::run({QFile::encodeName(sheetPath), QFile::encodeName(given)}, callbacks);
    }

    QTemporaryDir dir;
    int folders = 0;
    QString file;
    QString sheet;
    QString caFile;
    QString chosen; // the user's answer when asked for the file; empty: none
    QStringList asked;
    QStringList reads;
    // The user's answer when asked to compare the code's values with the
    // paper (the pictures of codes below have no printed text), and how often
    // that was asked.
    bool printedSame = true;
    int comparisons = 0;
    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
};

QByteArray sheetWith(const char *before, const char *after)
{
    return QByteArray(SheetBytes::Whole).replace(before, after);
}

const QList<Verdict> AllMatch(5, Verdict::Match);
const QList<Verdict> AllDiffer(5, Verdict::Mismatch);

// One table for the rules: what makes a verdict, what makes none, and which
// stamp changes it.
TEST_F(CheckTest, RulesOfTheVerdict)
{
    const QByteArray abc = sha256Of("abc");
    const struct Row
    {
        const char *name;
        std::function<void(CheckTest &)> prepare;
        bool canAsk;
        Overall overall;
        QList<Verdict> verdicts; // empty: no rows
        const char *reasonOrStamp; // a part of the reason when Failed; the stamp line's start otherwise ("" none)
    } rows[] = {
        {"unchanged", [](CheckTest &) {}, true, Overall::Unchanged, AllMatch, ""},
        {"one byte changed", [](CheckTest &t) { writeFile(t.file, "abd"); }, true, Overall::Differs, AllDiffer, ""},
        {"a byte added", [](CheckTest &t) { writeFile(t.file, "abc\n"); }, true, Overall::Differs, AllDiffer, ""},
        {"a digest missing on the sheet never confirms",
         [](CheckTest &t) {
             writeFile(t.sheet, sheetWith("\r\n    2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93\r\n", "\r\n    \r\n"));
         },
         true, Overall::Differs, {Verdict::Match, Verdict::Match, Verdict::Missing, Verdict::Match, Verdict::Match}, ""},
        {"the SHA-256 on the sheet differs in its last digit, the other four match",
         [](CheckTest &t) { writeFile(t.sheet, sheetWith("F20015AD\r\n", "F20015AE\r\n")); }, true, Overall::Differs,
         {Verdict::Match, Verdict::Match, Verdict::Match, Verdict::Match, Verdict::Mismatch}, ""},
        {"damaged sheet", [](CheckTest &t) { writeFile(t.sheet, sheetWith("A9993E36", "a9993e36")); }, true,
         Overall::Failed, {}, "ist kein von Belegwerk erstellter Beleg. Die Prüfsumme „SHA1“ darf nur Ziffern"},
        {"not a sheet", [](CheckTest &t) { writeFile(t.sheet, "Einkaufszettel\n"); }, true, Overall::Failed, {},
         "Die Zeile mit dem Dateinamen fehlt."},
        {"sheet missing", [](CheckTest &t) { QFile::remove(t.sheet); }, true, Overall::Failed, {},
         "kann nicht gelesen werden (nicht vorhanden"},
        {"sheet a FIFO",
         [](CheckTest &t) {
             QFile::remove(t.sheet);
             ASSERT_EQ(::mkfifo(QFile::encodeName(t.sheet).constData(), 0600), 0);
         },
         true, Overall::Failed, {}, "keine reguläre Datei"},
        {"file missing and none chosen", [](CheckTest &t) { QFile::remove(t.file); }, true, Overall::Failed, {},
         "nicht gefunden, und es wurde keine andere gewählt."},
        {"file missing and no one to ask", [](CheckTest &t) { QFile::remove(t.file); }, false, Overall::Failed, {},
         "kann nicht geöffnet werden"},
        {"file a folder",
         [](CheckTest &t) {
             QFile::remove(t.file);
             ASSERT_TRUE(QDir().mkdir(t.file));
         },
         true, Overall::Failed, {}, "kann nicht geöffnet werden"},
        {"valid stamp", [&](CheckTest &t) { writeFile(t.file + "____.tsr", pki().tsa.stamp(abc, At)); }, true,
         Overall::Unchanged, AllMatch, "Zeitstempel: gültig, "},
        {"stamp of another file makes an unchanged file differ",
         [&](CheckTest &t) { writeFile(t.file + "____.tsr", pki().tsa.stamp(sha256Of("anderer Inhalt"), At)); }, true,
         Overall::Differs, AllMatch, "Zeitstempel: UNGÜLTIG ("},
        {"stamp of an untrusted authority leaves the verdict",
         [&](CheckTest &t) { writeFile(t.file + "____.tsr", pki().foreign.stamp(abc, At)); }, true,
         Overall::Unchanged, AllMatch, "Zeitstempel: nicht prüfbar ("},
        {"not a stamp at all", [](CheckTest &t) { writeFile(t.file + "____.tsr", "Einkaufszettel"); }, true,
         Overall::Unchanged, AllMatch, "Zeitstempel: nicht prüfbar ("},
        {"record beside the file checked in place of its stamp",
         [&](CheckTest &t) {
             writeFile(t.file + "____.ers", TimeStamp::encodeRecord(*TimeStamp::recordFromStamp(pki().tsa.stamp(abc, At))));
             writeFile(t.file + "____.tsr", pki().tsa.stamp(sha256Of("anderer Inhalt"), At));
         },
         true, Overall::Unchanged, AllMatch, "Zeitstempel: gültig, gesichert seit "},
        {"record of another file makes an unchanged file differ",
         [&](CheckTest &t) {
             writeFile(t.file + "____.ers",
                       TimeStamp::encodeRecord(*TimeStamp::recordFromStamp(pki().tsa.stamp(sha256Of("anderer Inhalt"), At))));
         },
         true, Overall::Differs, AllMatch, "Zeitstempel: UNGÜLTIG (im 1. Archivzeitstempel der 1. Kette"},
        {"damaged record is refused, not passed over",
         [](CheckTest &t) { writeFile(t.file + "____.ers", "Einkaufszettel"); }, true, Overall::Differs, AllMatch,
         "Zeitstempel: UNGÜLTIG (der Nachweis ist beschädigt: "},
        {"file changed, its old stamp",
         [&](CheckTest &t) {
             writeFile(t.file, "abd");
             writeFile(t.file + "____.tsr", pki().tsa.stamp(abc, At));
         },
         true, Overall::Differs, AllDiffer, "Zeitstempel: UNGÜLTIG ("},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        freshFolder();
        row.prepare(*this);

        const Check::Report report = check(sheet, row.canAsk);
        EXPECT_EQ(report.overall, row.overall);
        const QString detail = QString::fromUtf8(row.reasonOrStamp);
        if (row.overall == Overall::Failed) {
            EXPECT_TRUE(report.reason.contains(detail)) << report.reason.toStdString();
            EXPECT_FALSE(report.rows.has_value());
            EXPECT_TRUE(report.outcomeText().isEmpty());
            continue;
        }
        ASSERT_TRUE(report.rows.has_value());
        QList<Verdict> verdicts;
        for (const Sheet::RowCheck &check : report.rows->rows)
            verdicts << check.verdict;
        EXPECT_EQ(verdicts, row.verdicts);
        EXPECT_EQ(report.stamp.has_value(), !detail.isEmpty());
        if (report.stamp) {
            EXPECT_TRUE(report.stamp->line().startsWith(detail)) << report.stamp->line().toStdString();
        }
        const bool stampInvalid = report.stamp && report.stamp->state == TimeStamp::Verdict::Invalid;
        EXPECT_EQ(report.outcomeText(), report.rows->unchanged && stampInvalid ? TimeStamp::UnchangedButStampInvalid
                                                                                : Sheet::outcomeText(report.rows->unchanged));
        EXPECT_EQ(report.sheet->name, QStringLiteral("Praxis ö.db"));
        EXPECT_EQ(report.sheet->stamp, QStringLiteral("14.12.2026 09:05:03"));
        EXPECT_EQ(QFile::decodeName(report.file), file);
        EXPECT_EQ(report.fileSize, quint64(QFileInfo(file).size()));
    }
}

// A file moved away is asked for (where the sheet expected it), and the one
// chosen is read. Its own stamp is the one checked; a stamp left where the
// sheet expected the file counts when the chosen file has none.
TEST_F(CheckTest, FileChosenByHandAndItsStamp)
{
    const QString renamed = file + "__20261214_09_05_03";
    ASSERT_TRUE(QFile::rename(file, renamed));
    chosen = renamed;
    writeFile(renamed + "____.tsr", pki().tsa.stamp(sha256Of("abc"), At));
    writeFile(file + "____.tsr", pki().tsa.stamp(sha256Of("anderer Inhalt"), At));

    Check::Report report = check(sheet);
    EXPECT_EQ(asked, QStringList{file});
    EXPECT_EQ(reads, QStringList{renamed});
    EXPECT_EQ(report.overall, Overall::Unchanged);
    ASSERT_TRUE(report.stamp.has_value());
    EXPECT_EQ(report.stamp->state, TimeStamp::Verdict::Valid);

    QFile::remove(renamed + "____.tsr");
    report = check(sheet);
    ASSERT_TRUE(report.stamp.has_value());
    EXPECT_EQ(report.stamp->state, TimeStamp::Verdict::Invalid);
    EXPECT_EQ(report.overall, Overall::Differs);

    // A sheet whose own name lost the suffix: the file cannot be told from
    // its name; it is asked for with no place expected, or, where no one
    // can be asked, the sheet is refused.
    const QString copy = QFileInfo(sheet).absolutePath() + QStringLiteral("/Beleg Kopie.txt");
    ASSERT_TRUE(QFile::copy(sheet, copy));
    asked.clear();
    report = check(copy);
    EXPECT_EQ(asked, QStringList{QString()});
    EXPECT_EQ(report.overall, Overall::Unchanged);
    report = check(copy, false);
    EXPECT_EQ(report.overall, Overall::Failed);
    EXPECT_TRUE(report.reason.contains(QStringLiteral("Der Name einer Druckdatei endet auf „____.txt“.")));
}

// A sheet whose trailing blanks were trimmed checks its file as before;
// where the file is missing, the reason says that a name may have lost a
// final blank.
TEST_F(CheckTest, TrimmedSheetChecksItsFile)
{
    QByteArray trimmed = SheetBytes::Whole;
    while (trimmed.contains(" \r\n"))
        trimmed.replace(" \r\n", "\r\n");
    writeFile(sheet, trimmed);
    Check::Report report = check(sheet, false);
    EXPECT_EQ(report.overall, Overall::Unchanged);

    QFile::remove(file);
    report = check(sheet, false);
    EXPECT_EQ(report.overall, Overall::Failed);
    EXPECT_TRUE(report.reason.endsWith(Sheet::trimmedNameText())) << report.reason.toStdString();
    writeFile(sheet, SheetBytes::Whole);
    report = check(sheet, false);
    EXPECT_FALSE(report.reason.contains(Sheet::trimmedNameText())) << report.reason.toStdString();
}

// The sheet of a folder's manifest: the manifest is checked as any file,
// then, when it matches, every file of its folder.
class ManifestCheckTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        freshFolder();
    }

    // The folder and its manifest with the manifest's sheet beside them,
    // alone in a new place.
    void freshFolder()
    {
        place = dir.filePath(QStringLiteral("case%1").arg(++places));
        folder = place + QStringLiteral("/Praxis Sicherung");
        ASSERT_TRUE(QDir().mkpath(folder + "/Briefe"));
        writeFile(folder + "/daten.db", "Datenbestand");
        writeFile(folder + "/Briefe/an Herrn B.txt", "Sehr geehrter Herr B.");
        writeFile(folder + "/Briefe/an Frau C.txt", "Sehr geehrte Frau C.");
        const Manifest::Built built = Manifest::build(QFile::encodeName(folder));
        ASSERT_TRUE(built.ok()) << built.failure.toStdString();
        manifest = QFile::decodeName(built.path);
        writeFile(manifest, built.text);
        const DigestOutcome read = digestFile(manifest, {&sha1, &sha256, &tiger, &haval});
        ASSERT_EQ(read.status, DigestStatus::Ok);
        sheet = manifest + "____.txt";
        writeFile(sheet, Sheet::compose(QFileInfo(manifest).fileName(), At, Sheet::textsOf(read.digests),
                                        QStringLiteral("Kopf"), QStringLiteral("Fuß")));
    }

    Check::Report check(const QString &sheetPath)
    {
        Check::Callbacks callbacks;
        callbacks.read = [this](const QByteArray &path) { return digestFile(path, {&sha1, &sha256, &tiger, &haval}); };
        callbacks.checkFolder = [this](const Manifest::Listing &listing, const QByteArray &path) {
            folderChecks << QFile::decodeName(path);
            return Manifest::verify(listing, path);
        };
        return Check::run({QFile::encodeName(sheetPath)}, callbacks);
    }

    QTemporaryDir dir;
    int places = 0;
    QString place;
    QString folder;
    QString manifest;
    QString sheet;
    QStringList folderChecks;
    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
};

using Finding = Manifest::Finding;
using Findings = QList<QPair<Finding, QByteArray>>;

// One table for a manifest's sheet: the verdict on the folder, the files
// found different, and a manifest changed since its sheet was made.
TEST_F(ManifestCheckTest, FolderCheckedFileByFile)
{
    const struct Row
    {
        const char *name;
        std::function<void(ManifestCheckTest &)> change;
        Overall overall;
        bool folderChecked;
        Findings findings;
        const char *outcome; // or a part of the reason when Failed
    } rows[] = {
        {"unchanged", [](ManifestCheckTest &) {}, Overall::Unchanged, true, {}, "Der Ordner ist unverändert."},
        {"one byte changed", [](ManifestCheckTest &t) { writeFile(t.folder + "/Briefe/an Frau C.txt", "Sehr geehrte Frau D."); },
         Overall::Differs, true, {{Finding::Changed, "Briefe/an Frau C.txt"}},
         "Der Ordner stimmt NICHT mit dem Beleg überein!"},
        {"one file missing", [](ManifestCheckTest &t) { QFile::remove(t.folder + "/daten.db"); }, Overall::Differs, true,
         {{Finding::Missing, "daten.db"}}, "Der Ordner stimmt NICHT mit dem Beleg überein!"},
        {"one file new", [](ManifestCheckTest &t) { writeFile(t.folder + "/Briefe/an Frau E.txt", "neu"); },
         Overall::Differs, true, {{Finding::New, "Briefe/an Frau E.txt"}}, "Der Ordner stimmt NICHT mit dem Beleg überein!"},
        {"a file unreadable", [](ManifestCheckTest &t) { ::chmod(QFile::encodeName(t.folder + "/daten.db").constData(), 0); },
         Overall::Differs, true, {{Finding::Unreadable, "daten.db"}}, "Der Ordner stimmt NICHT mit dem Beleg überein!"},
        {"a file now a link to a copy",
         [](ManifestCheckTest &t) {
             QFile::rename(t.folder + "/daten.db", t.place + "/daten.db");
             QFile::link(t.place + "/daten.db", t.folder + "/daten.db");
         },
         Overall::Differs, true, {{Finding::IsLink, "daten.db"}}, "Der Ordner stimmt NICHT mit dem Beleg überein!"},
        {"the manifest edited: its list is not trusted",
         [](ManifestCheckTest &t) {
             QByteArray text = readAll(t.manifest);
             const qsizetype at = text.lastIndexOf("  ./") - 1;
             text[at] = text[at] == '0' ? '1' : '0';
             writeFile(t.manifest, text);
             QFile::remove(t.folder + "/daten.db");
         },
         Overall::Differs, false, {}, "Die Datei stimmt NICHT mit dem Beleg überein!"},
        {"manifest and sheet renamed with a date stamp",
         [](ManifestCheckTest &t) {
             const QString renamed = t.manifest + "__20261214_09_05_03";
             QFile::rename(t.manifest, renamed);
             QFile::rename(t.sheet, renamed + "____.txt");
             t.sheet = renamed + "____.txt";
         },
         Overall::Unchanged, true, {}, "Der Ordner ist unverändert."},
        {"the folder gone",
         [](ManifestCheckTest &t) { QDir(t.folder).removeRecursively(); },
         Overall::Failed, false, {}, "Der Ordner „{}“, dessen Dateien die Liste nennt, wurde neben der Liste nicht gefunden."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        freshFolder();
        folderChecks.clear();
        row.change(*this);

        NoPermissionOverride asAUser;
        const Check::Report report = check(sheet);
        EXPECT_EQ(report.overall, row.overall);
        EXPECT_TRUE(report.manifest);
        ASSERT_TRUE(report.rows.has_value());
        EXPECT_EQ(report.folder.has_value(), row.folderChecked);
        EXPECT_EQ(folderChecks, row.folderChecked ? QStringList{folder} : QStringList{});
        EXPECT_EQ(report.manifestNotTrusted(), !report.rows->unchanged);
        const QString expected = QString::fromUtf8(row.outcome).replace(QStringLiteral("{}"), folder);
        if (row.overall == Overall::Failed) {
            EXPECT_EQ(report.reason, expected);
            continue;
        }
        EXPECT_EQ(report.outcomeText(), expected);
        if (!report.folder)
            continue;
        Findings findings;
        for (const Manifest::FileFinding &f : report.folder->findings)
            findings << qMakePair(f.finding, f.path);
        EXPECT_EQ(findings, row.findings);
        EXPECT_EQ(report.folder->listed, 3u);
    }
}

// A folder that is not beside its manifest under its name, or a link in its
// place: the folder the user chooses or the caller names is read (and named
// in the report); without one, the digest rows of the manifest still stand,
// and a link there is a finding, never followed.
TEST_F(ManifestCheckTest, MovedFolderCheckedWhereChosen)
{
    const struct Row
    {
        const char *name;
        bool link;     // a link to the moved folder in its place
        bool choose;   // the user chooses the moved folder
        bool name_it;  // the caller names it (the command's --ordner-pfad)
        Overall overall;
        bool readMoved; // the moved folder was read
        Findings findings;
    } rows[] = {
        {"renamed, chosen", false, true, false, Overall::Unchanged, true, {}},
        {"renamed, named", false, false, true, Overall::Unchanged, true, {}},
        {"renamed, nothing chosen", false, false, false, Overall::Failed, false, {}},
        {"a link in its place", true, false, false, Overall::Differs, false, {{Finding::IsLink, ""}}},
        {"a link in its place, the folder chosen", true, true, false, Overall::Unchanged, true, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        freshFolder();
        folderChecks.clear();
        const QString moved = place + QStringLiteral("/Sicherung_alt");
        ASSERT_TRUE(QDir().rename(folder, moved));
        if (row.link) {
            ASSERT_TRUE(QFile::link(moved, folder));
        }

        QStringList asked;
        Check::Callbacks callbacks;
        callbacks.read = [this](const QByteArray &path) { return digestFile(path, {&sha1, &sha256, &tiger, &haval}); };
        callbacks.checkFolder = [this](const Manifest::Listing &listing, const QByteArray &path) {
            folderChecks << QFile::decodeName(path);
            return Manifest::verify(listing, path);
        };
        callbacks.chooseFolder = [&](const Check::Report &sofar, const QByteArray &expected) {
            EXPECT_TRUE(sofar.rows.has_value());
            asked << QFile::decodeName(expected);
            return row.choose ? QFile::encodeName(moved) : QByteArray();
        };
        Check::Source source{QFile::encodeName(sheet)};
        if (row.name_it)
            source.folder = QFile::encodeName(moved);
        const Check::Report report = Check::run(source, callbacks);
        EXPECT_EQ(report.overall, row.overall);
        EXPECT_EQ(asked, row.name_it ? QStringList{} : QStringList{folder});
        // The manifest's own rows, whether or not its folder was found.
        ASSERT_TRUE(report.rows.has_value());
        EXPECT_TRUE(report.rows->unchanged);
        EXPECT_EQ(folderChecks, row.readMoved ? QStringList{moved} : QStringList{});
        if (row.overall == Overall::Failed) {
            EXPECT_EQ(report.reason, QStringLiteral("Der Ordner „%1“, dessen Dateien die Liste nennt, wurde neben der "
                                                    "Liste nicht gefunden.")
                                         .arg(folder));
            continue;
        }
        ASSERT_TRUE(report.folder.has_value());
        EXPECT_EQ(QFile::decodeName(report.folder->folder), row.readMoved ? moved : folder);
        Findings findings;
        for (const Manifest::FileFinding &f : report.folder->findings)
            findings << qMakePair(f.finding, f.path);
        EXPECT_EQ(findings, row.findings);
    }
}

// A manifest swapped after its digests were read (a read that lets another
// list take its place): the list used is never one other than the bytes just
// compared with the sheet, so the swapped one is refused and no file of the
// folder is checked against it.
TEST_F(ManifestCheckTest, ListSwappedAfterItsReadIsNotUsed)
{
    QFile::remove(folder + "/daten.db"); // the swapped list leaves this out
    const Manifest::Built other = Manifest::build(QFile::encodeName(folder));
    ASSERT_TRUE(other.ok());
    writeFile(folder + "/daten.db", "Datenbestand");

    Check::Callbacks callbacks;
    callbacks.read = [&](const QByteArray &path) {
        const DigestOutcome read = digestFile(path, {&sha1, &sha256, &tiger, &haval});
        writeFile(QFile::decodeName(path), other.text);
        return read;
    };
    callbacks.checkFolder = [this](const Manifest::Listing &listing, const QByteArray &path) {
        folderChecks << QFile::decodeName(path);
        return Manifest::verify(listing, path);
    };
    const Check::Report report = Check::run({QFile::encodeName(sheet)}, callbacks);
    EXPECT_EQ(report.overall, Overall::Failed);
    ASSERT_TRUE(report.rows.has_value());
    EXPECT_TRUE(report.rows->unchanged); // the bytes compared were the attested list
    EXPECT_FALSE(report.folder.has_value());
    EXPECT_TRUE(folderChecks.isEmpty());
    EXPECT_EQ(report.reason, Sheet::fileFailureText(DigestStatus::Changed, manifest));
}

// A file that is not a manifest is checked as before, whatever its name.
TEST_F(ManifestCheckTest, AFileNamedLikeAManifestIsNoManifest)
{
    writeFile(manifest, "kein Manifest\n");
    const DigestOutcome read = digestFile(manifest, {&sha1, &sha256, &tiger, &haval});
    writeFile(sheet, Sheet::compose(QFileInfo(manifest).fileName(), At, Sheet::textsOf(read.digests),
                                    QStringLiteral("Kopf"), QStringLiteral("Fuß")));
    const Check::Report report = check(sheet);
    EXPECT_EQ(report.overall, Overall::Unchanged);
    EXPECT_FALSE(report.manifest);
    EXPECT_FALSE(report.folder.has_value());
    EXPECT_TRUE(folderChecks.isEmpty());
    EXPECT_EQ(report.outcomeText(), QStringLiteral("Die Datei ist unverändert."));
}

} // namespace

namespace {

// The values of the sheet of "Praxis ö.db" holding "abc".
const QByteArray AbcCode = Sheet::codeText(*Sheet::parse(SheetBytes::Whole));

} // namespace

// The rules for a scan: the values come from its one code of ours, the file
// is looked for beside the scan under the name in the code, and every way
// the code can fail gives no verdict and says why. The pictures hold a code
// and no printed text: where someone can be asked, the user compares the
// values with the paper first (and finds them the same unless the row says
// otherwise); where no one can, an unchanged file is unchanged by the code
// only.
TEST_F(CheckTest, RulesOfACheckFromAScan)
{
    const QByteArray otherFile = QByteArray(AbcCode).replace("Praxis \xc3\xb6.db", "Anderes.db");
    const struct Row
    {
        const char *name;
        const char *scanName;
        QList<QByteArray> codes;
        std::function<void(CheckTest &, const QString &scan)> prepare;
        bool canAsk;
        Overall overall;
        const char *reason; // a part of it, when Failed
    } rows[] = {
        {"PNG beside the file", "scan.png", {AbcCode}, {}, true, Overall::Unchanged, ""},
        {"JPEG", "foto.jpg", {AbcCode}, {}, true, Overall::Unchanged, ""},
        {"TIFF", "scan.tif", {AbcCode}, {}, true, Overall::Unchanged, ""},
        {"a name that says nothing", "Beleg", {AbcCode}, {}, true, Overall::Unchanged, ""},
        {"one byte changed", "scan.png", {AbcCode}, [](CheckTest &t, const QString &) { writeFile(t.file, "abd"); },
         true, Overall::Differs, ""},
        {"the same code twice counts once", "scan.png", {AbcCode, AbcCode}, {}, true, Overall::Unchanged, ""},
        {"another file's sheet, none chosen", "scan.png", {otherFile}, {}, true, Overall::Failed,
         "nicht gefunden, und es wurde keine andere gewählt."},
        {"another file's sheet, no one to ask", "scan.png", {otherFile}, {}, false, Overall::Failed,
         "Die Datei „Anderes.db“, die der Code des Ausdrucks nennt, wurde im Ordner „%d“ neben dem Scan nicht "
         "gefunden."},
        {"no code", "leer.png", {}, {}, true, Overall::Failed, "Auf „%1“ wurde kein QR-Code gefunden."},
        {"two sheets' codes", "zwei.png", {AbcCode, otherFile}, {}, true, Overall::Failed,
         "Auf „%1“ wurden 2 verschiedene QR-Codes gefunden."},
        {"a code of another program", "scan.png", {"https://example.org/praxis"}, {}, true, Overall::Failed,
         "Der QR-Code auf „%1“ ist nicht der Code eines Belegs von Belegwerk."},
        {"a letterhead's code beside ours is ignored", "scan.png", {"https://example.org/praxis", AbcCode}, {}, true,
         Overall::Unchanged, ""},
        {"codes of others beside ours are ignored", "scan.png", {"DMS-Trennblatt 4711", AbcCode, "https://example.org/"},
         {}, true, Overall::Unchanged, ""},
        {"two sheets' codes beside a letterhead's", "zwei.png", {"https://example.org/praxis", AbcCode, otherFile}, {},
         true, Overall::Failed, "Auf „%1“ wurden 2 verschiedene QR-Codes gefunden."},
        {"only codes of others", "fremd.png", {"https://example.org/praxis", "DMS-Trennblatt 4711"}, {}, true,
         Overall::Failed, "Auf „%1“ wurden 2 QR-Codes gefunden, aber keiner ist der Code eines Belegs von Belegwerk."},
        {"a later version beside a letterhead's", "scan.png",
         {"https://example.org/praxis", QByteArray(AbcCode).replace("BELEG 1\n", "BELEG 2\n")}, {}, true,
         Overall::Failed, "stammt von einem Beleg der Fassung 2"},
        {"a later version", "scan.png", {QByteArray(AbcCode).replace("BELEG 1\n", "BELEG 2\n")}, {}, true,
         Overall::Failed, "stammt von einem Beleg der Fassung 2, die diese Version von Belegwerk nicht kennt (sie kennt "
                          "Fassung 1)."},
        {"ours, but damaged", "scan.png", {QByteArray(AbcCode).replace("A9993E36", "a9993e36")}, {}, true,
         Overall::Failed, "trägt die Kennung eines Belegs von Belegwerk, ist aber nicht wie einer aufgebaut. Die "
                          "Prüfsumme „SHA1“ darf nur Ziffern"},
        {"printed text unreadable, no one to ask", "scan.png", {AbcCode}, {}, false, Overall::CodeOnly, ""},
        {"printed text unreadable, the user finds it differs", "scan.png", {AbcCode},
         [](CheckTest &t, const QString &) { t.printedSame = false; }, true, Overall::CodeNotText, ""},
        {"printed text unreadable and one byte changed, no one to ask", "scan.png", {AbcCode},
         [](CheckTest &t, const QString &) { writeFile(t.file, "abd"); }, false, Overall::Differs, ""},
        {"a broken image", "scan.png", {AbcCode},
         [](CheckTest &, const QString &scan) { writeFile(scan, readAll(scan).left(200)); }, true, Overall::Failed,
         "„%1“ lässt sich nicht als Scan lesen. Das Bild lässt sich nicht lesen"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        freshFolder();
        asked.clear();
        reads.clear();
        printedSame = true;
        comparisons = 0;
        const QString scan = QFileInfo(file).absolutePath() + QLatin1Char('/') + QLatin1String(row.scanName);
        writeCodePicture(scan + (QFileInfo(scan).suffix().isEmpty() ? QStringLiteral(".png") : QString()), row.codes);
        if (QFileInfo(scan).suffix().isEmpty()) {
            ASSERT_TRUE(QFile::rename(scan + QStringLiteral(".png"), scan));
        }
        if (row.prepare)
            row.prepare(*this, scan);

        const Check::Report report = check(scan, row.canAsk);
        EXPECT_EQ(report.overall, row.overall);
        EXPECT_EQ(report.sheetPath, QFile::encodeName(scan));
        if (row.overall == Overall::Failed) {
            EXPECT_TRUE(report.reason.contains(QString::fromUtf8(row.reason)
                                                   .replace(QStringLiteral("%1"), scan)
                                                   .replace(QStringLiteral("%d"), QFileInfo(scan).absolutePath())))
                << report.reason.toStdString();
            EXPECT_FALSE(report.rows.has_value());
            continue;
        }
        EXPECT_TRUE(report.fromCode);
        ASSERT_TRUE(report.printed.has_value());
        EXPECT_FALSE(report.printed->overall == Check::TextAgreement::Agrees); // a code without text
        EXPECT_EQ(comparisons, row.canAsk ? 1 : 0);
        EXPECT_EQ(report.printedConfirmed, row.canAsk && row.overall != Overall::CodeNotText);
        if (row.overall == Overall::CodeNotText) {
            // Refused whatever the file says: it is not read.
            EXPECT_EQ(report.outcomeText(), Check::codeNotTextText());
            EXPECT_FALSE(report.rows.has_value());
            EXPECT_TRUE(reads.isEmpty());
            continue;
        }
        ASSERT_TRUE(report.rows.has_value());
        EXPECT_EQ(report.rows->unchanged, row.overall != Overall::Differs);
        if (row.overall == Overall::CodeOnly) {
            EXPECT_EQ(report.outcomeText(), QStringLiteral("Die Datei ist unverändert (nur Code; gedruckter Text nicht lesbar)."));
        }
        EXPECT_EQ(report.sheet, Sheet::parse(SheetBytes::Whole));
        EXPECT_EQ(QFile::decodeName(report.file), file);
        EXPECT_TRUE(asked.isEmpty());
    }
}

// A scan far from its file: the file is asked for where the code's name
// would have it beside the scan, or the caller names it and no one is asked.
// A saved sheet is no scan, whatever its name says.
TEST_F(CheckTest, ScanAwayFromItsFile)
{
    const QString scan = dir.filePath("scan.png");
    writeCodePicture(scan, {AbcCode});
    chosen = file;
    Check::Report report = check(scan);
    EXPECT_EQ(asked, QStringList{dir.filePath(QStringLiteral("Praxis ö.db"))});
    EXPECT_EQ(reads, QStringList{file});
    EXPECT_EQ(report.overall, Overall::Unchanged);
    EXPECT_TRUE(report.fromCode);

    asked.clear();
    reads.clear();
    report = check(scan, true, file);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(reads, QStringList{file});
    EXPECT_EQ(report.overall, Overall::Unchanged);

    // Reading the scan goes through the caller's wait, the sheet needs none.
    int waits = 0;
    Check::Callbacks callbacks;
    callbacks.read = [this](const QByteArray &path) { return digestFile(path, {&sha1, &sha256, &tiger, &haval}); };
    callbacks.wait = [&](const std::function<void()> &work, const std::function<void()> &) {
        ++waits;
        work();
    };
    // (A picture of a code alone, and no one asked to compare it with paper.)
    EXPECT_EQ(Check::run({QFile::encodeName(scan), QFile::encodeName(file)}, callbacks).overall, Overall::CodeOnly);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(Check::run({QFile::encodeName(sheet)}, callbacks).overall, Overall::Unchanged);
    EXPECT_EQ(waits, 1);

    const QString sheetNamedLikeAScan = QFileInfo(file).absolutePath() + QStringLiteral("/Praxis ö.db____.png");
    ASSERT_TRUE(QFile::copy(sheet, sheetNamedLikeAScan));
    report = check(sheetNamedLikeAScan, true, file);
    EXPECT_FALSE(report.fromCode);
    EXPECT_EQ(report.overall, Overall::Unchanged);
}

// Several sheets give one exit status: a difference is never hidden by a
// sheet that could not be checked, nor either by a later kind of status.
TEST(ExitStatusOfSeveral, DifferenceBeforeUncheckableBeforeLaterBeforeUnchanged)
{
    struct Case
    {
        const char *name;
        std::initializer_list<int> statuses;
        int expected;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"all unchanged", {0, 0}, 0},
        {"a difference after an uncheckable one", {2, 1}, 1},
        {"a difference before an uncheckable one", {1, 2}, 1},
        {"uncheckable among unchanged", {0, 2, 0}, 2},
        {"a later status after an uncheckable one", {2, 3}, 2},
        {"a later status before a difference", {3, 1}, 1},
        {"a later status alone", {0, 3}, 3},
        {"two later statuses", {4, 3}, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Check::combinedStatus(c.statuses), c.expected) << c.name;
    EXPECT_EQ(Check::combinedStatus(Check::ExitUnusable, Check::ExitDiffers), Check::ExitDiffers);
}
