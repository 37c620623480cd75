// The stitched kernels on the integer units, and the table of all kernels.
#include "digest/stitched/StitchedKernels.h"

#include "digest/hash/DGhash.h"
#include "digest/stitched/StitchParts.h"

#include <iterator>

namespace stitched {

#ifdef BELEGWERK_SHA_X86
// From StitchedKernels_x86.cpp, compiled for the SHA extensions.
void compressSha1Sha256Ext(const Chains &chains, const unsigned char *blocks, std::size_t count);
void compressMd5TigerSha1Sha256Ext(const Chains &chains, const unsigned char *blocks, std::size_t count);
void compressHavalSha1Ext(const Chains &chains, const unsigned char *blocks, std::size_t count);
void compressMd5TigerSha256Ext(const Chains &chains, const unsigned char *blocks, std::size_t count);
#endif

namespace {

// Overwrites the stack below the caller's frame, where a kernel just kept
// words derived from the message: the compiler places them there when the
// registers run out, and no later call need overwrite them.
[[gnu::noinline]] void clearKernelStack()
{
    unsigned char area[2048];
    secureZero(area, sizeof area);
}

void compressMd5Tiger(const Chains &chains, const unsigned char *blocks, std::size_t count)
{
    stitch::compressTogether<stitch::Md5Kernel, stitch::TigerKernel>(blocks, count, chains.md5, chains.tiger);
}

// MD5 with Tiger: both wait on one dependency chain each (MD5 on its adds and
// rotations, Tiger on its table lookups), and together they fill the integer
// units of a core. Measured here: 1.80 ns per byte against 1.41 + 1.52 one
// after the other.
const Kernel Table[] = {
    {Md5 | Tiger, 64, false, &compressMd5Tiger},
#ifdef BELEGWERK_SHA_X86
    {Sha1 | Sha256, 64, true, &compressSha1Sha256Ext},
    {Md5 | Sha1 | Sha256 | Tiger, 64, true, &compressMd5TigerSha1Sha256Ext},
    {Haval | Sha1, 128, true, &compressHavalSha1Ext},
    {Md5 | Sha256 | Tiger, 64, true, &compressMd5TigerSha256Ext},
#endif
};

} // namespace

const Kernel *kernelFor(unsigned digests, bool shaExtensions)
{
    for (const Kernel &k : Table)
        if (k.digests == digests && (shaExtensions || !k.shaExtensions))
            return &k;
    return nullptr;
}

void compress(const Kernel &kernel, const Chains &chains, const unsigned char *blocks, std::size_t count)
{
    kernel.run(chains, blocks, count);
    clearKernelStack();
}

const Kernel *allKernels(std::size_t *count)
{
    *count = std::size(Table);
    return Table;
}

} // namespace stitched
