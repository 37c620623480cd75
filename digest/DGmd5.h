/*
 * Declares the MD5 digest object: a 128-bit result, a 64-byte block buffer, a four-word chaining
 * value, and a bit count split into two 32-bit words. Calls run BeginHash, then any number of
 * AddBytes, then FinishHash, and Wipe clears every field. StitchedGroup is a friend so it can
 * compress whole blocks of several digests at once.
 */
#pragma once

#include "digest/DGhash.h"

class TDG_md5 : public TDG_hash
{
    Q_OBJECT

public:
    explicit TDG_md5(QObject *owner = nullptr) : TDG_hash(owner) {}
    ~TDG_md5() override;

    static int ClassId() { return 16; }
    static QString ClassAlgorithm() { return QStringLiteral("MD5"); }
    static int ClassHashSize() { return 128; }
    static bool RunSelfTest();
    TDG_hashclass HashClass() const override { return hashClassOf<TDG_md5>(); }

    void BeginHash() override;
    void FinishHash(void *digest) override;
    void Wipe() override;
    void AddBytes(const void *buffer, std::uint32_t count) override;

private:
    void CompressBlock();

    std::uint32_t BitCountHigh = 0;
    std::uint32_t BitCountLow = 0;
    std::uint32_t BlockFill = 0;
    std::uint32_t ChainState[4] = {};
    unsigned char BlockBuffer[64] = {};

    friend struct HashStateAccess;
    friend class StitchedGroup; // compresses whole blocks of several digests at once
};
