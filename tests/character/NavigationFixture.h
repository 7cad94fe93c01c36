/*
 * Gives navigation tests a surrounding in which a Grid can live without a real scene or real
 * physics. SetUp installs the scripted physics and makes the scene; a test then calls load and
 * after it makeGrid, which needs the slot that load creates. What the code under test asks of the
 * physics is recorded in lists that a test can inspect afterwards. TearDown undoes the global
 * changes, so one test's settings don't reach the next.
 */
#pragma once
// A grid resource slot loaded from writer bytes, a stand-in scene object, scripted
// physics answers (obstacle cells among them) and the navigation settings restored
// after every test.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "character/Grid.h"
#include "character/PathfindConfig.h"
#include "character/Q7ModelGrid.h"
#include "character/TeleportPointList.h"
#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/GameCore.h"
#include "core/IntArray.h"
#include "core/PathTable.h"
#include "core/Time.h"
#include "physics/PhysicsQueries.h"
#include "script/Intersection.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/GridWriter.h"

namespace navigationtest {

// Physics answers chosen by the test, with the rays it was asked for.
class ScriptedPhysics : public PhysicsQueries {
public:
    struct Ray {
        Vector origin;
        Vector direction;
        float maxDistance;
        uint32_t mask;
    };

    // Returns the smaller of groundBelow and maxDistance, so a result equal to maxDistance means
    // nothing was hit: 0.7 with a reach of 2 gives 0.7, the default gives 2. The hit position is
    // left unwritten.
    float traceRay(Vector& hit, const Vector& origin, const Vector& direction, float maxDistance,
                   uint32_t groupMask) override
    {
        rays.push_back({origin, direction, maxDistance, groupMask});
        return groundBelow < maxDistance ? groundBelow : maxDistance;
    }
    bool intersectScene(const Intersection& shape, uint32_t groupMask) override
    {
        masks.push_back(groupMask);
        // An empty std::function throws when called, so without a script the answer is false.
        return occupied && occupied(shape);
    }
    // Appends to the list without clearing it and leaves covered alone. It reports success even
    // when there are no obstacles.
    bool applyToPathGrid(IntArray& cells, const GridCellMap& map, float height, IntArray* covered) override
    {
        obstacleHeights.push_back(height);
        for (GridCellId cell : obstacles)
            cells.append(static_cast<int32_t>(cell));
        return true;
    }

    // Far beyond any usual reach, so by default a ray finds no ground.
    float groundBelow = 1e9f;
    std::function<bool(const Intersection&)> occupied;
    // The cells obstacles stand in, and the heights the grid was asked with.
    std::vector<GridCellId> obstacles;
    std::vector<float> obstacleHeights;
    std::vector<Ray> rays;
    std::vector<uint32_t> masks;
};

class NavigationTest : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        GameCore::instance().setPhysicsQueries(&physics);
        scene = std::make_unique<objecttest::TestObject>("town", GameObjectKind::Scene);
    }

    void TearDown() override
    {
        // GameCore holds a pointer to a member of this fixture, which must be gone before the
        // fixture is destroyed.
        GameCore::instance().setPhysicsQueries(nullptr);
        pathfindConfig() = savedPathfind;
        teleportConfig() = savedTeleport;
        if (slot)
            slot->entry.releaseData();
        scene.reset();
        ObjectTest::TearDown();
    }

    // Loads the grid into a fresh slot "grid_town".
    GridCellMap& load(const packwriter::GridSpec& spec)
    {
        // Replaces the slot of an earlier call, so a Grid or map reference obtained from that one
        // may no longer be used.
        bytes = packwriter::gridFile(spec);
        slot = std::make_unique<PathGridSlot>("grid_town", resourcekinds::PathGrid, services);
        MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()));
        EXPECT_TRUE(slot->entry.loadHeader(&stream));
        return *slot->entry.data->cellMap();
    }

    std::unique_ptr<Grid> makeGrid(const char* name = "hero") { return Grid::create(false, slot.get(), scene.get(), name); }

    // Both copies are taken when the fixture is constructed, before the test body can change the
    // settings.
    PathfindConfig savedPathfind = pathfindConfig();
    TeleportConfig savedTeleport = teleportConfig();
    ScriptedPhysics physics;
    PathTable paths;
    FilePackageSystem packages{paths};
    // The clock reads this member through the lambda, so time stands still unless a test changes
    // it.
    int64_t counter = 1000;
    ClockSet clocks{PerformanceCounter{[this] { return counter; }, 1000}};
    testsupport::RecordingProgress progress;
    // Built from the members above, so it has to be declared after them, and before the slot that
    // uses it.
    ResourceServices services{packages, clocks, progress};
    packwriter::Bytes bytes;
    std::unique_ptr<PathGridSlot> slot;
    std::unique_ptr<objecttest::TestObject> scene;
};

} // namespace navigationtest
