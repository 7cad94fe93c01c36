// The physics state of a saved game over real Bullet: no SDK saves an empty
// block that loads as empty; a world saved, reset as a restore resets it and
// loaded again saves the same bytes with every model relinked; a controller is
// made again where it was saved; materials keep their indices, sleeping bodies
// sleep and a cloth keeps its particles and its tears; the still-frame world
// stays out of saves and a restored one goes to the still frames; damaged
// blocks are refused before any SDK exists; restored objects nobody takes are
// logged or released.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "physics/ClothRenderData.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Controller.h"
#include "platform/physics/Joint.h"
#include "platform/physics/Sdk.h"
#include "platform/physics/Snapshot.h"
#include "tests/physics/PhysicsCoreFixture.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/support/LogWatch.h"

namespace {

using physicstest::ModelFiles;
using physicstest::ModelWorld;
using physicstest::rigit;
using physicstest::TestOwner;
using testsupport::LogWatch;
namespace layer = platform::physics;
using namespace physicstest::rigitflag;
using Bytes = std::vector<uint8_t>;

Bytes snapshotStreamBytes(const MemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

Bytes savedSnapshot(PhysicsCore& core)
{
    MemoryStream stream;
    // The count that saveSnapshot returns must be the bytes it really wrote, since the restores
    // below compare the size of the block with what loadSnapshot says it read.
    const int written = core.saveSnapshot(stream);
    EXPECT_EQ(written, stream.size());
    return snapshotStreamBytes(stream);
}

int loadSnapshot(PhysicsCore& core, const Bytes& bytes)
{
    MemoryStream stream;
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position at the end of the stream, so it goes back to the start. The
    // return value is the number of bytes read, or -1 for a refused block.
    stream.setPosition(0);
    return core.loadSnapshot(stream);
}

// The snapshot block's collection.
std::unique_ptr<layer::Collection> collectionOf(const Bytes& block)
{
    // A block is a four-byte body size followed by the body. Anything shorter has no size to skip,
    // and the caller gets null.
    if (block.size() < 4)
        return nullptr;
    return layer::loadCollection(std::span(block).subspan(4), nullptr);
}

Bytes blockOf(const layer::Collection& collection)
{
    const Bytes body = layer::saveCollection(collection);
    // The reverse of collectionOf: it puts the size in front of a body the test has made itself,
    // so that loadSnapshot can be given a snapshot that saveSnapshot would not write.
    Bytes block(4);
    const uint32_t size = static_cast<uint32_t>(body.size());
    std::memcpy(block.data(), &size, 4);
    block.insert(block.end(), body.begin(), body.end());
    return block;
}

std::vector<ModelFiles> snapshotModels()
{
    packwriter::PhysicsJoint hinge;
    hinge.kind = 4;
    hinge.name = "hinge";
    hinge.index = {0, 1};
    // Limits so high that nothing in these tests comes near them, so the hinge is still there when
    // the joints are counted.
    hinge.maxForce = hinge.maxTorque = 1e30f;
    std::vector<ModelFiles> all;
    all.push_back(
        {"crate", {rigit("lid", 0, {0.5f, 0.1f, 0.5f}), rigit("base", 0, {0.5f, 0.5f, 0.5f}, Static)}, {hinge}});
    all.push_back({"walker", {rigit("body", 0, {0.3f, 0.9f, 0.3f}, Controller)}, {}});
    all.push_back({"flag", {rigit("pole", 0, {0.1f, 2, 0.1f}, Static), rigit("flag", 5, {})}, {}});
    // `all.back()` is the flag model just added. The sheet has four particles a side, which gives
    // the 16 that the cloth tests count on.
    physicstest::sheet(all.back().rigits[1], 4, true);
    // A capsule 1 high with a radius of 0.3, and a floor whose top is at y = 0 under it.
    all.push_back({"hero", {rigit("capsule", 1, {1.0f, 0.3f}, Controller)}, {}});
    all.push_back({"floor", {rigit("ground", 0, {20, 0.5f, 20}, Static)}, {}});
    return all;
}

// A still-frame world that records what it was given.
struct StillFrames final : StillFramePhysicsLink {
    // `holdsOld` lets a test claim that an older scene is present without making one; a scene that
    // was really taken counts as well.
    bool hasScene() const override { return holdsOld || held; }
    void takeScene(layer::Scene& scene) override
    {
        // Only the pointer is kept. The scene still belongs to the SDK, so it is gone once the
        // core is released.
        held = &scene;
        holdsOld = false;
        ++taken;
    }
    bool holdsOld = false;
    layer::Scene* held = nullptr;
    int taken = 0;
};

// The tests share one course: make models, bring them into some state, save the block, reset as a
// restore does, load, and compare. Pointers to actors, cloths and controllers die with the SDK at
// the reset and have to be fetched again from the model's records after the load; the models
// themselves live on.
class PhysicsSnapshotSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
    }

    PhysicsModel* make(const char* name, TestOwner& holder)
    {
        PhysicsModel* model = world.scene->createModelForObject(name, holder);
        EXPECT_NE(model, nullptr);
        // The reset works through this list, so a model made without this helper would neither be
        // written nor read back.
        if (model)
            models.push_back(model);
        return model;
    }

    // The floor half a unit below the origin and the controlled "hero"
    // `height` above the origin over it.
    PhysicsModel* heroOverFloor(float height)
    {
        floorOwner.matrix.translation() = {0, -0.5f, 0};
        EXPECT_NE(make("floor", floorOwner), nullptr);
        heroOwner.matrix.translation() = {0, height, 0};
        return make("hero", heroOwner);
    }

    // A restore's reset: the models keep only their saved records (kept in
    // `records`), the SDK goes.
    void resetAsARestoreDoes()
    {
        records.clear();
        // The records are written first, while the SDK and the objects made in it still exist; the
        // release below takes those away.
        for (PhysicsModel* model : models) {
            MemoryStream stream;
            ASSERT_GT(model->write(stream), 0);
            records.push_back(snapshotStreamBytes(stream));
        }
        // The restore reads the physics scene again without its layer scene.
        world.scene->detach();
        world.core.release();
        // Each model reads the record it wrote itself, matched by index, and has to use up all of
        // it.
        for (std::size_t i = 0; i < models.size(); ++i) {
            MemoryStream stream;
            stream.write(records[i].data(), static_cast<int>(records[i].size()));
            stream.setPosition(0);
            ASSERT_EQ(models[i]->read(stream), static_cast<int>(records[i].size()));
        }
        // With no layer scene and no SDK left, whatever a test finds after the load must have come
        // from the block.
        ASSERT_EQ(world.scene->layerScene(), nullptr);
        ASSERT_EQ(world.core.sdkIfCreated(), nullptr);
    }

    // Resets as a restore does and loads the block, which loads whole without an error.
    void restore(const Bytes& block)
    {
        // A failed ASSERT leaves only the function it stands in. Without this wrapper a reset that
        // broke off halfway would go on into the load.
        ASSERT_NO_FATAL_FAILURE(resetAsARestoreDoes());
        const LogWatch watch;
        // Reading the whole block matters because the snapshot is one part of a longer stream: a
        // wrong count would put whatever is read next at the wrong place.
        ASSERT_EQ(loadSnapshot(world.core, block), static_cast<int>(block.size()));
        for (const LogRecord& record : watch.records())
            EXPECT_NE(record.level, LogLevel::Error) << record.text;
    }

    // Its cloth render data goes with its model: it outlives the world.
    TestOwner flagOwner{"flag_owner", {1, 1, 1}};
    ModelWorld world{snapshotModels()};
    TestOwner crateOwner{"crate_owner", {1, 1, 1}};
    TestOwner walkerOwner{"walker_owner", {1, 1, 1}};
    std::vector<PhysicsModel*> models;
    // Each model's record as the last reset wrote it, in the order of `models`.
    std::vector<Bytes> records;
    TestOwner floorOwner{"floor_owner", {1, 1, 1}};
    TestOwner heroOwner{"hero_owner", {1, 1, 1}};
};

TEST(PhysicsSnapshotEmpty, WithoutAnSdkTheBlockIsFourZeroBytesAndLoadsAsEmpty)
{
    physicstest::CoreHolder holder;
    // Saving must not create an SDK merely to find that it is empty; the last check of this test
    // would catch that.
    const Bytes block = savedSnapshot(holder.core);
    EXPECT_EQ(block, Bytes(4, 0));
    const LogWatch watch;
    // A size of zero means there is no body, so just the four bytes of the size are read.
    EXPECT_EQ(loadSnapshot(holder.core, block), 4);
    EXPECT_TRUE(watch.records().empty());
    EXPECT_EQ(holder.core.sdkIfCreated(), nullptr);
}

TEST(PhysicsSnapshotEmpty, DamagedBlocksAreRefusedBeforeAnSdkIsMade)
{
    // The size says that 40 bytes follow, but the block ends right after it.
    Bytes tooLong(4);
    tooLong[0] = 40;
    // The size of 5 matches the five bytes that follow, so this block gets past the size check and
    // is refused for its body.
    Bytes garbage{5, 0, 0, 0, 'P', 'S', 'N', 'Q', 0};
    const struct {
        const char* what;
        Bytes block;
        const char* message;
    } cases[] = {
        {"a short size", Bytes{1, 0}, nullptr},
        {"a size past the data", tooLong, "Invalid physics stream size"},
        {"a body that is no snapshot", garbage, "Failed load physics collection from RAM file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        physicstest::CoreHolder holder;
        const LogWatch watch;
        EXPECT_EQ(loadSnapshot(holder.core, c.block), -1);
        // The case without a message checks the refusal alone, since what is logged for a size cut
        // short is not laid down here.
        if (c.message)
            EXPECT_TRUE(watch.asError(c.message));
        EXPECT_EQ(holder.core.sdkIfCreated(), nullptr);
        // The check needs no core, so a block can be tested before anything is reset, and it must
        // refuse the same blocks as the load does.
        EXPECT_FALSE(PhysicsCore::checkSnapshot(c.block));
    }
}

TEST_F(PhysicsSnapshotSave, AWorldSavedResetAndLoadedSavesTheSameBytesWithEveryModelRelinked)
{
    crateOwner.matrix.translation() = {0, 2, 0};
    PhysicsModel* crate = make("crate", crateOwner);
    ASSERT_NE(crate, nullptr);
    world.step(3);
    layer::Actor* lid = crate->records()[0].actor;
    ASSERT_NE(lid, nullptr);
    // Uneven values, different on each axis, so that a velocity lost or stored in the wrong order
    // would show in the bytes and in the check after the load.
    lid->setLinearVelocity({0.5f, 1.0f, -0.25f});
    lid->setAngularVelocity({0, 0.3f, 0});

    const Bytes first = savedSnapshot(world.core);
    ASSERT_GT(first.size(), 4u);
    EXPECT_TRUE(PhysicsCore::checkSnapshot(first));
    const auto saved = collectionOf(first);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(saved->scenes.size(), 1u);
    // The saved scene carries the handle index of its physics scene, which is how the load can
    // tell whose layer scene it is.
    EXPECT_EQ(saved->scenes[0].desc.userData, world.scene->handle().index());
    // The lid and the base are the two actors, and the hinge between them is the one joint.
    EXPECT_EQ(saved->scenes[0].actors.size(), 2u);
    EXPECT_EQ(saved->scenes[0].joints.size(), 1u);

    resetAsARestoreDoes();
    EXPECT_EQ(crate->records()[0].actor, nullptr);
    const LogWatch watch;
    EXPECT_EQ(loadSnapshot(world.core, first), static_cast<int>(first.size()));
    for (const LogRecord& record : watch.records())
        EXPECT_NE(record.level, LogLevel::Error) << record.text;
    ASSERT_NE(world.scene->layerScene(), nullptr);
    ASSERT_NE(crate->records()[0].actor, nullptr);
    ASSERT_NE(crate->records()[1].actor, nullptr);
    ASSERT_NE(crate->joints()[0], nullptr);
    // Exact, since the float is stored as it is and nothing has stepped since the load.
    EXPECT_EQ(crate->records()[0].actor->getLinearVelocity().y, 1.0f);
    // Comparing the bytes covers far more state than the single checks above. It has to come
    // before the step below, which moves the bodies.
    EXPECT_EQ(savedSnapshot(world.core), first);
    // The restored world steps as the saved one would.
    world.step(2);
}

TEST_F(PhysicsSnapshotSave, MaterialsSleepAndClothComeBackAndSaveTheSameBytes)
{
    crateOwner.matrix.translation() = {0, 2, 0};
    PhysicsModel* crate = make("crate", crateOwner);
    // Indexing the map creates the element, named like the flag's cloth, before the model is made
    // for its owner.
    flagOwner.elements["flag"];
    flagOwner.matrix.translation() = {6, 3, 0};
    PhysicsModel* flag = make("flag", flagOwner);
    ASSERT_NE(crate, nullptr);
    ASSERT_NE(flag, nullptr);
    ASSERT_NE(flag->records()[1].cloth, nullptr);
    world.step(4);

    // Three materials, the middle one released again: the last keeps index 3.
    layer::MaterialDesc ice;
    ice.dynamicFriction = 0.05f;
    ice.staticFriction = 0.1f;
    ice.restitution = 0.2f;
    layer::MaterialDesc rubber = ice;
    // The rubber differs from the ice in its bounce, its flag and its spring, so a material filled
    // with defaults or mixed up with another would be noticed.
    rubber.restitution = 0.9f;
    rubber.flags = layer::materialflag::SpringContact;
    rubber.spring.spring = 40.0f;
    const uint16_t first = world.layer().createMaterial(ice);
    const uint16_t hole = world.layer().createMaterial(ice);
    const uint16_t bouncy = world.layer().createMaterial(rubber);
    // The release leaves a gap in the middle. Shapes refer to their material by index, so a load
    // that closed the gap would move the rubber from 3 to 2 and leave the lid pointing at nothing.
    ASSERT_TRUE(world.layer().releaseMaterial(hole));
    layer::Actor* lid = crate->records()[0].actor;
    ASSERT_NE(lid, nullptr);
    lid->getShape().setMaterial(bouncy);
    // Put to sleep after the last step and after the change of material, so nothing that follows
    // can wake it before the save.
    lid->putToSleep();
    ASSERT_TRUE(lid->isSleeping());
    const std::vector<layer::Vec3> particles = flag->records()[1].cloth->getPositions();
    ASSERT_EQ(particles.size(), 16u);

    const Bytes saved = savedSnapshot(world.core);
    ASSERT_NO_FATAL_FAILURE(restore(saved));

    ASSERT_NE(world.layer().getMaterial(first), nullptr);
    EXPECT_EQ(world.layer().getMaterial(first)->dynamicFriction, 0.05f);
    // The gap must come back as a gap and not be filled with a default material.
    EXPECT_EQ(world.layer().getMaterial(hole), nullptr);
    const layer::MaterialDesc* restoredRubber = world.layer().getMaterial(bouncy);
    ASSERT_NE(restoredRubber, nullptr);
    EXPECT_EQ(restoredRubber->restitution, 0.9f);
    EXPECT_EQ(restoredRubber->flags, layer::materialflag::SpringContact);
    EXPECT_EQ(restoredRubber->spring.spring, 40.0f);
    // The old pointer went with the SDK; the load puts the new actor into the same record.
    lid = crate->records()[0].actor;
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(lid->getShape().getMaterial(), bouncy);
    EXPECT_TRUE(lid->isSleeping());
    layer::Cloth* cloth = flag->records()[1].cloth;
    ASSERT_NE(cloth, nullptr);
    const std::vector<layer::Vec3> restoredParticles = cloth->getPositions();
    ASSERT_EQ(restoredParticles.size(), particles.size());
    // The coordinates are compared exactly, not within a tolerance, because the same bytes are
    // expected from the next save.
    for (std::size_t i = 0; i < particles.size(); ++i) {
        EXPECT_EQ(restoredParticles[i].x, particles[i].x) << i;
        EXPECT_EQ(restoredParticles[i].y, particles[i].y) << i;
        EXPECT_EQ(restoredParticles[i].z, particles[i].z) << i;
    }
    EXPECT_EQ(savedSnapshot(world.core), saved);
}

// What a flag's cloth writes into its render data, as far as the counters say.
struct ClothWritten {
    explicit ClothWritten(const ClothRenderData& render)
        : vertices(render.numVertices),
          indices(render.indices.begin(), render.indices.begin() + render.numIndices),
          parents(render.parentIndices.begin(), render.parentIndices.begin() + render.numParentIndices)
    {
    }

    uint32_t vertices;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> parents;
};

TEST_F(PhysicsSnapshotSave, ATornClothComesBackTornAndWritesItsTornVertices)
{
    flagOwner.elements["flag"];
    flagOwner.matrix.translation() = {6, 3, 0};
    PhysicsModel* flag = make("flag", flagOwner);
    ASSERT_NE(flag, nullptr);
    layer::Cloth* cloth = flag->records()[1].cloth;
    ASSERT_NE(cloth, nullptr);
    // The far half of its pinned row moved down, step by step, until the flag tears along its middle.
    for (int i = 0; i < 20 && cloth->getTornVertexCount() == 0; ++i) {
        // The positions are read again in each round, because the step in between has moved the
        // cloth. Particles 2 and 3 go down by 0.5 a round while 0 and 1, the near half of the same
        // row, are left alone, so the strain gathers between them. The loop ends at the first
        // tear.
        std::vector<layer::Vec3> positions = cloth->getPositions();
        for (std::size_t particle : {2, 3})
            positions[particle].y -= 0.5f;
        ASSERT_TRUE(cloth->setPositions(positions));
        world.step(1);
    }
    // After 20 rounds without a tear the test stops here, as there would be nothing torn to save.
    ASSERT_GT(cloth->getTornVertexCount(), 0u);
    const std::vector<layer::Vec3> particles = cloth->getPositions();
    const std::vector<layer::ClothTear> tears = cloth->getTears();
    const ClothWritten written(*flagOwner.elements["flag"]);
    // Tearing adds vertices behind the 16 of the whole sheet, one for each torn vertex the cloth
    // counts.
    ASSERT_EQ(written.vertices, 16u + cloth->getTornVertexCount());

    const Bytes saved = savedSnapshot(world.core);
    ASSERT_NO_FATAL_FAILURE(restore(saved));
    cloth = flag->records()[1].cloth;
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->getPositions(), particles);
    EXPECT_EQ(cloth->getTears(), tears);
    // The element's render data, attached again, gets the torn mesh at the next write.
    ASSERT_NE(flagOwner.elements["flag"], nullptr);
    // The owner and its element outlived the reset, but their pointer to the cloth did not; the
    // load has to point it at the new one.
    EXPECT_EQ(flagOwner.elements["flag"]->cloth, cloth);
    // The buffers are written directly instead of by stepping the world, which would move the
    // particles and spoil the comparison of the bytes below.
    cloth->fillReceiveBuffers();
    const ClothWritten again(*flagOwner.elements["flag"]);
    EXPECT_EQ(again.vertices, written.vertices);
    EXPECT_EQ(again.indices, written.indices);
    EXPECT_EQ(again.parents, written.parents);
    EXPECT_EQ(savedSnapshot(world.core), saved);
}

TEST_F(PhysicsSnapshotSave, AControllerIsMadeAgainWhereItWasSaved)
{
    walkerOwner.matrix.translation() = {1, 0, 2};
    PhysicsModel* walker = make("walker", walkerOwner);
    ASSERT_NE(walker, nullptr);
    uint32_t touched = 0;
    walker->records()[0].controller->move({1.5f, 0, 0}, 0, 0.0f, touched);
    // This publishes the move, so that getPosition gives the place the walker was moved to. The
    // next test saves without doing so.
    world.scene->controllerManager()->updateControllers();
    const layer::ExtendedVec3 before = walker->records()[0].controller->getPosition();
    const Bytes first = savedSnapshot(world.core);

    resetAsARestoreDoes();
    ASSERT_EQ(loadSnapshot(world.core, first), static_cast<int>(first.size()));
    layer::Controller* controller = walker->records()[0].controller;
    ASSERT_NE(controller, nullptr);
    const layer::ExtendedVec3 after = controller->getPosition();
    // A tolerance is enough here; the test of the unpublished move below asks for exact positions.
    EXPECT_NEAR(after.x, before.x, 1e-5);
    EXPECT_NEAR(after.y, before.y, 1e-5);
    EXPECT_NEAR(after.z, before.z, 1e-5);
    // The saved controller's actor went; only the new one is in the scene.
    EXPECT_EQ(world.layer().getNbActors(), 1u);
    // If the load had kept the saved actor beside the one the new controller brings, the scene
    // would hold two bodies for one walker.
    EXPECT_EQ(world.layer().getActor(0), controller->getActor());
}

TEST_F(PhysicsSnapshotSave, AControllerSavedBetweenItsMoveAndTheScenesUpdateComesBackWhereItWasSaved)
{
    PhysicsModel* hero = heroOverFloor(3.0f);
    ASSERT_NE(hero, nullptr);
    // Falling a few steps, then a long frame's move, sideways and down, saved
    // before the scene's next step publishes it.
    CurrentTime time;
    time.game.delta = PhysicsScene::StepSeconds;
    // Eight rounds of one step each are a tenth of a second of falling, so the hero has some speed
    // when the long move comes.
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(hero->moveController(time));
        world.step();
    }
    time.game.delta = 0.1;
    // This asks for the sideways part; moveController then carries it out together with the fall,
    // over a frame of 0.1 s.
    ASSERT_TRUE(hero->move({0.25f, 0, 0}));
    ASSERT_TRUE(hero->moveController(time));
    // getDebugPosition already shows where the move ended, while getPosition still gives the last
    // published place. The two ASSERTs below make sure that they differ and that the hero has not
    // landed, as the test would prove little otherwise.
    const layer::ExtendedVec3 savedAt = hero->records()[0].controller->getDebugPosition();
    ASSERT_NE(hero->records()[0].controller->getPosition().x, savedAt.x) << "not published yet";
    ASSERT_GT(savedAt.y, 0.85) << "still in the air";
    const Bytes first = savedSnapshot(world.core);
    resetAsARestoreDoes();
    const std::vector<Bytes> firstRecords = records;

    ASSERT_EQ(loadSnapshot(world.core, first), static_cast<int>(first.size()));
    const layer::Controller* controller = hero->records()[0].controller;
    ASSERT_NE(controller, nullptr);
    // After the load both must give the place the move reached: the controller is made there, so
    // there is no older published place left.
    for (const layer::ExtendedVec3& at : {controller->getDebugPosition(), controller->getPosition()}) {
        EXPECT_EQ(at.x, savedAt.x);
        EXPECT_EQ(at.y, savedAt.y);
        EXPECT_EQ(at.z, savedAt.z);
    }
    // Saving again must give the same bytes, so a game that is loaded and saved time after time
    // does not drift.
    EXPECT_EQ(savedSnapshot(world.core), first);
    // A second reset writes the records of the restored model. They must match the first ones, and
    // the same block must load once more over them.
    resetAsARestoreDoes();
    EXPECT_EQ(records, firstRecords);
    EXPECT_EQ(loadSnapshot(world.core, first), static_cast<int>(first.size()));
}

TEST_F(PhysicsSnapshotSave, AControllerRestoredStandingOnTheGroundStillStandsAndSavesTheSameRecord)
{
    PhysicsModel* hero = heroOverFloor(1.5f);
    ASSERT_NE(hero, nullptr);
    CurrentTime time;
    time.game.delta = PhysicsScene::StepSeconds;
    // At most 400 rounds, five seconds of steps. A hero that never lands fails at the check below
    // instead of keeping the loop running.
    for (int i = 0; i < 400 && !hero->isOnGround(false); ++i) {
        ASSERT_TRUE(hero->moveController(time));
        world.step();
    }
    ASSERT_TRUE(hero->isOnGround(false));
    const Bytes first = savedSnapshot(world.core);
    resetAsARestoreDoes();
    const std::vector<Bytes> firstRecords = records;

    ASSERT_EQ(loadSnapshot(world.core, first), static_cast<int>(first.size()));
    ASSERT_NE(hero->records()[0].controller, nullptr);
    // What the last move found holds until the next one.
    EXPECT_TRUE(hero->isOnGround(false));
    // Nothing was moved or stepped since the load, so the records can only match if the hero's
    // standing on the ground came back with the restore.
    resetAsARestoreDoes();
    EXPECT_EQ(records, firstRecords);
}

TEST_F(PhysicsSnapshotSave, TheStillFrameWorldIsLeftOutOfSavesAndARestoredOneGoesToTheStillFrames)
{
    layer::PhysicsSDK& sdk = *world.core.sdkIfCreated();
    layer::SceneDesc stillDesc;
    // A userData of 0 is what sets the still-frame scene apart: the scenes of the game carry the
    // index of their handle, which is not 0.
    stillDesc.userData = 0;
    layer::Scene* still = sdk.createScene(stillDesc);
    ASSERT_NE(still, nullptr);
    layer::ActorDesc box;
    box.shape.dimensions = {1, 1, 1};
    // With an actor in it the scene is not empty, so it is not left out merely for having nothing
    // to save.
    ASSERT_NE(still->createActor(box), nullptr);

    const Bytes saved = savedSnapshot(world.core);
    const auto collection = collectionOf(saved);
    ASSERT_NE(collection, nullptr);
    // Both scenes are alive in the SDK at this moment, and saveSnapshot must write just the one
    // that belongs to the game.
    ASSERT_EQ(collection->scenes.size(), 1u);
    EXPECT_NE(collection->scenes[0].desc.userData, 0u);

    // A snapshot that holds a still-frame scene anyway.
    auto withStill = layer::extractCollectionSDK(sdk, "savefile");
    // Unlike saveSnapshot, taking the collection straight from the SDK leaves nothing out, so this
    // one has both scenes.
    ASSERT_EQ(withStill->scenes.size(), 2u);
    const Bytes block = blockOf(*withStill);
    // The block has its own copy by now, so the live scene is no longer needed; after a load, a
    // still-frame scene can only be the restored one.
    sdk.releaseScene(*still);

    for (const bool holding : {false, true}) {
        SCOPED_TRACE(holding);
        // The second round starts without an SDK again, which also clears away the still-frame
        // scene that the first round restored.
        resetAsARestoreDoes();
        StillFrames frames;
        frames.holdsOld = holding;
        world.core.setStillFramePhysics(&frames);
        const LogWatch watch;
        ASSERT_EQ(loadSnapshot(world.core, block), static_cast<int>(block.size()));
        // The restored scene is handed over in both rounds. An older scene that is still held does
        // not prevent it; it only adds the logged message checked below.
        EXPECT_EQ(frames.taken, 1);
        ASSERT_NE(frames.held, nullptr);
        EXPECT_EQ(world.core.sdkIfCreated()->getNbScenes(), 2u);
        EXPECT_EQ(watch.saw("Can't restore SF physics scene: release old scene first"), holding);
        // `frames` ends with this round, so the core must not keep its pointer.
        world.core.setStillFramePhysics(nullptr);
    }

    // Without still frames the restored scene is not kept.
    resetAsARestoreDoes();
    ASSERT_EQ(loadSnapshot(world.core, block), static_cast<int>(block.size()));
    // Just the game's scene is left, and the load still counts as a success that read the whole
    // block.
    EXPECT_EQ(world.core.sdkIfCreated()->getNbScenes(), 1u);
}

TEST_F(PhysicsSnapshotSave, RestoredActorsNobodyTakesAreLoggedOrReleased)
{
    layer::ActorDesc box;
    box.shape.dimensions = {0.2f, 0.2f, 0.2f};
    box.shape.group = box.group = 4;
    box.hasBody = true;
    box.density = 1.0f;
    box.globalPose.t = {5, 1, 0};
    // Three actors that no model will claim, each for a different reason. The first has a userData
    // of 0 and so names no owner at all.
    box.userData = 0;
    box.name = "nobody";
    ASSERT_NE(world.layer().createActor(box), nullptr);
    // This index does belong to a living object, but that object is the test's owner and not a
    // physics model, which gives the first of the two messages.
    box.userData = crateOwner.handle().index();
    box.name = "not physics";
    box.globalPose.t = {-5, 1, 0};
    ASSERT_NE(world.layer().createActor(box), nullptr);
    // An index that no object has. The message gives it in decimal, as 16777200.
    box.userData = 0x00FFFFF0u;
    box.name = "missing";
    box.globalPose.t = {0, 1, 5};
    ASSERT_NE(world.layer().createActor(box), nullptr);
    const Bytes block = savedSnapshot(world.core);

    resetAsARestoreDoes();
    const LogWatch watch;
    ASSERT_EQ(loadSnapshot(world.core, block), static_cast<int>(block.size()));
    EXPECT_TRUE(watch.asError("Expected physics model when physics restored"));
    EXPECT_TRUE(watch.asError("Expected game object for physics restore [" + std::to_string(0x00FFFFF0) + "]"));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < world.layer().getNbActors(); ++i)
        names.push_back(world.layer().getActor(i)->getName());
    // The actor without an owner is released without being kept, while the two whose owner could
    // not be used are logged and stay in the scene.
    EXPECT_EQ(names, (std::vector<std::string>{"not physics", "missing"}));
}

} // namespace
