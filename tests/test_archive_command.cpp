// belegwerk-digest --check FOLDER: every sheet of an archive in one run, one
// line per sheet, the counts and the exit status; the same verdicts as JSON
// Lines; nothing written into the archive. And the run itself: a file that
// several sheets attest is read once.
#include "check/ArchiveRun.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "sheet/Sheet.h"
#include "support/LocalTimeStampAuthority.h"
#include "support/QtPrinters.h"
#include "support/SheetBytes.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CommandResult
{
    int status;
    QByteArray out;
    QString err;
};

// Runs a program with its own configuration folder, the event loop turning
// meanwhile (a test authority in this process answers it).
CommandResult digestCommand(const QStringList &args, const QByteArray &input = {}, const QString &program = {})
{
    static QTemporaryDir config;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    p.start(program.isEmpty() ? QStringLiteral(DIGEST_COMMAND) : program, args);
    p.write(input);
    p.closeWriteChannel();
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

// One archive on disk: files, their sheets as the main window writes them,
// stamps from a test authority.
class Archive
{
public:
    Archive() : root(dir.path() + QStringLiteral("/Archiv")) { QDir().mkpath(root); ca.writePem(caFile()); }

    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    QString caFile() const { return dir.path() + QStringLiteral("/ca.pem"); }

    void file(const QString &relative, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        writeFile(path(relative), content);
    }

    // The sheet of the file as it is now, beside it under the usual name or
    // under sheetName.
    void sheet(const QString &relative, const QString &sheetName = {})
    {
        const DigestOutcome read = digestFile(path(relative), {&sha1, &sha256, &tiger, &haval});
        ASSERT_EQ(read.status, DigestStatus::Ok) << relative.toStdString();
        const QString target = sheetName.isEmpty() ? Sheet::printPath(path(relative)) : path(sheetName);
        writeFile(target, Sheet::compose(QFileInfo(relative).fileName(), QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)),
                                         Sheet::textsOf(read.digests), QStringLiteral("Kopf"), QStringLiteral("Fuß")));
    }

    // A stamp beside the file, on content's SHA-256.
    void stamp(const QString &relative, const QByteArray &content)
    {
        writeFile(path(relative) + QStringLiteral("____.tsr"),
                  tsa.stamp(QCryptographicHash::hash(content, QCryptographicHash::Sha256)));
    }

    // What the archive (or another folder) holds: every name with its size
    // and time, links too.
    QStringList state(const QString &folder = {}) const
    {
        QStringList items;
        QDirIterator it(folder.isEmpty() ? root : folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            struct stat st {};
            ::lstat(QFile::encodeName(it.filePath()).constData(), &st);
            items << QStringLiteral("%1 %2 %3.%4").arg(it.filePath()).arg(st.st_size).arg(st.st_mtim.tv_sec).arg(
                         st.st_mtim.tv_nsec);
        }
        items.sort();
        return items;
    }

    QTemporaryDir dir;
    QString root;
    testpki::CertificateAuthority ca{"Archiv-Test-CA"};
    testpki::TimeStampAuthority tsa{"Archiv-Test-Zeitstempelstelle", ca};

private:
    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
};

// Two files in two folders, each with its sheet; the first one stamped.
void twoSheets(Archive &a)
{
    a.file(QStringLiteral("a.db"), "Sicherung A");
    a.sheet(QStringLiteral("a.db"));
    a.stamp(QStringLiteral("a.db"), "Sicherung A");
    a.file(QStringLiteral("2026/b.db"), "Sicherung B");
    a.sheet(QStringLiteral("2026/b.db"));
}

struct ArchiveRow
{
    const char *name;
    std::function<void(Archive &)> build;
    // Each sheet (relative) with its verdict and stamp state as the line says them.
    std::map<QString, std::pair<QString, QString>> expected;
    int status;
};

const QString Unchanged = QStringLiteral("unverändert");
const QString Differs = QStringLiteral("abweichend");
const QString Uncheckable = QStringLiteral("nicht prüfbar");
const QString Valid = QStringLiteral("gültig");
const QString NoStamp = QStringLiteral("keiner");

const ArchiveRow ArchiveRows[] = {
    {"all unchanged", twoSheets,
     {{"a.db____.txt", {Unchanged, Valid}}, {"2026/b.db____.txt", {Unchanged, NoStamp}}}, 0},
    {"one file changed",
     [](Archive &a) {
         twoSheets(a);
         a.file(QStringLiteral("2026/b.db"), "Sicherung b");
     },
     {{"a.db____.txt", {Unchanged, Valid}}, {"2026/b.db____.txt", {Differs, NoStamp}}}, 1},
    {"one file missing",
     [](Archive &a) {
         twoSheets(a);
         QFile::remove(a.path(QStringLiteral("2026/b.db")));
     },
     {{"a.db____.txt", {Unchanged, Valid}}, {"2026/b.db____.txt", {Uncheckable, {}}}}, 2},
    {"a difference wins over a sheet that cannot be checked",
     [](Archive &a) {
         twoSheets(a);
         a.file(QStringLiteral("a.db"), "geändert");
         QFile::remove(a.path(QStringLiteral("2026/b.db")));
     },
     {{"a.db____.txt", {Differs, QStringLiteral("UNGÜLTIG")}}, {"2026/b.db____.txt", {Uncheckable, {}}}}, 1},
    {"one stamp of another file",
     [](Archive &a) {
         twoSheets(a);
         a.stamp(QStringLiteral("2026/b.db"), "Sicherung A");
     },
     {{"a.db____.txt", {Unchanged, Valid}}, {"2026/b.db____.txt", {Differs, QStringLiteral("UNGÜLTIG")}}}, 1},
    {"a manifest's folder with a changed file",
     [](Archive &a) {
         a.file(QStringLiteral("Ordner/eins.txt"), "eins");
         a.file(QStringLiteral("Ordner/zwei.txt"), "zwei");
         const CommandResult made = digestCommand({QStringLiteral("--ordner"), a.path(QStringLiteral("Ordner"))});
         ASSERT_EQ(made.status, 0) << made.err.toStdString();
         a.sheet(QStringLiteral("Ordner____manifest.sha256"));
         a.file(QStringLiteral("Ordner/zwei.txt"), "drei");
     },
     {{"Ordner____manifest.sha256____.txt", {Differs, NoStamp}}}, 1},
    {"one sheet damaged",
     [](Archive &a) {
         twoSheets(a);
         a.file(QStringLiteral("2026/b.db____.txt"), "kein Beleg");
     },
     {{"a.db____.txt", {Unchanged, Valid}}, {"2026/b.db____.txt", {Uncheckable, {}}}}, 2},
    {"a sheet renamed, and a second sheet of the same file",
     [](Archive &a) {
         twoSheets(a);
         QFile::rename(a.path(QStringLiteral("2026/b.db____.txt")), a.path(QStringLiteral("2026/Beleg B.txt")));
         a.sheet(QStringLiteral("a.db"), QStringLiteral("Kopie des Belegs"));
         a.file(QStringLiteral("2026/notiz.txt"), "kein Beleg, nur eine Notiz");
     },
     {{"a.db____.txt", {Unchanged, Valid}},
      {"Kopie des Belegs", {Unchanged, Valid}},
      {"2026/Beleg B.txt", {Unchanged, NoStamp}}},
     0},
    {"a link loop",
     [](Archive &a) {
         twoSheets(a);
         ASSERT_EQ(::symlink(".", QFile::encodeName(a.path(QStringLiteral("2026/schleife"))).constData()), 0);
         ASSERT_EQ(::symlink("x.db", QFile::encodeName(a.path(QStringLiteral("x.db"))).constData()), 0);
         a.file(QStringLiteral("x.db____.txt"), QFile(a.path(QStringLiteral("a.db____.txt"))).open(QIODevice::ReadOnly)
                                                    ? readAll(a.path(QStringLiteral("a.db____.txt")))
                                                    : QByteArray());
     },
     {{"a.db____.txt", {Unchanged, Valid}}, {"2026/b.db____.txt", {Unchanged, NoStamp}}, {"x.db____.txt", {Uncheckable, {}}}},
     2},
    {"a FIFO under a sheet's name",
     [](Archive &a) {
         twoSheets(a);
         ::mkfifo(QFile::encodeName(a.path(QStringLiteral("f.db____.txt"))).constData(), 0644);
     },
     {{"a.db____.txt", {Unchanged, Valid}}, {"2026/b.db____.txt", {Unchanged, NoStamp}}, {"f.db____.txt", {Uncheckable, {}}}},
     2},
    {"no sheet at all", [](Archive &a) { a.file(QStringLiteral("a.db"), "ohne Beleg"); }, {}, 2},
};

// The text lines' sheets with verdict and stamp, the sheets relative to the archive.
std::map<QString, std::pair<QString, QString>> textVerdicts(const QByteArray &out, const QString &root)
{
    std::map<QString, std::pair<QString, QString>> verdicts;
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const qsizetype sheetAt = line.indexOf(QStringLiteral("Beleg: "));
        if (sheetAt != 14)
            continue;
        const QString verdict = line.left(14).trimmed();
        QString rest = line.mid(sheetAt + 7);
        QString stamp;
        qsizetype end = rest.indexOf(QStringLiteral("  Datei: "));
        if (end < 0)
            end = rest.indexOf(QStringLiteral("  Grund: "));
        else
            stamp = rest.section(QStringLiteral("  Zeitstempel: "), 1);
        verdicts[rest.left(end).mid(root.size() + 1)] = {verdict, stamp};
    }
    return verdicts;
}

// The JSON Lines as Python's json module reads them: one line per object,
// kind, verdict, sheet (or folder) and stamp separated by tabs.
QStringList jsonAsPython(const QByteArray &out)
{
    const CommandResult python = digestCommand(
        {QStringLiteral("-c"), QStringLiteral("import json, sys\n"
                                              "for line in sys.stdin:\n"
                                              "    o = json.loads(line)\n"
                                              "    print(o['art'], o.get('ergebnis', ''), o.get('beleg', o.get('ordner')),\n"
                                              "          o.get('zeitstempel', o.get('rueckgabewert')), sep='\\t')\n")},
        out, QStringLiteral("python3"));
    EXPECT_EQ(python.status, 0) << python.err.toStdString();
    return QString::fromUtf8(python.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(ArchiveCommand, EverySheetItsLineTheCountsAndTheStatus)
{
    for (const ArchiveRow &row : ArchiveRows) {
        SCOPED_TRACE(row.name);
        Archive archive;
        row.build(archive);
        const QStringList before = archive.state();

        const CommandResult text = digestCommand(
            {QStringLiteral("--check"), archive.root, QStringLiteral("--tsa-ca"), archive.caFile()});
        EXPECT_EQ(text.status, row.status) << text.out.toStdString() << text.err.toStdString();
        std::map<QString, std::pair<QString, QString>> seen = textVerdicts(text.out, archive.root);
        std::map<QString, std::pair<QString, QString>> expected = row.expected;
        for (auto &[sheet, verdict] : expected)
            if (verdict.first == Uncheckable)
                seen[sheet].second.clear(); // an unchecked sheet's line gives the reason instead
        EXPECT_EQ(seen, expected) << text.out.toStdString();

        int unchanged = 0, differs = 0, uncheckable = 0;
        for (const auto &[sheet, verdict] : expected)
            (verdict.first == Unchanged ? unchanged : verdict.first == Differs ? differs : uncheckable)++;
        EXPECT_TRUE(text.out.contains(QStringLiteral("Belege: %1 – unverändert: %2, abweichend: %3, nicht prüfbar: %4\n")
                                          .arg(expected.size())
                                          .arg(unchanged)
                                          .arg(differs)
                                          .arg(uncheckable)
                                          .toUtf8()))
            << text.out.toStdString();
        EXPECT_TRUE(text.err.isEmpty()) << text.err.toStdString(); // no progress when stderr is no terminal

        // The same run as JSON Lines: the same verdicts, then the summary.
        const CommandResult json = digestCommand({QStringLiteral("--check"), archive.root, QStringLiteral("--json"),
                                                  QStringLiteral("--tsa-ca"), archive.caFile()});
        EXPECT_EQ(json.status, row.status);
        const QStringList objects = jsonAsPython(json.out);
        ASSERT_EQ(objects.size(), qsizetype(expected.size()) + 1) << json.out.toStdString();
        std::map<QString, std::pair<QString, QString>> fromJson;
        for (const QString &object : objects.mid(0, objects.size() - 1)) {
            const QStringList fields = object.split(QLatin1Char('\t'));
            ASSERT_EQ(fields.size(), 4);
            EXPECT_EQ(fields[0], QStringLiteral("beleg"));
            fromJson[fields[2].mid(archive.root.size() + 1)] = {fields[1], fields[1] == Uncheckable ? QString() : fields[3]};
        }
        EXPECT_EQ(fromJson, expected);
        const QStringList summary = objects.last().split(QLatin1Char('\t'));
        ASSERT_EQ(summary.size(), 4);
        EXPECT_EQ(summary[0], QStringLiteral("summe"));
        EXPECT_TRUE(summary[1].startsWith(QStringLiteral("Ergebnis: ")));
        EXPECT_EQ(summary[2], archive.root);
        EXPECT_EQ(summary[3], QString::number(row.status));

        EXPECT_EQ(archive.state(), before); // nothing written into the archive
    }
}

// Part of the archive on a read-only disk (a folder mounted read-only over
// another in a mount namespace of the run's own): its sheets get their rows
// and verdicts, a stamp there is read, the run goes on to the end, and
// nothing in the archive or on the disk changes, not even a time.
TEST(ArchiveCommand, SheetsOnAReadOnlyDisk)
{
    const CommandResult probe = digestCommand({QStringLiteral("-rm"), QStringLiteral("true")}, {}, QStringLiteral("unshare"));
    if (probe.status != 0)
        GTEST_SKIP() << "no mount namespace of our own (unshare -rm): " << probe.err.toStdString();
    Archive archive;
    twoSheets(archive);
    const QString disk = archive.dir.path() + QStringLiteral("/Platte");
    archive.file(QStringLiteral("../Platte/c.db"), "Sicherung C");
    archive.sheet(QStringLiteral("../Platte/c.db"));
    archive.stamp(QStringLiteral("../Platte/c.db"), "Sicherung C");
    archive.file(QStringLiteral("../Platte/alt/d.db"), "Sicherung D");
    archive.sheet(QStringLiteral("../Platte/alt/d.db"));
    archive.file(QStringLiteral("../Platte/alt/d.db"), "Sicherung d");
    QDir().mkpath(archive.path(QStringLiteral("Platte")));
    const QStringList archiveBefore = archive.state();
    const QStringList diskBefore = archive.state(disk);

    // The disk mounted read-only where the archive expects it; 97 when the
    // mount could be written after all.
    const CommandResult run = digestCommand(
        {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("mount --bind -o ro \"$0\" \"$1\" || exit 98; [ ! -w \"$1\" ] || exit 97; "
                        "exec \"$2\" --check \"$3\" --tsa-ca \"$4\""),
         disk, archive.path(QStringLiteral("Platte")), QStringLiteral(DIGEST_COMMAND), archive.root, archive.caFile()},
        {}, QStringLiteral("unshare"));
    if (run.status == 98)
        GTEST_SKIP() << "no read-only bind mount in our own mount namespace: " << run.err.toStdString();
    ASSERT_NE(run.status, 97) << "the mount is not read-only";
    EXPECT_EQ(run.status, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(textVerdicts(run.out, archive.root),
              (std::map<QString, std::pair<QString, QString>>{
                  {"a.db____.txt", {Unchanged, Valid}},
                  {"2026/b.db____.txt", {Unchanged, NoStamp}},
                  {"Platte/c.db____.txt", {Unchanged, Valid}},
                  {"Platte/alt/d.db____.txt", {Differs, NoStamp}}}))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Belege: 4 – unverändert: 3, abweichend: 1, nicht prüfbar: 0\n")) << run.out.toStdString();
    EXPECT_EQ(archive.state(), archiveBefore);
    EXPECT_EQ(archive.state(disk), diskBefore);
}

TEST(ArchiveCommand, WrongCalls)
{
    Archive archive;
    twoSheets(archive);
    const struct
    {
        const char *name;
        QStringList args;
        QString message;
    } rows[] = {
        {"a folder beside a sheet", {QStringLiteral("--check"), archive.root, archive.path(QStringLiteral("a.db____.txt"))},
         QStringLiteral("allein geprüft")},
        {"json with a sheet", {QStringLiteral("--check"), QStringLiteral("--json"), archive.path(QStringLiteral("a.db____.txt"))},
         QStringLiteral("--json und --bericht gelten nur zusammen mit --check ORDNER.")},
        {"json without check", {QStringLiteral("--json"), archive.path(QStringLiteral("a.db"))},
         QStringLiteral("--json und --bericht gelten nur zusammen mit --check ORDNER.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const CommandResult run = digestCommand(row.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(row.message)) << run.err.toStdString();
    }
}

// The report: each sheet's row and the counts as pdftotext reads them, as
// many pages as the rows need, room for the signature; never in place of a
// file that is there.
TEST(ArchiveReport, EverySheetItsRowOnAsManyPagesAsNeeded)
{
    Archive archive;
    QStringList sheets;
    for (int i = 1; i <= 70; ++i) {
        const QString file = QStringLiteral("jahr%1/sicherung-%2.tar").arg(i % 3).arg(i);
        archive.file(file, QByteArray::number(i));
        archive.sheet(file);
        sheets << file + QStringLiteral("____.txt");
    }
    archive.file(QStringLiteral("jahr1/sicherung-7.tar"), "geändert");
    const QString report = archive.dir.path() + QStringLiteral("/Bericht.pdf");
    const CommandResult run = digestCommand({QStringLiteral("--check"), archive.root, QStringLiteral("--bericht"), report});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(("Bericht gespeichert: " + report).toUtf8()));

    const CommandResult info = digestCommand({report}, {}, QStringLiteral("pdfinfo"));
    EXPECT_TRUE(QString::fromUtf8(info.out).contains(QRegularExpression(QStringLiteral("Pages:\\s+2\n"))))
        << info.out.toStdString();
    const CommandResult text = digestCommand({QStringLiteral("-layout"), report, QStringLiteral("-")}, {},
                                             QStringLiteral("pdftotext"));
    const QString page = QString::fromUtf8(text.out);
    for (const QString &sheet : sheets) {
        const QString verdict = sheet.startsWith(QLatin1String("jahr1/sicherung-7.")) ? Differs : Unchanged;
        EXPECT_TRUE(page.contains(QRegularExpression(QRegularExpression::escape(verdict) + QStringLiteral("\\s+")
                                                     + QRegularExpression::escape(sheet) + QStringLiteral("\\s"))))
            << sheet.toStdString();
    }
    EXPECT_TRUE(page.contains(QStringLiteral("Belege: 70 – unverändert: 69, abweichend: 1, nicht prüfbar: 0")));
    EXPECT_TRUE(page.contains(QStringLiteral("Ordner: ") + archive.root));
    EXPECT_TRUE(page.contains(QStringLiteral("Geprüft von:")));
    EXPECT_TRUE(page.contains(QStringLiteral("Seite 2 von 2")));

    const QByteArray first = readAll(report);
    const CommandResult again = digestCommand({QStringLiteral("--check"), archive.root, QStringLiteral("--bericht"), report});
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(again.out.isEmpty());
    EXPECT_TRUE(again.err.contains(QStringLiteral("gibt es bereits"))) << again.err.toStdString();
    EXPECT_EQ(readAll(report), first);
}

// --beleg writes the bytes the main window writes: the fixed blocks of its
// memos, the name, the moment, the digests. It prints the sheet's path.
TEST(SheetCommand, WritesTheWindowsBytesAndPrintsThePath)
{
    Archive archive;
    const QString file = archive.path(QStringLiteral("Praxis ö.db"));
    archive.file(QStringLiteral("Praxis ö.db"), "abc");
    const CommandResult made = digestCommand({QStringLiteral("--beleg"), file});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(made.out), file + QStringLiteral("____.txt\n"));

    const QByteArray bytes = readAll(file + QStringLiteral("____.txt"));
    const std::optional<Sheet::Content> content = Sheet::parse(bytes);
    ASSERT_TRUE(content);
    const QDateTime moment = QDateTime::fromString(content->stamp, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    ASSERT_TRUE(moment.isValid());
    EXPECT_LE(qAbs(moment.secsTo(QDateTime::currentDateTime())), 600); // the moment of the run, not a fixed one
    EXPECT_EQ(bytes, Sheet::compose(QStringLiteral("Praxis ö.db"), moment, content->digests,
                                    QString::fromUtf8(SheetBytes::Top.chopped(1)),
                                    QString::fromUtf8(SheetBytes::Bottom.chopped(1))));
    EXPECT_TRUE(bytes.contains(SheetBytes::Middle.mid(SheetBytes::Middle.indexOf("    MD5"))));
}

// What the window refuses, --beleg refuses: and then no sheet is left.
TEST(SheetCommand, RefusesAsTheWindowDoes)
{
    const struct
    {
        const char *name;
        QString file;             // relative to the archive
        std::function<void(Archive &)> build;
        QStringList more;         // further arguments
        int status;
        QString message;          // part of the message
    } rows[] = {
        {"a sheet is there", QStringLiteral("a.db"),
         [](Archive &a) {
             a.file(QStringLiteral("a.db"), "A");
             a.file(QStringLiteral("a.db____.txt"), "früher");
         },
         {}, 2, QStringLiteral("ersetzt keinen Beleg")},
        {"file missing", QStringLiteral("fehlt.db"), [](Archive &) {}, {}, 1, QStringLiteral("fehlt.db")},
        {"a line break in the name", QStringLiteral("zwei\nZeilen.db"),
         [](Archive &a) { a.file(QStringLiteral("zwei\nZeilen.db"), "A"); }, {}, 2, QStringLiteral("Zeilenumbruch")},
        {"name too long for its sheet", QString(250, QLatin1Char('n')),
         [](Archive &a) { a.file(QString(250, QLatin1Char('n')), "A"); }, {}, 2, QStringLiteral("zu lang")},
        {"a stamp that could not be kept", QStringLiteral("a.db"),
         [](Archive &a) {
             a.file(QStringLiteral("a.db"), "A");
             a.file(QStringLiteral("a.db____.tsr"), "alter Zeitstempel");
         },
         {QStringLiteral("--timestamp"), QStringLiteral("http://127.0.0.1:9/")}, 2, QStringLiteral("a.db____.tsr")},
        {"beside a folder", QStringLiteral("a.db"), [](Archive &a) { a.file(QStringLiteral("a.db"), "A"); },
         {QStringLiteral("--check")}, 2, QStringLiteral("--beleg nimmt genau eine Datei")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Archive archive;
        row.build(archive);
        const QString sheet = archive.path(row.file) + QStringLiteral("____.txt");
        const QByteArray before = QFile::exists(sheet) ? readAll(sheet) : QByteArray();
        const CommandResult run = digestCommand(QStringList{QStringLiteral("--beleg"), archive.path(row.file)} + row.more);
        EXPECT_EQ(run.status, row.status);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(row.message)) << run.err.toStdString();
        EXPECT_EQ(QFile::exists(sheet) ? readAll(sheet) : QByteArray(), before);
    }
}

// A file that another program holds open for writing gets no sheet.
TEST(SheetCommand, NoSheetOfAFileBeingWritten)
{
    Archive archive;
    archive.file(QStringLiteral("a.db"), "A");
    const int fd = ::open(QFile::encodeName(archive.path(QStringLiteral("a.db"))).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const CommandResult run = digestCommand({QStringLiteral("--beleg"), archive.path(QStringLiteral("a.db"))});
    ::close(fd);
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(run.err.isEmpty());
    EXPECT_FALSE(QFile::exists(archive.path(QStringLiteral("a.db____.txt"))));
}

// With --timestamp the stamp follows on the same read, and the check of the
// folder finds sheet and stamp in order.
TEST(SheetCommand, StampInTheSameRun)
{
    Archive archive;
    archive.file(QStringLiteral("sicherung.tar"), "nächtliche Sicherung");
    LocalHttpResponder server([&](const QByteArray &query) {
        return LocalHttpResponder::Answer{200, archive.tsa.reply(query)};
    });
    const CommandResult made = digestCommand({QStringLiteral("--beleg"), archive.path(QStringLiteral("sicherung.tar")),
                                              QStringLiteral("--timestamp"), server.url().toString(),
                                              QStringLiteral("--tsa-ca"), archive.caFile()});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.startsWith((archive.path(QStringLiteral("sicherung.tar____.txt")) + QLatin1Char('\n')).toUtf8()));
    EXPECT_EQ(server.requestCount(), 1);

    const CommandResult checked =
        digestCommand({QStringLiteral("--check"), archive.root, QStringLiteral("--tsa-ca"), archive.caFile()});
    EXPECT_EQ(checked.status, 0) << checked.out.toStdString();
    EXPECT_EQ(textVerdicts(checked.out, archive.root),
              (std::map<QString, std::pair<QString, QString>>{{"sicherung.tar____.txt", {Unchanged, Valid}}}));
}

// Two sheets of one file and a third of a copy: the file is read once, the
// copy once, and every sheet is checked.
TEST(ArchiveRun, FileOfSeveralSheetsIsReadOnce)
{
    Archive archive;
    archive.file(QStringLiteral("a.db"), "Sicherung A");
    archive.sheet(QStringLiteral("a.db"));
    archive.sheet(QStringLiteral("a.db"), QStringLiteral("zweiter Beleg"));
    archive.file(QStringLiteral("k/a.db"), "Sicherung A");
    archive.sheet(QStringLiteral("k/a.db"));

    const ::Archive::Found found = ::Archive::findSheets(QFile::encodeName(archive.root));
    ASSERT_EQ(found.sheets.size(), 3u);
    EXPECT_EQ(found.bytes, 2u * 11u);
    std::map<QByteArray, int> reads;
    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
    ::Archive::Callbacks callbacks;
    callbacks.read = [&](const QByteArray &file, const std::function<void(std::uint64_t, std::uint64_t)> &) {
        ++reads[file];
        return digestFile(file, {&sha1, &sha256, &tiger, &haval});
    };
    std::vector<::Archive::Verdict> verdicts;
    callbacks.entry = [&](const ::Archive::Entry &entry) { verdicts.push_back(entry.verdict); };
    const ::Archive::Counts counts = ::Archive::run(found, callbacks);
    EXPECT_EQ(counts.unchanged, 3);
    EXPECT_EQ(counts.exitStatus(), 0);
    EXPECT_EQ(verdicts.size(), 3u);
    const std::map<QByteArray, int> once{{QFile::encodeName(archive.path(QStringLiteral("a.db"))), 1},
                                         {QFile::encodeName(archive.path(QStringLiteral("k/a.db"))), 1}};
    EXPECT_EQ(reads, once);
}

} // namespace
