// Tiger in its first published form: 192-bit digest, three passes, pad byte
// 0x01, little-endian words.
#include "digest/hash/DGtiger.h"

#include "digest/hash/BlockBuffering.h"
#include "digest/hash/ByteOrder.h"
#include "digest/hash/DGtigerSboxes.h"
#include "digest/hash/TigerKeySchedule.h"

namespace {

using u64 = std::uint64_t;

// The chaining value a, b, c before the first block.
constexpr u64 InitialValue[3] = {0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL, 0xF096A5B4C3B2E187ULL};

// Padding: the byte 0x01 (the first published form of Tiger), zeros, and the
// 64-bit message length in bits; words little-endian throughout.
constexpr blockbuffering::Padding MessagePadding{0x01, blockbuffering::Padding::LittleEndian};

const u64 *const t1 = tiger::Sboxes[0];
const u64 *const t2 = tiger::Sboxes[1];
const u64 *const t3 = tiger::Sboxes[2];
const u64 *const t4 = tiger::Sboxes[3];

// Byte k of a word: bits 8k to 8k+7.
template <int K>
inline unsigned byteOf(u64 v)
{
    return static_cast<unsigned>(v >> (8 * K)) & 0xFF;
}

// Marks a value as computed, so that the compiler keeps the two halves of
// a balanced XOR tree instead of rewriting the tree into one long chain.
inline void keepTree(u64 &v)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#else
    (void)v;
#endif
}

// One round on (p, q, r) with message word x and multiplier M (the compiler
// turns the multiply by 5, 7 or 9 into a shift and an add). The update of p
// lies on the path from one round to the next, since p is the next round's
// r; its four lookups are combined as a balanced tree. The update of q has
// a round of slack.
template <int M>
inline void round(u64 &p, u64 &q, u64 &r, u64 x)
{
    r ^= x;
    u64 low = t1[byteOf<0>(r)] ^ t2[byteOf<2>(r)];
    u64 high = t3[byteOf<4>(r)] ^ t4[byteOf<6>(r)];
    keepTree(low);
    keepTree(high);
    p -= low ^ high;
    q += t4[byteOf<1>(r)] ^ t3[byteOf<3>(r)] ^ t2[byteOf<5>(r)] ^ t1[byteOf<7>(r)];
    q *= M;
}

// Eight rounds with multiplier M, the roles of the three words rotating.
template <int M>
inline void pass(u64 &a, u64 &b, u64 &c, const u64 (&x)[8])
{
    round<M>(a, b, c, x[0]);
    round<M>(b, c, a, x[1]);
    round<M>(c, a, b, x[2]);
    round<M>(a, b, c, x[3]);
    round<M>(b, c, a, x[4]);
    round<M>(c, a, b, x[5]);
    round<M>(a, b, c, x[6]);
    round<M>(b, c, a, x[7]);
}


} // namespace

void TDG_tiger::CompressBlocks(u64 (&chain)[3], const unsigned char *blocks, std::size_t count)
{
    u64 x[8];
    for (; count > 0; --count, blocks += BlockSize) {
        for (int i = 0; i < 8; ++i)
            x[i] = byteorder::loadLe64(blocks + 8 * i);

        u64 a = chain[0];
        u64 b = chain[1];
        u64 c = chain[2];

        pass<5>(a, b, c, x);
        tiger::keySchedule(x);
        pass<7>(c, a, b, x);
        tiger::keySchedule(x);
        pass<9>(b, c, a, x);

        chain[0] ^= a;
        chain[1] = b - chain[1];
        chain[2] += c;
    }
    secureZero(x, sizeof x);
}

TDG_tiger::~TDG_tiger()
{
    if (HashActive)
        Wipe();
}

const SelfTestVector TDG_tiger::SelfTestVectors[2] = {
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-",
     "F71C8583902AFB879EDFE610F82C0D4786A3A534504486B5"},
    {"Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham",
     "8A866829040A410C729AD23F5ADA711603B3CDD357E4C15E"},
};

bool TDG_tiger::RunSelfTest()
{
    return runKnownAnswers(hashClassOf<TDG_tiger>(), SelfTestVectors);
}

void TDG_tiger::BeginHash()
{
    Wipe();
    blockbuffering::loadInitial(ChainState, InitialValue);
    HashActive = true;
}

void TDG_tiger::AddBytes(const void *buffer, std::uint32_t count)
{
    requireActive();
    blockbuffering::addBitCount(BitCount, count);
    blockbuffering::absorb(BlockBuffer, BlockFill, static_cast<const unsigned char *>(buffer), count,
                           [this] { CompressBlock(); },
                           [this](const unsigned char *in, std::size_t n) { CompressBlocks(ChainState, in, n); });
}

void TDG_tiger::CompressBlock()
{
    blockbuffering::compressBuffer(ChainState, BlockBuffer, BlockFill, CompressBlocks);
}

void TDG_tiger::FinishHash(void *digest)
{
    requireActive();
    blockbuffering::finish(MessagePadding, ChainState, BlockBuffer, BlockFill, BitCount,
                           [this] { CompressBlock(); }, digest);
    Wipe();
}

void TDG_tiger::Wipe()
{
    blockbuffering::wipe(BitCount, BlockFill, ChainState, BlockBuffer);
    HashActive = false;
}

TDG_tiger::State TDG_tiger::state() const
{
    return blockbuffering::copyState<State>(HashActive, ChainState, BlockBuffer, BlockFill, BitCount);
}

void TDG_tiger::handBack(const std::uint64_t (&chain)[3], std::uint64_t bytesCompressed)
{
    requireActive();
    blockbuffering::takeChainBack(ChainState, chain, BlockFill);
    BitCount += bytesCompressed << 3;
}
