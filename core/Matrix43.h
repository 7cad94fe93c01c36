#pragma once
// A placement in 3D: three axis rows (the images of the x, y and z axes) and a
// translation row, twelve 32-bit floats row by row. Points are row vectors:
// p' = p × R + t. A default matrix is all zeros; identity() gives the identity.

#include <array>
#include <span>

#include "core/Vector.h"

class XmlNode;

struct Matrix43 {
    std::array<Vector, 4> rows{};

    static Matrix43 identity()
    {
        return {{Vector{1.0f, 0.0f, 0.0f}, Vector{0.0f, 1.0f, 0.0f}, Vector{0.0f, 0.0f, 1.0f}, Vector{}}};
    }

    Vector& axis(int i) { return rows[static_cast<std::size_t>(i)]; }
    const Vector& axis(int i) const { return rows[static_cast<std::size_t>(i)]; }
    Vector& translation() { return rows[3]; }
    const Vector& translation() const { return rows[3]; }

    friend bool operator==(const Matrix43&, const Matrix43&) = default;

    // this := this × other: apply this, then other.
    void multiply(const Matrix43& other);
    // Rotation rows := R × R_other; the translation is kept.
    void rotate(const Matrix43& other);
    // The lengths of the three axis rows (the scale of a scaled matrix).
    Vector rowLengths() const;
    // Whether all twelve values are finite.
    bool finite() const;
    // Whether the axis rows, each made of unit length, span space: all values
    // finite, no row of zero length, the rows not in one plane. Only then do
    // normalised rows and the inverse have finite values.
    bool spansSpace() const;

    // Writes the 3×3 part only: rotation by `angle` radians about (x, y, z), which
    // is taken as given (not normalised). The translation row is untouched.
    void setRotationAxisAngle(float angle, float x, float y, float z);

    // The inverse of the 3×3 part by cross products over the determinant; the
    // result's translation is zero. A zero determinant gives non-finite values.
    static Matrix43 invertRotation(const Matrix43& m);
    // The full inverse: inverse rotation, translation −(t × R⁻¹).
    static Matrix43 invert(const Matrix43& m);
    // The first three columns of each row of a row-major 4×4 matrix.
    static Matrix43 copyFrom44(std::span<const float, 16> m);

    // Adds the element `name` to `parent` with the children "v-x", "v-y", "v-z" (the
    // axis rows) and "c" (the translation), each a "Vector" with x, y, z attributes.
    static void writeXml(const char* name, XmlNode& parent, const Matrix43& m);
};

static_assert(sizeof(Matrix43) == 48);

// v as a row vector through the rotation rows of m: v × R, no translation.
inline Vector rotated(const Vector& v, const Matrix43& m)
{
    return m.rows[0] * v.x + m.rows[1] * v.y + m.rows[2] * v.z;
}

// Adds the element `name` to `parent`: class "Vector" with x, y, z attributes.
void writeVectorXml(const char* name, XmlNode& parent, const Vector& v);
