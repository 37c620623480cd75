// Owning handles for OpenSSL objects, freed with their own free function.
#pragma once

#include <memory>

namespace TimeStamp {

template <auto Free>
struct OpenSslFree
{
    template <class T>
    void operator()(T *p) const
    {
        Free(p);
    }
};

template <class T, auto Free>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree<Free>>;

} // namespace TimeStamp
