// The command line of belegwerk, read before the application object exists:
// --help and --version then need no display, and Qt's own options (-platform,
// -style, ...) go on to Qt untouched.
//
//     belegwerk [QT-OPTIONS] [DATEI]
//     belegwerk [QT-OPTIONS] --pruefen [BELEG____.txt]
//     belegwerk [QT-OPTIONS] --archiv [ORDNER]
//     belegwerk --help | --version
#pragma once

#include <QString>

#include <vector>

namespace CommandLine {

enum class Mode {
    Window,  // the main window, with path chosen when it is given
    Check,   // the check window alone, for the sheet at path (asked for when empty)
    Archive, // the archive window alone, for the folder at path (asked for when empty)
    Help,    // print help() and end
    Version, // print version() and end
    Error,   // print problem with usage() to standard error and end with 2
};

struct Start
{
    Mode mode = Mode::Window;
    QString path;    // absolute; empty when none was given
    QString problem; // German, when mode is Error
    // The program name and Qt's own options with their values, for the
    // application object; they point into the argv that was parsed.
    std::vector<char *> qtArguments;
};

Start parse(int argc, char **argv);

QString usage();
QString help();
QString version();

} // namespace CommandLine
