// The quad rounds of SHA-1 and SHA-256 on the x86 SHA extensions, shared by
// the single compressions (DGsha1_x86.cpp, DGsha256_x86.cpp) and the
// stitched kernels (StitchPartsSha.h). Only for files compiled with -msha
// -msse4.1 -mssse3; everything here has internal linkage, so no copy of it
// reaches code that runs on processors without these instructions.
#pragma once

#if !defined(__SHA__) || !defined(__SSE4_1__) || !defined(__SSSE3__)
#error "ShaQuadRounds.h needs -msha -msse4.1 -mssse3"
#endif

#include "digest/hash/DGsha256Constants.h"

#include <immintrin.h>

namespace shaext {
namespace {

// SHA-1: abcd holds a, b, c, d (a in the highest lane); e takes turns in two
// registers, its value in the highest lane.
// Quad round G (rounds 4G to 4G+3). The four message registers are reused
// cyclically: cur holds W[4G..4G+3]; prev held group G-1 and becomes the
// start of group G+3; next and afterNext are groups G+1 and G+2 in the
// making. eThis receives e for these rounds; eNext is left holding a, from
// which the next quad round's e follows.
template <int G>
[[gnu::always_inline]] inline void sha1QuadRound(__m128i &abcd, __m128i &eThis, __m128i &eNext, __m128i &cur,
                                             __m128i &prev, __m128i &next, __m128i &afterNext)
{
    if constexpr (G == 0)
        eThis = _mm_add_epi32(eThis, cur);
    else
        eThis = _mm_sha1nexte_epu32(eThis, cur);
    eNext = abcd;
    if constexpr (G >= 3 && G <= 18)
        next = _mm_sha1msg2_epu32(next, cur); // completes W of group G+1
    abcd = _mm_sha1rnds4_epu32(abcd, eThis, G / 5);
    if constexpr (G >= 1 && G <= 16)
        prev = _mm_sha1msg1_epu32(prev, cur); // starts W of group G+3
    if constexpr (G >= 2 && G <= 17)
        afterNext = _mm_xor_si128(afterNext, cur); // continues W of group G+2
}

// SHA-256: abef holds a, b, e, f and cdgh holds c, d, g, h (first named in
// the highest lane), as sha256rnds2 wants them.
// Quad round G (rounds 4G to 4G+3). The four message registers are reused
// cyclically: cur holds W[4G..4G+3]; prev held group G-1 and becomes the
// start of group G+3; next is group G+1 in the making.
template <int G>
[[gnu::always_inline]] inline void sha256QuadRound(__m128i &abef, __m128i &cdgh, __m128i &cur, __m128i &prev,
                                             __m128i &next)
{
    const __m128i wk = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i *>(sha256::K + 4 * G)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk); // rounds 4G, 4G+1
    if constexpr (G >= 3 && G <= 14) {
        // W of group G+1: the msg1 part plus W[t-7], then the sigma1 part.
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4));
        next = _mm_sha256msg2_epu32(next, cur);
    }
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E)); // rounds 4G+2, 4G+3
    if constexpr (G >= 1 && G <= 12)
        prev = _mm_sha256msg1_epu32(prev, cur); // starts W of group G+3
}

} // namespace
} // namespace shaext
