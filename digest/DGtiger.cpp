/*
 * The destructor wipes only when HashActive is set, which clears any hash that was begun and left
 * unfinished.
 */
#include "digest/DGtiger.h"

// Not yet implemented.
TDG_tiger::~TDG_tiger()
{
    if (HashActive)
        Wipe();
}

bool TDG_tiger::RunSelfTest() { return false; }
void TDG_tiger::BeginHash() {}
void TDG_tiger::FinishHash(void *) {}
void TDG_tiger::Wipe() {}
void TDG_tiger::AddBytes(const void *, std::uint32_t) {}
void TDG_tiger::CompressBlock() {}
