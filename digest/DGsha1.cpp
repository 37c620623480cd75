/*
 * The destructor calls Wipe only while HashActive is set, clearing a hash that was begun and never
 * finished.
 */
#include "digest/DGsha1.h"

// Not yet implemented.
TDG_sha1::~TDG_sha1()
{
    if (HashActive)
        Wipe();
}

bool TDG_sha1::RunSelfTest() { return false; }
void TDG_sha1::BeginHash() {}
void TDG_sha1::FinishHash(void *) {}
void TDG_sha1::Wipe() {}
void TDG_sha1::AddBytes(const void *, std::uint32_t) {}
void TDG_sha1::CompressBlock() {}
