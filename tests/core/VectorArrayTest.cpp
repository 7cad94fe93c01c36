// Vector arrays: a copy holds exactly the source's vectors; the distance of a
// point from a trajectory's segment.

#include <gtest/gtest.h>

#include "core/VectorArray.h"

namespace {

TEST(VectorArray, AssignHoldsExactlyTheSourceVectors)
{
    VectorArray target, small, large;
    small.items = {{1, 2, 3}};
    large.items = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    target.assign(large);
    EXPECT_EQ(target.items, large.items);
    // Assigned after the larger array on purpose: the storage for three vectors must be given up,
    // not kept for reuse.
    target.assign(small);
    EXPECT_EQ(target.items, small.items);
    EXPECT_EQ(target.items.capacity(), 1u);
    target.assign(target);
    EXPECT_EQ(target.items, small.items);
    target.assign(VectorArray());
    EXPECT_TRUE(target.empty());
}

TEST(VectorArray, PointToSegmentDistance)
{
    const Vector a{0, 0, 0}, b{10, 0, 0};
    // A point counts when its foot lies on the segment, with a little slack at the ends: 0.005
    // outside passes, 0.02 does not. Everything else gets 10000.
    struct Case {
        Vector p;
        float expected;
    } cases[] = {
        {{5, 3, 4}, 5.0f},
        {{-0.005f, 1, 0}, 1.0f},
        {{-0.02f, 1, 0}, 10000.0f},
        {{10, 2, 0}, 2.0f},
        {{10.5f, 1, 0}, 10000.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(pointToSegmentDistance(a, b, c.p), c.expected, 1e-4f) << c.p.x;
    // A segment of no length has no direction to project on.
    EXPECT_EQ(pointToSegmentDistance(a, a, {1, 1, 1}), 10000.0f);
}

} // namespace
