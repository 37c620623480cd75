/*
 * On destruction, Wipe runs only if HashActive is still set, so a hash in progress is cleared
 * first.
 */
#include "digest/DGsha256.h"

// Not yet implemented.
TDG_sha256::~TDG_sha256()
{
    if (HashActive)
        Wipe();
}

bool TDG_sha256::RunSelfTest() { return false; }
void TDG_sha256::BeginHash() {}
void TDG_sha256::FinishHash(void *) {}
void TDG_sha256::Wipe() {}
void TDG_sha256::AddBytes(const void *, std::uint32_t) {}
void TDG_sha256::CompressBlock() {}
