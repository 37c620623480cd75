// The four Tiger S-boxes t1 to t4, 256 words each, shared read-only by all
// TDG_tiger objects.
#pragma once

#include <cstdint>

namespace tiger {

// Sboxes[0] is t1, Sboxes[1] t2, Sboxes[2] t3, Sboxes[3] t4.
extern const std::uint64_t Sboxes[4][256];

} // namespace tiger
