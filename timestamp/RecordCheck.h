// Checking an evidence record (EvidenceRecord.h) against the file it proves.
//
// Every archive time stamp is checked in order: its token with the
// certificates it carries or those of the CA files (as a plain stamp is);
// its certificate chain at the moment of the stamp that renewed it, the
// newest one's now; within a chain each stamp covers the hash of the one
// before; the first stamp of each chain covers the file's hash (for a later
// chain the hash that the hash-tree renewal rule makes of it) through its
// reduced hash tree. The moments never go back.
#pragma once

#include "timestamp/TimeStampCheck.h"

#include <QByteArray>
#include <QDateTime>

#include <functional>

namespace TimeStamp {

// How far ahead of the newest stamp's certificate expiry a record is due for
// renewal, in months, unless told otherwise.
constexpr int DefaultLeadMonths = 12;

// The file's hash under an algorithm (an OpenSSL NID) other than SHA-256,
// for chains under it; empty when the file cannot be read.
using FileHasher = std::function<QByteArray(int nid)>;

// Checks a record (DER) against the file whose SHA-256 is sha256, at the
// moment now. A record that cannot be read, or fails at any link of its
// chain, is Invalid with the reason and the link; one whose newest stamp's
// chain has expired is Invalid with expiredAt set; one whose stamps lack a
// trusted CA is Uncheckable.
Verdict verifyRecord(const QByteArray &der, const QByteArray &sha256, const FileHasher &hashFile, const TrustSources &trust,
                     const QDateTime &now = QDateTime::currentDateTimeUtc());

// The same for a record file beside the data file, both named by the file
// system's bytes; the data file is read only for algorithms other than
// SHA-256.
Verdict verifyRecordFile(const QByteArray &nativeRecordPath, const QByteArray &nativeDataPath, const QByteArray &sha256,
                         const TrustSources &trust);

// The hash of the file's contents under nid, read in pieces; empty when it
// cannot be read.
QByteArray hashFile(const QByteArray &nativePath, int nid);

// The record file's bytes, when it is a readable regular file of at most
// MaxRecordSize bytes (one byte more says that it is larger).
std::optional<QByteArray> readRecordFile(const QByteArray &nativeRecordPath);

} // namespace TimeStamp
