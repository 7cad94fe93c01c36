// A scene's shadows: the projection matrices of a direct and a point light,
// worked out by hand.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "render/RenderCore.h"
#include "scene/Light.h"
#include "tests/scene/SceneShadowsFixture.h"

namespace {

using namespace shadowtest;

::testing::AssertionResult matrixNear(const gfx::Matrix& actual, const std::array<float, 16>& expected)
{
    for (std::size_t i = 0; i < 16; ++i) {
        if (std::fabs(actual.m[i] - expected[i]) > 1e-5f)
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << actual.m[i] << " against " << expected[i];
    }
    return ::testing::AssertionSuccess();
}

TEST_F(SceneShadowsTest, ADirectLightProjectsAModelWithoutBoxFromItsExtents)
{
    makeShadows();
    // The model stands at (2, 0, 3) without reference bones; the sun shines straight down.
    objecttest::TestObject& model = caster("crate", {2.0f, 0.0f, 3.0f});
    Light& sun = light("sun", {7.0f, 9.0f, 1.0f}, true, {0.0f, -1.0f, 0.0f});
    ShadowProjection projection(model.handle().value(), sun.handle().value());
    projection.cell = {0.0f, 0.0f, 0.5f, 0.5f};
    ASSERT_TRUE(shadows->compute(projection, model, sun));
    // d = (0, -1, 0): the view looks up (f = (0, 1, 0)), so its x axis is
    // (1, 0, 0) x f = (0, 0, 1) and its y axis f x x = (1, 0, 0). Without a box
    // s = 0.8 |(1, 1, 1)| and the eye stands s above the model.
    const float s = 0.8f * std::sqrt(3.0f);
    EXPECT_FLOAT_EQ(projection.eye.x, 2.0f);
    EXPECT_FLOAT_EQ(projection.eye.y, s);
    EXPECT_FLOAT_EQ(projection.eye.z, 3.0f);
    EXPECT_EQ(projection.direction, (Vector{0.0f, -1.0f, 0.0f}));
    EXPECT_EQ(projection.depthRange, 0.0f);
    // Clip x = 0.5 (z - 3) / s - 0.5, clip y = 0.5 (x - 2) / s - 0.5, depth flattened.
    const float k = 0.5f / s;
    EXPECT_TRUE(matrixNear(projection.matrix, {0, k, 0, 0, //
                                               0, 0, 0, 0, //
                                               k, 0, 0, 0, //
                                               -3 * k - 0.5f, -2 * k - 0.5f, 0, 1}));
    // The first box query looked from 15 units along the light.
    ASSERT_EQ(world->views.size(), 1u);
    const Vector origin = rotated(Vector{2.0f, 15.0f, 3.0f}, world->views[0]) + world->views[0].translation();
    EXPECT_NEAR(origin.x, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-5f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-5f);
}

TEST_F(SceneShadowsTest, APointLightProjectsFromThePelvisOverTheBox)
{
    makeShadows();
    render().shadowTargets.extraOffset = 0.5f;
    objecttest::TestObject& model = caster("hero", {3.0f, 0.0f, 0.0f});
    Matrix43 pelvis = shadowPlacedAt({0.0f, 1.0f, 0.0f});
    model.bones = {{"body", shadowPlacedAt({9.0f, 9.0f, 9.0f})}, {"bip01 pelvis", pelvis}};
    // The box in the light view: 2 wide, 4 high, 8 deep.
    state(model).box = std::make_pair(Vector{-1.0f, -2.0f, -3.0f}, Vector{1.0f, 2.0f, 5.0f});
    Light& lamp = light("lamp", {0.0f, 10.0f, 0.0f}, false);
    ShadowProjection projection(model.handle().value(), lamp.handle().value());
    projection.cell = {0.5f, 0.25f, 0.25f, 0.25f};
    ASSERT_TRUE(shadows->compute(projection, model, lamp));
    render().shadowTargets = ShadowTargetSettings{};
    // d = normalised (pelvis - lamp) = (0, -1, 0); the first eye (0, 16, 0); the
    // box centre (0, 0, 5 + 0.5) in the view is 5.5 further up.
    EXPECT_EQ(projection.direction, (Vector{0.0f, -1.0f, 0.0f}));
    EXPECT_NEAR(projection.eye.x, 0.0f, 1e-5f);
    EXPECT_NEAR(projection.eye.y, 21.5f, 1e-5f);
    EXPECT_NEAR(projection.eye.z, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(projection.depthRange, 8.5f);
    const float s = 0.8f * std::sqrt(20.0f);
    const float k = 0.25f / s;
    // Cell: x' = 0.25 x + 0.25, y' = 0.25 y - 0.25.
    EXPECT_TRUE(matrixNear(projection.matrix, {0, k, 0, 0, //
                                               0, 0, 0, 0, //
                                               k, 0, 0, 0, //
                                               0.25f, -0.25f, 0, 1}));
}

TEST_F(SceneShadowsTest, AProjectionWithoutDirectionOrSizeIsSkipped)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& model = caster("crate", {0.0f, 2.0f, 0.0f});
    struct Case {
        const char* what;
        Vector lightAt;
        Vector axis;
        bool direct;
        Vector extents;
    };
    const Case cases[] = {
        {"a point light at the reference point", {0.0f, 2.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, false, {1, 1, 1}},
        {"a direct light without axis", {0.0f, 9.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, true, {1, 1, 1}},
        {"a model of no size", {0.0f, 9.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, false, {0, 0, 0}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Light& l = light(("l" + std::to_string(n++)).c_str(), c.lightAt, c.direct, c.axis);
        state(model).extents = c.extents;
        ShadowProjection projection(model.handle().value(), l.handle().value());
        projection.cellSize = 64;
        projection.cellIndex = 0;
        projection.cell = {0.0f, 0.0f, 0.0625f, 0.0625f};
        const gfx::Matrix before = projection.matrix;
        EXPECT_FALSE(shadows->compute(projection, model, l));
        EXPECT_EQ(projection.matrix, before);
        world->records.clear();
        shadows->drawCasterProjection(projection);
        EXPECT_TRUE(world->records.empty());
    }
}

} // namespace
