#pragma once

#include "digest/hash/DGhash.h"

class TDG_haval : public TDG_hash
{
    Q_OBJECT

public:
    static constexpr std::size_t DigestSize = 32; // bytes, ClassHashSize / 8
    static constexpr std::size_t BlockSize = 128; // bytes compressed at a time

    explicit TDG_haval(QObject *owner = nullptr) : TDG_hash(owner) {}
    ~TDG_haval() override;

    static int ClassId() { return 14; }
    static QString ClassAlgorithm() { return QStringLiteral("Haval (") + QStringLiteral("256bit, ") + QStringLiteral("5 passes)"); }
    static int ClassHashSize() { return 8 * DigestSize; }
    static bool RunSelfTest();
    static const SelfTestVector SelfTestVectors[2];
    TDG_hashclass HashClass() const override { return hashClassOf<TDG_haval>(); }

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

    // The HAVAL compression function for five passes: folds count
    // consecutive 128-byte blocks into the chaining value h0..h7.
    static void CompressBlocks(std::uint32_t (&chain)[8], const unsigned char *blocks, std::size_t count);

private:
    void CompressBlock();

    std::uint32_t BitCountHigh = 0;
    std::uint32_t BitCountLow = 0;
    std::uint32_t BlockFill = 0;
    std::uint32_t ChainState[8] = {};
    unsigned char BlockBuffer[BlockSize] = {};

};
