#pragma once

#include "digest/DGhash.h"

class TDG_haval : public TDG_hash
{
    Q_OBJECT

public:
    explicit TDG_haval(QObject *owner = nullptr) : TDG_hash(owner) {}
    ~TDG_haval() override;

    static int ClassId() { return 14; }
    static QString ClassAlgorithm() { return QStringLiteral("Haval (") + QStringLiteral("256bit, ") + QStringLiteral("5 passes)"); }
    static int ClassHashSize() { return 256; }
    static bool RunSelfTest();
    TDG_hashclass HashClass() const override { return hashClassOf<TDG_haval>(); }

    void BeginHash() override;
    void FinishHash(void *digest) override;
    void Wipe() override;
    void AddBytes(const void *buffer, std::uint32_t count) override;

private:
    void CompressBlock();

    std::uint32_t BitCountHigh = 0;
    std::uint32_t BitCountLow = 0;
    std::uint32_t BlockFill = 0;
    std::uint32_t ChainState[8] = {};
    unsigned char BlockBuffer[128] = {};

    friend struct HashStateAccess;
    friend class StitchedGroup; // compresses whole blocks of several digests at once
};
