// The modes of belegwerk-digest, one file each; each returns its exit status
// (see --help). digest_main.cpp chooses one from the parsed arguments.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace DigestCommand {

// ListMode.cpp: the five digests of each file, as the sheet shows them.
int printDigests(const QList<QByteArray> &files);

// CheckMode.cpp: each sheet (or scan) against its file, or against file
// when one was given.
enum CheckStatus { Unchanged = 0, Differs = 1, Unusable = 2 };
int checkSheets(const QList<QByteArray> &sheets, const QByteArray &file, const QString &caFile);

// ArchiveMode.cpp: every sheet under folder (--check FOLDER), as text lines
// or, with json, as JSON Lines; with a report path, also the report as a PDF
// there (which needs Qt's GUI application).
int checkArchive(const QByteArray &folder, const QString &caFile, bool json, const QByteArray &report);

// PdfMode.cpp: the printed page of each sheet as a PDF beside it.
int writePdfs(const QList<QByteArray> &sheets);

// FolderMode.cpp: the folder's manifest saved beside it, then its digests.
int makeManifest(const QByteArray &folder);

// StampMode.cpp: a time stamp from authority for the file, kept beside it.
int takeStamp(const QString &authority, const QString &caFile, const QByteArray &nativePath);
// Whether a stamp for the file could be asked for and kept at all: 0, or the
// exit status after the message that says why not.
int stampRefusal(const QString &authority, const QString &caFile, const QByteArray &nativePath);
// The stamp on sha256 (the file's, from a read already done), kept beside it.
int stampDigest(const QString &authority, const QString &caFile, const QByteArray &nativePath, const QByteArray &sha256);

// BelegMode.cpp: the file's sheet saved beside it as the main window saves
// it; with an authority, then a stamp on the same read.
int makeSheet(const QByteArray &file, const QString &authority, const QString &caFile);

} // namespace DigestCommand
