/*
 * Checks quaternion conversion, normalizing and slerp against values worked out separately. The
 * helpers build one turn twice, as a matrix through setRotationAxisAngle and as a quaternion from
 * half-angle sines, so each conversion is compared with something it did not produce. Comparisons
 * of rotations ignore the overall sign; where the sign or the exact bits matter, the slerp tests
 * look at w or ask for equality.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/Matrix43.h"
#include "core/Quaternion.h"

namespace {

// The axis is a copy, so callers may pass one of any non-zero length, such as {1, 2, 3}, and keep
// it unchanged.
Matrix43 rotation(float angle, Vector axis)
{
    axis.normalize();
    Matrix43 m = Matrix43::identity();
    m.setRotationAxisAngle(angle, axis.x, axis.y, axis.z);
    return m;
}

Quaternion axisAngle(float angle, Vector axis)
{
    axis.normalize();
    const float s = std::sin(angle / 2.0f);
    // The half angle goes in: 1.2 about z gives {0, 0, sin 0.6, cos 0.6}, about {0, 0, 0.565,
    // 0.825}.
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f)};
}

void expectSameRotation(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f)
{
    // q and -q are the same rotation.
    const float sign = dot(a, b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, sign * b.x, tolerance);
    EXPECT_NEAR(a.y, sign * b.y, tolerance);
    EXPECT_NEAR(a.z, sign * b.z, tolerance);
    EXPECT_NEAR(a.w, sign * b.w, tolerance);
}

void expectMatrixNear(const Matrix43& a, const Matrix43& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.axis(r)[c], b.axis(r)[c], tolerance) << r << "," << c;
    }
}

TEST(Quaternion, FromAndToMatrixInEveryBranch)
{
    constexpr float Pi = std::numbers::pi_v<float>;
    struct Case {
        float angle;
        Vector axis;
    };
    // Small turns take the trace branch; half-turns pick the largest diagonal element.
    const Case cases[] = {
        {0.0f, {0, 1, 0}},          {0.3f, {0, 0, 1}},        {1.2f, {1, 2, 3}},
        {0.95f * Pi, {1, 0.1f, 0}}, {0.95f * Pi, {0.2f, 1, 0}}, {0.95f * Pi, {0, 0.1f, 1}},
        {Pi, {0, 0, 1}},            {Pi, {1, 1, 0}},          {-2.5f, {-1, 0.5f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " about " << c.axis.x << "," << c.axis.y << "," << c.axis.z);
        const Matrix43 m = rotation(c.angle, c.axis);
        Quaternion q;
        quaternionFromMatrix(m, q);
        expectSameRotation(q, axisAngle(c.angle, c.axis));

        Matrix43 back = Matrix43::identity();
        // Set before the conversion and expected after it: quaternionToMatrix must write the
        // rotation and leave the translation alone.
        back.translation() = {4, 5, 6};
        quaternionToMatrix(q, back);
        Matrix43 expected = m;
        expected.translation() = {4, 5, 6};
        expectMatrixNear(back, expected);
    }
}

TEST(Quaternion, MatrixRowsFollowRowVectorConvention)
{
    // A quarter turn about z takes the x axis to y.
    Matrix43 m;
    quaternionToMatrix(axisAngle(std::numbers::pi_v<float> / 2, {0, 0, 1}), m);
    EXPECT_NEAR(m.axis(0).x, 0.0f, 1e-6f);
    EXPECT_NEAR(m.axis(0).y, 1.0f, 1e-6f);
    EXPECT_NEAR(m.axis(1).x, -1.0f, 1e-6f);
}

TEST(Quaternion, Normalize)
{
    struct Case {
        Quaternion in;
        Quaternion out;
    };
    // The first case has length sqrt(1 + 4 + 4 + 16) = 5, so every part is divided by 5. The zero
    // quaternion has to stay zero instead of turning into NaN.
    const Case cases[] = {
        {{1, 2, 2, 4}, {0.2f, 0.4f, 0.4f, 0.8f}},
        {{0, 0, 0, -3}, {0, 0, 0, -1}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        // 1 / length within float epsilon of zero: left as it is.
        {{1e8f, 0, 0, 0}, {1e8f, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Quaternion q = c.in;
        q.normalize();
        EXPECT_NEAR(q.x, c.out.x, 1e-6f);
        EXPECT_NEAR(q.y, c.out.y, 1e-6f);
        EXPECT_NEAR(q.z, c.out.z, 1e-6f);
        EXPECT_NEAR(q.w, c.out.w, 1e-6f);
    }
}

TEST(Quaternion, SlerpAlongTheShorterArc)
{
    const Vector z{0, 0, 1};
    const Quaternion from = identityQuaternion();
    const Quaternion to = axisAngle(1.2f, z);
    struct Case {
        float t;
        float angle;
    };
    // Each expected angle is t times the full 1.2, so t = 0.25 gives 0.3.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.25f, 0.3f}, Case{0.5f, 0.6f}, Case{1.0f, 1.2f}}) {
        SCOPED_TRACE(c.t);
        Quaternion out;
        quaternionSlerp(from, out, to, c.t);
        expectSameRotation(out, axisAngle(c.angle, z));
        EXPECT_NEAR(dot(out, out), 1.0f, 1e-5f);

        // The same rotation written with the opposite sign goes the same short way.
        const Quaternion negated{-to.x, -to.y, -to.z, -to.w};
        Quaternion viaNegated;
        quaternionSlerp(from, viaNegated, negated, c.t);
        expectSameRotation(viaNegated, out);
        // expectSameRotation accepts either sign, so the sign is checked here: the result must
        // stay on the side of the identity. The smallest w expected is cos 0.6, about 0.825, at t
        // = 1.
        EXPECT_GT(viaNegated.w, 0.0f);
    }
}

TEST(Quaternion, SlerpOfEqualOrOppositeReturnsTheFirst)
{
    const Quaternion q = axisAngle(0.7f, {1, 2, 3});
    const Quaternion opposite{-q.x, -q.y, -q.z, -q.w};
    const Quaternion other = axisAngle(0.1f, {0, 1, 0});
    for (const Quaternion& to : {q, opposite}) {
        // Starts as a different rotation, so equality with q shows that slerp wrote the result.
        Quaternion out = other;
        quaternionSlerp(q, out, to, 0.5f);
        EXPECT_EQ(out, q);
    }
}

TEST(Quaternion, SlerpMayWriteOverItsArguments)
{
    const Quaternion from = identityQuaternion();
    const Quaternion to = axisAngle(1.0f, {0, 1, 0});
    Quaternion expected;
    quaternionSlerp(from, expected, to, 0.3f);

    // Here the output is also the first argument, and below the second one. Exact equality with
    // the separate output shows that no input is read after it has been overwritten.
    Quaternion a = from;
    quaternionSlerp(a, a, to, 0.3f);
    EXPECT_EQ(a, expected);
    Quaternion b = to;
    quaternionSlerp(from, b, b, 0.3f);
    EXPECT_EQ(b, expected);
}

} // namespace
