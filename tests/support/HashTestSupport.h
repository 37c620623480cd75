// Helpers shared by the digest tests.
#pragma once

#include "digest/DGhash.h"

#include <QByteArray>

#include <cstring>
#include <memory>
#include <vector>

// Reads the protected state of the hash classes (declared a friend by each).
struct HashStateAccess
{
    template <class T>
    static bool allZero(const T &h)
    {
        return !h.HashActive && h.BlockFill == 0 && bytesZero(h.ChainState) && bytesZero(h.BlockBuffer)
            && countZero(h);
    }
    template <class T>
    static const auto &chainState(const T &h) { return h.ChainState; }
    template <class T>
    static const auto &blockBuffer(const T &h) { return h.BlockBuffer; }
    template <class T>
    static std::uint32_t blockFill(const T &h) { return h.BlockFill; }
    template <class T>
    static std::uint32_t bitCountHigh(const T &h) { return h.BitCountHigh; }
    template <class T>
    static std::uint32_t bitCountLow(const T &h) { return h.BitCountLow; }
    template <class T>
    static std::uint64_t bitCount(const T &h) { return h.BitCount; }

private:
    template <class A>
    static bool bytesZero(const A &a)
    {
        const auto *p = reinterpret_cast<const unsigned char *>(&a);
        for (std::size_t i = 0; i < sizeof a; ++i)
            if (p[i] != 0)
                return false;
        return true;
    }
    template <class T>
    static bool countZero(const T &h)
    {
        if constexpr (requires { h.BitCount; })
            return h.BitCount == 0;
        else
            return h.BitCountHigh == 0 && h.BitCountLow == 0;
    }
};

// Digest of data in one AddBytes call, as upper-case hex.
inline QByteArray digestHex(const TDG_hashclass &cls, QByteArrayView data)
{
    std::unique_ptr<TDG_hash> h(cls.Create(nullptr));
    std::vector<unsigned char> out(static_cast<std::size_t>(cls.ClassHashSize() / 8));
    h->BeginHash();
    h->AddBytes(data.data(), static_cast<std::uint32_t>(data.size()));
    h->FinishHash(out.data());
    return QByteArray(reinterpret_cast<const char *>(out.data()), static_cast<qsizetype>(out.size()))
        .toHex()
        .toUpper();
}

// Deterministic pseudo-random bytes.
inline QByteArray patternBytes(qsizetype size, std::uint32_t seed = 1)
{
    QByteArray data(size, Qt::Uninitialized);
    std::uint32_t x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = static_cast<char>(x >> 24);
    }
    return data;
}
