#include "digest/stitched/StitchedGroup.h"

#include "digest/hash/DGhaval.h"
#include "digest/hash/DGmd5.h"
#include "digest/hash/DGsha1.h"
#include "digest/hash/DGsha256.h"
#include "digest/hash/DGtiger.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

StitchedGroup::StitchedGroup(const stitched::Kernel &kernel, const Members &members)
    : m_kernel(kernel), m_members(members)
{
    using namespace stitched;
    const unsigned present = (members.md5 ? Md5 : 0u) | (members.sha1 ? Sha1 : 0u) | (members.sha256 ? Sha256 : 0u)
        | (members.tiger ? Tiger : 0u) | (members.haval ? Haval : 0u);
    if (present != kernel.digests || kernel.blockSize > sizeof m_waiting)
        throw std::logic_error("StitchedGroup: members do not match the kernel");
    // Each member's chaining value, taken over from an active member with no
    // bytes waiting.
    const auto takeOver = [](auto *h, auto &chain, auto *&kernelChain) {
        if (!h)
            return;
        const auto state = h->state();
        if (!state.active || state.fill != 0)
            throw std::logic_error("StitchedGroup: a member is not active or holds a partial block");
        std::memcpy(chain, state.chain, sizeof chain);
        kernelChain = chain;
    };
    takeOver(members.md5, m_values.md5, m_chains.md5);
    takeOver(members.sha1, m_values.sha1, m_chains.sha1);
    takeOver(members.sha256, m_values.sha256, m_chains.sha256);
    takeOver(members.tiger, m_values.tiger, m_chains.tiger);
    takeOver(members.haval, m_values.haval, m_chains.haval);
}

StitchedGroup::~StitchedGroup()
{
    secureZero(m_waiting, sizeof m_waiting);
    secureZero(&m_values, sizeof m_values);
}

void StitchedGroup::add(const unsigned char *data, std::size_t size)
{
    const std::size_t block = m_kernel.blockSize;
    if (m_fill > 0) {
        const std::size_t n = std::min(size, block - m_fill);
        std::memcpy(m_waiting + m_fill, data, n);
        m_fill += n;
        data += n;
        size -= n;
        if (m_fill < block)
            return;
        compress(m_waiting, 1);
        m_fill = 0;
        secureZero(m_waiting, sizeof m_waiting);
    }
    if (const std::size_t whole = size / block; whole > 0) {
        compress(data, whole);
        data += whole * block;
        size -= whole * block;
    }
    std::memcpy(m_waiting, data, size);
    m_fill = size;
}

// Hands each member its chaining value and the count of the bytes compressed
// for it, then the waiting bytes through its own AddBytes.
void StitchedGroup::flush()
{
    const auto hand = [this](auto *h, const auto &chain) {
        if (!h)
            return;
        h->handBack(chain, m_compressed);
        h->AddBytes(m_waiting, static_cast<std::uint32_t>(m_fill));
    };
    hand(m_members.md5, m_values.md5);
    hand(m_members.sha1, m_values.sha1);
    hand(m_members.sha256, m_values.sha256);
    hand(m_members.tiger, m_values.tiger);
    hand(m_members.haval, m_values.haval);
    m_compressed = 0;
    m_fill = 0;
    secureZero(m_waiting, sizeof m_waiting);
}

void StitchedGroup::compress(const unsigned char *blocks, std::size_t count)
{
    stitched::compress(m_kernel, m_chains, blocks, count);
    m_compressed += std::uint64_t(count) * m_kernel.blockSize;
}
