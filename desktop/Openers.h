// The desktop's openers: a directory, a document or a web address handed to
// `xdg-open` as its one argument. The call returns at once; nobody waits for
// the opener. If it cannot be started, or ends with a failure status, the
// desktop seam's error dialog names what could not be opened.
#pragma once

#include <QString>

class QProcess;

namespace Openers {

// The program started for every target; found on the search path.
inline constexpr char Program[] = "xdg-open";

// Each returns the started opener's process, which deletes itself once the
// opener has ended and any failure has been reported; callers may watch it
// but never own it.
QProcess *openDirectory(const QString &path);
QProcess *openDocument(const QString &path);
QProcess *openUrl(const QString &address);

} // namespace Openers
