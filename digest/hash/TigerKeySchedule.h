// Tiger's key schedule, shared by the family's compression and the stitched
// kernel. It has internal linkage and calls nothing: the files that include
// it are compiled with different instruction-set flags, and each keeps its
// own copy.
#pragma once

#include <cstdint>

namespace tiger {
namespace {

// Mixes the eight message words between passes.
[[gnu::always_inline]] inline void keySchedule(std::uint64_t (&x)[8])
{
    x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5ULL;
    x[1] ^= x[0];
    x[2] += x[1];
    x[3] -= x[2] ^ (~x[1] << 19);
    x[4] ^= x[3];
    x[5] += x[4];
    x[6] -= x[5] ^ (~x[4] >> 23);
    x[7] ^= x[6];
    x[0] += x[7];
    x[1] -= x[0] ^ (~x[7] << 19);
    x[2] ^= x[1];
    x[3] += x[2];
    x[4] -= x[3] ^ (~x[2] >> 23);
    x[5] ^= x[4];
    x[6] += x[5];
    x[7] -= x[6] ^ 0x0123456789ABCDEFULL;
}

} // namespace
} // namespace tiger
