// The lane planner: every plan computes each digest once, uses only the
// stitched kernels of its code path and only for digests that may be
// stitched, never gets slower with more lanes, and reaches the slowest single
// digest once there is a lane for each. The test routes cover every kernel.
#include "digest/stitched/LanePlan.h"
#include "digest/stitched/StitchedKernels.h"
#include "support/StitchedRoutes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

using laneplan::Plan;
using laneplan::planLanes;

const unsigned Singles[] = {stitched::Md5, stitched::Sha1, stitched::Sha256, stitched::Tiger, stitched::Haval};

struct Case
{
    bool shaExtensions;
    unsigned stitchable;
};

std::string describe(const Case &c, unsigned lanes)
{
    return std::string(c.shaExtensions ? "SHA extensions" : "portable") + ", stitchable "
        + std::to_string(c.stitchable) + ", " + std::to_string(lanes) + " lanes";
}

const Case Cases[] = {
    {true, stitched::AllDigests},
    {false, stitched::AllDigests},
    {true, stitched::AllDigests & ~stitched::Tiger}, // a Tiger object of a subclass
    {false, stitched::AllDigests & ~stitched::Md5},
    {true, 0},
};

TEST(LanePlan, EveryPlanComputesEachDigestOnceWithKernelsItMayUse)
{
    for (const Case &c : Cases)
        for (unsigned lanes = 0; lanes <= 8; ++lanes) {
            SCOPED_TRACE(describe(c, lanes));
            const Plan plan = planLanes(lanes, c.shaExtensions, c.stitchable);
            ASSERT_FALSE(plan.lanes.empty());
            EXPECT_LE(plan.lanes.size(), std::clamp(lanes, 1u, 5u));
            unsigned covered = 0;
            for (const laneplan::Lane &lane : plan.lanes) {
                EXPECT_FALSE(lane.groups.empty());
                int cost = 0;
                for (const unsigned group : lane.groups) {
                    EXPECT_EQ(covered & group, 0u) << "digest computed twice";
                    covered |= group;
                    if ((group & (group - 1)) != 0) {
                        EXPECT_NE(stitched::kernelFor(group, c.shaExtensions), nullptr) << group;
                        EXPECT_EQ(group & ~c.stitchable, 0u) << group;
                    }
                    cost += laneplan::costOf(group, c.shaExtensions);
                }
                EXPECT_EQ(lane.cost, cost);
            }
            EXPECT_EQ(covered, stitched::AllDigests);
        }
}

TEST(LanePlan, MoreLanesNeverSlowerAndOneLanePerDigestReachesTheSlowestDigest)
{
    for (const Case &c : Cases) {
        int slowest = 0;
        for (const unsigned digest : Singles)
            slowest = std::max(slowest, laneplan::costOf(digest, c.shaExtensions));
        int previous = planLanes(1, c.shaExtensions, c.stitchable).bound();
        for (unsigned lanes = 2; lanes <= 8; ++lanes) {
            SCOPED_TRACE(describe(c, lanes));
            const int bound = planLanes(lanes, c.shaExtensions, c.stitchable).bound();
            EXPECT_LE(bound, previous);
            if (lanes >= 5) {
                EXPECT_EQ(bound, slowest);
            }
            previous = bound;
        }
    }
}

// On one lane a plan costs the sum of its groups: stitching must pay there,
// and on two lanes it must shorten the run, or the kernels are not worth
// their code.
TEST(LanePlan, StitchedKernelsPayOnOneAndTwoLanes)
{
    for (const bool shaExtensions : {true, false}) {
        SCOPED_TRACE(shaExtensions ? "SHA extensions" : "portable");
        int separate = 0;
        for (const unsigned digest : Singles)
            separate += laneplan::costOf(digest, shaExtensions);
        EXPECT_EQ(planLanes(1, shaExtensions, 0).bound(), separate);
        EXPECT_LT(planLanes(1, shaExtensions, stitched::AllDigests).bound(), separate);
        EXPECT_LT(planLanes(2, shaExtensions, stitched::AllDigests).bound(), planLanes(2, shaExtensions, 0).bound());
    }
}

// Every stitched kernel must have its cost in the table, and the test routes
// (StitchedRoutes.h) must reach every one of them.
TEST(LanePlan, EveryKernelHasACostAndATestRoute)
{
    std::size_t count = 0;
    const stitched::Kernel *kernels = stitched::allKernels(&count);
    std::set<unsigned> sets;
    for (std::size_t i = 0; i < count; ++i) {
        sets.insert(kernels[i].digests);
        EXPECT_GT(laneplan::costOf(kernels[i].digests, kernels[i].shaExtensions), 0) << kernels[i].digests;
    }
    EXPECT_EQ(sets, std::set<unsigned>(std::begin(StitchedSets), std::end(StitchedSets)));
}

} // namespace
