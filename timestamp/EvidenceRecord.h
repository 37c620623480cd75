// Evidence records (RFC 4998): a chain of archive time stamps that keeps a
// file's proof of existence alive beyond the life of one authority's
// certificate and beyond the strength of one digest algorithm.
//
// The record lies beside the file as "<file>____.ers", in DER:
//
//     EvidenceRecord ::= SEQUENCE {
//         version                   INTEGER { v1(1) },
//         digestAlgorithms          SEQUENCE OF AlgorithmIdentifier,
//         cryptoInfos               [0] CryptoInfos OPTIONAL,
//         encryptionInfo            [1] EncryptionInfo OPTIONAL,
//         archiveTimeStampSequence  ArchiveTimeStampSequence }
//     ArchiveTimeStampSequence ::= SEQUENCE OF ArchiveTimeStampChain
//     ArchiveTimeStampChain    ::= SEQUENCE OF ArchiveTimeStamp
//     ArchiveTimeStamp ::= SEQUENCE {
//         digestAlgorithm  [0] AlgorithmIdentifier OPTIONAL,
//         attributes       [1] Attributes OPTIONAL,
//         reducedHashtree  [2] SEQUENCE OF PartialHashtree OPTIONAL,
//         timeStamp        ContentInfo }
//     PartialHashtree ::= SEQUENCE OF OCTET STRING
//
// (implicit tags). The hash of a node in a hash tree is the hash of its
// children's hashes, sorted in binary ascending order and concatenated. The
// reduced hash tree of one data object is the list of lists that leads from
// its hash to the root: the first list holds the object's hash and those of
// its siblings, each further list the siblings of the node the list before
// leads to. A single object needs no tree: its hash is the root.
//
// Renewal appends archive time stamps. A time-stamp renewal adds one to the
// last chain; it covers the hash of the DER of the previous stamp's
// timeStamp field (the ContentInfo), under the chain's algorithm. A
// hash-tree renewal starts a new chain under a new algorithm H; its first
// stamp covers, for the file d, H(H(d) || H(ATSSeq)), where ATSSeq is the DER
// of the whole ArchiveTimeStampSequence before the new chain, in that order.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace TimeStamp {

inline const QString RecordSuffix = QStringLiteral("____.ers");

inline QString recordPathFor(const QString &dataPath)
{
    return dataPath + RecordSuffix;
}

// The digest algorithms a record may use (OpenSSL NIDs): SHA-256, SHA-384
// and SHA-512.
bool isRecordDigest(int nid);
// The hash of data under nid; empty for an algorithm not supported.
QByteArray hashWith(int nid, const QByteArray &data);
// "SHA-256", "SHA-512", ...
QString digestName(int nid);

using PartialHashtree = QList<QByteArray>;
using ReducedHashtree = QList<PartialHashtree>;

struct ArchiveTimeStamp
{
    int digestNid = 0;               // the digestAlgorithm field; 0 when absent
    ReducedHashtree reducedHashtree; // empty when absent
    QByteArray timeStamp;            // the ContentInfo (the RFC 3161 token), DER
    // The whole ArchiveTimeStamp as it was read; written back unchanged,
    // since later stamps cover these bytes. Empty for a new one.
    QByteArray der;
};
using ArchiveTimeStampChain = QList<ArchiveTimeStamp>;

struct EvidenceRecord
{
    QList<int> digestAlgorithms;
    // The optional fields as they were read (whole, with their tags); kept.
    QByteArray cryptoInfos;
    QByteArray encryptionInfo;
    QList<ArchiveTimeStampChain> chains;
};

// The DER of a record; of the ArchiveTimeStampSequence made of its first
// count chains (what a hash-tree renewal after them covers).
QByteArray encodeRecord(const EvidenceRecord &record);
QByteArray encodeSequence(const QList<ArchiveTimeStampChain> &chains, qsizetype count);

// Records larger than this are refused unread.
constexpr qsizetype MaxRecordSize = 8 << 20;

struct ParsedRecord
{
    std::optional<EvidenceRecord> record;
    QString problem; // why not, a German phrase
};

// Reads a record in strict DER. Anything else is refused with the reason:
// other encodings, trailing bytes, a version other than 1, an unknown or
// unsupported algorithm, a hash of the wrong length, an empty chain or tree,
// an ArchiveTimeStamp whose fields are out of order.
ParsedRecord parseRecord(const QByteArray &der);

// The hash of a node: its children's hashes sorted, concatenated, hashed.
QByteArray nodeHash(int nid, QList<QByteArray> children);

struct HashTree
{
    QByteArray root;
    QList<ReducedHashtree> reduced; // per leaf, in the leaves' order
};

// A hash tree over the leaves (hashes under nid): pairs, and a triple where
// a level has an odd number of nodes, so that every inner node has two or
// three children. One leaf is its own root, with an empty reduced tree.
HashTree buildHashTree(int nid, const QList<QByteArray> &leaves);

// The root that leaf leads to through reduced (leaf itself when reduced is
// empty); nothing when leaf is not in the first list. A list that already
// holds the hash the list before leads to takes it as it is.
std::optional<QByteArray> rootThrough(int nid, const QByteArray &leaf, const ReducedHashtree &reduced);

// What the first stamp of a chain after a hash-tree renewal covers for a file
// with hash dataHash under nid, given the DER of the sequence before it.
QByteArray renewalLeaf(int nid, const QByteArray &dataHash, const QByteArray &sequenceDer);

// The token inside a DER time-stamp reply, byte for byte; empty when der is
// no reply that holds one.
QByteArray tokenOfReply(const QByteArray &der);

// A new record whose one chain holds one stamp (under nid) with the reduced
// tree given (empty: a single object).
EvidenceRecord newRecord(int nid, const ReducedHashtree &reduced, const QByteArray &token);

// The record that a kept stamp (a reply or the bare token) over a file's
// SHA-256 begins; nothing when stampDer holds no token.
std::optional<EvidenceRecord> recordFromStamp(const QByteArray &stampDer);

// Time-stamp renewal: a stamp appended to the last chain.
void appendToLastChain(EvidenceRecord &record, const ReducedHashtree &reduced, const QByteArray &token);

// What a time-stamp renewal covers: the hashes of all stamps of the last
// chain so far (its last stamp's among them) form the first list of the new
// stamp's reduced tree, and the node they make is the leaf of the tree over
// the records renewed together; with one stamp so far, its hash is the leaf
// and there is no such list. Covering every earlier stamp of the chain, not
// only the last, is what other implementations of the format check for.
PartialHashtree chainStampHashes(const EvidenceRecord &record);
QByteArray stampRenewalLeaf(const EvidenceRecord &record);
// The renewal stamp appended with that list before the batch tree's lists.
void appendStampRenewal(EvidenceRecord &record, const ReducedHashtree &batchReduced, const QByteArray &token);
// Hash-tree renewal: a new chain under nid.
void appendChain(EvidenceRecord &record, int nid, const ReducedHashtree &reduced, const QByteArray &token);

// The algorithm of a chain: its first stamp's digestAlgorithm or, where that
// is absent, the algorithm of the stamp's message imprint; 0 when neither
// can be read.
int chainDigest(const ArchiveTimeStampChain &chain);

// What the next time-stamp renewal of the record covers: the hash of the
// last stamp's timeStamp field under the last chain's algorithm.
QByteArray lastStampHash(const EvidenceRecord &record);

} // namespace TimeStamp
