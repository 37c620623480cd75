// A folder's manifest as a text: the list of the SHA-256 of every regular
// file under the folder, in exactly the format of GNU sha256sum, so that
//     cd FOLDER && sha256sum -c --strict ../FOLDER____manifest.sha256
// checks it without this program.
//
// Comment lines (they start with "#"; sha256sum -c skips them, with --strict
// too) come first: the header naming the folder, the mark of the format's
// version, then the symbolic links, the other entries that are not regular
// files, and the empty folders. Then one line per regular
// file, sorted by path in byte order: 64 lower-case hexadecimal digits, two
// spaces, "./" and the path relative to the folder. A name holding a
// backslash, a line feed or a carriage return is written with "\\", "\n" and
// "\r", and its line then starts with a backslash, as sha256sum writes it;
// every other byte stays as it is. Names in comment lines are escaped the
// same way, so that no name can end a comment line and forge a file line.
#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>

#include <optional>
#include <vector>

namespace Manifest {

// The manifest of a folder lies beside it: the folder's path followed by this.
inline constexpr QLatin1String Suffix("____manifest.sha256");

// The second line of a manifest that records its empty folders. Manifests
// without it (made before empty folders were recorded) are checked without
// comparing empty folders.
QByteArray versionLine();

// The first line of every manifest starts with this (UTF-8) and goes on
// with the folder's name, escaped.
QByteArray headerPrefix();
// The header line of the folder named name (its last path element).
QByteArray headerLine(const QByteArray &name);
// The folder's name from a manifest's text: its first line must be a
// header. nullopt when the text is no manifest of ours.
std::optional<QByteArray> folderNameOf(const QByteArray &text);

// "\\", "\n" and "\r" for a backslash, line feed and carriage return;
// escaped (when given) tells whether there was one.
QByteArray escaped(const QByteArray &name, bool *wasEscaped = nullptr);
// The reverse; nullopt for a backslash followed by anything else.
std::optional<QByteArray> unescaped(const QByteArray &text);

// The line of a regular file at path (relative to the folder, without "./").
QByteArray fileLine(const QByteArray &sha256, const QByteArray &path);
// "# Verknüpfung: ./a -> ziel"
QByteArray linkLine(const QByteArray &path, const QByteArray &target);
// "# Übersprungen (FIFO): ./a" and the like; kind in German.
QByteArray skippedLine(const QByteArray &path, const QString &kind);

// "# Leerer Ordner: ./a"
QByteArray emptyFolderLine(const QByteArray &path);

struct Entry
{
    QByteArray path;   // relative to the folder, without "./"
    QByteArray sha256; // 32 bytes
};

struct LinkEntry
{
    // What follows "./" on the link's line, unescaped: the path, " -> " and
    // the target. A path or target may hold " -> " itself; the check then
    // tells them apart by the link it finds (splits()).
    QByteArray pathAndTarget;
    // Every way of reading it as path and target, the first " -> " first.
    std::vector<std::pair<QByteArray, QByteArray>> splits() const;
};

struct SkippedEntry
{
    QByteArray path;
    QString kind; // German, as the scan names it: "FIFO", "Socket", ...
};

struct Listing
{
    QByteArray folderName;
    std::vector<Entry> files; // sorted by path in byte order
    std::vector<LinkEntry> links;
    std::vector<SkippedEntry> skipped;
    std::vector<QByteArray> emptyFolders;
    bool recordsEmptyFolders = false; // the version line is there
};

// Reads a manifest's text back. nullopt when it is not one of ours or is
// damaged; problem (when given) then says why, in German.
std::optional<Listing> parse(const QByteArray &text, QString *problem = nullptr);

// Byte order of paths, as the manifest sorts them.
bool pathLess(const QByteArray &a, const QByteArray &b);

} // namespace Manifest
