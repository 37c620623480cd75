// belegwerk-digest --check FOLDER --json over an archive of 10,000 sheets:
// every sheet its row, the counts right, and the run's memory flat. The
// sheets are written here with the program's own sheet code, the files are
// a few bytes each, so the run's cost is the number of sheets, not bytes.
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "sheet/Sheet.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fcntl.h>
#include <spawn.h>

#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

namespace {

// What a run of the command left: its status, its standard output and the
// peak of its resident memory (kB), from that one child's own usage.
struct MeasuredRun
{
    int status = -1;
    QByteArray out;
    long peakKiB = 0;
};

MeasuredRun measured(const QStringList &args, const QString &outFile)
{
    MeasuredRun run;
    std::vector<QByteArray> bytes{QByteArray(DIGEST_COMMAND)};
    for (const QString &arg : args)
        bytes.push_back(QFile::encodeName(arg));
    std::vector<char *> argv;
    for (QByteArray &arg : bytes)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outFile);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(started, 0);
    if (started != 0)
        return run;
    int status = 0;
    struct rusage usage {};
    EXPECT_EQ(::wait4(pid, &status, 0, &usage), pid);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    run.out = readAll(outFile);
    return run;
}

// An archive of count files with their sheets as the main window writes
// them, a hundred to a folder. Every thousandth file changed since its
// sheet, and every thousandth (another one) gone.
class ManySheets
{
public:
    explicit ManySheets(int count) : root(dir.path() + QStringLiteral("/Archiv")) { build(count); }

    QTemporaryDir dir;
    QString root;
    std::set<QString> sheets;
    int differs = 0;
    int uncheckable = 0;

private:
    void build(int count)
    {
        const QDateTime moment(QDate(2026, 12, 14), QTime(9, 5, 3));
        for (int i = 0; i < count; ++i) {
            const QString folder = root + QStringLiteral("/%1").arg(i / 100, 3, 10, QLatin1Char('0'));
            if (i % 100 == 0)
                QDir().mkpath(folder);
            const QString name = QStringLiteral("sicherung-%1.db").arg(i, 5, 10, QLatin1Char('0'));
            const QString file = folder + QLatin1Char('/') + name;
            writeFile(file, "Sicherung " + QByteArray::number(i));
            const DigestOutcome read = digestFile(file, {&sha1, &sha256, &tiger, &haval});
            ASSERT_EQ(read.status, DigestStatus::Ok);
            writeFile(Sheet::printPath(file), Sheet::compose(name, moment, Sheet::textsOf(read.digests),
                                                             QStringLiteral("Kopf"), QStringLiteral("Fuß")));
            sheets.insert(Sheet::printPath(file));
            if (i % 1000 == 7) {
                writeFile(file, "verändert");
                ++differs;
            } else if (i % 1000 == 500) {
                QFile::remove(file);
                ++uncheckable;
            }
        }
    }

    TDG_sha1 sha1;
    TDG_sha256 sha256;
    TDG_tiger tiger;
    TDG_haval haval;
};

// Runs the check of an archive of count sheets and holds its JSON lines
// against the archive: one row per sheet, each sheet once, the verdicts and
// the summary's counts. Returns the run's peak memory (kB); pathLength gets
// the length of the longest sheet's path.
long checkedPeak(int count, qsizetype *pathLength)
{
    SCOPED_TRACE(count);
    const ManySheets archive(count);
    if (::testing::Test::HasFatalFailure())
        return 0;
    const MeasuredRun run =
        measured({QStringLiteral("--check"), archive.root, QStringLiteral("--json")}, archive.dir.path() + "/zeilen.json");
    EXPECT_EQ(run.status, 1);

    const QList<QByteArray> lines = run.out.split('\n');
    EXPECT_EQ(lines.size(), count + 2); // the rows, the summary, nothing after its line break
    std::set<QString> seen;
    int differs = 0, uncheckable = 0;
    QJsonObject summary;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        if (object.value("art") == QStringLiteral("summe")) {
            summary = object;
            continue;
        }
        const QString sheet = object.value("beleg").toString();
        EXPECT_TRUE(archive.sheets.count(sheet)) << sheet.toStdString();
        EXPECT_TRUE(seen.insert(sheet).second) << sheet.toStdString();
        *pathLength = std::max(*pathLength, QFile::encodeName(sheet).size());
        const QString verdict = object.value("ergebnis").toString();
        if (verdict == QStringLiteral("abweichend"))
            ++differs;
        else if (verdict == QStringLiteral("nicht prüfbar"))
            ++uncheckable;
        else
            EXPECT_EQ(verdict, QStringLiteral("unverändert")) << sheet.toStdString();
    }
    EXPECT_EQ(seen.size(), archive.sheets.size());
    EXPECT_EQ(differs, archive.differs);
    EXPECT_EQ(uncheckable, archive.uncheckable);
    EXPECT_EQ(summary.value("belege").toInt(), count);
    EXPECT_EQ(summary.value("unveraendert").toInt(), count - archive.differs - archive.uncheckable);
    EXPECT_EQ(summary.value("abweichend").toInt(), archive.differs);
    EXPECT_EQ(summary.value("nicht_pruefbar").toInt(), archive.uncheckable);
    EXPECT_EQ(summary.value("rueckgabewert").toInt(), 1);
    return run.peakKiB;
}

// The run keeps no sheet's result once its line is written, and the digests
// only of files that more than one sheet attests (none here): what grows with
// the archive is the list of the sheets' paths and of their files' paths,
// each a little shorter than the sheet's, held once, with a slot in a few
// containers while the list is sorted and the files are counted. A budget of
// four times the path's length and 256 bytes per further sheet covers two
// paths with their headers, the allocator's rounding and those slots; a run
// that kept each sheet's result or each file's digests (about 900 bytes per
// sheet) goes past it.
TEST(ArchiveManySheets, EveryRowTheCountsAndFlatMemory)
{
    qsizetype pathLength = 0;
    const long thousand = checkedPeak(1000, &pathLength);
    const long tenThousand = checkedPeak(10000, &pathLength);
    ASSERT_GT(thousand, 0);
    const long budgetKiB = long(9000 * (4 * pathLength + 256) / 1024);
    std::printf("peak memory: 1,000 sheets %ld kB, 10,000 sheets %ld kB (paths up to %lld bytes, budget %ld kB)\n",
                thousand, tenThousand, static_cast<long long>(pathLength), budgetKiB);
    EXPECT_LE(tenThousand, thousand + budgetKiB)
        << "1,000 sheets: " << thousand << " kB, 10,000 sheets: " << tenThousand << " kB";
}

} // namespace
