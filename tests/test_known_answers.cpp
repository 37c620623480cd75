// The published known answers of all six members of the hash family from one
// table, and the digests of every length up to 3000 bytes and of a few large
// messages against independent reference digests (OpenSSL; the reference
// models of Tiger and HAVAL). Everything runs on every route by which a digest
// is computed: the class alone and each stitched kernel that computes it; the
// program's second run (--portable) repeats it all on the portable code.
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGmd5.h"
#include "digest/hash/DGripemd160.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "support/HashTestSupport.h"
#include "support/QtPrinters.h"
#include "support/ReferenceDigests.h"
#include "support/StitchedRoutes.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Digest of data fed in the given piece sizes (cycled), as upper-case hex.
QByteArray piecewiseHex(const TDG_hashclass &cls, QByteArrayView data, const std::vector<std::uint32_t> &pieces)
{
    // The object is created afresh for each call. The piece sizes repeat by i % pieces.size(), so
    // pieces must not be empty. Empty data skips the loop and finishes the digest of the empty
    // message.
    std::unique_ptr<TDG_hash> hash(cls.Create(nullptr));
    hash->BeginHash();
    qsizetype at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        // The last piece is cut to what remains: 100 bytes with pieces {70} give AddBytes calls of
        // 70 and then 30.
        const auto n = std::min<qsizetype>(pieces[i % pieces.size()], data.size() - at);
        hash->AddBytes(data.data() + at, static_cast<std::uint32_t>(n));
        at += n;
    }
    // ClassHashSize is divided by 8 to get the bytes FinishHash writes. A SHA-1 digest of 40 hex
    // digits is 20 bytes, so its class size is 160.
    QByteArray out(cls.ClassHashSize() / 8, '\0');
    hash->FinishHash(out.data());
    // Upper-case hex, so that it compares with the upper-case digests of the table.
    return out.toHex().toUpper();
}

// ---------------------------------------------------------------------------
// Known answers: FIPS 180 (SHA-1, SHA-256), RFC 1321 (MD5), the RIPEMD-160
// authors' test values, the published Tiger test vectors, and this family's
// HAVAL (pad byte 0x80).

struct KnownAnswer
{
    // The instantiation below also uses this as the test name, so each row needs a name that is
    // unique and made only of letters and digits.
    const char *name;
    TDG_hashclass cls;
    const char *text;
    int repeat; // the message is text repeated this many times
    const char *digest;

    // Lets gtest print only the row's name for a failing parameter instead of the raw bytes of the
    // struct.
    friend void PrintTo(const KnownAnswer &row, std::ostream *os) { *os << row.name; }
};

// 56 bytes: for the members with 64-byte blocks, that leaves no room for the length after the pad
// byte, so the padding takes a second block.
const char *const Abc56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const char *const Alphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

const std::vector<KnownAnswer> &knownAnswers()
{
    // Built once, on the first call, which happens when the suite is instantiated.
    static const std::vector<KnownAnswer> rows = {
        {"Sha1Empty", hashClassOf<TDG_sha1>(), "", 1, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"Sha1Abc", hashClassOf<TDG_sha1>(), "abc", 1, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"Sha1Abc56", hashClassOf<TDG_sha1>(), Abc56, 1, "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
        {"Sha1MillionA", hashClassOf<TDG_sha1>(), "a", 1000000, "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
        {"Sha256Empty", hashClassOf<TDG_sha256>(), "", 1,
         "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
        {"Sha256Abc", hashClassOf<TDG_sha256>(), "abc", 1,
         "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {"Sha256Abc56", hashClassOf<TDG_sha256>(), Abc56, 1,
         "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
        {"Sha256MillionA", hashClassOf<TDG_sha256>(), "a", 1000000,
         "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
        {"Md5Empty", hashClassOf<TDG_md5>(), "", 1, "D41D8CD98F00B204E9800998ECF8427E"},
        {"Md5A", hashClassOf<TDG_md5>(), "a", 1, "0CC175B9C0F1B6A831C399E269772661"},
        {"Md5Abc", hashClassOf<TDG_md5>(), "abc", 1, "900150983CD24FB0D6963F7D28E17F72"},
        {"Md5MessageDigest", hashClassOf<TDG_md5>(), "message digest", 1, "F96B697D7CB7938D525A2F31AAF161D0"},
        {"Md5Alphabet", hashClassOf<TDG_md5>(), "abcdefghijklmnopqrstuvwxyz", 1, "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"Md5Alphanumeric", hashClassOf<TDG_md5>(), Alphanumeric, 1, "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"Md5Digits80", hashClassOf<TDG_md5>(), "1234567890", 8, "57EDF4A22BE3C955AC49DA2E2107B67A"},
        {"Ripemd160Empty", hashClassOf<TDG_ripemd160>(), "", 1, "9C1185A5C5E9FC54612808977EE8F548B2258D31"},
        {"Ripemd160A", hashClassOf<TDG_ripemd160>(), "a", 1, "0BDC9D2D256B3EE9DAAE347BE6F4DC835A467FFE"},
        {"Ripemd160Abc", hashClassOf<TDG_ripemd160>(), "abc", 1, "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC"},
        {"Ripemd160MessageDigest", hashClassOf<TDG_ripemd160>(), "message digest", 1,
         "5D0689EF49D2FAE572B881B123A85FFA21595F36"},
        {"Ripemd160Alphabet", hashClassOf<TDG_ripemd160>(), "abcdefghijklmnopqrstuvwxyz", 1,
         "F71C27109C692C1B56BBDCEB5B9D2865B3708DBC"},
        {"Ripemd160Abc56", hashClassOf<TDG_ripemd160>(), Abc56, 1, "12A053384A9C0C88E405A06C27DCF49ADA62EB2B"},
        {"Ripemd160Alphanumeric", hashClassOf<TDG_ripemd160>(), Alphanumeric, 1,
         "B0E20B6E3116640286ED3A87A5713079B21F5189"},
        {"Ripemd160Digits80", hashClassOf<TDG_ripemd160>(), "1234567890", 8,
         "9B752E45573D4B39F4DBD3323CAB82BF63326BFB"},
        {"Ripemd160MillionA", hashClassOf<TDG_ripemd160>(), "a", 1000000, "52783243C1697BDBE16D37F97F68F08325DC1528"},
        {"TigerEmpty", hashClassOf<TDG_tiger>(), "", 1, "3293AC630C13F0245F92BBB1766E16167A4E58492DDE73F3"},
        {"TigerAbc", hashClassOf<TDG_tiger>(), "abc", 1, "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"},
        {"TigerWordTiger", hashClassOf<TDG_tiger>(), "Tiger", 1, "DD00230799F5009FEC6DEBC838BB6A27DF2B9D6F110C7937"},
        {"TigerAlphanumericPlusMinus", hashClassOf<TDG_tiger>(),
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-", 1,
         "F71C8583902AFB879EDFE610F82C0D4786A3A534504486B5"},
        {"TigerSentence", hashClassOf<TDG_tiger>(), "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham",
         1, "8A866829040A410C729AD23F5ADA711603B3CDD357E4C15E"},
        {"HavalEmpty", hashClassOf<TDG_haval>(), "", 1,
         "5981D3F8CCE7F5674752595F4AD24C184BA1C738C986D4D2EDDF2BD86C3F8679"},
        {"HavalA", hashClassOf<TDG_haval>(), "a", 1,
         "166F2218E0994A78EBAD3FEAB0211B612B14E93E5CCEB60E6F143DF0FA166D39"},
        {"HavalAbc", hashClassOf<TDG_haval>(), "abc", 1,
         "4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185"},
        {"HavalAlphabet", hashClassOf<TDG_haval>(), "abcdefghijklmnopqrstuvwxyz", 1,
         "1A1DC8099BDAA7F35B4DA4E805F1A28FEE909D8DEE920198185CBCAED8A10A8D"},
        {"HavalAlphanumeric", hashClassOf<TDG_haval>(), Alphanumeric, 1,
         "C5647FC6C1877FFF96742F27E9266B6874894F41A08F5913033D9D532AEDDB39"},
    };
    return rows;
}

// Empty fixture; it exists only so that GetParam() returns a KnownAnswer.
class KnownAnswers : public ::testing::TestWithParam<KnownAnswer>
{
};

// One route through a known answer, four ways with the same object: one
// shot; after a message that was wiped, in pieces of 1, 63, 65 and 1000
// bytes from an odd address; then, twice, at random cuts from a random
// misalignment.
void runKnownAnswer(const TDG_hashclass &cls, const KnownAnswer &row)
{
    // The whole message is built in memory. For example, "1234567890" repeated 8 times is 80
    // bytes, and "a" repeated 1000000 times is one megabyte.
    const QByteArray message = QByteArray(row.text).repeated(row.repeat);
    const QByteArray expected(row.digest);
    // One object serves every pass, so each BeginHash must clear whatever the previous pass left
    // behind.
    std::unique_ptr<TDG_hash> hash(cls.Create(nullptr));
    // Captures hash and cls by reference, so it always finishes the current state of the shared
    // object.
    const auto finishHex = [&] {
        QByteArray out(cls.ClassHashSize() / 8, '\0');
        hash->FinishHash(out.data());
        return out.toHex().toUpper();
    };
    // Feeds the message from offset bytes into a copy, in pieces of the
    // sizes that next() gives.
    const auto feed = [&](qsizetype offset, const auto &next) {
        // Filler in front makes the message start offset bytes past the buffer's start, so
        // AddBytes sees start addresses that differ from the one-shot pass.
        const QByteArray shifted = QByteArray(offset, 'x') + message;
        for (qsizetype at = 0; at < message.size();) {
            // next() is called once per piece, including the clipped last one.
            const auto n = std::min<qsizetype>(next(), message.size() - at);
            hash->AddBytes(shifted.constData() + offset + at, static_cast<std::uint32_t>(n));
            at += n;
        }
    };

    hash->BeginHash();
    // The size is cast to 32 bits; the largest message in the table is 1000000 bytes, so it fits.
    hash->AddBytes(message.constData(), static_cast<std::uint32_t>(message.size()));
    EXPECT_EQ(finishHex(), expected) << "one shot";

    hash->BeginHash();
    // Text fed, then wiped: the digest that follows must show no trace of it.
    hash->AddText("discarded");
    hash->Wipe();
    hash->BeginHash();
    const std::uint32_t pieces[] = {1, 63, 65, 1000};
    std::size_t piece = 0;
    // Cycling 1, 63, 65, 1000: after 1 and 63 the input sits at 64, a block edge for 64-byte
    // blocks. The 65 then crosses the next edge by one byte, ending at 129, and the 1000 reaches
    // 1129.
    feed(3, [&] { return pieces[piece++ % 4]; });
    EXPECT_EQ(finishHex(), expected) << "reused after Wipe, misaligned, in pieces";

    // A fixed seed repeats the same cuts on every run. Both runs draw from this one generator, so
    // the second run gets other cuts and another offset.
    std::mt19937 random(20240601);
    for (int run = 0; run < 2; ++run) {
        // Mostly short pieces, now and then a long one, so that cuts fall
        // on every position of a block and whole blocks pass straight through.
        const auto offset = static_cast<qsizetype>(random() % 8);
        hash->BeginHash();
        // The piece size is between 1 and 150. When another draw picks the long limit, about one
        // draw in four, it is between 1 and 5000.
        feed(offset, [&] { return 1 + random() % (random() % 4 == 0 ? 5000 : 150); });
        EXPECT_EQ(finishHex(), expected) << "random cuts, run " << run << ", offset " << offset;
    }
}

TEST_P(KnownAnswers, OneShotReusedAfterWipeMisalignedPiecesAndRandomCuts)
{
    const KnownAnswer &row = GetParam();
    // Each route carries its own class, and runKnownAnswer creates its object through it. The
    // trace names the route in any failure.
    for (const Route &route : routesOf(row.cls)) {
        SCOPED_TRACE(route.name);
        runKnownAnswer(route.cls, row);
    }
}

// The generator makes each row's name the test's suffix, such as
// Published/KnownAnswers.OneShotReusedAfterWipeMisalignedPiecesAndRandomCuts/Sha1Abc.
INSTANTIATE_TEST_SUITE_P(Published, KnownAnswers, ::testing::ValuesIn(knownAnswers()),
                         [](const ::testing::TestParamInfo<KnownAnswer> &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Against the reference digests.

struct ReferenceRow
{
    const char *name;
    TDG_hashclass cls;

    // Prints just the name for a failing parameter.
    friend void PrintTo(const ReferenceRow &row, std::ostream *os) { *os << row.name; }
};

// Empty fixture binding ReferenceRow as the parameter type.
class AgainstReference : public ::testing::TestWithParam<ReferenceRow>
{
};

TEST_P(AgainstReference, EveryLengthUpTo3000WithRandomSplits)
{
    const ReferenceRow &row = GetParam();
    // The 8 extra bytes keep a 3000-byte message inside the data at any offset from 0 to 7.
    const QByteArray data = patternBytes(3000 + 8, 12);
    // Routes are listed once and reused for all 3001 lengths.
    const std::vector<Route> routes = routesOf(row.cls);

    std::mt19937 random(20240601);
    // Covers every length from the empty message to 3000 bytes inclusive, so the padding meets
    // every fill of a final block.
    for (qsizetype length = 0; length <= 3000; ++length) {
        // A varying start, so the input is not always aligned.
        const auto offset = static_cast<qsizetype>(random() % 8);
        const QByteArrayView message(data.constData() + offset, length);
        // One reference digest per length, shared by every route.
        const QByteArray expected = referenceHex(row.cls, message);
        // One to six piece sizes per length. Each size is 1 to 70 or 1 to 300, picked by another
        // draw.
        std::vector<std::uint32_t> pieces(1 + random() % 6);
        for (auto &piece : pieces)
            piece = 1 + random() % (random() % 2 ? 70 : 300);
        for (const Route &route : routes) {
            // ASSERT ends the test at the first mismatch, so one broken route does not report
            // thousands of failures across the remaining lengths.
            ASSERT_EQ(digestHex(route.cls, message), expected) << "one shot, length " << length << ", " << route.name;
            ASSERT_EQ(piecewiseHex(route.cls, message, pieces), expected)
                << "in pieces, length " << length << ", " << route.name;
        }
    }
}

TEST_P(AgainstReference, LargeMessagesThroughAddBytesAndAddStream)
{
    const ReferenceRow &row = GetParam();
    std::mt19937 random(7);
    // 65536 is a whole number of blocks. 1048589 (1 MiB + 13) ends 13 bytes into a 64-byte block.
    // 5246975 (5 MiB + 4095) ends 63 bytes into one.
    for (const qsizetype length : {qsizetype(65536), qsizetype(1 << 20) + 13, qsizetype(5 << 20) + 4095}) {
        const QByteArray message = patternBytes(length, static_cast<std::uint32_t>(length));
        const QByteArray expected = referenceHex(row.cls, message);
        // The cycle repeats the same random size, then 1, then 64. The single byte shifts the
        // following 64-byte piece off the block edges reached before it.
        const std::vector<std::uint32_t> pieces = {static_cast<std::uint32_t>(1 + random() % 100000), 1, 64};
        for (const Route &route : routesOf(row.cls)) {
            SCOPED_TRACE(route.name);
            EXPECT_EQ(digestHex(route.cls, message), expected) << "one shot, length " << length;
            EXPECT_EQ(piecewiseHex(route.cls, message, pieces), expected) << "in pieces, length " << length;

            // A read-only buffer at position 0, so AddStream reads the message from its first
            // byte.
            QBuffer stream;
            stream.setData(message);
            stream.open(QIODevice::ReadOnly);
            std::unique_ptr<TDG_hash> hash(route.cls.Create(nullptr));
            hash->BeginHash();
            // Passed the exact message length as the number of bytes to take from the stream.
            hash->AddStream(stream, static_cast<std::uint64_t>(length));
            QByteArray out(route.cls.ClassHashSize() / 8, '\0');
            hash->FinishHash(out.data());
            // All three ways of feeding must give the same reference digest on every route.
            EXPECT_EQ(out.toHex().toUpper(), expected) << "AddStream, length " << length;
        }
    }
}

// One row per member of the family. Each name becomes the test-name suffix, so the names must stay
// unique.
INSTANTIATE_TEST_SUITE_P(Members, AgainstReference,
                         ::testing::Values(ReferenceRow{"Md5", hashClassOf<TDG_md5>()},
                                           ReferenceRow{"Sha1", hashClassOf<TDG_sha1>()},
                                           ReferenceRow{"Sha256", hashClassOf<TDG_sha256>()},
                                           ReferenceRow{"Ripemd160", hashClassOf<TDG_ripemd160>()},
                                           ReferenceRow{"Tiger", hashClassOf<TDG_tiger>()},
                                           ReferenceRow{"Haval", hashClassOf<TDG_haval>()}),
                         [](const ::testing::TestParamInfo<ReferenceRow> &info) { return std::string(info.param.name); });

} // namespace
