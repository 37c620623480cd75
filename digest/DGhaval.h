#pragma once

#include "digest/DGhash.h"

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
    void AddBytes(const void *buffer, std::uint32_t count) override;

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

    friend struct HashStateAccess;
    friend class StitchedGroup; // compresses whole blocks of several digests at once
};
