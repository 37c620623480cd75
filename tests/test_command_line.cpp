// The command lines of belegwerk and belegwerk-digest: what is read before
// the application object exists, what goes on to Qt, and what is refused.
#include "app/CommandLine.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <vector>

namespace {

using CommandLine::Mode;

struct ParseRow
{
    const char *name;
    std::vector<const char *> args; // after the program name
    Mode mode;
    QString path;              // relative ones are taken from the current folder
    QStringList qtArguments;   // after the program name
    const char *problem;       // when mode is Error
};

const ParseRow ParseRows[] = {
    {"nothing", {}, Mode::Window, {}, {}, ""},
    {"a file", {"a.db"}, Mode::Window, "a.db", {}, ""},
    {"an absolute file", {"/daten/praxis ö.db"}, Mode::Window, "/daten/praxis ö.db", {}, ""},
    {"check, sheet asked for", {"--pruefen"}, Mode::Check, {}, {}, ""},
    {"check a sheet", {"--pruefen", "/d/a.db____.txt"}, Mode::Check, "/d/a.db____.txt", {}, ""},
    {"the sheet first", {"/d/a.db____.txt", "--pruefen"}, Mode::Check, "/d/a.db____.txt", {}, ""},
    {"Qt options go on", {"-platform", "offscreen", "--style=fusion", "-reverse", "a.db"}, Mode::Window, "a.db",
     {"-platform", "offscreen", "--style=fusion", "-reverse"}, ""},
    {"Qt option with two dashes", {"--display", ":1", "--pruefen"}, Mode::Check, {}, {"--display", ":1"}, ""},
    {"a file that looks like an option", {"--", "-alt.db"}, Mode::Window, "-alt.db", {}, ""},
    {"help", {"--help"}, Mode::Help, {}, {}, ""},
    {"short help beside a file", {"a.db", "-h"}, Mode::Help, {}, {}, ""},
    {"version", {"--version"}, Mode::Version, {}, {}, ""},
    {"unknown option", {"--pruefe"}, Mode::Error, {}, {}, "Unbekannte Option „--pruefe“."},
    {"unknown before help", {"-x", "--help"}, Mode::Error, {}, {}, "Unbekannte Option „-x“."},
    {"a flag of Qt with a value", {"-reverse=1"}, Mode::Error, {}, {}, "Unbekannte Option „-reverse=1“."},
    {"Qt option without its value", {"a.db", "-style"}, Mode::Error, {}, {}, "Nach der Option „-style“ fehlt ihr Wert."},
    {"two files", {"a.db", "b.db"}, Mode::Error, {}, {}, "Es kann nur eine Datei angegeben werden, nicht 2."},
    {"archive of a folder", {"--archiv", "/d/archiv"}, Mode::Archive, "/d/archiv", {}, ""},
    {"archive, folder asked for", {"--archiv"}, Mode::Archive, {}, {}, ""},
    {"check and archive", {"--pruefen", "--archiv", "/d"}, Mode::Error, {}, {}, "--pruefen und --archiv gehen nicht zusammen."},
};

TEST(CommandLine, Parse)
{
    for (const ParseRow &row : ParseRows) {
        SCOPED_TRACE(row.name);
        std::vector<QByteArray> storage{"belegwerk"};
        for (const char *arg : row.args)
            storage.emplace_back(arg);
        std::vector<char *> argv;
        for (QByteArray &arg : storage)
            argv.push_back(arg.data());
        const CommandLine::Start start = CommandLine::parse(int(argv.size()), argv.data());

        EXPECT_EQ(start.mode, row.mode);
        EXPECT_EQ(start.path, row.path.isEmpty() ? QString() : QDir::current().absoluteFilePath(row.path));
        EXPECT_EQ(start.problem, QString::fromUtf8(row.problem));
        if (row.mode == Mode::Error)
            continue;
        QStringList qt;
        for (const char *arg : start.qtArguments)
            qt << QString::fromUtf8(arg);
        EXPECT_EQ(qt, QStringList{QStringLiteral("belegwerk")} + row.qtArguments);
    }
}

struct ProgramRun
{
    int status;
    QString out;
    QString err;
};

// Runs a program without any display: had it made its application object
// before reading --help or --version, Qt would end it for want of one.
// With display, DISPLAY names one that no X server serves.
ProgramRun runWithoutDisplay(const QString &program, const QStringList &args, const QString &display = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(-1);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay)
{
    const struct
    {
        const char *name;
        QString program;
        QStringList args;
        QString outStart;
    } rows[] = {
        {"belegwerk --help", QStringLiteral(BELEGWERK_PROGRAM), {QStringLiteral("--help")},
         QStringLiteral("Aufruf: belegwerk [DATEI]\n        belegwerk --pruefen [BELEG____.txt]\n")},
        {"belegwerk --version", QStringLiteral(BELEGWERK_PROGRAM), {QStringLiteral("--version")},
         QStringLiteral("belegwerk " BELEGWERK_VERSION "\n")},
        {"belegwerk with a Qt option", QStringLiteral(BELEGWERK_PROGRAM),
         {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")},
         QStringLiteral("belegwerk " BELEGWERK_VERSION "\n")},
        {"belegwerk-digest --help", QStringLiteral(DIGEST_COMMAND), {QStringLiteral("--help")},
         QStringLiteral("Aufruf: belegwerk-digest DATEI...\n")},
        {"belegwerk-digest --version", QStringLiteral(DIGEST_COMMAND), {QStringLiteral("--version")},
         QStringLiteral("belegwerk-digest " BELEGWERK_VERSION "\n")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ProgramRun run = runWithoutDisplay(row.program, row.args);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(row.outStart)) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    EXPECT_TRUE(runWithoutDisplay(QStringLiteral(BELEGWERK_PROGRAM), {QStringLiteral("--help")})
                    .out.contains(QStringLiteral("--pruefen [BELEG]")));
}

// Both helps say what the HAVAL row is, and why other tools differ from it.
TEST(CommandLine, HelpSaysWhichHavalTheSheetCarries)
{
    const QString haval = QStringLiteral("Die Zeile „Haval“ ist HAVAL-256 mit 5 Durchgängen, in der Variante mit dem\n"
                                         "Auffüllbyte 0x80, die der Beleg schon immer trägt. Programme, die der\n"
                                         "veröffentlichten Auffüllung (0x01) folgen, etwa PHPs „haval256,5“, ergeben\n"
                                         "für dieselbe Datei einen anderen Wert.");
    for (const QString &program : {QStringLiteral(BELEGWERK_PROGRAM), QStringLiteral(DIGEST_COMMAND)}) {
        SCOPED_TRACE(program.toStdString());
        EXPECT_TRUE(runWithoutDisplay(program, {QStringLiteral("--help")}).out.contains(haval));
    }
}

// Without a display to show its windows on, belegwerk says so in German and
// ends with status 2, instead of Qt's English messages and an abort.
TEST(CommandLine, NoDisplayIsReportedInGermanWithStatusTwo)
{
    const QString why = QStringLiteral("\nBelegwerk braucht eine Arbeitsumgebung mit Fenstern. Ohne sie zeigt "
                                       "belegwerk-digest die Prüfsummen einer Datei und prüft Belege "
                                       "(belegwerk-digest --check).\n");
    const struct
    {
        const char *name;
        QString display; // empty: not set
        QStringList args;
        QString err;
    } rows[] = {
        {"no display set", {}, {},
         QStringLiteral("belegwerk: Keine grafische Anzeige erreichbar (weder DISPLAY noch WAYLAND_DISPLAY ist "
                        "gesetzt).")},
        {"display without a server", QStringLiteral(":4242"), {},
         QStringLiteral("belegwerk: Keine grafische Anzeige erreichbar (DISPLAY ist „:4242“).")},
        {"check window without a server", QStringLiteral(":4242"), {QStringLiteral("--pruefen"), QStringLiteral("x")},
         QStringLiteral("belegwerk: Keine grafische Anzeige erreichbar (DISPLAY ist „:4242“).")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ProgramRun run = runWithoutDisplay(QStringLiteral(BELEGWERK_PROGRAM), row.args, row.display);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err, row.err + why);
    }
}

TEST(CommandLine, UnknownOptionIsRefusedInGermanWithStatusTwo)
{
    const ProgramRun run = runWithoutDisplay(QStringLiteral(BELEGWERK_PROGRAM), {QStringLiteral("--bogus"), QStringLiteral("a.db")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("belegwerk: Unbekannte Option „--bogus“.\nAufruf: belegwerk [DATEI]\n")))
        << run.err.toStdString();
    EXPECT_EQ(runWithoutDisplay(QStringLiteral(DIGEST_COMMAND), {QStringLiteral("--bogus")}).status, 2);
}

} // namespace
