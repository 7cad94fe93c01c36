#pragma once
// Rotations as quaternions (x, y, z, w): conversion from and to the rotation rows
// of a Matrix43 (row vectors), normalisation and spherical interpolation.

#include "core/Matrix43.h"

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    // Scales to unit length; left unchanged when 1 / length is within float
    // epsilon of 0 or the quaternion is all zeros.
    void normalize();

    friend bool operator==(const Quaternion&, const Quaternion&) = default;
};

static_assert(sizeof(Quaternion) == 16);

constexpr Quaternion identityQuaternion()
{
    return {0.0f, 0.0f, 0.0f, 1.0f};
}

inline float dot(const Quaternion& a, const Quaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The rotation rows of `m` as a quaternion.
void quaternionFromMatrix(const Matrix43& m, Quaternion& out);
// The rotation rows of a unit quaternion written into `out`; its translation is kept.
void quaternionToMatrix(const Quaternion& q, Matrix43& out);
// From `from` towards `to` by t along the shorter arc; `from` itself when the two
// are (nearly) equal or opposite. `out` may be either argument.
void quaternionSlerp(const Quaternion& from, Quaternion& out, const Quaternion& to, float t);
