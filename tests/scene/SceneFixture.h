#pragma once
// A scene "town" whose grid file the game's packages hold, with scripted physics
// answers, a main character that can be placed, and the settings and the game's
// grid repository put back after every test.

#include <gtest/gtest.h>

#include <memory>

#include "character/PathfindConfig.h"
#include "character/Q7ModelGrid.h"
#include "character/TeleportPointList.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/Time.h"
#include "scene/Scene.h"
#include "tests/character/GridTestSupport.h"
#include "tests/character/NavigationFixture.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/GridWriter.h"
#include "tools/packwriter/PackWriter.h"

namespace scenetest {

class SceneTest : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        GameCore::instance().setPhysicsQueries(&physics);
        packwriter::Package package;
        package.add(".grid", "", "grid_town", packwriter::gridFile(gridtest::field(20, 20)));
        root.writeRules("[pak/g#.pak]\r\n.grid >> grid\r\n");
        root.writePackage("pak/g#.pak", 0, package);
        root.initializePaths(GameCore::instance().paths());
        ASSERT_TRUE(GameCore::instance().packages().initialize());
        scene = std::make_unique<Scene>("town");
        hero = std::make_unique<objecttest::TestObject>("hero");
        hero->world = std::make_unique<Matrix43>(Matrix43::identity());
    }

    void TearDown() override
    {
        hero.reset();
        if (scene)
            scene->release();
        scene.reset();
        // Loaded path objects point into the grid repository: they go first.
        repository().releaseAll();
        GameCore::instance().pathGrids().releaseAll();
        GameCore::instance().setPhysicsQueries(nullptr);
        GameCore::instance().cameraMode() = savedCameraMode;
        pathfindConfig() = savedPathfind;
        teleportConfig() = savedTeleport;
        sceneGridConfig() = savedGrid;
        ObjectTest::TearDown();
    }

    // The town's cell map, loaded through the scene.
    GridCellMap& map() { return *findGridCellMap(scene->getGridData()); }

    static CurrentTime at(double seconds)
    {
        CurrentTime time;
        time.game.time = seconds;
        return time;
    }

    PathfindConfig savedPathfind = pathfindConfig();
    TeleportConfig savedTeleport = teleportConfig();
    SceneGridConfig savedGrid = sceneGridConfig();
    int32_t savedCameraMode = GameCore::instance().cameraMode();
    navigationtest::ScriptedPhysics physics;
    testsupport::TempDir dir;
    testsupport::DataRoot root{dir};
    std::unique_ptr<Scene> scene;
    std::unique_ptr<objecttest::TestObject> hero;
};

} // namespace scenetest
