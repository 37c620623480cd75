/*
 * Declares the Tiger digest object: a 192-bit result from three 64-bit chaining words, a 64-byte
 * block buffer, and a single 64-bit bit counter in place of two 32-bit halves. It follows the same
 * BeginHash, AddBytes, FinishHash order as the other TDG_hash classes.
 */
#pragma once

#include "digest/DGhash.h"

class TDG_tiger : public TDG_hash
{
    Q_OBJECT

public:
    explicit TDG_tiger(QObject *owner = nullptr) : TDG_hash(owner) {}
    ~TDG_tiger() override;

    static int ClassId() { return 18; }
    static QString ClassAlgorithm() { return QStringLiteral("Tiger"); }
    static int ClassHashSize() { return 192; }
    static bool RunSelfTest();
    TDG_hashclass HashClass() const override { return hashClassOf<TDG_tiger>(); }

    void BeginHash() override;
    void FinishHash(void *digest) override;
    void Wipe() override;
    void AddBytes(const void *buffer, std::uint32_t count) override;

private:
    void CompressBlock();

    std::uint64_t BitCount = 0;
    std::uint32_t BlockFill = 0;
    std::uint64_t ChainState[3] = {};
    unsigned char BlockBuffer[64] = {};

    friend struct HashStateAccess;
    friend class StitchedGroup; // compresses whole blocks of several digests at once
};
