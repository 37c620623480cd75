#include "digest/cpu/CpuFeatures.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace cpu {
namespace {

std::atomic<bool> g_forcePortable{false};

bool detectShaExtensions()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid(1, eax, ebx, ecx, edx);
    const bool ssse3 = (ecx >> 9) & 1;
    const bool sse41 = (ecx >> 19) & 1;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool sha = (ebx >> 29) & 1;
    return sha && ssse3 && sse41;
#else
    return false;
#endif
}

} // namespace

bool useShaExtensions()
{
    static const bool available = detectShaExtensions();
    return available && !g_forcePortable.load(std::memory_order_relaxed);
}

void forcePortable(bool on)
{
    g_forcePortable.store(on, std::memory_order_relaxed);
}

} // namespace cpu
