// SHA-1 and SHA-256 on the x86 SHA extensions as kernels for the stitcher of
// StitchParts.h: one part per quad round. Only for files compiled with
// -msha -msse4.1 -mssse3; the run-time check in CpuFeatures decides whether
// their functions are called.
#pragma once

#if !defined(__SHA__) || !defined(__SSE4_1__) || !defined(__SSSE3__)
#error "StitchPartsSha.h needs -msha -msse4.1 -mssse3"
#endif

#include "digest/hash/sha_x86/ShaQuadRounds.h"
#include "digest/stitched/StitchParts.h"

#include <immintrin.h>

namespace stitch {
namespace {

// SHA-1 (FIPS 180-4, 6.1.2): 20 quad rounds on 64-byte blocks. abcd holds
// a, b, c, d (a in the highest lane); e[0] and e[1] take turns holding e for
// the next four rounds; msg[] holds four groups of four schedule words.
struct Sha1ExtKernel
{
    static constexpr std::size_t BlockSize = 64;
    static constexpr int Parts = 20;

    u32 *h;
    __m128i abcd, abcdSaved, eSaved;
    __m128i e[2];
    __m128i msg[4];

    STITCH_INLINE void begin(u32 *state)
    {
        h = state;
        abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
        e[0] = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
        e[1] = _mm_setzero_si128();
    }
    STITCH_INLINE void end()
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(h), _mm_shuffle_epi32(abcd, 0x1B));
        h[4] = static_cast<u32>(_mm_extract_epi32(e[0], 3));
    }

    // Quad round G: rounds 4G to 4G+3 with sha1rnds4; the schedule grows by
    // sha1msg1, an XOR and sha1msg2, the four message registers reused
    // cyclically.
    template <int G>
    STITCH_INLINE void part(const unsigned char *block)
    {
        if constexpr (G == 0) {
            abcdSaved = abcd;
            eSaved = e[0];
            // Four big-endian words per register, the first in the highest lane.
            const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
            for (int i = 0; i < 4; ++i)
                msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block) + i), byteSwap);
        }
        shaext::sha1QuadRound<G>(abcd, e[G % 2], e[(G + 1) % 2], msg[G % 4], msg[(G + 3) % 4], msg[(G + 1) % 4],
                                 msg[(G + 2) % 4]);
        if constexpr (G == Parts - 1) {
            // e[0] holds the a that entered round 76; sha1nexte turns it
            // into e and adds the saved e.
            e[0] = _mm_sha1nexte_epu32(e[0], eSaved);
            abcd = _mm_add_epi32(abcd, abcdSaved);
        }
    }
};

// SHA-256 (FIPS 180-4, 6.2.2): 16 quad rounds on 64-byte blocks, in the
// abef/cdgh layout that sha256rnds2 wants.
struct Sha256ExtKernel
{
    static constexpr std::size_t BlockSize = 64;
    static constexpr int Parts = 16;

    u32 *h;
    __m128i abef, cdgh, abefSaved, cdghSaved;
    __m128i msg[4];

    STITCH_INLINE void begin(u32 *state)
    {
        h = state;
        const __m128 abcd = _mm_loadu_ps(reinterpret_cast<const float *>(state));
        const __m128 efgh = _mm_loadu_ps(reinterpret_cast<const float *>(state + 4));
        abef = _mm_castps_si128(_mm_shuffle_ps(efgh, abcd, 0x11)); // lanes F, E, B, A
        cdgh = _mm_castps_si128(_mm_shuffle_ps(efgh, abcd, 0xBB)); // lanes H, G, D, C
    }
    STITCH_INLINE void end()
    {
        const __m128 abefLanes = _mm_castsi128_ps(abef);
        const __m128 cdghLanes = _mm_castsi128_ps(cdgh);
        _mm_storeu_ps(reinterpret_cast<float *>(h), _mm_shuffle_ps(abefLanes, cdghLanes, 0xBB));
        _mm_storeu_ps(reinterpret_cast<float *>(h + 4), _mm_shuffle_ps(abefLanes, cdghLanes, 0x11));
    }

    // Quad round G: K added to four schedule words, two double rounds with
    // sha256rnds2; the schedule grows by sha256msg1, the word-shifted add of
    // W[t-7] and sha256msg2.
    template <int G>
    STITCH_INLINE void part(const unsigned char *block)
    {
        if constexpr (G == 0) {
            abefSaved = abef;
            cdghSaved = cdgh;
            // Four big-endian words per register, the first in the lowest lane.
            const __m128i byteSwap = _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);
            for (int i = 0; i < 4; ++i)
                msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block) + i), byteSwap);
        }
        shaext::sha256QuadRound<G>(abef, cdgh, msg[G % 4], msg[(G + 3) % 4], msg[(G + 1) % 4]);
        if constexpr (G == Parts - 1) {
            abef = _mm_add_epi32(abef, abefSaved);
            cdgh = _mm_add_epi32(cdgh, cdghSaved);
        }
    }
};

} // namespace
} // namespace stitch
