// The modes of belegwerk-digest, one file each; each returns its exit status
// (see --help). digest_main.cpp chooses one from the parsed arguments.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace TimeStamp {
struct RecordRun;
}

namespace DigestCommand {

// ListMode.cpp: the five digests of each file, as the sheet shows them.
int printDigests(const QList<QByteArray> &files);

// CheckMode.cpp: each sheet (or scan) against its file, or against file
// when one was given.
// CodeOnly: a scan whose file matches its code, but whose printed text could
// not be read (Check::combinedStatus ranks it after 1 and 2).
enum CheckStatus { Unchanged = 0, Differs = 1, Unusable = 2, CodeOnly = 3 };
// folder names the folder of a manifest's sheet (--ordner-pfad).
int checkSheets(const QList<QByteArray> &sheets, const QByteArray &file, const QByteArray &folder,
                const QString &caFile);

// ArchiveMode.cpp: every sheet under folder (--check FOLDER), as text lines
// or, with json, as JSON Lines; with a report path, also the report as a PDF
// there, laid out by belegwerk-pdf (startReportMaker).
int checkArchive(const QByteArray &folder, const QString &caFile, bool json, const QByteArray &report);
// ReportMode.cpp (in belegwerk-pdf): the report whose content comes on
// standard input, saved at target; 0, or 2 after the message.
int writeReport(const QByteArray &target);

// PdfMode.cpp (in belegwerk-pdf): the printed page of each sheet as a PDF
// beside it.
int writePdfs(const QList<QByteArray> &sheets);
// PdfStart.cpp: belegwerk-digest --pdf, which runs writePdfs in belegwerk-pdf
// (pdfMaker(), beside belegwerk-scan); returns only when that cannot be
// started, with status 2 and the German reason on stderr.
QByteArray pdfMaker();
int startPdfMaker(const QList<QByteArray> &sheets);

// FolderMode.cpp: the folder's manifest saved beside it (or as output),
// then its digests.
int makeManifest(const QByteArray &folder, const QByteArray &output);

// StampMode.cpp: a time stamp from authority for the file, kept beside it;
// for more than one file, one stamp over all and a record beside each.
int takeStamp(const QString &authority, const QString &caFile, const QList<QByteArray> &nativePaths);

// RenewMode.cpp: the records (and stamps) under paths renewed where due.
struct Renewal
{
    int leadMonths = 12;
    bool now = false;
    int digestNid = 0; // a hash-tree renewal to this algorithm; 0: none
};
int renewRecords(const QString &authority, const QString &caFile, const QList<QByteArray> &paths, const Renewal &how);
// Empty when authority is an address to ask and caFile (if given) a usable
// CA file; else the refusal.
QString authorityProblem(const QString &authority, const QString &caFile);
// Asks for run's one stamp and saves its records, each saved one named after
// done: 0 all saved, 1 refused by the authority, 2 no answer or not saved.
int requestRecords(TimeStamp::RecordRun &run, const QString &authority, const QString &caFile, const QString &done);
// Whether a stamp for the file could be asked for and kept at all: 0, or the
// exit status after the message that says why not.
int stampRefusal(const QString &authority, const QString &caFile, const QByteArray &nativePath);
// The stamp on sha256 (the file's, from a read already done), kept beside it.
int stampDigest(const QString &authority, const QString &caFile, const QByteArray &nativePath, const QByteArray &sha256);

// BelegMode.cpp: the file's sheet saved beside it as the main window saves
// it; with an authority, then a stamp on the same read.
int makeSheet(const QByteArray &file, const QString &authority, const QString &caFile);

} // namespace DigestCommand
