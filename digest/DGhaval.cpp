// HAVAL with a 256-bit output and five passes, version 1, with the pad byte
// 0x80 behind the message.
#include "digest/DGhaval.h"

#include "digest/BlockBuffering.h"
#include "digest/ByteOrder.h"

#include <bit>

namespace {

using u32 = std::uint32_t;

// The first eight words of the fractional part of pi.
constexpr u32 InitialValue[8] = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89,
};

// The round constants of passes 2 to 5: the next 128 words of the
// fractional part of pi, 32 per pass.
constexpr u32 RoundConstant[128] = {
    // pass 2
    0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
    0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
    0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
    0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658, 0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5,
    // pass 3
    0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
    0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
    0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
    0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6, 0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C,
    // pass 4
    0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF, 0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991,
    0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1, 0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5,
    0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004, 0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A,
    0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68, 0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4,
    // pass 5
    0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176, 0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4,
    0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073, 0x401A449F, 0x56C16AA6, 0x4ED3AA62, 0x363F7706,
    0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248, 0xDB0FEAD3, 0x49F1C09B, 0x075372C9, 0x80991B7B,
    0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B, 0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4,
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
    return P == 1 ? 0 : RoundConstant[32 * (P - 2) + i];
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
