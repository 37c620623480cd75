// HAVAL with a 256-bit output and five passes, version 1, with the pad byte
// 0x80 behind the message.
#include "digest/hash/DGhaval.h"

#include "digest/hash/BlockBuffering.h"
#include "digest/hash/ByteOrder.h"
#include "digest/hash/DGhavalConstants.h"

#include <bit>

namespace {

using u32 = std::uint32_t;

// The first eight words of the fractional part of pi.
constexpr u32 InitialValue[8] = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89,
};


// Padding: the byte 0x80 (where published HAVAL writes 0x01), zeros, and the
// trailer: version 1, 5 passes and the output length 256 bits (bits 0 to 2,
// 3 to 5, and 256 mod 4 in bits 6 and 7 of one byte; 256 / 4 in the next),
// then the 64-bit message length in bits; words little-endian throughout.
constexpr blockbuffering::Padding MessagePadding{0x80, blockbuffering::Padding::LittleEndian, 2,
                                                 {1 | 5 << 3 | (256 % 4) << 6, 256 / 4}};

// The Boolean functions of the five passes, as published (products are ANDs,
// ^ is XOR):
//   f1(x6..x0) = x1 x4 ^ x2 x5 ^ x3 x6 ^ x0 x1 ^ x0
//   f2(x6..x0) = x1 x2 x3 ^ x2 x4 x5 ^ x1 x2 ^ x1 x4 ^ x2 x6 ^ x3 x5 ^ x4 x5
//                ^ x0 x2 ^ x0
//   f3(x6..x0) = x1 x2 x3 ^ x1 x4 ^ x2 x5 ^ x3 x6 ^ x0 x3 ^ x0
//   f4(x6..x0) = x1 x2 x3 ^ x2 x4 x5 ^ x3 x4 x6 ^ x1 x4 ^ x2 x6 ^ x3 x4 ^ x3 x5
//                ^ x3 x6 ^ x4 x5 ^ x4 x6 ^ x0 x4 ^ x0
//   f5(x6..x0) = x1 x4 ^ x2 x5 ^ x3 x6 ^ x0 x1 x2 x3 ^ x0 x5 ^ x0
// Pass p applies f_p to its inputs permuted by phi 5,p; the arguments
// (x6, ..., x0) of f_p are taken from the step's words as
//   phi 5,1: (x3, x4, x1, x0, x5, x2, x6)   phi 5,2: (x6, x2, x1, x0, x3, x4, x5)
//   phi 5,3: (x2, x6, x0, x4, x3, x1, x5)   phi 5,4: (x1, x5, x3, x2, x0, x4, x6)
//   phi 5,5: (x2, x5, x0, x6, x4, x3, x1)
// Each fNphi below is f_N composed with phi 5,N, written in terms of a
// step's words x6 down to x0 and rearranged into the form (x0 & A) ^ B with A
// and B free of x0: x0 is the word the previous step produced, so it passes
// through only one AND and one XOR before the rotation, and A and B are
// computed while the previous step is still running. A and B are simplified
// where the algebra allows it.

inline u32 f1phi(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0)
{
    // x2 ? x1 : x6, plus the product x4 x5.
    return (x0 & x3) ^ ((x2 & (x6 ^ x1)) ^ x6 ^ (x5 & x4));
}

inline u32 f2phi(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0)
{
    return (x0 & ((x3 & x4) ^ x2)) ^ ((x3 & ((x4 ^ x5 ^ x6) ^ (x1 & x2))) ^ (x1 & (x4 ^ x2)) ^ x5);
}

inline u32 f3phi(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0)
{
    return (x0 & x1) ^ ((x4 & ((x1 & x3) ^ x2 ^ x5)) ^ (x3 & x6) ^ x5);
}

inline u32 f4phi(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0)
{
    // x1 ^ x2 ^ x1 x2 is x1 | x2.
    return (x0 & ((x3 & x5) ^ (x2 & x4) ^ x1))
        ^ ((x3 & ((x4 ^ x5 ^ x6) ^ (x1 | x2))) ^ (x2 & (x1 ^ x5)) ^ x6);
}

inline u32 f5phi(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0)
{
    // x5 ? x4 : x1 supplies x1 ~x5 ^ x4 x5.
    return (x0 & x3) ^ ((x1 & (x3 & x4 & x6)) ^ (((x4 ^ x1) & x5) ^ x1) ^ (x2 & x6));
}

// One step of pass P: x7 takes in the Boolean function of the seven other
// words, message word w and round constant c.
template <int P>
inline void step(u32 &x7, u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0, u32 w, u32 c)
{
    u32 f;
    if constexpr (P == 1)
        f = f1phi(x6, x5, x4, x3, x2, x1, x0);
    else if constexpr (P == 2)
        f = f2phi(x6, x5, x4, x3, x2, x1, x0);
    else if constexpr (P == 3)
        f = f3phi(x6, x5, x4, x3, x2, x1, x0);
    else if constexpr (P == 4)
        f = f4phi(x6, x5, x4, x3, x2, x1, x0);
    else
        f = f5phi(x6, x5, x4, x3, x2, x1, x0);
    x7 = std::rotr(f, 7) + (std::rotr(x7, 11) + w + c);
}

// Constant number i of pass P (pass 1 has none).
template <int P>
constexpr u32 constantOf(int i)
{
    return P == 1 ? 0 : haval::RoundConstant[32 * (P - 2) + i];
}

// Eight consecutive steps of pass P, starting at step S, taking the message
// words W[k0] .. W[k7]: the updated word moves from t7 down to t0.
#define HAVAL_EIGHT_STEPS(P, S, k0, k1, k2, k3, k4, k5, k6, k7)                     \
    step<P>(t7, t6, t5, t4, t3, t2, t1, t0, W[k0], constantOf<P>(S + 0));           \
    step<P>(t6, t5, t4, t3, t2, t1, t0, t7, W[k1], constantOf<P>(S + 1));           \
    step<P>(t5, t4, t3, t2, t1, t0, t7, t6, W[k2], constantOf<P>(S + 2));           \
    step<P>(t4, t3, t2, t1, t0, t7, t6, t5, W[k3], constantOf<P>(S + 3));           \
    step<P>(t3, t2, t1, t0, t7, t6, t5, t4, W[k4], constantOf<P>(S + 4));           \
    step<P>(t2, t1, t0, t7, t6, t5, t4, t3, W[k5], constantOf<P>(S + 5));           \
    step<P>(t1, t0, t7, t6, t5, t4, t3, t2, W[k6], constantOf<P>(S + 6));           \
    step<P>(t0, t7, t6, t5, t4, t3, t2, t1, W[k7], constantOf<P>(S + 7))

} // namespace

void TDG_haval::CompressBlocks(u32 (&h)[8], const unsigned char *blocks, std::size_t count)
{
    u32 W[32];
    for (; count > 0; --count, blocks += BlockSize) {
        for (int i = 0; i < 32; ++i)
            W[i] = byteorder::loadLe32(blocks + 4 * i);

        u32 t0 = h[0], t1 = h[1], t2 = h[2], t3 = h[3];
        u32 t4 = h[4], t5 = h[5], t6 = h[6], t7 = h[7];

        // Pass 1: the words in their natural order.
        HAVAL_EIGHT_STEPS(1, 0, 0, 1, 2, 3, 4, 5, 6, 7);
        HAVAL_EIGHT_STEPS(1, 8, 8, 9, 10, 11, 12, 13, 14, 15);
        HAVAL_EIGHT_STEPS(1, 16, 16, 17, 18, 19, 20, 21, 22, 23);
        HAVAL_EIGHT_STEPS(1, 24, 24, 25, 26, 27, 28, 29, 30, 31);

        // Pass 2.
        HAVAL_EIGHT_STEPS(2, 0, 5, 14, 26, 18, 11, 28, 7, 16);
        HAVAL_EIGHT_STEPS(2, 8, 0, 23, 20, 22, 1, 10, 4, 8);
        HAVAL_EIGHT_STEPS(2, 16, 30, 3, 21, 9, 17, 24, 29, 6);
        HAVAL_EIGHT_STEPS(2, 24, 19, 12, 15, 13, 2, 25, 31, 27);

        // Pass 3.
        HAVAL_EIGHT_STEPS(3, 0, 19, 9, 4, 20, 28, 17, 8, 22);
        HAVAL_EIGHT_STEPS(3, 8, 29, 14, 25, 12, 24, 30, 16, 26);
        HAVAL_EIGHT_STEPS(3, 16, 31, 15, 7, 3, 1, 0, 18, 27);
        HAVAL_EIGHT_STEPS(3, 24, 13, 6, 21, 10, 23, 11, 5, 2);

        // Pass 4.
        HAVAL_EIGHT_STEPS(4, 0, 24, 4, 0, 14, 2, 7, 28, 23);
        HAVAL_EIGHT_STEPS(4, 8, 26, 6, 30, 20, 18, 25, 19, 3);
        HAVAL_EIGHT_STEPS(4, 16, 22, 11, 31, 21, 8, 27, 12, 9);
        HAVAL_EIGHT_STEPS(4, 24, 1, 29, 5, 15, 17, 10, 16, 13);

        // Pass 5.
        HAVAL_EIGHT_STEPS(5, 0, 27, 3, 21, 26, 17, 11, 20, 29);
        HAVAL_EIGHT_STEPS(5, 8, 19, 0, 12, 7, 13, 8, 31, 10);
        HAVAL_EIGHT_STEPS(5, 16, 5, 9, 14, 30, 18, 6, 28, 24);
        HAVAL_EIGHT_STEPS(5, 24, 2, 23, 16, 22, 4, 1, 25, 15);

        h[0] += t0;
        h[1] += t1;
        h[2] += t2;
        h[3] += t3;
        h[4] += t4;
        h[5] += t5;
        h[6] += t6;
        h[7] += t7;
    }
    secureZero(W, sizeof W);
}

#undef HAVAL_EIGHT_STEPS

TDG_haval::~TDG_haval()
{
    if (HashActive)
        Wipe();
}

const SelfTestVector TDG_haval::SelfTestVectors[2] = {
    {"abcdefghijklmnopqrstuvwxyz", "1A1DC8099BDAA7F35B4DA4E805F1A28FEE909D8DEE920198185CBCAED8A10A8D"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "C5647FC6C1877FFF96742F27E9266B6874894F41A08F5913033D9D532AEDDB39"},
};

bool TDG_haval::RunSelfTest()
{
    return runKnownAnswers(hashClassOf<TDG_haval>(), SelfTestVectors);
}

void TDG_haval::BeginHash()
{
    Wipe();
    blockbuffering::loadInitial(ChainState, InitialValue);
    HashActive = true;
}

void TDG_haval::AddBytes(const void *buffer, std::uint32_t count)
{
    requireActive();
    blockbuffering::addBitCount(BitCountHigh, BitCountLow, count);
    blockbuffering::absorb(BlockBuffer, BlockFill, static_cast<const unsigned char *>(buffer), count,
                           [this] { CompressBlock(); },
                           [this](const unsigned char *in, std::size_t n) { CompressBlocks(ChainState, in, n); });
}

void TDG_haval::CompressBlock()
{
    blockbuffering::compressBuffer(ChainState, BlockBuffer, BlockFill, CompressBlocks);
}

void TDG_haval::FinishHash(void *digest)
{
    requireActive();
    blockbuffering::finish(MessagePadding, ChainState, BlockBuffer, BlockFill,
                           blockbuffering::bitCountOf(BitCountHigh, BitCountLow), [this] { CompressBlock(); }, digest);
    Wipe();
}

void TDG_haval::Wipe()
{
    blockbuffering::wipe(BitCountHigh, BitCountLow, BlockFill, ChainState, BlockBuffer);
    HashActive = false;
}

TDG_haval::State TDG_haval::state() const
{
    return blockbuffering::copyState<State>(HashActive, ChainState, BlockBuffer, BlockFill, blockbuffering::bitCountOf(BitCountHigh, BitCountLow));
}

void TDG_haval::handBack(const std::uint32_t (&chain)[8], std::uint64_t bytesCompressed)
{
    requireActive();
    blockbuffering::takeChainBack(ChainState, chain, BlockFill);
    blockbuffering::addBitCount64(BitCountHigh, BitCountLow, bytesCompressed);
}
