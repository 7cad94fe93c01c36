// The running game's grid obstacle update over real Bullet: the scene's render
// phase asks the game's physics questions, which enter the physics models of
// the current scene's physics scene into the scene's navigation grid. A path
// search then routes around a crate, and around it again once it has moved.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "character/GridCellMap.h"
#include "character/Q7ModelGrid.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/IntArray.h"
#include "core/Time.h"
#include "physics/PhysicsQueries.h"
#include "scene/Scene.h"
#include "story/SaveGame.h"
#include "tests/character/GridTestSupport.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/GridWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using physicstest::ModelFiles;
using physicstest::ModelWorld;
using physicstest::rigit;
using physicstest::TestOwner;

// (column, row) of a cell.
using CellPlace = std::pair<int, int>;

std::vector<ModelFiles> crateModel()
{
    std::vector<ModelFiles> all;
    all.push_back({"crate", {rigit("box", 0, {0.5f, 0.5f, 0.5f})}, {}});
    all.back().rigits[0].mass = 1.0f;
    return all;
}

// The places of the columns x0..x1 in the rows z0..z1, sorted.
std::vector<CellPlace> places(int x0, int x1, int z0, int z1)
{
    std::vector<CellPlace> out;
    for (int x = x0; x <= x1; ++x)
        for (int z = z0; z <= z1; ++z)
            out.emplace_back(x, z);
    std::sort(out.begin(), out.end());
    return out;
}

CellPlace placeOf(const GridCellMap& map, GridCellId id)
{
    return {map.cell(id)->column, map.firstRow + gridCellRow(id)};
}

// The hall's 20 × 20 grid in the game's packages, the hall as the game's
// current scene with its physics scene, and the game's own physics answers.
class SceneObstacleGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
        GameCore& core = GameCore::instance();
        packwriter::Package package;
        package.add(".grid", "", "grid_hall", packwriter::gridFile(gridtest::field(20, 20)));
        root.writeRules("[pak/g#.pak]\r\n.grid >> grid\r\n");
        root.writePackage("pak/g#.pak", 0, package);
        root.initializePaths(core.paths());
        ASSERT_TRUE(core.packages().initialize());
        world.hall.physicsScene = world.scene->handle();
        core.saveGame().setCurrentScene(&world.hall);
        map = findGridCellMap(world.hall.getGridData());
        ASSERT_NE(map, nullptr);
    }

    void TearDown() override
    {
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        GameCore::instance().pathGrids().releaseAll();
    }

    static CurrentTime at(double seconds)
    {
        CurrentTime time;
        time.game.time = seconds;
        return time;
    }

    std::vector<CellPlace> blockedPlaces() const
    {
        std::vector<CellPlace> out;
        for (std::size_t r = 0; r < map->rows.size(); ++r) {
            for (std::size_t i = 0; i < map->rows[r].size(); ++i) {
                if (map->rows[r][i].blocked())
                    out.emplace_back(map->rows[r][i].column, map->firstRow + static_cast<int>(r));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // The route from column 2 to column 17 along row 10, as places.
    std::vector<CellPlace> route() const
    {
        IntArray cells;
        map->findPath(gridtest::cellAt(*map, 10, 2), gridtest::cellAt(*map, 10, 17), cells, 100.0f);
        std::vector<CellPlace> out;
        for (int32_t id : cells.items)
            out.push_back(placeOf(*map, static_cast<GridCellId>(id)));
        return out;
    }

    // Whether the route reaches the goal through free cells and none of `avoided`.
    void expectRouteAround(const std::vector<CellPlace>& avoided) const
    {
        const std::vector<CellPlace> cells = route();
        ASSERT_FALSE(cells.empty());
        EXPECT_EQ(cells.front(), CellPlace(2, 10));
        EXPECT_EQ(cells.back(), CellPlace(17, 10));
        for (const CellPlace& cell : cells) {
            EXPECT_FALSE(std::binary_search(avoided.begin(), avoided.end(), cell))
                << "through " << cell.first << "," << cell.second;
        }
    }

    ModelWorld world{crateModel()};
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    GridCellMap* map = nullptr;
};

TEST_F(SceneObstacleGrid, APathRoutesAroundACrateAndAroundItAgainOnceItMoved)
{
    // Without obstacles the route runs straight along its row.
    EXPECT_EQ(route(), places(2, 17, 10, 10));

    // Bounds x and z [9.9, 10.9]: the cells within reach of it are blocked, and
    // the ring around them is covered too, when the scene asks for it.
    TestOwner owner("barrel", {1, 1, 1});
    owner.matrix.translation() = {10.4f, 0.5f, 10.4f};
    PhysicsModel* crate = world.scene->createModelForObject("crate", owner);
    ASSERT_NE(crate, nullptr);
    world.hall.auxObstacleCells.append(0);
    world.hall.updateRender(at(0.0), 0);
    EXPECT_TRUE(blockedPlaces().empty());
    world.hall.updateRender(at(1.0), 0);
    const std::vector<CellPlace> first = places(9, 11, 9, 11);
    EXPECT_EQ(blockedPlaces(), first);
    std::vector<CellPlace> covered;
    for (int32_t id : world.hall.auxObstacleCells.items)
        covered.push_back(placeOf(*map, static_cast<GridCellId>(id)));
    std::sort(covered.begin(), covered.end());
    EXPECT_EQ(covered, places(8, 11, 8, 11));
    expectRouteAround(first);

    // Moved along the row: its old cells are free again, its new ones blocked.
    Matrix43 moved = Matrix43::identity();
    moved.translation() = {14.4f, 0.5f, 10.4f};
    ASSERT_TRUE(crate->moveWorldPose(moved));
    world.hall.updateRender(at(1.5), 0);
    EXPECT_EQ(blockedPlaces(), first);
    world.hall.updateRender(at(2.0), 0);
    const std::vector<CellPlace> second = places(13, 15, 9, 11);
    EXPECT_EQ(blockedPlaces(), second);
    expectRouteAround(second);

    // Gone: every cell is free again.
    ASSERT_TRUE(world.scene->deleteModel(crate));
    world.hall.updateRender(at(3.0), 0);
    EXPECT_TRUE(blockedPlaces().empty());
    EXPECT_EQ(route(), places(2, 17, 10, 10));
}

// The grid data outlives the scene: once the hall is released, the next hall
// on the same grid file finds the crate's cells free and routes straight.
TEST_F(SceneObstacleGrid, AReleasedSceneLeavesItsGridAsLoaded)
{
    TestOwner owner("barrel", {1, 1, 1});
    owner.matrix.translation() = {10.4f, 0.5f, 10.4f};
    ASSERT_NE(world.scene->createModelForObject("crate", owner), nullptr);
    world.hall.updateRender(at(0.0), 0);
    world.hall.updateRender(at(1.0), 0);
    ASSERT_EQ(blockedPlaces(), places(9, 11, 9, 11));

    GameCore::instance().saveGame().setCurrentScene(nullptr);
    world.hall.release();

    Scene next("hall");
    map = findGridCellMap(next.getGridData());
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(blockedPlaces().empty());
    EXPECT_EQ(route(), places(2, 17, 10, 10));
}

// Without a current scene, or when its physics scene is gone, no cell is an obstacle.
TEST_F(SceneObstacleGrid, WithoutTheCurrentScenesPhysicsNoCellIsBlocked)
{
    TestOwner owner("barrel", {1, 1, 1});
    owner.matrix.translation() = {10.4f, 0.5f, 10.4f};
    ASSERT_NE(world.scene->createModelForObject("crate", owner), nullptr);
    PhysicsQueries& physics = GameCore::instance().physicsQueries();
    for (const bool current : {false, true}) {
        SCOPED_TRACE(current);
        GameCore::instance().saveGame().setCurrentScene(current ? &world.hall : nullptr);
        world.hall.physicsScene = current ? ObjectHandle{} : world.scene->handle();
        IntArray cells;
        IntArray covered;
        EXPECT_TRUE(physics.applyToPathGrid(cells, *map, 1.8f, &covered));
        EXPECT_TRUE(cells.empty());
        EXPECT_TRUE(covered.empty());
    }
}

} // namespace
