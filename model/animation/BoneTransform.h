#pragma once
// The pose of one bone: a rotation quaternion, a translation and a scale. Forty
// bytes where stored (rotation x, y, z, w, translation x, y, z, scale x, y, z).

#include <algorithm>
#include <cmath>

#include "core/Matrix43.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

struct BoneTransform {
    Quaternion rotation = identityQuaternion();
    Vector translation;
    Vector scale{1.0f, 1.0f, 1.0f};

    // Rotation identity, translation 0, scale 1.
    static constexpr BoneTransform identity() { return {}; }
    // Every one of the ten values 0.
    static constexpr BoneTransform zero() { return {Quaternion{}, Vector{}, Vector{}}; }

    friend bool operator==(const BoneTransform&, const BoneTransform&) = default;
};

static_assert(sizeof(BoneTransform) == 40);

// The model matrix of a pose: scale, then rotation, then translation.
inline Matrix43 poseMatrix(const BoneTransform& pose)
{
    Matrix43 m = Matrix43::identity();
    quaternionToMatrix(pose.rotation, m);
    for (int i = 0; i < 3; ++i)
        m.axis(i) *= pose.scale[i];
    m.translation() = pose.translation;
    return m;
}

// a - b component-wise, the rotation taken through the nearer hemisphere: when the
// two rotations lie more than half a turn apart, -(a + b).
inline BoneTransform difference(const BoneTransform& a, const BoneTransform& b)
{
    BoneTransform d;
    const float cosine = std::clamp(dot(a.rotation, b.rotation), -1.0f, 1.0f);
    if (2.0f * std::acos(cosine) > 3.1415927f)
        d.rotation = {-(a.rotation.x + b.rotation.x), -(a.rotation.y + b.rotation.y), -(a.rotation.z + b.rotation.z),
                      -(a.rotation.w + b.rotation.w)};
    else
        d.rotation = {a.rotation.x - b.rotation.x, a.rotation.y - b.rotation.y, a.rotation.z - b.rotation.z,
                      a.rotation.w - b.rotation.w};
    d.translation = a.translation - b.translation;
    d.scale = a.scale - b.scale;
    return d;
}

// to += s x from, all ten values.
inline void addScaled(BoneTransform& to, const BoneTransform& from, float s)
{
    to.rotation.x += s * from.rotation.x;
    to.rotation.y += s * from.rotation.y;
    to.rotation.z += s * from.rotation.z;
    to.rotation.w += s * from.rotation.w;
    to.translation += from.translation * s;
    to.scale += from.scale * s;
}
