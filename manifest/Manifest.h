// Making a folder's manifest and checking a folder against one. Both read
// every file under the folder once, several at once on the lanes
// (sha256OfFiles), with progress over the total bytes and a cancel flag; the
// caller decides where that runs (FolderJob runs it on a worker thread).
#pragma once

#include "manifest/ManifestFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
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

// The sheets beside the manifest at path that attest a manifest of its
// folder: its own (path followed by "____.txt") and those of date-stamped
// manifests (path, "__", a 17-character date stamp, "____.txt"); its own
// first, then the others by name. Empty when none lies there.
QList<QByteArray> sheetsBeside(const QByteArray &manifestPath);
// The date-stamped name for a new manifest beside one that must stay: path
// followed by "__" and the moment as yyyyMMdd_HH_mm_ss, as a file is given
// a date.
QByteArray stampedPath(const QByteArray &manifestPath, const QDateTime &moment);

struct Built
{
    QByteArray folder; // cleanFolderPath of the folder given
    QByteArray path;   // where it is to be saved: manifestPathFor(folder) unless another was given
    QByteArray text;   // the manifest; empty unless it was made
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool cancelled = false;
    QString failure; // German, naming the folder or file, when none was made
    // The manifest could not be saved at path: found before the folder was read.
    bool placeRefused = false;

    bool ok() const { return !text.isEmpty(); }
};

// Makes the manifest of the folder. A file that cannot be read, that
// changes while it is read (or since the scan saw it), or that another
// program has open for writing or locked (FileOps::findWriter, one walk
// through /proc for all files, before the read and after it) stops it: then
// there is no text, only the failure. A folder without a regular file has no
// manifest (sha256sum -c would find no line to check).
//
// Where it is to be saved (savePath, or beside the folder) is checked
// before the folder is read: the folder there must take a file of that
// name, and no folder may stand at it (placeRefused). Whether a file
// stands there is the caller's question.
Built build(const QByteArray &folder, const RunOptions &options = {}, const QByteArray &savePath = {});

// What the check of a folder found for one entry, in the order in which
// findings are listed: the regular files first, then the entries recorded in
// the manifest's comment lines. Every one is a difference.
enum class Finding {
    Changed,            // other bytes, no longer a regular file, or changed while read
    Missing,            // listed, not there
    New,                // there, not listed
    Unreadable,         // listed and there, but cannot be read
    LinkRetargeted,     // a link listed that now points elsewhere
    LinkMissing,        // a link listed, not there
    LinkNew,            // a link there, not listed
    SkippedChanged,     // a FIFO, socket or device listed that is now of another kind
    SkippedMissing,     // one listed, not there
    SkippedNew,         // one there, not listed
    EmptyFolderMissing, // an empty folder listed, not there
    EmptyFolderNew,     // an empty folder there, not listed
    IsLink,             // a link where the manifest lists a file or a folder: never followed
};
inline constexpr std::array<Finding, 13> Findings{
    Finding::Changed,        Finding::Missing,        Finding::New,
    Finding::Unreadable,     Finding::LinkRetargeted, Finding::LinkMissing,
    Finding::LinkNew,        Finding::SkippedChanged, Finding::SkippedMissing,
    Finding::SkippedNew,     Finding::EmptyFolderMissing, Finding::EmptyFolderNew,
    Finding::IsLink};

struct FileFinding
{
    Finding finding;
    QByteArray path; // relative to the folder
    // What is there now, where that says more: a link's target, a skipped
    // entry's kind (UTF-8); empty otherwise.
    QByteArray detail = {};
};

// Findings in the order they are listed: by kind (the order of Finding),
// then by path in byte order.
bool findingLess(const FileFinding &a, const FileFinding &b);

struct FolderCheck
{
    QByteArray folder;
    std::uint64_t listed = 0;          // files in the manifest
    std::vector<FileFinding> findings; // sorted by findingLess
    bool cancelled = false;
    QString failure; // German, when the folder could not be checked

    bool complete() const { return !cancelled && failure.isEmpty(); }
    // Checked, and every file listed is there unchanged, and no other.
    bool unchanged() const { return complete() && findings.empty(); }
    int count(Finding finding) const;
};

// Checks every entry under the folder against the listing: the regular
// files by their bytes, the links by their targets, the skipped entries by
// their kind, and the empty folders where the listing records them. No link
// under the folder is followed.
FolderCheck verify(const Listing &listing, const QByteArray &folder, const RunOptions &options = {});

// Said of a manifest that no longer matches its sheet.
QString notTrustedText();

// "verändert", "fehlt", "neu", "nicht lesbar", "Verknüpfung mit anderem
// Ziel", ...
QString findingText(Finding finding);
// "./a/b: verändert" (with the detail in brackets, where there is one:
// "./l: Verknüpfung mit anderem Ziel (jetzt -> /x)"), as Terminal::line writes it: a backslash, line feed or
// carriage return in the path as in a manifest, every other control
// character as "\xhh", and the line then led by a backslash. A name can
// neither break the line nor reach a terminal as a control sequence.
QByteArray findingLine(const FileFinding &finding);
// "20 Dateien in der Liste; verändert: 1, fehlen: 0, neu: 2, nicht lesbar: 0",
// followed by ", weitere Unterschiede: 3" when links, skipped entries or
// empty folders differ.
QString countsText(const FolderCheck &check);
// The verdict on the folder: "Der Ordner ist unverändert." or "Der Ordner
// stimmt NICHT mit dem Beleg überein!".
QString outcomeText(bool unchanged);

} // namespace Manifest
