// What the members of the hash family do around their compression function,
// the same in each of them: count the message bits, fill BlockBuffer and
// compress it as soon as it is full, begin with the initial chaining value,
// end the message with a pad byte and its length, write the chaining value
// out as the digest, and wipe. Each class keeps its own fields and hands them
// in, with its compression function CompressBlocks(chain, blocks, n), which
// folds n consecutive whole blocks into the chaining value.
#pragma once

#include "digest/hash/ByteOrder.h"
#include "digest/hash/DGhash.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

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

// The same for a bit count kept in one 64-bit word.
inline void addBitCount(std::uint64_t &bits, std::uint32_t byteCount)
{
    bits += std::uint64_t(byteCount) << 3;
}

// CompressBlock of every member: folds the full block into the chaining
// value with the class's compression function, sets fill to 0 and clears
// the block.
template <class Word, std::size_t Words, std::uint32_t BlockSize>
inline void compressBuffer(Word (&chain)[Words], unsigned char (&block)[BlockSize], std::uint32_t &fill,
                           void (*compressBlocks)(Word (&)[Words], const unsigned char *, std::size_t))
{
    compressBlocks(chain, block, 1);
    fill = 0;
    secureZero(block, BlockSize);
}

// Copies count bytes from in into block at position fill. Whenever the block
// becomes full it runs compressBlock (the class's CompressBlock), which
// compresses the block, sets fill to 0 and clears the block. Whole blocks
// that start while block is empty go to compressBlocks(in, n) straight from
// the caller's buffer instead: the result is the same, the copy is saved,
// and the message bytes leave no second copy behind. On return fill is below
// BlockSize and holds the number of bytes waiting in block.
template <std::uint32_t BlockSize, class CompressBlock, class CompressBlocks>
inline void absorb(unsigned char (&block)[BlockSize], std::uint32_t &fill, const unsigned char *in,
                   std::uint32_t count, CompressBlock compressBlock, CompressBlocks compressBlocks)
{
    while (count > 0) {
        if (fill == 0 && count >= BlockSize) {
            const std::uint32_t whole = count / BlockSize;
            compressBlocks(in, std::size_t(whole));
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

// BeginHash after the class's own Wipe: the initial chaining value.
template <class Word, std::size_t Words>
inline void loadInitial(Word (&chain)[Words], const Word (&initial)[Words])
{
    std::memcpy(chain, initial, sizeof chain);
}

// How an algorithm ends its message: the byte written right behind it, the
// byte order of the length and of the digest words, and the fixed bytes
// that stand in front of the 64-bit length at the end of the last block
// (prefixSize of them, at most two).
struct Padding
{
    enum Order { BigEndian, LittleEndian };

    unsigned char padByte;
    Order order;
    std::size_t prefixSize = 0;
    unsigned char prefix[2] = {};
};

// A word in the given byte order, as the length and the digest words are
// written.
inline void storeWord(Padding::Order order, unsigned char *out, std::uint32_t word)
{
    order == Padding::BigEndian ? byteorder::storeBe32(out, word) : byteorder::storeLe32(out, word);
}

inline void storeWord(Padding::Order order, unsigned char *out, std::uint64_t word)
{
    order == Padding::BigEndian ? byteorder::storeBe64(out, word) : byteorder::storeLe64(out, word);
}

// FinishHash of every member, up to its Wipe: writes the pad byte at
// block[fill]; if the trailer (prefix and 64-bit bit count) no longer fits
// behind it, runs compressBlock (the class's CompressBlock) on that block
// first, so that the trailer goes into a fresh, all-zero block; writes the
// trailer into the last bytes of the block and compresses it; then writes
// the chaining words, first to last, to the digest. The bytes between pad
// byte and trailer are zero already: every compression and every Wipe clear
// the whole block.
template <class Word, std::size_t Words, std::uint32_t BlockSize, class CompressBlock>
inline void finish(const Padding &padding, const Word (&chain)[Words], unsigned char (&block)[BlockSize],
                   std::uint32_t fill, std::uint64_t bitCount, CompressBlock compressBlock, void *digest)
{
    const std::size_t trailer = padding.prefixSize + 8;
    block[fill] = padding.padByte;
    if (fill >= BlockSize - trailer)
        compressBlock();
    std::memcpy(block + BlockSize - trailer, padding.prefix, padding.prefixSize);
    storeWord(padding.order, block + BlockSize - 8, bitCount);
    compressBlock();

    auto *out = static_cast<unsigned char *>(digest);
    for (const Word word : chain) {
        storeWord(padding.order, out, word);
        out += sizeof word;
    }
}

// Wipe of every member: zeroes each of its state fields, whatever their
// type (the caller clears HashActive).
template <class... Fields>
inline void wipe(Fields &...fields)
{
    (secureZero(&fields, sizeof fields), ...);
}

// state() of every member: a copy of its working state (HashState).
template <class State, class Word, std::size_t Words, std::uint32_t BlockSize>
inline State copyState(bool active, const Word (&chain)[Words], const unsigned char (&block)[BlockSize],
                       std::uint32_t fill, std::uint64_t bits)
{
    State st;
    st.active = active;
    std::memcpy(st.chain, chain, sizeof chain);
    std::memcpy(st.buffer, block, sizeof block);
    st.fill = fill;
    st.bits = bits;
    return st;
}

// handBack of every member, but for the message length: takes a chaining
// value back from a stitched kernel; no bytes may be waiting in the block.
template <class Word, std::size_t Words>
inline void takeChainBack(Word (&chain)[Words], const Word (&from)[Words], std::uint32_t fill)
{
    if (fill != 0)
        throw std::logic_error("handBack: bytes are waiting in the block");
    std::memcpy(chain, from, sizeof chain);
}

// Adds 8 * byteCount (any 64-bit count) to the bit count high:low, modulo 2^64.
inline void addBitCount64(std::uint32_t &high, std::uint32_t &low, std::uint64_t byteCount)
{
    const std::uint64_t bits = (std::uint64_t(high) << 32 | low) + (byteCount << 3);
    high = static_cast<std::uint32_t>(bits >> 32);
    low = static_cast<std::uint32_t>(bits);
}

// The bit count high:low as one 64-bit number.
inline std::uint64_t bitCountOf(std::uint32_t high, std::uint32_t low)
{
    return std::uint64_t(high) << 32 | low;
}

} // namespace blockbuffering
