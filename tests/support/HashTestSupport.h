// Helpers shared by the digest tests.
#pragma once

#include "digest/hash/DGhash.h"

#include <QByteArray>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

// Reads the working state of the hash classes through their state(), as
// copies.
struct HashStateAccess
{
    template <class T>
    static bool allZero(const T &h)
    {
        const auto st = h.state();
        return !st.active && st.fill == 0 && bytesZero(st.chain) && bytesZero(st.buffer) && st.bits == 0;
    }
    template <class T>
    static auto chainState(const T &h) { return std::to_array(h.state().chain); }
    template <class T>
    static auto blockBuffer(const T &h) { return std::to_array(h.state().buffer); }
    template <class T>
    static std::uint32_t blockFill(const T &h) { return h.state().fill; }
    template <class T>
    static std::uint32_t bitCountHigh(const T &h) { return static_cast<std::uint32_t>(h.state().bits >> 32); }
    template <class T>
    static std::uint32_t bitCountLow(const T &h) { return static_cast<std::uint32_t>(h.state().bits); }
    template <class T>
    static std::uint64_t bitCount(const T &h) { return h.state().bits; }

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
