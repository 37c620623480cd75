// File helpers: whether a name is taken, and renaming that never replaces.
// Saving a file is DurableSave's (included here for the callers).
#pragma once

#include "files/DurableSave.h"

#include <QByteArray>
#include <QString>

namespace FileOps {

// Whether anything stands under this name: a file, a directory, a link
// (dangling or not). The first form takes the name as the file system's
// bytes, the second encodes it.
bool nameTaken(const QByteArray &nativePath);
bool nameTaken(const QString &path);

// Renames from to to within the file system; fails (false) when to exists.
bool renameNoReplace(const QString &from, const QString &to);

} // namespace FileOps
