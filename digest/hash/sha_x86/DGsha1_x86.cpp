// SHA-1 compression (FIPS 180-4, 6.1.2) on the x86 SHA extensions.
//
// This file is compiled with -msha -msse4.1 -mssse3, so it includes nothing
// that defines inline functions with external linkage: an inline function
// compiled here could carry these instructions into code that runs on
// processors without them. The quad rounds (ShaQuadRounds.h) have internal
// linkage.
//
// Register layout: abcd holds the working variables a, b, c, d (a in the
// highest lane); e0 and e1 take turns holding e for the next four rounds in
// their highest lane. Each quad round runs four rounds with sha1rnds4, adds
// e through sha1nexte and extends the message schedule four words at a time
// with sha1msg1, a plain XOR and sha1msg2.
#include "digest/hash/sha_x86/ShaExtensions.h"
#include "digest/hash/sha_x86/ShaQuadRounds.h"

#include <immintrin.h>


namespace shaext {

void sha1Compress(std::uint32_t state[5], const unsigned char *blocks, std::size_t nblocks)
{
    // Byte shuffle that turns sixteen message bytes into four big-endian
    // words, the first word in the highest lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);

    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1 = _mm_setzero_si128();

    for (; nblocks > 0; --nblocks, blocks += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i e0Saved = e0;

        const auto *in = reinterpret_cast<const __m128i *>(blocks);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), byteSwap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byteSwap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byteSwap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byteSwap);

        sha1QuadRound<0>(abcd, e0, e1, m0, m3, m1, m2);
        sha1QuadRound<1>(abcd, e1, e0, m1, m0, m2, m3);
        sha1QuadRound<2>(abcd, e0, e1, m2, m1, m3, m0);
        sha1QuadRound<3>(abcd, e1, e0, m3, m2, m0, m1);
        sha1QuadRound<4>(abcd, e0, e1, m0, m3, m1, m2);
        sha1QuadRound<5>(abcd, e1, e0, m1, m0, m2, m3);
        sha1QuadRound<6>(abcd, e0, e1, m2, m1, m3, m0);
        sha1QuadRound<7>(abcd, e1, e0, m3, m2, m0, m1);
        sha1QuadRound<8>(abcd, e0, e1, m0, m3, m1, m2);
        sha1QuadRound<9>(abcd, e1, e0, m1, m0, m2, m3);
        sha1QuadRound<10>(abcd, e0, e1, m2, m1, m3, m0);
        sha1QuadRound<11>(abcd, e1, e0, m3, m2, m0, m1);
        sha1QuadRound<12>(abcd, e0, e1, m0, m3, m1, m2);
        sha1QuadRound<13>(abcd, e1, e0, m1, m0, m2, m3);
        sha1QuadRound<14>(abcd, e0, e1, m2, m1, m3, m0);
        sha1QuadRound<15>(abcd, e1, e0, m3, m2, m0, m1);
        sha1QuadRound<16>(abcd, e0, e1, m0, m3, m1, m2);
        sha1QuadRound<17>(abcd, e1, e0, m1, m0, m2, m3);
        sha1QuadRound<18>(abcd, e0, e1, m2, m1, m3, m0);
        sha1QuadRound<19>(abcd, e1, e0, m3, m2, m0, m1);

        // H(i) = H(i-1) + working variables. e0 holds the a that entered
        // round 76; four rounds on it is e, ROTL^30 of it, which sha1nexte
        // forms while adding H4.
        e0 = _mm_sha1nexte_epu32(e0, e0Saved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));

    clearVectorRegisters(); // the message schedule lived there only
}

} // namespace shaext
