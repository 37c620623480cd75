#include "digest/stitched/LanePlan.h"

#include "digest/stitched/StitchedKernels.h"

#include <algorithm>
#include <numeric>

namespace laneplan {
namespace {

using namespace stitched;

// Cost per byte in hundredths of a nanosecond, measured with bench's
// kernel-bench (thread time, 64 KiB pieces in the cache) on the machine the
// README names. Without the SHA extensions SHA-1 and SHA-256 run portable
// code and the kernels that need the extensions are missing. MD5 alone is
// OpenSSL's.
//
// The figures differ between processors, but what decides a plan is their
// order and rough ratios: which group is the slowest, and which stitched set
// costs less than its members in turn. A calibration at start would measure
// them afresh on every processor, at the price of some milliseconds before
// every file and of a noisy answer when other programs load the machine; on
// the machine these come from it can only match them.
struct Cost
{
    unsigned group;
    int withExtensions;
    int portable; // -1: not on the portable path
};

constexpr Cost Costs[] = {
    {Md5, 135, 134},
    {Sha1, 52, 131},
    {Sha256, 58, 296},
    {Tiger, 138, 138},
    {Haval, 155, 156},
    {Md5 | Tiger, 153, 153},
    {Sha1 | Sha256, 83, -1},
    {Md5 | Sha1 | Sha256 | Tiger, 211, -1},
    {Sha1 | Haval, 183, -1},
    {Md5 | Sha256 | Tiger, 161, -1},
};

int popcount(unsigned v)
{
    return __builtin_popcount(v);
}

// All ways of cutting `rest` into groups that can run (a digest alone, or a
// stitched kernel's set), each passed to visit as a list of groups.
template <class Visit>
void forEachGrouping(unsigned rest, std::vector<unsigned> &groups, bool shaExtensions, unsigned stitchable,
                     Visit &visit)
{
    if (rest == 0) {
        visit(groups);
        return;
    }
    const unsigned lowest = rest & (~rest + 1);
    const unsigned others = rest & ~lowest;
    // Every subset of the others, joined with the lowest digest.
    for (unsigned sub = others;; sub = (sub - 1) & others) {
        const unsigned group = lowest | sub;
        if ((group == lowest || (group & ~stitchable) == 0) && costOf(group, shaExtensions) >= 0) {
            groups.push_back(group);
            forEachGrouping(rest & ~group, groups, shaExtensions, stitchable, visit);
            groups.pop_back();
        }
        if (sub == 0)
            break;
    }
}

// Places the groups on at most laneCount lanes with the busiest lane as light
// as possible, trying every placement (five groups at most). Lanes are
// opened in order, so that no placement is tried twice under other lane
// numbers.
void place(const std::vector<int> &costs, std::size_t next, std::vector<int> &load, std::vector<int> &where,
           unsigned laneCount, int &bestBound, std::size_t &bestLanes, std::vector<int> &bestWhere)
{
    if (next == costs.size()) {
        const int bound = *std::max_element(load.begin(), load.end());
        if (bound < bestBound || (bound == bestBound && load.size() < bestLanes)) {
            bestBound = bound;
            bestLanes = load.size();
            bestWhere = where;
        }
        return;
    }
    for (std::size_t lane = 0; lane <= load.size() && lane < laneCount; ++lane) {
        const bool opens = lane == load.size();
        if (opens)
            load.push_back(0);
        load[lane] += costs[next];
        where[next] = static_cast<int>(lane);
        if (load[lane] <= bestBound)
            place(costs, next + 1, load, where, laneCount, bestBound, bestLanes, bestWhere);
        load[lane] -= costs[next];
        if (opens)
            load.pop_back();
    }
}

} // namespace

int Plan::bound() const
{
    int bound = 0;
    for (const Lane &lane : lanes)
        bound = std::max(bound, lane.cost);
    return bound;
}

int Plan::total() const
{
    return std::accumulate(lanes.begin(), lanes.end(), 0, [](int sum, const Lane &lane) { return sum + lane.cost; });
}

int costOf(unsigned group, bool shaExtensions)
{
    if (popcount(group) > 1 && !kernelFor(group, shaExtensions))
        return -1;
    for (const Cost &c : Costs)
        if (c.group == group)
            return shaExtensions ? c.withExtensions : c.portable;
    return -1;
}

Plan planLanes(unsigned laneCount, bool shaExtensions, unsigned stitchable)
{
    laneCount = std::clamp(laneCount, 1u, static_cast<unsigned>(DigestCount));
    Plan best;
    int bestBound = 0;
    int bestTotal = 0;
    std::vector<unsigned> groups;
    auto consider = [&](const std::vector<unsigned> &candidate) {
        std::vector<int> costs;
        for (unsigned g : candidate)
            costs.push_back(costOf(g, shaExtensions));
        const int total = std::accumulate(costs.begin(), costs.end(), 0);
        std::vector<int> load, where(costs.size()), bestWhere;
        int bound = total + 1;
        std::size_t lanes = costs.size() + 1;
        place(costs, 0, load, where, laneCount, bound, lanes, bestWhere);
        const bool better = best.lanes.empty() || bound < bestBound || (bound == bestBound && total < bestTotal)
            || (bound == bestBound && total == bestTotal && lanes < best.lanes.size());
        if (!better)
            return;
        best.lanes.assign(lanes, Lane{});
        for (std::size_t i = 0; i < candidate.size(); ++i) {
            Lane &lane = best.lanes[static_cast<std::size_t>(bestWhere[i])];
            lane.groups.push_back(candidate[i]);
            lane.cost += costs[i];
        }
        bestBound = bound;
        bestTotal = total;
    };
    forEachGrouping(AllDigests, groups, shaExtensions, stitchable, consider);
    return best;
}

} // namespace laneplan
