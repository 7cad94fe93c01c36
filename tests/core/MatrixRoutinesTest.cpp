// Handedness, row scaling, blending and the change test of placements.

#include <gtest/gtest.h>

#include "core/MatrixRoutines.h"

namespace {

// Negating any one row flips the sign of the determinant, which turns a right-handed set of axes
// into a left-handed one.
TEST(MatrixRoutines, AMirroredPlacementIsNotRightHanded)
{
    Matrix43 m = Matrix43::identity();
    EXPECT_TRUE(isRightHanded(m));
    for (int row = 0; row < 3; ++row) {
        Matrix43 mirrored = Matrix43::identity();
        mirrored.axis(row) = -mirrored.axis(row);
        EXPECT_FALSE(isRightHanded(mirrored)) << row;
    }
    m.axis(0) = {0, 1, 0};
    m.axis(1) = {-1, 0, 0};
    EXPECT_TRUE(isRightHanded(m)) << "a turn keeps the hand";
}

// Row i is multiplied by component i, and the translation stays as it was, so scaling never moves
// the placement.
TEST(MatrixRoutines, ScaleRowsMultipliesEachRowByItsComponent)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = {1, 2, 3};
    const Matrix43 scaled = scaleRows(m, {2, 3, 4});
    EXPECT_EQ(scaled.axis(0), (Vector{2, 0, 0}));
    EXPECT_EQ(scaled.axis(1), (Vector{0, 3, 0}));
    EXPECT_EQ(scaled.axis(2), (Vector{0, 0, 4}));
    EXPECT_EQ(scaled.translation(), (Vector{1, 2, 3}));
    EXPECT_EQ(scaled.rowLengths(), (Vector{2, 3, 4}));
}

// The two ends must give back the inputs, including their unequal row lengths, before the halfway
// blend is looked at.
TEST(MatrixRoutines, InterpolateBlendsRowLengthsAndDirectionsApart)
{
    Matrix43 a = Matrix43::identity();
    a.axis(0) = {2, 0, 0};
    Matrix43 b = Matrix43::identity();
    b.axis(0) = {0, 4, 0};
    b.axis(1) = {-1, 0, 0};
    b.translation() = {10, 0, 0};
    EXPECT_TRUE(nearlyEqual(interpolate(a, b, 0.0f), a, 1e-6f));
    EXPECT_TRUE(nearlyEqual(interpolate(a, b, 1.0f), b, 1e-6f));

    // Row 0 blends (2, 0, 0) and (0, 4, 0) into (1, 2, 0), which gives the direction only; the
    // length is the mean of 2 and 4. A plain blend would have length √5 instead of 3.
    const Matrix43 half = interpolate(a, b, 0.5f);
    // Length 3 along (1, 2, 0) normalised; the unit rows stay unit length.
    const float s = 3.0f / std::sqrt(5.0f);
    EXPECT_TRUE(nearlyEqual(
        half,
        Matrix43{{Vector{s, 2 * s, 0}, Vector{-std::sqrt(0.5f), std::sqrt(0.5f), 0}, Vector{0, 0, 1}, Vector{5, 0, 0}}},
        1e-5f));

    // Halfway between (2, 0, 0) and (−2, 0, 0) the blend is zero and cannot be normalised.
    Matrix43 opposite = a;
    opposite.axis(0) = {-2, 0, 0};
    EXPECT_EQ(interpolate(a, opposite, 0.5f).axis(0), (Vector{})) << "no direction: a zero row, no division by zero";
}

TEST(MatrixRoutines, NearlyEqualAllowsTheToleranceOnEveryComponent)
{
    const Matrix43 a = Matrix43::identity();
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 3; ++c) {
            Matrix43 b = a;
            // A difference of exactly 0.5 must pass at tolerance 0.5, so the limit is inclusive.
            // Row 3 is the translation and counts too.
            b.axis(row)[c] += 0.5f;
            EXPECT_TRUE(nearlyEqual(a, b, 0.5f));
            EXPECT_FALSE(nearlyEqual(a, b, 0.25f)) << row << c;
        }
    }
}

} // namespace
