// SHA-256 as the Secure Hash Standard (FIPS 180-4) defines it.
#include "digest/hash/DGsha256.h"

#include "digest/hash/BlockBuffering.h"
#include "digest/hash/ByteOrder.h"
#include "digest/cpu/CpuFeatures.h"
#include "digest/hash/DGsha256Constants.h"
#include "digest/hash/sha_x86/ShaExtensions.h"

#include <bit>

namespace {

// Initial hash value H(0) (FIPS 180-4, 5.3.3).
constexpr std::uint32_t InitialHash[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                          0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Functions of FIPS 180-4, 4.1.2.
inline std::uint32_t Ch(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Bit selection as in SHA-1: where e has a 1 the bit comes from f, where it has a 0 from g.
    return (x & y) ^ (~x & z);
}
inline std::uint32_t Maj(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Bitwise majority of a, b and c, which is part of T2.
    return (x & y) ^ (x & z) ^ (y & z);
}
inline std::uint32_t Sigma0(std::uint32_t x)
{
    // Sigma0 mixes a for T2 using only rotations, so no bit of x is lost.
    return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline std::uint32_t Sigma1(std::uint32_t x)
{
    // Sigma1 mixes e for T1, using rotation amounts different from Sigma0's.
    return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
inline std::uint32_t sigma0(std::uint32_t x)
{
    // Unlike the capital Sigmas, the last term is a shift, so its top bits are zero rather than
    // wrapped around.
    return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
inline std::uint32_t sigma1(std::uint32_t x)
{
    return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

// Message schedule word W[t] (FIPS 180-4, 6.2.2 step 1), kept in a rolling
// window of sixteen words: for t >= 16, W[t] replaces W[t - 16].
inline std::uint32_t word(std::uint32_t (&W)[16], int t)
{
    if (t < 16)
        return W[t];
    // The slot's old value W[t - 16] is itself a term of the sum, so += adds it in place. For t =
    // 16 the slots read are 14, 9, 1 and the old 0, and slot 0 receives W[16].
    return W[t & 15] += sigma1(W[(t - 2) & 15]) + W[(t - 7) & 15] + sigma0(W[(t - 15) & 15]);
}

// Round t (FIPS 180-4, 6.2.2 step 3):
//   T1 = h + Sigma1(e) + Ch(e, f, g) + K[t] + W[t]; T2 = Sigma0(a) + Maj(a, b, c);
//   h = g; g = f; f = e; e = d + T1; d = c; c = b; b = a; a = T1 + T2.
// Instead of moving the eight values, each round names them in rotated order:
// the new e lands in the variable that held d, the new a in the one that held
// h, and the next round starts from it.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, t) \
    do { \
        h += Sigma1(e) + Ch(e, f, g) + sha256::K[t] + word(W, t); \
        d += h; \
        h += Sigma0(a) + Maj(a, b, c); \
    } while (0)

// Same block loop as SHA-1's with eight working variables. blocks must hold 64 * nblocks bytes,
// and an nblocks of zero leaves state unchanged.
void compressPortable(std::uint32_t state[8], const unsigned char *blocks, std::size_t nblocks)
{
    std::uint32_t W[16];
    for (; nblocks > 0; --nblocks, blocks += 64) {
        for (int t = 0; t < 16; ++t)
            W[t] = byteorder::loadBe32(blocks + 4 * t);

        // The chaining value stays in state until the final addition.
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];

        // The macro puts T1 in h, adds it to d to make the new e, then adds T2 to h to make the
        // new a, so T1 never needs its own variable.
        SHA256_ROUND(a, b, c, d, e, f, g, h, 0);
        // Names shift right by one per round and return to their order every eight rounds; 64
        // rounds make eight full cycles.
        SHA256_ROUND(h, a, b, c, d, e, f, g, 1);
        SHA256_ROUND(g, h, a, b, c, d, e, f, 2);
        SHA256_ROUND(f, g, h, a, b, c, d, e, 3);
        SHA256_ROUND(e, f, g, h, a, b, c, d, 4);
        SHA256_ROUND(d, e, f, g, h, a, b, c, 5);
        SHA256_ROUND(c, d, e, f, g, h, a, b, 6);
        SHA256_ROUND(b, c, d, e, f, g, h, a, 7);
        SHA256_ROUND(a, b, c, d, e, f, g, h, 8);
        SHA256_ROUND(h, a, b, c, d, e, f, g, 9);
        SHA256_ROUND(g, h, a, b, c, d, e, f, 10);
        SHA256_ROUND(f, g, h, a, b, c, d, e, 11);
        SHA256_ROUND(e, f, g, h, a, b, c, d, 12);
        SHA256_ROUND(d, e, f, g, h, a, b, c, 13);
        SHA256_ROUND(c, d, e, f, g, h, a, b, 14);
        SHA256_ROUND(b, c, d, e, f, g, h, a, 15);
        SHA256_ROUND(a, b, c, d, e, f, g, h, 16);
        SHA256_ROUND(h, a, b, c, d, e, f, g, 17);
        SHA256_ROUND(g, h, a, b, c, d, e, f, 18);
        SHA256_ROUND(f, g, h, a, b, c, d, e, 19);
        SHA256_ROUND(e, f, g, h, a, b, c, d, 20);
        SHA256_ROUND(d, e, f, g, h, a, b, c, 21);
        SHA256_ROUND(c, d, e, f, g, h, a, b, 22);
        SHA256_ROUND(b, c, d, e, f, g, h, a, 23);
        SHA256_ROUND(a, b, c, d, e, f, g, h, 24);
        SHA256_ROUND(h, a, b, c, d, e, f, g, 25);
        SHA256_ROUND(g, h, a, b, c, d, e, f, 26);
        SHA256_ROUND(f, g, h, a, b, c, d, e, 27);
        SHA256_ROUND(e, f, g, h, a, b, c, d, 28);
        SHA256_ROUND(d, e, f, g, h, a, b, c, 29);
        SHA256_ROUND(c, d, e, f, g, h, a, b, 30);
        SHA256_ROUND(b, c, d, e, f, g, h, a, 31);
        SHA256_ROUND(a, b, c, d, e, f, g, h, 32);
        SHA256_ROUND(h, a, b, c, d, e, f, g, 33);
        SHA256_ROUND(g, h, a, b, c, d, e, f, 34);
        SHA256_ROUND(f, g, h, a, b, c, d, e, 35);
        SHA256_ROUND(e, f, g, h, a, b, c, d, 36);
        SHA256_ROUND(d, e, f, g, h, a, b, c, 37);
        SHA256_ROUND(c, d, e, f, g, h, a, b, 38);
        SHA256_ROUND(b, c, d, e, f, g, h, a, 39);
        SHA256_ROUND(a, b, c, d, e, f, g, h, 40);
        SHA256_ROUND(h, a, b, c, d, e, f, g, 41);
        SHA256_ROUND(g, h, a, b, c, d, e, f, 42);
        SHA256_ROUND(f, g, h, a, b, c, d, e, 43);
        SHA256_ROUND(e, f, g, h, a, b, c, d, 44);
        SHA256_ROUND(d, e, f, g, h, a, b, c, 45);
        SHA256_ROUND(c, d, e, f, g, h, a, b, 46);
        SHA256_ROUND(b, c, d, e, f, g, h, a, 47);
        SHA256_ROUND(a, b, c, d, e, f, g, h, 48);
        SHA256_ROUND(h, a, b, c, d, e, f, g, 49);
        SHA256_ROUND(g, h, a, b, c, d, e, f, 50);
        SHA256_ROUND(f, g, h, a, b, c, d, e, 51);
        SHA256_ROUND(e, f, g, h, a, b, c, d, 52);
        SHA256_ROUND(d, e, f, g, h, a, b, c, 53);
        SHA256_ROUND(c, d, e, f, g, h, a, b, 54);
        SHA256_ROUND(b, c, d, e, f, g, h, a, 55);
        SHA256_ROUND(a, b, c, d, e, f, g, h, 56);
        SHA256_ROUND(h, a, b, c, d, e, f, g, 57);
        SHA256_ROUND(g, h, a, b, c, d, e, f, 58);
        SHA256_ROUND(f, g, h, a, b, c, d, e, 59);
        SHA256_ROUND(e, f, g, h, a, b, c, d, 60);
        SHA256_ROUND(d, e, f, g, h, a, b, c, 61);
        SHA256_ROUND(c, d, e, f, g, h, a, b, 62);
        SHA256_ROUND(b, c, d, e, f, g, h, a, 63);

        // Round 63 closes a cycle, so each variable holds its own name's value and adds straight
        // onto H0 to H7 modulo 2^32.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
    // Cleared once after the last block; each block's load overwrites all sixteen words before
    // use.
    secureZero(W, sizeof W);
}

#undef SHA256_ROUND

// Padding (FIPS 180-4, 5.1.1): the bit 1 as the byte 0x80, zeros, and the
// 64-bit message length in bits; words big-endian throughout.
constexpr blockbuffering::Padding MessagePadding{0x80, blockbuffering::Padding::BigEndian};

} // namespace

// Dispatch is decided per call, as for SHA-1; both paths update chain in place.
void TDG_sha256::CompressBlocks(std::uint32_t (&chain)[8], const unsigned char *blocks, std::size_t count)
{
#ifdef BELEGWERK_SHA_X86
    if (cpu::useShaExtensions())
        return shaext::sha256Compress(chain, blocks, count);
#endif
    compressPortable(chain, blocks, count);
}

TDG_sha256::~TDG_sha256()
{
    if (HashActive)
        Wipe();
}

// The expected digests are 64 hex digits, the 32 bytes of DigestSize. The 56-byte message forces
// the padding into a second block.
const SelfTestVector TDG_sha256::SelfTestVectors[2] = {
    {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
};

bool TDG_sha256::RunSelfTest()
{
    return runKnownAnswers(hashClassOf<TDG_sha256>(), SelfTestVectors);
}

void TDG_sha256::BeginHash()
{
    // Wiping first drops any unfinished message before H(0) is loaded.
    Wipe();
    blockbuffering::loadInitial(ChainState, InitialHash);
    HashActive = true;
}

void TDG_sha256::AddBytes(const void *buffer, std::uint32_t count)
{
    requireActive();
    // Counted from count before buffering, so buffered and directly compressed bytes are both
    // included.
    blockbuffering::addBitCount(BitCountHigh, BitCountLow, count);
    // Partial input waits in BlockBuffer; whole blocks can go straight from the caller's buffer
    // into ChainState.
    blockbuffering::absorb(BlockBuffer, BlockFill, static_cast<const unsigned char *>(buffer), count,
                           [this] { CompressBlock(); },
                           [this](const unsigned char *in, std::size_t n) { CompressBlocks(ChainState, in, n); });
}

void TDG_sha256::CompressBlock()
{
    blockbuffering::compressBuffer(ChainState, BlockBuffer, BlockFill, CompressBlocks);
}

void TDG_sha256::FinishHash(void *digest)
{
    requireActive();
    blockbuffering::finish(MessagePadding, ChainState, BlockBuffer, BlockFill,
                           blockbuffering::bitCountOf(BitCountHigh, BitCountLow), [this] { CompressBlock(); }, digest);
    // FinishHash ends the hash: the state is wiped and BeginHash is needed before more input.
    Wipe();
}

void TDG_sha256::Wipe()
{
    blockbuffering::wipe(BitCountHigh, BitCountLow, BlockFill, ChainState, BlockBuffer);
    HashActive = false;
}

TDG_sha256::State TDG_sha256::state() const
{
    // A copy for a kernel that compresses whole blocks elsewhere; handBack later returns its
    // chain.
    return blockbuffering::copyState<State>(HashActive, ChainState, BlockBuffer, BlockFill, blockbuffering::bitCountOf(BitCountHigh, BitCountLow));
}

void TDG_sha256::handBack(const std::uint32_t (&chain)[8], std::uint64_t bytesCompressed)
{
    requireActive();
    // By the declaration no bytes may be waiting, so BlockFill goes along with the returned chain.
    blockbuffering::takeChainBack(ChainState, chain, BlockFill);
    // The 64-bit count lets one hand-back cover more bytes than AddBytes' 32-bit count allows.
    blockbuffering::addBitCount64(BitCountHigh, BitCountLow, bytesCompressed);
}
