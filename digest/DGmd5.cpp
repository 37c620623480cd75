#include "digest/DGmd5.h"

// Not yet implemented.
TDG_md5::~TDG_md5()
{
    if (HashActive)
        Wipe();
}

bool TDG_md5::RunSelfTest() { return false; }
void TDG_md5::BeginHash() {}
void TDG_md5::FinishHash(void *) {}
void TDG_md5::Wipe() {}
void TDG_md5::AddBytes(const void *, std::uint32_t) {}
void TDG_md5::CompressBlock() {}
