// The stitched kernels with SHA-1 and SHA-256 on the x86 SHA extensions.
//
// This file is compiled with -msha -msse4.1 -mssse3 and includes only
// headers whose functions have internal linkage, so that no instruction of
// these sets can reach code that runs on processors without them.
#include "digest/hash/sha_x86/ShaExtensions.h"
#include "digest/stitched/StitchParts.h"
#include "digest/stitched/sha_x86/StitchPartsSha.h"
#include "digest/stitched/StitchedKernels.h"

namespace stitched {

// SHA-1 with SHA-256: each quad round waits for the one before it, and the
// rounds of the other digest fill the gaps. Measured here: 0.72 ns per byte
// against 0.59 + 0.63 one after the other.
void compressSha1Sha256Ext(const Chains &chains, const unsigned char *blocks, std::size_t count)
{
    stitch::compressTogether<stitch::Sha1ExtKernel, stitch::Sha256ExtKernel>(blocks, count, chains.sha1,
                                                                             chains.sha256);
    shaext::clearVectorRegisters();
}

// MD5 and Tiger on the integer units, SHA-1 and SHA-256 on the vector units:
// four dependency chains side by side. Measured here: 1.96 ns per byte
// against 1.80 for MD5 with Tiger alone and 0.72 for the SHA pair.
void compressMd5TigerSha1Sha256Ext(const Chains &chains, const unsigned char *blocks, std::size_t count)
{
    stitch::compressTogether<stitch::Md5Kernel, stitch::TigerKernel, stitch::Sha1ExtKernel, stitch::Sha256ExtKernel>(
        blocks, count, chains.md5, chains.tiger, chains.sha1, chains.sha256);
    shaext::clearVectorRegisters();
}

// HAVAL with SHA-1, and MD5 and Tiger with SHA-256: the five digests split
// over two lanes. HAVAL alone leaves the vector units idle, and the
// four-digest kernel beside it made the other lane the slow one. Measured
// here: 1.83 ns per byte against 1.55 + 0.52 one after the other, and 1.61
// against 1.53 + 0.58.
void compressHavalSha1Ext(const Chains &chains, const unsigned char *blocks, std::size_t count)
{
    stitch::compressTogether<stitch::HavalKernel, stitch::Sha1ExtKernel>(blocks, count, chains.haval, chains.sha1);
    shaext::clearVectorRegisters();
}

void compressMd5TigerSha256Ext(const Chains &chains, const unsigned char *blocks, std::size_t count)
{
    stitch::compressTogether<stitch::Md5Kernel, stitch::TigerKernel, stitch::Sha256ExtKernel>(
        blocks, count, chains.md5, chains.tiger, chains.sha256);
    shaext::clearVectorRegisters();
}

} // namespace stitched
