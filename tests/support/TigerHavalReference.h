// Reference models of Tiger and HAVAL for the tests: direct, unoptimised
// transcriptions of the published descriptions that share no code or table
// with the hash family's classes. Digests come as raw bytes.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstddef>
#include <cstdint>

namespace reference {

// --- Tiger (three passes, pad byte 0x01) ---

// The S-boxes t1, t2, t3, t4 in a row, as the published generation
// procedure makes them (computed once).
using TigerTable = std::array<std::uint64_t, 4 * 256>;
const TigerTable &tigerSboxes();

QByteArray tigerDigest(QByteArrayView message);

// The end of a message from its chaining value: pads the last rest bytes
// (tail) of a message of the given length in bits, compresses, and returns
// the digest.
QByteArray tigerFinish(std::uint64_t (&state)[3], const unsigned char *tail, std::size_t rest, std::uint64_t bits);

// --- HAVAL (256-bit output, five passes, version 1) ---

// The first 136 32-bit words of the fractional part of pi, digit by digit:
// the initial value (words 0 to 7) and the 128 round constants.
const std::array<std::uint32_t, 136> &piWords();

// padByte: 0x80 for this family's HAVAL, 0x01 for published HAVAL.
QByteArray havalDigest(QByteArrayView message, unsigned char padByte = 0x80);

// As tigerFinish, for HAVAL.
QByteArray havalFinish(std::uint32_t (&h)[8], const unsigned char *tail, std::size_t rest, std::uint64_t bits,
                       unsigned char padByte = 0x80);

} // namespace reference
