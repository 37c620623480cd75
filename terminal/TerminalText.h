// Text from outside on a terminal. belegwerk-digest prints file names, the
// lines of a sheet and an authority's name and words; a line feed in a name
// would forge a line of its own, and an escape sequence would reach the
// terminal. So on the terminal such text has its control characters
// escaped, the way coreutils writes file names: a backslash as "\\", a line
// feed as "\n", a carriage return as "\r", and every other control
// character (Unicode category Cc: U+0000 to U+001F, U+007F to U+009F) as
// "\xhh". The controls of the writing direction (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) are written as "\u202E": a
// right-to-left override would make "praxis<U+202E>bd.exe" read as
// "praxisexe.db". The windows and the printed page show such text with the
// same escapes. Files the program writes (the sheet) keep their own bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace Terminal {

// text (UTF-8, or a file name as the file system's bytes) with its control
// characters and backslashes escaped. Everything else stays as it is,
// bytes that are not UTF-8 too.
QByteArray escaped(const QByteArray &text);
QString escaped(const QString &text);

// Text that has line breaks of its own (a message box composed of lines,
// the sheet's text on the page and in the main window): the direction
// controls and every control character but line feed and carriage return
// escaped as above; line breaks and backslashes stay. Where a line feed
// inside a name must not break the text, the name is escaped() first: what
// that writes passes here unchanged.
QString visible(const QString &text);
// One line in a window (a field, a label): as visible(), and a line feed or
// carriage return inside it written as "\n" or "\r" too. A backslash stays,
// as it is part of a name.
QString visibleLine(const QString &text);

// One line for the terminal (without its line end): escaped, and led by a
// backslash when anything in it had to be escaped, as sha256sum marks such
// lines.
QByteArray line(const QByteArray &text);
QByteArray line(const QString &text);

} // namespace Terminal
