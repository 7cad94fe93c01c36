/*
 * Checks what boxes, spheres and frustums store when they are set up, and then whether pairs of
 * them intersect. The helpers at the top build a shape from a position and a size, so a case comes
 * down to a few numbers, often one just inside a limit and one just outside it. Touching counts as
 * intersecting. Box with sphere and box with box must answer the same from either side, while
 * box.test(frustum) is coarser than frustum.test(box) and may say yes where the other says no.
 */
#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/DataStream.h"
#include "script/Intersection.h"
#include "tests/support/LogWatch.h"

namespace {

// This is π/4 radians, or 45°. A cube turned by it about z reaches √2 times its half size along x
// and y.
constexpr float QuarterTurn = static_cast<float>(std::numbers::pi / 4);

void expectNear(const Vector& actual, const Vector& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Matrix43 at(Vector position)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = position;
    return m;
}

// Only the axes of m count. Its translation is overwritten, so a turned box is turned about its
// own center and position stays that center.
IntersectionOBBox boxAt(Vector position, Vector extents, Matrix43 m = Matrix43::identity())
{
    m.translation() = position;
    IntersectionOBBox box;
    box.setTransformExtents(m, extents);
    return box;
}

IntersectionSphere sphereAt(Vector position, float radius)
{
    IntersectionSphere sphere;
    sphere.setTransformRadius(at(position), radius);
    return sphere;
}

// A camera at the origin looking along −z with a 90° view both ways.
IntersectionFrustum camera(float farDistance = 100.0f)
{
    IntersectionFrustum frustum;
    frustum.setPerspective(90.0f, 90.0f, 1.0f, farDistance);
    // The two arguments are the view and the placement, which are inverses of each other. The
    // identity is its own inverse, so it serves as both.
    frustum.setTransform(Matrix43::identity(), Matrix43::identity());
    return frustum;
}

} // namespace

TEST(IntersectionBuildTest, BoxFromScaledAxesKeepsUnitAxesAndScaledExtents)
{
    Matrix43 m;
    // The rows are the three axes and then the translation. Each axis has length 2, which must
    // move into the extents: (1, 2, 3) becomes (2, 4, 6) and the stored axes return to length 1.
    m.rows = {Vector{2, 0, 0}, Vector{0, 2, 0}, Vector{0, 0, 2}, Vector{10, 20, 30}};
    IntersectionOBBox box;
    box.setTransformExtents(m, {1.0f, 2.0f, 3.0f});

    expectNear(box.box.frame.axis(0), {1, 0, 0});
    expectNear(box.box.frame.axis(2), {0, 0, 1});
    expectNear(box.box.extents, {2.0f, 4.0f, 6.0f});
    // The longest axis scales the bounding radius: |(1, 2, 3)| × 2.
    EXPECT_NEAR(box.radius(), std::sqrt(14.0f) * 2.0f, 1e-5f);
    // The squared radius is 2² + 4² + 6² = 56, the same as (√14 · 2)².
    EXPECT_NEAR(box.bounds.radiusSquared, 56.0f, 1e-4f);
    expectNear(box.matrix().translation(), {10, 20, 30});
}

TEST(IntersectionBuildTest, CornersFollowTheSignTable)
{
    const IntersectionOBBox box = boxAt({10, 20, 30}, {1, 2, 3});
    // The first four corners go round the face at −z and the last four repeat that round at +z.
    // The first is (10 − 1, 20 − 2, 30 − 3) = (9, 18, 27).
    const Vector expected[8] = {{9, 18, 27},  {9, 22, 27},  {11, 22, 27}, {11, 18, 27},
                                {9, 18, 33},  {9, 22, 33},  {11, 22, 33}, {11, 18, 33}};
    for (std::size_t k = 0; k < 8; ++k)
        expectNear(box.box.corners[k], expected[k]);
}

TEST(IntersectionBuildTest, BoxBoundingSphereReachesTheCorners)
{
    // A cube of half size r: the enclosing sphere must reach its corners at r·√3.
    IntersectionOBBox box;
    // For a box the radius argument is the half size along each axis, not the radius of the sphere
    // around it.
    box.setTransformRadius(at({1, 2, 3}), 2.0f);
    expectNear(box.box.extents, {2, 2, 2});
    EXPECT_NEAR(box.radius(), 2.0f * std::sqrt(3.0f), 1e-5f);
    for (const Vector& corner : box.box.corners)
        EXPECT_LE((corner - box.matrix().translation()).length(), box.radius() + 1e-5f);
}

TEST(IntersectionBuildTest, CubesOverlappingNearTheirCornersIntersect)
{
    // Centers 2.69 apart, beyond 2r: a sphere of radius r would have rejected them.
    IntersectionOBBox a;
    IntersectionOBBox b;
    a.setTransformRadius(at({0, 0, 0}), 1.0f);
    // On x and on y the cubes overlap by 0.1, since 1.9 < 1 + 1. Bounding spheres of √3 reach 3.46
    // together and let the pair through to the exact test.
    b.setTransformRadius(at({1.9f, 1.9f, 0}), 1.0f);
    EXPECT_TRUE(a.test(b));
    EXPECT_TRUE(b.test(a));
}

TEST(IntersectionBuildTest, SphereBuildAndSetMatrix)
{
    BoundingSphere sphere;
    buildSphereAt(sphere, {4, 5, 6}, 1.5f);
    EXPECT_FLOAT_EQ(sphere.radiusSquared, 2.25f);
    // The inverse takes a world point into the space of the sphere, so the center itself has to
    // land on the origin.
    Vector local{4, 5, 6};
    local.transform(sphere.inverse);
    expectNear(local, {0, 0, 0});

    IntersectionSphere shape;
    Matrix43 scaled;
    // Only the x axis is stretched. The longest axis decides the radius, 1 × 3 = 3, and the axes
    // are stored at unit length.
    scaled.rows = {Vector{3, 0, 0}, Vector{0, 1, 0}, Vector{0, 0, 1}, Vector{1, 1, 1}};
    shape.setTransformRadius(scaled, 1.0f);
    EXPECT_FLOAT_EQ(shape.radius(), 3.0f);
    expectNear(shape.matrix().axis(0), {1, 0, 0});

    // setMatrix takes the matrix as it is and keeps the radius.
    shape.setMatrix(scaled);
    // The scale of 3 stays in the matrix this time and is not applied to the radius again, which
    // would make it 9.
    EXPECT_EQ(shape.matrix(), scaled);
    EXPECT_FLOAT_EQ(shape.radius(), 3.0f);
    Vector moved{1, 1, 1};
    moved.transform(shape.sphere.inverse);
    expectNear(moved, {0, 0, 0});
}

TEST(IntersectionPairTest, SpheresTouchingIntersect)
{
    // The radii add up to 1 + 2 = 3, exactly the distance of the centers, so the comparison has to
    // include equality.
    EXPECT_TRUE(sphereAt({0, 0, 0}, 1).test(sphereAt({3, 0, 0}, 2)));
    EXPECT_FALSE(sphereAt({0, 0, 0}, 1).test(sphereAt({3.01f, 0, 0}, 2)));
}

TEST(IntersectionPairTest, BoxAgainstSphere)
{
    struct Case {
        Vector center;
        float radius;
        bool expected;
    };
    // What counts is how far the center lies outside the box on each axis, squared and summed,
    // against the squared radius. For (3.5, 0, 0) that is 2.5² = 6.25 > 2² = 4, a miss.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, 0.1f, true},  // center inside
        {{3.0f, 0.0f, 0.0f}, 2.0f, true},  // one axis exceeded by exactly the radius
        {{3.5f, 0.0f, 0.0f}, 2.0f, false},
        {{2.0f, 2.0f, 0.0f}, 1.5f, true},  // two axes: 1² + 1² ≤ 2.25
        {{2.0f, 2.0f, 0.0f}, 1.4f, false},  // 2 > 1.96, though each excess is below the radius
        {{2.0f, 2.0f, 2.0f}, 1.8f, true},  // three axes: 3 ≤ 3.24
        {{2.0f, 2.0f, 2.0f}, 1.7f, false},
    };
    const IntersectionOBBox box = boxAt({0, 0, 0}, {1, 1, 1});
    for (const Case& c : cases) {
        const IntersectionSphere sphere = sphereAt(c.center, c.radius);
        EXPECT_EQ(box.test(sphere), c.expected) << c.center.x << ',' << c.center.y << " r " << c.radius;
        EXPECT_EQ(sphere.test(box), c.expected);
    }
}

TEST(IntersectionPairTest, BoxAgainstTurnedBoxOnFaceAxes)
{
    Matrix43 turned = Matrix43::identity();
    turned.setRotationAxisAngle(QuarterTurn, 0, 0, 1);
    const IntersectionOBBox a = boxAt({0, 0, 0}, {1, 1, 1});
    // Turned by 45° the second box reaches √2 along x.
    EXPECT_TRUE(a.test(boxAt({2.4f, 0, 0}, {1, 1, 1}, turned)));
    // The limit is 1 + √2 ≈ 2.414, so 2.4 still overlaps and 2.43 leaves a gap.
    EXPECT_FALSE(a.test(boxAt({2.43f, 0, 0}, {1, 1, 1}, turned)));
    // Faces exactly touching.
    EXPECT_TRUE(a.test(boxAt({2, 0, 0}, {1, 1, 1})));
    EXPECT_FALSE(a.test(boxAt({2.01f, 0, 0}, {1, 1, 1})));
}

TEST(IntersectionPairTest, BoxAgainstBoxSeparatedOnlyByAnEdgeAxis)
{
    // The second box is turned about x, then z; its edge along (1, 1, 0) faces the
    // first box's edge along z, and only their cross product separates them.
    Matrix43 turned = Matrix43::identity();
    Matrix43 aboutZ = Matrix43::identity();
    turned.setRotationAxisAngle(QuarterTurn, 1, 0, 0);
    aboutZ.setRotationAxisAngle(QuarterTurn, 0, 0, 1);
    // The turn about z has to come second. It takes the x edge to (1, 1, 0) / √2, whereas the
    // other order would tip that edge out of the xy plane and spoil the setup.
    turned.rotate(aboutZ);
    const Vector direction = Vector{1, -1, 0}.normalized();

    const IntersectionOBBox a = boxAt({0, 0, 0}, {1, 1, 1});
    const IntersectionOBBox near = boxAt(direction * 2.7f, {1, 1, 1}, turned);
    // Along direction both boxes reach √2, so they part at 2√2 ≈ 2.83, between 2.7 and 2.85. On
    // the x axis they still overlap here: the centers differ by about 2.02, and the boxes reach 1
    // + 1.71.
    const IntersectionOBBox apart = boxAt(direction * 2.85f, {1, 1, 1}, turned);
    EXPECT_TRUE(a.test(near));
    EXPECT_FALSE(a.test(apart));
    EXPECT_FALSE(apart.test(a));
}

TEST(IntersectionPairTest, LargerBoxIsTheReferenceEitherWay)
{
    Matrix43 turned = Matrix43::identity();
    turned.setRotationAxisAngle(0.3f, 0.2f, 0.9f, 0.4f);
    const IntersectionOBBox big = boxAt({0, 0, 0}, {5, 1, 1});
    // The distances cover both answers. At 5.5 the small center is 0.5 past the end of the big box
    // and they meet; at 6.6 it is 1.6 past, more than the small box's bounding radius of about
    // 0.87.
    for (float x : {5.5f, 6.0f, 6.6f, 7.5f}) {
        const IntersectionOBBox small = boxAt({x, 0.5f, 0}, {0.5f, 0.5f, 0.5f}, turned);
        EXPECT_EQ(big.test(small), small.test(big)) << x;
    }
}

TEST(IntersectionFrustumTest, SpheresAgainstTheView)
{
    const IntersectionFrustum frustum = camera();
    struct Case {
        Vector center;
        float radius;
        bool expected;
    };
    // With 90° both ways the side planes are |x| = −z and |y| = −z. The sphere at z = 0.5 reaches
    // only to −0.5, short of the near distance of 1, and still counts, so the front limit is the
    // eye and not the near distance.
    const Case cases[] = {
        {{0, 0, -10}, 1, true},
        {{0, 0, 5}, 1, false},       // wholly behind the eye
        {{0, 0, 0.5f}, 1, true},     // reaches in front of the eye
        {{0, 0, -100}, 0, true},     // at the far distance
        {{0, 0, -100.5f}, 50, false},  // center beyond the far distance, whatever the radius
        {{30, 0, -10}, 1, false},    // right of the view
        {{-30, 0, -10}, 1, false},   // left
        {{0, 30, -10}, 1, false},    // above
        {{0, -30, -10}, 1, false},   // below
    };
    for (const Case& c : cases) {
        const IntersectionSphere sphere = sphereAt(c.center, c.radius);
        EXPECT_EQ(frustum.test(sphere), c.expected) << c.center.x << ',' << c.center.y << ',' << c.center.z;
        EXPECT_EQ(sphere.test(frustum), c.expected);
    }
}

TEST(IntersectionFrustumTest, SphereTangentToASidePlaneIsVisible)
{
    const IntersectionFrustum frustum = camera();
    const Vector center{14, 0, -10};
    // The side planes pass through the eye at the origin and their normals point outwards, so the
    // dot product alone is the distance outside: (14 − 10) · √½ ≈ 2.83. Using this computed value
    // as the radius makes the tangent case exact.
    const float distance = dot(center, frustum.worldNormals[IntersectionFrustum::Right]);
    EXPECT_NEAR(distance, 4.0f * std::sqrt(0.5f), 1e-5f);
    EXPECT_TRUE(frustum.test(sphereAt(center, distance)));
    EXPECT_FALSE(frustum.test(sphereAt(center, distance * 0.999f)));
}

TEST(IntersectionFrustumTest, BoxAgainstFrustumDependsOnTheDirection)
{
    // All corners lie right of the view, but the bounding sphere reaches in.
    const IntersectionFrustum frustum = camera();
    // At z = −14 the view ends at x = 14, and the nearest corner is at 14.2. The center is 5.2 ·
    // √½ ≈ 3.68 outside the plane, less than the bounding radius √18 ≈ 4.24, so the sphere alone
    // cannot rule the box out.
    const IntersectionOBBox box = boxAt({15.2f, 0, -10}, {1, 1, 4});
    EXPECT_TRUE(box.test(frustum));
    EXPECT_FALSE(frustum.test(box));

    // Corners outside different planes count as visible.
    EXPECT_TRUE(frustum.test(boxAt({0, 0, -10}, {100, 100, 1})));
    // A corner inside all side planes.
    EXPECT_TRUE(frustum.test(boxAt({13.5f, 0, -10}, {1, 1, 4})));
}

TEST(IntersectionFrustumTest, PlacedCameraTurnsItsNormals)
{
    IntersectionFrustum frustum;
    frustum.setPerspective(90.0f, 60.0f, 1.0f, 50.0f);
    Matrix43 placement = Matrix43::identity();
    placement.setRotationAxisAngle(static_cast<float>(std::numbers::pi / 2), 0, 1, 0);
    placement.translation() = {100, 0, 0};
    const Matrix43 view = Matrix43::invert(placement);
    frustum.setTransform(view, placement);

    // The camera now looks along −x from (100, 0, 0).
    expectNear(frustum.worldNormals[IntersectionFrustum::Back], {1, 0, 0});
    EXPECT_TRUE(frustum.test(sphereAt({80, 0, 0}, 1)));
    EXPECT_FALSE(frustum.test(sphereAt({120, 0, 0}, 1)));
    // The center is 60 ahead, past the far distance of 50. The sphere reaches back to 40 ahead,
    // but only its center is held against the far distance.
    EXPECT_FALSE(frustum.test(sphereAt({40, 0, 0}, 20)));
    EXPECT_EQ(frustum.viewMatrix, view);
    EXPECT_EQ(frustum.matrix(), placement);
    // The radius is 0.1 although the view is 50 deep, so it says nothing about the size of the
    // view.
    EXPECT_FLOAT_EQ(frustum.radius(), 0.1f);
}

TEST(IntersectionFrustumTest, ProjectionFromTheFieldOfView)
{
    IntersectionFrustum frustum;
    frustum.setPerspective(90.0f, 60.0f, 1.0f, 101.0f);
    // The first two factors are 1 / tan of half the angle: tan 45° gives 1 and tan 30° gives √3.
    // With near 1 and far 101, entry 10 is −101 / 100 and entry 14 is −1 · 101 / 100.
    EXPECT_NEAR(frustum.projection[0], 1.0f, 1e-5f);
    EXPECT_NEAR(frustum.projection[5], std::sqrt(3.0f), 1e-5f);
    EXPECT_FLOAT_EQ(frustum.projection[10], -1.01f);
    EXPECT_FLOAT_EQ(frustum.projection[11], -1.0f);
    EXPECT_FLOAT_EQ(frustum.projection[14], -1.01f);
    EXPECT_FLOAT_EQ(frustum.projection[15], 0.0f);
    EXPECT_FLOAT_EQ(frustum.farDistance, 101.0f);
    expectNear(frustum.localNormals[IntersectionFrustum::Top], {0, std::sqrt(3.0f) / 2, 0.5f});
}

TEST(IntersectionFrustumTest, FrustumTestsNoOtherFrustumAndIgnoresPlacements)
{
    IntersectionFrustum frustum = camera();
    EXPECT_FALSE(frustum.test(camera()));

    // A frustum takes its placement from setTransform only. The copy shows that the three setters
    // shared with the other shapes leave its camera, normals and projection as they were.
    const IntersectionFrustum before = frustum;
    frustum.setMatrix(at({5, 5, 5}));
    frustum.setTransformRadius(at({5, 5, 5}), 3);
    frustum.setTransformExtents(at({5, 5, 5}), {1, 2, 3});
    EXPECT_EQ(frustum.cameraMatrix, before.cameraMatrix);
    EXPECT_EQ(frustum.worldNormals, before.worldNormals);
    EXPECT_EQ(frustum.projection, before.projection);
}
