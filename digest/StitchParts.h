// The block compressions of MD5, Tiger and HAVAL cut into parts (one step or
// round each), and a stitcher that runs the parts of several digests over
// the same bytes in one interleaved sequence.
//
// One digest's compression is a single dependency chain: each step waits for
// the one before it, and most of the processor's execution units stay idle
// meanwhile. The parts of two digests do not depend on each other, so when
// they alternate in the instruction stream the processor works on both
// chains at once.
//
// Everything here has internal linkage and uses no library inline function:
// the files that include it are compiled with different instruction-set
// flags, and a function shared between them could carry instructions from
// one into the other.
#pragma once

#include "digest/DGtigerSboxes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#define STITCH_INLINE __attribute__((always_inline)) inline

namespace stitch {
namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

STITCH_INLINE u32 rotl32(u32 x, int s)
{
    return (x << s) | (x >> (32 - s));
}

STITCH_INLINE u32 rotr32(u32 x, int s)
{
    return (x >> s) | (x << (32 - s));
}

STITCH_INLINE u32 loadLe32(const unsigned char *p)
{
    u32 v;
    __builtin_memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

STITCH_INLINE u64 loadLe64(const unsigned char *p)
{
    u64 v;
    __builtin_memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// Kernels. Each one holds one digest's chaining value in registers from
// begin() to end() and compresses one block in Parts parts: part<0> takes
// the block's words, part<Parts - 1> adds the result into the chaining value.

// MD5 (RFC 1321): 64 steps on 64-byte blocks.
struct Md5Kernel
{
    static constexpr std::size_t BlockSize = 64;
    static constexpr int Parts = 64;

    static constexpr u32 T[64] = {
        0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
        0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
        0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
        0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
        0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
        0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
        0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
        0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
    };
    static constexpr unsigned char Word[64] = {
        0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, //
        1, 6, 11, 0,  5,  10, 15, 4,  9,  14, 3,  8,  13, 2,  7,  12, //
        5, 8, 11, 14, 1,  4,  7,  10, 13, 0,  3,  6,  9,  12, 15, 2,  //
        0, 7, 14, 5,  12, 3,  10, 1,  8,  15, 6,  13, 4,  11, 2,  9,
    };
    static constexpr unsigned char Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

    u32 *h;
    u32 chain[4];
    u32 v[4];
    const unsigned char *m;

    STITCH_INLINE void begin(u32 *state)
    {
        h = state;
        for (int i = 0; i < 4; ++i)
            chain[i] = state[i];
    }
    STITCH_INLINE void end()
    {
        for (int i = 0; i < 4; ++i)
            h[i] = chain[i];
    }

    // Step S: a = b + ((a + f(b, c, d) + X[k] + T[S]) <<< s), the roles of
    // the four words rotating by one each step. Only b comes from the step
    // before; the rest of the sum is formed while it is still running.
    template <int S>
    STITCH_INLINE void part(const unsigned char *block)
    {
        if constexpr (S == 0) {
            m = block;
            for (int i = 0; i < 4; ++i)
                v[i] = chain[i];
        }
        u32 &a = v[(64 - S) % 4];
        const u32 b = v[(65 - S) % 4];
        const u32 c = v[(66 - S) % 4];
        const u32 d = v[(67 - S) % 4];
        const u32 early = a + loadLe32(m + 4 * Word[S]) + T[S];
        u32 sum;
        if constexpr (S < 16)
            sum = early + (((c ^ d) & b) ^ d); // F
        else if constexpr (S < 32)
            sum = (early + (c & ~d)) + (b & d); // G: the two terms share no bit
        else if constexpr (S < 48)
            sum = early + ((c ^ d) ^ b); // H
        else
            sum = early + ((b | ~d) ^ c); // I
        a = rotl32(sum, Shift[S / 16][S % 4]) + b;
        if constexpr (S == Parts - 1)
            for (int i = 0; i < 4; ++i)
                chain[i] += v[i];
    }
};

// Tiger: three passes of eight rounds with a key schedule between them, on
// 64-byte blocks; parts are the 24 rounds and the two key schedules.
struct TigerKernel
{
    static constexpr std::size_t BlockSize = 64;
    static constexpr int Parts = 26;

    u64 *h;
    u64 chain[3];
    u64 v[3];
    u64 x[8];

    STITCH_INLINE void begin(u64 *state)
    {
        h = state;
        for (int i = 0; i < 3; ++i)
            chain[i] = state[i];
    }
    STITCH_INLINE void end()
    {
        for (int i = 0; i < 3; ++i)
            h[i] = chain[i];
    }

    template <int K>
    static STITCH_INLINE unsigned byteOf(u64 v)
    {
        return static_cast<unsigned>(v >> (8 * K)) & 0xFF;
    }

    template <int M>
    static STITCH_INLINE void round(u64 &p, u64 &q, u64 &r, u64 w)
    {
        const u64 *const t1 = tiger::Sboxes[0];
        const u64 *const t2 = tiger::Sboxes[1];
        const u64 *const t3 = tiger::Sboxes[2];
        const u64 *const t4 = tiger::Sboxes[3];
        r ^= w;
        u64 low = t1[byteOf<0>(r)] ^ t2[byteOf<2>(r)];
        u64 high = t3[byteOf<4>(r)] ^ t4[byteOf<6>(r)];
        // Keeps the two halves of the tree apart, so that the compiler does
        // not chain the four lookups one after another.
        __asm__("" : "+r"(low));
        __asm__("" : "+r"(high));
        p -= low ^ high;
        q += t4[byteOf<1>(r)] ^ t3[byteOf<3>(r)] ^ t2[byteOf<5>(r)] ^ t1[byteOf<7>(r)];
        q *= M;
    }

    STITCH_INLINE void keySchedule()
    {
        x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5ULL;
        x[1] ^= x[0];
        x[2] += x[1];
        x[3] -= x[2] ^ (~x[1] << 19);
        x[4] ^= x[3];
        x[5] += x[4];
        x[6] -= x[5] ^ (~x[4] >> 23);
        x[7] ^= x[6];
        x[0] += x[7];
        x[1] -= x[0] ^ (~x[7] << 19);
        x[2] ^= x[1];
        x[3] += x[2];
        x[4] -= x[3] ^ (~x[2] >> 23);
        x[5] ^= x[4];
        x[6] += x[5];
        x[7] -= x[6] ^ 0x0123456789ABCDEFULL;
    }

    template <int S>
    STITCH_INLINE void part(const unsigned char *block)
    {
        if constexpr (S == 0) {
            for (int i = 0; i < 8; ++i)
                x[i] = loadLe64(block + 8 * i);
            for (int i = 0; i < 3; ++i)
                v[i] = chain[i];
        }
        if constexpr (S == 8 || S == 17) {
            keySchedule();
        } else {
            constexpr int pass = S / 9;
            constexpr int i = S % 9;
            constexpr int multiplier = pass == 0 ? 5 : pass == 1 ? 7 : 9;
            // The passes start on (a, b, c), (c, a, b) and (b, c, a).
            constexpr int first = pass == 0 ? 0 : pass == 1 ? 2 : 1;
            round<multiplier>(v[(first + i) % 3], v[(first + i + 1) % 3], v[(first + i + 2) % 3], x[i]);
        }
        if constexpr (S == Parts - 1) {
            chain[0] ^= v[0];
            chain[1] = v[1] - chain[1];
            chain[2] += v[2];
        }
    }
};

// HAVAL-256 with five passes: 160 steps on 128-byte blocks.
struct HavalKernel
{
    static constexpr std::size_t BlockSize = 128;
    static constexpr int Parts = 160;

    static constexpr unsigned char Word[160] = {
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
        5,  14, 26, 18, 11, 28, 7,  16, 0,  23, 20, 22, 1,  10, 4,  8,  30, 3,  21, 9,  17, 24, 29, 6,  19, 12, 15, 13, 2,  25, 31, 27,
        19, 9,  4,  20, 28, 17, 8,  22, 29, 14, 25, 12, 24, 30, 16, 26, 31, 15, 7,  3,  1,  0,  18, 27, 13, 6,  21, 10, 23, 11, 5,  2,
        24, 4,  0,  14, 2,  7,  28, 23, 26, 6,  30, 20, 18, 25, 19, 3,  22, 11, 31, 21, 8,  27, 12, 9,  1,  29, 5,  15, 17, 10, 16, 13,
        27, 3,  21, 26, 17, 11, 20, 29, 19, 0,  12, 7,  13, 8,  31, 10, 5,  9,  14, 30, 18, 6,  28, 24, 2,  23, 16, 22, 4,  1,  25, 15,
    };
    // Passes 2 to 5 add the next 128 words of the fractional part of pi;
    // pass 1 adds nothing.
    static constexpr u32 Constant[160] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
        0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
        0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
        0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658, 0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5,
        0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
        0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
        0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
        0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6, 0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C,
        0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF, 0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991,
        0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1, 0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5,
        0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004, 0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A,
        0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68, 0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4,
        0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176, 0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4,
        0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073, 0x401A449F, 0x56C16AA6, 0x4ED3AA62, 0x363F7706,
        0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248, 0xDB0FEAD3, 0x49F1C09B, 0x075372C9, 0x80991B7B,
        0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B, 0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4,
    };

    u32 *h;
    u32 chain[8];
    u32 t[8];
    const unsigned char *m;

    STITCH_INLINE void begin(u32 *state)
    {
        h = state;
        for (int i = 0; i < 8; ++i)
            chain[i] = state[i];
    }
    STITCH_INLINE void end()
    {
        for (int i = 0; i < 8; ++i)
            h[i] = chain[i];
    }

    // The Boolean function of pass P composed with its word permutation,
    // arranged as (x0 & A) ^ B: x0 is the word the step before produced.
    template <int P>
    static STITCH_INLINE u32 f(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0)
    {
        if constexpr (P == 1)
            return (x0 & x3) ^ ((x2 & (x6 ^ x1)) ^ x6 ^ (x5 & x4));
        else if constexpr (P == 2)
            return (x0 & ((x3 & x4) ^ x2)) ^ ((x3 & ((x4 ^ x5 ^ x6) ^ (x1 & x2))) ^ (x1 & (x4 ^ x2)) ^ x5);
        else if constexpr (P == 3)
            return (x0 & x1) ^ ((x4 & ((x1 & x3) ^ x2 ^ x5)) ^ (x3 & x6) ^ x5);
        else if constexpr (P == 4)
            return (x0 & ((x3 & x5) ^ (x2 & x4) ^ x1)) ^ ((x3 & ((x4 ^ x5 ^ x6) ^ (x1 | x2))) ^ (x2 & (x1 ^ x5)) ^ x6);
        else
            return (x0 & x3) ^ ((x1 & (x3 & x4 & x6)) ^ (((x4 ^ x1) & x5) ^ x1) ^ (x2 & x6));
    }

    // Step S: the word in the role x7 takes in the function of the seven
    // others, one message word and one constant; the roles move down by one
    // word each step.
    template <int S>
    STITCH_INLINE void part(const unsigned char *block)
    {
        if constexpr (S == 0) {
            m = block;
            for (int i = 0; i < 8; ++i)
                t[i] = chain[i];
        }
        constexpr int j = S % 8;
        u32 &x7 = t[(7 - j) & 7];
        const u32 fx = f<S / 32 + 1>(t[(6 - j) & 7], t[(5 - j) & 7], t[(4 - j) & 7], t[(3 - j) & 7], t[(2 - j) & 7],
                                     t[(1 - j) & 7], t[(8 - j) & 7]);
        x7 = rotr32(fx, 7) + (rotr32(x7, 11) + loadLe32(m + 4 * Word[S]) + Constant[S]);
        if constexpr (S == Parts - 1)
            for (int i = 0; i < 8; ++i)
                chain[i] += t[i];
    }
};

// Running several kernels over the same bytes. The superblock is the largest
// block size among them; a kernel with smaller blocks compresses several
// blocks per superblock. Part i of a kernel with n parts per superblock is
// placed at the fraction (i + 1/2) / n of the sequence, so every kernel
// advances evenly through it.

template <class... K>
struct Kernels;

template <>
struct Kernels<>
{
    static constexpr std::size_t BlockSize = 1;
    static constexpr int Count = 0;
};

template <class First, class... Rest>
struct Kernels<First, Rest...>
{
    First first;
    Kernels<Rest...> rest;

    static constexpr std::size_t BlockSize =
        First::BlockSize > Kernels<Rest...>::BlockSize ? First::BlockSize : Kernels<Rest...>::BlockSize;
    static constexpr int Count = 1 + sizeof...(Rest);

    template <int I>
    STITCH_INLINE auto &get()
    {
        if constexpr (I == 0)
            return first;
        else
            return rest.template get<I - 1>();
    }
};

template <class... K>
struct Schedule
{
    static constexpr std::size_t BlockSize = Kernels<K...>::BlockSize;
    static constexpr int PartsOf[] = {static_cast<int>(BlockSize / K::BlockSize) * K::Parts...};
    static constexpr int Total = (0 + ... + (static_cast<int>(BlockSize / K::BlockSize) * K::Parts));

    struct Item
    {
        int kernel;
        int part;
    };
    struct Order
    {
        Item items[Total];
    };

    static constexpr Order order = [] {
        Order o{};
        int next[sizeof...(K)] = {};
        for (int n = 0; n < Total; ++n) {
            // The kernel whose next part lies earliest: (2i + 1) / parts, smallest.
            int best = -1;
            for (int k = 0; k < static_cast<int>(sizeof...(K)); ++k) {
                if (next[k] == PartsOf[k])
                    continue;
                if (best < 0
                    || static_cast<long>(2 * next[k] + 1) * PartsOf[best]
                        < static_cast<long>(2 * next[best] + 1) * PartsOf[k])
                    best = k;
            }
            o.items[n] = {best, next[best]++};
        }
        return o;
    }();
};

template <class... K>
struct Stitch
{
    using S = Schedule<K...>;
    static constexpr std::size_t BlockSize = S::BlockSize;

    template <int N>
    static STITCH_INLINE void one(Kernels<K...> &ks, const unsigned char *superblock)
    {
        constexpr int k = S::order.items[N].kernel;
        constexpr int p = S::order.items[N].part;
        auto &kernel = ks.template get<k>();
        using Kernel = std::remove_reference_t<decltype(kernel)>;
        kernel.template part<p % Kernel::Parts>(superblock + (p / Kernel::Parts) * Kernel::BlockSize);
    }

    template <int... N>
    static STITCH_INLINE void all(Kernels<K...> &ks, const unsigned char *superblock,
                                  std::integer_sequence<int, N...>)
    {
        (one<N>(ks, superblock), ...);
    }

    static STITCH_INLINE void run(Kernels<K...> &ks, const unsigned char *superblocks, std::size_t count)
    {
        for (; count > 0; --count, superblocks += BlockSize)
            all(ks, superblocks, std::make_integer_sequence<int, S::Total>{});
    }
};

// Compresses count superblocks with the kernels K, each on the chaining
// value its state pointer names (in the order of K).
template <class... K, class... State>
STITCH_INLINE void compressTogether(const unsigned char *blocks, std::size_t count, State *...states)
{
    Kernels<K...> ks;
    [&]<int... N>(std::integer_sequence<int, N...>) {
        (ks.template get<N>().begin(states), ...);
    }(std::make_integer_sequence<int, sizeof...(K)>{});
    Stitch<K...>::run(ks, blocks, count);
    [&]<int... N>(std::integer_sequence<int, N...>) {
        (ks.template get<N>().end(), ...);
    }(std::make_integer_sequence<int, sizeof...(K)>{});
}

} // namespace
} // namespace stitch
