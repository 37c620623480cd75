// SHA-1 as the Secure Hash Standard (FIPS 180-4) defines it.
#include "digest/hash/DGsha1.h"

#include "digest/hash/BlockBuffering.h"
#include "digest/hash/ByteOrder.h"
#include "digest/cpu/CpuFeatures.h"
#include "digest/hash/sha_x86/ShaExtensions.h"

#include <bit>

namespace {

// Initial hash value H(0) (FIPS 180-4, 5.3.1).
constexpr std::uint32_t InitialHash[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Round constants K (FIPS 180-4, 4.2.1), one for each group of twenty rounds.
constexpr std::uint32_t K0 = 0x5A827999;
constexpr std::uint32_t K1 = 0x6ED9EBA1;
constexpr std::uint32_t K2 = 0x8F1BBCDC;
constexpr std::uint32_t K3 = 0xCA62C1D6;

// Round functions f (FIPS 180-4, 4.1.1).
inline std::uint32_t Ch(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Each bit of x chooses between y and z: a 1 takes the bit from y and a 0 takes it from z.
    // With x = 1100, y = 1010 and z = 0110, x & y = 1000 and ~x & z = 0010, so the result is 1010.
    return (x & y) ^ (~x & z);
}
inline std::uint32_t Parity(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Used for both rounds 20 to 39 and 60 to 79, so only the constant tells those two groups
    // apart.
    return x ^ y ^ z;
}
inline std::uint32_t Maj(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Each result bit is the majority of the three input bits, so bits 1, 1, 0 give 1 and bits 1,
    // 0, 0 give 0.
    return (x & y) ^ (x & z) ^ (y & z);
}

// Message schedule word W[t] (FIPS 180-4, 6.1.2 step 1), kept in a rolling
// window of sixteen words: for t >= 16, W[t] replaces W[t - 16].
inline std::uint32_t word(std::uint32_t (&W)[16], int t)
{
    // Words 0 to 15 are the block's own words, which compressPortable loads into W before round 0.
    if (t < 16)
        return W[t];
    // Before the write, W[t & 15] still holds W[t - 16], and the masks fold t - 3, t - 8 and t -
    // 14 into the window. For t = 16 the slots read are 13, 8, 2 and 0, and the result overwrites
    // slot 0. Calls must come with t rising by one, because each call destroys W[t - 16], which no
    // later word needs.
    return W[t & 15] = std::rotl(W[(t - 3) & 15] ^ W[(t - 8) & 15] ^ W[(t - 14) & 15] ^ W[t & 15], 1);
}

// Round t (FIPS 180-4, 6.1.2 step 3):
//   T = ROTL^5(a) + f(b, c, d) + e + K + W[t]; e = d; d = c; c = ROTL^30(b); b = a; a = T.
// Instead of moving the five values, each round names them in rotated order:
// T lands in the variable that held e, and the next round starts from it.
#define SHA1_ROUND(f, K, a, b, c, d, e, t) \
    do { \
        e += std::rotl(a, 5) + f(b, c, d) + K + word(W, t); \
        b = std::rotl(b, 30); \
    } while (0)

// Blocks are folded in one after another, each starting from the chaining value the previous one
// left. blocks must hold 64 * nblocks bytes, and an nblocks of zero leaves state unchanged.
void compressPortable(std::uint32_t state[5], const unsigned char *blocks, std::size_t nblocks)
{
    std::uint32_t W[16];
    for (; nblocks > 0; --nblocks, blocks += 64) {
        // The block's bytes are read as sixteen big-endian words, the byte order FIPS 180-4 gives
        // the message.
        for (int t = 0; t < 16; ++t)
            W[t] = byteorder::loadBe32(blocks + 4 * t);

        // state itself is not touched during the rounds, so it can be added to the round results
        // afterwards.
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

        // Rounds 0 to 19: Ch, K0
        SHA1_ROUND(Ch, K0, a, b, c, d, e, 0);
        // The names shift right by one each round, so the variable just written (e in round 0)
        // serves as a in the next round. After five rounds the order is back where it started.
        SHA1_ROUND(Ch, K0, e, a, b, c, d, 1);
        SHA1_ROUND(Ch, K0, d, e, a, b, c, 2);
        SHA1_ROUND(Ch, K0, c, d, e, a, b, 3);
        SHA1_ROUND(Ch, K0, b, c, d, e, a, 4);
        SHA1_ROUND(Ch, K0, a, b, c, d, e, 5);
        SHA1_ROUND(Ch, K0, e, a, b, c, d, 6);
        SHA1_ROUND(Ch, K0, d, e, a, b, c, 7);
        SHA1_ROUND(Ch, K0, c, d, e, a, b, 8);
        SHA1_ROUND(Ch, K0, b, c, d, e, a, 9);
        SHA1_ROUND(Ch, K0, a, b, c, d, e, 10);
        SHA1_ROUND(Ch, K0, e, a, b, c, d, 11);
        SHA1_ROUND(Ch, K0, d, e, a, b, c, 12);
        SHA1_ROUND(Ch, K0, c, d, e, a, b, 13);
        SHA1_ROUND(Ch, K0, b, c, d, e, a, 14);
        SHA1_ROUND(Ch, K0, a, b, c, d, e, 15);
        SHA1_ROUND(Ch, K0, e, a, b, c, d, 16);
        SHA1_ROUND(Ch, K0, d, e, a, b, c, 17);
        SHA1_ROUND(Ch, K0, c, d, e, a, b, 18);
        SHA1_ROUND(Ch, K0, b, c, d, e, a, 19);

        // Rounds 20 to 39: Parity, K1
        SHA1_ROUND(Parity, K1, a, b, c, d, e, 20);
        SHA1_ROUND(Parity, K1, e, a, b, c, d, 21);
        SHA1_ROUND(Parity, K1, d, e, a, b, c, 22);
        SHA1_ROUND(Parity, K1, c, d, e, a, b, 23);
        SHA1_ROUND(Parity, K1, b, c, d, e, a, 24);
        SHA1_ROUND(Parity, K1, a, b, c, d, e, 25);
        SHA1_ROUND(Parity, K1, e, a, b, c, d, 26);
        SHA1_ROUND(Parity, K1, d, e, a, b, c, 27);
        SHA1_ROUND(Parity, K1, c, d, e, a, b, 28);
        SHA1_ROUND(Parity, K1, b, c, d, e, a, 29);
        SHA1_ROUND(Parity, K1, a, b, c, d, e, 30);
        SHA1_ROUND(Parity, K1, e, a, b, c, d, 31);
        SHA1_ROUND(Parity, K1, d, e, a, b, c, 32);
        SHA1_ROUND(Parity, K1, c, d, e, a, b, 33);
        SHA1_ROUND(Parity, K1, b, c, d, e, a, 34);
        SHA1_ROUND(Parity, K1, a, b, c, d, e, 35);
        SHA1_ROUND(Parity, K1, e, a, b, c, d, 36);
        SHA1_ROUND(Parity, K1, d, e, a, b, c, 37);
        SHA1_ROUND(Parity, K1, c, d, e, a, b, 38);
        SHA1_ROUND(Parity, K1, b, c, d, e, a, 39);

        // Rounds 40 to 59: Maj, K2
        SHA1_ROUND(Maj, K2, a, b, c, d, e, 40);
        SHA1_ROUND(Maj, K2, e, a, b, c, d, 41);
        SHA1_ROUND(Maj, K2, d, e, a, b, c, 42);
        SHA1_ROUND(Maj, K2, c, d, e, a, b, 43);
        SHA1_ROUND(Maj, K2, b, c, d, e, a, 44);
        SHA1_ROUND(Maj, K2, a, b, c, d, e, 45);
        SHA1_ROUND(Maj, K2, e, a, b, c, d, 46);
        SHA1_ROUND(Maj, K2, d, e, a, b, c, 47);
        SHA1_ROUND(Maj, K2, c, d, e, a, b, 48);
        SHA1_ROUND(Maj, K2, b, c, d, e, a, 49);
        SHA1_ROUND(Maj, K2, a, b, c, d, e, 50);
        SHA1_ROUND(Maj, K2, e, a, b, c, d, 51);
        SHA1_ROUND(Maj, K2, d, e, a, b, c, 52);
        SHA1_ROUND(Maj, K2, c, d, e, a, b, 53);
        SHA1_ROUND(Maj, K2, b, c, d, e, a, 54);
        SHA1_ROUND(Maj, K2, a, b, c, d, e, 55);
        SHA1_ROUND(Maj, K2, e, a, b, c, d, 56);
        SHA1_ROUND(Maj, K2, d, e, a, b, c, 57);
        SHA1_ROUND(Maj, K2, c, d, e, a, b, 58);
        SHA1_ROUND(Maj, K2, b, c, d, e, a, 59);

        // Rounds 60 to 79: Parity, K3
        SHA1_ROUND(Parity, K3, a, b, c, d, e, 60);
        SHA1_ROUND(Parity, K3, e, a, b, c, d, 61);
        SHA1_ROUND(Parity, K3, d, e, a, b, c, 62);
        SHA1_ROUND(Parity, K3, c, d, e, a, b, 63);
        SHA1_ROUND(Parity, K3, b, c, d, e, a, 64);
        SHA1_ROUND(Parity, K3, a, b, c, d, e, 65);
        SHA1_ROUND(Parity, K3, e, a, b, c, d, 66);
        SHA1_ROUND(Parity, K3, d, e, a, b, c, 67);
        SHA1_ROUND(Parity, K3, c, d, e, a, b, 68);
        SHA1_ROUND(Parity, K3, b, c, d, e, a, 69);
        SHA1_ROUND(Parity, K3, a, b, c, d, e, 70);
        SHA1_ROUND(Parity, K3, e, a, b, c, d, 71);
        SHA1_ROUND(Parity, K3, d, e, a, b, c, 72);
        SHA1_ROUND(Parity, K3, c, d, e, a, b, 73);
        SHA1_ROUND(Parity, K3, b, c, d, e, a, 74);
        SHA1_ROUND(Parity, K3, a, b, c, d, e, 75);
        SHA1_ROUND(Parity, K3, e, a, b, c, d, 76);
        SHA1_ROUND(Parity, K3, d, e, a, b, c, 77);
        SHA1_ROUND(Parity, K3, c, d, e, a, b, 78);
        SHA1_ROUND(Parity, K3, b, c, d, e, a, 79);

        // Eighty rounds are sixteen full five-round cycles, so after round 79 each variable again
        // holds the value of its own name. The sums therefore match H(i) = a + H(i-1) and the rest
        // term by term, with additions wrapping modulo 2^32 as the standard's addition does.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    // This is done once after all blocks, since each block's load overwrites all sixteen words;
    // only the last block's message-derived schedule would stay in W.
    secureZero(W, sizeof W);
}

#undef SHA1_ROUND

// Padding (FIPS 180-4, 5.1.1): the bit 1 as the byte 0x80, zeros, and the
// 64-bit message length in bits; words big-endian throughout.
constexpr blockbuffering::Padding MessagePadding{0x80, blockbuffering::Padding::BigEndian};

} // namespace

// The choice is made on every call, so one build runs the SHA-extension kernel where the processor
// has it and the portable rounds elsewhere. Without BELEGWERK_SHA_X86 only the portable path is
// compiled, and both paths update chain in place.
void TDG_sha1::CompressBlocks(std::uint32_t (&chain)[5], const unsigned char *blocks, std::size_t count)
{
#ifdef BELEGWERK_SHA_X86
    if (cpu::useShaExtensions())
        return shaext::sha1Compress(chain, blocks, count);
#endif
    compressPortable(chain, blocks, count);
}

// Only an active hash is wiped; Wipe clears the counts, buffer and chaining value and marks the
// object inactive.
TDG_sha1::~TDG_sha1()
{
    if (HashActive)
        Wipe();
}

// Each entry pairs a message with its expected digest as 40 hex digits, the 20 bytes of
// DigestSize. The second message is 56 bytes, so 0x80 plus the 8-byte length (65 bytes) no longer
// fits its block and padding spills into a second one; "abc" pads within one block.
const SelfTestVector TDG_sha1::SelfTestVectors[2] = {
    {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
};

bool TDG_sha1::RunSelfTest()
{
    return runKnownAnswers(hashClassOf<TDG_sha1>(), SelfTestVectors);
}

void TDG_sha1::BeginHash()
{
    // Wiping first discards a message left half-hashed by an earlier BeginHash that had no
    // FinishHash.
    Wipe();
    blockbuffering::loadInitial(ChainState, InitialHash);
    HashActive = true;
}

void TDG_sha1::AddBytes(const void *buffer, std::uint32_t count)
{
    requireActive();
    // The length is counted from count before any byte moves, so it covers bytes that end up
    // buffered as well as bytes compressed straight from buffer.
    blockbuffering::addBitCount(BitCountHigh, BitCountLow, count);
    // The first callback compresses the filled BlockBuffer; the second compresses whole blocks
    // directly from the caller's buffer into ChainState.
    blockbuffering::absorb(BlockBuffer, BlockFill, static_cast<const unsigned char *>(buffer), count,
                           [this] { CompressBlock(); },
                           [this](const unsigned char *in, std::size_t n) { CompressBlocks(ChainState, in, n); });
}

void TDG_sha1::CompressBlock()
{
    // CompressBlocks is the compression function handed in for the block held in BlockBuffer, so
    // buffered blocks take the same dispatch as direct ones.
    blockbuffering::compressBuffer(ChainState, BlockBuffer, BlockFill, CompressBlocks);
}

void TDG_sha1::FinishHash(void *digest)
{
    requireActive();
    blockbuffering::finish(MessagePadding, ChainState, BlockBuffer, BlockFill,
                           blockbuffering::bitCountOf(BitCountHigh, BitCountLow), [this] { CompressBlock(); }, digest);
    // After the digest is written the state is wiped and HashActive cleared, so another digest
    // needs a new BeginHash.
    Wipe();
}

void TDG_sha1::Wipe()
{
    blockbuffering::wipe(BitCountHigh, BitCountLow, BlockFill, ChainState, BlockBuffer);
    HashActive = false;
}

TDG_sha1::State TDG_sha1::state() const
{
    // The activity flag, chaining value, waiting bytes, their count and the bit length go into the
    // copy; the object is not changed.
    return blockbuffering::copyState<State>(HashActive, ChainState, BlockBuffer, BlockFill, blockbuffering::bitCountOf(BitCountHigh, BitCountLow));
}

void TDG_sha1::handBack(const std::uint32_t (&chain)[5], std::uint64_t bytesCompressed)
{
    requireActive();
    // BlockFill goes along with the new chain, since by the declaration no bytes may be waiting
    // when a kernel hands back.
    blockbuffering::takeChainBack(ChainState, chain, BlockFill);
    // bytesCompressed is a 64-bit byte count, unlike AddBytes' 32-bit count, so one hand-back can
    // cover more than 2^32 - 1 bytes.
    blockbuffering::addBitCount64(BitCountHigh, BitCountLow, bytesCompressed);
}
