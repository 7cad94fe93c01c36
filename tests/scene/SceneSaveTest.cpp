/*
 * Writes a scene, its two path objects, a teleport point and the hero into a save file, ends them
 * all, and reads them back into new objects. The fixture's set-up fills the scene and keeps the
 * handles and cell list that the checks compare with. save() has to run before load(): it leaves
 * the scene and hero pointers null, so the tests reach the loaded scene through its handle. One
 * test reads the whole file, the other a file cut short.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "character/Grid.h"
#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/ObjectRepository.h"
#include "scene/Scene.h"
#include "tests/scene/SceneFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/RecordingProgress.h"

namespace {

using gridtest::cellAt;
using scenetest::SceneTest;

// Re-creates saved objects as the game does: scenes by name, path objects on the
// grid resource named in their record; the rest as test objects.
class GameObjects : public objecttest::TestFactory {
public:
    GameObject* createForLoad(GameObjectKind kind, ObjectHandle owner, int32_t subKind, const char* name) override
    {
        // The smart pointer gives the scene up, so the caller of the factory owns it.
        if (kind == GameObjectKind::Scene)
            return std::make_unique<Scene>(name).release();
        if (kind == GameObjectKind::Grid)
            return GameCore::instance().createGridForLoading(owner, name);
        return TestFactory::createForLoad(kind, owner, subKind, name);
    }
};

class SceneSave : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        scene->mainCharacterHandle = hero->handle();
        Grid* walker = scene->createGrid("walker");
        ASSERT_TRUE(walker->findPath(cellAt(map(), 2, 2), cellAt(map(), 9, 12), 100.0f));
        Matrix43 end = Matrix43::identity();
        end.translation() = {12.5f, 0.0f, 9.5f};
        walker->setEnd(end);
        ASSERT_TRUE(walker->push());
        Grid* aim = scene->createGrid("aimPoint");
        // The two path objects cover both kinds of path: the walker holds cells and no point path,
        // the aim point a point path set by hand.
        aim->pointPath.items = {{1.0f, 0.5f, 2.0f}, {3.0f, 0.5f, 4.0f}};
        // A copy, since the walker itself is gone by the time the loaded cells are compared.
        walkerCells = walker->cells.items;
        TeleportPoint spot{};
        spot.time = 4.5;
        spot.frame = Matrix43::identity();
        spot.frame.translation() = {10.5f, 0.0f, 10.5f};
        spot.distance = 3.0f;
        spot.usable = 1;
        scene->teleports.points = {spot};
        teleportConfig().nearRange = 12.0f;
        teleportConfig().closestLimit = 3.0f;
        ASSERT_TRUE(scene->push());
        // The handles are kept by value and must lead to the loaded objects once the saved ones
        // have been ended.
        sceneHandle = scene->handle();
        heroHandle = hero->handle();
    }

    // Writes every object into a save file, then ends the game's objects.
    void save()
    {
        auto file = WinFileStream::openWrite(path.c_str());
        ASSERT_NE(file, nullptr);
        ASSERT_GT(repository().write(*file), 0);
        // Closes the file before it is cut or opened for reading.
        file.reset();
        scene->release();
        scene.reset();
        hero.reset();
        repository().releaseAll();
        // The teleport limits are global and would outlive the scene. Reset here, they can be 12
        // and 3 again only if the file brings them back.
        teleportConfig() = TeleportConfig{};
    }

    // The reader's result, above 0 for a full load and below 0 for a failed one; a file that does
    // not open counts as failed with -1.
    int load()
    {
        auto file = WinFileStream::openRead(path.c_str());
        EXPECT_NE(file, nullptr);
        return file ? repository().read(*file, factory, progress) : -1;
    }

    // Null when the handle leads to no object or to one that is not a scene.
    Scene* loadedScene() const { return dynamic_cast<Scene*>(sceneHandle.get()); }

    std::string path = dir.file("save.bin");
    std::vector<int32_t> walkerCells;
    ObjectHandle sceneHandle;
    ObjectHandle heroHandle;
    GameObjects factory;
    testsupport::RecordingProgress progress;
};

TEST_F(SceneSave, TheScenesPathObjectsAndTeleportPointsComeBackFromTheFile)
{
    save();
    ASSERT_GT(load(), 0);
    Scene* town = loadedScene();
    ASSERT_NE(town, nullptr);
    EXPECT_STREQ(town->name(), "town");
    EXPECT_EQ(town->mainCharacterHandle, heroHandle);
    // The scene was pushed when it was saved, but it comes back unpushed, marked to reload its
    // grid and update everything.
    EXPECT_FALSE(town->flags & Scene::PushedBit);
    EXPECT_TRUE(town->flags & Scene::ReloadGridBit);
    EXPECT_TRUE(town->flags & Scene::UpdateAllBit);

    ASSERT_EQ(town->teleports.points.size(), 1u);
    EXPECT_EQ(town->teleports.points[0].frame.translation(), (Vector{10.5f, 0.0f, 10.5f}));
    EXPECT_DOUBLE_EQ(town->teleports.points[0].time, 4.5);
    EXPECT_EQ(town->teleports.points[0].usable, 1);
    EXPECT_FLOAT_EQ(teleportConfig().nearRange, 12.0f);
    EXPECT_FLOAT_EQ(teleportConfig().closestLimit, 3.0f);

    ASSERT_EQ(town->grids.count(), 2);
    Grid* walker = town->findGrid("walker", nullptr);
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->ownerHandle(), sceneHandle);
    EXPECT_EQ(walker->cells.items, walkerCells);
    EXPECT_EQ(walker->endFrame.translation(), (Vector{12.5f, 0.0f, 9.5f}));
    EXPECT_TRUE(walker->pointPath.empty());
    EXPECT_FALSE(walker->points().empty()) << "points are rebuilt from the cells";
    // It was registered with the grid resource when saved, and is again.
    EXPECT_TRUE(walker->flags & Grid::PushedBit);
    // The one referrer is the walker: deleting it below empties the list although the aim point is
    // still there.
    EXPECT_EQ(town->getGridData().referrers.size(), 1u);
    Grid* aim = town->findGrid("aimPoint", nullptr);
    ASSERT_NE(aim, nullptr);
    EXPECT_EQ(aim->pointPath.items.size(), 2u);
    EXPECT_EQ(aim->pointPath.items[1], (Vector{3.0f, 0.5f, 4.0f}));

    EXPECT_TRUE(town->deleteGrid(walker));
    EXPECT_TRUE(town->getGridData().referrers.empty());
}

TEST_F(SceneSave, ACutSaveFailsItsLoadWithoutLeavingAHalfReadObject)
{
    save();
    const int64_t size = testsupport::fileSize(path);
    // Ten bytes off the end spoil the aim point's record, while the scene, read earlier, stays
    // whole.
    ASSERT_TRUE(testsupport::truncateFile(path, size - 10));
    EXPECT_LT(load(), 0);
    Scene* town = loadedScene();
    ASSERT_NE(town, nullptr) << "the objects read before the cut stay";
    EXPECT_EQ(town->findGrid("aimPoint", nullptr), nullptr);
}

} // namespace
