/*
 * Helpers that read matrices and return a result without changing their arguments.
 */
#include "core/MatrixRoutines.h"

#include <cmath>

bool isRightHanded(const Matrix43& m)
{
    return dot(m.axis(2), cross(m.axis(0), m.axis(1))) > 0.0f;
}

Matrix43 scaleRows(const Matrix43& m, const Vector& v)
{
    Matrix43 out = m;
    for (int i = 0; i < 3; ++i)
        out.axis(i) *= v[i];
    return out;
}

Matrix43 interpolate(const Matrix43& a, const Matrix43& b, float t)
{
    Matrix43 out;
    for (int i = 0; i < 3; ++i) {
        // Length and direction are blended apart, because a plain blend shortens rows that point
        // different ways. Halfway between two perpendicular unit rows it has length 0.707, and the
        // factor 1 / 0.707 below brings it back to 1.
        const float length = (1.0f - t) * a.axis(i).length() + t * b.axis(i).length();
        const Vector direction = Vector::lerp(a.axis(i), b.axis(i), t);
        const float blended = direction.length();
        out.axis(i) = blended > 0.0f ? direction * (length / blended) : Vector{};
    }
    out.translation() = Vector::lerp(a.translation(), b.translation(), t);
    return out;
}

bool nearlyEqual(const Matrix43& a, const Matrix43& b, float tolerance)
{
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 3; ++c) {
            if (std::fabs(a.rows[static_cast<std::size_t>(row)][c] - b.rows[static_cast<std::size_t>(row)][c]) >
                tolerance)
                return false;
        }
    }
    return true;
}
