// The game core's places by name with their flags, and the count of a scene
// sound channel, on a current scene holding a model and an object with a bone.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/GameCore.h"
#include "core/Matrix43.h"
#include "core/Time.h"
#include "model/Model.h"
#include "scene/Scene.h"
#include "story/SaveGame.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using objecttest::TestObject;
using testsupport::LogWatch;

// Fills the three axes and then the translation with twelve consecutive numbers: rowsOf(1) gives 1
// 2 3, 4 5 6, 7 8 9 and 10 11 12. No two cells are equal, so a swapped or negated row shows in a
// comparison.
Matrix43 rowsOf(float first)
{
    Matrix43 m;
    for (int row = 0; row < 4; ++row) {
        const float base = first + static_cast<float>(row * 3);
        (row < 3 ? m.axis(row) : m.translation()) = Vector{base, base + 1.0f, base + 2.0f};
    }
    return m;
}

class PoseFlags : public objecttest::ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        scene = std::make_unique<Scene>("town");
        auto object = std::make_unique<TestObject>("guard", GameObjectKind::Model);
        object->world = std::make_unique<Matrix43>(rowsOf(100.0f));
        object->bones.emplace_back("hand", rowsOf(1.0f));
        // The object moves into the scene here, so its world matrix and bone are set before. The
        // guard pointer owns nothing and is valid only until TearDown, as is barrel.
        guard = &scene->adopt(Scene::List::Models, std::move(object));
        barrel = &scene->addModel(std::make_unique<Model>("barrel", scene->handle()));
        GameCore::instance().saveGame().setCurrentScene(scene.get());
    }

    void TearDown() override
    {
        // The save game holds a plain pointer, so it lets go of the scene before the scene is
        // destroyed.
        GameCore::instance().saveGame().setCurrentScene(nullptr);
        scene->release();
        scene.reset();
        ObjectTest::TearDown();
    }

    std::unique_ptr<Scene> scene;
    GameObject* guard = nullptr;
    Model* barrel = nullptr;
};

// A bone argument outranks the bone after the colon: "guard:hand" with "head" fails. With 8 the
// name's hand is answered all the same, and an argument without a colon still counts. For a
// missing bone, 4 gives the object's world matrix, while 4 with 16 fails without a report.
TEST_F(PoseFlags, TheFlagsChooseTheBoneAndWhatAMissingBoneGives)
{
    // The bone's second row becomes its negated third, its third the old second.
    Matrix43 turnedHand = rowsOf(1.0f);
    turnedHand.axis(1) = Vector{-7.0f, -8.0f, -9.0f};
    turnedHand.axis(2) = Vector{4.0f, 5.0f, 6.0f};
    const Matrix43 world = rowsOf(100.0f);
    const std::string missing = "get_pose: Can't find bone [head] in model [guard]";
    struct Case {
        const char* name;
        const char* bone;
        uint32_t flags;
        bool result;
        const Matrix43* out;  // null: left as it was
        bool reported;
    };
    const Case cases[] = {
        {"guard", "", 0, true, &world, false},
        {"guard", nullptr, 0, true, &world, false},
        {"GUARD:Hand", "", 0, true, &turnedHand, false},
        {"guard:hand", "head", 0, false, nullptr, true},
        {"guard:hand", "head", 8, true, &turnedHand, false},
        {"guard", "hand", 8, true, &turnedHand, false},
        {"guard", "head", 4, true, &world, false},
        {"guard", "head", 4 | 16, false, nullptr, false},
        {"guard", "head", 16, false, nullptr, true},
        {"guard", "head", 2, false, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + (c.bone ? c.bone : "null") + " / " + std::to_string(c.flags));
        // Starts with values neither expected matrix holds, -50 to -39, so a failed call that
        // wrote to it would be noticed.
        Matrix43 out = rowsOf(-50.0f);
        LogWatch watch;
        EXPECT_EQ(GameCore::instance().get_pose(out, c.name, c.bone, c.flags), c.result);
        EXPECT_EQ(out, c.out ? *c.out : rowsOf(-50.0f));
        EXPECT_EQ(watch.saw(missing), c.reported);
    }
}

TEST_F(PoseFlags, FlagTwoMarksAModelUntilItsNextFrame)
{
    Matrix43 out;
    ASSERT_TRUE(GameCore::instance().get_pose(out, "barrel", "", 0));
    EXPECT_FALSE(barrel->hasFlag2(modelflag2::ForceVisible));
    // The other letter case finds the same model, and 2 takes effect with 4 set beside it.
    ASSERT_TRUE(GameCore::instance().get_pose(out, "Barrel", "", 2 | 4));
    EXPECT_TRUE(barrel->hasFlag2(modelflag2::ForceVisible));
    barrel->updateFrame(CurrentTime(), 0);
    EXPECT_FALSE(barrel->hasFlag2(modelflag2::ForceVisible));
    // Any other object found takes no mark and the pose is answered all the same.
    EXPECT_TRUE(GameCore::instance().get_pose(out, "guard", "", 2));
    EXPECT_EQ(out, rowsOf(100.0f));
}

// Channels run from 0 to 4. A missing scene gives 0 with an error, a bad channel gives -1 with
// another.
TEST(SceneSoundCount, AChannelOutsideTheFiveIsRefused)
{
    GameCore& core = GameCore::instance();
    {
        // This part needs no scene to be current, so it comes before the scene is set.
        LogWatch watch;
        EXPECT_EQ(core.sceneSoundCount(0), 0);
        EXPECT_TRUE(watch.asError("Can't search scene sounds: Create scene first"));
    }
    Scene town("town");
    core.saveGame().setCurrentScene(&town);
    for (int32_t channel : {5, -1}) {
        SCOPED_TRACE(channel);
        LogWatch watch;
        EXPECT_EQ(core.sceneSoundCount(channel), -1);
        EXPECT_TRUE(watch.asError("INVALID SOUND INDEX"));
    }
    EXPECT_EQ(core.sceneSoundCount(4), 0);
    core.saveGame().setCurrentScene(nullptr);
    town.release();
}

} // namespace
