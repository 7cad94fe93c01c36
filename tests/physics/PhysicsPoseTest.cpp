// Matrices and physics poses move points alike and convert back unchanged.

#include <gtest/gtest.h>

#include "physics/PhysicsPose.h"

namespace {

// Sends four points through a matrix, a 0.7 rotation about y plus a translation, and through its
// pose, requires both results within 1e-5, then converts the pose back.
TEST(PhysicsPose, MovesPointsAsTheMatrixDoesAndConvertsBack)
{
    Matrix43 m = Matrix43::identity();
    m.setRotationAxisAngle(0.7f, 0.0f, 1.0f, 0.0f);
    m.translation() = {1, 2, 3};
    platform::physics::Mat34 pose = toPhysicsPose(m);
    const Vector points[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {-2, 5, 0.5f}};
    for (Vector p : points) {
        // The vector's transform works in place, so p is kept unmoved for the pose.
        Vector moved = p;
        moved.transform(m);
        platform::physics::Vec3 q = pose.transform({p.x, p.y, p.z});
        EXPECT_NEAR(q.x, moved.x, 1e-5f);
        EXPECT_NEAR(q.y, moved.y, 1e-5f);
        EXPECT_NEAR(q.z, moved.z, 1e-5f);
    }
    EXPECT_EQ(fromPhysicsPose(pose), m);
}

}  // namespace
