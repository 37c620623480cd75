// Text from outside on a terminal. belegwerk-digest prints file names, the
// lines of a sheet and an authority's name and words; a line feed in a name
// would forge a line of its own, and an escape sequence would reach the
// terminal. So on the terminal such text has its control characters
// escaped, the way coreutils writes file names: a backslash as "\\", a line
// feed as "\n", a carriage return as "\r", and every other control
// character (Unicode category Cc: U+0000 to U+001F, U+007F to U+009F) as
// "\xhh". Files the program writes (the sheet) keep their own format.
#pragma once

#include <QByteArray>
#include <QString>

namespace Terminal {

// text (UTF-8, or a file name as the file system's bytes) with its control
// characters and backslashes escaped. Everything else stays as it is,
// bytes that are not UTF-8 too.
QByteArray escaped(const QByteArray &text);
QString escaped(const QString &text);

// One line for the terminal (without its line end): escaped, and led by a
// backslash when anything in it had to be escaped, as sha256sum marks such
// lines.
QByteArray line(const QByteArray &text);
QByteArray line(const QString &text);

} // namespace Terminal
