#pragma once

#include "digest/hash/DGhash.h"

class TDG_sha256 : public TDG_hash
{
    Q_OBJECT

public:
    static constexpr std::size_t DigestSize = 32; // bytes, ClassHashSize / 8
    static constexpr std::size_t BlockSize = 64;  // bytes compressed at a time

    explicit TDG_sha256(QObject *owner = nullptr) : TDG_hash(owner) {}
    ~TDG_sha256() override;

    static int ClassId() { return 28; }
    static QString ClassAlgorithm() { return QStringLiteral("SHA256"); }
    static int ClassHashSize() { return 8 * DigestSize; }
    static bool RunSelfTest();
    static const SelfTestVector SelfTestVectors[2];
    TDG_hashclass HashClass() const override { return hashClassOf<TDG_sha256>(); }

    void BeginHash() override;
    void FinishHash(void *digest) override;
    void Wipe() override;
    // Final: a kernel that compresses several digests at once stands in for
    // it over whole blocks (state, handBack), so no subclass may change it.
    void AddBytes(const void *buffer, std::uint32_t count) override final;

    using State = HashState<std::uint32_t, 8, BlockSize>;
    // The working state, copied.
    State state() const;
    // Takes back the chaining value from a kernel that compressed
    // bytesCompressed more bytes (whole blocks) from the one in state(), and
    // counts those bytes in the message length. No bytes may be waiting.
    void handBack(const std::uint32_t (&chain)[8], std::uint64_t bytesCompressed);

    // SHA-256's compression function (FIPS 180-4, 6.2.2): folds count
    // consecutive 64-byte blocks into the chaining value H0..H7, on the
    // processor's SHA extensions where it has them.
    static void CompressBlocks(std::uint32_t (&chain)[8], const unsigned char *blocks, std::size_t count);

private:
    void CompressBlock();

    std::uint32_t BitCountHigh = 0;
    std::uint32_t BitCountLow = 0;
    std::uint32_t BlockFill = 0;
    std::uint32_t ChainState[8] = {};
    unsigned char BlockBuffer[BlockSize] = {};

};
