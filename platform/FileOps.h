// File helpers: renaming that never replaces, and atomic replacement of a file.
#pragma once

#include <QByteArray>
#include <QString>

namespace FileOps {

// Renames from to to within the file system; fails (false) when to exists.
bool renameNoReplace(const QString &from, const QString &to);

// Writes data to path through a temporary file in the same directory and
// renames it into place, so that a failure leaves an earlier file untouched.
// A new file gets 0666 less the umask, a replaced one keeps its mode.
// Returns an empty text on success, otherwise the system's reason.
QString saveAtomically(const QString &path, const QByteArray &data);

} // namespace FileOps
