/*
 * Checks what GameCore's navigation services answer when the things they depend on are absent: no
 * scene, no physics, no grid resource. Each must return a harmless result and log the reason.
 */
#include <gtest/gtest.h>

#include <memory>

#include "character/Grid.h"
#include "core/GameCore.h"
#include "physics/PhysicsQueries.h"
#include "script/Intersection.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using testsupport::LogWatch;

using NavigationServices = objecttest::ObjectTest;

TEST_F(NavigationServices, WithoutASceneThereIsNoMainCharacter)
{
    LogWatch log;
    // Starts out non-empty, so that the check below shows the failed call clearing it.
    ObjectHandle hero(5);
    EXPECT_FALSE(GameCore::instance().getMainCharacter(hero));
    EXPECT_TRUE(hero.empty());
    EXPECT_TRUE(log.saw("Can't get main character: load scene first"));
    EXPECT_FALSE(GameCore::instance().isDialogPlaying());
}

TEST_F(NavigationServices, TheEnginesPhysicsAnswersAreThoseOfASceneWithoutPhysics)
{
    PhysicsQueries& physics = GameCore::instance().physicsQueries();
    Vector hit{7.0f, 7.0f, 7.0f};
    // The full length of the ray comes back, which means that nothing was hit.
    EXPECT_FLOAT_EQ(physics.traceRay(hit, {}, {0.0f, -1.0f, 0.0f}, 2.0f, 129), 2.0f);
    IntersectionSphere shape;
    LogWatch log;
    EXPECT_FALSE(physics.intersectScene(shape, 157));
    EXPECT_TRUE(log.saw("Can't intersect in scene: Create scene first"));
}

TEST_F(NavigationServices, GridsForLoadingNeedTheirSceneAndTheirResource)
{
    // Not created as a scene, so it can't serve as the grid's parent.
    objecttest::TestObject model("hero");
    {
        LogWatch log;
        EXPECT_EQ(GameCore::instance().createGridForLoading(model.handle(), "grid_town"), nullptr);
        EXPECT_TRUE(log.saw("Can't find parent scene for grid [grid_town]"));
    }
    // Now the parent is valid and the lookup gets one step further, to the resource that was not
    // loaded.
    objecttest::TestObject scene("town", GameObjectKind::Scene);
    LogWatch log;
    EXPECT_EQ(GameCore::instance().createGridForLoading(scene.handle(), "grid_town"), nullptr);
    EXPECT_TRUE(log.saw("Can't create grid [grid_town] for loading"));
}

} // namespace
