// Tiger and HAVAL: known answers, the Tiger S-box table, the padding at the
// block boundaries against plain reference models written from the published
// descriptions, split invariance, the bit counters, and the state after
// FinishHash. The family-wide contract (properties, exceptions of every
// operation, AddStream, AddText) is covered by test_hash_family.
#include "support/HashTestSupport.h"
#include "support/StitchedRoutes.h"

#include "digest/DGhaval.h"
#include "digest/DGtiger.h"
#include "digest/DGtigerSboxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// ---------------------------------------------------------------------------
// Reference models: direct, unoptimised transcriptions of the published
// descriptions, sharing no code or table with the product classes.
namespace reference {

QByteArray toHex(const unsigned char *bytes, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(size)).toHex().toUpper();
}

// --- Tiger -----------------------------------------------------------------

using TigerTable = std::array<u64, 4 * 256>; // t1, t2, t3, t4 in a row

constexpr u64 TigerInitial[3] = {0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL, 0xF096A5B4C3B2E187ULL};

u64 load64(const unsigned char *p)
{
    u64 v = 0;
    for (int k = 7; k >= 0; --k)
        v = v << 8 | p[k];
    return v;
}

std::size_t byteAt(u64 v, int k)
{
    return static_cast<std::size_t>(v >> (8 * k) & 0xFF);
}

void tigerCompress(const TigerTable &t, u64 (&state)[3], const unsigned char *block)
{
    u64 x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = load64(block + 8 * i);
    u64 w[3] = {state[0], state[1], state[2]}; // a, b, c

    const auto round = [&](int p, int q, int r, u64 xi, u64 m) {
        w[r] ^= xi;
        w[p] -= t[byteAt(w[r], 0)] ^ t[256 + byteAt(w[r], 2)] ^ t[512 + byteAt(w[r], 4)] ^ t[768 + byteAt(w[r], 6)];
        w[q] += t[768 + byteAt(w[r], 1)] ^ t[512 + byteAt(w[r], 3)] ^ t[256 + byteAt(w[r], 5)] ^ t[byteAt(w[r], 7)];
        w[q] *= m;
    };
    const auto pass = [&](int p, int q, int r, u64 m) {
        const int roles[3] = {p, q, r};
        for (int i = 0; i < 8; ++i)
            round(roles[i % 3], roles[(i + 1) % 3], roles[(i + 2) % 3], x[i], m);
    };
    const auto keySchedule = [&] {
        x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5ULL;
        x[1] ^= x[0];
        x[2] += x[1];
        x[3] -= x[2] ^ (~x[1] << 19);
        x[4] ^= x[3];
        x[5] += x[4];
        x[6] -= x[5] ^ (~x[4] >> 23);
        x[7] ^= x[6];
        x[0] += x[7];
        x[1] -= x[0] ^ (~x[7] << 19);
        x[2] ^= x[1];
        x[3] += x[2];
        x[4] -= x[3] ^ (~x[2] >> 23);
        x[5] ^= x[4];
        x[6] += x[5];
        x[7] -= x[6] ^ 0x0123456789ABCDEFULL;
    };

    pass(0, 1, 2, 5);
    keySchedule();
    pass(2, 0, 1, 7);
    keySchedule();
    pass(1, 2, 0, 9);

    state[0] ^= w[0];
    state[1] = w[1] - state[1];
    state[2] += w[2];
}

// The published S-box generation procedure: every byte of entry i starts as
// i mod 256; then five passes, each running i from 0 to 255 and, for each i,
// the four boxes in turn. Each (i, box) takes the next of the state words a,
// b, c, compressing the generator sentence into the state (with the boxes as
// they stand) before every use of a; byte k of entry i is swapped with byte k
// of the entry that byte k of that state word names.
TigerTable generateTigerSboxes()
{
    TigerTable t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        for (int k = 0; k < 8; ++k)
            t[i] |= static_cast<u64>(i & 0xFF) << (8 * k);

    const char sentence[] = "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham";
    static_assert(sizeof sentence == 65);
    u64 state[3] = {TigerInitial[0], TigerInitial[1], TigerInitial[2]};
    int word = 2;
    for (int pass = 0; pass < 5; ++pass) {
        for (std::size_t i = 0; i < 256; ++i) {
            for (std::size_t box = 0; box < 1024; box += 256) {
                if (++word == 3) {
                    word = 0;
                    tigerCompress(t, state, reinterpret_cast<const unsigned char *>(sentence));
                }
                for (int k = 0; k < 8; ++k) {
                    const std::size_t j = box + byteAt(state[word], k);
                    const u64 mask = u64{0xFF} << (8 * k);
                    const u64 here = t[box + i] & mask;
                    const u64 there = t[j] & mask;
                    t[box + i] = (t[box + i] & ~mask) | there;
                    t[j] = (t[j] & ~mask) | here;
                }
            }
        }
    }
    return t;
}

const TigerTable &tigerSboxes()
{
    static const TigerTable table = generateTigerSboxes();
    return table;
}

// Pads the last rest bytes of a message of the given length in bits and
// writes the digest from the chaining value state.
QByteArray tigerFinish(u64 (&state)[3], const unsigned char *tail, std::size_t rest, u64 bits)
{
    unsigned char block[64] = {};
    if (rest > 0)
        std::memcpy(block, tail, rest);
    block[rest] = 0x01;
    if (rest >= 56) {
        tigerCompress(tigerSboxes(), state, block);
        std::memset(block, 0, sizeof block);
    }
    for (int k = 0; k < 8; ++k)
        block[56 + k] = static_cast<unsigned char>(bits >> (8 * k));
    tigerCompress(tigerSboxes(), state, block);

    unsigned char digest[24];
    for (int i = 0; i < 24; ++i)
        digest[i] = static_cast<unsigned char>(state[i / 8] >> (8 * (i % 8)));
    return toHex(digest, sizeof digest);
}

QByteArray tigerDigest(QByteArrayView message)
{
    const auto *data = reinterpret_cast<const unsigned char *>(message.data());
    const auto size = static_cast<std::size_t>(message.size());
    u64 state[3] = {TigerInitial[0], TigerInitial[1], TigerInitial[2]};
    std::size_t done = 0;
    for (; size - done >= 64; done += 64)
        tigerCompress(tigerSboxes(), state, data + done);
    return tigerFinish(state, data + done, size - done, static_cast<u64>(size) * 8);
}

// --- HAVAL -----------------------------------------------------------------

// Hexadecimal digit n (counting from 0) of the fractional part of pi, by the
// Bailey-Borwein-Plouffe digit extraction.
int piHexDigit(int n)
{
    const auto series = [n](int j) {
        double s = 0;
        for (int k = 0; k <= n; ++k) {
            const u32 m = 8 * static_cast<u32>(k) + static_cast<u32>(j); // below 2^16
            u32 power = 1 % m;
            u32 base = 16 % m;
            for (int e = n - k; e > 0; e >>= 1) {
                if (e & 1)
                    power = power * base % m;
                base = base * base % m;
            }
            s += static_cast<double>(power) / static_cast<double>(m);
            s -= std::floor(s);
        }
        for (int k = n + 1; k <= n + 20; ++k)
            s += std::pow(16.0, n - k) / (8.0 * k + j);
        return s - std::floor(s);
    };
    double x = 4 * series(1) - 2 * series(4) - series(5) - series(6);
    x -= std::floor(x);
    return static_cast<int>(16 * x);
}

// The first 136 32-bit words of the fractional part of pi: the HAVAL initial
// value (words 0 to 7) and its 128 round constants.
const std::array<u32, 136> &piWords()
{
    static const std::array<u32, 136> words = [] {
        std::array<u32, 136> w{};
        for (int i = 0; i < 136; ++i)
            for (int d = 0; d < 8; ++d)
                w[i] = w[i] << 4 | static_cast<u32>(piHexDigit(8 * i + d));
        return w;
    }();
    return words;
}

// The Boolean functions as published, arguments (x6, ..., x0).
u32 havalF(int pass, u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0)
{
    switch (pass) {
    case 1:
        return (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x1) ^ x0;
    case 2:
        return (x1 & x2 & x3) ^ (x2 & x4 & x5) ^ (x1 & x2) ^ (x1 & x4) ^ (x2 & x6) ^ (x3 & x5) ^ (x4 & x5)
            ^ (x0 & x2) ^ x0;
    case 3:
        return (x1 & x2 & x3) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x3) ^ x0;
    case 4:
        return (x1 & x2 & x3) ^ (x2 & x4 & x5) ^ (x3 & x4 & x6) ^ (x1 & x4) ^ (x2 & x6) ^ (x3 & x4) ^ (x3 & x5)
            ^ (x3 & x6) ^ (x4 & x5) ^ (x4 & x6) ^ (x0 & x4) ^ x0;
    default:
        return (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x1 & x2 & x3) ^ (x0 & x5) ^ x0;
    }
}

// phi 5,p: which of the step's words x6..x0 feeds each argument x6..x0 of f_p.
constexpr int HavalPhi[5][7] = {
    {3, 4, 1, 0, 5, 2, 6}, {6, 2, 1, 0, 3, 4, 5}, {2, 6, 0, 4, 3, 1, 5}, {1, 5, 3, 2, 0, 4, 6}, {2, 5, 0, 6, 4, 3, 1},
};

constexpr int HavalWordOrder[5][32] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8, 30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26, 31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2},
    {24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3, 22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13},
    {27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10, 5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15},
};

u32 rotr(u32 v, int n)
{
    return v >> n | v << (32 - n);
}

void havalCompress(u32 (&h)[8], const unsigned char *block)
{
    u32 w[32];
    for (int i = 0; i < 32; ++i)
        w[i] = u32{block[4 * i]} | u32{block[4 * i + 1]} << 8 | u32{block[4 * i + 2]} << 16
            | u32{block[4 * i + 3]} << 24;
    u32 t[8];
    std::memcpy(t, h, sizeof t);
    for (int pass = 1; pass <= 5; ++pass) {
        for (int i = 0; i < 32; ++i) {
            const int updated = 7 - i % 8;
            u32 x[7]; // x[j] is the step's word x_j, going down cyclically from x7
            for (int j = 0; j < 7; ++j)
                x[j] = t[(updated + j + 1) % 8];
            const int *phi = HavalPhi[pass - 1];
            const u32 f = havalF(pass, x[phi[0]], x[phi[1]], x[phi[2]], x[phi[3]], x[phi[4]], x[phi[5]], x[phi[6]]);
            const u32 constant = pass == 1 ? 0 : piWords()[8 + 32 * (pass - 2) + i];
            t[updated] = rotr(f, 7) + rotr(t[updated], 11) + w[HavalWordOrder[pass - 1][i]] + constant;
        }
    }
    for (int j = 0; j < 8; ++j)
        h[j] += t[j];
}

// Pads the last rest bytes of a message of the given length in bits and
// writes the digest from the chaining value h.
QByteArray havalFinish(u32 (&h)[8], const unsigned char *tail, std::size_t rest, u64 bits, unsigned char padByte)
{
    unsigned char block[128] = {};
    if (rest > 0)
        std::memcpy(block, tail, rest);
    block[rest] = padByte;
    if (rest >= 118) {
        havalCompress(h, block);
        std::memset(block, 0, sizeof block);
    }
    block[118] = 1 | 5 << 3 | (256 % 4) << 6; // version, passes, output length mod 4
    block[119] = 256 / 4;
    for (int k = 0; k < 8; ++k)
        block[120 + k] = static_cast<unsigned char>(bits >> (8 * k));
    havalCompress(h, block);

    unsigned char digest[32];
    for (int i = 0; i < 32; ++i)
        digest[i] = static_cast<unsigned char>(h[i / 4] >> (8 * (i % 4)));
    return toHex(digest, sizeof digest);
}

QByteArray havalDigest(QByteArrayView message, unsigned char padByte)
{
    const auto *data = reinterpret_cast<const unsigned char *>(message.data());
    const auto size = static_cast<std::size_t>(message.size());
    u32 h[8];
    for (int j = 0; j < 8; ++j)
        h[j] = piWords()[j];
    std::size_t done = 0;
    for (; size - done >= 128; done += 128)
        havalCompress(h, data + done);
    return havalFinish(h, data + done, size - done, static_cast<u64>(size) * 8, padByte);
}

} // namespace reference

// ---------------------------------------------------------------------------
// Per-class facts for the tests that run on both classes.

struct TigerCase
{
    using Hash = TDG_tiger;
    static constexpr int BlockSize = 64;
    // Pad byte and length still fit into the block; the pad byte spills the
    // length into a second block; a full block.
    static constexpr int BoundaryLengths[3] = {55, 56, 64};
    static QByteArray referenceDigest(QByteArrayView m) { return reference::tigerDigest(m); }
    // The reference padding applied to the object's current state.
    static QByteArray referenceFinish(const Hash &h)
    {
        u64 state[3];
        std::memcpy(state, HashStateAccess::chainState(h), sizeof state);
        return reference::tigerFinish(state, HashStateAccess::blockBuffer(h), HashStateAccess::blockFill(h),
                                      bitCount(h));
    }
    static u64 bitCount(const Hash &h) { return HashStateAccess::bitCount(h); }
};

struct HavalCase
{
    using Hash = TDG_haval;
    static constexpr int BlockSize = 128;
    static constexpr int BoundaryLengths[3] = {117, 118, 128};
    static QByteArray referenceDigest(QByteArrayView m) { return reference::havalDigest(m, 0x80); }
    static QByteArray referenceFinish(const Hash &h)
    {
        u32 state[8];
        std::memcpy(state, HashStateAccess::chainState(h), sizeof state);
        return reference::havalFinish(state, HashStateAccess::blockBuffer(h), HashStateAccess::blockFill(h),
                                      bitCount(h), 0x80);
    }
    static u64 bitCount(const Hash &h)
    {
        return u64{HashStateAccess::bitCountHigh(h)} << 32 | HashStateAccess::bitCountLow(h);
    }
};

// Every field of the state, as bytes, for before/after comparisons.
template <class Case>
QByteArray stateSnapshot(const typename Case::Hash &h)
{
    QByteArray bytes;
    const auto append = [&bytes](const auto &field) {
        bytes.append(reinterpret_cast<const char *>(&field), static_cast<qsizetype>(sizeof field));
    };
    append(HashStateAccess::chainState(h));
    append(HashStateAccess::blockBuffer(h));
    append(HashStateAccess::blockFill(h));
    append(Case::bitCount(h));
    bytes.append(h.isActive() ? '\1' : '\0');
    return bytes;
}

template <class Case>
bool bufferTailZero(const typename Case::Hash &h)
{
    const auto &buffer = HashStateAccess::blockBuffer(h);
    for (std::size_t i = HashStateAccess::blockFill(h); i < sizeof buffer; ++i)
        if (buffer[i] != 0)
            return false;
    return true;
}

// Digest of message fed in pieces of the given sizes (the last piece takes
// whatever remains), checking the buffer invariant after every call.
template <class Case>
QByteArray digestInPieces(const QByteArray &message, const std::vector<int> &pieces)
{
    typename Case::Hash h;
    h.BeginHash();
    qsizetype done = 0;
    for (const int piece : pieces) {
        const qsizetype n = std::min<qsizetype>(piece, message.size() - done);
        h.AddBytes(message.constData() + done, static_cast<u32>(n));
        done += n;
        EXPECT_LT(HashStateAccess::blockFill(h), static_cast<u32>(Case::BlockSize));
        EXPECT_EQ(HashStateAccess::blockFill(h), static_cast<u32>(done % Case::BlockSize));
        EXPECT_TRUE(bufferTailZero<Case>(h)) << "after " << done << " bytes";
    }
    h.AddBytes(message.constData() + done, static_cast<u32>(message.size() - done));
    unsigned char digest[32];
    h.FinishHash(digest);
    return reference::toHex(digest, static_cast<std::size_t>(Case::Hash::ClassHashSize() / 8));
}

// Digest of message through any route, fed in pieces of the given sizes
// (the last piece takes whatever remains).
QByteArray routeDigestInPieces(const TDG_hashclass &cls, const QByteArray &message, const std::vector<int> &pieces)
{
    std::unique_ptr<TDG_hash> h(cls.Create(nullptr));
    h->BeginHash();
    qsizetype done = 0;
    for (const int piece : pieces) {
        const qsizetype n = std::min<qsizetype>(piece, message.size() - done);
        h->AddBytes(message.constData() + done, static_cast<u32>(n));
        done += n;
    }
    h->AddBytes(message.constData() + done, static_cast<u32>(message.size() - done));
    unsigned char digest[32];
    h->FinishHash(digest);
    return reference::toHex(digest, static_cast<std::size_t>(cls.ClassHashSize() / 8));
}

// ---------------------------------------------------------------------------
// Known answers.

struct KnownAnswer
{
    const char *name;
    TDG_hashclass (*hashClass)();
    const char *text;
    const char *digest;
};

const KnownAnswer knownAnswers[] = {
    {"TigerEmpty", &hashClassOf<TDG_tiger>, "", "3293AC630C13F0245F92BBB1766E16167A4E58492DDE73F3"},
    {"TigerAbc", &hashClassOf<TDG_tiger>, "abc", "2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"},
    {"TigerWordTiger", &hashClassOf<TDG_tiger>, "Tiger", "DD00230799F5009FEC6DEBC838BB6A27DF2B9D6F110C7937"},
    {"TigerSelfTest1", &hashClassOf<TDG_tiger>, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-",
     "F71C8583902AFB879EDFE610F82C0D4786A3A534504486B5"},
    {"TigerSelfTest2", &hashClassOf<TDG_tiger>, "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham",
     "8A866829040A410C729AD23F5ADA711603B3CDD357E4C15E"},
    {"HavalEmpty", &hashClassOf<TDG_haval>, "", "5981D3F8CCE7F5674752595F4AD24C184BA1C738C986D4D2EDDF2BD86C3F8679"},
    {"HavalA", &hashClassOf<TDG_haval>, "a", "166F2218E0994A78EBAD3FEAB0211B612B14E93E5CCEB60E6F143DF0FA166D39"},
    {"HavalAbc", &hashClassOf<TDG_haval>, "abc", "4ABAEF95A29102E6CA3C47F0EBACD3FB7AFC6CA2D14305D7A08A470CCDE62185"},
    {"HavalSelfTest1", &hashClassOf<TDG_haval>, "abcdefghijklmnopqrstuvwxyz",
     "1A1DC8099BDAA7F35B4DA4E805F1A28FEE909D8DEE920198185CBCAED8A10A8D"},
    {"HavalSelfTest2", &hashClassOf<TDG_haval>, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "C5647FC6C1877FFF96742F27E9266B6874894F41A08F5913033D9D532AEDDB39"},
};

void PrintTo(const KnownAnswer &v, std::ostream *os)
{
    *os << v.name;
}

class KnownAnswers : public ::testing::TestWithParam<KnownAnswer>
{
};

TEST_P(KnownAnswers, OneShotDigest)
{
    const KnownAnswer &v = GetParam();
    for (const Route &route : routesOf(v.hashClass()))
        EXPECT_EQ(digestHex(route.cls, QByteArrayView(v.text)), QByteArray(v.digest)) << route.name;
}

INSTANTIATE_TEST_SUITE_P(TigerHaval, KnownAnswers, ::testing::ValuesIn(knownAnswers),
                         [](const ::testing::TestParamInfo<KnownAnswer> &info) { return std::string(info.param.name); });

TEST(SelfTest, TigerPasses)
{
    EXPECT_TRUE(TDG_tiger::RunSelfTest());
}

TEST(SelfTest, HavalPasses)
{
    EXPECT_TRUE(TDG_haval::RunSelfTest());
}

// ---------------------------------------------------------------------------
// The Tiger S-boxes.

TEST(TigerSboxes, CheckValues)
{
    EXPECT_EQ(tiger::Sboxes[0][0], 0x02AAB17CF7E90C5EULL);
    EXPECT_EQ(tiger::Sboxes[1][0], 0xE6A6BE5A05A12138ULL);
    EXPECT_EQ(tiger::Sboxes[2][0], 0xF49FCC2FF1DAF39BULL);
    EXPECT_EQ(tiger::Sboxes[3][0], 0x5B0E608526323C55ULL);
    EXPECT_EQ(tiger::Sboxes[3][255], 0xC3A0396F7363A51FULL);
}

TEST(TigerSboxes, TableIsTheOutputOfTheGenerationProcedure)
{
    const reference::TigerTable &generated = reference::tigerSboxes();
    for (std::size_t i = 0; i < generated.size(); ++i)
        ASSERT_EQ(tiger::Sboxes[i / 256][i % 256], generated[i]) << "t" << i / 256 + 1 << "[" << i % 256 << "]";
}

// ---------------------------------------------------------------------------
// The reference models themselves, against published values.

TEST(ReferenceModels, TigerModelGivesThePublishedVectors)
{
    EXPECT_EQ(reference::tigerDigest(""), QByteArray("3293AC630C13F0245F92BBB1766E16167A4E58492DDE73F3"));
    EXPECT_EQ(reference::tigerDigest("abc"), QByteArray("2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"));
}

TEST(ReferenceModels, PiDigitsGiveTheHavalInitialValue)
{
    const u32 initial[8] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
                            0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(reference::piWords()[i], initial[i]) << i;
    EXPECT_EQ(reference::piWords()[8], 0x452821E6u);
    EXPECT_EQ(reference::piWords()[135], 0x409F60C4u); // the last constant of pass 5
}

// With the pad byte 0x01 of published HAVAL the model gives the published
// HAVAL-256/5 digest of the empty message, which pins its tables; with 0x80
// it gives this family's value, and the two differ.
TEST(ReferenceModels, HavalModelGivesPublishedHavalWithPadByte01)
{
    EXPECT_EQ(reference::havalDigest("", 0x01),
              QByteArray("BE417BB4DD5CFB76C7126F4F8EEB1553A449039307B1A3CD451DBFDC0FBBE330"));
    EXPECT_EQ(reference::havalDigest("", 0x80),
              QByteArray("5981D3F8CCE7F5674752595F4AD24C184BA1C738C986D4D2EDDF2BD86C3F8679"));
}

// ---------------------------------------------------------------------------
// Tests that run on both classes.

template <class Case>
class TigerHaval : public ::testing::Test
{
};

using Cases = ::testing::Types<TigerCase, HavalCase>;

class CaseNames
{
public:
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, TigerCase> ? "Tiger" : "Haval";
    }
};

TYPED_TEST_SUITE(TigerHaval, Cases, CaseNames);

// Every length up to three blocks, so that the pad byte lands on every
// position of the last block, including those that push the length or the
// trailer into a block of its own.
TYPED_TEST(TigerHaval, EveryLengthUpToThreeBlocksMatchesTheReferenceModel)
{
    const QByteArray data = patternBytes(3 * TypeParam::BlockSize + 1, 7);
    for (const Route &route : routesOf<typename TypeParam::Hash>())
        for (qsizetype n = 0; n <= data.size(); ++n)
            ASSERT_EQ(digestHex(route.cls, data.left(n)), TypeParam::referenceDigest(data.left(n)))
                << n << " bytes, " << route.name;
}

// The boundary lengths, fed one byte at a time and split in two at every
// position (which includes 63 + 1 and 7 + 57, or 127 + 1 and 7 + 121), give
// the one-shot digest.
TYPED_TEST(TigerHaval, BoundaryLengthsAreSplitInvariant)
{
    const TDG_hashclass cls = hashClassOf<typename TypeParam::Hash>();
    for (const int length : TypeParam::BoundaryLengths) {
        SCOPED_TRACE(length);
        const QByteArray message = patternBytes(length, static_cast<u32>(length));
        const QByteArray oneShot = digestHex(cls, message);
        EXPECT_EQ(digestInPieces<TypeParam>(message, std::vector<int>(static_cast<std::size_t>(length), 1)), oneShot);
        for (int split = 0; split <= length; ++split)
            ASSERT_EQ(digestInPieces<TypeParam>(message, {split}), oneShot) << "split at " << split;
        EXPECT_EQ(digestInPieces<TypeParam>(message, {7, TypeParam::BlockSize - 7}), oneShot);
        // The stitched kernels, whose superblocks may span two blocks.
        for (const Route &route : routesOf<typename TypeParam::Hash>()) {
            EXPECT_EQ(routeDigestInPieces(route.cls, message, std::vector<int>(static_cast<std::size_t>(length), 1)),
                      oneShot)
                << route.name;
            for (int split = 0; split <= length; ++split)
                ASSERT_EQ(routeDigestInPieces(route.cls, message, {split}), oneShot)
                    << "split at " << split << ", " << route.name;
        }
    }
}

// A block is compressed the moment it fills up, even with no byte behind it.
TYPED_TEST(TigerHaval, FullBlockIsCompressedAtOnce)
{
    const int block = TypeParam::BlockSize;
    const QByteArray data = patternBytes(block, 3);
    typename TypeParam::Hash h;
    h.BeginHash();
    h.AddBytes(data.constData(), static_cast<u32>(block - 1));
    EXPECT_EQ(HashStateAccess::blockFill(h), static_cast<u32>(block - 1));
    EXPECT_EQ(std::memcmp(HashStateAccess::blockBuffer(h), data.constData(), static_cast<std::size_t>(block - 1)), 0);
    h.AddBytes(data.constData() + block - 1, 1);
    EXPECT_EQ(HashStateAccess::blockFill(h), 0u);
    EXPECT_TRUE(bufferTailZero<TypeParam>(h));
    EXPECT_EQ(TypeParam::bitCount(h), static_cast<u64>(block) * 8);
}

TYPED_TEST(TigerHaval, AddBytesOfZeroChangesNothing)
{
    const QByteArray data = patternBytes(TypeParam::BlockSize + 5, 4);
    typename TypeParam::Hash h;
    h.BeginHash();
    h.AddBytes(data.constData(), static_cast<u32>(data.size()));
    const QByteArray before = stateSnapshot<TypeParam>(h);
    h.AddBytes(data.constData(), 0);
    EXPECT_EQ(stateSnapshot<TypeParam>(h), before);
}

TYPED_TEST(TigerHaval, FinishHashLeavesEveryFieldZeroAndASecondFinishRaises)
{
    const QByteArray data = patternBytes(TypeParam::BlockSize + 9, 5);
    typename TypeParam::Hash h;
    h.BeginHash();
    h.AddBytes(data.constData(), static_cast<u32>(data.size()));
    unsigned char digest[32];
    h.FinishHash(digest);
    EXPECT_TRUE(HashStateAccess::allZero(h));

    unsigned char again[33];
    std::memset(again, 0xA5, sizeof again);
    try {
        h.FinishHash(again);
        ADD_FAILURE() << "second FinishHash did not raise";
    } catch (const EDG_hash &e) {
        EXPECT_STREQ(e.what(), "Hash not initialized");
    }
    EXPECT_THROW(h.AddBytes(data.constData(), 1), EDG_hash);
    for (const unsigned char byte : again)
        EXPECT_EQ(byte, 0xA5);
    EXPECT_TRUE(HashStateAccess::allZero(h));
}

// 2^29 bytes are 2^32 bits: the count must go past 32 bits, and FinishHash
// must put all 64 bits of it into the last block (checked against the
// reference padding applied to the same chaining value). The bytes come in
// pieces that are not a multiple of the block size.
template <class Case, class Check>
void absorbTwoTo29Bytes(Check checkBeforeLastPiece)
{
    constexpr u64 total = u64{1} << 29;
    const QByteArray chunk = patternBytes((1 << 20) + 13, 6);
    typename Case::Hash h;
    h.BeginHash();
    u64 done = 0;
    while (done < total) {
        const u64 n = std::min<u64>(static_cast<u64>(chunk.size()), total - done);
        if (done + n == total)
            checkBeforeLastPiece(h);
        h.AddBytes(chunk.constData(), static_cast<u32>(n));
        done += n;
    }
    EXPECT_EQ(Case::bitCount(h), u64{1} << 32);
    if constexpr (std::is_same_v<Case, HavalCase>) {
        EXPECT_EQ(HashStateAccess::bitCountLow(h), 0u);
        EXPECT_EQ(HashStateAccess::bitCountHigh(h), 1u);
    }

    const QByteArray expected = Case::referenceFinish(h);
    unsigned char digest[32];
    h.FinishHash(digest);
    EXPECT_EQ(reference::toHex(digest, static_cast<std::size_t>(Case::Hash::ClassHashSize() / 8)), expected);
}

TEST(BitCount, HavalLowWordCarriesIntoHighWordAfterTwoTo29Bytes)
{
    absorbTwoTo29Bytes<HavalCase>([](const TDG_haval &h) { EXPECT_EQ(HashStateAccess::bitCountHigh(h), 0u); });
}

TEST(BitCount, TigerCountsPast32Bits)
{
    absorbTwoTo29Bytes<TigerCase>([](const TDG_tiger &h) { EXPECT_LT(HashStateAccess::bitCount(h), u64{1} << 32); });
}

} // namespace
