// Messages of 2^29 bytes: their length in bits, 2^32, no longer fits into 32
// bits. For each of the six classes, the message goes in once as one AddBytes
// and once in pieces of 1 MiB and 13 bytes; each time the bit count must be
// exactly 2^32 (for the classes that keep it in two words: high word 1, low
// word 0, the carry happening with the last piece) and the digest the
// reference digest of the message. The message is 512 MiB of zeros from an
// anonymous mapping, so no buffer of that size is allocated.
#include "digest/hash/DGhaval.h"
#include "digest/hash/DGmd5.h"
#include "digest/hash/DGripemd160.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"
#include "support/AnonymousMapping.h"
#include "support/HashTestSupport.h"
#include "support/QtPrinters.h"
#include "support/ReferenceDigests.h"
#include "support/TigerHavalReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

using u64 = std::uint64_t;

constexpr u64 MessageBytes = u64{1} << 29;
constexpr u64 MessageBits = MessageBytes * 8;

const AnonymousMapping &zeros()
{
    static const AnonymousMapping mapping(MessageBytes, AnonymousMapping::ReadZeros);
    return mapping;
}

// The 64-bit bit count of an object, whichever way its class keeps it.
template <class T>
u64 bitCountOf(const T &h)
{
    if constexpr (std::is_same_v<T, TDG_tiger>)
        return HashStateAccess::bitCount(h);
    else
        return u64{HashStateAccess::bitCountHigh(h)} << 32 | HashStateAccess::bitCountLow(h);
}

// The reference digest of the message. For Tiger and HAVAL, whose reference
// models would take minutes over 512 MiB, the reference padding with the true
// length applied to the object's chaining value and waiting bytes instead:
// the compression is covered by the shorter messages of test_known_answers.
template <class T>
QByteArray expectedDigest(const T &h)
{
    if constexpr (std::is_same_v<T, TDG_tiger>) {
        std::uint64_t chain[3];
        std::memcpy(chain, HashStateAccess::chainState(h).data(), sizeof chain);
        return reference::tigerFinish(chain, HashStateAccess::blockBuffer(h).data(), HashStateAccess::blockFill(h),
                                      MessageBits);
    } else if constexpr (std::is_same_v<T, TDG_haval>) {
        std::uint32_t chain[8];
        std::memcpy(chain, HashStateAccess::chainState(h).data(), sizeof chain);
        return reference::havalFinish(chain, HashStateAccess::blockBuffer(h).data(), HashStateAccess::blockFill(h),
                                      MessageBits);
    } else {
        (void)h;
        static const QByteArray digest =
            referenceDigest(hashClassOf<T>(), QByteArrayView(zeros().data(), qsizetype(MessageBytes)));
        return digest;
    }
}

template <class T>
class LongMessage : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(zeros().data(), nullptr) << "no address space for 512 MiB"; }

    // Checks the bit count and the digest of an object that has absorbed
    // the whole message.
    static void expectWholeMessage(T &h)
    {
        EXPECT_EQ(bitCountOf(h), MessageBits);
        if constexpr (!std::is_same_v<T, TDG_tiger>) {
            EXPECT_EQ(HashStateAccess::bitCountHigh(h), 1u);
            EXPECT_EQ(HashStateAccess::bitCountLow(h), 0u);
        }
        const QByteArray expected = expectedDigest(h);
        QByteArray digest(T::DigestSize, '\0');
        h.FinishHash(digest.data());
        EXPECT_EQ(digest, expected);
    }
};

using Members = ::testing::Types<TDG_sha1, TDG_sha256, TDG_md5, TDG_ripemd160, TDG_tiger, TDG_haval>;

class MemberNames
{
public:
    template <class T>
    static std::string GetName(int)
    {
        // "SHA1", "RipeMD160", "Haval", ...
        std::string name = T::ClassAlgorithm().section(QLatin1Char(' '), 0, 0).toStdString();
        std::erase(name, '-');
        return name;
    }
};

TYPED_TEST_SUITE(LongMessage, Members, MemberNames);

TYPED_TEST(LongMessage, OneAddBytes)
{
    TypeParam h;
    h.BeginHash();
    h.AddBytes(zeros().data(), static_cast<std::uint32_t>(MessageBytes));
    this->expectWholeMessage(h);
}

TYPED_TEST(LongMessage, PiecesOfOneMiBAnd13Bytes)
{
    constexpr u64 Piece = (u64{1} << 20) + 13;
    TypeParam h;
    h.BeginHash();
    for (u64 done = 0; done < MessageBytes;) {
        const u64 n = std::min(Piece, MessageBytes - done);
        if (done + n == MessageBytes) {
            EXPECT_LT(bitCountOf(h), u64{1} << 32) << "the count reached 2^32 before the last piece";
        }
        h.AddBytes(zeros().data() + done, static_cast<std::uint32_t>(n));
        done += n;
    }
    this->expectWholeMessage(h);
}

} // namespace
