// File helpers: renaming that never replaces, and atomic replacement of a file.
#pragma once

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

enum class IfExists { Replace, Fail };

// Writes data to path through a temporary file with a short name in the same
// directory and renames it into place, so that a failure leaves an earlier file untouched.
// A new file gets 0666 less the umask, a replaced one keeps its mode. With
// IfExists::Fail an existing path is never replaced, not even one that
// appears while the data is written.
// Returns an empty text on success, otherwise the German reason (reasonText).
QString saveAtomically(const QString &path, const QByteArray &data, IfExists ifExists = IfExists::Replace);

// Why saveAtomically could not save a file of up to room bytes at path now,
// as the German reason; empty when nothing stands in the way: the name fits
// the file system, a temporary file can be made in the folder and given the
// room, and no folder stands at path. Whether a file already stands there is
// the caller's question (nameTaken). For work that is costly to repeat once
// it is done, such as a time stamp an authority has granted.
QString savingProblem(const QString &path, qint64 room);

} // namespace FileOps
