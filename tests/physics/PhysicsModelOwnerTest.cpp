// Physics models owned by real models made from model data: the parts at the
// model's place, scale and name, the model's flag bits, the kind rules and
// failures, visibility by element, rescaling, the refusals inside a fetch,
// and a cloth drawing into the render data of the model's element, also when
// a snapshot brings it back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "model/Model.h"
#include "model/ModelElement.h"
#include "physics/ClothRenderData.h"
#include "physics/PhysicsOwners.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Controller.h"
#include "tests/model/ModelFixture.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/render/TextureFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using physicstest::ModelFiles;
using physicstest::ModelWorld;
using physicstest::revolute;
using physicstest::rigit;
using testsupport::LogWatch;
namespace layer = platform::physics;
using namespace physicstest::rigitflag;

// Builds the packages the tests draw on, one entry per physics model. The position of a rigit in
// its list is the index of its record later, and joints name rigits by that same position. Several
// entries break a rule on purpose and are only used to provoke a refusal.
std::vector<ModelFiles> physicsModels()
{
    std::vector<ModelFiles> all;
    // The lid comes first, so records()[0] is the dynamic part and records()[1] the static base,
    // with the hinge between rigits 0 and 1. The visibility and fetch tests rely on this order.
    all.push_back({"crate",
                   {rigit("lid", 0, {0.5f, 0.1f, 0.5f}), rigit("base", 0, {0.5f, 0.5f, 0.5f}, Static)},
                   {revolute(0, 1)}});
    all.push_back({"ball", {rigit("ball", 2, {0.5f})}, {}});
    all.push_back({"walker", {rigit("body", 0, {0.3f, 0.9f, 0.3f}, Controller)}, {}});
    all.push_back({"cart", {rigit("frame", 0, {1, 1, 1}, ModelLink)}, {}});
    // The next three entries each break one rule about kinds: a controller beside a model link,
    // two model links, and two controllers.
    all.push_back({"mixed", {rigit("body", 1, {1.0f, 0.3f}, Controller), rigit("cart", 0, {1, 1, 1}, ModelLink)}, {}});
    all.push_back({"twins", {rigit("a", 0, {1, 1, 1}, ModelLink), rigit("b", 0, {1, 1, 1}, ModelLink)}, {}});
    all.push_back({"crowd", {rigit("a", 1, {1, 0.3f}, Controller), rigit("b", 1, {1, 0.3f}, Controller)}, {}});
    all.push_back(
        {"broken", {rigit("a", 0, {1, 1, 1}), rigit("b", 0, {1, 1, 1}), rigit("c", 0, {1, 1, 1})}, {revolute(0, 1)}});
    // back() is the entry just pushed, so this must stay directly behind it. Only the third rigit
    // gets the bad group, which means that two actors already exist when creation fails and have
    // to be taken down again.
    all.back().rigits[2].collisionGroup = 9;
    // Rigits r0 to r256 make 257, one more than the 256 that the refusal message allows.
    ModelFiles many{"many", {}, {}};
    for (int i = 0; i < 257; ++i)
        many.rigits.push_back(rigit(("r" + std::to_string(i)).c_str(), 0, {1, 1, 1}, Static));
    all.push_back(many);
    // A 4 × 4 sheet hanging from its first row, drawn by the element "flag".
    all.push_back({"flag", {rigit("flag", 5, {})}, {}});
    // The sheet is laid on the stored rigit, after the push. With n = 4 it has 16 vertices and 3 ×
    // 3 × 2 = 18 triangles; vertices 0 to 3 are the attached row and vertex 15 is the far corner.
    physicstest::sheet(all.back().rigits[0], 4, true);
    // A cloth whose element the model lacks.
    all.push_back({"banner", {rigit("pole", 5, {})}, {}});
    physicstest::sheet(all.back().rigits[0], 4, true);
    return all;
}

// Joins a physics world with a model package so that real models own the physics models. Owners
// are locals of the test bodies and go before the fixture's members do, so a physics model that a
// test leaves behind is deleted by the world's destructor after its owner is gone.
class OwnedPhysicsModels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // scene without checking it again.
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
        models.package.add(".dds", "", "rock",
                           texturetest::solidDds(packwriter::DdsFormat::A8R8G8B8, 4, 4, 0xFF808080u),
                           packwriter::BlockMode::Raw);
        // Elements "body" and "flag".
        auto record = modeltest::oneElementModel(modeltest::simpleMesh(), "body");
        // The second element is a copy of the first under another name. The order fixes the
        // indices: elements[0] is "body" and elements[1] is "flag", which is how the cloth tests
        // reach the element.
        record.elements.push_back(record.elements[0]);
        record.elements[1].name = "flag";
        models.add("pennant", record);
        ASSERT_TRUE(models.start());
    }

    // A model "pennant" named `name` placed by `matrix` (with its scale).
    std::unique_ptr<Model> make(const char* name, const Matrix43& matrix = Matrix43::identity())
    {
        auto made = std::make_unique<Model>(nullptr, models.slot("pennant"), name);
        // A fatal assertion can't stand in a function that returns a value, so a failure is
        // recorded here and the model is returned all the same.
        EXPECT_TRUE(made->initialize(matrix, 0));
        return made;
    }

    // The scene keeps the model in its list and the pointer is only borrowed: it ends with
    // deleteModel or with the world. It is null when the scene refuses the model.
    PhysicsModel* create(const char* physics, Model& owner)
    {
        return world.scene->createModelForObject(physics, owner);
    }

    // The layer actors whose link names the model.
    std::size_t actorsOf(uint32_t modelIndex)
    {
        std::size_t count = 0;
        // The low bits of userData hold the handle index of the physics model and the element sits
        // above them, so the mask makes all parts of one model count alike. Each matching actor
        // adds one.
        for (uint32_t i = 0; i < world.layer().getNbActors(); ++i)
            count += (world.layer().getActor(i)->userData & ObjectHandle::IndexMask) == modelIndex;
        return count;
    }

    ModelWorld world{physicsModels()};
    modeltest::ModelFixture models;
};

// The physics model takes scale, place and name from its owner. Nothing is named "buoy" in the
// physics data, so finding that name on the model and on the actor shows that it came from the
// owner.
TEST_F(OwnedPhysicsModels, PartsStandAtTheModelWithItsScaleAndName)
{
    Matrix43 placement = Matrix43::identity();
    // The scale is carried by the lengths of the matrix axes. Doubling all three unit axes gives
    // the (2, 2, 2) that physicsScale() reads back.
    for (int i = 0; i < 3; ++i)
        placement.axis(i) *= 2.0f;
    placement.translation() = {10, 1, -4};
    auto owner = make("buoy", placement);
    EXPECT_EQ(owner->physicsScale(), (Vector{2, 2, 2}));
    PhysicsModel* model = create("ball", *owner);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->scale(), (Vector{2, 2, 2}));
    EXPECT_STREQ(model->name(), "buoy");
    const layer::Actor* actor = model->records()[0].actor;
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->getGlobalPose().t, (layer::Vec3{10, 1, -4}));
    // The radius takes the length of the scale vector.
    EXPECT_FLOAT_EQ(actor->getShape().getRadius(), 0.5f * std::sqrt(12.0f));
    EXPECT_EQ(actor->getName(), "buoy");
}

// Each case compares the owner's whole flag word, so a stray bit fails it as much as a missing
// one.
TEST_F(OwnedPhysicsModels, KindsSetAndClearTheModelsFlagBits)
{
    constexpr uint32_t controllerBits = modelflag::PhysicsController | modelflag::SkeletonRoot;
    constexpr uint32_t masterBit = modelflag::PhysicsPending;
    struct Case {
        const char* physics;
        uint32_t set;
        int32_t controller;
    };
    // A character-controller rigit asks its model for a character.
    const Case cases[] = {{"crate", 0, -1}, {"walker", controllerBits | modelflag::Controlled, 1}, {"cart", masterBit, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.physics);
        // A new owner for each case, so that bits and the controller kind from one case don't
        // reach the next.
        auto owner = make("holder");
        // The master bit goes when the physics model has no master.
        owner->flags |= masterBit;
        // The bits under test are masked out of the starting value, and the master bit raised just
        // above is among them. For "crate" the expected word is therefore without it, for "cart"
        // it is added back through c.set, and "walker" must lose it while gaining the controller
        // bits.
        const uint32_t before = owner->flags & ~(controllerBits | masterBit);
        PhysicsModel* model = create(c.physics, *owner);
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(owner->flags, before | c.set);
        EXPECT_EQ(owner->controllerKind(), c.controller);
        // Deleted while its owner still lives, since the owner ends with this pass of the loop.
        world.scene->deleteModel(model);
    }
}

// A refused model must leave the world as it was: no actors, joints, controllers or scene entry,
// and the owner's flags untouched, whether the refusal comes before the first part is made or in
// the middle.
TEST_F(OwnedPhysicsModels, BrokenRulesAndFailuresLeaveNothingWithTheLink)
{
    struct Case {
        const char* physics;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"mixed",
         {" Invalid model [skiff]: Physics model can use only (one character) OR (one master) OR (a number of "
          "SLAVE) rigits per model"}},
        {"twins", {" Invalid model [skiff]: Required only one model MASTER actor per one physics model"}},
        {"crowd", {" Invalid model [skiff]: Required only one model CHARACTER CONTROLLER actor per one physics model"}},
        // The third rigit fails after two actors and before the joint between them.
        {"broken", {"Physic rigit [c] has INVALID collision group", "Can't create physics actor [c]"}},
        {"many", {"Can't initialize physics model [skiff]: 257 rigits and 0 joints, at most 256 of each"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.physics);
        auto owner = make("skiff");
        const uint32_t flags = owner->flags;
        LogWatch log;
        EXPECT_EQ(create(c.physics, *owner), nullptr);
        for (const std::string& message : c.messages)
            EXPECT_TRUE(log.saw(message)) << message;
        // The scene adds its own line to each refusal. It names the physics model, while the lines
        // in the table name the owner or the rigit.
        EXPECT_TRUE(log.saw(std::string("Cannot initialize physics model [") + c.physics + "] in physics scene [hall]"));
        EXPECT_EQ(world.layer().getNbActors(), 0u);
        EXPECT_EQ(world.layer().getNbJoints(), 0u);
        // The controller manager can be null here, which counts as no controllers.
        EXPECT_EQ(world.scene->controllerManager() ? world.scene->controllerManager()->getNbControllers() : 0u, 0u);
        EXPECT_TRUE(world.scene->models.empty());
        EXPECT_EQ(owner->flags, flags);
    }
}

// Parts are switched by rigit name, and a null name stands for all of them. Hiding removes the
// layer actor and showing makes a new one, so actor pointers must not be kept across a switch.
TEST_F(OwnedPhysicsModels, VisibilitySwitchesOnePartOrAllOfThem)
{
    auto owner = make("chest");
    PhysicsModel* model = create("crate", *owner);
    ASSERT_NE(model, nullptr);
    const uint32_t index = model->handle().index();
    EXPECT_TRUE(model->setVisible(false, "lid"));
    EXPECT_FALSE(model->records()[0].created());
    EXPECT_EQ(actorsOf(index), 1u);
    EXPECT_TRUE(model->setVisible(true, "lid"));
    // Showing a part that is already shown succeeds and makes nothing: the count below stays at 2
    // rather than rising to 3.
    EXPECT_TRUE(model->setVisible(true, "lid"));
    EXPECT_EQ(actorsOf(index), 2u);

    LogWatch log;
    // An unknown name is refused with a message, unlike a null name, which selects every part.
    EXPECT_FALSE(model->setVisible(true, "ghost"));
    EXPECT_TRUE(log.saw("Can't find physics element [ghost] in model [chest]"));
    EXPECT_TRUE(model->setVisible(false, nullptr));
    EXPECT_EQ(actorsOf(index), 0u);
    EXPECT_TRUE(model->setVisible(true, nullptr));
    EXPECT_EQ(actorsOf(index), 2u);
}

// A box controller scales axis by axis, where the ball's radius takes the length of the scale
// vector: 0.3 × 2 = 0.6, 0.9 × 0.5 = 0.45 and 0.3 × 1 = 0.3.
TEST_F(OwnedPhysicsModels, TheControllerResizesToTheModelsScale)
{
    auto owner = make("giant");
    PhysicsModel* model = create("walker", *owner);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->records()[0].controller->getExtents(), (layer::Vec3{0.3f, 0.9f, 0.3f}));
    owner->setScale({2, 0.5f, 1});
    EXPECT_TRUE(model->setScale(owner->physicsScale()));
    EXPECT_EQ(model->scale(), (Vector{2, 0.5f, 1}));
    EXPECT_EQ(model->records()[0].controller->getExtents(), (layer::Vec3{0.6f, 0.45f, 0.3f}));
}

// During a fetch the layer must not be changed, so calls that make, remove or move its objects
// return false, log a line and leave the records as they were.
TEST_F(OwnedPhysicsModels, InsideAFetchEveryChangeIsRefusedWithItsPanicLine)
{
    auto chest = make("chest");
    auto walking = make("walking");
    PhysicsModel* crate = create("crate", *chest);
    PhysicsModel* walker = create("walker", *walking);
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(walker, nullptr);
    // The lid is hidden beforehand so that showing it inside the fetch has an actor to create; a
    // part already shown would give the call nothing to do.
    ASSERT_TRUE(crate->setVisible(false, "lid"));
    // Built directly and not through the scene, so deleteModel doesn't apply to it and the test
    // has to release it itself. It is declared after its owner and therefore goes before it.
    PhysicsModel fresh(world.core.modelData().request("crate", false), world.scene.get(), chest.get());

    std::vector<bool> results;
    LogWatch log;
    EXPECT_TRUE(world.insideFetch([&] {
        EXPECT_TRUE(world.scene->stepping());
        results = {crate->setVisible(true, "lid"), crate->setVisible(false, "base"), fresh.initialize({1, 1, 1}, false),
                   walker->reportSceneChanges(), walker->setScale({2, 2, 2})};
        // The result of this call isn't kept; its refusal shows in the base still being created
        // after the step.
        crate->release();
    }));
    // The list is filled only inside the callback, so this also fails when the callback never ran
    // and the list stayed empty.
    EXPECT_EQ(results, std::vector<bool>(5, false));
    for (const char* panic :
         {"PANIC: Try to create physics actor while physics in progress. use delayed actions instead",
          "PANIC: Try to release physics actor while physics simulation in progress. use delayed actions instead",
          "PANIC: Try to report scene changes for physics actor while physics simulation in progress. use delayed "
          "actions instead",
          "PANIC: Try to move physics actor while physics simulation in progress. use delayed actions instead",
          "PANIC: Try to initialize physics joint until physics scene simulation in progress"})
        EXPECT_TRUE(log.saw(panic)) << panic;
    EXPECT_FALSE(crate->records()[0].created());
    EXPECT_TRUE(crate->records()[1].created());
    EXPECT_EQ(walker->records()[0].controller->getExtents(), (layer::Vec3{0.3f, 0.9f, 0.3f}));

    // Between steps the same calls go through.
    world.layer().setTriggerReport(nullptr);
    // The refused attempt has not spoiled the object: the same call on it succeeds once the step
    // is over.
    EXPECT_TRUE(fresh.initialize({1, 1, 1}, false));
    EXPECT_TRUE(walker->setScale({2, 2, 2}));
    EXPECT_TRUE(fresh.setVisible(false, "base"));
    EXPECT_TRUE(fresh.release());
}

// Follows one cloth through creation, steps, push and pop of its owner, switching off and on, and
// deletion. The element owns the render data, while the mesh, which belongs to the loaded model
// resource, lists plain pointers to it. Both sides have to change together or the list would point
// at freed data.
TEST_F(OwnedPhysicsModels, AClothDrawsIntoItsElementAndLeavesTheMeshWithIt)
{
    Matrix43 placement = Matrix43::identity();
    placement.translation() = {0, 5, 0};
    auto owner = make("mast", placement);
    Q7Mesh& mesh = models.load("pennant")->elements[1]->lods[0];
    PhysicsModel* model = create("flag", *owner);
    ASSERT_NE(model, nullptr);
    ModelElementLod& level = owner->elements[1]->lods[0];
    ASSERT_NE(level.cloth, nullptr);
    // Valid only until the cloth is switched off. After that the data is deleted, and the later
    // checks read level.cloth afresh.
    ClothRenderData* data = level.cloth.get();
    EXPECT_EQ(data->cloth, model->records()[0].cloth);
    EXPECT_TRUE(data->flags & ClothRenderData::AttachedBit);
    EXPECT_EQ(mesh.clothRenderData, (std::vector<ClothRenderData*>{data}));
    EXPECT_EQ(owner->elements[0]->lods[0].cloth, nullptr);

    // A second cloth for the element is refused.
    {
        LogWatch log;
        // Asking to create again returns the existing data and logs an error; it doesn't replace
        // the data, so the cloth keeps its target.
        EXPECT_EQ(owner->clothRenderData("flag", true)->get(), data);
        EXPECT_TRUE(log.asError("Can't create cloth for model [mast]: release first"));
    }

    // 120 steps of 1/80 s are 1.5 s. Vertex 0 lies in the attached row and stays at the owner's
    // height of 5, while vertex 15 in the last row has sunk.
    world.step(120);
    ASSERT_EQ(data->numVertices, 16u);
    EXPECT_NEAR(data->vertices[0].position[1], 5.0f, 1e-4f);
    EXPECT_LT(data->vertices[15].position[1], 4.8f);

    // A pop releases the device side and leaves the list; a push joins it again.
    ASSERT_TRUE(owner->push());
    // Comparing with the mask itself asks for both bits; a plain truth test would pass with one.
    EXPECT_EQ(data->flags & 0x30u, 0x30u);
    EXPECT_EQ(mesh.clothRenderData, (std::vector<ClothRenderData*>{data}));
    ASSERT_TRUE(owner->pop(0));
    EXPECT_TRUE(mesh.clothRenderData.empty());
    ASSERT_TRUE(owner->push());
    EXPECT_EQ(mesh.clothRenderData, (std::vector<ClothRenderData*>{data}));
    ASSERT_TRUE(owner->pop(0));
    // The owner is left pushed on purpose, so that switching off and deleting are tried while the
    // data is in the mesh's list.
    ASSERT_TRUE(owner->push());

    // Switching the cloth off deletes the render data and leaves the list.
    ASSERT_TRUE(model->setVisible(false, "flag"));
    EXPECT_EQ(level.cloth, nullptr);
    EXPECT_TRUE(mesh.clothRenderData.empty());
    EXPECT_EQ(world.layer().getNbCloths(), 0u);
    ASSERT_TRUE(model->setVisible(true, "flag"));
    ASSERT_NE(level.cloth, nullptr);
    EXPECT_EQ(mesh.clothRenderData, (std::vector<ClothRenderData*>{level.cloth.get()}));
    ASSERT_TRUE(world.scene->deleteModel(model));
    EXPECT_EQ(level.cloth, nullptr);
    EXPECT_TRUE(mesh.clothRenderData.empty());
    ASSERT_TRUE(owner->pop(0));
}

// The reverse order of destruction: the owner goes while the physics model still has a cloth
// writing into the owner's element. The owner has to detach the sheet before its arrays are freed.
TEST_F(OwnedPhysicsModels, AModelReleasedBeforeItsClothDetachesTheSheet)
{
    auto owner = make("mast");
    PhysicsModel* model = create("flag", *owner);
    ASSERT_NE(model, nullptr);
    const uint32_t index = model->handle().index();
    char detach[80];
    // The text has to be made before the owner is reset, because it holds the address of render
    // data that is deleted then. The cast keeps the low 32 bits, which always fit the eight
    // digits.
    std::snprintf(detach, sizeof detach, "Deattach cloth render data [%08X]from physX before delete",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(owner->elements[1]->lods[0].cloth.get())));
    {
        LogWatch log;
        owner.reset();
        EXPECT_TRUE(log.asError("Model lod cloth not deallocated"));
        EXPECT_TRUE(log.asError(detach));
    }
    EXPECT_TRUE(models.load("pennant")->elements[1]->lods[0].clothRenderData.empty());
    // The sheet no longer writes into freed arrays, and the model goes cleanly.
    world.step(5);
    EXPECT_EQ(model->handle().index(), index);
    EXPECT_TRUE(world.scene->deleteModel(model));
    EXPECT_EQ(world.layer().getNbCloths(), 0u);
}

// Saves a cloth model, deletes it, and brings it back in the order of a snapshot: first the
// record, then the layer's cloth, then the relink that joins the two.
TEST_F(OwnedPhysicsModels, ARestoredClothDrawsIntoTheModelsElementAgain)
{
    auto owner = make("mast");
    PhysicsModel* model = create("flag", *owner);
    ASSERT_NE(model, nullptr);
    MemoryStream saved;
    ASSERT_GT(model->write(saved), 0);
    ASSERT_TRUE(world.scene->deleteModel(model));
    ModelElementLod& level = owner->elements[1]->lods[0];
    ASSERT_EQ(level.cloth, nullptr);

    // Made without a scene or an owner; the record read below supplies both through its saved
    // handles.
    PhysicsModel restored(world.core.modelData().request("flag", false), nullptr, nullptr);
    saved.setPosition(0);
    ASSERT_GT(restored.read(saved), 0);
    // The cloth as a snapshot brings it back: with the link, drawing nowhere.
    const Q7PhysicsRigit& rigitData = *world.core.modelData().request("flag", false).entry.data->rigits[0];
    // Creating a cloth takes render data to draw into. This one only serves that call and is cut
    // loose from the cloth below, before it goes out of scope.
    ClothRenderData scratch(nullptr);
    layer::Cloth* cloth = rigitData.createCloth(restored.linkOf(0), &scratch, *world.scene, Matrix43::identity(),
                                                {1, 1, 1}, "flag");
    ASSERT_NE(cloth, nullptr);
    cloth->setMeshData({});
    scratch.flags = 0;

    ASSERT_TRUE(restored.relinkCloth(cloth, restored.linkOf(0)));
    ASSERT_NE(level.cloth, nullptr);
    EXPECT_EQ(level.cloth->cloth, cloth);
    EXPECT_TRUE(level.cloth->flags & ClothRenderData::AttachedBit);
    Q7Mesh& mesh = models.load("pennant")->elements[1]->lods[0];
    EXPECT_EQ(mesh.clothRenderData, (std::vector<ClothRenderData*>{level.cloth.get()}));
    world.step(10);
    EXPECT_EQ(level.cloth->numVertices, 16u);

    EXPECT_TRUE(restored.release());
    EXPECT_EQ(level.cloth, nullptr);
    EXPECT_TRUE(mesh.clothRenderData.empty());
    EXPECT_EQ(world.layer().getNbCloths(), 0u);
}

TEST_F(OwnedPhysicsModels, AClothWithoutItsElementIsRefused)
{
    auto owner = make("mast");
    LogWatch log;
    EXPECT_EQ(create("banner", *owner), nullptr);
    EXPECT_TRUE(log.saw("Can't map physics models [banner] cloth [pole] to model [mast]"));
    EXPECT_EQ(world.layer().getNbCloths(), 0u);
    // A null result means that the model has no such element. An element without a cloth gives a
    // pointer to an empty holder instead.
    EXPECT_EQ(owner->clothRenderData("pole", false), nullptr);
}

} // namespace
