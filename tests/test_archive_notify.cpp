// The monthly check's notification: belegwerk-archiv-melden on a test's own
// session bus with a stand-in notification service. A difference is shown
// with its counts and the offer to open the archive window, which the action
// opens (belegwerk --archiv FOLDER); a closed notification, or no bus at all,
// leaves the same in the journal (stderr); an unchanged archive shows nothing.
#include "support/QtPrinters.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct Outcome
{
    int status;
    QString err;
};

class ArchiveNotify : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The programs side by side as in bin/, with a stand-in for belegwerk
        // that notes how it was started.
        bin = dir.path() + QStringLiteral("/bin");
        QDir().mkpath(bin);
        for (const char *program : {NOTIFY_PROGRAM, DIGEST_COMMAND})
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(program),
                                    bin + QLatin1Char('/') + QFileInfo(QString::fromUtf8(program)).fileName()));
        writeFile(bin + QStringLiteral("/belegwerk"),
                  ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.path() + "/gestartet'\n").toUtf8());
        ::chmod(QFile::encodeName(bin + QStringLiteral("/belegwerk")).constData(), 0755);
        archive = dir.path() + QStringLiteral("/Archiv");
        QDir().mkpath(archive);
        writeFile(archive + QStringLiteral("/a.db"), "Sicherung");
        QProcess beleg;
        beleg.start(bin + QStringLiteral("/belegwerk-digest"), {QStringLiteral("--beleg"), archive + QStringLiteral("/a.db")});
        ASSERT_TRUE(beleg.waitForFinished(-1));
        ASSERT_EQ(beleg.exitCode(), 0);
    }
    void TearDown() override
    {
        for (QProcess *p : {&standIn, &daemon})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(-1);
            }
    }

    // A session bus of the test's own, without a notification service on it.
    void startBareBus()
    {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                     QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForReadyRead(-1));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }

    // The same with the stand-in on it, answering answer after delayMs.
    void startBus(const QString &answer, int delayMs = 100)
    {
        ASSERT_NO_FATAL_FAILURE(startBareBus());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        standIn.setProcessEnvironment(env);
        standIn.start(QStringLiteral(STAND_IN),
                      {dir.path() + QStringLiteral("/gezeigt"), answer, QString::number(delayMs)});
        ASSERT_TRUE(standIn.waitForReadyRead(-1));
        ASSERT_EQ(standIn.readLine().trimmed(), "bereit");
    }

    Outcome melden(const QStringList &options = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        p.setProcessEnvironment(env);
        p.start(bin + QStringLiteral("/belegwerk-archiv-melden"), options + QStringList{archive});
        p.waitForFinished(-1);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
    }

    QStringList shown() const
    {
        return QString::fromUtf8(readAll(dir.path() + QStringLiteral("/gezeigt"))).split('\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    QString bin;
    QString archive;
    QString address;
    QProcess daemon;
    QProcess standIn;
};

const QString Body = QStringLiteral("Abweichend: 1, nicht prüfbar: 0 von 1 Belegen.");

TEST_F(ArchiveNotify, TheActionOpensTheArchiveWindow)
{
    startBus(QStringLiteral("oeffnen"));
    writeFile(archive + QStringLiteral("/a.db"), "geändert");
    const Outcome run = melden();
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown().first(), QStringLiteral("Belegwerk: Archiv %1\t%2\tdefault|Archiv öffnen|oeffnen|Archiv öffnen")
                                   .arg(archive, Body));
    for (int i = 0; i < 50 && !QFile::exists(dir.path() + QStringLiteral("/gestartet")); ++i)
        QThread::msleep(100); // the window is started without waiting for it
    EXPECT_EQ(readAll(dir.path() + QStringLiteral("/gestartet")), ("--archiv\n" + archive + "\n").toUtf8());
}

TEST_F(ArchiveNotify, ClosedOrWithoutABusTheJournalHasIt)
{
    writeFile(archive + QStringLiteral("/a.db"), "geändert");
    enum class Bus { Answering, Bare, Unreachable, Unset };
    const struct
    {
        const char *name;
        Bus bus;
        const char *said;
    } rows[] = {
        {"closed unanswered", Bus::Answering, "Öffnen mit: belegwerk --archiv "},
        {"no notification service", Bus::Bare, "Keine Benachrichtigung möglich; öffnen mit: belegwerk --archiv "},
        {"bus address leads nowhere", Bus::Unreachable, "Keine Benachrichtigung möglich; öffnen mit: belegwerk --archiv "},
        {"no session bus address", Bus::Unset, "Keine Benachrichtigung möglich; öffnen mit: belegwerk --archiv "},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        address.clear();
        if (row.bus == Bus::Answering)
            startBus(QStringLiteral("schliessen"));
        else if (row.bus == Bus::Bare)
            startBareBus();
        else if (row.bus == Bus::Unreachable)
            address = QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/kein-bus");
        const Outcome run = melden();
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(Body + QLatin1Char(' ') + QString::fromUtf8(row.said) + archive)) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/gestartet")));
        TearDown();
    }
}

// The notification waits for its action: an answer after two seconds still
// opens the window. With --wartezeit 1 and an answer that comes only after a
// minute, the wait is over first: the program ends by itself, the journal
// has the line, and the late answer opens nothing.
TEST_F(ArchiveNotify, WaitsForTheActionUntilTheWaitIsOver)
{
    writeFile(archive + QStringLiteral("/a.db"), "geändert");
    const struct
    {
        const char *name;
        QStringList options;
        bool opened;
    } rows[] = {
        {"answer within the wait", {}, true},
        {"wait over before the answer", {QStringLiteral("--wartezeit"), QStringLiteral("1")}, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(dir.path() + QStringLiteral("/gestartet"));
        ASSERT_NO_FATAL_FAILURE(startBus(QStringLiteral("oeffnen"), row.opened ? 2000 : 60000));
        const Outcome run = melden(row.options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(shown().size(), 1);
        if (row.opened) {
            for (int i = 0; i < 50 && !QFile::exists(dir.path() + QStringLiteral("/gestartet")); ++i)
                QThread::msleep(100); // the window is started without waiting for it
            EXPECT_EQ(readAll(dir.path() + QStringLiteral("/gestartet")), ("--archiv\n" + archive + "\n").toUtf8());
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        } else {
            EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/gestartet")));
            EXPECT_TRUE(run.err.contains(Body + QStringLiteral(" Öffnen mit: belegwerk --archiv ") + archive))
                << run.err.toStdString();
        }
        TearDown();
        QFile::remove(dir.path() + QStringLiteral("/gezeigt"));
    }
}

TEST_F(ArchiveNotify, WrongWaitsAreRefused)
{
    for (const QStringList &options : {QStringList{QStringLiteral("--wartezeit"), QStringLiteral("0")},
                                       QStringList{QStringLiteral("--wartezeit"), QStringLiteral("zehn")},
                                       QStringList{QStringLiteral("--wartezeit"), QStringLiteral("86401")},
                                       QStringList{QStringLiteral("--wartezeit")}}) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const Outcome run = melden(options);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("Aufruf: belegwerk-archiv-melden [--wartezeit SEKUNDEN] ORDNER")))
            << run.err.toStdString();
    }
}

TEST_F(ArchiveNotify, AnUnchangedArchiveShowsNothing)
{
    startBus(QStringLiteral("oeffnen"));
    const Outcome run = melden();
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

} // namespace
