#include "digest/StitchedGroup.h"

#include "digest/BlockBuffering.h"
#include "digest/DGhaval.h"
#include "digest/DGmd5.h"
#include "digest/DGsha1.h"
#include "digest/DGsha256.h"
#include "digest/DGtiger.h"

#include <algorithm>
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
    const auto fresh = [](const auto *h) { return !h || (h->isActive() && h->BlockFill == 0); };
    if (!fresh(members.md5) || !fresh(members.sha1) || !fresh(members.sha256) || !fresh(members.tiger)
        || !fresh(members.haval))
        throw std::logic_error("StitchedGroup: a member holds a partial block");
    if (members.md5)
        m_chains.md5 = members.md5->ChainState;
    if (members.sha1)
        m_chains.sha1 = members.sha1->ChainState;
    if (members.sha256)
        m_chains.sha256 = members.sha256->ChainState;
    if (members.tiger)
        m_chains.tiger = members.tiger->ChainState;
    if (members.haval)
        m_chains.haval = members.haval->ChainState;
}

StitchedGroup::~StitchedGroup()
{
    secureZero(m_waiting, sizeof m_waiting);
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

void StitchedGroup::flush()
{
    const auto hand = [this](TDG_hash *h) {
        if (h)
            h->AddBytes(m_waiting, static_cast<std::uint32_t>(m_fill));
    };
    hand(m_members.md5);
    hand(m_members.sha1);
    hand(m_members.sha256);
    hand(m_members.tiger);
    hand(m_members.haval);
    m_fill = 0;
    secureZero(m_waiting, sizeof m_waiting);
}

// Compresses whole superblocks into the members' chaining values and counts
// their bytes in the members' message lengths, as their own AddBytes would.
void StitchedGroup::compress(const unsigned char *blocks, std::size_t count)
{
    stitched::compress(m_kernel, m_chains, blocks, count);
    for (std::size_t bytes = count * m_kernel.blockSize; bytes > 0;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, std::size_t(1) << 31));
        const auto countIn = [n](auto *h) {
            if (h)
                blockbuffering::addBitCount(h->BitCountHigh, h->BitCountLow, n);
        };
        countIn(m_members.md5);
        countIn(m_members.sha1);
        countIn(m_members.sha256);
        countIn(m_members.haval);
        if (m_members.tiger)
            blockbuffering::addBitCount(m_members.tiger->BitCount, n);
        bytes -= n;
    }
}
