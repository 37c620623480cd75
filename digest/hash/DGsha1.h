#pragma once

#include "digest/hash/DGhash.h"

class TDG_sha1 : public TDG_hash
{
    Q_OBJECT

public:
    static constexpr std::size_t DigestSize = 20; // bytes, ClassHashSize / 8
    static constexpr std::size_t BlockSize = 64;  // bytes compressed at a time

    explicit TDG_sha1(QObject *owner = nullptr) : TDG_hash(owner) {}
    ~TDG_sha1() override;

    static int ClassId() { return 2; }
    static QString ClassAlgorithm() { return QStringLiteral("SHA1"); }
    static int ClassHashSize() { return 8 * DigestSize; }
    static bool RunSelfTest();
    static const SelfTestVector SelfTestVectors[2];
    TDG_hashclass HashClass() const override { return hashClassOf<TDG_sha1>(); }

    void BeginHash() override;
    void FinishHash(void *digest) override;
    void Wipe() override;
    // Final: a kernel that compresses several digests at once stands in for
    // it over whole blocks (state, handBack), so no subclass may change it.
    void AddBytes(const void *buffer, std::uint32_t count) override final;

    using State = HashState<std::uint32_t, 5, BlockSize>;
    // The working state, copied.
    State state() const;
    // Takes back the chaining value from a kernel that compressed
    // bytesCompressed more bytes (whole blocks) from the one in state(), and
    // counts those bytes in the message length. No bytes may be waiting.
    void handBack(const std::uint32_t (&chain)[5], std::uint64_t bytesCompressed);

    // SHA-1's compression function (FIPS 180-4, 6.1.2): folds count consecutive
    // 64-byte blocks into the chaining value H0..H4, on the processor's SHA
    // extensions where it has them.
    static void CompressBlocks(std::uint32_t (&chain)[5], const unsigned char *blocks, std::size_t count);

private:
    void CompressBlock();

    std::uint32_t BitCountHigh = 0;
    std::uint32_t BitCountLow = 0;
    std::uint32_t BlockFill = 0;
    std::uint32_t ChainState[5] = {};
    unsigned char BlockBuffer[BlockSize] = {};

};
