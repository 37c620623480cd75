// A folder's manifest: made for a table of folders and compared byte for
// byte with what sha256sum writes for the same files, checked by
// sha256sum -c --strict itself, read back, and refused with a German reason
// where a file cannot be read or changes while it is read.
#include "files/OpenBeneath.h"
#include "files/SystemReasons.h"
#include "manifest/FolderScan.h"
#include "manifest/Manifest.h"
#include "manifest/ManifestFormat.h"
#include "digest/hash/DGsha256.h"
#include "support/FileHolder.h"
#include "support/HashTestSupport.h"
#include "support/NoPermissionOverride.h"
#include "support/ReferenceDigests.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files with any bytes in their names, under a folder of the temporary
// directory.
class Folder
{
public:
    Folder() : m_root(QFile::encodeName(m_dir.path()) + "/Sicherung")
    {
        EXPECT_TRUE(m_dir.isValid());
        EXPECT_EQ(::mkdir(m_root.constData(), 0755), 0);
    }
    // Names that are not UTF-8 are beyond QTemporaryDir: the tree goes here,
    // folders made readable again first.
    ~Folder()
    {
        const auto open = [](const char *path, const struct stat *, int type, struct FTW *) {
            if (type == FTW_D || type == FTW_DNR)
                ::chmod(path, 0700);
            return 0;
        };
        const auto remove = [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); };
        ::nftw(m_root.constData(), open, 16, FTW_PHYS);
        ::nftw(m_root.constData(), remove, 16, FTW_PHYS | FTW_DEPTH);
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    const QByteArray &root() const { return m_root; }
    QByteArray at(const QByteArray &path) const { return m_root + '/' + path; }

    // A file at path (its folders made as needed) holding data.
    void file(const QByteArray &path, const QByteArray &data) const
    {
        folder(path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0)));
        const int fd = ::open(at(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::write(fd, data.constData(), std::size_t(data.size())), data.size());
        ::close(fd);
    }
    void folder(const QByteArray &path) const
    {
        QByteArray sofar;
        for (const QByteArray &element : path.split('/')) {
            if (element.isEmpty())
                continue;
            sofar += (sofar.isEmpty() ? "" : "/") + element;
            ::mkdir(at(sofar).constData(), 0755);
        }
    }
    void link(const QByteArray &path, const QByteArray &target) const
    {
        ASSERT_EQ(::symlink(target.constData(), at(path).constData()), 0);
    }
    void fifo(const QByteArray &path) const { ASSERT_EQ(::mkfifo(at(path).constData(), 0600), 0); }
    void mode(const QByteArray &path, mode_t mode) const { ASSERT_EQ(::chmod(at(path).constData(), mode), 0); }

    // Saves text beside the folder, as the program saves a manifest.
    QByteArray save(const QByteArray &text) const
    {
        const QByteArray path = m_root + Manifest::Suffix.data();
        QFile out(QFile::decodeName(path));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
        return path;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_root;
};

struct ShellRun
{
    int status = -1;
    QByteArray out;
};

// A shell command line in folder with arguments "$1", "$2", ...
ShellRun shell(const QByteArray &folder, const QString &script, const QStringList &args = {})
{
    QProcess p;
    p.setWorkingDirectory(QFile::decodeName(folder));
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

// What sha256sum writes for every regular file under the folder, in byte order.
QByteArray sha256sumLines(const QByteArray &folder)
{
    return shell(folder, QStringLiteral("find . -type f -print0 | sort -z | xargs -0 -r sha256sum")).out;
}

QByteArray fileLinesOf(const QByteArray &text)
{
    QByteArray lines;
    for (const QByteArray &line : text.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            lines += line + '\n';
    return lines;
}

QList<QByteArray> commentLinesOf(const QByteArray &text)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith('#'))
            lines << line;
    return lines;
}

QByteArray sha256Of(const QByteArray &data)
{
    return referenceDigest(hashClassOf<TDG_sha256>(), data);
}

QByteArray utf8(const char *text)
{
    return QString::fromUtf8(text).toUtf8();
}

TEST(ManifestFolders, MadeAsSha256sumWritesItAndCheckedBySha256sum)
{
    // A line that claims the digest of "falsch" for ./datei, which holds
    // "richtig": sha256sum -c would fail on it, were it ever read as a line.
    const QByteArray forged = sha256Of("falsch").toHex() + "  ./datei";
    const struct Row
    {
        const char *name;
        std::function<void(const Folder &)> prepare;
        QList<QByteArray> comments; // after the header
    } rows[] = {
        {"nested folders",
         [](const Folder &f) {
             f.file("a/b/c.txt", "tief");
             f.file("a/b.txt", "mitte");
             f.file("a.b", "punkt");
             f.file("a/b/c/d/e", "ganz tief");
             f.file("Z", "gross");
             f.file(".versteckt", "auch");
             f.file("leer", "");
         },
         {}},
        {"a name with a line feed",
         [](const Folder &f) {
             f.file("zeile\nzwei", "1");
             f.file("sub/x\ny", "2");
         },
         {}},
        {"a name with a backslash, a carriage return or ESC",
         [](const Folder &f) {
             f.file("back\\slash", "1");
             f.file("wagen\rr\xfc" "ckl", "2");
             f.file("esc\x1b[31mrot", "3");
             f.file(utf8("Übersicht ä.txt"), "4");
         },
         {}},
        {"links, not followed",
         [](const Folder &f) {
             f.file("ziel.txt", "Ziel");
             f.file("sub/innen", "innen");
             f.link("verweis", "ziel.txt");
             f.link("ordnerlink", "sub");
             f.link("ins leere", "/gibt/es/nicht");
         },
         {utf8("# Verknüpfung: ./ins leere -> /gibt/es/nicht"), utf8("# Verknüpfung: ./ordnerlink -> sub"),
          utf8("# Verknüpfung: ./verweis -> ziel.txt")}},
        {"a FIFO, skipped",
         [](const Folder &f) {
             f.file("daten", "d");
             f.fifo("rohr");
         },
         {utf8("# Übersprungen (FIFO): ./rohr")}},
        {"names in comments cannot forge a line",
         [&](const Folder &f) {
             f.file("datei", "richtig");
             f.link("verweis", "ziel\n" + forged);
             f.folder("x\n" + forged.chopped(6));
             f.fifo("x\n" + forged);
         },
         {utf8("# Verknüpfung: ./verweis -> ziel\\n") + forged,
          utf8("# Übersprungen (FIFO): ./x\\n") + forged}},
        {"an empty subfolder, recorded",
         [](const Folder &f) {
             f.folder("leer/leerer");
             f.folder("auch leer");
             f.file("voll", "v");
         },
         {utf8("# Leerer Ordner: ./auch leer"), utf8("# Leerer Ordner: ./leer/leerer")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Folder folder;
        row.prepare(folder);

        const Manifest::Built built = Manifest::build(folder.root());
        ASSERT_TRUE(built.ok()) << built.failure.toStdString();
        EXPECT_TRUE(built.failure.isEmpty());
        EXPECT_EQ(built.path, folder.root() + "____manifest.sha256");
        EXPECT_TRUE(built.text.startsWith(utf8("# Prüfsummenliste von Belegwerk für den Ordner: Sicherung\n")));
        // The header, the version mark, then the entries of the comment lines.
        EXPECT_EQ(commentLinesOf(built.text).mid(1), QList<QByteArray>{"# Fassung: 2"} + row.comments);
        EXPECT_EQ(fileLinesOf(built.text), sha256sumLines(folder.root()));
        // Comment lines first.
        EXPECT_TRUE(built.text.startsWith(commentLinesOf(built.text).join('\n') + '\n'));

        const QByteArray saved = folder.save(built.text);
        const ShellRun check = shell(folder.root(), QStringLiteral("sha256sum -c --strict \"$1\""), {QFile::decodeName(saved)});
        EXPECT_EQ(check.status, 0) << check.out.constData();
        EXPECT_EQ(check.out.count(": OK\n"), qsizetype(built.files)) << check.out.constData();

        QString problem;
        const std::optional<Manifest::Listing> listing = Manifest::parse(built.text, &problem);
        ASSERT_TRUE(listing.has_value()) << problem.toStdString();
        EXPECT_EQ(listing->folderName, QByteArray("Sicherung"));
        EXPECT_EQ(listing->files.size(), built.files);
    }
}

// A manifest is made whole or not at all: every way it fails names the
// folder or file in German and leaves no text. A writer is looked for among
// all files before the read and again after it.
TEST(ManifestFolders, RefusedWithAReasonAndNoText)
{
    const struct Row
    {
        const char *name;
        std::function<void(const Folder &)> prepare;
        const char *failure; // {} stands for the folder's path
        std::function<void(const Folder &, const QByteArray &, std::uint64_t)> duringRead;
        bool writerBefore = false; // another program holds "daten.db" open for writing
    } rows[] = {
        {"an empty folder", [](const Folder &) {}, "Der Ordner „{}“ enthält keine Dateien.", nullptr},
        {"links and a FIFO only",
         [](const Folder &f) {
             f.link("verweis", "/etc/hostname");
             f.fifo("rohr");
         },
         "Der Ordner „{}“ enthält keine Dateien.", nullptr},
        {"an unreadable file",
         [](const Folder &f) {
             f.file("a", "lesbar");
             f.file("geheim", "geheim");
             f.mode("geheim", 0);
         },
         "Die Datei „{}/geheim“ kann nicht gelesen werden: Dafür fehlt die Berechtigung. Es wurde keine Liste der "
         "Prüfsummen gespeichert.",
         nullptr},
        {"an unreadable subfolder",
         [](const Folder &f) {
             f.file("a", "lesbar");
             f.file("zu/innen", "x");
             f.mode("zu", 0);
         },
         "Der Ordner „{}/zu“ kann nicht gelesen werden: Dafür fehlt die Berechtigung.", nullptr},
        {"a file changed during the read",
         [](const Folder &f) {
             f.file("a", "fest");
             f.file("wachsend", patternBytes(3 << 20));
         },
         "Die Datei „{}/wachsend“ wurde verändert, während die Liste der Prüfsummen erstellt wurde.",
         [](const Folder &f, const QByteArray &path, std::uint64_t done) {
             if (path == "wachsend" && done == (1u << 20)) {
                 QFile grow(QFile::decodeName(f.at(path)));
                 ASSERT_TRUE(grow.open(QIODevice::Append));
                 grow.write("x");
             }
         }},
        {"a file another program has open for writing",
         [](const Folder &f) {
             f.file("a", "lesbar");
             f.file("daten.db", "Datenbestand");
         },
         "„{}/daten.db“: Die Datei ist gerade von „schreiber“ (Prozess ", nullptr, true},
        {"a program that starts writing during the read",
         [](const Folder &f) {
             f.file("a", "lesbar");
             f.file("spaet", "noch ruhig");
         },
         "„{}/spaet“: Die Datei ist gerade von „schreiber“ (Prozess ",
         [](const Folder &, const QByteArray &, std::uint64_t) {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Folder folder;
        row.prepare(folder);
        std::optional<FileHolder> writer;
        if (row.writerBefore) {
            ASSERT_TRUE(writer.emplace(QFile::decodeName(folder.at("daten.db")), FileHolder::How::FcntlWriteLock).ready());
        }
        Manifest::RunOptions options;
        if (row.duringRead)
            options.afterChunk = [&](const QByteArray &path, std::uint64_t done) {
                row.duringRead(folder, path, done);
                // A program that starts writing while the folder is read.
                if (path == "spaet" && !writer)
                    writer.emplace(QFile::decodeName(folder.at(path)), FileHolder::How::ReadWriteWithSharedMapping);
            };
        NoPermissionOverride asAUser;

        const Manifest::Built built = Manifest::build(folder.root(), options);
        EXPECT_FALSE(built.ok());
        EXPECT_TRUE(built.text.isEmpty());
        const QString expected = QString::fromUtf8(row.failure).replace(QStringLiteral("{}"), QFile::decodeName(folder.root()));
        EXPECT_TRUE(built.failure.startsWith(expected)) << built.failure.toStdString();
    }
}

// Where the manifest is to be saved is checked before the folder is read:
// a place that cannot take it ends the run before the first file is read.
TEST(ManifestFolders, SavePlaceRefusedBeforeTheRead)
{
    const struct Row
    {
        const char *name;
        std::function<QByteArray(const Folder &)> place; // the save path; prepares what stands in the way
        const char *reason;
    } rows[] = {
        {"a folder at the name",
         [](const Folder &f) {
             const QByteArray at = f.root() + Manifest::Suffix.data();
             EXPECT_EQ(::mkdir(at.constData(), 0755), 0);
             return at;
         },
         "Das ist ein Ordner"},
        {"a name too long with the suffix",
         [](const Folder &f) {
             f.folder(QByteArray(240, 'x'));
             return f.at(QByteArray(240, 'x')) + Manifest::Suffix.data();
         },
         "zu lang"},
        {"a folder above that the user cannot write",
         [](const Folder &f) {
             f.folder("zu");
             f.mode("zu", 0555);
             return f.at("zu/liste.sha256");
         },
         "Berechtigung"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Folder folder;
        folder.file("daten", patternBytes(1 << 20));
        const QByteArray place = row.place(folder);
        std::atomic<int> chunks{0};
        Manifest::RunOptions options;
        options.afterChunk = [&](const QByteArray &, std::uint64_t) { ++chunks; };
        NoPermissionOverride asAUser;
        const Manifest::Built built = Manifest::build(folder.root(), options, place);
        EXPECT_FALSE(built.ok());
        EXPECT_TRUE(built.placeRefused);
        EXPECT_EQ(chunks, 0);
        EXPECT_TRUE(built.failure.startsWith(QStringLiteral("Die Liste der Prüfsummen kann nicht als „%1“ gespeichert "
                                                            "werden: ")
                                                 .arg(QFile::decodeName(place))))
            << built.failure.toStdString();
        EXPECT_TRUE(built.failure.contains(QString::fromUtf8(row.reason))) << built.failure.toStdString();
    }
    // The same folder, saved elsewhere: read and made.
    const Folder folder;
    folder.file("daten", "d");
    const Manifest::Built built = Manifest::build(folder.root(), {}, folder.at("../anderswo.sha256"));
    EXPECT_TRUE(built.ok()) << built.failure.toStdString();
    EXPECT_EQ(built.path, folder.at("../anderswo.sha256"));
}

// Several files at once on the lanes: the same text on one lane as on many,
// the largest file among small ones included.
TEST(ManifestFolders, SameTextOnEveryLaneCount)
{
    const Folder folder;
    for (int i = 0; i < 300; ++i)
        folder.file(QByteArray("d") + QByteArray::number(i % 7) + "/f" + QByteArray::number(i),
                    patternBytes(1 + (i * 977) % 70000, std::uint32_t(i)));
    folder.file("gross", patternBytes(5 << 20));
    const QByteArray expected = sha256sumLines(folder.root());
    for (const unsigned lanes : {1u, 2u, 5u}) {
        SCOPED_TRACE(lanes);
        Manifest::RunOptions options;
        options.lanes = lanes;
        std::uint64_t lastDone = 0, lastTotal = 0;
        options.progress = [&](std::uint64_t done, std::uint64_t total) {
            EXPECT_GE(done, lastDone);
            lastDone = done;
            lastTotal = total;
        };
        const Manifest::Built built = Manifest::build(folder.root(), options);
        ASSERT_TRUE(built.ok()) << built.failure.toStdString();
        EXPECT_EQ(fileLinesOf(built.text), expected);
        EXPECT_EQ(built.files, 301u);
        EXPECT_EQ(lastDone, built.bytes);
        EXPECT_EQ(lastTotal, built.bytes);
    }
}

TEST(ManifestFolders, CancelledBuildGivesNoText)
{
    const Folder folder;
    folder.file("a", patternBytes(3 << 20));
    folder.file("b", patternBytes(3 << 20, 2));
    std::atomic<bool> cancel{false};
    Manifest::RunOptions options;
    options.cancel = &cancel;
    options.afterChunk = [&](const QByteArray &, std::uint64_t) { cancel = true; };
    const Manifest::Built built = Manifest::build(folder.root(), options);
    EXPECT_TRUE(built.cancelled);
    EXPECT_FALSE(built.ok());
    EXPECT_TRUE(built.failure.isEmpty());
}

// The number of descriptors the process has open now.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::NoDotAndDotDot).size()) - 1;
}

// The soft limit of open files, for one scope.
class OpenFileLimit
{
public:
    explicit OpenFileLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_before);
        rlimit lowered = m_before;
        lowered.rlim_cur = std::min(soft, m_before.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_before); }

private:
    rlimit m_before{};
};

// A folder 1,100 levels deep is made and checked under ulimit -n 1024: the
// walk holds no descriptor per level. With no descriptor left at all, the
// reason is German and a whole sentence.
TEST(ManifestFolders, DeepFolderUnderALimitOf1024OpenFiles)
{
    const Folder folder;
    QByteArray deep;
    for (int level = 0; level < 1100; ++level)
        deep += "d/";
    folder.file(deep + "befund.txt", "tief unten");
    folder.file("oben.txt", "oben");
    {
        const OpenFileLimit limit(1024);
        const Manifest::Built built = Manifest::build(folder.root());
        ASSERT_TRUE(built.ok()) << built.failure.toStdString();
        EXPECT_EQ(built.files, 2u);
        EXPECT_TRUE(built.text.contains("  ./" + deep + "befund.txt\n"));
        const std::optional<Manifest::Listing> listing = Manifest::parse(built.text);
        ASSERT_TRUE(listing);
        const Manifest::FolderCheck check = Manifest::verify(*listing, folder.root());
        EXPECT_TRUE(check.unchanged()) << check.failure.toStdString();
    }
    {
        const OpenFileLimit none{rlim_t(openDescriptors())};
        const Manifest::Built built = Manifest::build(folder.root());
        EXPECT_FALSE(built.ok());
        EXPECT_TRUE(built.failure.contains(FileOps::reasonText(EMFILE) + QLatin1Char(' '))) << built.failure.toStdString();
        EXPECT_FALSE(built.failure.contains(QString::fromLocal8Bit(std::strerror(EMFILE)))) << built.failure.toStdString();
    }
}

using Finding = Manifest::Finding;
using Found = QList<QPair<Finding, QByteArray>>;

Found foundIn(const Manifest::FolderCheck &check)
{
    Found found;
    for (const Manifest::FileFinding &f : check.findings)
        found << qMakePair(f.finding, f.path);
    return found;
}

// Every entry the manifest records is compared, not only the regular files:
// each change is found as a finding of its own kind, and each counts. A
// manifest without the version mark (made before empty folders were
// recorded) gives no empty-folder findings.
TEST(ManifestCheck, EveryRecordedEntryCompared)
{
    const QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QByteArray elsewhere = QFile::encodeName(outside.path());
    ASSERT_TRUE(QDir().mkpath(outside.path() + "/sub"));
    {
        QFile copy(outside.path() + "/sub/innen");
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("innen"); // the same bytes as the folder's own file
    }
    const auto remove = [](const Folder &f, const QByteArray &path) { ASSERT_EQ(::remove(f.at(path).constData()), 0); };
    const struct Row
    {
        const char *name;
        std::function<void(const Folder &)> change;
        Found expected;
        bool oldFormat = false;
    } rows[] = {
        {"nothing changed", [](const Folder &) {}, {}},
        {"link retargeted",
         [&](const Folder &f) {
             remove(f, "verweis");
             f.link("verweis", "/etc/shadow");
         },
         {{Finding::LinkRetargeted, "verweis"}}},
        {"link removed", [&](const Folder &f) { remove(f, "verweis"); }, {{Finding::LinkMissing, "verweis"}}},
        {"link added", [](const Folder &f) { f.link("neuer verweis", "daten"); }, {{Finding::LinkNew, "neuer verweis"}}},
        {"FIFO added", [](const Folder &f) { f.fifo("sub/rohr2"); }, {{Finding::SkippedNew, "sub/rohr2"}}},
        {"FIFO removed", [&](const Folder &f) { remove(f, "rohr"); }, {{Finding::SkippedMissing, "rohr"}}},
        {"empty folder removed", [&](const Folder &f) { remove(f, "leer"); }, {{Finding::EmptyFolderMissing, "leer"}}},
        {"empty folder added", [](const Folder &f) { f.folder("sub/neu leer"); },
         {{Finding::EmptyFolderNew, "sub/neu leer"}}},
        {"empty folder filled", [](const Folder &f) { f.file("leer/x", "x"); }, {{Finding::New, "leer/x"}}},
        {"a file where the FIFO was",
         [&](const Folder &f) {
             remove(f, "rohr");
             f.file("rohr", "r");
         },
         {{Finding::New, "rohr"}, {Finding::SkippedMissing, "rohr"}}},
        {"a link in a file's place", 
         [&](const Folder &f) {
             remove(f, "daten");
             f.link("daten", "/etc/hostname");
         },
         {{Finding::IsLink, "daten"}}},
        {"a link in a folder's place, to the same files elsewhere",
         [&](const Folder &f) {
             remove(f, "sub/innen");
             remove(f, "sub");
             f.link("sub", elsewhere + "/sub");
         },
         {{Finding::Missing, "sub/innen"}, {Finding::IsLink, "sub"}}},
        {"several at once, listed by kind",
         [&](const Folder &f) {
             f.file("daten", "anders");
             remove(f, "rohr");
             f.file("zz neu", "n");
             remove(f, "leer");
         },
         {{Finding::Changed, "daten"}, {Finding::New, "zz neu"}, {Finding::SkippedMissing, "rohr"},
          {Finding::EmptyFolderMissing, "leer"}}},
        {"old format: empty folder removed", [&](const Folder &f) { remove(f, "leer"); }, {}, true},
        {"old format: empty folder added", [](const Folder &f) { f.folder("neu leer"); }, {}, true},
        {"old format: link retargeted",
         [&](const Folder &f) {
             remove(f, "verweis");
             f.link("verweis", "/etc/shadow");
         },
         {{Finding::LinkRetargeted, "verweis"}}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Folder folder;
        folder.file("daten", "Datenbestand");
        folder.file("sub/innen", "innen");
        folder.link("verweis", "daten");
        folder.fifo("rohr");
        folder.folder("leer");
        const Manifest::Built built = Manifest::build(folder.root());
        ASSERT_TRUE(built.ok()) << built.failure.toStdString();
        QByteArray text = built.text;
        if (row.oldFormat) {
            // As the earlier version wrote it: no version mark, no empty folders.
            QByteArray old;
            for (const QByteArray &line : text.split('\n'))
                if (!line.isEmpty() && line + '\n' != Manifest::versionLine() && !line.startsWith("# Leerer Ordner"))
                    old += line + '\n';
            text = old;
        }
        const std::optional<Manifest::Listing> listing = Manifest::parse(text);
        ASSERT_TRUE(listing.has_value());
        EXPECT_EQ(listing->recordsEmptyFolders, !row.oldFormat);

        row.change(folder);
        const Manifest::FolderCheck check = Manifest::verify(*listing, folder.root());
        ASSERT_TRUE(check.complete()) << check.failure.toStdString();
        EXPECT_EQ(foundIn(check), row.expected);
        EXPECT_EQ(check.unchanged(), row.expected.isEmpty());
        const QString counts = Manifest::countsText(check);
        const qsizetype others = std::count_if(row.expected.begin(), row.expected.end(), [](const auto &f) {
            return f.first != Finding::Changed && f.first != Finding::Missing && f.first != Finding::New
                && f.first != Finding::Unreadable;
        });
        EXPECT_EQ(counts.contains(QStringLiteral("weitere Unterschiede: %1").arg(others)), others > 0)
            << counts.toStdString();
    }
}

// A path below the folder is opened without following a link anywhere on
// it, with openat2 and with the one-component-at-a-time way alike; nothing
// outside the folder is opened (inotify watches the place a link leads to).
TEST(ManifestCheck, NoLinkOnAPathIsFollowed)
{
    const Folder folder;
    folder.file("sub/innen", "innen");
    folder.file("datei", "d");
    const QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QByteArray elsewhere = QFile::encodeName(outside.path());
    {
        QFile passwd(outside.path() + "/innen");
        ASSERT_TRUE(passwd.open(QIODevice::WriteOnly));
        passwd.write("draußen");
    }
    folder.link("l", elsewhere);
    folder.link("sub/zurueck", "..");
    folder.link("dateilink", elsewhere + "/innen");
    const Manifest::FolderHandle root(::open(folder.root().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(root.fd(), 0);

    const struct Row
    {
        const char *name;
        QByteArray path;
        int error; // 0: opened
    } rows[] = {
        {"a file", "datei", 0},
        {"a file in a folder", "sub/innen", 0},
        {"through a link to a folder outside", "l/innen", ELOOP},
        {"through a link back up", "sub/zurueck/datei", ELOOP},
        {"a link to a file outside", "dateilink", ELOOP},
        {"missing", "sub/fehlt", ENOENT},
        {"through a file", "datei/x", ENOTDIR},
    };
    for (const bool openat2 : {true, false}) {
        FileOps::useOpenat2(openat2);
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + (openat2 ? " (openat2)" : " (by components)"));
            const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(::inotify_add_watch(watch, elsewhere.constData(), IN_OPEN | IN_ACCESS), 0);
            errno = 0;
            const int fd = FileOps::openBeneath(root.fd(), row.path, O_RDONLY);
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            EXPECT_EQ(fd >= 0 ? 0 : error, row.error) << std::strerror(error);
            char events[4096];
            EXPECT_LE(::read(watch, events, sizeof events), 0) << "something outside the folder was opened";
            ::close(watch);
        }
    }
    FileOps::useOpenat2(true);
}

// Each kind of finding has its own words; a link's new target is named.
TEST(ManifestCheck, FindingLinesNameKindAndWhatIsThereNow)
{
    QSet<QString> texts;
    for (const Finding finding : Manifest::Findings)
        texts.insert(Manifest::findingText(finding));
    EXPECT_EQ(texts.size(), qsizetype(Manifest::Findings.size()));
    EXPECT_EQ(Manifest::findingLine({Finding::LinkRetargeted, "l", "jetzt -> /etc/shadow"}),
              utf8("./l: Verknüpfung mit anderem Ziel (jetzt -> /etc/shadow)"));
    EXPECT_EQ(Manifest::findingLine({Finding::IsLink, "a\nb", "-> /etc"}), utf8("\\./a\\nb: ist eine Verknüpfung (-> /etc)"));
}

// A manifest read back: what is not one of ours, or is damaged, is refused
// with the line that is wrong.
TEST(ManifestFormat, ParseRefusesWhatIsNotAManifestOfOurs)
{
    const QByteArray header = Manifest::headerLine("Ordner");
    const QByteArray digest = sha256Of("x").toHex();
    const struct Row
    {
        const char *name;
        QByteArray text;
        const char *problem; // empty: accepted
    } rows[] = {
        {"ours", header + digest + "  ./a\n\\" + digest + "  ./b\\\\c\n", ""},
        {"no header", digest + "  ./a\n", "Die erste Zeile nennt nicht den Ordner"},
        {"a header naming a path", Manifest::headerPrefix() + "a/b\n" + digest + "  ./a\n",
         "Die erste Zeile nennt nicht den Ordner"},
        {"upper-case digits", header + digest.toUpper() + "  ./a\n", "Zeile 2 ist keine Zeile"},
        {"no ./", header + digest + "  a\n", "Zeile 2 ist keine Zeile"},
        {"a path out of the folder", header + digest + "  ./a/../../b\n", "Zeile 2 ist keine Zeile"},
        {"an unknown escape", header + "\\" + digest + "  ./a\\tb\n", "Zeile 2 ist keine Zeile"},
        {"a file twice", header + digest + "  ./a\n" + digest + "  ./a\n", "Zeile 3 nennt eine Datei ein zweites Mal."},
        {"no final line feed", header + digest + "  ./a", "Die letzte Zeile endet nicht"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString problem;
        const std::optional<Manifest::Listing> listing = Manifest::parse(row.text, &problem);
        EXPECT_EQ(listing.has_value(), *row.problem == '\0');
        if (*row.problem)
            EXPECT_TRUE(problem.startsWith(QString::fromUtf8(row.problem))) << problem.toStdString();
        else
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
    const std::optional<Manifest::Listing> ours = Manifest::parse(rows[0].text);
    ASSERT_TRUE(ours.has_value());
    ASSERT_EQ(ours->files.size(), 2u);
    EXPECT_EQ(ours->files[1].path, QByteArray("b\\c"));
    EXPECT_EQ(ours->files[1].sha256, sha256Of("x"));
}

TEST(ManifestFormat, FolderPathsTakenApartByTheirText)
{
    EXPECT_EQ(Manifest::cleanFolderPath("/a/b/"), QByteArray("/a/b"));
    EXPECT_EQ(Manifest::cleanFolderPath("/a//./b/../c"), QByteArray("/a/c"));
    EXPECT_EQ(Manifest::cleanFolderPath("/"), QByteArray("/"));
    EXPECT_EQ(Manifest::cleanFolderPath("x"), QFile::encodeName(QDir::currentPath()) + "/x");
    EXPECT_EQ(Manifest::manifestPathFor("/a/b/"), QByteArray("/a/b____manifest.sha256"));
    EXPECT_FALSE(Manifest::build("/").ok());
}

} // namespace
