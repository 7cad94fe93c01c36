// The end of a scene load makes the scene's background characters again: each
// "$" pose of the scene made current gets a fresh character under the handle
// of the one it replaces, and one whose character was deleted gets one again.

#include <gtest/gtest.h>

#include "core/DataStream.h"
#include "model/Model.h"
#include "model/ModelDataManager.h"
#include "scene/NpcRandomizer.h"
#include "scene/Q7Pose.h"
#include "script/VariablesCore.h"
#include "tests/model/ModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/story/SessionFixture.h"
#include "tests/support/LogWatch.h"
#include "tools/packwriter/AnimationWriter.h"
#include "tools/packwriter/ModelWriter.h"
#include "tools/packwriter/VariableWriter.h"

namespace {

using sessiontest::session;

// Gives the scene "inn" one pose with the model "$crowd" and puts the table its character is drawn
// from into the script globals. The pose has to exist before the package is written and the table
// before the first load, so SetUp works on both sides of the base SetUp.
class SessionCrowd : public sessiontest::SessionScenes {
protected:
    void SetUp() override
    {
        packwriter::PoseSpec villager;
        villager.type = 2;
        villager.name = "villager";
        villager.model = "$crowd";
        // The base SetUp reads innPoses while it writes the waypoint file of "inn"; filled later,
        // the scene would have no pose to find.
        innPoses = {villager};
        SessionScenes::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so this one has to stop by
        // itself.
        if (HasFatalFailure())
            return;
        // A scene's sky starts in the day: the group's table of that light mode.
        packwriter::VariableNode tree("root");
        // The path names the scene, then the pose's model without its "$", then the light mode.
        auto& table = tree.array("npcrandomization").array("inn").array("crowd").table("day");
        // The four arrays have two entries each, one for each model. "guard" and "monk" are the
        // names addFiles packs, so the tests hold whichever is drawn.
        table.array("anim").text("guard", "").text("monk", "");
        table.array("texture").number("t", 0.0f).number("t", 0.0f);
        table.array("face-anim").text("f", "").text("f", "");
        table.array("frequency").number("w", 1.0f).number("w", 1.0f);
        const packwriter::Bytes bytes = packwriter::variableTree(tree);
        MemoryStream stream;
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
        // The write leaves the position behind the last byte, and the reading has to start at the
        // first.
        stream.setPosition(0);
        ASSERT_GT(GameCore::instance().variables().globals().readSingleFile(stream, "globals", 0), 0);
    }

    void TearDown() override
    {
        // The base releases the scenes first, so the model data goes only after them. The globals
        // belong to the one GameCore and would otherwise carry the table into the next test.
        SessionScenes::TearDown();
        GameCore::instance().variables().globals().release();
        modelDataManager(GameCore::instance().render())->releaseAll();
    }

    void addFiles(packwriter::Package& package) override
    {
        const packwriter::ModelRecord figure = modeltest::oneElementModel(modeltest::simpleMesh());
        for (const char* model : {"guard", "monk"}) {
            package.add(".mh4", "", model, packwriter::modelHeader(figure), packwriter::BlockMode::Raw);
            package.add(".mx4", "", model, packwriter::modelData(figure), packwriter::BlockMode::Raw);
        }
        package.add(".dds", "", "rock", texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4),
                    packwriter::BlockMode::Raw);
        package.add(".amap", "", "default", packwriter::animationMapFile({{"root", {1, 1, 1, 0, 0}}}),
                    packwriter::BlockMode::Raw);
    }

    static Q7Pose_Model& villager(Scene& scene)
    {
        Q7Pose* pose = scene.findWaypoint("villager", false);
        EXPECT_NE(pose, nullptr);
        return dynamic_cast<Q7Pose_Model&>(*pose);
    }

    // Follows the pose's handle anew at each call, so it tells what the handle leads to now. An
    // empty handle, a handle without an object and an object that is no model all give null.
    static Model* character(Scene& scene)
    {
        const Q7Pose_Model& pose = villager(scene);
        GameObject* object = pose.handle.empty() ? nullptr : pose.handle.get();
        return object && object->kind() == GameObjectKind::Model ? static_cast<Model*>(object) : nullptr;
    }
};

TEST_F(SessionCrowd, ComingBackToASceneMakesItsCharacterAgainUnderItsHandle)
{
    testsupport::LogWatch log;
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr) << testing::PrintToString(log.texts());
    Model* first = character(*inn);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->hasFlag2(NpcRandomizedFlag));
    // Copied before the next loads, because "first" must not be followed once its character has
    // been replaced.
    const ObjectHandle handle = first->handle();
    // A mark no new character carries.
    first->walkDistance = 77.0f;

    ASSERT_NE(session().loadScene("attic"), nullptr);
    // The same Scene comes back, so the new character is not owed to a new scene.
    ASSERT_EQ(session().loadScene("inn"), inn);
    Model* again = character(*inn);
    ASSERT_NE(again, nullptr);
    // The mark is compared and not the address, since a new object may be given the memory of the
    // old one.
    EXPECT_NE(again->walkDistance, 77.0f) << "the load's end made it again";
    EXPECT_EQ(again->handle(), handle);
    EXPECT_TRUE(again->hasFlag2(NpcRandomizedFlag));
    EXPECT_STREQ(again->name(), "villager");
}

TEST_F(SessionCrowd, ComingBackToASceneGivesACharacterToThePoseWhoseCharacterWasDeleted)
{
    Scene* inn = session().loadScene("inn");
    ASSERT_NE(inn, nullptr);
    Model* first = character(*inn);
    ASSERT_NE(first, nullptr);
    // Only the character goes; its pose stays in the scene, with a handle that no longer leads to
    // a model.
    ASSERT_TRUE(inn->deleteModel(first));
    ASSERT_EQ(character(*inn), nullptr);

    ASSERT_NE(session().loadScene("attic"), nullptr);
    ASSERT_EQ(session().loadScene("inn"), inn);
    Model* again = character(*inn);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->hasFlag2(NpcRandomizedFlag));
    // One pose gives one character: a count of 2 would mean that a second was made beside it.
    EXPECT_EQ(inn->list(Scene::List::Models).count(), 1);
}

} // namespace
