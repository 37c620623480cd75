// The system's reasons for a failed file operation, in German.
#pragma once

#include <QString>

namespace FileOps {

// The German text for an errno value: the common reasons a save, a rename
// or a read fails have texts of their own; any other value gives the
// system's own text.
QString reasonText(int errnoValue);

} // namespace FileOps
