#pragma once

#include "digest/hash/DGhash.h"

class TDG_md5 : public TDG_hash
{
    Q_OBJECT

public:
    static constexpr std::size_t DigestSize = 16; // bytes, ClassHashSize / 8
    static constexpr std::size_t BlockSize = 64;  // bytes compressed at a time

    explicit TDG_md5(QObject *owner = nullptr) : TDG_hash(owner) {}
    ~TDG_md5() override;

    static int ClassId() { return 16; }
    static QString ClassAlgorithm() { return QStringLiteral("MD5"); }
    static int ClassHashSize() { return 8 * DigestSize; }
    static bool RunSelfTest();
    static const SelfTestVector SelfTestVectors[2];
    TDG_hashclass HashClass() const override { return hashClassOf<TDG_md5>(); }

    void BeginHash() override;
    void FinishHash(void *digest) override;
    void Wipe() override;
    // Final: a kernel that compresses several digests at once stands in for
    // it over whole blocks (state, handBack), so no subclass may change it.
    void AddBytes(const void *buffer, std::uint32_t count) override final;

    using State = HashState<std::uint32_t, 4, BlockSize>;
    // The working state, copied.
    State state() const;
    // Takes back the chaining value from a kernel that compressed
    // bytesCompressed more bytes (whole blocks) from the one in state(), and
    // counts those bytes in the message length. No bytes may be waiting.
    void handBack(const std::uint32_t (&chain)[4], std::uint64_t bytesCompressed);

    // MD5's compression function (RFC 1321, 3.4): folds count consecutive
    // 64-byte blocks into the chaining value A, B, C, D.
    static void CompressBlocks(std::uint32_t (&chain)[4], const unsigned char *blocks, std::size_t count);

private:
    void CompressBlock();

    std::uint32_t BitCountHigh = 0;
    std::uint32_t BitCountLow = 0;
    std::uint32_t BlockFill = 0;
    std::uint32_t ChainState[4] = {};
    unsigned char BlockBuffer[BlockSize] = {};

};
