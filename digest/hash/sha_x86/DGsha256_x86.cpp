// SHA-256 compression (FIPS 180-4, 6.2.2) on the x86 SHA extensions.
//
// This file is compiled with -msha -msse4.1 -mssse3, so it includes nothing
// that defines inline functions with external linkage: an inline function
// compiled here could carry these instructions into code that runs on
// processors without them. The quad rounds (ShaQuadRounds.h) have internal
// linkage.
//
// Register layout, as sha256rnds2 wants it: abef holds the working variables
// a, b, e, f and cdgh holds c, d, g, h (first named in the highest lane).
// Each quad round adds K[t] to four schedule words and runs two double rounds
// with sha256rnds2; the schedule grows four words at a time with sha256msg1,
// a word-shifted add (W[t-7]) and sha256msg2.
#include "digest/hash/sha_x86/ShaExtensions.h"
#include "digest/hash/sha_x86/ShaQuadRounds.h"

#include <immintrin.h>


namespace shaext {

void sha256Compress(std::uint32_t state[8], const unsigned char *blocks, std::size_t nblocks)
{
    // Byte shuffle that turns sixteen message bytes into four big-endian
    // words, the first word in the lowest lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);

    // From H0..H7 in memory order to the abef/cdgh layout: one lane shuffle
    // each (shufps picks two lanes from either operand). The state passes
    // through memory between blocks, so this conversion lies on the chain
    // from one block to the next and is kept as short as possible.
    const __m128 abcd = _mm_loadu_ps(reinterpret_cast<const float *>(state));
    const __m128 efgh = _mm_loadu_ps(reinterpret_cast<const float *>(state + 4));
    __m128i abef = _mm_castps_si128(_mm_shuffle_ps(efgh, abcd, 0x11)); // lanes F, E, B, A
    __m128i cdgh = _mm_castps_si128(_mm_shuffle_ps(efgh, abcd, 0xBB)); // lanes H, G, D, C

    for (; nblocks > 0; --nblocks, blocks += 64) {
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;

        const auto *in = reinterpret_cast<const __m128i *>(blocks);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byteSwap);

        sha256QuadRound<0>(abef, cdgh, m0, m3, m1);
        sha256QuadRound<1>(abef, cdgh, m1, m0, m2);
        sha256QuadRound<2>(abef, cdgh, m2, m1, m3);
        sha256QuadRound<3>(abef, cdgh, m3, m2, m0);
        sha256QuadRound<4>(abef, cdgh, m0, m3, m1);
        sha256QuadRound<5>(abef, cdgh, m1, m0, m2);
        sha256QuadRound<6>(abef, cdgh, m2, m1, m3);
        sha256QuadRound<7>(abef, cdgh, m3, m2, m0);
        sha256QuadRound<8>(abef, cdgh, m0, m3, m1);
        sha256QuadRound<9>(abef, cdgh, m1, m0, m2);
        sha256QuadRound<10>(abef, cdgh, m2, m1, m3);
        sha256QuadRound<11>(abef, cdgh, m3, m2, m0);
        sha256QuadRound<12>(abef, cdgh, m0, m3, m1);
        sha256QuadRound<13>(abef, cdgh, m1, m0, m2);
        sha256QuadRound<14>(abef, cdgh, m2, m1, m3);
        sha256QuadRound<15>(abef, cdgh, m3, m2, m0);

        // H(i) = H(i-1) + working variables.
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    // Back from abef/cdgh to H0..H7 in memory order.
    const __m128 abefLanes = _mm_castsi128_ps(abef);
    const __m128 cdghLanes = _mm_castsi128_ps(cdgh);
    _mm_storeu_ps(reinterpret_cast<float *>(state), _mm_shuffle_ps(abefLanes, cdghLanes, 0xBB));
    _mm_storeu_ps(reinterpret_cast<float *>(state + 4), _mm_shuffle_ps(abefLanes, cdghLanes, 0x11));

    clearVectorRegisters(); // the message schedule lived there only
}

} // namespace shaext
