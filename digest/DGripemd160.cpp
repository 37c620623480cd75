/*
 * The destructor runs Wipe only while HashActive is set, so that a hash begun but never finished
 * is cleared on destruction.
 */
#include "digest/DGripemd160.h"

// Not yet implemented.
TDG_ripemd160::~TDG_ripemd160()
{
    if (HashActive)
        Wipe();
}

bool TDG_ripemd160::RunSelfTest() { return false; }
void TDG_ripemd160::BeginHash() {}
void TDG_ripemd160::FinishHash(void *) {}
void TDG_ripemd160::Wipe() {}
void TDG_ripemd160::AddBytes(const void *, std::uint32_t) {}
void TDG_ripemd160::CompressBlock() {}
