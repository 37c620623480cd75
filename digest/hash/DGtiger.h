#pragma once

#include "digest/hash/DGhash.h"

class TDG_tiger : public TDG_hash
{
    Q_OBJECT

public:
    static constexpr std::size_t DigestSize = 24; // bytes, ClassHashSize / 8
    static constexpr std::size_t BlockSize = 64;  // bytes compressed at a time

    explicit TDG_tiger(QObject *owner = nullptr) : TDG_hash(owner) {}
    ~TDG_tiger() override;

    static int ClassId() { return 18; }
    static QString ClassAlgorithm() { return QStringLiteral("Tiger"); }
    static int ClassHashSize() { return 8 * DigestSize; }
    static bool RunSelfTest();
    static const SelfTestVector SelfTestVectors[2];
    TDG_hashclass HashClass() const override { return hashClassOf<TDG_tiger>(); }

    void BeginHash() override;
    void FinishHash(void *digest) override;
    void Wipe() override;
    // Final: a kernel that compresses several digests at once stands in for
    // it over whole blocks (state, handBack), so no subclass may change it.
    void AddBytes(const void *buffer, std::uint32_t count) override final;

    using State = HashState<std::uint64_t, 3, BlockSize>;
    // The working state, copied.
    State state() const;
    // Takes back the chaining value from a kernel that compressed
    // bytesCompressed more bytes (whole blocks) from the one in state(), and
    // counts those bytes in the message length. No bytes may be waiting.
    void handBack(const std::uint64_t (&chain)[3], std::uint64_t bytesCompressed);

    // The Tiger compression function (three passes): folds count
    // consecutive 64-byte blocks into the chaining value a, b, c.
    static void CompressBlocks(std::uint64_t (&chain)[3], const unsigned char *blocks, std::size_t count);

private:
    void CompressBlock();

    std::uint64_t BitCount = 0;
    std::uint32_t BlockFill = 0;
    std::uint64_t ChainState[3] = {};
    unsigned char BlockBuffer[BlockSize] = {};

};
