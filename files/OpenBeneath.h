// Opening a path below a folder without following any link on the way: the
// folder's own entries are what a check compares, so a link in the path
// (put there since the folder was scanned) must not lead the read outside
// it, nor tell by its answer whether a file exists there.
#pragma once

#include <QByteArray>

namespace FileOps {

// Opens path (relative, without "." or ".." elements) below the folder open
// at folderFd with flags (O_CLOEXEC and O_NOFOLLOW are added). Every
// component is resolved without following a link: openat2 with
// RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH, and where the kernel has no openat2
// (ENOSYS) or a sandbox refuses it (EPERM), one openat with O_NOFOLLOW per
// component. The descriptor, or -1 with errno; a link anywhere on the path
// gives ELOOP.
int openBeneath(int folderFd, const QByteArray &path, int flags);

// For tests: false takes the one-component-at-a-time way even where
// openat2 is there; true puts back the normal choice.
void useOpenat2(bool use);

} // namespace FileOps
