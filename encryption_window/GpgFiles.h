// The files around a gpg run: whether an input may go to gpg at all. gpg's
// output is written into a FileOps::PendingFile and saved by
// FileOps::saveDurably only after a successful run.
#pragma once

#include <QString>

namespace GpgFiles {

// Whether path leads to a regular file (a symbolic link to one included) that
// this process can open for reading. A FIFO, a device, a socket or a
// directory is refused: gpg would wait for ever on a FIFO nobody writes to.
bool isReadableRegularFile(const QString &path);

} // namespace GpgFiles
