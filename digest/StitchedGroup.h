// Digests that advance together over the same bytes: whole superblocks go
// through one stitched kernel straight into the hash objects' chaining
// values, and the bytes of an unfinished superblock wait here until flush()
// hands them to the objects' own AddBytes, so that they finish as usual.
#pragma once

#include "digest/StitchedKernels.h"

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
    // begun, for instance).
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
    stitched::Chains m_chains;
    unsigned char m_waiting[128] = {};
    std::size_t m_fill = 0;
};
