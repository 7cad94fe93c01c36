/*
 * Converts between rotation rows and quaternions, rescales quaternions and blends two of them.
 * Both conversions use the same sign convention, so they undo each other up to the quaternion's
 * overall sign. None of the other functions calls normalize, so unit-length input is up to the
 * caller.
 */
#include "core/Quaternion.h"

#include <cmath>

void Quaternion::normalize()
{
    constexpr float Epsilon = 1.1920929e-07f;
    const float lengthSquared = x * x + y * y + z * z + w * w;
    if (lengthSquared == 0.0f)
        return;
    const float f = 1.0f / std::sqrt(lengthSquared);
    // Also catches a lengthSquared that overflowed to infinity, where f is 0 and scaling would
    // wipe the components.
    if (f > -Epsilon && f < Epsilon)
        return;
    x *= f;
    y *= f;
    z *= f;
    w *= f;
}

void quaternionFromMatrix(const Matrix43& m, Quaternion& out)
{
    auto at = [&m](int row, int column) { return m.axis(row)[column]; };
    const float trace = at(0, 0) + at(1, 1) + at(2, 2);
    if (trace >= 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        const float h = 0.5f / s;
        out = {(at(1, 2) - at(2, 1)) * h, (at(2, 0) - at(0, 2)) * h, (at(0, 1) - at(1, 0)) * h, s * 0.5f};
        return;
    }
    // With a negative trace w may be near zero, so the largest diagonal picks the divisor: a half
    // turn about x, diagonal (1, -1, -1), gives s = 2 and v[0] = 1.
    int i = 0;
    if (at(1, 1) > at(0, 0))
        i = 1;
    if (at(2, 2) > at(i, i))
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (i + 2) % 3;
    const float s = std::sqrt(at(i, i) - (at(j, j) + at(k, k)) + 1.0f);
    const float h = 0.5f / s;
    float v[3];
    v[i] = s * 0.5f;
    v[j] = (at(i, j) + at(j, i)) * h;
    v[k] = (at(k, i) + at(i, k)) * h;
    out = {v[0], v[1], v[2], (at(j, k) - at(k, j)) * h};
}

void quaternionToMatrix(const Quaternion& q, Matrix43& out)
{
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    // A quarter turn about z (z = w = 0.7071) gives row 0 = (0, 1, 0).
    out.axis(0) = {1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy)};
    out.axis(1) = {2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx)};
    out.axis(2) = {2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy)};
}

void quaternionSlerp(const Quaternion& from, Quaternion& out, const Quaternion& to, float t)
{
    const float c = dot(from, to);
    const float a = std::fabs(c);
    const float r = 1.0f - a * a;
    // Rounding can push a above 1; the negative r stops here, before the square root.
    if (r < 1e-16f) {
        out = from;
        return;
    }
    const float root = std::sqrt(r);
    const float k = 1.0f / root;
    const float angle = std::atan2(root, a);
    const float s0 = k * std::sin(angle * (1.0f - t));
    float s1 = k * std::sin(t * angle);
    // q and -q are the same rotation, so negating one weight takes the shorter arc.
    if (c < 0.0f)
        s1 = -s1;
    // Built whole before the assignment, so `out` may alias either argument.
    out = {s0 * from.x + s1 * to.x, s0 * from.y + s1 * to.y, s0 * from.z + s1 * to.z, s0 * from.w + s1 * to.w};
}
