// What a model's push learns from the skeleton its levels bring: a bone "bip01"
// makes the model a skeleton root and, unless its name is an NPC's, a story
// character; and a static element of such a model leaves its mesh's instance
// group when popped although the model was marked after the element joined.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/MeshInstance.h"
#include "model/Model.h"
#include "tests/model/animation/SkeletonFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using namespace skeletontest;
using testsupport::LogWatch;

class CharacterPush : public SkeletonTest {
protected:
    void SetUp() override
    {
        SkeletonTest::SetUp();
        addMap("default", {{"bip01 head", {1, 1, 1, 0, 1}}});
        fixture.video.video.settingsInForce().details = 2;
    }

    // A model of `data` on this test's animation core, initialised, not pushed.
    Model& build(const char* data, const char* name)
    {
        models.push_back(std::make_unique<Model>(nullptr, fixture.slot(data), name));
        Model& model = *models.back();
        model.animation.setCore(core);
        EXPECT_TRUE(model.initialize(Matrix43::identity(), 0));
        return model;
    }
};

TEST_F(CharacterPush, ABip01BoneMarksASkeletonRootAndAStoryCharacterUnlessTheNameIsAnNpcs)
{
    addModel("man", meshOf({bone("bip01", word(0, 0)), bone("bip01 head", word(1, 1))}));
    addModel("head", meshOf({bone("bip01 head", word(0, 0)), bone("root", word(1, 0))}));
    // The character's root bone on its second level only.
    addModel("cloak", meshOf({bone("root", word(0, 0))}), meshOf({bone("bip01", word(0, 0))}));
    addModel("rock", meshOf({bone("root", word(0, 0))}));
    start();
    struct Case {
        const char* data;
        const char* name;
        bool skeletonRoot;
        bool storyCharacter;
    };
    const Case cases[] = {
        {"man", "hero", true, true},
        {"man", "npc_guard", true, false},
        {"man", "pb_npc_guard", true, false},
        {"man", "npc2_guard", true, false},
        {"man", "pb_npc2_guard", true, false},
        {"man", "guard_npc_", true, true},
        {"cloak", "hero", true, true},
        {"head", "hero", false, false},
        {"rock", "hero", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.data) + " named " + c.name);
        Model& model = build(c.data, c.name);
        EXPECT_FALSE(model.hasFlag(modelflag::SkeletonRoot)) << "marked only when pushed";
        EXPECT_FALSE(model.hasFlag(modelflag::NonNpcCharacter)) << "marked only when pushed";
        EXPECT_TRUE(model.push());
        EXPECT_EQ(model.hasFlag(modelflag::SkeletonRoot), c.skeletonRoot);
        EXPECT_EQ(model.hasFlag(modelflag::NonNpcCharacter), c.storyCharacter);
        EXPECT_TRUE(model.pop(0));
    }
}

TEST_F(CharacterPush, AnNpcHiddenByTheAdapterIsNeitherPushedNorMarked)
{
    addModel("man", meshOf({bone("bip01", word(0, 0))}));
    start();
    fixture.video.video.settingsInForce().details = 0;
    Model& model = build("man", "npc_guard");
    EXPECT_TRUE(model.push());
    EXPECT_FALSE(model.hasFlag(modelflag::Registered));
    EXPECT_FALSE(model.hasFlag(modelflag::SkeletonRoot));
    EXPECT_FALSE(model.hasFlag(modelflag::NonNpcCharacter));
}

TEST_F(CharacterPush, AStaticElementOfACharacterLeavesItsInstanceGroupWhenPopped)
{
    packwriter::ModelRecord knight = modeltest::oneElementModel(meshOf({bone("bip01", word(0, 0))}), "body");
    packwriter::ModelRecord shield = modeltest::oneElementModel(modeltest::simpleMesh(), "shield");
    shield.elements[0].lods[0].bones.clear();
    knight.elements.push_back(shield.elements[0]);
    fixture.add("knight", knight);
    start();
    meshInstanceConfig().minInstancesPerGroup = 2;
    Model& model = build("knight", "hero");
    const Q7Mesh& mesh = fixture.load("knight")->elements[1]->lods[0];
    const auto waiting = [&mesh, &model] {
        return std::count(mesh.instanceRequests.begin(), mesh.instanceRequests.end(), &model);
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LogWatch log;
        ASSERT_TRUE(model.push());
        ASSERT_TRUE(model.hasFlag(modelflag::SkeletonRoot));
        // Only the first push finds the model unmarked: its shield waits for a group.
        EXPECT_EQ(waiting(), round == 0 ? 1 : 0);
        ASSERT_TRUE(model.pop(0));
        EXPECT_EQ(waiting(), 0);
        EXPECT_FALSE(log.saw("Unregistered mesh instance for model [hero] element [shield]: Failed POP from "
                             "instancing list"));
    }
}

} // namespace
