/*
 * Holds the shared machinery of the hash family: the misuse exception, zeroing through
 * explicit_bzero, the base class's own class reference, and the active check that members call
 * before touching their state. AddStream and AddText feed a stream or a text into the virtual
 * AddBytes in pieces it can take. runKnownAnswers drives any class reference through a fresh
 * instance and compares each digest with a hex string.
 */
#include "digest/hash/DGhash.h"

#include <QIODevice>

#include <algorithm>
#include <limits>
#include <memory>
#include <string.h>

EDG_hash::EDG_hash() : std::runtime_error("Hash not initialized") {}

void secureZero(void *data, std::size_t size) noexcept
{
    explicit_bzero(data, size);
}

template <>
TDG_hashclass hashClassOf<TDG_hash>()
{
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
    unsigned char buffer[StreamChunkSize];
    const auto absorb = [&](qint64 request) {
        // read() answers -1 when it fails: nothing was delivered.
        const qint64 got = stream.read(reinterpret_cast<char *>(buffer), request);
        AddBytes(buffer, got > 0 ? static_cast<std::uint32_t>(got) : 0);
    };
    // For a count of 20000 this reads two chunks of 8192 bytes and then a rest of 3616; a count
    // below 8192 skips the loop entirely.
    for (std::uint64_t chunk = count / StreamChunkSize; chunk > 0; --chunk)
        absorb(StreamChunkSize);
    if (const auto rest = count % StreamChunkSize; rest != 0)
        absorb(static_cast<qint64>(rest));
    // The stack buffer held message bytes, so it is cleared before returning.
    secureZero(buffer, sizeof buffer);
}

void TDG_hash::AddText(QByteArrayView text)
{
    // One AddBytes takes at most 2^32 - 1 bytes; a longer text goes in pieces.
    constexpr std::uint64_t MaxPiece = std::numeric_limits<std::uint32_t>::max();
    const char *at = text.data();
    std::uint64_t left = static_cast<std::uint64_t>(text.size());
    // Because this is a do-while, an empty text still makes one AddBytes call, with a count of 0.
    do {
        const std::uint64_t piece = std::min(left, MaxPiece);
        AddBytes(at, static_cast<std::uint32_t>(piece));
        at += piece;
        left -= piece;
    } while (left > 0);
}

bool runKnownAnswers(const TDG_hashclass &cls, std::span<const SelfTestVector> vectors)
{
    // This turns bits into bytes: MD5's 128 gives 16. The base class's -1 gives 0 and fails here,
    // before any instance is created.
    const int size = cls.ClassHashSize() / 8;
    if (size <= 0)
        return false;
    std::unique_ptr<TDG_hash> hash(cls.Create(nullptr));
    QByteArray digest(size, '\0');
    bool passed = true;
    for (const SelfTestVector &vector : vectors) {
        digest.fill('\0');
        hash->BeginHash();
        hash->AddText(QByteArrayView(vector.text));
        hash->FinishHash(digest.data());
        // Once a vector mismatches, passed stays false, but every remaining vector is still
        // hashed.
        passed = passed && digest == QByteArray::fromHex(vector.digestHex);
    }
    return passed;
}
