// Gigabytes of message for tests, without the memory: an anonymous private
// mapping of the address space. Mapped for reading, every byte reads as zero
// from the kernel's shared zero page, so it costs next to no memory; merely
// reserved, nothing may read it (for code that must only pass it on).
#pragma once

#include <sys/mman.h>

#include <cstddef>

class AnonymousMapping
{
public:
    enum Access { ReserveOnly, ReadZeros };

    AnonymousMapping(std::size_t size, Access access)
        : size_(size),
          at_(mmap(nullptr, size, access == ReadZeros ? PROT_READ : PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))
    {
    }
    ~AnonymousMapping()
    {
        if (at_ != MAP_FAILED)
            munmap(at_, size_);
    }
    AnonymousMapping(const AnonymousMapping &) = delete;
    AnonymousMapping &operator=(const AnonymousMapping &) = delete;

    // Null when the mapping failed.
    const char *data() const { return at_ == MAP_FAILED ? nullptr : static_cast<const char *>(at_); }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    void *at_;
};
