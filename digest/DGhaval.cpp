#include "digest/DGhaval.h"

// Not yet implemented.
TDG_haval::~TDG_haval()
{
    if (HashActive)
        Wipe();
}

bool TDG_haval::RunSelfTest() { return false; }
void TDG_haval::BeginHash() {}
void TDG_haval::FinishHash(void *) {}
void TDG_haval::Wipe() {}
void TDG_haval::AddBytes(const void *, std::uint32_t) {}
void TDG_haval::CompressBlock() {}
