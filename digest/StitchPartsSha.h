// SHA-1 and SHA-256 on the x86 SHA extensions as kernels for the stitcher of
// StitchParts.h: one part per quad round. Only for files compiled with
// -msha -msse4.1 -mssse3; the run-time check in CpuFeatures decides whether
// their functions are called.
#pragma once

#if !defined(__SHA__) || !defined(__SSE4_1__) || !defined(__SSSE3__)
#error "StitchPartsSha.h needs -msha -msse4.1 -mssse3"
#endif

#include "digest/StitchParts.h"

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
        __m128i &eThis = e[G % 2];
        __m128i &eNext = e[(G + 1) % 2];
        __m128i &cur = msg[G % 4];
        __m128i &prev = msg[(G + 3) % 4];
        __m128i &next = msg[(G + 1) % 4];
        __m128i &afterNext = msg[(G + 2) % 4];
        if constexpr (G == 0)
            eThis = _mm_add_epi32(eThis, cur);
        else
            eThis = _mm_sha1nexte_epu32(eThis, cur);
        eNext = abcd;
        if constexpr (G >= 3 && G <= 18)
            next = _mm_sha1msg2_epu32(next, cur);
        abcd = _mm_sha1rnds4_epu32(abcd, eThis, G / 5);
        if constexpr (G >= 1 && G <= 16)
            prev = _mm_sha1msg1_epu32(prev, cur);
        if constexpr (G >= 2 && G <= 17)
            afterNext = _mm_xor_si128(afterNext, cur);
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

    static constexpr u32 K[64] = {
        0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
        0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
        0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
        0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
        0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
        0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
        0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
        0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
    };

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
        __m128i &cur = msg[G % 4];
        __m128i &prev = msg[(G + 3) % 4];
        __m128i &next = msg[(G + 1) % 4];
        const __m128i wk = _mm_add_epi32(cur, _mm_set_epi32(static_cast<int>(K[4 * G + 3]), static_cast<int>(K[4 * G + 2]),
                                                            static_cast<int>(K[4 * G + 1]), static_cast<int>(K[4 * G])));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
        if constexpr (G >= 3 && G <= 14) {
            next = _mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4));
            next = _mm_sha256msg2_epu32(next, cur);
        }
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
        if constexpr (G >= 1 && G <= 12)
            prev = _mm_sha256msg1_epu32(prev, cur);
        if constexpr (G == Parts - 1) {
            abef = _mm_add_epi32(abef, abefSaved);
            cdgh = _mm_add_epi32(cdgh, cdghSaved);
        }
    }
};

} // namespace
} // namespace stitch
