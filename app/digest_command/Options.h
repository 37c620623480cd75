// The options of belegwerk-digest as one table. Each row carries what the
// parser needs (names, whether a value follows, what to do with it) and what
// the user reads (its lines in --help, its entry in the manual page), so that
// no option exists without its help line and its manual entry.
//
// Adding an option: one row in Options.cpp and its handler, which records the
// option in Arguments; a new mode also gets its value in Arguments::Mode, a
// rule in resolveMode() (Options.cpp) and its run in digest_main.cpp beside
// the others (one file per mode in this folder).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace DigestCommand {

// What the command line asked for, as the modes read it.
struct Arguments
{
    enum class Mode { Digests, Check, Stamp, Renew, Pdf, Folder, Help, Version } mode = Mode::Digests;
    QString authority;
    QByteArray folder; // --ordner
    QString caFile;
    bool caFileGiven = false;
    QByteArray dataFile; // --datei, as the command line gave it
    bool dataFileGiven = false;
    QList<QByteArray> files; // as the command line gave them
    QByteArray folderPath; // --ordner-pfad: the folder of a manifest's sheet
    bool folderPathGiven = false;
    QByteArray output; // --ausgabe: where --ordner saves the manifest
    bool outputGiven = false;
    // --erneuern: how many months before the newest stamp's certificate
    // ends a record is due (--vorlauf), whether now (--jetzt), and the new
    // digest algorithm of a hash-tree renewal (--hash, an OpenSSL NID; 0:
    // none).
    int leadMonths = 12;
    bool leadGiven = false;
    bool renewNow = false;
    int renewDigest = 0;

    // The options that choose a mode, as they were given; resolveMode()
    // turns them into mode or a problem.
    struct Given
    {
        bool help = false;
        bool version = false;
        bool check = false;
        bool stamp = false;
        bool pdf = false;
        bool folder = false;
        bool renew = false;
    } given;
};

struct Option
{
    QStringList names;   // "-c", "--check": each one chooses the row
    QString value;       // the placeholder of the value that follows ("ORDNER"); empty for a switch
    QString missing;     // what "Nach … fehlt" names when the value is missing
    // Records the option (and its value) in the arguments; false with a
    // problem when it cannot be taken.
    bool (*take)(Arguments &arguments, const QByteArray &value, QString *problem);
    const char *help; // the lines of --help beside the names, '\n' between them
    const char *man;  // the manual page's text below the names (roff), ending in '\n'
};

std::span<const Option> options();

// Options may stand anywhere before "--"; what follows "--" is a file.
std::optional<Arguments> parseArguments(const QList<QByteArray> &args, QString *problem);

QString usage();
QString help(); // usage() and the rest of --help
// The manual page's option entries (.TP paragraphs), in the table's order.
QString manOptions();

// File names stay the bytes the command line gave, so that a name that is
// not UTF-8 still names its file; they become text only to be shown.
QString shown(const QByteArray &path);

} // namespace DigestCommand
