// MD5 as RFC 1321 defines it: 64-byte blocks of little-endian words, four
// rounds of sixteen steps, the length appended little-endian.
#include "digest/hash/DGmd5.h"

#include "digest/hash/BlockBuffering.h"
#include "digest/hash/ByteOrder.h"
#include "digest/hash/DGmd5Constants.h"

#include <bit>

namespace {

// Initial buffer A, B, C, D (RFC 1321, 3.3).
constexpr std::uint32_t InitialHash[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// Auxiliary functions (RFC 1321, 3.4).
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Bitwise choice: where x has a 1, the bit comes from y; elsewhere it comes from z.
    return (x & y) | (~x & z);
}
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Also a choice, but steered by z: the bit comes from x where z has a 1 and from y where z has
    // a 0.
    return (x & z) | (y & ~z);
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Bit-by-bit parity of the three words.
    return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Unlike F and G, this complements its last argument, z.
    return y ^ (x | ~z);
}

// One step [abcd k s i] (RFC 1321, 3.4): a = b + ((a + f(b, c, d) + X[k] + T[i]) <<< s).
// The constant T[i] is the integer part of 4294967296 * abs(sin(i)).
#define MD5_STEP(f, a, b, c, d, x, s, t) \
    do { \
        a += f(b, c, d) + (x) + (t); \
        a = std::rotl(a, s) + b; \
    } while (0)

// Padding (RFC 1321, 3.1 and 3.2): the bit 1 as the byte 0x80, zeros, and
// the 64-bit message length in bits; words little-endian throughout.
constexpr blockbuffering::Padding MessagePadding{0x80, blockbuffering::Padding::LittleEndian};

} // namespace

// Each pass of the loop reads one 64-byte block, runs 64 steps on working copies and adds the
// copies into state. With nblocks 0 the state is untouched and only X is zeroed.
void TDG_md5::CompressBlocks(std::uint32_t (&state)[4], const unsigned char *blocks, std::size_t nblocks)
{
    std::uint32_t X[16];
    for (; nblocks > 0; --nblocks, blocks += 64) {
        // Word i is bytes 4i to 4i+3 with the first byte lowest, so the bytes 61 62 63 64 load as
        // 0x64636261.
        for (int i = 0; i < 16; ++i)
            X[i] = byteorder::loadLe32(blocks + 4 * i);

        // The steps work on copies so that the chaining value is still there for the addition
        // after round 4.
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

        // Round 1: F
        MD5_STEP(F, a, b, c, d, X[ 0],  7, md5::T[0]);
        // Each step updates the word named first, and the names rotate one place per step. After
        // four steps a is first again, so no values are ever moved.
        MD5_STEP(F, d, a, b, c, X[ 1], 12, md5::T[1]);
        MD5_STEP(F, c, d, a, b, X[ 2], 17, md5::T[2]);
        MD5_STEP(F, b, c, d, a, X[ 3], 22, md5::T[3]);
        MD5_STEP(F, a, b, c, d, X[ 4],  7, md5::T[4]);
        MD5_STEP(F, d, a, b, c, X[ 5], 12, md5::T[5]);
        MD5_STEP(F, c, d, a, b, X[ 6], 17, md5::T[6]);
        MD5_STEP(F, b, c, d, a, X[ 7], 22, md5::T[7]);
        MD5_STEP(F, a, b, c, d, X[ 8],  7, md5::T[8]);
        MD5_STEP(F, d, a, b, c, X[ 9], 12, md5::T[9]);
        MD5_STEP(F, c, d, a, b, X[10], 17, md5::T[10]);
        MD5_STEP(F, b, c, d, a, X[11], 22, md5::T[11]);
        MD5_STEP(F, a, b, c, d, X[12],  7, md5::T[12]);
        MD5_STEP(F, d, a, b, c, X[13], 12, md5::T[13]);
        MD5_STEP(F, c, d, a, b, X[14], 17, md5::T[14]);
        MD5_STEP(F, b, c, d, a, X[15], 22, md5::T[15]);

        // Round 2: G
        MD5_STEP(G, a, b, c, d, X[ 1],  5, md5::T[16]);
        // Round 2 takes message word (1 + 5i) mod 16 at its step i: 1, 6, 11, 0, 5 and so on.
        MD5_STEP(G, d, a, b, c, X[ 6],  9, md5::T[17]);
        MD5_STEP(G, c, d, a, b, X[11], 14, md5::T[18]);
        MD5_STEP(G, b, c, d, a, X[ 0], 20, md5::T[19]);
        MD5_STEP(G, a, b, c, d, X[ 5],  5, md5::T[20]);
        MD5_STEP(G, d, a, b, c, X[10],  9, md5::T[21]);
        MD5_STEP(G, c, d, a, b, X[15], 14, md5::T[22]);
        MD5_STEP(G, b, c, d, a, X[ 4], 20, md5::T[23]);
        MD5_STEP(G, a, b, c, d, X[ 9],  5, md5::T[24]);
        MD5_STEP(G, d, a, b, c, X[14],  9, md5::T[25]);
        MD5_STEP(G, c, d, a, b, X[ 3], 14, md5::T[26]);
        MD5_STEP(G, b, c, d, a, X[ 8], 20, md5::T[27]);
        MD5_STEP(G, a, b, c, d, X[13],  5, md5::T[28]);
        MD5_STEP(G, d, a, b, c, X[ 2],  9, md5::T[29]);
        MD5_STEP(G, c, d, a, b, X[ 7], 14, md5::T[30]);
        MD5_STEP(G, b, c, d, a, X[12], 20, md5::T[31]);

        // Round 3: H
        MD5_STEP(H, a, b, c, d, X[ 5],  4, md5::T[32]);
        // Round 3 takes word (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
        MD5_STEP(H, d, a, b, c, X[ 8], 11, md5::T[33]);
        MD5_STEP(H, c, d, a, b, X[11], 16, md5::T[34]);
        MD5_STEP(H, b, c, d, a, X[14], 23, md5::T[35]);
        MD5_STEP(H, a, b, c, d, X[ 1],  4, md5::T[36]);
        MD5_STEP(H, d, a, b, c, X[ 4], 11, md5::T[37]);
        MD5_STEP(H, c, d, a, b, X[ 7], 16, md5::T[38]);
        MD5_STEP(H, b, c, d, a, X[10], 23, md5::T[39]);
        MD5_STEP(H, a, b, c, d, X[13],  4, md5::T[40]);
        MD5_STEP(H, d, a, b, c, X[ 0], 11, md5::T[41]);
        MD5_STEP(H, c, d, a, b, X[ 3], 16, md5::T[42]);
        MD5_STEP(H, b, c, d, a, X[ 6], 23, md5::T[43]);
        MD5_STEP(H, a, b, c, d, X[ 9],  4, md5::T[44]);
        MD5_STEP(H, d, a, b, c, X[12], 11, md5::T[45]);
        MD5_STEP(H, c, d, a, b, X[15], 16, md5::T[46]);
        MD5_STEP(H, b, c, d, a, X[ 2], 23, md5::T[47]);

        // Round 4: I
        MD5_STEP(I, a, b, c, d, X[ 0],  6, md5::T[48]);
        // Round 4 takes word 7i mod 16: 0, 7, 14, 5, 12 and so on.
        MD5_STEP(I, d, a, b, c, X[ 7], 10, md5::T[49]);
        MD5_STEP(I, c, d, a, b, X[14], 15, md5::T[50]);
        MD5_STEP(I, b, c, d, a, X[ 5], 21, md5::T[51]);
        MD5_STEP(I, a, b, c, d, X[12],  6, md5::T[52]);
        MD5_STEP(I, d, a, b, c, X[ 3], 10, md5::T[53]);
        MD5_STEP(I, c, d, a, b, X[10], 15, md5::T[54]);
        MD5_STEP(I, b, c, d, a, X[ 1], 21, md5::T[55]);
        MD5_STEP(I, a, b, c, d, X[ 8],  6, md5::T[56]);
        MD5_STEP(I, d, a, b, c, X[15], 10, md5::T[57]);
        MD5_STEP(I, c, d, a, b, X[ 6], 15, md5::T[58]);
        MD5_STEP(I, b, c, d, a, X[13], 21, md5::T[59]);
        MD5_STEP(I, a, b, c, d, X[ 4],  6, md5::T[60]);
        MD5_STEP(I, d, a, b, c, X[11], 10, md5::T[61]);
        MD5_STEP(I, c, d, a, b, X[ 2], 15, md5::T[62]);
        MD5_STEP(I, b, c, d, a, X[ 9], 21, md5::T[63]);

        // Feed-forward: the sums wrap modulo 2^32 as unsigned arithmetic, and the next block
        // starts from them.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
    // X last held the final block's words; it is cleared once, after every block is done.
    secureZero(X, sizeof X);
}

#undef MD5_STEP

// Only an active object still holds message-dependent state, since FinishHash and Wipe both leave
// the object inactive.
TDG_md5::~TDG_md5()
{
    if (HashActive)
        Wipe();
}

// The digests are upper-case hex; QByteArray::fromHex reads either case. Each has 32 digits, which
// is DigestSize bytes.
const SelfTestVector TDG_md5::SelfTestVectors[2] = {
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
};

bool TDG_md5::RunSelfTest()
{
    return runKnownAnswers(hashClassOf<TDG_md5>(), SelfTestVectors);
}

// Wipe runs first, so calling BeginHash in the middle of a message discards the earlier bytes and
// length before the initial value is loaded.
void TDG_md5::BeginHash()
{
    Wipe();
    blockbuffering::loadInitial(ChainState, InitialHash);
    HashActive = true;
}

// The length is counted before absorbing, so it includes bytes still waiting in BlockBuffer.
// absorb receives two compressors: one for the filled buffer and one for runs of whole blocks read
// straight from the caller's memory.
void TDG_md5::AddBytes(const void *buffer, std::uint32_t count)
{
    requireActive();
    blockbuffering::addBitCount(BitCountHigh, BitCountLow, count);
    blockbuffering::absorb(BlockBuffer, BlockFill, static_cast<const unsigned char *>(buffer), count,
                           [this] { CompressBlock(); },
                           [this](const unsigned char *in, std::size_t n) { CompressBlocks(ChainState, in, n); });
}

void TDG_md5::CompressBlock()
{
    blockbuffering::compressBuffer(ChainState, BlockBuffer, BlockFill, CompressBlocks);
}

// Raises EDG_hash when BeginHash has not run. After the digest is written, Wipe makes the object
// inactive, so a further AddBytes or FinishHash also raises until the next BeginHash.
void TDG_md5::FinishHash(void *digest)
{
    requireActive();
    blockbuffering::finish(MessagePadding, ChainState, BlockBuffer, BlockFill,
                           blockbuffering::bitCountOf(BitCountHigh, BitCountLow), [this] { CompressBlock(); }, digest);
    Wipe();
}

void TDG_md5::Wipe()
{
    // Clearing the counters, fill, chain and buffer together also ends an active digest without
    // writing it.
    blockbuffering::wipe(BitCountHigh, BitCountLow, BlockFill, ChainState, BlockBuffer);
    HashActive = false;
}

TDG_md5::State TDG_md5::state() const
{
    // The snapshot is unaffected by later AddBytes calls and clears itself when it is destroyed.
    return blockbuffering::copyState<State>(HashActive, ChainState, BlockBuffer, BlockFill, blockbuffering::bitCountOf(BitCountHigh, BitCountLow));
}

// Raises EDG_hash when inactive. The added bytes count as bits: 128 bytes, two blocks, add 1024 to
// the length.
void TDG_md5::handBack(const std::uint32_t (&chain)[4], std::uint64_t bytesCompressed)
{
    requireActive();
    blockbuffering::takeChainBack(ChainState, chain, BlockFill);
    blockbuffering::addBitCount64(BitCountHigh, BitCountLow, bytesCompressed);
}
