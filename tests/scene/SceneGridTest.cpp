/*
 * Checks the scene's side of the path grid: making, finding and deleting path objects, loading the
 * cell data, projecting points onto it and blocking the cells where physics reports obstacles. The
 * tests run on the fixture's packed "town" grid or on a local scene "village" that has no grid
 * file. Cell data sits in a slot of the game's grid repository and can outlive a scene, so several
 * tests inspect that slot as well. Obstacle tests script the physics answers and pass the time by
 * hand; the first timed call only starts the period, so a refresh needs a later call at least one
 * period on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "character/Grid.h"
#include "core/IniFile.h"
#include "core/IntArray.h"
#include "scene/Scene.h"
#include "tests/scene/SceneFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using gridtest::cellAt;
using scenetest::SceneTest;
using testsupport::LogWatch;

using SceneGrids = SceneTest;

TEST_F(SceneGrids, PathObjectsAreMadeOnTheScenesGridUnderUniqueNames)
{
    Grid* hero = scene->createGrid("hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_STREQ(hero->name(), "hero");
    EXPECT_STREQ(hero->nameField(), "grid_town");
    EXPECT_EQ(hero->ownerHandle(), scene->handle());
    {
        LogWatch log;
        EXPECT_EQ(scene->createGrid("hero"), nullptr);
        EXPECT_TRUE(log.saw("Grid with name [hero] already exist in scene [town]"));
    }
    Grid* aim = scene->createGrid("aimPoint");
    Grid* second = scene->createGrid("hero2");
    ASSERT_NE(aim, nullptr);
    // Three entries, not four: the refused duplicate "hero" added nothing to the list.
    EXPECT_EQ(scene->grids.count(), 3);

    int32_t position = 0;
    EXPECT_EQ(scene->findGrid("aimPoint", &position), aim);
    EXPECT_EQ(position, 1);
    // The position is read as well as written. The search starts there, so from 2 it misses
    // aimPoint at 1, finds nothing and writes -1.
    position = 2;
    EXPECT_EQ(scene->findGrid("aimPoint", &position), nullptr);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(scene->findGrid("Hero", nullptr), nullptr);

    // The last entry moves into the place of the deleted one.
    const ObjectHandle deleted = hero->handle();
    // The handle is copied beforehand because `hero` dangles after this call; the copy must then
    // lead to no slot.
    EXPECT_TRUE(scene->deleteGrid(hero));
    EXPECT_EQ(deleted.slot(), nullptr);
    EXPECT_EQ(scene->grids.count(), 2);
    EXPECT_EQ(scene->findGrid("hero2", &position), second);
    EXPECT_EQ(position, 0);
}

TEST_F(SceneGrids, OnlyItsOwnPathObjectsAreDeleted)
{
    // Made directly on the same slot and scene but never entered in the scene's list, so the scene
    // must refuse it and leave it alive.
    std::unique_ptr<Grid> stray = Grid::create(false, &scene->getGridData(), scene.get(), "stray");
    ASSERT_NE(stray, nullptr);
    LogWatch log;
    EXPECT_FALSE(scene->deleteGrid(stray.get()));
    EXPECT_TRUE(log.saw("Can't find grid object [stray] in scene [town]"));
    EXPECT_NE(stray->handle().slot(), nullptr);
}

TEST_F(SceneGrids, WithoutAGridFileNoPathObjectIsMade)
{
    Scene village("village");
    LogWatch log;
    EXPECT_EQ(village.createGrid("hero"), nullptr);
    EXPECT_TRUE(log.saw("Cannot create grid instance [hero] in scene [village]"));
    EXPECT_TRUE(village.grids.empty());
    // The same point projects well in "town", so the refusal below comes from the missing grid
    // alone.
    Vector position{10.5f, 0.0f, 10.5f};
    EXPECT_FALSE(village.projectOnGrid(position));
    EXPECT_FALSE(log.saw("Can't find grid [grid_village]"));
}

TEST_F(SceneGrids, APushedPathObjectLeavesItsResourceWhenDeleted)
{
    Grid* hero = scene->createGrid("hero");
    ASSERT_TRUE(hero->findPath(cellAt(map(), 2, 2), cellAt(map(), 2, 8), 100.0f));
    ASSERT_TRUE(hero->push());
    PathGridSlot& slot = scene->getGridData();
    // Deleting the pushed object must also take it off this list, or the shared slot would keep a
    // referrer that no longer exists.
    EXPECT_EQ(slot.referrers.size(), 1u);
    EXPECT_TRUE(scene->deleteGrid(hero));
    EXPECT_TRUE(slot.referrers.empty());
}

TEST_F(SceneGrids, ReleaseDeletesThePathObjects)
{
    const ObjectHandle hero = scene->createGrid("hero")->handle();
    ASSERT_TRUE(scene->push());
    // No pop comes first: releasing a pushed scene must clear the pushed bit itself.
    EXPECT_TRUE(scene->release());
    EXPECT_FALSE(scene->flags & Scene::PushedBit);
    EXPECT_TRUE(scene->grids.empty());
    EXPECT_EQ(hero.slot(), nullptr);
}

TEST_F(SceneGrids, PushingTwiceAndPoppingUnpushedAreRefused)
{
    LogWatch log;
    EXPECT_FALSE(scene->pop(0));
    EXPECT_TRUE(log.saw("Can't pop scene [town]: push first"));
    EXPECT_TRUE(scene->push());
    EXPECT_FALSE(scene->push());
    EXPECT_TRUE(log.saw("Can't push scene [town]: Already on stack"));
    EXPECT_TRUE(scene->pop(0));
}

TEST_F(SceneGrids, ProjectionOntoTheGridNeedsAFreeBlockAroundTheCell)
{
    Vector centre{10.2f, 0.0f, 10.7f};
    ASSERT_TRUE(scene->projectOnGrid(centre));
    // The point moves to the centre of its cell: x 10.2 and z 10.7 both become 10.5.
    EXPECT_EQ(centre, (Vector{10.5f, 0.0f, 10.5f}));
    Vector border{1.5f, 0.0f, 10.5f};
    EXPECT_FALSE(scene->projectOnGrid(border));
    EXPECT_EQ(border, (Vector{1.5f, 0.0f, 10.5f}));
}

TEST_F(SceneGrids, TheGridDataIsLoadedAfreshOnceAfterTheFlag)
{
    GridCellMap& before = map();
    IntArray cells;
    cells.append(static_cast<int32_t>(cellAt(before, 5, 5)));
    // The blocked cell marks this copy of the data: if it is free later, the map was read from the
    // file again.
    before.setBlocked(cells, true);
    EXPECT_EQ(&map(), &before);

    scene->flags |= Scene::ReloadGridBit;
    // This call only drops the old data and clears the flag; the map() call further down loads the
    // file again.
    PathGridSlot& slot = scene->getGridData();
    EXPECT_FALSE(scene->flags & Scene::ReloadGridBit);
    EXPECT_FALSE(slot.entry.has(ResourceEntryBase::headerLoaded));
    GridCellMap& fresh = map();
    EXPECT_FALSE(fresh.cell(cellAt(fresh, 5, 5))->blocked());
}

// Obstacles at the update times: each row the time, the cells physics reports
// then, and the cells blocked afterwards (empty update: no change).
TEST_F(SceneGrids, ObstacleCellsAreBlockedAndFreedAsObstaclesMove)
{
    const GridCellId a = cellAt(map(), 3, 3);
    const GridCellId b = cellAt(map(), 3, 4);
    const GridCellId c = cellAt(map(), 4, 4);
    const auto blocked = [&](GridCellId cell) { return map().cell(cell)->blocked(); };
    struct Step {
        double time;
        std::vector<GridCellId> obstacles;
        std::vector<GridCellId> blockedAfter;
        // Running total of physics queries, not the number for this step.
        std::size_t questions;
    };
    // At 1.5 the new answer {b, c} is ignored because only 0.5 has passed since the update at 1.0.
    // At 2.0 it counts: a is freed, b stays blocked and c becomes blocked.
    const Step steps[] = {
        {0.0, {a, b}, {}, 0},        // the first call only starts the period
        {0.5, {a, b}, {}, 0},        // within the period
        {1.0, {a, b}, {a, b}, 1},
        {1.5, {b, c}, {a, b}, 1},
        {2.0, {b, c}, {b, c}, 2},
        {3.0, {}, {}, 3},
    };
    for (const Step& step : steps) {
        physics.obstacles = step.obstacles;
        scene->updateRender(at(step.time), 0);
        EXPECT_EQ(physics.obstacleHeights.size(), step.questions) << step.time;
        for (GridCellId cell : {a, b, c}) {
            const bool expected =
                std::find(step.blockedAfter.begin(), step.blockedAfter.end(), cell) != step.blockedAfter.end();
            EXPECT_EQ(blocked(cell), expected) << step.time << " cell " << cell;
        }
    }
    EXPECT_FLOAT_EQ(physics.obstacleHeights.front(), 1.8f);
    EXPECT_TRUE(scene->obstacleCells.empty());
}

// The grid data outlives the scene: the next scene on the same grid file must
// find it as loaded, not with the cells the last scene's obstacles blocked.
TEST_F(SceneGrids, ReleasedSceneLeavesNoObstacleCellsInTheGridData)
{
    const GridCellId a = cellAt(map(), 3, 3);
    const GridCellId b = cellAt(map(), 3, 4);

    physics.obstacles = {a, b};
    scene->updateRender(at(0.0), 0);
    scene->updateRender(at(1.0), 0);
    ASSERT_TRUE(map().cell(a)->blocked());
    ASSERT_TRUE(map().cell(b)->blocked());

    scene->release();
    EXPECT_TRUE(scene->obstacleCells.empty());
    PathGridSlot* slot = GameCore::instance().pathGrids().find("grid_town");
    ASSERT_NE(slot, nullptr);
    // The data is still loaded, so the free cells seen below result from the release and not from
    // a fresh load.
    EXPECT_TRUE(slot->entry.has(ResourceEntryBase::headerLoaded));

    scene = std::make_unique<Scene>("town");
    physics.obstacles = {};
    EXPECT_FALSE(map().cell(a)->blocked());
    EXPECT_FALSE(map().cell(b)->blocked());
}

// A scene released after its grid data was dropped touches nothing.
TEST_F(SceneGrids, ReleaseAfterTheGridDataWasDroppedLoadsNothing)
{
    const GridCellId a = cellAt(map(), 3, 3);
    physics.obstacles = {a};
    scene->updateRender(at(0.0), 0);
    scene->updateRender(at(1.0), 0);
    ASSERT_FALSE(scene->obstacleCells.empty());
    // The scene still lists a blocked cell, but the map it belongs to is gone.
    GameCore::instance().pathGrids().releaseAll();

    scene->release();
    EXPECT_TRUE(scene->obstacleCells.empty());
    PathGridSlot* slot = GameCore::instance().pathGrids().find("grid_town");
    // Having no slot is as good as having an unloaded one; release must not load the file just to
    // unblock cells.
    EXPECT_TRUE(slot == nullptr || !slot->entry.has(ResourceEntryBase::headerLoaded));
}

TEST_F(SceneGrids, ObstacleSettingsComeFromTheGridSection)
{
    IniFile config;
    // A decimal comma is accepted: "2,5" reads as 2.5.
    config.category("grid").variable("grid_update_period", false).setText("2,5");
    config.category("grid").variable("render_grid_obstacles_height", false).setText("3");
    readSceneGridConfig(config);
    EXPECT_FLOAT_EQ(sceneGridConfig().updatePeriod, 2.5f);
    EXPECT_FLOAT_EQ(sceneGridConfig().obstacleHeight, 3.0f);

    scene->updateGridObstacles(at(0.0));
    scene->updateGridObstacles(at(2.0));
    EXPECT_TRUE(physics.obstacleHeights.empty());
    // Exactly one full period after the start at 0.0 is enough; 2.0 was too early.
    scene->updateGridObstacles(at(2.5));
    ASSERT_EQ(physics.obstacleHeights.size(), 1u);
    EXPECT_FLOAT_EQ(physics.obstacleHeights[0], 3.0f);

    IniFile empty;
    // Missing variables bring back the defaults 1.0 and 1.8 instead of keeping the 2.5 and 3 read
    // before.
    readSceneGridConfig(empty);
    EXPECT_FLOAT_EQ(sceneGridConfig().updatePeriod, 1.0f);
    EXPECT_FLOAT_EQ(sceneGridConfig().obstacleHeight, 1.8f);
}

TEST_F(SceneGrids, WithoutGridDataTheObstacleTimerStillAdvances)
{
    Scene village("village");
    physics.obstacles = {1};
    village.updateGridObstacles(at(0.0));
    village.updateGridObstacles(at(1.0));
    // The time moves on although physics was not asked, so at 1.5 the scene is again within a
    // period and the value stays 1.0.
    EXPECT_DOUBLE_EQ(village.lastObstacleUpdate, 1.0);
    EXPECT_TRUE(physics.obstacleHeights.empty());
    village.updateGridObstacles(at(1.5));
    EXPECT_DOUBLE_EQ(village.lastObstacleUpdate, 1.0);
}

} // namespace
