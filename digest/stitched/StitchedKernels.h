// Stitched kernels: one routine that advances several of the five digests
// over the same whole blocks, their instructions interleaved so that the
// processor works on all of their dependency chains at once (see
// StitchParts.h). Only the combinations that proved faster than their
// members one after the other on the measuring machine are built; LanePlan
// decides where they run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stitched {

// The five digests as bits of a set.
enum Digest : unsigned {
    Md5 = 1u << 0,
    Sha1 = 1u << 1,
    Sha256 = 1u << 2,
    Tiger = 1u << 3,
    Haval = 1u << 4,
};
constexpr unsigned AllDigests = Md5 | Sha1 | Sha256 | Tiger | Haval;
constexpr int DigestCount = 5;

// The chaining values a kernel advances, in the forms the compressions keep
// them; those of digests outside the kernel's set are not touched.
struct Chains
{
    std::uint32_t *md5 = nullptr;    // A, B, C, D
    std::uint32_t *sha1 = nullptr;   // H0 to H4
    std::uint32_t *sha256 = nullptr; // H0 to H7
    std::uint64_t *tiger = nullptr;  // a, b, c
    std::uint32_t *haval = nullptr;  // the eight words
};

struct Kernel
{
    unsigned digests;      // the set it advances
    std::size_t blockSize; // bytes per superblock: the largest block size of the set
    bool shaExtensions;    // runs on the x86 SHA extensions only
    void (*run)(const Chains &chains, const unsigned char *blocks, std::size_t count);
};

// Compresses count consecutive superblocks of kernel.blockSize bytes into the
// chains, and leaves no message words behind in registers or on the stack.
void compress(const Kernel &kernel, const Chains &chains, const unsigned char *blocks, std::size_t count);

// The stitched kernel for exactly this set of digests on one code path (with
// the SHA extensions only when cpu::useShaExtensions() allows them), or
// nullptr when there is none.
const Kernel *kernelFor(unsigned digests, bool shaExtensions);

// Every stitched kernel built into the program, whatever the processor.
const Kernel *allKernels(std::size_t *count);

} // namespace stitched
