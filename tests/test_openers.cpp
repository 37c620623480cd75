// The desktop's openers, run against a stand-in xdg-open on the search path:
// the opener gets the target as its one argument, the call returns before
// the opener has ended, and an opener that is missing, fails or crashes is
// reported through the desktop seam with the target named.
#include "desktop/Openers.h"
#include "support/FakeDesktop.h"
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QEventLoop>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct OpenerCase
{
    const char *name;
    QProcess *(*open)(const QString &);
    QString target;
    // Body of the stand-in after it has recorded its arguments; nullptr: no
    // opener on the search path at all.
    const char *standIn;
    QString expectedError; // empty: nothing reported
};

void PrintTo(const OpenerCase &c, std::ostream *os)
{
    *os << c.name;
}

class OpenerTest : public ::testing::TestWithParam<OpenerCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bin.isValid());
        savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("PATH", savedPath); }

    // Installs the stand-in opener: it writes each argument on a line of its
    // own into `argumentsFile`, then runs `body`.
    void installStandIn(const char *body)
    {
        const QString script = bin.filePath(QString::fromLatin1(Openers::Program));
        writeFile(script, QByteArray("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '")
                              + argumentsFile().toLocal8Bit() + "'\n" + body + "\n");
        ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    QString argumentsFile() const { return scratch.filePath(QStringLiteral("arguments")); }

    // Runs the event loop until the opener's process object is gone, that is
    // until it has ended and reported; false if that does not happen.
    static bool awaitEnd(QProcess *opener)
    {
        QPointer<QProcess> watched(opener);
        if (watched) {
            QEventLoop loop;
            QObject::connect(opener, &QObject::destroyed, &loop, &QEventLoop::quit);
            QTimer::singleShot(60000, &loop, &QEventLoop::quit); // safety net against a hang only
            loop.exec();
        }
        return watched.isNull();
    }

    QTemporaryDir bin;
    QTemporaryDir scratch;
    QByteArray savedPath;
};

TEST_P(OpenerTest, HandsOverTheTargetAndReportsFailures)
{
    const OpenerCase &c = GetParam();
    FakeDesktop desktop;
    if (c.standIn)
        installStandIn(c.standIn);

    QProcess *opener = c.open(c.target);
    ASSERT_NE(opener, nullptr);
    if (c.standIn) {
        // The caller is back before the opener has ended: nothing is known
        // or reported yet.
        EXPECT_NE(opener->state(), QProcess::NotRunning);
        EXPECT_TRUE(desktop.shown.isEmpty());
    }
    ASSERT_TRUE(awaitEnd(opener));

    if (c.standIn) {
        EXPECT_EQ(readAll(argumentsFile()), c.target.toUtf8() + '\n');
    }
    if (c.expectedError.isEmpty()) {
        EXPECT_TRUE(desktop.shown.isEmpty());
    } else {
        EXPECT_EQ(desktop.texts(QStringLiteral("error")), QStringList{c.expectedError});
    }
}

const QString Dir = QStringLiteral("/daten/Praxis Sicherung");
const QString Doc = QStringLiteral("/daten/praxis.db____.txt");
const QString Url = QStringLiteral("https://de.wikipedia.org/wiki/GNU_Privacy_Guard");

INSTANTIATE_TEST_SUITE_P(
    Openers, OpenerTest,
    ::testing::Values(
        OpenerCase{"DirectoryOpened", Openers::openDirectory, Dir, "exit 0", {}},
        OpenerCase{"DocumentOpened", Openers::openDocument, Doc, "exit 0", {}},
        OpenerCase{"UrlOpened", Openers::openUrl, Url, "exit 0", {}},
        OpenerCase{"DirectoryFailureStatus", Openers::openDirectory, Dir, "exit 3",
                   QStringLiteral("Der Ordner „/daten/Praxis Sicherung“ konnte nicht geöffnet werden.\n\n"
                                  "Das Programm „xdg-open“ endete mit dem Fehlerstatus 3.")},
        OpenerCase{"DocumentFailureStatus", Openers::openDocument, Doc, "exit 4",
                   QStringLiteral("Die Datei „/daten/praxis.db____.txt“ konnte nicht geöffnet werden.\n\n"
                                  "Das Programm „xdg-open“ endete mit dem Fehlerstatus 4.")},
        OpenerCase{"UrlOpenerCrashes", Openers::openUrl, Url, "kill -KILL $$",
                   QStringLiteral("Die Internetseite „https://de.wikipedia.org/wiki/GNU_Privacy_Guard“ konnte "
                                  "nicht geöffnet werden.\n\nDas Programm „xdg-open“ wurde vorzeitig beendet.")},
        OpenerCase{"DirectoryWithoutOpener", Openers::openDirectory, Dir, nullptr,
                   QStringLiteral("Der Ordner „/daten/Praxis Sicherung“ konnte nicht geöffnet werden.\n\n"
                                  "Das Programm „xdg-open“ fehlt oder lässt sich nicht starten "
                                  "(es gehört zum Paket xdg-utils).")}),
    [](const auto &info) { return std::string(info.param.name); });

// The program's desktop seam hands its three openers to the same routines.
TEST(QtDesktopOpeners, StartTheOpenerWithTheTarget)
{
    QTemporaryDir bin, scratch;
    ASSERT_TRUE(bin.isValid() && scratch.isValid());
    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit());
    const QString log = scratch.filePath(QStringLiteral("log"));
    const QString script = bin.filePath(QString::fromLatin1(Openers::Program));
    writeFile(log, {});
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log.toLocal8Bit() + "'\nexit 0\n");
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    Desktop &qt = Desktop::instance(); // no test desktop installed: the program's own
    qt.openDirectory(Dir);
    qt.openDocument(Doc);
    qt.openUrl(Url);
    // The three openers append to one log; wait until all three lines are in.
    QEventLoop loop;
    QFileSystemWatcher watcher({log});
    const auto checkLog = [&] {
        if (readAll(log).count('\n') >= 3)
            loop.quit();
    };
    QObject::connect(&watcher, &QFileSystemWatcher::fileChanged, &loop, checkLog);
    QTimer::singleShot(0, &loop, checkLog);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit); // safety net against a hang only
    loop.exec();
    qputenv("PATH", savedPath);

    QStringList lines = QString::fromUtf8(readAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{Dir, Doc, Url}));
}

} // namespace
