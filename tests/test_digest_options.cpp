// belegwerk-digest's option table: the parser takes exactly its rows, and
// --help and the manual page list exactly its rows, each with its text.
#include "app/digest_command/Options.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <vector>

namespace {

using DigestCommand::Arguments;
using Mode = Arguments::Mode;

struct ParseRow
{
    const char *name;
    std::vector<const char *> args;
    Mode mode;
    const char *problem; // empty when the arguments are taken
};

const ParseRow ParseRows[] = {
    {"files", {"a.db", "b.db"}, Mode::Digests, ""},
    {"check with a file", {"--check", "s.txt", "--datei", "a.db"}, Mode::Check, ""},
    {"short check, options after the sheet", {"s.txt", "-c", "--tsa-ca", "ca.pem"}, Mode::Check, ""},
    {"stamp", {"--timestamp", "http://tsa.example", "a.db"}, Mode::Stamp, ""},
    {"pdf", {"--pdf", "s.txt"}, Mode::Pdf, ""},
    {"folder", {"--ordner", "Sicherung"}, Mode::Folder, ""},
    {"folder saved elsewhere", {"--ordner", "Sicherung", "--ausgabe", "liste.sha256"}, Mode::Folder, ""},
    {"check with a folder", {"--check", "s.txt", "--ordner-pfad", "Sicherung_alt"}, Mode::Check, ""},
    {"output without folder", {"--ausgabe", "liste.sha256", "a"}, Mode::Digests,
     "--ausgabe DATEI gilt nur zusammen mit --ordner."},
    {"folder path with two sheets", {"--check", "a.txt", "b.txt", "--ordner-pfad", "x"}, Mode::Digests,
     "--ordner-pfad ORDNER gilt nur zusammen mit --check und genau einem Beleg."},
    {"help wins over a wrong combination", {"--check", "--timestamp", "u", "-h"}, Mode::Help, ""},
    {"version", {"--version"}, Mode::Version, ""},
    {"an option after --", {"--", "--check"}, Mode::Digests, ""},
    {"unknown option", {"--prüfen", "a.db"}, Mode::Digests, "Unbekannte Option „--prüfen“."},
    {"value missing", {"a.db", "--timestamp"}, Mode::Digests, "Nach --timestamp fehlt die Adresse der Zeitstempelstelle."},
    {"folder twice", {"--ordner", "a", "--ordner", "b"}, Mode::Digests, "--ordner nimmt genau einen Ordner."},
    {"folder with a file", {"--ordner", "a", "b"}, Mode::Digests,
     "--ordner nimmt genau einen Ordner und geht nur mit --ausgabe zusammen."},
    {"check and stamp", {"-c", "--timestamp", "u", "a"}, Mode::Digests, "--check und --timestamp gehen nicht zusammen."},
    {"pdf and check", {"--pdf", "-c", "a"}, Mode::Digests, "--pdf geht nicht zusammen mit --check oder --timestamp."},
    {"file without check", {"--datei", "a", "s"}, Mode::Digests,
     "--datei DATEI gilt nur zusammen mit --check und genau einem Beleg oder Scan."},
    {"ca file without check", {"--tsa-ca", "ca.pem", "a"}, Mode::Digests,
     "--tsa-ca gilt nur zusammen mit --check, --timestamp oder --erneuern."},
    {"stamp with two files", {"--timestamp", "u", "a", "b"}, Mode::Stamp, ""},
    {"stamp without a file", {"--timestamp", "u"}, Mode::Digests, "--timestamp braucht mindestens eine DATEI."},
    {"renewal", {"--erneuern", "u", "--tsa-ca", "ca.pem", "--vorlauf", "6", "--jetzt", "--hash", "SHA512", "Archiv"}, Mode::Renew, ""},
    {"renewal without a path", {"--erneuern", "u"}, Mode::Digests, "--erneuern braucht mindestens eine Datei oder einen Ordner."},
    {"renewal with check", {"--erneuern", "u", "-c", "a"}, Mode::Digests,
     "--erneuern geht nur zusammen mit --tsa-ca, --vorlauf, --jetzt und --hash."},
    {"lead without renewal", {"--vorlauf", "6", "a"}, Mode::Digests,
     "--vorlauf, --jetzt und --hash gelten nur zusammen mit --erneuern."},
    {"lead not a number", {"--erneuern", "u", "--vorlauf", "zwölf", "a"}, Mode::Digests,
     "--vorlauf nimmt eine Zahl von Monaten zwischen 0 und 120, nicht „zwölf“."},
    {"weak hash", {"--erneuern", "u", "--hash", "md5", "a"}, Mode::Digests, "--hash nimmt sha256, sha384 oder sha512, nicht „md5“."},
    {"nothing to check", {"--check"}, Mode::Digests, "Es fehlt, was geprüft werden soll."},
};

std::optional<Arguments> parse(const std::vector<const char *> &args, QString *problem)
{
    QList<QByteArray> raw;
    for (const char *arg : args)
        raw << QByteArray(arg);
    return DigestCommand::parseArguments(raw, problem);
}

TEST(DigestOptions, Parse)
{
    for (const ParseRow &row : ParseRows) {
        SCOPED_TRACE(row.name);
        QString problem;
        const std::optional<Arguments> args = parse(row.args, &problem);
        EXPECT_EQ(problem, QString::fromUtf8(row.problem));
        ASSERT_EQ(args.has_value(), !*row.problem);
        if (args)
            EXPECT_EQ(args->mode, row.mode);
    }
}

// Each name of each row is an option to the parser, with its value.
TEST(DigestOptions, EveryRowIsParsed)
{
    for (const DigestCommand::Option &option : DigestCommand::options())
        for (const QString &name : option.names) {
            SCOPED_TRACE(name.toStdString());
            QString problem;
            std::vector<const char *> args;
            const QByteArray nameBytes = name.toUtf8();
            args.push_back(nameBytes.constData());
            if (!option.value.isEmpty())
                args.push_back("wert");
            parse(args, &problem);
            EXPECT_FALSE(problem.startsWith(QStringLiteral("Unbekannte Option")));
            EXPECT_FALSE(problem.startsWith(QStringLiteral("Nach ")));
            if (!option.value.isEmpty()) {
                // Without its value, the message names what is missing.
                args.pop_back();
                parse(args, &problem);
                EXPECT_EQ(problem, QStringLiteral("Nach %1 fehlt %2.").arg(name, option.missing));
                EXPECT_FALSE(option.missing.isEmpty());
            }
        }
}

// The options an option list names: in --help the lines that start with
// "  -", in the manual page the line after each ".TP".
QSet<QString> namesIn(const QStringList &heads)
{
    QSet<QString> names;
    static const QRegularExpression option(QStringLiteral("(?:^|[\\s,\"])(--?[a-z][a-z-]*)"));
    for (const QString &head : heads)
        for (const QRegularExpressionMatch &m : option.globalMatch(head))
            names << m.captured(1);
    return names;
}

QSet<QString> tableNames()
{
    QSet<QString> names;
    for (const DigestCommand::Option &option : DigestCommand::options())
        for (const QString &name : option.names)
            names << name;
    return names;
}

TEST(DigestOptions, HelpListsEveryRow)
{
    const QString help = DigestCommand::help();
    QStringList heads;
    for (const QString &line : help.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("  -")))
            heads << line.left(23);
    EXPECT_EQ(namesIn(heads), tableNames());
    for (const DigestCommand::Option &option : DigestCommand::options()) {
        SCOPED_TRACE(option.names.join(QLatin1Char(' ')).toStdString());
        QString head = QStringLiteral("  ") + option.names.join(QStringLiteral(", "));
        if (!option.value.isEmpty())
            head += QLatin1Char(' ') + option.value;
        const QString first = QString::fromUtf8(option.help).section(QLatin1Char('\n'), 0, 0);
        EXPECT_FALSE(first.isEmpty());
        // A head too long for the column has its text on the next line.
        EXPECT_TRUE(help.contains(QRegularExpression(QLatin1Char('\n') + QRegularExpression::escape(head)
                                                     + QStringLiteral("(?: +|\n {23})") + QRegularExpression::escape(first)
                                                     + QLatin1Char('\n'))));
    }
}

// The installed manual page, as belegwerk-digest-man wrote it from the table.
TEST(DigestOptions, ManualPageListsEveryRow)
{
    QFile file(QStringLiteral(DIGEST_MANUAL_PAGE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString page = QString::fromUtf8(file.readAll()).replace(QLatin1String("\\-"), QLatin1String("-"));
    const QString section = page.section(QStringLiteral(".SH OPTIONEN\n"), 1).section(QStringLiteral("\n.SH "), 0, 0);
    ASSERT_FALSE(section.isEmpty());
    EXPECT_FALSE(section.contains(QLatin1String("@OPTIONS@")));
    QStringList heads;
    const QStringList lines = section.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == QLatin1String(".TP"))
            heads << lines[i + 1];
    EXPECT_EQ(namesIn(heads), tableNames()); // "--" is no option but the end of them
    for (const DigestCommand::Option &option : DigestCommand::options()) {
        SCOPED_TRACE(option.names.join(QLatin1Char(' ')).toStdString());
        const QString body = QString::fromUtf8(option.man).replace(QLatin1String("\\-"), QLatin1String("-"));
        EXPECT_TRUE(body.endsWith(QLatin1Char('\n')));
        EXPECT_TRUE(section.contains(body));
    }
}

} // namespace
