/*
 * Implements the matrix arithmetic on row vectors: composing, inverting, checking and exporting
 * placements. Composition goes through rotated(), which multiplies a vector by the three axis
 * rows; the translation row is added only where points, not directions, are moved. invert() builds
 * on invertRotation(), and writeXml() on writeVectorXml().
 */
#include "core/Matrix43.h"

#include <algorithm>
#include <cmath>

#include "core/XmlDocument.h"

void Vector::transform(const Matrix43& m)
{
    *this = rotated(*this, m) + m.translation();
}

void Vector::rotate(const Matrix43& m)
{
    *this = rotated(*this, m);
}

void Matrix43::multiply(const Matrix43& other)
{
    rotate(other);
    translation().transform(other);
}

void Matrix43::rotate(const Matrix43& other)
{
    for (int i = 0; i < 3; ++i)
        axis(i).rotate(other);
}

Vector Matrix43::rowLengths() const
{
    return {rows[0].length(), rows[1].length(), rows[2].length()};
}

bool Matrix43::finite() const
{
    return std::all_of(rows.begin(), rows.end(), [](const Vector& row) { return row.finite(); });
}

bool Matrix43::spansSpace() const
{
    // Unit rows whose triple product is this small are as good as in one plane.
    constexpr float FlatVolume = 1e-6f;
    if (!finite())
        return false;
    Vector unit[3];
    for (int i = 0; i < 3; ++i) {
        const float length = axis(i).length();
        // The negated comparison also rejects a NaN length, which a plain length <= 0 test would
        // let through.
        if (!(length > 0.0f) || !std::isfinite(length))
            return false;
        unit[i] = axis(i) / length;
    }
    // Unit rows make the test independent of scale: three perpendicular rows of length 0.001 have
    // a triple product of 1e-9, below the limit, but 1 once normalised.
    return std::fabs(dot(cross(unit[0], unit[1]), unit[2])) > FlatVolume;
}

void Matrix43::setRotationAxisAngle(float angle, float x, float y, float z)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float k = 1.0f - c;
    // A quarter turn about (0, 0, 1) has c = 0, s = 1, k = 1 and gives the rows (0, 1, 0), (-1, 0,
    // 0), (0, 0, 1): x turns to y.
    rows[0] = {c + x * x * k, x * y * k + z * s, x * z * k - y * s};
    rows[1] = {x * y * k - z * s, c + y * y * k, y * z * k + x * s};
    rows[2] = {x * z * k + y * s, y * z * k - x * s, c + z * z * k};
}

Matrix43 Matrix43::invertRotation(const Matrix43& m)
{
    // Column j of the inverse is the cross product of the two rows other than j,
    // over the triple product with row j (the determinant).
    Matrix43 out;
    for (int j = 0; j < 3; ++j) {
        // The cyclic order of the two rows gives the right sign without a separate step. For rows
        // (2,0,0), (0,4,0), (0,0,5) and j = 0 the cross product is (20,0,0), the determinant 40,
        // and the column (0.5,0,0).
        const Vector column = cross(m.axis((j + 1) % 3), m.axis((j + 2) % 3));
        const float determinant = dot(column, m.axis(j));
        for (int i = 0; i < 3; ++i)
            out.axis(i)[j] = column[i] / determinant;
    }
    return out;
}

Matrix43 Matrix43::invert(const Matrix43& m)
{
    Matrix43 out = invertRotation(m);
    Vector t = m.translation();
    // Solving p' = p × R + t for p leaves −t × R⁻¹, so t must pass through the inverted rows.
    t.rotate(out);
    out.translation() = -t;
    return out;
}

Matrix43 Matrix43::copyFrom44(std::span<const float, 16> m)
{
    Matrix43 out;
    for (int i = 0; i < 4; ++i)
        out.rows[static_cast<std::size_t>(i)] = {m[4 * i], m[4 * i + 1], m[4 * i + 2]};
    return out;
}

void Matrix43::writeXml(const char* name, XmlNode& parent, const Matrix43& m)
{
    static constexpr const char* RowNames[4] = {"v-x", "v-y", "v-z", "c"};
    XmlNode& node = parent.addChild(name);
    for (int i = 0; i < 4; ++i)
        writeVectorXml(RowNames[i], node, m.rows[static_cast<std::size_t>(i)]);
}

void writeVectorXml(const char* name, XmlNode& parent, const Vector& v)
{
    XmlNode& node = parent.addChild(name);
    node.setAttribute("class", "Vector");
    node.setAttribute("x", "%f", v.x);
    node.setAttribute("y", "%f", v.y);
    node.setAttribute("z", "%f", v.z);
}
