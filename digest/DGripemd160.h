/*
 * Declares the RipeMD-160 digest object: a TDG_hash with a 160-bit result, five 32-bit chaining
 * words, a 64-byte block buffer and a bit count in two 32-bit halves. Unlike the MD5 and Tiger
 * classes it has no StitchedGroup friend.
 */
#pragma once

#include "digest/DGhash.h"

class TDG_ripemd160 : public TDG_hash
{
    Q_OBJECT

public:
    explicit TDG_ripemd160(QObject *owner = nullptr) : TDG_hash(owner) {}
    ~TDG_ripemd160() override;

    static int ClassId() { return 10; }
    static QString ClassAlgorithm() { return QStringLiteral("RipeMD-160"); }
    static int ClassHashSize() { return 160; }
    static bool RunSelfTest();
    TDG_hashclass HashClass() const override { return hashClassOf<TDG_ripemd160>(); }

    void BeginHash() override;
    void FinishHash(void *digest) override;
    void Wipe() override;
    void AddBytes(const void *buffer, std::uint32_t count) override;

private:
    void CompressBlock();

    std::uint32_t BitCountHigh = 0;
    std::uint32_t BitCountLow = 0;
    std::uint32_t BlockFill = 0;
    std::uint32_t ChainState[5] = {};
    unsigned char BlockBuffer[64] = {};

    friend struct HashStateAccess;
};
