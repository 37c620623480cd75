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

#include "digest/hash/DGhavalConstants.h"
#include "digest/hash/DGmd5Constants.h"
#include "digest/hash/DGtigerSboxes.h"
#include "digest/hash/TigerKeySchedule.h"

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

    // Step S: a = b + ((a + f(b, c, d) + X[k] + md5::T[S]) <<< s), the roles of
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
        const u32 early = a + loadLe32(m + 4 * Word[S]) + md5::T[S];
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
            tiger::keySchedule(x);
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
    // Passes 2 to 5 add the round constants; pass 1 adds nothing.
    static constexpr u32 constantOf(int step) { return step < 32 ? 0 : haval::RoundConstant[step - 32]; }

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
        x7 = rotr32(fx, 7) + (rotr32(x7, 11) + loadLe32(m + 4 * Word[S]) + std::integral_constant<u32, constantOf(S)>::value);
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
