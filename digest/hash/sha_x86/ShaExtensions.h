// SHA-1 and SHA-256 compression with the x86 SHA extensions. Built only for
// x86 processors (BELEGWERK_SHA_X86) from DGsha1_x86.cpp and DGsha256_x86.cpp,
// which alone are compiled with the instruction-set flags; call only when
// cpu::useShaExtensions() answers true.
#pragma once

#include <cstddef>
#include <cstdint>

namespace shaext {

// Compresses nblocks consecutive 64-byte blocks into state (H0..H4).
void sha1Compress(std::uint32_t state[5], const unsigned char *blocks, std::size_t nblocks);

// Compresses nblocks consecutive 64-byte blocks into state (H0..H7).
void sha256Compress(std::uint32_t state[8], const unsigned char *blocks, std::size_t nblocks);

#if defined(__x86_64__) || defined(__i386__)
// Sets the vector registers xmm0 to xmm7 (to xmm15 on x86-64) to zero, so
// that no message schedule words stay behind in them. Internal linkage and
// plain SSE2, so every file may include it whatever its instruction-set flags.
static inline void clearVectorRegisters()
{
    asm volatile("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
                 "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
#ifdef __x86_64__
                 "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
                 "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15\n\t"
#endif
                 :
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#ifdef __x86_64__
                 , "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15"
#endif
    );
}
#endif

} // namespace shaext
