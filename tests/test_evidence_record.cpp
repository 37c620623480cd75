// Evidence records: hash trees and their reduced trees, the record's DER,
// records begun from a kept stamp, renewed by time stamp and by hash tree,
// and the check of every link. Expected hashes are computed here from the
// rules of the record format (sort, concatenate, hash), with OpenSSL's
// digests, and each archive time stamp's token is verified by
// `openssl ts -verify` against the hash it must cover.
#include "support/FolderFlushFails.h"
#include "support/LocalTimeStampAuthority.h"
#include "support/QtPrinters.h"
#include "support/ServedCommand.h"
#include "support/TestFiles.h"
#include "timestamp/EvidenceRecord.h"
#include "timestamp/RecordCheck.h"
#include "timestamp/RecordStamping.h"
#include "timestamp/TimeStampCheck.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ts.h>

#include <algorithm>
#include <functional>

using namespace testpki;
using TimeStamp::EvidenceRecord;
using TimeStamp::Verdict;

namespace {

QByteArray sha512Of(const QByteArray &data)
{
    unsigned char digest[64];
    unsigned int length = 0;
    // EVP_Digest writes the digest size into length, which is 64 for SHA-512, so the returned
    // array holds the digest and nothing more.
    EVP_Digest(data.constData(), static_cast<size_t>(data.size()), digest, &length, EVP_sha512(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(length));
}

// The rule of a node: the children's hashes sorted in binary ascending
// order, concatenated, hashed.
QByteArray node(QList<QByteArray> children, const std::function<QByteArray(const QByteArray &)> &hash = sha256Of)
{
    // The children arrive by value, so sorting never reorders the caller's list. Each byte is
    // compared as unsigned char because char is signed on common platforms, where 0x80 would
    // otherwise sort before 0x7f and give a different hash.
    std::sort(children.begin(), children.end(), [](const QByteArray &a, const QByteArray &b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    // join() with no separator concatenates the sorted hashes. For two children b and a with a <
    // b, the result is hash(a + b).
    return hash(children.join());
}

// Verification of a reduced tree as the format describes it: the leaf is in
// the first list; each list's node hash joins the next list.
QByteArray foldReduced(const TimeStamp::ReducedHashtree &reduced)
{
    // The result starts empty, so the first list is hashed as it stands and an empty reduced tree
    // yields an empty array. Each later list gets the previous node hash added before it is
    // hashed.
    QByteArray hash;
    // Each list is taken by value, so appending the running hash leaves the caller's reduced tree
    // unchanged.
    for (TimeStamp::PartialHashtree list : reduced) {
        // A list that already holds the running hash does not get it twice, so the hash is never
        // counted twice in a node.
        if (!hash.isEmpty() && !list.contains(hash))
            list << hash;
        hash = node(list);
    }
    return hash;
}

// The bare token of a reply, read with OpenSSL.
QByteArray tokenOf(const QByteArray &reply)
{
    // d2i_TS_RESP advances p. The original reply bytes are only read.
    const auto *p = reinterpret_cast<const unsigned char *>(reply.constData());
    TS_RESP *response = d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size()));
    unsigned char *der = nullptr;
    // i2d_PKCS7 allocates der when it is given a null pointer. If the reply does not parse, length
    // stays 0 and der stays null.
    const int length = response != nullptr ? i2d_PKCS7(TS_RESP_get_token(response), &der) : 0;
    // std::max turns an encoding error's negative length into an empty token instead of a negative
    // size.
    const QByteArray token(reinterpret_cast<const char *>(der), std::max(length, 0));
    // Both free calls run on every path, including the one where the reply did not parse.
    OPENSSL_free(der);
    TS_RESP_free(response);
    return token;
}

// One DER element (short tags, definite lengths), read by the test itself.
struct Tlv
{
    // The single tag byte. Only short tags are read.
    unsigned char tag;
    // The value bytes without the tag and length header.
    QByteArray contents;
    // Header plus value, so an element can be compared or reassembled byte for byte.
    QByteArray whole;
};

// Splits a run of concatenated elements. The loop needs at least two bytes for tag and length, so
// a single trailing byte is dropped.
QList<Tlv> children(const QByteArray &contents)
{
    QList<Tlv> list;
    qsizetype pos = 0;
    while (pos + 2 <= contents.size()) {
        const qsizetype start = pos;
        const auto tag = static_cast<unsigned char>(contents[pos++]);
        qsizetype length = static_cast<unsigned char>(contents[pos++]);
        // In the long form, the low seven bits give the number of length bytes, read big-endian.
        // For example, 0x82 0x01 0x00 gives 256.
        if (length & 0x80) {
            const int bytes = length & 0x7f;
            length = 0;
            for (int i = 0; i < bytes; ++i)
                length = (length << 8) | static_cast<unsigned char>(contents[pos++]);
        }
        // whole runs from the tag to the end of the value, so it includes the header whatever its
        // form.
        list << Tlv{tag, contents.mid(pos, length), contents.mid(start, pos + length - start)};
        pos += length;
    }
    return list;
}

// Builds a definite-length element, the inverse of children() for one element.
QByteArray wrap(unsigned char tag, const QByteArray &contents)
{
    QByteArray header(1, static_cast<char>(tag));
    // Below 0x80 the size fits in one short-form byte. Size 0 gives the two-byte header tag, 0x00.
    if (contents.size() < 0x80) {
        header += static_cast<char>(contents.size());
    } else {
        QByteArray bytes;
        // Big-endian length bytes, built by prepending the lowest byte each round. Size 300
        // (0x012c) gives 0x01 0x2c, so the header becomes tag, 0x82, 0x01, 0x2c.
        for (qsizetype rest = contents.size(); rest > 0; rest >>= 8)
            bytes.prepend(static_cast<char>(rest & 0xff));
        header += static_cast<char>(0x80 | bytes.size()) + bytes;
    }
    return header + contents;
}

// The ArchiveTimeStampSequence of a record's DER (its last element), read
// by the test.
QByteArray sequenceOf(const QByteArray &recordDer)
{
    // The outer children() yields the record's SEQUENCE, and its contents split into fields. The
    // kept-stamp test below finds three of them, with the sequence last.
    return children(children(recordDer).first().contents).last().whole;
}

// The DER of the sequence made of its first count chains.
QByteArray firstChains(const QByteArray &sequenceDer, int count)
{
    QByteArray contents;
    // The sequence's own contents split into its chains. count must not exceed how many there are.
    const QList<Tlv> chains = children(children(sequenceDer).first().contents);
    for (int i = 0; i < count; ++i)
        contents += chains[i].whole;
    // The chosen chains are rewrapped under tag 0x30, so the result compares directly with the
    // sequence of an older encoding.
    return wrap(0x30, contents);
}

QDateTime secondsAgo(qint64 seconds)
{
    // Built from whole seconds in UTC, so a time given to the authority can be compared with
    // EXPECT_EQ against the times the check reports.
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - seconds, Qt::UTC);
}

class RecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If the temporary directory cannot be made, the test stops here, before any file is
        // written into it.
        ASSERT_TRUE(dir.isValid());
        caFile = dir.filePath("ca.pem");
        // Every test writes the shared test CA into its own directory, and trust() and openssl
        // both read that file.
        pki().ca.writePem(caFile);
    }

    // Names the CA file written in SetUp. The second member is left false.
    TimeStamp::TrustSources trust() const { return {{caFile}, false}; }

    Verdict check(const QByteArray &der, const QByteArray &data) const
    {
        // The check gets the file's SHA-256 directly. For any other algorithm it asks the
        // callback, which computes SHA-512 of the same data and returns an empty array for every
        // other NID. This is how chains renewed to SHA-512 get their file hash.
        return TimeStamp::verifyRecord(
            der, sha256Of(data), [&](int nid) { return nid == NID_sha512 ? sha512Of(data) : QByteArray(); }, trust());
    }

    // Whether `openssl ts -verify` confirms that the token covers digest,
    // with its certificate chain checked at the moment given.
    bool opensslConfirms(const QByteArray &token, const QByteArray &digest, const QDateTime &at) const
    {
        // Every call writes to the same file name, so each call replaces the token written by the
        // one before.
        const QString tokenFile = dir.filePath("token.der");
        writeFile(tokenFile, token);
        QProcess openssl;
        // -token_in reads a bare token instead of a full reply. -digest gives the hash the token
        // must cover. -attime judges the certificate chain at the stamp's time, so an authority
        // whose certificate has since ended can still confirm its past stamp.
        openssl.start(QStringLiteral("openssl"),
                      {"ts", "-verify", "-token_in", "-in", tokenFile, "-digest", QString::fromLatin1(digest.toHex()), "-CAfile", caFile,
                       "-attime", QString::number(at.toSecsSinceEpoch())});
        // A timeout of -1 waits for openssl to finish, however long it takes.
        openssl.waitForFinished(-1);
        // Both conditions are needed: a crashed process can still leave exit code 0.
        return openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    }

    // Per-test scratch directory, removed with the fixture along with every file the test wrote.
    QTemporaryDir dir;
    QString caFile;
};

// Authorities whose certificates end when a renewal test needs them to.
struct RenewalPki
{
    // Valid from three years ago until a year ago.
    TimeStampAuthority early{"Erste Zeitstempelstelle", pki().ca, -3 * Year, -Year};
    // Valid from two years ago until a year ahead.
    TimeStampAuthority middle{"Zweite Zeitstempelstelle", pki().ca, -2 * Year, Year};
};

// A function-local static is built once on first use and shared by every test in the process, so
// these authorities are made only once.
const RenewalPki &renewalPki()
{
    static const RenewalPki shared;
    return shared;
}

// ---------------------------------------------------------------------------
// Hash trees

TEST(HashTree, EveryLeafLeadsToTheRootBuiltByTheRule)
{
    // Five leaf hashes. Each case takes a prefix of them.
    const QList<QByteArray> leaves{sha256Of("a"), sha256Of("b"), sha256Of("c"), sha256Of("d"), sha256Of("e")};
    struct Case
    {
        const char *name;
        int count;
        QByteArray root; // by the rule
    };
    // ab and cd are shared by the four- and five-leaf cases.
    const QByteArray ab = node({leaves[0], leaves[1]});
    const QByteArray cd = node({leaves[2], leaves[3]});
    // The expected shapes: up to three leaves form one node, four form two pairs, and five form a
    // pair plus a triple, each grouping built independently with node().
    const Case cases[] = {
        {"one leaf is its own root", 1, leaves[0]},
        {"two leaves", 2, ab},
        {"three leaves in one group", 3, node({leaves[0], leaves[1], leaves[2]})},
        {"four leaves in two pairs", 4, node({ab, cd})},
        {"five leaves: a pair and a triple", 5, node({ab, node({leaves[2], leaves[3], leaves[4]})})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first count leaves, in order, so the reduced trees line up with some[i].
        const QList<QByteArray> some = leaves.mid(0, c.count);
        const TimeStamp::HashTree tree = TimeStamp::buildHashTree(NID_sha256, some);
        EXPECT_EQ(tree.root.toHex(), c.root.toHex());
        // One reduced tree per leaf, in leaf order.
        ASSERT_EQ(tree.reduced.size(), c.count);
        for (int i = 0; i < c.count; ++i) {
            // A single leaf is its own root, so its reduced tree holds no list.
            if (c.count == 1) {
                EXPECT_TRUE(tree.reduced[i].isEmpty());
                continue;
            }
            // The leaf's own hash must sit in the first list, where foldReduced expects it.
            EXPECT_TRUE(tree.reduced[i].first().contains(some[i])) << i;
            // The test's own fold and the library's rootThrough must each reach the root built by
            // the rule.
            EXPECT_EQ(foldReduced(tree.reduced[i]).toHex(), c.root.toHex()) << i;
            // value_or("") turns a missing root into an empty hex string, which fails the
            // comparison instead of throwing.
            EXPECT_EQ(TimeStamp::rootThrough(NID_sha256, some[i], tree.reduced[i]).value_or("").toHex(), c.root.toHex()) << i;
        }
    }
}

TEST(HashTree, SortingIsBinaryAscendingNotSigned)
{
    // 0x7f... sorts before 0x80... only when bytes compare unsigned.
    const QByteArray low = QByteArray(1, '\x7f') + QByteArray(31, '\0');
    // The same length and the same trailing zeros, so only the first byte decides the order.
    const QByteArray high = QByteArray(1, '\x80') + QByteArray(31, '\0');
    // high is passed first on purpose. A signed comparison would see 0x80 as -128, keep high
    // first, and hash high + low.
    EXPECT_EQ(TimeStamp::nodeHash(NID_sha256, {high, low}).toHex(), sha256Of(low + high).toHex());
}

TEST(HashTree, AHashNotInTheFirstListLeadsNowhere)
{
    const TimeStamp::HashTree tree = TimeStamp::buildHashTree(NID_sha256, {sha256Of("a"), sha256Of("b"), sha256Of("c")});
    // The hash of "x" is in none of the lists, so no root is produced at all, not even a wrong
    // one.
    EXPECT_FALSE(TimeStamp::rootThrough(NID_sha256, sha256Of("x"), tree.reduced[0]).has_value());
}

// ---------------------------------------------------------------------------
// Records and their check

TEST_F(RecordTest, RecordFromAKeptStampCoversTheFileAlone)
{
    const QByteArray data = "Befund vom Dienstag";
    // A day in the past, so securedSince can be compared with a known time.
    const QDateTime at = secondsAgo(Day);
    const QByteArray reply = pki().tsa.stamp(sha256Of(data), at);
    // recordFromStamp takes the full reply, not just its token.
    const std::optional<EvidenceRecord> record = TimeStamp::recordFromStamp(reply);
    ASSERT_TRUE(record);
    const QByteArray der = TimeStamp::encodeRecord(*record);

    // Read back by the test: version 1, SHA-256, one chain, one stamp, no tree.
    const QList<Tlv> fields = children(children(der).first().contents);
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0].whole.toHex(), QByteArray("020101"));
    ASSERT_EQ(children(fields[1].contents).size(), 1);
    EXPECT_EQ(children(fields[1].contents).first().whole.toHex(), QByteArray("300b0609608648016503040201")); // SHA-256
    // Down through the sequence, its first chain and its first archive stamp, to the stamp's own
    // fields.
    const QList<Tlv> stamp = children(children(children(fields[2].contents).first().contents).first().contents);
    ASSERT_EQ(stamp.size(), 2); // [0] algorithm, the token
    EXPECT_EQ(stamp[0].tag, 0xa0);
    // The record must carry the token exactly as OpenSSL extracts it from the reply, not a
    // re-encoding of it.
    EXPECT_EQ(stamp[1].whole, tokenOf(reply)) << "the token byte for byte";
    // Confirmed at the stamp's own time.
    EXPECT_TRUE(opensslConfirms(stamp[1].whole, sha256Of(data), at));

    const Verdict v = check(der, data);
    EXPECT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
    EXPECT_EQ(v.renewals, 0);
    // With no renewal, the secured time is the time of the only stamp.
    EXPECT_EQ(v.securedSince, at);
    EXPECT_EQ(v.authority, "Test-Zeitstempelstelle");
    // Different content gives a different SHA-256, which the stamp does not cover.
    EXPECT_EQ(check(der, "anderer Inhalt").state, Verdict::Invalid);
}

TEST_F(RecordTest, ParsedRecordIsWrittenBackByteForByte)
{
    const TimeStamp::HashTree tree = TimeStamp::buildHashTree(NID_sha256, {sha256Of("a"), sha256Of("b"), sha256Of("c")});
    // The middle leaf's reduced tree (index 1). The stamp here is made without a time argument.
    const EvidenceRecord record = TimeStamp::newRecord(NID_sha256, tree.reduced[1], tokenOf(pki().tsa.stamp(tree.root)));
    const QByteArray der = TimeStamp::encodeRecord(record);
    // The problem text explains a failed parse and is printed if the assertion fails.
    const TimeStamp::ParsedRecord parsed = TimeStamp::parseRecord(der);
    ASSERT_TRUE(parsed.record) << parsed.problem.toStdString();
    // The reduced tree survives parsing unchanged.
    EXPECT_EQ(parsed.record->chains.first().first().reducedHashtree, tree.reduced[1]);
    // Re-encoding what was parsed must give the original bytes exactly.
    EXPECT_EQ(TimeStamp::encodeRecord(*parsed.record), der);
}

// A record of three files under one stamp: each one's tree leads to the one
// root; a changed file fails alone.
TEST_F(RecordTest, ThreeFilesUnderOneStamp)
{
    // The literals are kept as the source's bytes. Only their hashes matter.
    const QList<QByteArray> data{"Röntgenbild", "Laborwerte", "Arztbrief"};
    QList<QByteArray> leaves;
    for (const QByteArray &d : data)
        leaves << sha256Of(d);
    const TimeStamp::HashTree tree = TimeStamp::buildHashTree(NID_sha256, leaves);
    // One token for the root covers all three files.
    const QByteArray token = tokenOf(pki().tsa.stamp(tree.root));
    // node(leaves) is the one-group root the hash-tree cases expect for three leaves.
    EXPECT_TRUE(opensslConfirms(token, node(leaves), QDateTime::currentDateTimeUtc()));
    for (int i = 0; i < data.size(); ++i) {
        SCOPED_TRACE(i);
        // Every record shares the token and differs only in its reduced tree.
        const QByteArray der = TimeStamp::encodeRecord(TimeStamp::newRecord(NID_sha256, tree.reduced[i], token));
        const Verdict v = check(der, data[i]);
        EXPECT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
        // One appended byte changes the file hash, so the hash is no longer found in the record's
        // tree.
        const Verdict changed = check(der, data[i] + "!");
        EXPECT_EQ(changed.state, Verdict::Invalid);
        // The reason names the file hash missing from its tree, not a failure of the stamp.
        EXPECT_TRUE(changed.reason.contains("Hash-Wert der Datei steht nicht in seinem Hash-Baum")) << changed.reason.toStdString();
    }
}

// Time-stamp renewal twice: each new stamp covers the hash of the one before
// and was made while that one's certificate held.
TEST_F(RecordTest, RenewedTwiceByTimeStamp)
{
    const QByteArray data = "Akte 4711";
    // About 2.5 years ago, 1.5 years ago, and a day ago. The first falls within early's validity
    // (three years ago until a year ago). The second is made by middle while early still held. The
    // third comes well before middle ends, a year from now.
    const QDateTime first = secondsAgo(2 * Year + Year / 2), second = secondsAgo(Year + Year / 2), third = secondsAgo(Day);
    EvidenceRecord record = *TimeStamp::recordFromStamp(renewalPki().early.stamp(sha256Of(data), first));
    // The token is copied before appending, since the later append may reallocate the chain.
    const QByteArray firstToken = record.chains[0][0].timeStamp;
    // The reduced tree is empty, and the new stamp covers the SHA-256 of the previous token.
    TimeStamp::appendToLastChain(record, {}, tokenOf(renewalPki().middle.stamp(sha256Of(firstToken), second)));
    const QByteArray secondToken = record.chains[0][1].timeStamp;
    TimeStamp::appendToLastChain(record, {}, tokenOf(pki().tsa.stamp(sha256Of(secondToken), third)));
    const QByteArray der = TimeStamp::encodeRecord(record);

    // Each token is confirmed at its own time, against the hash it must cover.
    EXPECT_TRUE(opensslConfirms(firstToken, sha256Of(data), first));
    EXPECT_TRUE(opensslConfirms(secondToken, sha256Of(firstToken), second));
    EXPECT_TRUE(opensslConfirms(record.chains[0][2].timeStamp, sha256Of(secondToken), third));

    const Verdict v = check(der, data);
    ASSERT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
    EXPECT_EQ(v.renewals, 2);
    // Renewals do not move the secured time: it stays the time of the first stamp.
    EXPECT_EQ(v.securedSince, first);
    EXPECT_EQ(v.authority, "Test-Zeitstempelstelle");
    // The test authority's certificate ends a year from its making, its CA's in ten.
    EXPECT_LE(std::abs(v.securedUntil.secsTo(QDateTime::currentDateTimeUtc().addSecs(Year))), 3600);
    // The renewal due date lies twelve months before securedUntil.
    EXPECT_EQ(v.renewalDue, v.securedUntil.addMonths(-12));
    // Dates are shown in local time as dd.MM.yyyy.
    EXPECT_EQ(v.line(), QStringLiteral("Zeitstempel: gültig, gesichert seit %1, erneuert 2-mal, Erneuerung fällig ab %2")
                            .arg(first.toLocalTime().toString("dd.MM.yyyy"), v.renewalDue.toLocalTime().toString("dd.MM.yyyy")));
}

TEST_F(RecordTest, NewestStampExpiredSaysSinceWhen)
{
    const QByteArray data = "Akte 4712";
    const QByteArray der =
        TimeStamp::encodeRecord(*TimeStamp::recordFromStamp(renewalPki().early.stamp(sha256Of(data), secondsAgo(2 * Year))));
    const Verdict v = check(der, data);
    EXPECT_EQ(v.state, Verdict::Invalid);
    // The verdict line names the expiry instead of giving a general failure.
    EXPECT_TRUE(v.line().startsWith("Zeitstempel: abgelaufen, nicht mehr gesichert seit ")) << v.line().toStdString();
    // The line ends with the expiry date, which the verdict also carries in expiredAt.
    EXPECT_TRUE(v.line().endsWith(v.expiredAt.toLocalTime().toString("dd.MM.yyyy"))) << v.line().toStdString();
}

// Hash-tree renewal to SHA-512: the new chain's stamp covers
// H(H(d) || H(ATSSeq)) under SHA-512, in that order.
TEST_F(RecordTest, HashTreeRenewalToSha512)
{
    const QList<QByteArray> data{"Aufnahme 1", "Aufnahme 2"};
    QList<QByteArray> leaves;
    for (const QByteArray &d : data)
        leaves << sha256Of(d);
    const TimeStamp::HashTree tree = TimeStamp::buildHashTree(NID_sha256, leaves);
    // Stamped a year ago by middle, whose certificate runs until a year from now.
    const QByteArray token = tokenOf(renewalPki().middle.stamp(tree.root, secondsAgo(Year)));
    QList<EvidenceRecord> records;
    QList<QByteArray> newLeaves;
    for (int i = 0; i < data.size(); ++i) {
        records << TimeStamp::newRecord(NID_sha256, tree.reduced[i], token);
        // The ATSSeq of the rule is the record's archive time stamp sequence exactly as encoded
        // before renewal.
        const QByteArray sequence = sequenceOf(TimeStamp::encodeRecord(records[i]));
        // Unlike a node, these two hashes are not sorted. The file hash comes first and the
        // sequence hash second.
        newLeaves << sha512Of(sha512Of(data[i]) + sha512Of(sequence)); // the rule, computed here
    }
    const TimeStamp::HashTree renewal = TimeStamp::buildHashTree(NID_sha512, newLeaves);
    // The new tree's root is built by the same sort-and-hash rule, only under SHA-512.
    EXPECT_EQ(renewal.root.toHex(), node(newLeaves, sha512Of).toHex());
    const QDateTime at = secondsAgo(Day);
    const QByteArray newToken = tokenOf(pki().tsa.stamp(renewal.root, at));
    // The new token must cover the SHA-512 root at its own time.
    EXPECT_TRUE(opensslConfirms(newToken, node(newLeaves, sha512Of), at));
    for (int i = 0; i < data.size(); ++i) {
        SCOPED_TRACE(i);
        // The new chain uses SHA-512 and each file's own reduced tree from the renewal tree.
        TimeStamp::appendChain(records[i], NID_sha512, renewal.reduced[i], newToken);
        const QByteArray der = TimeStamp::encodeRecord(records[i]);
        // The first chain must stay byte for byte as in a record freshly built from the original
        // tree and token.
        EXPECT_EQ(firstChains(sequenceOf(der), 1), sequenceOf(TimeStamp::encodeRecord(TimeStamp::newRecord(NID_sha256, tree.reduced[i], token))));
        // check() gives the SHA-512 of data[i] through its callback, so the new chain can be
        // linked to the file.
        const Verdict v = check(der, data[i]);
        EXPECT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
        // The added chain counts as one renewal.
        EXPECT_EQ(v.renewals, 1);
        const Verdict changed = check(der, data[i] + "?");
        // A changed file fails even though its first chain is unchanged.
        EXPECT_EQ(changed.state, Verdict::Invalid) << changed.line().toStdString();
    }
}

// ---------------------------------------------------------------------------
// Damaged records: each refused with its reason, none accepted.

TEST_F(RecordTest, TableOfDamagedRecords)
{
    const QByteArray data = "Karteikarte";
    const QByteArray sha = sha256Of(data);
    // The undamaged baseline. It must still pass once the table has run.
    const QByteArray good = TimeStamp::encodeRecord(*TimeStamp::recordFromStamp(pki().tsa.stamp(sha, secondsAgo(Day))));
    // Builds a two-stamp record: firstBy stamps the file at firstAt, then the test authority
    // stamps the hash of that token at secondAt.
    const auto renewed = [&](const QDateTime &firstAt, const TimeStampAuthority &firstBy, const QDateTime &secondAt) {
        EvidenceRecord record = *TimeStamp::recordFromStamp(firstBy.stamp(sha, firstAt));
        TimeStamp::appendToLastChain(record, {},
                                     tokenOf(pki().tsa.stamp(sha256Of(record.chains[0][0].timeStamp), secondAt)));
        return TimeStamp::encodeRecord(record);
    };
    // Replaces the value byte of the first match of the version integer. This relies on that first
    // match being the record's version field.
    const auto withVersion = [&](char version) {
        QByteArray der = good;
        const qsizetype at = der.indexOf(QByteArray::fromHex("020101"));
        der[at + 2] = version;
        return der;
    };
    // A small element wrapped depth times in SEQUENCE headers. With 10000 levels the record is
    // expected to be refused with a reason naming the version.
    const auto nested = [](int depth) {
        QByteArray der = QByteArray::fromHex("0500");
        for (int i = 0; i < depth; ++i)
            der = wrap(0x30, der);
        return der;
    };
    // The reduced tree really holds the file's hash, but the token stamps the hash of "x", so the
    // tree's root is not what was stamped.
    const auto treeNotToRoot = [&] {
        const TimeStamp::HashTree tree = TimeStamp::buildHashTree(NID_sha256, {sha, sha256Of("b"), sha256Of("c")});
        return TimeStamp::encodeRecord(TimeStamp::newRecord(NID_sha256, tree.reduced[0], tokenOf(pki().tsa.stamp(sha256Of("x")))));
    };
    // The renewal is dated two days ago, before the stamp it renews, which is a day old.
    const auto outOfOrder = [&] {
        EvidenceRecord record = *TimeStamp::recordFromStamp(pki().tsa.stamp(sha, secondsAgo(Day)));
        TimeStamp::appendToLastChain(record, {},
                                     tokenOf(pki().tsa.stamp(sha256Of(record.chains[0][0].timeStamp), secondsAgo(2 * Day))));
        return TimeStamp::encodeRecord(record);
    };
    // The second stamp covers an unrelated hash, not the first token.
    const auto renewalOfAnotherStamp = [&] {
        EvidenceRecord record = *TimeStamp::recordFromStamp(pki().tsa.stamp(sha, secondsAgo(2 * Day)));
        TimeStamp::appendToLastChain(record, {}, tokenOf(pki().tsa.stamp(sha256Of("ein anderer"), secondsAgo(Day))));
        return TimeStamp::encodeRecord(record);
    };
    struct Case
    {
        const char *name;
        std::function<QByteArray()> der;
        const char *reason; // part of the reason
    };
    // Each case names one damage and a fragment the German reason must contain.
    const Case cases[] = {
        {"empty file", [] { return QByteArray(); }, "leer"},
        {"truncated by one byte", [&] { return good.left(good.size() - 1); }, "abgeschnitten"},
        {"truncated to half", [&] { return good.left(good.size() / 2); }, "abgeschnitten"},
        {"trailing bytes", [&] { return good + QByteArray(1, '\0'); }, "weitere Daten"},
        {"version 2", [&] { return withVersion('\2'); }, "Version 1"},
        {"version 0", [&] { return withVersion('\0'); }, "Version 1"},
        {"indefinite length", [&] { return QByteArray::fromHex("3080") + good.mid(4) + QByteArray::fromHex("0000"); }, "DER"},
        {"deeply nested", [&] { return nested(10000); }, "Version"},
        {"huge", [&] { return wrap(0x30, QByteArray(TimeStamp::MaxRecordSize, '\0')); }, "8 MiB"},
        {"length beyond the file", [] { return QByteArray::fromHex("3084ffffffff"); }, "abgeschnitten"},
        {"another file's hash", [&] { return TimeStamp::encodeRecord(*TimeStamp::recordFromStamp(pki().tsa.stamp(sha256Of("fremd")))); },
         "einer anderen Datei"},
        {"reduced tree not leading to the stamped root", treeNotToRoot, "Hash-Baum führt nicht"},
        {"chain out of order", outOfOrder, "zeitlicher Folge"},
        {"renewal covering another stamp", renewalOfAnotherStamp, "deckt den vorigen Zeitstempel nicht ab"},
        {"renewal after the expiry", [&] { return renewed(secondsAgo(2 * Year), renewalPki().early, secondsAgo(Day)); }, "zu spät"},
        {"stamp replaced by garbage",
         [&] {
             QByteArray der = good;
             // Finds the identifier inside the stamp's token.
             const qsizetype at = der.indexOf(QByteArray::fromHex("06092a864886f70d010702")); // id-signedData
             // One byte at a fixed offset from the start of that identifier is overwritten, so the
             // token no longer reads.
             der[at + 5] = '\x55';
             return der;
         },
         "nicht lesbar"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // c.der() builds the bytes afresh for each case.
        const Verdict v = check(c.der(), data);
        EXPECT_EQ(v.state, Verdict::Invalid) << v.line().toStdString();
        EXPECT_TRUE(v.reason.contains(QString::fromUtf8(c.reason))) << v.reason.toStdString();
    }
    // The baseline still passes, so each refusal comes from its damage and not from the setup.
    EXPECT_EQ(check(good, data).state, Verdict::Valid);
}

// A renewal made in time passes where the same renewal made late fails.
TEST_F(RecordTest, RenewalInTimeHolds)
{
    const QByteArray data = "Karteikarte";
    // early's stamp of two years ago. Its certificate ends a year ago.
    EvidenceRecord record = *TimeStamp::recordFromStamp(renewalPki().early.stamp(sha256Of(data), secondsAgo(2 * Year)));
    TimeStamp::appendToLastChain(
        record, {}, tokenOf(renewalPki().middle.stamp(sha256Of(record.chains[0][0].timeStamp), secondsAgo(Year + Year / 2))));
    const Verdict v = check(TimeStamp::encodeRecord(record), data);
    EXPECT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
}

// ---------------------------------------------------------------------------
// Runs: many files, one stamp; renewal of what is found

class RecordRunTest : public RecordTest
{
protected:
    // Creates any missing parent folders, writes the data, and returns the full path.
    QString file(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        writeFile(path, data);
        return path;
    }

    Verdict checkBeside(const QString &path) const
    {
        // encodeName gives the path in the file system's encoding.
        const QByteArray native = QFile::encodeName(path);
        // When nothing is found, the result falls back to a default Verdict, so a test compares
        // states instead of reading an empty optional.
        return TimeStamp::verifyBeside(native, sha256Of(readAll(path)), trust()).value_or(Verdict{});
    }
};

TEST_F(RecordRunTest, ThreeFilesOneRequestEachRecordChecked)
{
    const QList<QByteArray> data{"Quartal 1", "Quartal 2", "Quartal 3"};
    QList<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < data.size(); ++i)
        files.append({file(QStringLiteral("sicherung-%1.tar").arg(i), data[i]), sha256Of(data[i])});
    TimeStamp::RecordRun run = TimeStamp::newRecordsRun(files);
    // Problems that would prevent saving are checked before any stamp is asked for.
    ASSERT_TRUE(TimeStamp::savingProblems(run).isEmpty());
    QList<QByteArray> leaves;
    for (const QByteArray &d : data)
        leaves << sha256Of(d);
    // One run for three files means one root over all three leaves.
    EXPECT_EQ(run.tree.root.toHex(), node(leaves).toHex()) << "one request for the root over all three";
    // The full reply is passed in, and an empty list of problems means every record was written.
    EXPECT_TRUE(TimeStamp::saveRecords(run, pki().tsa.stamp(run.tree.root)).isEmpty());

    for (const auto &[path, sha] : files) {
        SCOPED_TRACE(path.toStdString());
        // A run writes records, not stamp files beside them.
        EXPECT_FALSE(QFile::exists(path + "____.tsr"));
        const Verdict v = checkBeside(path);
        EXPECT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
        // The proof found beside each file is a record, not a stamp.
        EXPECT_TRUE(v.isRecord());
    }
    // Only the second file changes. Its neighbours share the token, yet each still passes.
    writeFile(files[1].first, "Quartal 2, nachträglich geändert");
    EXPECT_EQ(checkBeside(files[0].first).state, Verdict::Valid);
    EXPECT_EQ(checkBeside(files[1].first).state, Verdict::Invalid);
    EXPECT_EQ(checkBeside(files[2].first).state, Verdict::Valid);

    // A second run for the same files refuses before asking.
    const TimeStamp::RecordRun again = TimeStamp::newRecordsRun(files);
    EXPECT_EQ(TimeStamp::savingProblems(again).size(), 3);
}

// Records in place whose folder could not be flushed are saved: no failure,
// one sentence each that says they are saved but not yet durable.
TEST_F(RecordRunTest, RecordsSavedWhenOnlyTheFolderFlushFails)
{
    const QList<QByteArray> data{"Quartal 1", "Quartal 2"};
    QList<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < data.size(); ++i)
        files.append({file(QStringLiteral("sicherung-%1.tar").arg(i), data[i]), sha256Of(data[i])});
    TimeStamp::RecordRun run = TimeStamp::newRecordsRun(files);
    ASSERT_TRUE(TimeStamp::savingProblems(run).isEmpty());
    QStringList notDurable;
    {
        // The folder flush fails only while this object exists, which is just this block around
        // saveRecords.
        FolderFlushFails flush;
        // The third argument collects one sentence per record that was saved without a durable
        // folder. The returned problems stay empty.
        EXPECT_TRUE(TimeStamp::saveRecords(run, pki().tsa.stamp(run.tree.root), &notDurable).isEmpty());
    }
    // One sentence per file, in file order.
    ASSERT_EQ(notDurable.size(), 2);
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first.toStdString());
        EXPECT_TRUE(notDurable[i].contains(QStringLiteral("ist gespeichert, aber noch nicht dauerhaft")));
        // A record whose folder flush failed still checks as valid.
        EXPECT_EQ(checkBeside(files[i].first).state, Verdict::Valid);
    }
}

TEST_F(RecordRunTest, FindsRecordsAndStampsInFoldersAndBesideFiles)
{
    // Four files: a has a record, b has a stamp two folders down, c has both, and none has
    // neither.
    const QString a = file("archiv/2025/a.pdf", "a");
    const QString b = file("archiv/2026/tief/b.pdf", "b");
    const QString c = file("einzeln.pdf", "c");
    const QString none = file("ohne.pdf", "d");
    // The placeholder contents are not judged here. Only the names decide what is found.
    writeFile(a + "____.ers", "x");
    writeFile(b + "____.tsr", "x");
    writeFile(c + "____.tsr", "x");
    writeFile(c + "____.ers", "x");
    QStringList problems;
    const QList<TimeStamp::FoundProof> found =
        TimeStamp::findProofs({dir.filePath("archiv"), c + "____.tsr", none, dir.filePath("archiv/2025")}, &problems);
    // Three proofs in all: a is reported once even though two inputs reach it.
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].dataPath, a);
    EXPECT_EQ(found[0].recordPath, a + "____.ers");
    EXPECT_EQ(found[1].dataPath, b);
    // For b only a stamp exists, so its record path stays empty.
    EXPECT_EQ(found[1].stampPath, b + "____.tsr");
    EXPECT_TRUE(found[1].recordPath.isEmpty());
    EXPECT_EQ(found[2].dataPath, c);
    EXPECT_EQ(found[2].recordPath, c + "____.ers") << "the record before the stamp";
    // The file with no proof gives exactly one problem sentence. Finding the others goes on.
    EXPECT_EQ(problems, QStringList{QStringLiteral("Neben „%1“ liegt kein Nachweis und kein Zeitstempel.").arg(none)});
}

// A kept stamp becomes a record, then is renewed; a record whose newest
// stamp has expired is refused as too late.
TEST_F(RecordRunTest, StampBecomesRecordAndIsRenewedExpiredOneRefused)
{
    const QString kept = file("befund.pdf", "Befund");
    // middle stamped this a year ago, and its certificate ends a year from now.
    writeFile(kept + "____.tsr", renewalPki().middle.stamp(sha256Of("Befund"), secondsAgo(Year)));
    const QString late = file("alt.pdf", "Alt");
    // early stamped this two years ago, and its certificate ended a year ago.
    writeFile(late + "____.tsr", renewalPki().early.stamp(sha256Of("Alt"), secondsAgo(2 * Year)));

    QStringList problems;
    // The whole temporary folder is searched, which also reaches both stamp files.
    const QList<TimeStamp::FoundProof> found = TimeStamp::findProofs({dir.path()}, &problems);
    ASSERT_EQ(found.size(), 2);
    QList<TimeStamp::RecordJob> jobs;
    for (const TimeStamp::FoundProof &proof : found) {
        const TimeStamp::ProofState state = TimeStamp::readProof(proof, trust());
        if (proof.dataPath == late) {
            // The expired stamp is refused as too late to renew and is left out of the jobs.
            EXPECT_TRUE(state.problem.contains("käme zu spät")) << state.problem.toStdString();
            continue;
        }
        ASSERT_TRUE(state.problem.isEmpty()) << state.problem.toStdString();
        // A lead of twelve months counts it as due, because middle's certificate ends within a
        // year.
        EXPECT_TRUE(TimeStamp::dueForRenewal(state.verdict, 12)) << "its authority's certificate ends within a year";
        // The job carries the data path, the path for the new record, and the record read from the
        // stamp.
        jobs << TimeStamp::RecordJob{proof.dataPath, TimeStamp::recordPathFor(proof.dataPath), *state.record, false, {}};
    }
    ASSERT_EQ(jobs.size(), 1);
    // A renewal run by new time stamp under SHA-256, one leaf per job.
    TimeStamp::RecordRun run = TimeStamp::stampRenewalRun(jobs, NID_sha256);
    const QByteArray stampedToken = tokenOf(readAll(kept + "____.tsr"));
    // With a single job, the leaf is its own root, as in the one-leaf hash-tree case.
    EXPECT_EQ(run.tree.root.toHex(), sha256Of(stampedToken).toHex()) << "one record: the stamp's hash is the root";
    ASSERT_TRUE(TimeStamp::savingProblems(run).isEmpty());
    EXPECT_TRUE(TimeStamp::saveRecords(run, pki().tsa.stamp(run.tree.root)).isEmpty());
    const Verdict v = checkBeside(kept);
    EXPECT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
    EXPECT_EQ(v.renewals, 1);
    // The record is written beside the file, and the stamp file is left untouched.
    EXPECT_TRUE(QFile::exists(kept + "____.tsr")) << "the stamp stays as it is";
}

TEST(RenewalDue, TableOfExpiries)
{
    // now is passed to dueForRenewal, so each case is judged against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case
    {
        const char *name;
        QDateTime until;
        int lead;
        bool due;
    };
    // lead is in months. The expected results match a renewal being due once the end lies no more
    // than lead months ahead.
    const Case cases[] = {
        {"ends in two years", now.addYears(2), 12, false},
        {"ends in eleven months", now.addMonths(11), 12, true},
        {"ends in eleven months, three months ahead", now.addMonths(11), 3, false},
        {"ended yesterday", now.addDays(-1), 12, true},
        {"end unknown", QDateTime(), 12, false},
    };
    for (const Case &c : cases) {
        // Only state and securedUntil are set, and that is enough for the cases above.
        Verdict v;
        v.state = Verdict::Valid;
        v.securedUntil = c.until;
        EXPECT_EQ(TimeStamp::dueForRenewal(v, c.lead, now), c.due) << c.name;
    }
}

// ---------------------------------------------------------------------------
// belegwerk-digest --timestamp with many files, and --erneuern

class RecordCommand : public RecordRunTest
{
protected:
    // Runs the command with settings of its own, serving the local authority
    // while it runs.
    CommandResult command(const QStringList &args)
    {
        // The command runs with its settings kept in this test's folder while the local authority
        // is served.
        return servedCommand(args, dir.filePath("config"));
    }

    // The digest a query asks to be stamped, read by OpenSSL.
    static QByteArray imprintOf(const QByteArray &query)
    {
        // d2i_TS_REQ advances p. A query that does not parse yields an empty array.
        const auto *p = reinterpret_cast<const unsigned char *>(query.constData());
        TS_REQ *request = d2i_TS_REQ(nullptr, &p, static_cast<long>(query.size()));
        if (request == nullptr)
            return {};
        const ASN1_OCTET_STRING *digest = TS_MSG_IMPRINT_get_msg(TS_REQ_get_msg_imprint(request));
        // The bytes of the message imprint: the digest the authority is asked to stamp.
        const QByteArray result(reinterpret_cast<const char *>(ASN1_STRING_get0_data(digest)), ASN1_STRING_length(digest));
        TS_REQ_free(request);
        return result;
    }

    // Every query is answered with status 200 and the test authority's reply. The responder counts
    // requests and keeps the last body.
    LocalHttpResponder server{[](const QByteArray &query) { return LocalHttpResponder::Answer{200, pki().tsa.reply(query)}; }};
};

TEST_F(RecordCommand, ManyFilesOneRequestARecordBesideEach)
{
    const QList<QByteArray> data{"Sicherung Januar", "Sicherung Februar", "Sicherung März"};
    // Four option words come first, so the files start at args[4], as the loop below relies on.
    QStringList args{"--timestamp", server.url().toString(), "--tsa-ca", caFile};
    QList<QByteArray> leaves;
    for (int i = 0; i < data.size(); ++i) {
        args << file(QStringLiteral("sicherung-%1.tar").arg(i + 1), data[i]);
        leaves << sha256Of(data[i]);
    }
    const CommandResult run = command(args);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // Three files, but only one request for the root.
    EXPECT_EQ(server.requestCount(), 1);
    // The imprint is the root of the three leaves by the rule.
    EXPECT_EQ(imprintOf(server.lastBody()).toHex(), node(leaves).toHex()) << "the root of the tree by the rule";
    for (int i = 0; i < data.size(); ++i) {
        const QString path = args[4 + i];
        SCOPED_TRACE(path.toStdString());
        // One line per file names the record written beside it.
        EXPECT_TRUE(run.out.contains("Nachweis gespeichert: " + path + "____.ers\n")) << run.out.toStdString();
        // No stamp file is written beside the files.
        EXPECT_FALSE(QFile::exists(path + "____.tsr"));
        EXPECT_EQ(checkBeside(path).state, Verdict::Valid);
    }
    EXPECT_TRUE(run.out.contains("Zeitstempelstelle: Test-Zeitstempelstelle")) << run.out.toStdString();

    // Again: every record exists, nothing is asked.
    const CommandResult again = command(args);
    // The repeat fails with status 2 and makes no request.
    EXPECT_EQ(again.status, 2);
    EXPECT_TRUE(again.err.contains("besteht bereits und wird nicht ersetzt")) << again.err.toStdString();
    EXPECT_EQ(server.requestCount(), 1);
}

// Renewed twice with --jetzt, then checked; not due with a short lead.
TEST_F(RecordCommand, RenewedTwiceThenChecked)
{
    const QString a = file("archiv/a.pdf", "A"), b = file("archiv/unter/b.pdf", "B");
    writeFile(a + "____.tsr", renewalPki().middle.stamp(sha256Of("A"), secondsAgo(Year)));
    // A command with a single file writes a stamp beside it, not a record.
    ASSERT_EQ(command({"--timestamp", server.url().toString(), "--tsa-ca", caFile, b}).status, 0); // b's .tsr
    // Kept, so it can later be found again as the first stamp of b's record.
    const QByteArray bToken = tokenOf(readAll(b + "____.tsr"));

    // --vorlauf 3 sets the lead to three months, and both stamps end in about a year.
    const CommandResult notDue = command({"--erneuern", server.url().toString(), "--tsa-ca", caFile, "--vorlauf", "3", dir.filePath("archiv")});
    EXPECT_EQ(notDue.status, 0) << notDue.err.toStdString();
    EXPECT_TRUE(notDue.out.contains("Nicht fällig: " + a + " (gesichert bis ")) << notDue.out.toStdString();
    EXPECT_TRUE(notDue.out.contains("Nicht fällig: " + b + " (gesichert bis ")) << notDue.out.toStdString();
    // Nothing is due, so no request goes out beyond b's earlier stamp.
    EXPECT_EQ(server.requestCount(), 1) << "both certificates end in a year, not within three months";

    // --jetzt renews both files at once, whatever their expiry.
    const CommandResult first = command({"--erneuern", server.url().toString(), "--tsa-ca", caFile, "--jetzt", dir.filePath("archiv")});
    EXPECT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_EQ(server.requestCount(), 2) << "one request for both records";
    // What the second renewal must cover, by the rule: per record the node of
    // the hashes of all stamps of its chain so far, and over both records one
    // tree.
    QList<QByteArray> leaves;
    for (const QString &path : {a, b}) {
        // Each record read after the first renewal must hold two stamps in its only chain.
        const auto before = TimeStamp::parseRecord(readAll(path + "____.ers"));
        ASSERT_TRUE(before.record);
        ASSERT_EQ(before.record->chains[0].size(), 2);
        // Each leaf is the node of the SHA-256 of the chain's two tokens.
        leaves << node({sha256Of(before.record->chains[0][0].timeStamp), sha256Of(before.record->chains[0][1].timeStamp)});
    }
    // The two files are named directly this time, not through their folder.
    const CommandResult second = command({"--erneuern", server.url().toString(), "--tsa-ca", caFile, "--jetzt", a, b});
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    // Two leaves give one node, and that node is the imprint of the second request.
    EXPECT_EQ(imprintOf(server.lastBody()).toHex(), node(leaves).toHex());
    EXPECT_TRUE(second.out.contains("Nachweis erneuert: " + a + "____.ers\n")) << second.out.toStdString();
    EXPECT_TRUE(second.out.contains("Nachweis erneuert: " + b + "____.ers\n")) << second.out.toStdString();

    for (const QString &path : {a, b}) {
        const Verdict v = checkBeside(path);
        EXPECT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
        // Two renewals each: the record begun from the stamp, then the one after it.
        EXPECT_EQ(v.renewals, 2) << path.toStdString();
    }
    // b's record: its first stamp is the token of its kept stamp, which stays.
    const auto record = TimeStamp::parseRecord(readAll(b + "____.ers"));
    ASSERT_TRUE(record.record);
    // b's record starts with the token of its kept stamp, byte for byte.
    EXPECT_EQ(record.record->chains[0][0].timeStamp, bToken);
    // The kept stamp file stays beside b.
    EXPECT_TRUE(QFile::exists(b + "____.tsr"));
}

TEST_F(RecordCommand, RenewalAfterExpiryRefusedAsTooLate)
{
    const QString old = file("alt.pdf", "Alt");
    // Stamped by early two years ago, a year after early's certificate ended.
    writeFile(old + "____.tsr", renewalPki().early.stamp(sha256Of("Alt"), secondsAgo(2 * Year)));
    // With a path that holds nothing: 1 (not renewable) before 2 (nothing found).
    const CommandResult run = command({"--erneuern", server.url().toString(), "--tsa-ca", caFile, old, dir.filePath("fehlt.pdf")});
    // Exit status 1 wins over status 2, which the path with nothing beside it would give alone.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("käme zu spät")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("liegt kein Nachweis und kein Zeitstempel")) << run.err.toStdString();
    // Nothing was renewable, so no request was made.
    EXPECT_EQ(server.requestCount(), 0);
    // No record is written for the refused file.
    EXPECT_FALSE(QFile::exists(old + "____.ers"));
}

// Hash-tree renewal to SHA-512: the request covers H(H(d) || H(ATSSeq))
// under SHA-512, computed here from the record as it was.
TEST_F(RecordCommand, HashTreeRenewalToSha512)
{
    const QString path = file("bild.dcm", "Aufnahme");
    // A day-old stamp by the test authority.
    writeFile(path + "____.tsr", pki().tsa.stamp(sha256Of("Aufnahme"), secondsAgo(Day)));
    // The first run turns the stamp into a record with one renewal.
    ASSERT_EQ(command({"--erneuern", server.url().toString(), "--tsa-ca", caFile, "--jetzt", path}).status, 0);
    // The record as it was, which the expected imprint below is computed from.
    const QByteArray before = readAll(path + "____.ers");

    const CommandResult run = command({"--erneuern", server.url().toString(), "--tsa-ca", caFile, "--hash", "sha512", path});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // A single file makes its leaf the root, so the imprint is the leaf itself: SHA-512 of the
    // file hash followed by the sequence hash.
    EXPECT_EQ(imprintOf(server.lastBody()).toHex(), sha512Of(sha512Of("Aufnahme") + sha512Of(sequenceOf(before))).toHex());
    const QByteArray after = readAll(path + "____.ers");
    // The new chain is added after the old one, which stays byte for byte as before.
    EXPECT_EQ(firstChains(sequenceOf(after), 1), sequenceOf(before)) << "the earlier chain unchanged";
    const Verdict v = checkBeside(path);
    EXPECT_EQ(v.state, Verdict::Valid) << v.line().toStdString();
    // One renewal from the first run and one from the new chain.
    EXPECT_EQ(v.renewals, 2);
    writeFile(path, "Aufnahme, verändert");
    // The SHA-512 chain also depends on the file, so a changed file fails.
    EXPECT_EQ(checkBeside(path).state, Verdict::Invalid);
}

} // namespace
