// Making a folder's manifest and checking a folder against one. Both read
// every file under the folder once, several at once on the lanes
// (sha256OfFiles), with progress over the total bytes and a cancel flag; the
// caller decides where that runs (FolderJob runs it on a worker thread).
#pragma once

#include "manifest/ManifestFormat.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Manifest {

struct RunOptions
{
    // Threads reading at once; 0 takes one per core.
    unsigned lanes = 0;
    // Bytes read so far and the total of all files; on the calling thread.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;
    // Set from any thread to stop.
    const std::atomic<bool> *cancel = nullptr;
    // After every chunk read, on a lane (a seam for tests).
    std::function<void(const QByteArray &path, std::uint64_t doneInFile)> afterChunk;
};

// The folder's absolute path, without ".", ".." or a trailing slash, taken
// apart by its text (a link in it is not resolved).
QByteArray cleanFolderPath(const QByteArray &folder);
// Where the manifest of the folder belongs: beside it, its path followed by
// Suffix.
QByteArray manifestPathFor(const QByteArray &folder);

// A manifest is at most this long: millions of files.
inline constexpr qsizetype MaxTextSize = qsizetype(512) << 20;
// The folder's name when the file at path starts with a manifest's header.
std::optional<QByteArray> folderNameIn(const QByteArray &path);

struct Built
{
    QByteArray folder; // cleanFolderPath of the folder given
    QByteArray path;   // manifestPathFor(folder)
    QByteArray text;   // the manifest; empty unless it was made
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool cancelled = false;
    QString failure; // German, naming the folder or file, when none was made

    bool ok() const { return !text.isEmpty(); }
};

// Makes the manifest of the folder. A file that cannot be read, that
// changes while it is read (or since the scan saw it), or that another
// program has open for writing or locked (FileOps::findWriter, one walk
// through /proc for all files, before the read and after it) stops it: then
// there is no text, only the failure. A folder without a regular file has no
// manifest (sha256sum -c would find no line to check).
Built build(const QByteArray &folder, const RunOptions &options = {});

// What the check of a folder found for one file.
enum class Finding {
    Changed,    // other bytes, no longer a regular file, or changed while read
    Missing,    // listed, not there
    New,        // there, not listed
    Unreadable, // listed and there, but cannot be read
};
inline constexpr std::array<Finding, 4> Findings{Finding::Changed, Finding::Missing, Finding::New, Finding::Unreadable};

struct FileFinding
{
    Finding finding;
    QByteArray path; // relative to the folder
};

struct FolderCheck
{
    QByteArray folder;
    std::uint64_t listed = 0;          // files in the manifest
    std::vector<FileFinding> findings; // sorted by path
    bool cancelled = false;
    QString failure; // German, when the folder could not be checked

    bool complete() const { return !cancelled && failure.isEmpty(); }
    // Checked, and every file listed is there unchanged, and no other.
    bool unchanged() const { return complete() && findings.empty(); }
    int count(Finding finding) const;
};

// Checks every file under the folder against the listing: changed, missing,
// new, unreadable.
FolderCheck verify(const Listing &listing, const QByteArray &folder, const RunOptions &options = {});

// Said of a manifest that no longer matches its sheet.
QString notTrustedText();

// "verändert", "fehlt", "neu", "nicht lesbar".
QString findingText(Finding finding);
// "./a/b: verändert", as Terminal::line writes it: a backslash, line feed or
// carriage return in the path as in a manifest, every other control
// character as "\xhh", and the line then led by a backslash. A name can
// neither break the line nor reach a terminal as a control sequence.
QByteArray findingLine(const FileFinding &finding);
// "20 Dateien in der Liste; verändert: 1, fehlen: 0, neu: 2, nicht lesbar: 0"
QString countsText(const FolderCheck &check);
// The verdict on the folder: "Der Ordner ist unverändert." or "Der Ordner
// stimmt NICHT mit dem Beleg überein!".
QString outcomeText(bool unchanged);

} // namespace Manifest
