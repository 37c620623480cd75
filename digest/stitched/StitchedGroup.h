// Digests that advance together over the same bytes: the group takes over
// the hash objects' chaining values (state()), whole superblocks go through
// one stitched kernel, and flush() hands the chaining values back with the
// count of bytes compressed (handBack) and the bytes of an unfinished
// superblock to the objects' own AddBytes, so that they finish as usual.
#pragma once

#include "digest/stitched/StitchedKernels.h"

#include <cstddef>
#include <cstdint>

class TDG_haval;
class TDG_md5;
class TDG_sha1;
class TDG_sha256;
class TDG_tiger;

class StitchedGroup
{
public:
    // The objects of the kernel's digests; the others stay null.
    struct Members
    {
        TDG_md5 *md5 = nullptr;
        TDG_sha1 *sha1 = nullptr;
        TDG_sha256 *sha256 = nullptr;
        TDG_tiger *tiger = nullptr;
        TDG_haval *haval = nullptr;
    };

    // The members must be active with no partial block waiting in them (just
    // begun, for instance); until flush() they must not be used otherwise.
    StitchedGroup(const stitched::Kernel &kernel, const Members &members);
    ~StitchedGroup();
    StitchedGroup(const StitchedGroup &) = delete;
    StitchedGroup &operator=(const StitchedGroup &) = delete;

    void add(const unsigned char *data, std::size_t size);
    // Gives the waiting bytes to the members, which can then be finished.
    void flush();

private:
    void compress(const unsigned char *blocks, std::size_t count);

    const stitched::Kernel &m_kernel;
    Members m_members;
    // The members' chaining values while the group holds them.
    struct Values
    {
        std::uint32_t md5[4];
        std::uint32_t sha1[5];
        std::uint32_t sha256[8];
        std::uint64_t tiger[3];
        std::uint32_t haval[8];
    } m_values = {};
    stitched::Chains m_chains; // points into m_values
    std::uint64_t m_compressed = 0; // bytes compressed since the chaining values were taken over
    unsigned char m_waiting[128] = {};
    std::size_t m_fill = 0;
};
