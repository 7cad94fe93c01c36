/*
 * Checks the row-vector arithmetic of the 4×3 matrix and its vectors against values worked out by
 * hand, and checks inverses and products by sending points through them. Points go through a
 * helper that transforms a copy, so one point can be placed several times and still be compared
 * with its start. Rounded results are compared per component with a tolerance, while copied or
 * exactly representable values use plain equality.
 */
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "core/Matrix43.h"
#include "core/XmlDocument.h"

namespace {

// Each component has its own check, so a failure shows which axis is off. Callers that chain two
// transforms pass 1e-4f, since rounding adds up.
void expectNear(const Vector& actual, const Vector& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A matrix with scaled, sheared axes and a translation: no shortcut of an
// orthonormal inverse works on it.
Matrix43 skewed()
{
    return {{Vector{2.0f, 0.5f, 0.0f}, Vector{0.0f, 3.0f, 1.0f}, Vector{1.0f, 0.0f, 4.0f}, Vector{5.0f, -6.0f, 7.0f}}};
}

// Takes the point by value because transform works in place; the caller's point stays usable as
// the expected value.
Vector placed(Vector p, const Matrix43& m)
{
    p.transform(m);
    return p;
}

} // namespace

TEST(VectorTest, TransformUsesRowVectorsThenTranslation)
{
    // p × R + t = 1·row0 + 2·row1 + 3·row2 + t.
    expectNear(placed({1.0f, 2.0f, 3.0f}, skewed()), {10.0f, 0.5f, 21.0f});
}

// The same sum as in the transform test, stopped before t is added: (2, 0.5, 0) + (0, 6, 2) + (3,
// 0, 12) = (5, 6.5, 14).
TEST(VectorTest, RotateIgnoresTranslation)
{
    Vector v{1.0f, 2.0f, 3.0f};
    v.rotate(skewed());
    expectNear(v, {5.0f, 6.5f, 14.0f});
}

TEST(VectorTest, LerpAndScale)
{
    // A quarter of the way per component: 0 + 4/4 = 1, 10 + 10/4 = 12.5, −2 + 4/4 = −1.
    expectNear(Vector::lerp({0.0f, 10.0f, -2.0f}, {4.0f, 20.0f, 2.0f}, 0.25f), {1.0f, 12.5f, -1.0f});
    Vector v{1.0f, -2.0f, 3.0f};
    v.scale(2.0f);
    EXPECT_EQ(v, (Vector{2.0f, -4.0f, 6.0f}));
}

// Tests the inverse twice: by bringing points back to where they started, and by multiplying it
// out to the identity.
TEST(Matrix43Test, InvertUndoesAPlacement)
{
    const Matrix43 m = skewed();
    const Matrix43 inverse = Matrix43::invert(m);
    for (const Vector& p : {Vector{0, 0, 0}, Vector{1, 2, 3}, Vector{-4, 0.5f, 9}})
        expectNear(placed(placed(p, m), inverse), p, 1e-4f);

    Matrix43 product = m;
    product.multiply(inverse);
    // Goes up to row 3, so the translation has to cancel out as well as the axes.
    for (int i = 0; i < 4; ++i)
        expectNear(product.rows[static_cast<std::size_t>(i)], Matrix43::identity().rows[static_cast<std::size_t>(i)], 1e-5f);
}

// The result must carry a zero translation although the input has one, so only rotate, which
// ignores translations, can undo it.
TEST(Matrix43Test, InvertRotationInvertsTheThreeByThreePartOnly)
{
    const Matrix43 inverse = Matrix43::invertRotation(skewed());
    EXPECT_EQ(inverse.translation(), Vector{});
    Vector v{1.0f, -2.0f, 0.5f};
    v.rotate(skewed());
    v.rotate(inverse);
    expectNear(v, {1.0f, -2.0f, 0.5f});
}

// Pins the order of multiplication: placing by the product equals placing by the left matrix first
// and by the argument second.
TEST(Matrix43Test, MultiplyAppliesThisThenOther)
{
    Matrix43 turn = Matrix43::identity();
    turn.setRotationAxisAngle(0.7f, 0.0f, 1.0f, 0.0f);
    turn.translation() = {1.0f, 2.0f, 3.0f};

    Matrix43 product = skewed();
    product.multiply(turn);
    const Vector p{0.5f, -1.0f, 2.0f};
    expectNear(placed(p, product), placed(placed(p, skewed()), turn), 1e-4f);
}

TEST(Matrix43Test, RotateKeepsTheTranslation)
{
    Matrix43 turn = Matrix43::identity();
    turn.setRotationAxisAngle(static_cast<float>(std::numbers::pi / 2), 0.0f, 0.0f, 1.0f);
    // A large translation in the argument would show up at once if rotate let it leak into the
    // result.
    turn.translation() = {100.0f, 100.0f, 100.0f};

    Matrix43 m = skewed();
    m.rotate(turn);
    EXPECT_EQ(m.translation(), skewed().translation());
    // A quarter turn about z sends (x, y) to (−y, x), so row 0 goes from (2, 0.5, 0) to (−0.5, 2,
    // 0).
    expectNear(m.axis(0), {-0.5f, 2.0f, 0.0f});
}

TEST(Matrix43Test, RotationAboutZTurnsXTowardsY)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = {7.0f, 8.0f, 9.0f};
    m.setRotationAxisAngle(static_cast<float>(std::numbers::pi / 2), 0.0f, 0.0f, 1.0f);
    expectNear(m.axis(0), {0.0f, 1.0f, 0.0f});
    expectNear(m.axis(1), {-1.0f, 0.0f, 0.0f});
    expectNear(m.axis(2), {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(m.translation(), (Vector{7.0f, 8.0f, 9.0f}));
}

TEST(Matrix43Test, RotationAxisIsTakenAsGiven)
{
    // With the axis (0, 0, 2) and a half turn: c + z²(1 − c) = −1 + 4·2 = 7.
    Matrix43 m;
    m.setRotationAxisAngle(static_cast<float>(std::numbers::pi), 0.0f, 0.0f, 2.0f);
    EXPECT_NEAR(m.axis(2).z, 7.0f, 1e-5f);
    EXPECT_NEAR(m.axis(0).x, -1.0f, 1e-5f);
}

TEST(Matrix43Test, CopyFrom44TakesTheFirstThreeColumns)
{
    // The 91 to 94 fill the fourth column, which must be dropped; one of them in the result would
    // mean the stride is wrong.
    const float m44[16] = {1, 2, 3, 91, 4, 5, 6, 92, 7, 8, 9, 93, 10, 11, 12, 94};
    const Matrix43 m = Matrix43::copyFrom44(m44);
    EXPECT_EQ(m.axis(0), (Vector{1, 2, 3}));
    EXPECT_EQ(m.axis(1), (Vector{4, 5, 6}));
    EXPECT_EQ(m.axis(2), (Vector{7, 8, 9}));
    EXPECT_EQ(m.translation(), (Vector{10, 11, 12}));
}

TEST(Matrix43Test, RowLengthsAreTheAxisScales)
{
    expectNear(skewed().rowLengths(), {std::sqrt(4.25f), std::sqrt(10.0f), std::sqrt(17.0f)});
}

TEST(Matrix43Test, WriteXmlAddsFourVectorChildren)
{
    XmlNode parent("light");
    Matrix43::writeXml("matrix", parent, skewed());
    ASSERT_EQ(parent.children().size(), 1u);
    const XmlNode& node = parent.children().front();
    EXPECT_EQ(node.name(), "matrix");

    // The text starts with a line break because write puts one before each element, even at depth
    // 0.
    std::string text;
    node.write(text, 0);
    EXPECT_EQ(text,
              "\r\n<matrix>"
              "\r\n  <v-x class='Vector' x='2.000000' y='0.500000' z='0.000000'/>"
              "\r\n  <v-y class='Vector' x='0.000000' y='3.000000' z='1.000000'/>"
              "\r\n  <v-z class='Vector' x='1.000000' y='0.000000' z='4.000000'/>"
              "\r\n  <c class='Vector' x='5.000000' y='-6.000000' z='7.000000'/>"
              "\r\n</matrix>");
}
