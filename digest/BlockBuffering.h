// The message buffering that the block-oriented members of the hash family
// share: a 64-bit bit count kept as two 32-bit halves, and the filling of
// BlockBuffer with a compression as soon as it is full.
#pragma once

#include <cstdint>
#include <cstring>

namespace blockbuffering {

// Adds 8 * byteCount to the bit count high:low, carrying out of the low word
// into the high word (arithmetic modulo 2^64).
inline void addBitCount(std::uint32_t &high, std::uint32_t &low, std::uint32_t byteCount)
{
    const std::uint64_t bits = std::uint64_t(byteCount) << 3;
    const std::uint32_t newLow = low + static_cast<std::uint32_t>(bits);
    high += static_cast<std::uint32_t>(bits >> 32) + (newLow < low ? 1u : 0u);
    low = newLow;
}

// Copies count bytes from in into block at position fill. Whenever the block
// becomes full it runs compressBlock, which compresses the block, sets fill
// to 0 and clears the block. Whole blocks that start while block is empty go
// to compressBlocks(in, n) straight from the caller's buffer instead: the
// result is the same, the copy is saved, and the message bytes leave no
// second copy behind. On return fill is below BlockSize and holds the number
// of bytes waiting in block.
template <std::uint32_t BlockSize, class CompressBlock, class CompressBlocks>
inline void absorb(unsigned char (&block)[BlockSize], std::uint32_t &fill, const unsigned char *in,
                   std::uint32_t count, CompressBlock compressBlock, CompressBlocks compressBlocks)
{
    while (count > 0) {
        if (fill == 0 && count >= BlockSize) {
            const std::uint32_t whole = count / BlockSize;
            compressBlocks(in, whole);
            in += std::size_t(whole) * BlockSize;
            count -= whole * BlockSize;
            continue;
        }
        const std::uint32_t free = BlockSize - fill;
        if (count < free) {
            std::memcpy(block + fill, in, count);
            fill += count;
            return;
        }
        if (free == BlockSize)
            std::memcpy(block, in, BlockSize); // fixed size: a few vector moves
        else
            std::memcpy(block + fill, in, free);
        in += free;
        count -= free;
        compressBlock();
    }
}

} // namespace blockbuffering
