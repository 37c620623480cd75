/*
 * Shared machinery of the hash family: the error raised when a hash is used while inactive, memory
 * wiping, and feeding a stream or an arbitrarily long text through the subclass's AddBytes in
 * bounded pieces. It also runs a known-answer self-test, which hashes two vectors with a fresh
 * instance and compares the digests against hex strings. Subclasses supply BeginHash, AddBytes and
 * FinishHash, and requireActive guards calls made while HashActive is false.
 */
#include "digest/DGhash.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string.h>

EDG_hash::EDG_hash() : std::runtime_error("Hash not initialized") {}

EDG_hash::EDG_hash(const char *message) : std::runtime_error(message) {}

void secureZero(void *data, std::size_t size) noexcept
{
    explicit_bzero(data, size);
}

template <>
TDG_hashclass hashClassOf<TDG_hash>()
{
    // The base class answers -1, an empty string, -1 and false to the queries; only the last entry
    // builds an instance, parented to owner.
    return {[] { return -1; }, [] { return QString(); }, [] { return -1; }, [] { return false; },
            [](QObject *owner) { return new TDG_hash(owner); }};
}

TDG_hash::TDG_hash(QObject *owner) : QObject(owner) {}

// Member classes wipe their own state in their destructors: by the time this
// runs, their fields no longer exist.
TDG_hash::~TDG_hash() = default;

TDG_hashclass TDG_hash::HashClass() const
{
    return hashClassOf<TDG_hash>();
}

void TDG_hash::requireActive() const
{
    if (!HashActive)
        throw EDG_hash();
}

void TDG_hash::AddStream(QIODevice &stream, std::uint64_t count)
{
    // The stack buffer is wiped after the last chunk, so the stream's bytes leave no copy behind.
    unsigned char buffer[StreamChunkSize];
    const auto absorb = [&](qint64 request) {
        // read() answers -1 when it fails: nothing was delivered.
        const qint64 got = stream.read(reinterpret_cast<char *>(buffer), request);
        // A short or failed read hashes only what arrived; later reads still go ahead, and nothing
        // reports the shortfall.
        AddBytes(buffer, got > 0 ? static_cast<std::uint32_t>(got) : 0);
    };
    // With chunk size N, a count of 2N + 5 gives two reads of N and then one of 5.
    for (std::uint64_t chunk = count / StreamChunkSize; chunk > 0; --chunk)
        absorb(StreamChunkSize);
    if (const auto rest = count % StreamChunkSize; rest != 0)
        absorb(static_cast<qint64>(rest));
    secureZero(buffer, sizeof buffer);
}

void TDG_hash::AddText(QByteArrayView text)
{
    // One AddBytes takes at most 2^32 - 1 bytes; a longer text goes in pieces.
    constexpr std::uint64_t MaxPiece = std::numeric_limits<std::uint32_t>::max();
    const char *at = text.data();
    std::uint64_t left = static_cast<std::uint64_t>(text.size());
    // A do-while, so an empty text still makes one AddBytes call with count 0. For 2^32 + 9 bytes:
    // a piece of 2^32 - 1, then one of 10.
    do {
        const std::uint64_t piece = std::min(left, MaxPiece);
        AddBytes(at, static_cast<std::uint32_t>(piece));
        at += piece;
        left -= piece;
    } while (left > 0);
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool TDG_hash::runKnownAnswers(const TDG_hashclass &cls, const SelfTestVector (&vectors)[2])
{
    // The hash size is in bits, so a 256-bit hash compares 32 bytes against 64 hex digits.
    const auto bytes = static_cast<std::size_t>(cls.ClassHashSize() / 8);
    std::unique_ptr<TDG_hash> hash(cls.Create(nullptr));
    unsigned char digest[64];
    bool ok = true;
    for (const auto &vector : vectors) {
        // Cleared for each vector, so bytes from the previous digest cannot match by chance.
        std::memset(digest, 0, sizeof digest);
        hash->BeginHash();
        hash->AddText(QByteArrayView(vector.text));
        hash->FinishHash(digest);
        // A hex string of the wrong length fails the whole test at once.
        if (std::strlen(vector.digestHex) != 2 * bytes)
            return false;
        for (std::size_t i = 0; i < bytes; ++i) {
            // An invalid hex digit gives a value that matches no byte, so that vector fails.
            const int value = hexValue(vector.digestHex[2 * i]) * 16 + hexValue(vector.digestHex[2 * i + 1]);
            ok = ok && value == digest[i];
        }
    }
    return ok;
}
