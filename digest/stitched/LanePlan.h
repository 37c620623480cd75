// Where the five digests run: in groups (a digest alone, or the set of a
// stitched kernel) placed on lanes, one thread each, by their cost per byte.
#pragma once

#include <vector>

namespace laneplan {

// Costs are hundredths of a nanosecond per byte.
struct Lane
{
    std::vector<unsigned> groups; // digest sets (stitched::Digest bits), run one after the other
    int cost = 0;
};

struct Plan
{
    std::vector<Lane> lanes;
    int bound() const; // the busiest lane's cost: the time per byte of the whole run
    int total() const; // all lanes' cost: the processor time per byte
};

// The cost per byte of a group on one code path (with or without the SHA
// extensions): a single digest, or a set with a stitched kernel on that
// path. -1 for a set of two or more without one.
int costOf(unsigned group, bool shaExtensions);

// The plan for at most laneCount lanes (1 if 0): the busiest lane as light
// as possible, then the least work in all, then the fewest lanes. Only the
// digests in `stitchable` may join a stitched kernel; the others run alone.
Plan planLanes(unsigned laneCount, bool shaExtensions, unsigned stitchable);

} // namespace laneplan
