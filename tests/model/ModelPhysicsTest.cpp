// A model's physics model over real Bullet: made from the physics data of the
// model data's name when the model is initialised (its actors let go while
// the model is hidden, soft bounds for a rigit on a bone), refused a second
// time, its records marked when the model is pushed, deleted when detached or
// released, and the messages without a physics scene.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Matrix43.h"
#include "model/Model.h"
#include "physics/PhysicsModel.h"
#include "physics/PhysicsScene.h"
#include "tests/model/ModelFixture.h"
#include "tests/model/SeamScene.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using modeltest::ModelFixture;
using modeltest::SeamScene;
using testsupport::LogWatch;

// Physics data for the model data "crate" (a loose box), "lamp" (a box on
// the bone "root") and "spare"; "bare" has none.
std::vector<physicstest::ModelFiles> physicsFiles()
{
    // The rigit hangs on "root", the one bone that simpleMesh gives its level, so the name matches
    // a bone of the model data packed as "lamp".
    auto onBone = physicstest::rigit("shade", 0, {0.2f, 0.2f, 0.2f}, physicstest::rigitflag::Static);
    onBone.bone = "root";
    // The first string is the name a model's physics is looked up by, and it has to match the
    // model data's name. "spare" has no model data in SetUp, so it serves only for attaching by
    // name.
    return {{"crate", {physicstest::rigit("box", 0, {0.5f, 0.5f, 0.5f})}, {}},
            {"lamp", {onBone}, {}},
            {"spare", {physicstest::rigit("lid", 0, {0.5f, 0.1f, 0.5f})}, {}},
            {"pair",
             {physicstest::rigit("base", 0, {0.5f, 0.2f, 0.5f}), physicstest::rigit("top", 2, {0.3f})},
             {}}};
}

// Models point into the scene, the fixture's slots and the physics world, so the members are
// declared in that order of need: C++ destroys them in reverse, `made` first and `world` last.
class ModelPhysics : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The world is built by a member initialiser, where a gtest assertion can't stop the test,
        // so its results are checked here before anything uses it.
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
        // The range in simpleMesh names the texture "rock", and a push fails when a material's
        // texture can't be allocated, so the tests that push need this file in the package.
        fixture.package.add(".dds", "", "rock",
                            texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                            packwriter::BlockMode::Raw);
        for (const char* name : {"crate", "lamp", "bare", "pair"})
            fixture.add(name, modeltest::oneElementModel(modeltest::simpleMesh()));
        // start() writes the package to disk and then finds it, so whatever a test needs has to be
        // added before this call.
        ASSERT_TRUE(fixture.start());
        scene.physicsScene = world.scene.get();
    }
    void TearDown() override
    {
        // Only models still registered are popped: a pop without a push is refused and logged.
        // Tests may therefore end with their models in or out of the render context.
        for (auto& model : made) {
            if (model->hasFlag(modelflag::Registered))
                model->pop(0);
        }
        made.clear();
    }
    // Makes and initialises a model, which also attaches the physics of `data`, but doesn't push
    // it. The reference stays valid when `made` grows, because the vector moves the pointers and
    // not the models.
    Model& make(const char* data, const char* instance, uint32_t options = 0)
    {
        auto& model = made.emplace_back(std::make_unique<Model>(&scene, fixture.slot(data), instance));
        EXPECT_TRUE(model->initialize(Matrix43::identity(), options));
        return *model;
    }
    // Counts in the physics scene's own list, so a physics model that its owner has dropped but
    // not deleted still shows up.
    std::size_t physicsModels() const { return world.scene->models.items.size(); }

    physicstest::ModelWorld world{physicsFiles()};
    ModelFixture fixture;
    SeamScene scene;
    std::vector<std::unique_ptr<Model>> made;
};

TEST_F(ModelPhysics, AnInitialisedModelTakesThePhysicsOfItsDataName)
{
    Model& crate = make("crate", "crate_1");
    PhysicsModel* physics = crate.attachedPhysics();
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->owner(), &crate);
    // The instance is called "crate_1", so finding "crate" here shows that the lookup goes by the
    // data name and not by the instance name.
    EXPECT_STREQ(physics->data().entry.name, "crate");
    ASSERT_EQ(physics->records().size(), 1u);
    // The model has only been initialised here, so the actors don't wait for a push.
    EXPECT_TRUE(physics->records()[0].created()) << "a shown model's actors are in the world";
    EXPECT_FALSE(crate.hasFlag2(modelflag2::SoftPhysicsBounds));
    EXPECT_EQ(physicsModels(), 1u);
}

TEST_F(ModelPhysics, AHiddenModelKeepsNoActorsAndABoneRigitSoftensTheBounds)
{
    Model& hidden = make("crate", "hidden_crate", Model::HiddenOption);
    ASSERT_NE(hidden.attachedPhysics(), nullptr);
    // Hiding doesn't prevent the attachment: the physics model and its record exist, and only the
    // actor is not created.
    EXPECT_FALSE(hidden.attachedPhysics()->records()[0].created());

    Model& lamp = make("lamp", "lamp");
    ASSERT_NE(lamp.attachedPhysics(), nullptr);
    // The box of "crate" has no bone and leaves this flag clear in the test above; the bone of
    // "shade" is what sets it here.
    EXPECT_TRUE(lamp.hasFlag2(modelflag2::SoftPhysicsBounds));
}

TEST_F(ModelPhysics, ASecondAttachIsRefusedAndKeepsTheFirst)
{
    Model& crate = make("crate", "crate_1");
    PhysicsModel* first = crate.attachedPhysics();
    LogWatch log;
    // "spare" has physics data of its own, so the refusal can only come from the physics model
    // already attached.
    EXPECT_FALSE(crate.attachPhysics("spare"));
    EXPECT_TRUE(log.saw("Can't attach physics model to object [crate_1]: release previous model first"));
    EXPECT_EQ(crate.attachedPhysics(), first);
    EXPECT_EQ(physicsModels(), 1u);
}

TEST_F(ModelPhysics, APushMarksEveryRecordOfThePhysicsModel)
{
    // Reads one bool per record, so that a partly marked model differs from both expected vectors.
    // With "pair", marking the first record alone would give {true, false}.
    const auto marked = [](const Model& model) {
        std::vector<bool> out;
        for (const PhysicsModelRecord& record : model.attachedPhysics()->records())
            out.push_back((record.flags & PhysicsModelRecord::OwnerPushedBit) != 0);
        return out;
    };
    struct Case {
        const char* data;
        uint32_t options;
        bool pushed;
    };
    for (const Case& c : {Case{"pair", 0, true}, Case{"crate", 0, true}, Case{"pair", Model::HiddenOption, false}}) {
        SCOPED_TRACE(std::string(c.data) + (c.options ? " hidden" : " shown"));
        // The size of `made` keeps the instance names apart: "pair0", "crate1" and "pair2".
        Model& model = make(c.data, (std::string(c.data) + std::to_string(made.size())).c_str(), c.options);
        ASSERT_NE(model.attachedPhysics(), nullptr);
        const std::size_t count = model.attachedPhysics()->records().size();
        EXPECT_EQ(count, std::string(c.data) == "pair" ? 2u : 1u);
        // The shown models already have their actors at this point, so the mark belongs to the
        // push and not to the creation of the actors.
        EXPECT_EQ(marked(model), std::vector<bool>(count, false)) << "not before the push";
        EXPECT_EQ(model.push(), c.pushed);
        // A refused push (a hidden model) stops before the physics model.
        EXPECT_EQ(marked(model), std::vector<bool>(count, c.pushed));
    }
}

TEST_F(ModelPhysics, DetachAndReleaseDeleteThePhysicsModel)
{
    Model& crate = make("crate", "crate_1");
    ASSERT_TRUE(crate.push());
    ASSERT_TRUE(crate.attachedPhysics()->push());
    // Set by hand, so that the check after the detach shows the flag being cleared and not merely
    // never set.
    crate.flags |= modelflag::PhysicsPending;
    crate.detachPhysics();
    EXPECT_EQ(physicsModels(), 0u);
    EXPECT_TRUE(crate.physicsModel.empty());
    EXPECT_FALSE(crate.hasFlag(modelflag::PhysicsPending));

    // Attached again by name, as a script's "unlink" does, then gone with the model.
    ASSERT_TRUE(crate.attachPhysics("spare"));
    ASSERT_NE(crate.attachedPhysics(), nullptr);
    EXPECT_STREQ(crate.attachedPhysics()->data().entry.name, "spare");
    crate.pop(0);
    // This destroys the model behind `crate`, so from here on only the physics scene is asked. The
    // pop before it keeps the model from being destroyed while registered.
    made.clear();
    EXPECT_EQ(physicsModels(), 0u);
}

TEST_F(ModelPhysics, WithoutPhysicsDataOrSceneNothingIsAttached)
{
    {
        LogWatch log;
        Model& bare = make("bare", "bare");
        EXPECT_TRUE(bare.physicsModel.empty());
        // The search leaves out the first letter so that it matches both "Physics" and "physics".
        for (const std::string& text : log.texts())
            EXPECT_EQ(text.find("hysics"), std::string::npos) << "no physics data of the name: nothing to say";
    }
    scene.physicsScene = nullptr;
    {
        LogWatch log;
        // make() also expects initialize() to succeed, so a missing physics scene costs the model
        // its physics and a message, but not its initialisation.
        Model& crate = make("crate", "sceneless");
        EXPECT_TRUE(crate.physicsModel.empty());
        EXPECT_TRUE(log.saw("Cant attach physics: Physics Scene not defined in object [sceneless]"));
    }
    // A model whose scene lost its physics scene keeps nothing and says so.
    scene.physicsScene = world.scene.get();
    Model& crate = make("crate", "orphan");
    ASSERT_FALSE(crate.physicsModel.empty());
    // The scene is taken away only after the physics was attached, which leads the detach into the
    // branch that has no physics scene to remove from.
    scene.physicsScene = nullptr;
    LogWatch log;
    crate.detachPhysics();
    EXPECT_TRUE(log.saw("Cant remove physics: Physics Scene not defined in object [orphan]"));
    EXPECT_TRUE(crate.physicsModel.empty());
}

} // namespace
