// Making and renewing evidence records (EvidenceRecord.h) with one request
// for many files: a hash tree over what each file's record must cover, one
// stamp on its root, and each record saved with its reduced tree.
//
//     RecordRun run = newRecordsRun(files);          // or renewalRun(...)
//     if (QStringList problems = savingProblems(run); problems.isEmpty()) {
//         ... ask the authority for a stamp on run.tree.root under run.nid ...
//         QStringList failures = saveRecords(run, reply);
//     }
//
// Everything that could keep a record from being saved is looked at before
// the authority is asked, since its stamp may cost money: a new record's name
// must be free, a renewed one replaces the record it was read from.
#pragma once

#include "timestamp/EvidenceRecord.h"
#include "timestamp/TimeStampCheck.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace TimeStamp {

// One file's record in a run.
struct RecordJob
{
    QString dataPath;
    QString recordPath; // dataPath + "____.ers"
    EvidenceRecord record; // so far; no chains for a new record
    bool replace = false;  // the record file is there and is renewed
    QByteArray leaf;       // what the tree covers for this file
};

struct RecordRun
{
    enum Kind {
        NewRecords,     // files stamped for the first time
        StampRenewal,   // each record's last stamp covered by a new one
        HashTreeRenewal // a new chain under a new algorithm
    };
    Kind kind = NewRecords;
    int nid = 0; // the tree's algorithm (OpenSSL NID)
    QList<RecordJob> jobs;
    HashTree tree; // over the jobs' leaves, in their order
};

// New records for files with their SHA-256 values (path, digest).
RecordRun newRecordsRun(const QList<std::pair<QString, QByteArray>> &files);

// Time-stamp renewal: each job's leaf covers its record's last chain
// (stampRenewalLeaf), under that chain's algorithm; all of the jobs share nid.
RecordRun stampRenewalRun(QList<RecordJob> jobs, int nid);

// Hash-tree renewal to nid: dataHashes holds each job's file hashed under
// nid; each leaf is H(H(d) || H(ATSSeq)).
RecordRun hashTreeRenewalRun(QList<RecordJob> jobs, int nid, const QList<QByteArray> &dataHashes);

// Why a record of the run could not be saved, one German sentence each.
QStringList savingProblems(const RecordRun &run);

// Adds the stamp of reply (a granted, checked reply on run.tree.root) to
// each job's record and saves it durably; one German sentence for each
// record that could not be saved. The records are saved one by one. A record
// that is in place but whose folder could not be flushed is saved: it is not
// among the failures, and notDurable (when given) gets its sentence.
QStringList saveRecords(RecordRun &run, const QByteArray &reply, QStringList *notDurable = nullptr);

// What a renewal run finds under the paths given.
struct FoundProof
{
    QString dataPath;
    QString recordPath; // "____.ers" beside the file, when there is one
    QString stampPath;  // "____.tsr" beside the file, when there is no record
};

// Files (or their records and stamps named directly) and folders, searched
// through for records and stamps; problems receives a German sentence for
// each path given that holds neither.
QList<FoundProof> findProofs(const QStringList &paths, QStringList *problems);

// A found record or stamp, read and checked against its file, for renewal.
struct ProofState
{
    FoundProof found;
    std::optional<EvidenceRecord> record; // read, or begun from the stamp
    Verdict verdict;
    QString problem; // why it cannot be renewed, a German sentence; empty when it can
};

ProofState readProof(const FoundProof &found, const TrustSources &trust,
                     const QDateTime &now = QDateTime::currentDateTimeUtc());

// Whether a checked record or stamp is due for renewal: the earliest end of
// validity in its newest stamp's chain lies fewer than leadMonths ahead.
bool dueForRenewal(const Verdict &verdict, int leadMonths, const QDateTime &now = QDateTime::currentDateTimeUtc());

// For a file with a record, how far its proof reaches, in lines: the
// check's line, then for a valid record
// "Gesichert bis: <date>" and "Erneuerung fällig ab: <date>".
QString proofStatusText(const Verdict &verdict);

} // namespace TimeStamp
