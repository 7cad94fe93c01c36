// Physics obstacles entered into a navigation grid of test cells: the cells
// under and around a crate, the height limit, negative coordinates and whole
// negative bounds, bounds past the grid, kinematic parts following their model,
// a grid without cells, and every model of a scene at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/PhysicsOwners.h"
#include "tests/physics/PhysicsModelFixture.h"

namespace {

using physicstest::ModelFiles;
using physicstest::ModelWorld;
using physicstest::rigit;
using physicstest::TestOwner;
using namespace physicstest::rigitflag;

// A flat grid at height 0 over cells [low, high] in x and z, numbered by the
// floor of the coordinate over the cell size.
class TestGrid final : public PhysicsPathGrid {
public:
    TestGrid(float size, int32_t lowCell, int32_t highCell) : cell(size), low(lowCell), high(highCell) {}
    float cellSize() const override { return cell; }
    void cellRange(int32_t& minX, int32_t& minZ, int32_t& maxX, int32_t& maxZ) const override
    {
        minX = minZ = low;
        maxX = maxZ = high;
    }
    uint32_t findCell(const Vector& point, Vector& position) const override
    {
        ++lookups;
        const auto x = static_cast<int32_t>(std::floor(point.x / cell));
        const auto z = static_cast<int32_t>(std::floor(point.z / cell));
        if (x < low || x > high || z < low || z > high)
            return 0;
        position = {(static_cast<float>(x) + 0.5f) * cell, 0.0f, (static_cast<float>(z) + 0.5f) * cell};
        return id(x, z);
    }
    static uint32_t id(int32_t x, int32_t z)
    {
        return static_cast<uint32_t>(x + 1000) | static_cast<uint32_t>(z + 1000) << 16;
    }
    // The ids of the cells x0..x1 × z0..z1.
    static std::vector<uint32_t> cells(int32_t x0, int32_t x1, int32_t z0, int32_t z1)
    {
        std::vector<uint32_t> out;
        for (int32_t x = x0; x <= x1; ++x)
            for (int32_t z = z0; z <= z1; ++z)
                out.push_back(id(x, z));
        std::sort(out.begin(), out.end());
        return out;
    }

    float cell;
    int32_t low;
    int32_t high;
    mutable int lookups = 0;
};

std::vector<uint32_t> sorted(std::vector<uint32_t> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<ModelFiles> models()
{
    std::vector<ModelFiles> all;
    all.push_back({"crate", {rigit("box", 0, {0.5f, 0.5f, 0.5f})}, {}});
    all.back().rigits[0].mass = 1.0f;
    // The largest floor a rigit may be: far past the grids of the tests.
    all.push_back(
        {"slab", {rigit("floor", 0, {1000.0f, 0.5f, 1000.0f}, Static | OverwritePathfind | LockPathfind)}, {}});
    all.push_back({"wall", {rigit("stone", 0, {0.5f, 0.5f, 0.5f}, Static)}, {}});
    // Kinematic parts: a door that follows its model, a cage that follows a bone
    // (with mass: moved as a kinematic target).
    all.push_back({"door", {rigit("leaf", 0, {0.5f, 0.5f, 0.5f}, Static | ModelLink)}, {}});
    all.push_back({"lift", {rigit("cage", 0, {0.5f, 0.5f, 0.5f}, Static)}, {}});
    all.back().rigits[0].bone = "bip01 cage";
    all.back().rigits[0].mass = 5.0f;
    return all;
}

class PhysicsGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
    }

    PhysicsModel* crateAt(TestOwner& owner, Vector position)
    {
        owner.matrix.translation() = position;
        PhysicsModel* model = world.scene->createModelForObject("crate", owner);
        EXPECT_NE(model, nullptr);
        return model;
    }

    ModelWorld world{models()};
    TestGrid grid{1.0f, -20, 20};
    std::vector<uint32_t> blocked;
    std::vector<uint32_t> touched;
};

TEST_F(PhysicsGrid, ACrateBlocksTheCellsWithinReachAndTouchesOneMoreRing)
{
    // Bounds x and z [1.9, 2.9]; reach 1.5 × 1 × 0.5 = 0.75 around each cell's centre.
    TestOwner owner("barrel", {1, 1, 1});
    PhysicsModel* crate = crateAt(owner, {2.4f, 0.5f, 2.4f});
    ASSERT_NE(crate, nullptr);
    EXPECT_TRUE(crate->addPathGridObstacles(grid, blocked, touched, 2.0f));
    EXPECT_EQ(sorted(touched), TestGrid::cells(0, 3, 0, 3));
    EXPECT_EQ(sorted(blocked), TestGrid::cells(1, 3, 1, 3));

    // A second pass adds nothing twice.
    EXPECT_TRUE(crate->addPathGridObstacles(grid, blocked, touched, 2.0f));
    EXPECT_EQ(touched.size(), 16u);
    EXPECT_EQ(blocked.size(), 9u);
}

TEST_F(PhysicsGrid, OnlyObstaclesWithinTheHeightLimitBlock)
{
    struct Case {
        float y;
        float limit;
        bool blocks;
    };
    for (const Case c : {Case{5.0f, 2.0f, false}, Case{5.0f, 4.6f, true}, Case{0.45f, 0.0f, true}}) {
        SCOPED_TRACE(c.y + c.limit);
        TestOwner owner("barrel", {1, 1, 1});
        PhysicsModel* crate = crateAt(owner, {2.4f, c.y, 2.4f});
        ASSERT_NE(crate, nullptr);
        blocked.clear();
        touched.clear();
        crate->addPathGridObstacles(grid, blocked, touched, c.limit);
        EXPECT_EQ(touched.size(), 16u);
        EXPECT_EQ(blocked.size(), c.blocks ? 9u : 0u);
        world.scene->deleteModel(crate);
    }
}

TEST_F(PhysicsGrid, NegativeCoordinatesTakeTheGridsCells)
{
    // Bounds x [-2.9, -1.9] and z [-0.1, 0.9]: below zero a coordinate's cell is
    // the one under it, as the grid numbers them.
    TestOwner owner("barrel", {1, 1, 1});
    PhysicsModel* crate = crateAt(owner, {-2.4f, 0.5f, 0.4f});
    ASSERT_NE(crate, nullptr);
    crate->addPathGridObstacles(grid, blocked, touched, 2.0f);
    EXPECT_EQ(sorted(blocked), TestGrid::cells(-4, -2, -1, 1));
    EXPECT_EQ(sorted(touched), TestGrid::cells(-4, -1, -2, 1));
}

TEST_F(PhysicsGrid, ANegativeWholeBoundTakesTheCellBelowIt)
{
    // A box's margin lies inside it, so its bounds are exactly x [-2, -1] and
    // z [0, 1]. The cell of -2 is counted as -3 (a negative whole number also
    // steps down), so the ring looked at reaches x = -4; 0 is not negative.
    TestOwner owner("barrel", {1, 1, 1});
    PhysicsModel* crate = crateAt(owner, {-1.5f, 0.5f, 0.5f});
    ASSERT_NE(crate, nullptr);
    const platform::physics::Bounds3 bounds = crate->records()[0].actor->getShape().getWorldBounds();
    ASSERT_EQ(bounds.min.x, -2.0f);
    ASSERT_EQ(bounds.max.x, -1.0f);
    ASSERT_EQ(bounds.min.z, 0.0f);
    ASSERT_EQ(bounds.max.z, 1.0f);
    crate->addPathGridObstacles(grid, blocked, touched, 2.0f);
    EXPECT_EQ(sorted(touched), TestGrid::cells(-4, -1, -1, 2));
    EXPECT_EQ(sorted(blocked), TestGrid::cells(-3, -1, -1, 1));
}

TEST_F(PhysicsGrid, HugeBoundsAreClampedToTheGrid)
{
    TestOwner owner("ground", {1, 1, 1});
    PhysicsModel* slab = world.scene->createModelForObject("slab", owner);
    ASSERT_NE(slab, nullptr);
    ASSERT_TRUE(slab->records()[0].flags & PhysicsModelRecord::ObstacleBit);
    TestGrid small(1.0f, -10, 10);
    slab->addPathGridObstacles(small, blocked, touched, 2.0f);
    EXPECT_EQ(small.lookups, 21 * 21);
    EXPECT_EQ(sorted(blocked), TestGrid::cells(-10, 10, -10, 10));
}

TEST_F(PhysicsGrid, KinematicPartsBlockTheCellsWhereTheyFollowTheirModel)
{
    // Bounds x and z [1.9, 2.9] first, then x [-2.9, -1.9] and z [-0.1, 0.9];
    // the frame the part does not follow stays far off.
    const Vector first{2.4f, 0.5f, 2.4f};
    const Vector second{-2.4f, 0.5f, 0.4f};
    const Vector far{12.4f, 0.5f, 12.4f};
    struct Part {
        const char* model;
        bool followsBone;
    };
    for (const Part part : {Part{"door", false}, Part{"lift", true}}) {
        SCOPED_TRACE(part.model);
        TestOwner owner(part.model, {1, 1, 1});
        owner.bones = {{"bip01 cage", Matrix43::identity()}};
        const auto place = [&](const Vector& at) {
            owner.matrix.translation() = part.followsBone ? far : at;
            owner.bones[0].second.translation() = part.followsBone ? at : far;
        };
        place(first);
        PhysicsModel* model = world.scene->createModelForObject(part.model, owner);
        ASSERT_NE(model, nullptr);
        blocked.clear();
        touched.clear();
        EXPECT_TRUE(world.scene->applyToPathGrid(grid, blocked, touched, 2.0f));
        EXPECT_EQ(sorted(blocked), TestGrid::cells(1, 3, 1, 3));

        place(second);
        model->followOwner(true);
        blocked.clear();
        touched.clear();
        EXPECT_TRUE(world.scene->applyToPathGrid(grid, blocked, touched, 2.0f));
        EXPECT_EQ(sorted(blocked), TestGrid::cells(-4, -2, -1, 1));
        world.scene->deleteModel(model);
    }
}

TEST_F(PhysicsGrid, AGridWithoutCellsIsLeftAlone)
{
    TestOwner owner("barrel", {1, 1, 1});
    ASSERT_NE(crateAt(owner, {2.4f, 0.5f, 2.4f}), nullptr);
    TestGrid empty(1.0f, 0, -1);
    EXPECT_TRUE(world.scene->applyToPathGrid(empty, blocked, touched, 2.0f));
    EXPECT_EQ(empty.lookups, 0);
    EXPECT_TRUE(blocked.empty());
    EXPECT_TRUE(touched.empty());
}

TEST_F(PhysicsGrid, TheSceneEntersEveryModelsObstaclesOnce)
{
    TestOwner first("first", {1, 1, 1});
    TestOwner second("second", {1, 1, 1});
    TestOwner third("third", {1, 1, 1});
    ASSERT_NE(crateAt(first, {2.4f, 0.5f, 2.4f}), nullptr);
    ASSERT_NE(crateAt(second, {3.4f, 0.5f, 2.4f}), nullptr);
    // A static wall is no obstacle.
    third.matrix.translation() = {-8.5f, 0.5f, -8.5f};
    ASSERT_NE(world.scene->createModelForObject("wall", third), nullptr);
    EXPECT_TRUE(world.scene->applyToPathGrid(grid, blocked, touched, 2.0f));
    EXPECT_EQ(sorted(blocked), TestGrid::cells(1, 4, 1, 3));
    EXPECT_EQ(sorted(touched), TestGrid::cells(0, 4, 0, 3));
}

} // namespace
