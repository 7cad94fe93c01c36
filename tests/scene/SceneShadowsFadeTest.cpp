// A scene's shadows as they update: the projections' fades as lights come and
// go, and the ranking of the casters for the atlas cells.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "core/GameCore.h"
#include "model/Model.h"
#include "render/RenderCore.h"
#include "scene/Light.h"
#include "tests/scene/SceneShadowsFixture.h"

namespace {

using namespace shadowtest;

// ---- fades ----

TEST_F(SceneShadowsTest, ALightFadesInOverASecondAndOutOverAnotherReversingWhenItReturns)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {0.0f, 0.0f, 5.0f});
    const Light& sun = light("sun", {}, true);
    struct Frame {
        bool lit;
        // The projection's value after the frame; none when removed.
        std::optional<float> value;
    };
    // Each step is 0.25 s, so a whole fade moves by 0.25 a frame. The turn at 0.5 takes a full
    // second for the half that is left: (1 - 0.5) * 0.25 = 0.125 a frame, hence 0.625, 0.75, 0.875
    // and 1. Going out again from 1 brings back the steps of 0.25.
    const Frame frames[] = {
        {true, 0.25f},
        {true, 0.5f},
        {true, 0.75f},
        {true, 1.0f},
        {true, 1.0f},
        // The light stops reaching the caster: a second's fade to 0.
        {false, 0.75f},
        {false, 0.5f},
        // It returns: the fade turns back from the current value.
        {true, 0.625f},
        {true, 0.75f},
        {true, 0.875f},
        {true, 1.0f},
        {false, 0.75f},
        {false, 0.5f},
        {false, 0.25f},
        {false, 0.0f},
        // At 0 with the light still gone the projection goes.
        {false, std::nullopt},
    };
    int index = 0;
    for (const Frame& f : frames) {
        SCOPED_TRACE("frame " + std::to_string(index++));
        // The list is replaced before the step because the update asks the world for it; an empty
        // one makes collectShadowLights() return false, which is how the light goes away here
        // while the Light object itself lives on.
        state(hero).lights = f.lit ? std::vector<uint32_t>{sun.handle().value()} : std::vector<uint32_t>{};
        step();
        const ShadowCaster& record = casterRecord(hero);
        if (!f.value) {
            EXPECT_TRUE(record.projections.empty());
            continue;
        }
        ASSERT_EQ(record.projections.size(), 1u);
        EXPECT_NEAR(record.projections[0].fade.value, *f.value, 1e-5f);
        // Checked on the frame at value 0 too: the projection must still be there and active then,
        // and be gone one update later.
        EXPECT_TRUE(record.projections[0].active());
        EXPECT_EQ(record.projections[0].lightHandle, sun.handle().value());
        EXPECT_EQ(record.projections[0].casterHandle, hero.handle().value());
    }
}

TEST_F(SceneShadowsTest, WhoCastsDependsOnTheModelAndTheCameraMode)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    const Light& sun = light("sun", {}, true);
    struct Case {
        const char* what;
        uint32_t flags;
        uint32_t flags2;
        int32_t cameraMode;
        bool casts;
    };
    // The first case is the plain one that casts, and the next three each take one bit from it.
    // The last two have the same flags and differ in the camera mode alone, so the mode decides
    // whether the main character casts.
    const Case cases[] = {
        {"seen", SeenModel, modelflag2::Active, cameramode::Game, true},
        {"not potentially visible", SeenModel & ~modelflag::PotentiallyVisible, modelflag2::Active, cameramode::Game,
         false},
        {"hidden", SeenModel & ~modelflag::Shown, modelflag2::Active, cameramode::Game, false},
        {"inactive", SeenModel, 0, cameramode::Game, false},
        {"main character in the game mode", SeenModel | modelflag::MainCharacter, modelflag2::Active, cameramode::Game,
         false},
        {"main character in the editor mode", SeenModel | modelflag::MainCharacter, modelflag2::Active,
         cameramode::Editor, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameCore::instance().cameraMode() = c.cameraMode;
        objecttest::TestObject& model = caster(c.what, {});
        state(model).flags = c.flags;
        state(model).flags2 = c.flags2;
        state(model).lights = {sun.handle().value()};
        step();
        EXPECT_EQ(casterRecord(model).projections.size(), c.casts ? 1u : 0u);
    }
}

TEST_F(SceneShadowsTest, ACasterThatIsHiddenLosesItsProjectionsAtOnce)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {});
    const Light& sun = light("sun", {}, true);
    const Light& lamp = light("lamp", {0.0f, 5.0f, 0.0f}, false);
    state(hero).lights = {lamp.handle().value(), sun.handle().value()};
    // Four steps of 0.25 s bring both fades to 1. One more step of an ordinary fade would leave
    // 0.75, so an empty list after the flag is cleared shows that the projections were dropped,
    // not faded.
    for (int i = 0; i < 4; ++i)
        step();
    const ShadowCaster& record = casterRecord(hero);
    ASSERT_EQ(record.projections.size(), 2u);
    // Ascending by the light's handle.
    EXPECT_LT(record.projections[0].lightHandle, record.projections[1].lightHandle);
    state(hero).flags &= ~modelflag::Shown;
    step();
    EXPECT_TRUE(casterRecord(hero).projections.empty());
}

TEST_F(SceneShadowsTest, WithoutAShadowTargetNothingUpdates)
{
    start(0);
    ASSERT_FALSE(HasFatalFailure());
    objecttest::TestObject& hero = caster("hero", {});
    state(hero).lights = {light("sun", {}, true).handle().value()};
    step();
    EXPECT_TRUE(casterRecord(hero).projections.empty());
}

// ---- ranking and cells ----

TEST_F(SceneShadowsTest, TheNearestCastersTakeTheLargestCells)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    const Light& sun = light("sun", {}, true);
    ASSERT_TRUE(shadows->render());
    ASSERT_EQ(shadows->atlas().cells.size(), 46u);
    struct Case {
        const char* name;
        Vector position;
        // Squared box diagonal (none: no box).
        std::optional<float> box;
        uint32_t flags;
        int32_t cellSize;
        int32_t cellIndex;
    };
    // Ranks 0 to 3 are near, far, small and tiny. The first two take the 512 cells and the next
    // two the 256 ones, where the index starts again at 0. Small and tiny are closer to the camera
    // than near, at 1 against 2, so distance alone would have put them first.
    const Case cases[] = {
        {"far", {0.0f, 0.0f, 30.0f}, std::nullopt, SeenModel, 512, 1},
        {"near", {0.0f, 0.0f, 2.0f}, std::nullopt, SeenModel, 512, 0},
        // Tiny boxes rank behind everything: +1000 below size1, +11000 below size2.
        {"small", {0.0f, 0.0f, 1.0f}, 0.5f, SeenModel, 256, 0},
        {"tiny", {0.0f, 0.0f, 1.0f}, 0.1f, SeenModel, 256, 1},
        {"out of view", {0.0f, 0.0f, 1.0f}, std::nullopt, SeenModel & ~modelflag::InView, 0, -1},
    };
    for (const Case& c : cases) {
        objecttest::TestObject& model = caster(c.name, c.position);
        state(model).lights = {sun.handle().value()};
        state(model).flags = c.flags;
        if (c.box) {
            // Half the edge of a centred cube with the wanted squared diagonal: the edge is
            // sqrt(box / 3), as three squared edges add up to box. For 0.5 the edge is about 0.408
            // and half about 0.204.
            const float half = std::sqrt(*c.box / 3.0f) / 2.0f;
            state(model).box = std::make_pair(Vector{-half, -half, -half}, Vector{half, half, half});
        }
    }
    step();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const ShadowCaster& record = casterRecord(*casters[i]);
        ASSERT_EQ(record.projections.size(), 1u);
        EXPECT_EQ(record.projections[0].cellSize, cases[i].cellSize);
        EXPECT_EQ(record.projections[0].cellIndex, cases[i].cellIndex);
    }
}

TEST_F(SceneShadowsTest, EqualKeysGiveTheLaterCasterItsCellsFirstAndExtraProjectionsGetNone)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shadows->render());
    const Light& sun = light("sun", {}, true);
    std::vector<objecttest::TestObject*> models;
    // Six casters at the same distance with eight projections each: 48 projections, 46 cells.
    std::vector<uint32_t> lights;
    // Eight distinct handles, ascending from the sun's. No Light is made for the other seven, yet
    // the test counts on a projection for each.
    for (int i = 0; i < 8; ++i)
        lights.push_back(sun.handle().value() + static_cast<uint32_t>(i) * 0x1000u);
    for (int i = 0; i < 6; ++i) {
        // All six are 5 from the camera at the origin, sqrt(3 * 3 + 4 * 4), and have no box, so
        // nothing but their order can tell them apart.
        objecttest::TestObject& model = caster(("m" + std::to_string(i)).c_str(), {3.0f, 0.0f, 4.0f});
        state(model).lights = lights;
        models.push_back(&model);
    }
    step();
    // The caster list is in handle order; the last one was ranked first.
    const ShadowCaster& first = casterRecord(*models.back());
    EXPECT_EQ(first.projections[0].cellSize, 512);
    EXPECT_EQ(first.projections[0].cellIndex, 0);
    EXPECT_EQ(first.projections[1].cellSize, 512);
    EXPECT_EQ(first.projections[2].cellSize, 256);
    // The first five in rank use 5 * 8 = 40 cells, which leaves 6 of the 46 for this one. Its
    // projections 0 to 5 take them, the sixth ending on the 64 cell with index 31, and 6 and 7 go
    // without.
    const ShadowCaster& last = casterRecord(*models.front());
    EXPECT_EQ(last.projections[5].cellSize, 64);
    EXPECT_EQ(last.projections[5].cellIndex, 31);
    for (std::size_t p : {6u, 7u}) {
        EXPECT_EQ(last.projections[p].cellSize, 0);
        EXPECT_EQ(last.projections[p].cellIndex, -1);
    }
}

TEST_F(SceneShadowsTest, WithoutACameraNoCasterGetsACell)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shadows->render());
    objecttest::TestObject& hero = caster("hero", {});
    state(hero).lights = {light("sun", {}, true).handle().value()};
    // cameraPosition() now returns false. The projection must still be made, but with no cell,
    // which tells this case from that of a caster that no light reaches.
    world->camera.reset();
    step();
    ASSERT_EQ(casterRecord(hero).projections.size(), 1u);
    EXPECT_FALSE(casterRecord(hero).projections[0].hasCell());
}

} // namespace
