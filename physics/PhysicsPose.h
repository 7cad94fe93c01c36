#pragma once
// The one conversion between the engine's matrices and physics poses. A
// Matrix43 holds its axes as rows and applies to row vectors; a physics pose
// applies to column vectors, so its rotation is the transposed 3x3 part and
// its translation the same. Vectors convert component by component.

#include <cmath>

#include "core/Matrix43.h"
#include "platform/physics/Types.h"

inline platform::physics::Mat34 toPhysicsPose(const Matrix43& m)
{
    platform::physics::Mat34 pose;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pose.M.m[r][c] = m.axis(c)[r];
    const Vector& t = m.translation();
    pose.t = {t.x, t.y, t.z};
    return pose;
}

inline Matrix43 fromPhysicsPose(const platform::physics::Mat34& pose)
{
    Matrix43 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.axis(c)[r] = pose.M.m[r][c];
    m.translation() = {pose.t.x, pose.t.y, pose.t.z};
    return m;
}

inline platform::physics::Vec3 toVec3(const Vector& v)
{
    return {v.x, v.y, v.z};
}

// A vector from data or a script is checked before it reaches the physics layer.
inline bool finite(const Vector& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
