// MD5 as RFC 1321 defines it: 64-byte blocks of little-endian words, four
// rounds of sixteen steps, the length appended little-endian.
#include "digest/DGmd5.h"

#include "digest/BlockBuffering.h"
#include "digest/ByteOrder.h"

#include <bit>

namespace {

// Initial buffer A, B, C, D (RFC 1321, 3.3).
constexpr std::uint32_t InitialHash[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// Auxiliary functions (RFC 1321, 3.4).
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // x chooses bit by bit: where x has a 1 the result takes y's bit, elsewhere z's; for example
    // x=0b10, y=0b11, z=0b00 gives 0b10.
    return (x & y) | (~x & z);
}
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Here z does the choosing: x's bit where z is 1, y's bit where z is 0.
    return (x & z) | (y & ~z);
}
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Parity of the three words: each result bit is 1 when an odd number of the inputs have it
    // set.
    return x ^ y ^ z;
}
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // Unlike F and G this is not a selector: y is flipped wherever x is 1 or z is 0.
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

// Folds nblocks consecutive 64-byte blocks into state in order; with nblocks zero the loop never
// runs and state is left as it was.
void TDG_md5::CompressBlocks(std::uint32_t (&state)[4], const unsigned char *blocks, std::size_t nblocks)
{
    std::uint32_t X[16];
    // blocks must point to nblocks * 64 readable bytes; each pass moves the pointer on by one
    // block.
    for (; nblocks > 0; --nblocks, blocks += 64) {
        for (int i = 0; i < 16; ++i)
            X[i] = byteorder::loadLe32(blocks + 4 * i);

        // The rounds work on copies, so that the values from before the block are still in state
        // for the feed-forward at the end.
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

        // Round 1: F
        MD5_STEP(F, a, b, c, d, X[ 0],  7, 0xD76AA478);
        // Each step writes the word that comes before the last one written (a, then d, c, b), and
        // the shift amounts repeat in that same cycle of four.
        MD5_STEP(F, d, a, b, c, X[ 1], 12, 0xE8C7B756);
        MD5_STEP(F, c, d, a, b, X[ 2], 17, 0x242070DB);
        MD5_STEP(F, b, c, d, a, X[ 3], 22, 0xC1BDCEEE);
        MD5_STEP(F, a, b, c, d, X[ 4],  7, 0xF57C0FAF);
        MD5_STEP(F, d, a, b, c, X[ 5], 12, 0x4787C62A);
        MD5_STEP(F, c, d, a, b, X[ 6], 17, 0xA8304613);
        MD5_STEP(F, b, c, d, a, X[ 7], 22, 0xFD469501);
        MD5_STEP(F, a, b, c, d, X[ 8],  7, 0x698098D8);
        MD5_STEP(F, d, a, b, c, X[ 9], 12, 0x8B44F7AF);
        MD5_STEP(F, c, d, a, b, X[10], 17, 0xFFFF5BB1);
        MD5_STEP(F, b, c, d, a, X[11], 22, 0x895CD7BE);
        MD5_STEP(F, a, b, c, d, X[12],  7, 0x6B901122);
        MD5_STEP(F, d, a, b, c, X[13], 12, 0xFD987193);
        MD5_STEP(F, c, d, a, b, X[14], 17, 0xA679438E);
        MD5_STEP(F, b, c, d, a, X[15], 22, 0x49B40821);

        // Round 2: G
        MD5_STEP(G, a, b, c, d, X[ 1],  5, 0xF61E2562);
        // Round 2 takes message word (1 + 5i) mod 16 at step i: 1, 6, 11, 0, ...
        MD5_STEP(G, d, a, b, c, X[ 6],  9, 0xC040B340);
        MD5_STEP(G, c, d, a, b, X[11], 14, 0x265E5A51);
        MD5_STEP(G, b, c, d, a, X[ 0], 20, 0xE9B6C7AA);
        MD5_STEP(G, a, b, c, d, X[ 5],  5, 0xD62F105D);
        MD5_STEP(G, d, a, b, c, X[10],  9, 0x02441453);
        MD5_STEP(G, c, d, a, b, X[15], 14, 0xD8A1E681);
        MD5_STEP(G, b, c, d, a, X[ 4], 20, 0xE7D3FBC8);
        MD5_STEP(G, a, b, c, d, X[ 9],  5, 0x21E1CDE6);
        MD5_STEP(G, d, a, b, c, X[14],  9, 0xC33707D6);
        MD5_STEP(G, c, d, a, b, X[ 3], 14, 0xF4D50D87);
        MD5_STEP(G, b, c, d, a, X[ 8], 20, 0x455A14ED);
        MD5_STEP(G, a, b, c, d, X[13],  5, 0xA9E3E905);
        MD5_STEP(G, d, a, b, c, X[ 2],  9, 0xFCEFA3F8);
        MD5_STEP(G, c, d, a, b, X[ 7], 14, 0x676F02D9);
        MD5_STEP(G, b, c, d, a, X[12], 20, 0x8D2A4C8A);

        // Round 3: H
        MD5_STEP(H, a, b, c, d, X[ 5],  4, 0xFFFA3942);
        // Round 3 takes word (5 + 3i) mod 16: 5, 8, 11, 14, 1, ...
        MD5_STEP(H, d, a, b, c, X[ 8], 11, 0x8771F681);
        MD5_STEP(H, c, d, a, b, X[11], 16, 0x6D9D6122);
        MD5_STEP(H, b, c, d, a, X[14], 23, 0xFDE5380C);
        MD5_STEP(H, a, b, c, d, X[ 1],  4, 0xA4BEEA44);
        MD5_STEP(H, d, a, b, c, X[ 4], 11, 0x4BDECFA9);
        MD5_STEP(H, c, d, a, b, X[ 7], 16, 0xF6BB4B60);
        MD5_STEP(H, b, c, d, a, X[10], 23, 0xBEBFBC70);
        MD5_STEP(H, a, b, c, d, X[13],  4, 0x289B7EC6);
        MD5_STEP(H, d, a, b, c, X[ 0], 11, 0xEAA127FA);
        MD5_STEP(H, c, d, a, b, X[ 3], 16, 0xD4EF3085);
        MD5_STEP(H, b, c, d, a, X[ 6], 23, 0x04881D05);
        MD5_STEP(H, a, b, c, d, X[ 9],  4, 0xD9D4D039);
        MD5_STEP(H, d, a, b, c, X[12], 11, 0xE6DB99E5);
        MD5_STEP(H, c, d, a, b, X[15], 16, 0x1FA27CF8);
        MD5_STEP(H, b, c, d, a, X[ 2], 23, 0xC4AC5665);

        // Round 4: I
        MD5_STEP(I, a, b, c, d, X[ 0],  6, 0xF4292244);
        // Round 4 takes word 7i mod 16: 0, 7, 14, 5, 12, ...
        MD5_STEP(I, d, a, b, c, X[ 7], 10, 0x432AFF97);
        MD5_STEP(I, c, d, a, b, X[14], 15, 0xAB9423A7);
        MD5_STEP(I, b, c, d, a, X[ 5], 21, 0xFC93A039);
        MD5_STEP(I, a, b, c, d, X[12],  6, 0x655B59C3);
        MD5_STEP(I, d, a, b, c, X[ 3], 10, 0x8F0CCC92);
        MD5_STEP(I, c, d, a, b, X[10], 15, 0xFFEFF47D);
        MD5_STEP(I, b, c, d, a, X[ 1], 21, 0x85845DD1);
        MD5_STEP(I, a, b, c, d, X[ 8],  6, 0x6FA87E4F);
        MD5_STEP(I, d, a, b, c, X[15], 10, 0xFE2CE6E0);
        MD5_STEP(I, c, d, a, b, X[ 6], 15, 0xA3014314);
        MD5_STEP(I, b, c, d, a, X[13], 21, 0x4E0811A1);
        MD5_STEP(I, a, b, c, d, X[ 4],  6, 0xF7537E82);
        MD5_STEP(I, d, a, b, c, X[11], 10, 0xBD3AF235);
        MD5_STEP(I, c, d, a, b, X[ 2], 15, 0x2AD7D2BB);
        MD5_STEP(I, b, c, d, a, X[ 9], 21, 0xEB86D391);

        // Feed-forward: the result of the block is added to the chaining value it began from,
        // modulo 2^32.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }
    // X still holds message words from the last block; it is zeroed here, after the loop.
    secureZero(X, sizeof X);
}

#undef MD5_STEP

TDG_md5::~TDG_md5()
{
    // Wipe clears HashActive, so a hash that was already finished or wiped is not wiped a second
    // time.
    if (HashActive)
        Wipe();
}

// Each entry pairs an input text with its expected digest in uppercase hex.
const SelfTestVector TDG_md5::SelfTestVectors[2] = {
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
};

bool TDG_md5::RunSelfTest()
{
    return runKnownAnswers(hashClassOf<TDG_md5>(), SelfTestVectors);
}

void TDG_md5::BeginHash()
{
    // Clearing first keeps counts and buffered bytes from an earlier, unfinished hash out of the
    // new one.
    Wipe();
    blockbuffering::loadInitial(ChainState, InitialHash);
    HashActive = true;
}

void TDG_md5::AddBytes(const void *buffer, std::uint32_t count)
{
    requireActive();
    // The length is kept in bits across two 32-bit words, because a single count of up to 2^32 - 1
    // bytes is already more than 2^32 bits.
    blockbuffering::addBitCount(BitCountHigh, BitCountLow, count);
    // absorb gets two routes: one compresses the filled BlockBuffer, and the other runs
    // CompressBlocks directly on whole blocks from the caller's data.
    blockbuffering::absorb(BlockBuffer, BlockFill, static_cast<const unsigned char *>(buffer), count,
                           [this] { CompressBlock(); },
                           [this](const unsigned char *in, std::size_t n) { CompressBlocks(ChainState, in, n); });
}

void TDG_md5::CompressBlock()
{
    // Compresses the buffered bytes as one 64-byte block into ChainState, using the same
    // CompressBlocks that whole-block input takes.
    blockbuffering::compressBuffer(ChainState, BlockBuffer, BlockFill, CompressBlocks);
}

void TDG_md5::FinishHash(void *digest)
{
    requireActive();
    // Appends 0x80, the zeros and the little-endian 64-bit bit count, compressing as the padding
    // fills blocks, then writes the 16-byte result to digest.
    blockbuffering::finish(MessagePadding, ChainState, BlockBuffer, BlockFill,
                           blockbuffering::bitCountOf(BitCountHigh, BitCountLow), [this] { CompressBlock(); }, digest);
    // After the digest is written the state is wiped and HashActive cleared, so another message
    // needs a new BeginHash.
    Wipe();
}

void TDG_md5::Wipe()
{
    // Resets the counts, the fill level, the chaining value and the buffer in one call.
    blockbuffering::wipe(BitCountHigh, BitCountLow, BlockFill, ChainState, BlockBuffer);
    HashActive = false;
}
