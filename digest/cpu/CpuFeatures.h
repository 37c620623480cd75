// Run-time choice between processor-specific and portable compression code.
#pragma once

namespace cpu {

// True when the processor has the x86 SHA extensions and the portable path
// is not forced.
bool useShaExtensions();

// Forces the portable code everywhere (tests run every vector on both paths).
void forcePortable(bool on);

} // namespace cpu
