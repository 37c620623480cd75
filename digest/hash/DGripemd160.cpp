// RIPEMD-160 as its authors published it (Dobbertin, Bosselaers, Preneel,
// 1996): 64-byte blocks of little-endian words, two parallel lines of five
// rounds of sixteen steps, the length appended little-endian as in MD4.
#include "digest/hash/DGripemd160.h"

#include "digest/hash/BlockBuffering.h"
#include "digest/hash/ByteOrder.h"

#include <bit>

namespace {

// Initial value h0..h4.
constexpr std::uint32_t InitialHash[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Added constants of the five rounds: K for the left line, K' for the right.
constexpr std::uint32_t KL[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
// These are the right line's constants. Together with KL[0] = 0, this means the left line's round
// 1 and the right line's round 5 add no constant.
constexpr std::uint32_t KR[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};

// The five boolean functions; the left line uses f1 to f5 in its rounds 1
// to 5, the right line f5 to f1.
inline std::uint32_t f1(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // f1 is bitwise parity; it serves the left line's round 1 and the right line's round 5.
    return x ^ y ^ z;
}
inline std::uint32_t f2(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // f2 is a choice steered by x: the bit comes from y where x has a 1 and from z elsewhere.
    return (x & y) | (~x & z);
}
inline std::uint32_t f3(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // f3 complements y, ORs it with x, then XORs z; both lines use it in round 3.
    return (x | ~y) ^ z;
}
inline std::uint32_t f4(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // f4 is a choice steered by z: the bit comes from x where z has a 1 and from y where z has a
    // 0.
    return (x & z) | (y & ~z);
}
inline std::uint32_t f5(std::uint32_t x, std::uint32_t y, std::uint32_t z)
{
    // f5 complements z; it serves the left line's round 5 and the right line's round 1.
    return x ^ (y | ~z);
}

// One step: A = rol_s(A + f(B, C, D) + X[r] + K) + E; C = rol_10(C); then
// (A, B, C, D, E) = (E, A, B, C, D). Instead of moving the five values, each
// step names them in rotated order: the result stays where A was and serves
// as B of the next step. Message word r and shift s follow the published
// selection and shift tables.
#define RMD160_STEP(f, a, b, c, d, e, x, s, k) \
    do { \
        a += f(b, c, d) + (x) + (k); \
        a = std::rotl(a, s) + e; \
        c = std::rotl(c, 10); \
    } while (0)

// Padding as in MD4: the bit 1 as the byte 0x80, zeros, and the 64-bit
// message length in bits; words little-endian throughout.
constexpr blockbuffering::Padding MessagePadding{0x80, blockbuffering::Padding::LittleEndian};

} // namespace

// Each block runs two lines of 80 steps over the same 16 words from the same starting value, then
// mixes both lines into state. With nblocks 0 nothing changes and X is only cleared.
void TDG_ripemd160::CompressBlocks(std::uint32_t (&state)[5], const unsigned char *blocks, std::size_t nblocks)
{
    std::uint32_t X[16];
    for (; nblocks > 0; --nblocks, blocks += 64) {
        // Words are little-endian: the bytes 61 62 63 64 give 0x64636261.
        for (int i = 0; i < 16; ++i)
            X[i] = byteorder::loadLe32(blocks + 4 * i);

        std::uint32_t al = state[0], bl = state[1], cl = state[2], dl = state[3], el = state[4];
        // The right line starts from the same five words. The two lines never read each other's
        // variables until the final combination.
        std::uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;

        // Round 1, left line: f1
        RMD160_STEP(f1, al, bl, cl, dl, el, X[ 0], 11, KL[0]);
        // The five names rotate one place per step, so the first name runs a, e, d, c, b, a, e and
        // so on, and step 15 writes al. As a result, round 2 starts with el, round 3 with dl,
        // round 4 with cl and round 5 with bl, in both lines.
        RMD160_STEP(f1, el, al, bl, cl, dl, X[ 1], 14, KL[0]);
        RMD160_STEP(f1, dl, el, al, bl, cl, X[ 2], 15, KL[0]);
        RMD160_STEP(f1, cl, dl, el, al, bl, X[ 3], 12, KL[0]);
        RMD160_STEP(f1, bl, cl, dl, el, al, X[ 4],  5, KL[0]);
        RMD160_STEP(f1, al, bl, cl, dl, el, X[ 5],  8, KL[0]);
        RMD160_STEP(f1, el, al, bl, cl, dl, X[ 6],  7, KL[0]);
        RMD160_STEP(f1, dl, el, al, bl, cl, X[ 7],  9, KL[0]);
        RMD160_STEP(f1, cl, dl, el, al, bl, X[ 8], 11, KL[0]);
        RMD160_STEP(f1, bl, cl, dl, el, al, X[ 9], 13, KL[0]);
        RMD160_STEP(f1, al, bl, cl, dl, el, X[10], 14, KL[0]);
        RMD160_STEP(f1, el, al, bl, cl, dl, X[11], 15, KL[0]);
        RMD160_STEP(f1, dl, el, al, bl, cl, X[12],  6, KL[0]);
        RMD160_STEP(f1, cl, dl, el, al, bl, X[13],  7, KL[0]);
        RMD160_STEP(f1, bl, cl, dl, el, al, X[14],  9, KL[0]);
        RMD160_STEP(f1, al, bl, cl, dl, el, X[15],  8, KL[0]);

        // Round 1, right line: f5
        RMD160_STEP(f5, ar, br, cr, dr, er, X[ 5],  8, KR[0]);
        // At its step i, right round 1 takes word (5 + 9i) mod 16: 5, 14, then 23 mod 16 = 7, then
        // 0, 9 and so on.
        RMD160_STEP(f5, er, ar, br, cr, dr, X[14],  9, KR[0]);
        RMD160_STEP(f5, dr, er, ar, br, cr, X[ 7],  9, KR[0]);
        RMD160_STEP(f5, cr, dr, er, ar, br, X[ 0], 11, KR[0]);
        RMD160_STEP(f5, br, cr, dr, er, ar, X[ 9], 13, KR[0]);
        RMD160_STEP(f5, ar, br, cr, dr, er, X[ 2], 15, KR[0]);
        RMD160_STEP(f5, er, ar, br, cr, dr, X[11], 15, KR[0]);
        RMD160_STEP(f5, dr, er, ar, br, cr, X[ 4],  5, KR[0]);
        RMD160_STEP(f5, cr, dr, er, ar, br, X[13],  7, KR[0]);
        RMD160_STEP(f5, br, cr, dr, er, ar, X[ 6],  7, KR[0]);
        RMD160_STEP(f5, ar, br, cr, dr, er, X[15],  8, KR[0]);
        RMD160_STEP(f5, er, ar, br, cr, dr, X[ 8], 11, KR[0]);
        RMD160_STEP(f5, dr, er, ar, br, cr, X[ 1], 14, KR[0]);
        RMD160_STEP(f5, cr, dr, er, ar, br, X[10], 14, KR[0]);
        RMD160_STEP(f5, br, cr, dr, er, ar, X[ 3], 12, KR[0]);
        RMD160_STEP(f5, ar, br, cr, dr, er, X[12],  6, KR[0]);

        // Round 2, left line: f2
        RMD160_STEP(f2, el, al, bl, cl, dl, X[ 7],  7, KL[1]);
        // Each later left round re-applies the round 2 selection to the previous round's order.
        // Step 0 takes word 0 in round 1 and 7 in round 2. In round 3 it takes 3, the round 2 word
        // at position 7, then 1 in round 4 and 4 in round 5.
        RMD160_STEP(f2, dl, el, al, bl, cl, X[ 4],  6, KL[1]);
        RMD160_STEP(f2, cl, dl, el, al, bl, X[13],  8, KL[1]);
        RMD160_STEP(f2, bl, cl, dl, el, al, X[ 1], 13, KL[1]);
        RMD160_STEP(f2, al, bl, cl, dl, el, X[10], 11, KL[1]);
        RMD160_STEP(f2, el, al, bl, cl, dl, X[ 6],  9, KL[1]);
        RMD160_STEP(f2, dl, el, al, bl, cl, X[15],  7, KL[1]);
        RMD160_STEP(f2, cl, dl, el, al, bl, X[ 3], 15, KL[1]);
        RMD160_STEP(f2, bl, cl, dl, el, al, X[12],  7, KL[1]);
        RMD160_STEP(f2, al, bl, cl, dl, el, X[ 0], 12, KL[1]);
        RMD160_STEP(f2, el, al, bl, cl, dl, X[ 9], 15, KL[1]);
        RMD160_STEP(f2, dl, el, al, bl, cl, X[ 5],  9, KL[1]);
        RMD160_STEP(f2, cl, dl, el, al, bl, X[ 2], 11, KL[1]);
        RMD160_STEP(f2, bl, cl, dl, el, al, X[14],  7, KL[1]);
        RMD160_STEP(f2, al, bl, cl, dl, el, X[11], 13, KL[1]);
        RMD160_STEP(f2, el, al, bl, cl, dl, X[ 8], 12, KL[1]);

        // Round 2, right line: f4
        RMD160_STEP(f4, er, ar, br, cr, dr, X[ 6],  9, KR[1]);
        // The right line's later rounds follow the same rule, starting from the right round 1
        // order. Step 0 takes 6 in round 2 (the round 2 word at position 5), then 15 in round 3, 8
        // in round 4 and 12 in round 5.
        RMD160_STEP(f4, dr, er, ar, br, cr, X[11], 13, KR[1]);
        RMD160_STEP(f4, cr, dr, er, ar, br, X[ 3], 15, KR[1]);
        RMD160_STEP(f4, br, cr, dr, er, ar, X[ 7],  7, KR[1]);
        RMD160_STEP(f4, ar, br, cr, dr, er, X[ 0], 12, KR[1]);
        RMD160_STEP(f4, er, ar, br, cr, dr, X[13],  8, KR[1]);
        RMD160_STEP(f4, dr, er, ar, br, cr, X[ 5],  9, KR[1]);
        RMD160_STEP(f4, cr, dr, er, ar, br, X[10], 11, KR[1]);
        RMD160_STEP(f4, br, cr, dr, er, ar, X[14],  7, KR[1]);
        RMD160_STEP(f4, ar, br, cr, dr, er, X[15],  7, KR[1]);
        RMD160_STEP(f4, er, ar, br, cr, dr, X[ 8], 12, KR[1]);
        RMD160_STEP(f4, dr, er, ar, br, cr, X[12],  7, KR[1]);
        RMD160_STEP(f4, cr, dr, er, ar, br, X[ 4],  6, KR[1]);
        RMD160_STEP(f4, br, cr, dr, er, ar, X[ 9], 15, KR[1]);
        RMD160_STEP(f4, ar, br, cr, dr, er, X[ 1], 13, KR[1]);
        RMD160_STEP(f4, er, ar, br, cr, dr, X[ 2], 11, KR[1]);

        // Round 3, left line: f3
        RMD160_STEP(f3, dl, el, al, bl, cl, X[ 3], 11, KL[2]);
        // Both lines use f3 here; only their constants, word order and shift amounts differ.
        RMD160_STEP(f3, cl, dl, el, al, bl, X[10], 13, KL[2]);
        RMD160_STEP(f3, bl, cl, dl, el, al, X[14],  6, KL[2]);
        RMD160_STEP(f3, al, bl, cl, dl, el, X[ 4],  7, KL[2]);
        RMD160_STEP(f3, el, al, bl, cl, dl, X[ 9], 14, KL[2]);
        RMD160_STEP(f3, dl, el, al, bl, cl, X[15],  9, KL[2]);
        RMD160_STEP(f3, cl, dl, el, al, bl, X[ 8], 13, KL[2]);
        RMD160_STEP(f3, bl, cl, dl, el, al, X[ 1], 15, KL[2]);
        RMD160_STEP(f3, al, bl, cl, dl, el, X[ 2], 14, KL[2]);
        RMD160_STEP(f3, el, al, bl, cl, dl, X[ 7],  8, KL[2]);
        RMD160_STEP(f3, dl, el, al, bl, cl, X[ 0], 13, KL[2]);
        RMD160_STEP(f3, cl, dl, el, al, bl, X[ 6],  6, KL[2]);
        RMD160_STEP(f3, bl, cl, dl, el, al, X[13],  5, KL[2]);
        RMD160_STEP(f3, al, bl, cl, dl, el, X[11], 12, KL[2]);
        RMD160_STEP(f3, el, al, bl, cl, dl, X[ 5],  7, KL[2]);
        RMD160_STEP(f3, dl, el, al, bl, cl, X[12],  5, KL[2]);

        // Round 3, right line: f3
        RMD160_STEP(f3, dr, er, ar, br, cr, X[15],  9, KR[2]);
        RMD160_STEP(f3, cr, dr, er, ar, br, X[ 5],  7, KR[2]);
        RMD160_STEP(f3, br, cr, dr, er, ar, X[ 1], 15, KR[2]);
        RMD160_STEP(f3, ar, br, cr, dr, er, X[ 3], 11, KR[2]);
        RMD160_STEP(f3, er, ar, br, cr, dr, X[ 7],  8, KR[2]);
        RMD160_STEP(f3, dr, er, ar, br, cr, X[14],  6, KR[2]);
        RMD160_STEP(f3, cr, dr, er, ar, br, X[ 6],  6, KR[2]);
        RMD160_STEP(f3, br, cr, dr, er, ar, X[ 9], 14, KR[2]);
        RMD160_STEP(f3, ar, br, cr, dr, er, X[11], 12, KR[2]);
        RMD160_STEP(f3, er, ar, br, cr, dr, X[ 8], 13, KR[2]);
        RMD160_STEP(f3, dr, er, ar, br, cr, X[12],  5, KR[2]);
        RMD160_STEP(f3, cr, dr, er, ar, br, X[ 2], 14, KR[2]);
        RMD160_STEP(f3, br, cr, dr, er, ar, X[10], 13, KR[2]);
        RMD160_STEP(f3, ar, br, cr, dr, er, X[ 0], 13, KR[2]);
        RMD160_STEP(f3, er, ar, br, cr, dr, X[ 4],  7, KR[2]);
        RMD160_STEP(f3, dr, er, ar, br, cr, X[13],  5, KR[2]);

        // Round 4, left line: f4
        RMD160_STEP(f4, cl, dl, el, al, bl, X[ 1], 11, KL[3]);
        // With f4(b, c, d), the word in the d position picks, bit by bit, between b and c.
        RMD160_STEP(f4, bl, cl, dl, el, al, X[ 9], 12, KL[3]);
        RMD160_STEP(f4, al, bl, cl, dl, el, X[11], 14, KL[3]);
        RMD160_STEP(f4, el, al, bl, cl, dl, X[10], 15, KL[3]);
        RMD160_STEP(f4, dl, el, al, bl, cl, X[ 0], 14, KL[3]);
        RMD160_STEP(f4, cl, dl, el, al, bl, X[ 8], 15, KL[3]);
        RMD160_STEP(f4, bl, cl, dl, el, al, X[12],  9, KL[3]);
        RMD160_STEP(f4, al, bl, cl, dl, el, X[ 4],  8, KL[3]);
        RMD160_STEP(f4, el, al, bl, cl, dl, X[13],  9, KL[3]);
        RMD160_STEP(f4, dl, el, al, bl, cl, X[ 3], 14, KL[3]);
        RMD160_STEP(f4, cl, dl, el, al, bl, X[ 7],  5, KL[3]);
        RMD160_STEP(f4, bl, cl, dl, el, al, X[15],  6, KL[3]);
        RMD160_STEP(f4, al, bl, cl, dl, el, X[14],  8, KL[3]);
        RMD160_STEP(f4, el, al, bl, cl, dl, X[ 5],  6, KL[3]);
        RMD160_STEP(f4, dl, el, al, bl, cl, X[ 6],  5, KL[3]);
        RMD160_STEP(f4, cl, dl, el, al, bl, X[ 2], 12, KL[3]);

        // Round 4, right line: f2
        RMD160_STEP(f2, cr, dr, er, ar, br, X[ 8], 15, KR[3]);
        // With f2, the word in the b position picks, bit by bit, between c and d.
        RMD160_STEP(f2, br, cr, dr, er, ar, X[ 6],  5, KR[3]);
        RMD160_STEP(f2, ar, br, cr, dr, er, X[ 4],  8, KR[3]);
        RMD160_STEP(f2, er, ar, br, cr, dr, X[ 1], 11, KR[3]);
        RMD160_STEP(f2, dr, er, ar, br, cr, X[ 3], 14, KR[3]);
        RMD160_STEP(f2, cr, dr, er, ar, br, X[11], 14, KR[3]);
        RMD160_STEP(f2, br, cr, dr, er, ar, X[15],  6, KR[3]);
        RMD160_STEP(f2, ar, br, cr, dr, er, X[ 0], 14, KR[3]);
        RMD160_STEP(f2, er, ar, br, cr, dr, X[ 5],  6, KR[3]);
        RMD160_STEP(f2, dr, er, ar, br, cr, X[12],  9, KR[3]);
        RMD160_STEP(f2, cr, dr, er, ar, br, X[ 2], 12, KR[3]);
        RMD160_STEP(f2, br, cr, dr, er, ar, X[13],  9, KR[3]);
        RMD160_STEP(f2, ar, br, cr, dr, er, X[ 9], 12, KR[3]);
        RMD160_STEP(f2, er, ar, br, cr, dr, X[ 7],  5, KR[3]);
        RMD160_STEP(f2, dr, er, ar, br, cr, X[10], 15, KR[3]);
        RMD160_STEP(f2, cr, dr, er, ar, br, X[14],  8, KR[3]);

        // Round 5, left line: f5
        RMD160_STEP(f5, bl, cl, dl, el, al, X[ 4],  9, KL[4]);
        // Left round 5 pairs f5 with the last left constant, mirroring how the right line starts.
        RMD160_STEP(f5, al, bl, cl, dl, el, X[ 0], 15, KL[4]);
        RMD160_STEP(f5, el, al, bl, cl, dl, X[ 5],  5, KL[4]);
        RMD160_STEP(f5, dl, el, al, bl, cl, X[ 9], 11, KL[4]);
        RMD160_STEP(f5, cl, dl, el, al, bl, X[ 7],  6, KL[4]);
        RMD160_STEP(f5, bl, cl, dl, el, al, X[12],  8, KL[4]);
        RMD160_STEP(f5, al, bl, cl, dl, el, X[ 2], 13, KL[4]);
        RMD160_STEP(f5, el, al, bl, cl, dl, X[10], 12, KL[4]);
        RMD160_STEP(f5, dl, el, al, bl, cl, X[14],  5, KL[4]);
        RMD160_STEP(f5, cl, dl, el, al, bl, X[ 1], 12, KL[4]);
        RMD160_STEP(f5, bl, cl, dl, el, al, X[ 3], 13, KL[4]);
        RMD160_STEP(f5, al, bl, cl, dl, el, X[ 8], 14, KL[4]);
        RMD160_STEP(f5, el, al, bl, cl, dl, X[11], 11, KL[4]);
        RMD160_STEP(f5, dl, el, al, bl, cl, X[ 6],  8, KL[4]);
        RMD160_STEP(f5, cl, dl, el, al, bl, X[15],  5, KL[4]);
        RMD160_STEP(f5, bl, cl, dl, el, al, X[13],  6, KL[4]);

        // Round 5, right line: f1
        RMD160_STEP(f1, br, cr, dr, er, ar, X[12],  8, KR[4]);
        // Right round 5 pairs f1 with a constant of 0, mirroring the left line's round 1.
        RMD160_STEP(f1, ar, br, cr, dr, er, X[15],  5, KR[4]);
        RMD160_STEP(f1, er, ar, br, cr, dr, X[10], 12, KR[4]);
        RMD160_STEP(f1, dr, er, ar, br, cr, X[ 4],  9, KR[4]);
        RMD160_STEP(f1, cr, dr, er, ar, br, X[ 1], 12, KR[4]);
        RMD160_STEP(f1, br, cr, dr, er, ar, X[ 5],  5, KR[4]);
        RMD160_STEP(f1, ar, br, cr, dr, er, X[ 8], 14, KR[4]);
        RMD160_STEP(f1, er, ar, br, cr, dr, X[ 7],  6, KR[4]);
        RMD160_STEP(f1, dr, er, ar, br, cr, X[ 6],  8, KR[4]);
        RMD160_STEP(f1, cr, dr, er, ar, br, X[ 2], 13, KR[4]);
        RMD160_STEP(f1, br, cr, dr, er, ar, X[13],  6, KR[4]);
        RMD160_STEP(f1, ar, br, cr, dr, er, X[14],  5, KR[4]);
        RMD160_STEP(f1, er, ar, br, cr, dr, X[ 0], 15, KR[4]);
        RMD160_STEP(f1, dr, er, ar, br, cr, X[ 3], 13, KR[4]);
        RMD160_STEP(f1, cr, dr, er, ar, br, X[ 9], 11, KR[4]);
        RMD160_STEP(f1, br, cr, dr, er, ar, X[11], 11, KR[4]);

        // Combine both lines with the chaining value.
        const std::uint32_t t = state[1] + cl + dr;
        state[1] = state[2] + dl + er;
        state[2] = state[3] + el + ar;
        state[3] = state[4] + al + br;
        state[4] = state[0] + bl + cr;
        state[0] = t;
    }
    // X is cleared once, after the last block.
    secureZero(X, sizeof X);
}

#undef RMD160_STEP

// Only an active object still holds message state, because FinishHash ends in Wipe.
TDG_ripemd160::~TDG_ripemd160()
{
    if (HashActive)
        Wipe();
}

// The digests are upper-case hex, 40 digits each, giving 20 bytes for the 160-bit digest.
const SelfTestVector TDG_ripemd160::SelfTestVectors[2] = {
    {"abc", "8EB208F7E05D987A9B044A8E98C6B087F15A0BFC"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12A053384A9C0C88E405A06C27DCF49ADA62EB2B"},
};

// The vectors go through a fresh instance with no owner, so no existing object's state is touched.
bool TDG_ripemd160::RunSelfTest()
{
    return runKnownAnswers(hashClassOf<TDG_ripemd160>(), SelfTestVectors);
}

// Wipe first clears any half-finished message; then the five initial words are loaded and the
// object becomes active.
void TDG_ripemd160::BeginHash()
{
    Wipe();
    blockbuffering::loadInitial(ChainState, InitialHash);
    HashActive = true;
}

// The length is counted before absorbing, so it also covers bytes left waiting in BlockBuffer.
// absorb gets two compressors: one for the filled BlockBuffer and one for runs of whole blocks
// taken straight from buffer.
void TDG_ripemd160::AddBytes(const void *buffer, std::uint32_t count)
{
    requireActive();
    blockbuffering::addBitCount(BitCountHigh, BitCountLow, count);
    blockbuffering::absorb(BlockBuffer, BlockFill, static_cast<const unsigned char *>(buffer), count,
                           [this] { CompressBlock(); },
                           [this](const unsigned char *in, std::size_t n) { CompressBlocks(ChainState, in, n); });
}

void TDG_ripemd160::CompressBlock()
{
    // The static kernel is passed by name, so the same function serves buffered blocks and direct
    // runs.
    blockbuffering::compressBuffer(ChainState, BlockBuffer, BlockFill, CompressBlocks);
}

// Raises EDG_hash unless BeginHash ran. The length written into the padding comes from the two bit
// counters as they stand now.
void TDG_ripemd160::FinishHash(void *digest)
{
    requireActive();
    blockbuffering::finish(MessagePadding, ChainState, BlockBuffer, BlockFill,
                           blockbuffering::bitCountOf(BitCountHigh, BitCountLow), [this] { CompressBlock(); }, digest);
    // This leaves the object inactive: the next AddBytes raises until BeginHash runs again.
    Wipe();
}

void TDG_ripemd160::Wipe()
{
    // Counters, fill, chain and buffer are cleared together; this also ends an active digest
    // without writing it.
    blockbuffering::wipe(BitCountHigh, BitCountLow, BlockFill, ChainState, BlockBuffer);
    HashActive = false;
}

TDG_ripemd160::State TDG_ripemd160::state() const
{
    // The snapshot is unaffected by later AddBytes calls, and the copy clears itself when
    // destroyed.
    return blockbuffering::copyState<State>(HashActive, ChainState, BlockBuffer, BlockFill, blockbuffering::bitCountOf(BitCountHigh, BitCountLow));
}

void TDG_ripemd160::handBack(const std::uint32_t (&chain)[5], std::uint64_t bytesCompressed)
{
    // Raises EDG_hash when inactive. For example, a kernel that compressed 640 bytes, ten blocks,
    // adds 5120 bits to the length.
    requireActive();
    blockbuffering::takeChainBack(ChainState, chain, BlockFill);
    blockbuffering::addBitCount64(BitCountHigh, BitCountLow, bytesCompressed);
}
