// Reference models of Tiger and HAVAL: direct, unoptimised transcriptions of
// the published descriptions, sharing no code or table with the hash
// family's classes.
#include "support/TigerHavalReference.h"

#include <cmath>
#include <cstring>

namespace reference {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

// --- Tiger -----------------------------------------------------------------

namespace {

constexpr u64 TigerInitial[3] = {0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL, 0xF096A5B4C3B2E187ULL};

u64 load64(const unsigned char *p)
{
    u64 v = 0;
    for (int k = 7; k >= 0; --k)
        v = v << 8 | p[k];
    return v;
}

std::size_t byteAt(u64 v, int k)
{
    return static_cast<std::size_t>(v >> (8 * k) & 0xFF);
}

void tigerCompress(const TigerTable &t, u64 (&state)[3], const unsigned char *block)
{
    u64 x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = load64(block + 8 * i);
    u64 w[3] = {state[0], state[1], state[2]}; // a, b, c

    const auto round = [&](int p, int q, int r, u64 xi, u64 m) {
        w[r] ^= xi;
        w[p] -= t[byteAt(w[r], 0)] ^ t[256 + byteAt(w[r], 2)] ^ t[512 + byteAt(w[r], 4)] ^ t[768 + byteAt(w[r], 6)];
        w[q] += t[768 + byteAt(w[r], 1)] ^ t[512 + byteAt(w[r], 3)] ^ t[256 + byteAt(w[r], 5)] ^ t[byteAt(w[r], 7)];
        w[q] *= m;
    };
    const auto pass = [&](int p, int q, int r, u64 m) {
        const int roles[3] = {p, q, r};
        for (int i = 0; i < 8; ++i)
            round(roles[i % 3], roles[(i + 1) % 3], roles[(i + 2) % 3], x[i], m);
    };
    const auto keySchedule = [&] {
        x[0] -= x[7] ^ 0xA5A5A5A5A5A5A5A5ULL;
        x[1] ^= x[0];
        x[2] += x[1];
        x[3] -= x[2] ^ (~x[1] << 19);
        x[4] ^= x[3];
        x[5] += x[4];
        x[6] -= x[5] ^ (~x[4] >> 23);
        x[7] ^= x[6];
        x[0] += x[7];
        x[1] -= x[0] ^ (~x[7] << 19);
        x[2] ^= x[1];
        x[3] += x[2];
        x[4] -= x[3] ^ (~x[2] >> 23);
        x[5] ^= x[4];
        x[6] += x[5];
        x[7] -= x[6] ^ 0x0123456789ABCDEFULL;
    };

    pass(0, 1, 2, 5);
    keySchedule();
    pass(2, 0, 1, 7);
    keySchedule();
    pass(1, 2, 0, 9);

    state[0] ^= w[0];
    state[1] = w[1] - state[1];
    state[2] += w[2];
}

// The published S-box generation procedure: every byte of entry i starts as
// i mod 256; then five passes, each running i from 0 to 255 and, for each i,
// the four boxes in turn. Each (i, box) takes the next of the state words a,
// b, c, compressing the generator sentence into the state (with the boxes as
// they stand) before every use of a; byte k of entry i is swapped with byte k
// of the entry that byte k of that state word names.
TigerTable generateTigerSboxes()
{
    TigerTable t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        for (int k = 0; k < 8; ++k)
            t[i] |= static_cast<u64>(i & 0xFF) << (8 * k);

    const char sentence[] = "Tiger - A Fast New Hash Function, by Ross Anderson and Eli Biham";
    static_assert(sizeof sentence == 65);
    u64 state[3] = {TigerInitial[0], TigerInitial[1], TigerInitial[2]};
    int word = 2;
    for (int pass = 0; pass < 5; ++pass) {
        for (std::size_t i = 0; i < 256; ++i) {
            for (std::size_t box = 0; box < 1024; box += 256) {
                if (++word == 3) {
                    word = 0;
                    tigerCompress(t, state, reinterpret_cast<const unsigned char *>(sentence));
                }
                for (int k = 0; k < 8; ++k) {
                    const std::size_t j = box + byteAt(state[word], k);
                    const u64 mask = u64{0xFF} << (8 * k);
                    const u64 here = t[box + i] & mask;
                    const u64 there = t[j] & mask;
                    t[box + i] = (t[box + i] & ~mask) | there;
                    t[j] = (t[j] & ~mask) | here;
                }
            }
        }
    }
    return t;
}

} // namespace

const TigerTable &tigerSboxes()
{
    static const TigerTable table = generateTigerSboxes();
    return table;
}

QByteArray tigerFinish(u64 (&state)[3], const unsigned char *tail, std::size_t rest, u64 bits)
{
    unsigned char block[64] = {};
    if (rest > 0)
        std::memcpy(block, tail, rest);
    block[rest] = 0x01;
    if (rest >= 56) {
        tigerCompress(tigerSboxes(), state, block);
        std::memset(block, 0, sizeof block);
    }
    for (int k = 0; k < 8; ++k)
        block[56 + k] = static_cast<unsigned char>(bits >> (8 * k));
    tigerCompress(tigerSboxes(), state, block);

    QByteArray digest(24, '\0');
    for (int i = 0; i < 24; ++i)
        digest[i] = static_cast<char>(state[i / 8] >> (8 * (i % 8)));
    return digest;
}

QByteArray tigerDigest(QByteArrayView message)
{
    const auto *data = reinterpret_cast<const unsigned char *>(message.data());
    const auto size = static_cast<std::size_t>(message.size());
    u64 state[3] = {TigerInitial[0], TigerInitial[1], TigerInitial[2]};
    std::size_t done = 0;
    for (; size - done >= 64; done += 64)
        tigerCompress(tigerSboxes(), state, data + done);
    return tigerFinish(state, data + done, size - done, static_cast<u64>(size) * 8);
}

// --- HAVAL -----------------------------------------------------------------

namespace {

// Hexadecimal digit n (counting from 0) of the fractional part of pi, by the
// Bailey-Borwein-Plouffe digit extraction.
int piHexDigit(int n)
{
    const auto series = [n](int j) {
        double s = 0;
        for (int k = 0; k <= n; ++k) {
            const u32 m = 8 * static_cast<u32>(k) + static_cast<u32>(j); // below 2^16
            u32 power = 1 % m;
            u32 base = 16 % m;
            for (int e = n - k; e > 0; e >>= 1) {
                if (e & 1)
                    power = power * base % m;
                base = base * base % m;
            }
            s += static_cast<double>(power) / static_cast<double>(m);
            s -= std::floor(s);
        }
        for (int k = n + 1; k <= n + 20; ++k)
            s += std::pow(16.0, n - k) / (8.0 * k + j);
        return s - std::floor(s);
    };
    double x = 4 * series(1) - 2 * series(4) - series(5) - series(6);
    x -= std::floor(x);
    return static_cast<int>(16 * x);
}

} // namespace

const std::array<u32, 136> &piWords()
{
    static const std::array<u32, 136> words = [] {
        std::array<u32, 136> w{};
        for (int i = 0; i < 136; ++i)
            for (int d = 0; d < 8; ++d)
                w[i] = w[i] << 4 | static_cast<u32>(piHexDigit(8 * i + d));
        return w;
    }();
    return words;
}

namespace {

// The Boolean functions as published, arguments (x6, ..., x0).
u32 havalF(int pass, u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0)
{
    switch (pass) {
    case 1:
        return (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x1) ^ x0;
    case 2:
        return (x1 & x2 & x3) ^ (x2 & x4 & x5) ^ (x1 & x2) ^ (x1 & x4) ^ (x2 & x6) ^ (x3 & x5) ^ (x4 & x5)
            ^ (x0 & x2) ^ x0;
    case 3:
        return (x1 & x2 & x3) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x3) ^ x0;
    case 4:
        return (x1 & x2 & x3) ^ (x2 & x4 & x5) ^ (x3 & x4 & x6) ^ (x1 & x4) ^ (x2 & x6) ^ (x3 & x4) ^ (x3 & x5)
            ^ (x3 & x6) ^ (x4 & x5) ^ (x4 & x6) ^ (x0 & x4) ^ x0;
    default:
        return (x1 & x4) ^ (x2 & x5) ^ (x3 & x6) ^ (x0 & x1 & x2 & x3) ^ (x0 & x5) ^ x0;
    }
}

// phi 5,p: which of the step's words x6..x0 feeds each argument x6..x0 of f_p.
constexpr int HavalPhi[5][7] = {
    {3, 4, 1, 0, 5, 2, 6}, {6, 2, 1, 0, 3, 4, 5}, {2, 6, 0, 4, 3, 1, 5}, {1, 5, 3, 2, 0, 4, 6}, {2, 5, 0, 6, 4, 3, 1},
};

constexpr int HavalWordOrder[5][32] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8, 30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26, 31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2},
    {24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3, 22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13},
    {27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10, 5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15},
};

u32 rotr(u32 v, int n)
{
    return v >> n | v << (32 - n);
}

void havalCompress(u32 (&h)[8], const unsigned char *block)
{
    u32 w[32];
    for (int i = 0; i < 32; ++i)
        w[i] = u32{block[4 * i]} | u32{block[4 * i + 1]} << 8 | u32{block[4 * i + 2]} << 16
            | u32{block[4 * i + 3]} << 24;
    u32 t[8];
    std::memcpy(t, h, sizeof t);
    for (int pass = 1; pass <= 5; ++pass) {
        for (int i = 0; i < 32; ++i) {
            const int updated = 7 - i % 8;
            u32 x[7]; // x[j] is the step's word x_j, going down cyclically from x7
            for (int j = 0; j < 7; ++j)
                x[j] = t[(updated + j + 1) % 8];
            const int *phi = HavalPhi[pass - 1];
            const u32 f = havalF(pass, x[phi[0]], x[phi[1]], x[phi[2]], x[phi[3]], x[phi[4]], x[phi[5]], x[phi[6]]);
            const u32 constant = pass == 1 ? 0 : piWords()[8 + 32 * (pass - 2) + i];
            t[updated] = rotr(f, 7) + rotr(t[updated], 11) + w[HavalWordOrder[pass - 1][i]] + constant;
        }
    }
    for (int j = 0; j < 8; ++j)
        h[j] += t[j];
}

} // namespace

QByteArray havalFinish(u32 (&h)[8], const unsigned char *tail, std::size_t rest, u64 bits, unsigned char padByte)
{
    unsigned char block[128] = {};
    if (rest > 0)
        std::memcpy(block, tail, rest);
    block[rest] = padByte;
    if (rest >= 118) {
        havalCompress(h, block);
        std::memset(block, 0, sizeof block);
    }
    block[118] = 1 | 5 << 3 | (256 % 4) << 6; // version, passes, output length mod 4
    block[119] = 256 / 4;
    for (int k = 0; k < 8; ++k)
        block[120 + k] = static_cast<unsigned char>(bits >> (8 * k));
    havalCompress(h, block);

    QByteArray digest(32, '\0');
    for (int i = 0; i < 32; ++i)
        digest[i] = static_cast<char>(h[i / 4] >> (8 * (i % 4)));
    return digest;
}

QByteArray havalDigest(QByteArrayView message, unsigned char padByte)
{
    const auto *data = reinterpret_cast<const unsigned char *>(message.data());
    const auto size = static_cast<std::size_t>(message.size());
    u32 h[8];
    for (int j = 0; j < 8; ++j)
        h[j] = piWords()[j];
    std::size_t done = 0;
    for (; size - done >= 128; done += 128)
        havalCompress(h, data + done);
    return havalFinish(h, data + done, size - done, static_cast<u64>(size) * 8, padByte);
}

} // namespace reference
