// File helpers: whether a name is taken, and renaming that never replaces.
// Saving a file is DurableSave's (included here for the callers).
#pragma once

#include "files/DurableSave.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace FileOps {

// Whether anything stands under this name: a file, a directory, a link
// (dangling or not). The first form takes the name as the file system's
// bytes, the second encodes it.
bool nameTaken(const QByteArray &nativePath);
bool nameTaken(const QString &path);

// At most limit bytes from the start of the regular file at nativePath. It
// is opened without blocking, so that a FIFO or a device cannot hang the
// caller; nullopt when it cannot be opened or read, or is no regular file.
std::optional<QByteArray> readStart(const QByteArray &nativePath, qsizetype limit);

// A base folder of the user's as the XDG base directories name it: the
// variable (XDG_CACHE_HOME, XDG_STATE_HOME) when it holds an absolute path,
// else the home folder and belowHome (".cache", ".local/state"); empty
// without either. Qt 6.4 has no place for state, so it is computed here.
QByteArray userBaseFolder(const char *variable, const char *belowHome);

// Renames from to to within the file system; fails (false) when to exists.
// On failure error, when given, receives errno (EEXIST for an existing to).
bool renameNoReplace(const QString &from, const QString &to, int *error = nullptr);

// The longest name, in bytes, that the file system of folder takes for one
// entry (NAME_MAX where it does not say).
qint64 nameLimit(const QString &folder);

// Why saveDurably could not save a file of up to room bytes at path now,
// as the German reason; empty when nothing stands in the way: the name fits
// the file system, a temporary file can be made in the folder and given the
// room, and no folder stands at path. Whether a file already stands there is
// the caller's question (nameTaken). For work that is costly to repeat once
// it is done, such as a time stamp an authority has granted.
QString savingProblem(const QString &path, qint64 room);

} // namespace FileOps
