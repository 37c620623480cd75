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
// CodeOnly: a scan whose file matches its code, but whose printed text could
// not be read.
enum CheckStatus { Unchanged = 0, Differs = 1, Unusable = 2, CodeOnly = 3 };
int checkSheets(const QList<QByteArray> &sheets, const QByteArray &file, const QString &caFile);

// PdfMode.cpp: the printed page of each sheet as a PDF beside it.
int writePdfs(const QList<QByteArray> &sheets);

// FolderMode.cpp: the folder's manifest saved beside it, then its digests.
int makeManifest(const QByteArray &folder);

// StampMode.cpp: a time stamp from authority for the file, kept beside it.
int takeStamp(const QString &authority, const QString &caFile, const QByteArray &nativePath);

} // namespace DigestCommand
