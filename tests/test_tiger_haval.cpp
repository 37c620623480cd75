// Tiger and HAVAL: the Tiger S-box table against the published generation
// procedure, the reference models of support/TigerHavalReference against
// published values, and the padding at the block boundaries, split
// invariance and the state after FinishHash against the reference models.
// The known answers are in test_known_answers, the family-wide contract in
// test_hash_family, the bit counts beyond 32 bits in test_long_messages.
#include "support/HashTestSupport.h"
#include "support/QtPrinters.h"
#include "support/StitchedRoutes.h"
#include "support/TigerHavalReference.h"

#include "digest/hash/BlockBuffering.h"
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGtiger.h"
#include "digest/hash/DGtigerSboxes.h"

#include <gtest/gtest.h>

#include <algorithm>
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

QByteArray hexOf(const unsigned char *bytes, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(size)).toHex().toUpper();
}

// ---------------------------------------------------------------------------
// Per-class facts for the tests that run on both classes.

struct TigerCase
{
    using Hash = TDG_tiger;
    static constexpr int BlockSize = 64;
    // Pad byte and length still fit into the block; the pad byte spills the
    // length into a second block; a full block.
    static constexpr int BoundaryLengths[3] = {55, 56, 64};
    static QByteArray referenceDigest(QByteArrayView m) { return reference::tigerDigest(m).toHex().toUpper(); }
    static u64 bitCount(const Hash &h) { return HashStateAccess::bitCount(h); }
    static QByteArray finishOf(const Hash::State &st, u64 bits)
    {
        u64 chain[3];
        std::memcpy(chain, st.chain, sizeof chain);
        return reference::tigerFinish(chain, st.buffer, st.fill, bits).toHex().toUpper();
    }
};

struct HavalCase
{
    using Hash = TDG_haval;
    static constexpr int BlockSize = 128;
    static constexpr int BoundaryLengths[3] = {117, 118, 128};
    static QByteArray referenceDigest(QByteArrayView m) { return reference::havalDigest(m).toHex().toUpper(); }
    static u64 bitCount(const Hash &h)
    {
        return u64{HashStateAccess::bitCountHigh(h)} << 32 | HashStateAccess::bitCountLow(h);
    }
    static QByteArray finishOf(const Hash::State &st, u64 bits)
    {
        u32 chain[8];
        std::memcpy(chain, st.chain, sizeof chain);
        return reference::havalFinish(chain, st.buffer, st.fill, bits).toHex().toUpper();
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
    return hexOf(digest, static_cast<std::size_t>(Case::Hash::ClassHashSize() / 8));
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
    return hexOf(digest, static_cast<std::size_t>(cls.ClassHashSize() / 8));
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
    EXPECT_EQ(reference::tigerDigest("").toHex().toUpper(),
              QByteArray("3293AC630C13F0245F92BBB1766E16167A4E58492DDE73F3"));
    EXPECT_EQ(reference::tigerDigest("abc").toHex().toUpper(),
              QByteArray("2AAB1484E8C158F2BFB8C5FF41B57A525129131C957B5F93"));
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
    EXPECT_EQ(reference::havalDigest("", 0x01).toHex().toUpper(),
              QByteArray("BE417BB4DD5CFB76C7126F4F8EEB1553A449039307B1A3CD451DBFDC0FBBE330"));
    EXPECT_EQ(reference::havalDigest("", 0x80).toHex().toUpper(),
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

// A message length past 2^32 bits (512 MiB), reached in a moment: the
// chaining value is handed back as if 512 MiB less a block had been
// compressed, then a block and 13 bytes follow. The count must carry into
// its upper half and the padding must carry all 64 bits of it, or every
// file of 512 MiB and more gets a wrong digest.
TYPED_TEST(TigerHaval, LengthPastTwoToThe32BitsIsCountedAndPadded)
{
    const int block = TypeParam::BlockSize;
    constexpr u64 Skipped = (u64{1} << 29) - 128; // whole blocks of either class
    typename TypeParam::Hash h;
    h.BeginHash();
    const auto start = h.state();
    h.handBack(start.chain, Skipped);
    EXPECT_EQ(TypeParam::bitCount(h), Skipped * 8);

    const QByteArray data = patternBytes(2 * block + 13, 5);
    h.AddBytes(data.constData(), static_cast<u32>(data.size()));
    const u64 bits = (Skipped + u64(data.size())) * 8;
    ASSERT_GT(bits, u64{1} << 32);
    EXPECT_EQ(TypeParam::bitCount(h), bits);

    const QByteArray expected = TypeParam::finishOf(h.state(), bits);
    unsigned char digest[32];
    h.FinishHash(digest);
    EXPECT_EQ(hexOf(digest, static_cast<std::size_t>(TypeParam::Hash::ClassHashSize() / 8)), expected);
}

// The bit count's own arithmetic at the 32-bit edge, in both forms.
TEST(BitCount, CarriesPastTwoToThe32)
{
    std::uint32_t high = 0, low = 0xFFFFFFF8u;
    blockbuffering::addBitCount(high, low, 2);
    EXPECT_EQ(high, 1u);
    EXPECT_EQ(low, 8u);
    std::uint64_t bits = 0xFFFFFFF8u;
    blockbuffering::addBitCount(bits, 0x80000000u);
    EXPECT_EQ(bits, 0xFFFFFFF8u + (u64{0x80000000u} << 3));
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
    EXPECT_EQ(std::memcmp(HashStateAccess::blockBuffer(h).data(), data.constData(), static_cast<std::size_t>(block - 1)), 0);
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

} // namespace
