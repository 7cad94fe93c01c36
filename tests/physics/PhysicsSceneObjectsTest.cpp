// Physics models and triggers made in a physics scene, the scene's surface
// entries and release, and the saved records of scenes and triggers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "core/FilePackageSystem.h"
#include "core/PathTable.h"
#include "core/StreamIO.h"
#include "core/Time.h"
#include "physics/PhysicsCore.h"
#include "physics/PhysicsModelDataManager.h"
#include "physics/PhysicsReports.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/physics/PhysicsSceneFixture.h"
#include "tests/support/DataRoot.h"
#include "tests/support/FrameTime.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tests/support/TempDir.h"
#include "tools/packwriter/PhysicsModelWriter.h"

namespace {

using physicstest::SceneHolder;
using physicstest::TestOwner;
using physicstest::TestTriggerSource;
using testsupport::LogWatch;
namespace layer = platform::physics;

using Bytes = std::vector<uint8_t>;

// A game object that is no trigger source.
class PlainObject final : public InertGameObject {
public:
    using InertGameObject::InertGameObject;
    // Answers the same kind as TestTriggerSource, so the refusal this object provokes comes from
    // the missing trigger source interface and not from its kind.
    GameObjectKind kind() const override { return GameObjectKind::Trigger; }
    const char* name() const override { return nameField(); }
    ObjectHandle ownerHandle() const override { return {}; }
};

// Copies the bytes, so a record can be compared or damaged after its stream is gone.
Bytes contentsOf(const MemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

void refill(MemoryStream& stream, const Bytes& bytes)
{
    // An empty vector's data pointer may be null, so nothing is written for it. The loops over cut
    // records start at length 0 and take this path.
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    // Back to the start, so that the read under test begins at the first byte.
    stream.setPosition(0);
}

// A physics core over a package holding the model "crate" (one box) and
// "cracked" (a broken header), with the physics scene of the scene "hall".
std::vector<physicstest::ModelFiles> crateAndCracked()
{
    packwriter::PhysicsRigit box;
    box.name = "lid";
    box.kindFields = {0.5f, 0.5f, 0.5f};
    // A copy of the good box with only its magic changed, so the header is the one reason for its
    // load to fail.
    auto broken = box;
    broken.magic = 0;
    return {{"crate", {box}, {}}, {"cracked", {broken}, {}}};
}

// Every test builds its own world, because the model data manager keeps loaded and failed items
// from one call to the next.
struct CrateWorld : physicstest::ModelWorld {
    CrateWorld() : physicstest::ModelWorld(crateAndCracked()) {}
};

TEST(PhysicsSceneModels, AModelWithoutDataIsNullWithoutALogLine)
{
    CrateWorld world;
    // Without the package no model would be found at all, and the nulls below would hold for the
    // wrong reason.
    ASSERT_TRUE(world.packagesReady);
    LogWatch log;
    EXPECT_EQ(world.scene->createModel("ghost"), nullptr);
    TestOwner owner("barrel", {1, 1, 1});
    EXPECT_EQ(world.scene->createModelForObject("ghost", owner), nullptr);
    // A model with no data is an ordinary case and stays silent, unlike data that exists but fails
    // to load.
    EXPECT_TRUE(log.texts().empty());
    EXPECT_TRUE(world.scene->models.empty());
    // The failed lookups leave no empty item behind in the data manager.
    EXPECT_EQ(world.core.modelData().count(), 0);
}

TEST(PhysicsSceneModels, ModelsAreMadeWithTheirOwnersScaleListedPushedAndDeleted)
{
    CrateWorld world;
    PhysicsScene& scene = *world.scene;
    // Made without an owner, so the scene stands in: the model takes the scene's name and handle,
    // and a scale of one.
    PhysicsModel* own = scene.createModel("crate");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->kind(), GameObjectKind::PhysicsModel);
    EXPECT_STREQ(own->nameField(), "crate");
    EXPECT_STREQ(own->name(), "hall");
    EXPECT_EQ(own->ownerHandle(), scene.handle());
    EXPECT_EQ(own->scale(), (Vector{1, 1, 1}));
    // The scene is not registered yet, so the model waits and is pushed along with it below.
    EXPECT_FALSE(own->pushed());
    EXPECT_TRUE(own->data().entry.has(ResourceEntryBase::dataLoaded));

    ASSERT_TRUE(scene.push());
    EXPECT_TRUE(own->pushed());
    TestOwner owner("barrel", {2, 3, 4});
    // The scene is registered by now, so this model is pushed as it is made.
    PhysicsModel* owned = scene.createModelForObject("crate", owner);
    ASSERT_NE(owned, nullptr);
    EXPECT_STREQ(owned->name(), "barrel");
    EXPECT_EQ(owned->scale(), (Vector{2, 3, 4}));
    EXPECT_TRUE(owned->pushed());
    // Both models share one loaded item, which counts two references; deleting one brings it down
    // to 1.
    EXPECT_EQ(owned->data().references(), 2);
    // The scene lists its models by handle value in the order they were made, not by pointer.
    const std::vector<int32_t> listed{int32_t(own->handle().value()), int32_t(owned->handle().value())};
    EXPECT_EQ(scene.models.items, listed);

    LogWatch refused;
    // The refusal comes before anything is torn down: the layer scene is still there afterwards.
    EXPECT_FALSE(scene.release());
    EXPECT_TRUE(refused.saw(
        " Can't release physics scene [hall]: Delete all physics models before scene release"));
    EXPECT_NE(scene.layerScene(), nullptr);

    // Deleting pops the model; the last one takes the freed place.
    const ObjectHandle ownHandle = own->handle();
    // The model is freed here, so the pointer must not be used again; the handle copied beforehand
    // can still be asked whether the object exists.
    ASSERT_TRUE(scene.deleteModel(own));
    EXPECT_EQ(scene.models.items, std::vector<int32_t>{int32_t(owned->handle().value())});
    EXPECT_EQ(ownHandle.slot(), nullptr);
    EXPECT_EQ(owned->data().references(), 1);

    // A model of another scene is not this scene's to delete.
    auto other = world.core.scenes().Create("yard");
    LogWatch notHere;
    // The refusal must leave the model alone, since its own scene still lists it. The log calls
    // this scene unlinked because it was created from a string.
    EXPECT_FALSE(other->deleteModel(owned));
    EXPECT_TRUE(notHere.saw("Can't find physics model object [barrel] in physics scene [Unlinked physics scene]"));
}

TEST(PhysicsSceneModels, PushGoesThroughModelsThenTriggersAndStopsAtAModelPushedAlready)
{
    CrateWorld world;
    PhysicsScene& scene = *world.scene;
    PhysicsModel* crate = scene.createModel("crate");
    ASSERT_NE(crate, nullptr);
    TestTriggerSource source("door", {}, {1, 1, 1});
    PhysicsTrigger* door = scene.createTrigger("door", source);
    // Making the model and trigger may report progress too; clearing leaves just the reports of
    // the push.
    world.progress.reports.clear();
    ASSERT_TRUE(scene.push());
    EXPECT_TRUE(crate->pushed());
    EXPECT_TRUE(door->pushed());
    // Two objects pushed, two reports.
    EXPECT_EQ(world.progress.reports.size(), 2u);
    ASSERT_TRUE(scene.pop(0));
    EXPECT_FALSE(crate->pushed());

    // Pushing the model by itself first sets up the conflict: the scene's push then meets a model
    // already pushed.
    ASSERT_TRUE(crate->push());
    LogWatch log;
    EXPECT_FALSE(scene.push());
    EXPECT_TRUE(log.saw("Can't push physics model [hall] twice"));
    EXPECT_TRUE(log.saw(
        "Physics scene Push: Cannot push physics model [hall] to scene [hall]"));
    // The triggers after the failing model were not reached.
    EXPECT_FALSE(door->pushed());
    // The pop succeeds although the push answered false: the scene had been registered before its
    // models were gone through, and it stays so until popped.
    ASSERT_TRUE(scene.pop(0));
    // The source is declared after the world and dies before it, so the trigger goes while its
    // source still exists.
    ASSERT_TRUE(scene.deleteTrigger(door));
}

// The same broken data fails with three different messages: when first loaded for an owner, when
// asked for again while the failed item is kept, and when loaded afresh without an owner.
TEST(PhysicsSceneModels, DataThatCannotLoadMakesNoModel)
{
    CrateWorld world;
    PhysicsScene& scene = *world.scene;
    TestOwner owner("barrel", {1, 1, 1});
    {
        // Each attempt has its own scope and LogWatch, so a line from one cannot satisfy the check
        // of another.
        LogWatch log;
        EXPECT_EQ(scene.createModelForObject("cracked", owner), nullptr);
        EXPECT_TRUE(log.saw("Cannot allocate physics model [cracked] data in physics scene [hall]"));
    }
    {
        // The failed item stays busy.
        LogWatch log;
        EXPECT_EQ(scene.createModel("cracked"), nullptr);
        EXPECT_TRUE(log.saw("Cannot create physics model [cracked] in physics scene [hall]"));
    }
    // Drops the failed item, so the next attempt loads the file again instead of finding the item
    // busy.
    world.core.modelData().releaseAll();
    {
        LogWatch log;
        EXPECT_EQ(scene.createModel("cracked"), nullptr);
        EXPECT_TRUE(log.saw("Cannot allocate physics model data [cracked] in physics scene [hall]"));
    }
    EXPECT_TRUE(scene.models.empty());
}

TEST(PhysicsSceneModels, AModelReportsSceneChangesOnlyBetweenSteps)
{
    CrateWorld world;
    PhysicsModel* model = world.scene->createModel("crate");
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->reportSceneChanges());
    // The bit is set by hand, which puts the scene in the middle of a step without running one.
    world.scene->flags |= PhysicsScene::SteppingBit;
    LogWatch log;
    EXPECT_FALSE(model->reportSceneChanges());
    EXPECT_TRUE(log.saw("PANIC: Try to report scene changes for physics actor while physics simulation in progress. "
                        "use delayed actions instead"));
    // Cleared again so that the world is not taken down with a step apparently still running.
    world.scene->flags &= ~PhysicsScene::SteppingBit;
}

TEST(PhysicsSceneRelease, ReleaseWaitsForTriggersAndTheDestructorReportsWhatWasLeft)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    TestTriggerSource source("door", {}, {1, 1, 1});
    PhysicsTrigger* door = scene.createTrigger("door", source);
    LogWatch refused;
    // Triggers hold back the release just as models do, with a message of their own.
    EXPECT_FALSE(scene.release());
    EXPECT_TRUE(
        refused.saw(" Can't release physics scene [hall]: Delete all physics triggers before scene release"));
    ASSERT_TRUE(scene.deleteTrigger(door));
    EXPECT_TRUE(scene.triggers.empty());
    LogWatch missing;
    // A null trigger is answered like one that is not listed: a log line naming it [NULL], and
    // false.
    EXPECT_FALSE(scene.deleteTrigger(nullptr));
    EXPECT_TRUE(missing.saw("Can't find physics trigger object [NULL] in physics scene [hall]"));

    // A scene destroyed with everything still in it.
    auto left = holder.core().scenes().Create("left");
    // Together with the lines below this leaves one thing of each sort behind: a layer scene, a
    // trigger, a surface and a model reference.
    ASSERT_TRUE(left->initialize(true, false));
    PhysicsTrigger* stray = left->createTrigger("door", source);
    left->materialIndex("stone", "floor", "left");
    // No model stands behind this number; the destructor only looks at whether the list is empty.
    left->models.append(12345);
    LogWatch destroyed;
    left.reset();
    // The whole log is compared, so both the order of the checks and the absence of other lines
    // count.
    const std::vector<std::string> expected{
        " Physics NxScene not deleted: Can't delete physics scene",
        " Not all physics models scene references deleted: Can't delete physics scene",
        " Not all physics triggers scene references deleted: Can't delete physics scene",
        " Not all physics surfaces removed from physics scene: Can't delete physics scene",
    };
    EXPECT_EQ(destroyed.texts(), expected);
    // The destroyed scene reported the trigger but did not delete it, so the test takes ownership
    // to free it.
    std::unique_ptr<PhysicsTrigger> owned(stray);
}

TEST(PhysicsSceneRelease, ARestoredLayerSceneIsTakenOnlyByAPhysicsSceneWithoutOne)
{
    SceneHolder holder;
    auto saved = holder.core().scenes().Create("saved");
    layer::SceneDesc desc;
    // Ties the layer scene to the physics scene that is to take it, in the way initialize does for
    // one it makes.
    desc.userData = saved->handle().index();
    layer::Scene* restored = holder.core().sdkIfCreated()->createScene(desc);
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(saved->relink(*restored));
    EXPECT_EQ(saved->layerScene(), restored);
    // The descriptor above was made without reports, so finding the core's here shows that
    // relinking installed them.
    EXPECT_EQ(restored->getDesc().userTriggerReport, static_cast<layer::TriggerReport*>(holder.core().triggerReport()));
    EXPECT_EQ(restored->getDesc().userContactReport, static_cast<layer::ContactReport*>(holder.core().contactReport()));
    // One pair that must not collide and one that must: a table left all on or all off would fail
    // one of the two.
    EXPECT_FALSE(restored->getGroupCollisionFlag(PhysicsCollisionGroup::Static, PhysicsCollisionGroup::Static));
    EXPECT_TRUE(restored->getGroupCollisionFlag(PhysicsCollisionGroup::Static, PhysicsCollisionGroup::Dynamic));
    // A scene that has its layer scene keeps it.
    EXPECT_FALSE(holder.scene->relink(*restored));
    EXPECT_NE(holder.scene->layerScene(), restored);
    // Once taken, the restored layer scene is this physics scene's to release.
    EXPECT_TRUE(saved->release());
}

TEST(PhysicsSceneSurfaces, EntriesAreSortedMadeOnceAndAnEmptyNameTakesDefault)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    LogWatch log;
    const uint16_t mud = scene.materialIndex("mud", "floor", "hall");
    // Index 0 is what an entry without a surface gets, so a made surface must have another.
    EXPECT_NE(mud, 0);
    EXPECT_TRUE(log.saw("Can't find physics surface with name [mud]. Create missed surface with default properties"));
    const uint16_t clay = scene.materialIndex("clay", "floor", "hall");
    EXPECT_NE(clay, mud);
    // The empty name is stored as "default", and the log names the element and model that lacked
    // the assignment.
    const uint16_t fallback = scene.materialIndex("", "lid", "crate");
    EXPECT_TRUE(log.saw(" Required physics material assign for rigit [default] in element [lid] for physics model "
                        "[crate]. Now assigned 'default' physics material"));
    // Made in the order mud, clay, default, but kept sorted by name: clay, default, mud. The
    // lookups bisect this list, so a new entry has to go in at its place.
    ASSERT_EQ(scene.surfaces().size(), 3u);
    EXPECT_STREQ(scene.surfaces()[0]->name, "clay");
    EXPECT_STREQ(scene.surfaces()[1]->name, "default");
    EXPECT_STREQ(scene.surfaces()[2]->name, "mud");
    EXPECT_EQ(scene.surfaces()[1]->materialIndex, fallback);

    // Asked again: the same index, nothing made or looked up again.
    LogWatch again;
    EXPECT_EQ(scene.materialIndex("mud", "floor", "hall"), mud);
    // Names are cut to 127 characters before the lookup, so 200 and 127 times the same letter end
    // at one entry.
    EXPECT_EQ(scene.materialIndex(std::string(200, 'm').c_str(), "floor", "hall"),
              scene.materialIndex(std::string(127, 'm').c_str(), "floor", "hall"));
    // The one line comes from making the long name's entry; "mud" and the second long lookup stay
    // silent.
    EXPECT_EQ(again.texts().size(), 1u);
    // Three entries from before plus the long one.
    EXPECT_EQ(scene.surfaces().size(), 4u);

    // An entry without a surface gets index 0 and releases nothing.
    LogWatch ignored;
    // createSurface hands the entry to its caller and does not put it in the scene's sorted list;
    // materialIndex is what fills that.
    std::unique_ptr<PhysicsSurfaceEntry> empty = scene.createSurface("");
    EXPECT_TRUE(ignored.saw("Can't create physics surface []: surface ignored"));
    EXPECT_EQ(empty->materialIndex, 0);
    EXPECT_TRUE(scene.releaseSurface(*empty));

    // Releasing frees the material; a second release finds nothing.
    std::unique_ptr<PhysicsSurfaceEntry> sand = scene.createSurface("sand");
    // Checked before the release, so that the null afterwards means freed and not missing from the
    // start.
    ASSERT_NE(holder.layerScene().getMaterial(sand->materialIndex), nullptr);
    EXPECT_TRUE(scene.releaseSurface(*sand));
    EXPECT_EQ(holder.layerScene().getMaterial(sand->materialIndex), nullptr);
    LogWatch gone;
    EXPECT_FALSE(scene.releaseSurface(*sand));
    EXPECT_TRUE(gone.saw("Can't find physics surface [sand] in Ageia physics engine"));

    auto bare = holder.core().scenes().Create("bare");
    LogWatch noScene;
    // Even on failure an entry comes back, with a null surface, so it can be read without a check
    // of the pointer itself.
    EXPECT_EQ(bare->createSurface("mud")->surface, nullptr);
    EXPECT_TRUE(noScene.saw("Can't create physics surface: create physics scene first"));
    // Without a layer scene there is nowhere to look the surface up, so this is refused with a
    // different message from a surface that is not found.
    EXPECT_FALSE(bare->releaseSurface(*sand));
    EXPECT_TRUE(noScene.saw("Can't release physics surface [sand]: physics scene NOT exist"));
}

TEST(PhysicsTrigger, ActivationMakesAStaticTriggerBoxAtTheSource)
{
    SceneHolder holder;
    TestTriggerSource source("door", {1, 2, 3}, {0.5f, 1.0f, 1.5f});
    // A quarter turn about the y axis: x becomes (0, 0, -1) and z becomes (1, 0, 0). The matrix
    // has to be asymmetric here, or a pose with rows and columns swapped would pass.
    source.matrix.axis(0) = {0, 0, -1};
    source.matrix.axis(2) = {1, 0, 0};
    PhysicsTrigger* door = holder.scene->createTrigger("door", source);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(door->kind(), GameObjectKind::PhysicsTrigger);
    EXPECT_STREQ(door->name(), "door");
    EXPECT_EQ(door->ownerHandle(), source.handle());
    // Creating the trigger only lists it; the actor is made by activate.
    EXPECT_EQ(door->actor(), nullptr);
    ASSERT_TRUE(door->activate());
    layer::Actor* actor = door->actor();
    ASSERT_NE(actor, nullptr);
    // The actor has no body: a trigger stays where its source's matrix puts it.
    EXPECT_FALSE(actor->isDynamic());
    EXPECT_EQ(actor->getGroup(), PhysicsCollisionGroup::Trigger);
    // The actor and, below, its shape carry the trigger's handle index, which ties both back to
    // the trigger.
    EXPECT_EQ(actor->userData, door->handle().index());
    EXPECT_EQ(actor->getName(), "door");
    const layer::Mat34 pose = actor->getGlobalPose();
    EXPECT_NEAR(pose.t.x, 1.0f, 1e-5f);
    EXPECT_NEAR(pose.t.z, 3.0f, 1e-5f);
    // The source's x axis (0, 0, -1) is the pose's first column.
    EXPECT_NEAR(pose.M.m[2][0], -1.0f, 1e-5f);
    const layer::Shape& shape = actor->getShape();
    EXPECT_EQ(shape.getFlags(), 0x43u);
    EXPECT_EQ(shape.getGroup(), PhysicsCollisionGroup::Trigger);
    EXPECT_EQ(shape.getGroupsMask(), layer::GroupsMask{});
    // The source's half sizes go in as they are, without doubling: (0.5, 1, 1.5).
    EXPECT_EQ(shape.getDimensions(), (layer::Vec3{0.5f, 1.0f, 1.5f}));
    EXPECT_EQ(shape.getName(), "door");
    EXPECT_EQ(shape.desc().userData, door->handle().index());
    EXPECT_EQ(shape.getMaterial(), 0);
}

TEST(PhysicsTrigger, SizesMustBeFiniteAndNotNegative)
{
    struct Case {
        Vector size;
        const char* refusal;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero is accepted on one or all axes, while a negative, NaN or infinite size is refused. NaN
    // needs its own check because it compares false with everything, so a test for less than zero
    // would let it through. The expected texts have " nan" and " inf" with a space because each
    // number is printed at least four wide.
    const Case cases[] = {
        {{1, 0, 2}, nullptr},
        {{0, 0, 0}, nullptr},
        {{-1, 1, 1}, "Invalid shape size for trigger gate (-1.00,1.00,1.00)"},
        {{1, 1, -0.5f}, "Invalid shape size for trigger gate (1.00,1.00,-0.50)"},
        {{nan, 1, 1}, "Invalid shape size for trigger gate ( nan,1.00,1.00)"},
        {{1, std::numeric_limits<float>::infinity(), 1}, "Invalid shape size for trigger gate (1.00, inf,1.00)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal ? c.refusal : "accepted");
        // A fresh scene for each case, since the name "gate" can be used only once in a scene.
        SceneHolder holder;
        TestTriggerSource source("gate", {}, c.size);
        PhysicsTrigger* gate = holder.scene->createTrigger("gate", source);
        LogWatch log;
        EXPECT_EQ(gate->activate(), c.refusal == nullptr);
        // The answer and the actor have to agree: a refused size must not leave an actor behind.
        EXPECT_EQ(gate->actor() != nullptr, c.refusal == nullptr);
        if (c.refusal)
            EXPECT_TRUE(log.saw(c.refusal)) << ::testing::PrintToString(log.texts());
    }
}

TEST(PhysicsTrigger, ActivatingAgainReplacesTheActorAndKeepsThePushAndReleasePops)
{
    SceneHolder holder;
    TestTriggerSource source("door", {}, {1, 1, 1});
    PhysicsTrigger* door = holder.scene->createTrigger("door", source);
    // Pushed before activation on purpose, so the trigger is registered while it has no actor.
    ASSERT_TRUE(holder.scene->push());
    ASSERT_TRUE(door->pushed());
    // Pushed with the scene before it had an actor: the first actor leaves
    // the push as it is, with nothing to report.
    LogWatch first;
    ASSERT_TRUE(door->activate());
    EXPECT_TRUE(door->pushed());
    EXPECT_TRUE(first.texts().empty()) << ::testing::PrintToString(first.texts());
    // The second activation takes the old actor out of the layer scene, makes a new one and leaves
    // the trigger pushed.
    ASSERT_TRUE(door->activate());
    EXPECT_TRUE(door->pushed());
    EXPECT_NE(door->actor(), nullptr);
    const uint32_t actors = holder.layerScene().getNbActors();
    // One actor after two activations: the first was not left behind.
    EXPECT_EQ(actors, 1u);

    LogWatch twice;
    EXPECT_FALSE(door->push());
    EXPECT_TRUE(twice.saw("Can't push physics trigger [door]: Already registered"));
    // Release pops the trigger as well as dropping its actor, which is why the separate pop below
    // finds nothing to do.
    ASSERT_TRUE(door->release());
    EXPECT_FALSE(door->pushed());
    EXPECT_EQ(door->actor(), nullptr);
    EXPECT_EQ(holder.layerScene().getNbActors(), 0u);
    LogWatch popLog;
    EXPECT_FALSE(door->pop(0));
    EXPECT_TRUE(popLog.saw("Can't pop physics trigger [door]: Push first"));

    // The scene's second and render phases run the triggers' only when time passes.
    EXPECT_TRUE(holder.scene->updateSubStepLate(testsupport::frameTime(0.0, 0.0), 0));
    // Time passes here while the scene still lists the door, which now has neither actor nor push;
    // the render phase still succeeds.
    EXPECT_TRUE(holder.scene->updateRender(testsupport::frameTime(0.01, 0.01), 0));
}

TEST(PhysicsTrigger, SourcesThatAreGoneOrWrongAndNamesInUse)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    // Held by pointer so that the source can be destroyed while the trigger lives on.
    auto source = std::make_unique<TestTriggerSource>("door", Vector{}, Vector{1, 1, 1});
    PhysicsTrigger* door = scene.createTrigger("door", *source);
    TestTriggerSource other("door", {}, {1, 1, 1});
    LogWatch used;
    // A name in use gives null, even for a different source object.
    EXPECT_EQ(scene.createTrigger("door", other), nullptr);
    EXPECT_TRUE(used.saw("Physics trigger with name [door] already exist"));
    // The comparison is case-sensitive, so "Door" is free beside "door".
    EXPECT_NE(scene.createTrigger("Door", other), nullptr);

    PlainObject plain("plain");
    // Creating accepts any game object; whether it is a trigger source is only found out on
    // activation.
    PhysicsTrigger* notASource = scene.createTrigger("plain", plain);
    LogWatch wrong;
    EXPECT_FALSE(notASource->activate());
    EXPECT_TRUE(wrong.saw(" Can't find trigger source to initialize"));

    source.reset();
    LogWatch gone;
    // The name is asked through the source's handle, so with the source gone the trigger answers a
    // fixed text instead of reading a dead object.
    EXPECT_STREQ(door->name(), "Broken physic trigger");
    EXPECT_TRUE(door->ownerHandle().empty());
    EXPECT_FALSE(door->activate());
    EXPECT_TRUE(gone.saw(" Can't find trigger source to initialize"));

    LogWatch broken;
    // Built directly, outside the scene's list, so it goes at the end of the test without
    // deleteTrigger.
    PhysicsTrigger orphan(nullptr, &scene);
    EXPECT_TRUE(broken.saw("Memory broken in GameObject index access"));
    EXPECT_TRUE(orphan.source().empty());
    // The scene passed in was valid, yet with a null source the trigger keeps neither handle.
    EXPECT_TRUE(orphan.scene().empty());
    EXPECT_FALSE(orphan.activate());
}

TEST(PhysicsTrigger, RelinkTakesOnlyItsOwnActorAndRepairsItsFlags)
{
    SceneHolder holder;
    TestTriggerSource source("door", {}, {1, 1, 1});
    PhysicsTrigger* door = holder.scene->createTrigger("door", source);
    ASSERT_TRUE(door->activate());
    layer::Actor* actor = door->actor();

    // A read leaves the trigger without actor until the snapshot's is bound.
    MemoryStream record;
    // The trigger writes its record and reads it back into itself, so the handles stay the same
    // and just the loss of the actor shows.
    ASSERT_EQ(door->write(record), PhysicsTrigger::StoredSize);
    record.setPosition(0);
    ASSERT_EQ(door->read(record), PhysicsTrigger::StoredSize);
    EXPECT_EQ(door->actor(), nullptr);

    // The second argument is the link saved with the actor; it has to be this trigger's own handle
    // value.
    EXPECT_TRUE(door->relink(*actor, door->handle().value()));
    EXPECT_EQ(door->actor(), actor);

    // Takes away one flag, as a damaged snapshot would, while the link stays right.
    actor->getShape().setFlag(layer::shapeflag::TriggerOnLeave, false);
    LogWatch flagsLog;
    // False reports the repair, not a refusal: the flags are set again and the actor stays bound.
    EXPECT_FALSE(door->relink(*actor, door->handle().value()));
    EXPECT_TRUE(flagsLog.saw("Physics trigger [door] shapes flags is invalid. Restore valid flags"));
    EXPECT_EQ(actor->getShape().getFlags() & 0x3u, 0x3u);
    EXPECT_EQ(door->actor(), actor);

    // Another object's actor is released, never bound.
    layer::Actor* stranger =
        holder.box({5, 5, 5}, {1, 1, 1}, PhysicsCollisionGroup::Trigger, SceneHolder::Body::None);
    LogWatch strangerLog;
    // Counted with the stranger already in the scene, so one fewer afterwards means that only the
    // stranger was released.
    const uint32_t before = holder.layerScene().getNbActors();
    // This link is not the door's handle value; the log prints it as eight hex digits.
    EXPECT_FALSE(door->relink(*stranger, 0x0100ABCDu));
    EXPECT_TRUE(strangerLog.saw(" Can't re-link physics trigger actor [door] with link [0100ABCD]. Invalid pointers"));
    EXPECT_EQ(holder.layerScene().getNbActors(), before - 1);
    // Refusing the stranger leaves the actor bound earlier in place.
    EXPECT_EQ(door->actor(), actor);
}

TEST(PhysicsTriggerRecord, WritesEightBytesAndAShortRecordFails)
{
    SceneHolder holder;
    TestTriggerSource source("door", {}, {1, 1, 1});
    PhysicsTrigger* door = holder.scene->createTrigger("door", source);
    MemoryStream stream;
    // Eight bytes are two handles of four: the source first, then the scene. The actor is not
    // stored.
    ASSERT_EQ(door->write(stream), 8);
    Bytes expected(8);
    const uint32_t handles[2] = {source.handle().value(), holder.scene->handle().value()};
    std::memcpy(expected.data(), handles, 8);
    EXPECT_EQ(contentsOf(stream), expected);

    // Built outside the scene's list: it just takes the reads and needs no deleting.
    PhysicsTrigger copy(&source, holder.scene.get());
    // Lengths 0 to 7 cover a record without a whole handle as well as one with the first handle
    // complete.
    for (int cut = 0; cut < 8; ++cut) {
        MemoryStream shortRecord;
        refill(shortRecord, Bytes(expected.begin(), expected.begin() + cut));
        EXPECT_LT(copy.read(shortRecord), 0);
    }
    Bytes swapped = expected;
    // The copy already holds the right handles, so reading the same record would prove nothing.
    // With the halves swapped, the first four bytes must land in the source and the last four in
    // the scene.
    std::swap_ranges(swapped.begin(), swapped.begin() + 4, swapped.begin() + 4);
    MemoryStream input;
    refill(input, swapped);
    ASSERT_EQ(copy.read(input), 8);
    EXPECT_EQ(copy.source(), holder.scene->handle());
    EXPECT_EQ(copy.scene(), source.handle());
}

TEST(PhysicsTriggerRecord, OnlyATriggerSourceNamesTheTrigger)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    TestTriggerSource source("door", {}, {1, 1, 1});
    PhysicsTrigger* door = scene.createTrigger("door", source);
    // Two triggers may share one source as long as the names they are made with are free.
    PhysicsTrigger* gate = scene.createTrigger("gate", source);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(gate, nullptr);
    // Builds a record by hand in the stored order, so a trigger can be given handles that its
    // constructor would not have set.
    auto readRecord = [](PhysicsTrigger& trigger, ObjectHandle from, ObjectHandle in) {
        const uint32_t handles[2] = {from.value(), in.value()};
        Bytes bytes(8);
        std::memcpy(bytes.data(), handles, 8);
        MemoryStream stream;
        refill(stream, bytes);
        return trigger.read(stream);
    };

    // The trigger itself as its source or its scene: refused, nothing changes.
    EXPECT_LT(readRecord(*door, door->handle(), scene.handle()), 0);
    EXPECT_LT(readRecord(*door, source.handle(), door->handle()), 0);
    // The refused reads must not have stored even the handle that was valid.
    EXPECT_EQ(door->source(), source.handle());
    EXPECT_EQ(door->scene(), scene.handle());

    // Two triggers naming each other as source: neither is a trigger source, so
    // both are broken, and the scene still walks their names for a new trigger.
    ASSERT_EQ(readRecord(*door, gate->handle(), scene.handle()), PhysicsTrigger::StoredSize);
    // This closes the loop door, gate, door. A name that simply asked its source for a name would
    // go round without end.
    ASSERT_EQ(readRecord(*gate, door->handle(), scene.handle()), PhysicsTrigger::StoredSize);
    EXPECT_STREQ(door->name(), "Broken physic trigger");
    EXPECT_STREQ(gate->name(), "Broken physic trigger");
    EXPECT_TRUE(door->ownerHandle().empty());
    // Making a trigger compares the new name with those of the listed triggers, so this would not
    // return if the loop above were followed.
    EXPECT_NE(scene.createTrigger("lamp", source), nullptr);
    // Both broken triggers answer with the fallback text, so that text counts as a name in use.
    EXPECT_EQ(scene.createTrigger("Broken physic trigger", source), nullptr);
}

// A scene record with flags, models, triggers and two surfaces.
Bytes sceneRecord(PhysicsScene& scene)
{
    MemoryStream stream;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that gives back Bytes.
    EXPECT_GT(scene.write(stream), 0);
    return contentsOf(stream);
}

TEST(PhysicsSceneRecord, RoundTripsByteForByteAndClearsTheRunningBits)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    const uint16_t stone = scene.materialIndex("stone", "floor", "hall");
    const uint16_t grass = scene.materialIndex("grass", "floor", "hall");
    // After the read, RestoredBit and SteppedBit survive, while the registered, stepping and
    // read-cleared bits are dropped as belonging to the running scene.
    scene.flags = PhysicsScene::RestoredBit | PhysicsScene::RegisteredBit | PhysicsScene::SteppingBit |
                  PhysicsScene::ReadClearedBit | PhysicsScene::SteppedBit;
    scene.accumulator = 0.0071;
    // Plain numbers with no objects behind them: the record stores the handle values without
    // resolving them.
    scene.models.append(0x0100002A);
    scene.models.append(7);
    scene.triggers.append(9);
    const Bytes first = sceneRecord(scene);
    // flags, accumulator, link, 2 + 2 models, 1 + 1 triggers, 1 count, 2 entries.
    EXPECT_EQ(first.size(), 4u + 8 + 4 + 12 + 8 + 4 + (2 + 5 + 2) + (2 + 5 + 2));

    auto copy = holder.core().scenes().Create("copy");
    MemoryStream input;
    refill(input, first);
    // The count returned equals the whole record, so no byte is left unread.
    ASSERT_EQ(copy->read(input), static_cast<int>(first.size()));
    // Marked read until its first push, which then skips the settling step.
    EXPECT_EQ(copy->flags, PhysicsScene::RestoredBit | PhysicsScene::SteppedBit | PhysicsScene::ReadBit);
    // Compared exactly: the accumulator is stored as a full eight-byte double and must not lose
    // bits.
    EXPECT_EQ(copy->accumulator, 0.0071);
    EXPECT_EQ(copy->models.items, scene.models.items);
    EXPECT_EQ(copy->triggers.items, scene.triggers.items);
    ASSERT_EQ(copy->surfaces().size(), 2u);
    EXPECT_STREQ(copy->surfaces()[0]->name, "grass");
    EXPECT_EQ(copy->surfaces()[0]->materialIndex, grass);
    // The record holds just a name and an index for each entry; the surface itself is found again
    // during the read.
    EXPECT_NE(copy->surfaces()[0]->surface, nullptr);
    EXPECT_EQ(copy->surfaces()[1]->materialIndex, stone);
    // A read brings no layer scene with it, so the scene stays without one until it is relinked or
    // initialised.
    EXPECT_EQ(copy->layerScene(), nullptr);

    // The read changed the flags, so they are made equal again before comparing the two records
    // byte for byte.
    copy->flags = scene.flags;
    EXPECT_EQ(sceneRecord(*copy), first);
    // The flags and lists are fakes. Left in place, the registered bit would make the holder pop
    // the scene, and the holder would try to delete models and triggers that do not exist; release
    // also refuses while the lists are filled.
    scene.flags = 0;
    copy->flags = 0;
    scene.models.items.clear();
    scene.triggers.items.clear();
    copy->models.items.clear();
    copy->triggers.items.clear();
    copy->release();
}

TEST(PhysicsSceneRecord, DamagedRecordsFailAndChangeNothing)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    scene.models.append(5);
    scene.materialIndex("stone", "floor", "hall");
    const Bytes good = sceneRecord(scene);
    // The record keeps the invented handle; the scene must lose it before the holder deletes what
    // is listed.
    scene.models.items.clear();

    auto target = holder.core().scenes().Create("target");
    // Values a fresh scene does not have, so a read that stored something before failing would
    // show.
    target->accumulator = 0.5;
    target->flags = PhysicsScene::SteppedBit;
    auto unchanged = [&] {
        EXPECT_EQ(target->accumulator, 0.5);
        EXPECT_EQ(target->flags, PhysicsScene::SteppedBit);
        EXPECT_TRUE(target->models.empty());
        EXPECT_TRUE(target->surfaces().empty());
    };
    // Goes through every length short of the whole record, so the cut falls inside each field and
    // between fields.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        MemoryStream input;
        refill(input, Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        EXPECT_LT(target->read(input), 0);
        unchanged();
    }
    // The surface count sits after flags, accumulator, link and the two lists.
    const std::size_t countAt = 4 + 8 + 4 + 8 + 4;
    // One damaged field: its byte offset, the value written over it and how many bytes that takes.
    struct Damage {
        const char* name;
        std::size_t at;
        uint32_t value;
        int width;
    };
    // The surface count sits at byte 28 and the first name's length at byte 32; the model count is
    // at byte 16, behind flags (4), accumulator (8) and link (4). The huge counts must be refused
    // against the bytes left, before anything is reserved for them.
    const Damage damages[] = {
        {"a surface count past the bytes left", countAt, 0x10000000u, 4},
        {"two entries where one is stored", countAt, 2u, 4},
        {"a surface name over 127", countAt + 4, 128u, 2},
        {"a model count past the bytes left", 16, 0x40000000u, 4},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        Bytes damaged = good;
        if (d.width == 4) {
            std::memcpy(damaged.data() + d.at, &d.value, 4);
        } else {
            const uint16_t length = static_cast<uint16_t>(d.value);
            std::memcpy(damaged.data() + d.at, &length, 2);
            // A length of 128 alone would fail for lack of bytes. The name "stone" starts two
            // bytes behind the length, and 123 more letters after it make 128 real ones, so only
            // the limit of 127 can refuse the record.
            damaged.insert(damaged.begin() + static_cast<long>(d.at) + 2 + 5, 128 - 5, 'x');
        }
        MemoryStream input;
        refill(input, damaged);
        EXPECT_LT(target->read(input), 0);
        unchanged();
    }
}

// The step takes whole steps toward zero: a frame of five leaves the
// accumulator a hair below zero, a clock stepped back less than a step below.
// Those records read; an accumulator no step leaves, or surface names out of
// the order their lookups bisect, fail the read whole.
TEST(PhysicsSceneRecord, AccumulatorsNoStepLeavesAndUnsortedNamesFailTheRead)
{
    SceneHolder holder;
    PhysicsScene& scene = *holder.scene;
    scene.materialIndex("stone", "floor", "hall");
    scene.materialIndex("grass", "floor", "hall");
    auto target = holder.core().scenes().Create("target");
    // The delta of -0.03 takes two steps of 0.0125 back toward zero and ends near -0.005.
    for (const double delta : {0.07, -0.03}) {
        SCOPED_TRACE(delta);
        scene.simulate(testsupport::frameTime(delta, delta));
        // Finishes the step that simulate began, so the next round and the writing find none in
        // flight.
        scene.fetchResults();
        // Guards the case itself: with a positive remainder the read below would not test what it
        // is meant to.
        ASSERT_LT(scene.accumulator, 0.0);
        const Bytes stepped = sceneRecord(scene);
        MemoryStream input;
        refill(input, stepped);
        ASSERT_EQ(target->read(input), static_cast<int>(stepped.size()));
        EXPECT_EQ(target->accumulator, scene.accumulator);
    }

    scene.accumulator = 0.5;
    const Bytes good = sceneRecord(scene);
    // Different from the 0.5 in the record, so an accumulator taken from a failed read would show.
    // The target still has its two surfaces from the reads above.
    target->accumulator = 0.25;
    const auto unchanged = [&] {
        EXPECT_EQ(target->accumulator, 0.25);
        ASSERT_EQ(target->surfaces().size(), 2u);
        EXPECT_STREQ(target->surfaces()[0]->name, "grass");
        EXPECT_STREQ(target->surfaces()[1]->name, "stone");
    };
    // Behind the four bytes of flags.
    constexpr std::size_t AccumulatorAt = 4;
    // The value -0.0126 lies just beyond one step of 0.0125 below zero, so it tests the limit
    // closely; the others are far outside or not finite.
    for (const double stored : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), -0.0126, -1.0, -1e300}) {
        SCOPED_TRACE(stored);
        Bytes damaged = good;
        std::memcpy(damaged.data() + AccumulatorAt, &stored, sizeof stored);
        MemoryStream input;
        refill(input, damaged);
        EXPECT_LT(target->read(input), 0);
        unchanged();
    }

    // Two entries of five-letter names after an empty model and trigger list.
    const std::size_t firstName = 4 + 8 + 4 + 4 + 4 + 4 + 2;
    // The first name starts at byte 30. Five letters, a two-byte index and the next name's
    // two-byte length put the second at byte 39.
    const std::size_t secondName = firstName + 5 + 2 + 2;
    struct Names {
        const char* first;
        const char* second;
    };
    // Wrong order, a duplicate, and two equal names with a zero byte inside their stored length.
    // Names must strictly rise, so equal neighbours are refused too.
    for (const Names names : {Names{"stone", "grass"}, Names{"grass", "grass"}, Names{"gras\0", "gras\0"}}) {
        SCOPED_TRACE(std::string(names.first) + " " + names.second);
        Bytes damaged = good;
        // Just the letters are replaced; all names are five bytes long, so the lengths and indexes
        // around them stay valid.
        std::memcpy(damaged.data() + firstName, names.first, 5);
        std::memcpy(damaged.data() + secondName, names.second, 5);
        MemoryStream input;
        refill(input, damaged);
        EXPECT_LT(target->read(input), 0);
        unchanged();
    }
    target->release();
}

// A clock stepped back by more than a step while the scene cannot step (no
// layer scene yet, or a step in flight) keeps less than a step below zero, as
// a step would: the record the game then saves reads back.
TEST(PhysicsSceneRecord, AClockSteppedBackWhereNoStepRunsLeavesARecordThatReads)
{
    SceneHolder holder;
    auto idle = holder.core().scenes().Create("idle");
    auto target = holder.core().scenes().Create("target");
    struct Case {
        const char* name;
        PhysicsScene* scene;
        std::vector<double> deltas;
        double accumulator;
    };
    // Widened from the single-precision constant the scene uses; writing 0.0125 as a double would
    // be slightly shorter and shift the expected values.
    const double step = double{PhysicsScene::StepSeconds};
    // A second back allows 79 steps and not 80, since 80 of them add up to slightly more than a
    // second and would cross zero. Back in frames: 0.004 - 0.03 is -0.026, two steps bring it to
    // about -0.001, and the last frame to -0.003. In flight, -0.4875 allows 38 steps. The last
    // case needs a remainder computed at once: adding one step to -1e300 does not change it.
    const Case cases[] = {
        // The single-precision step is a little longer than 1/80 s.
        {"no layer scene, a second back", idle.get(), {-1.0}, -1.0 + 79.0 * step},
        {"no layer scene, back in frames", idle.get(), {0.004, -0.03, -0.002}, 0.004 - 0.03 + 2.0 * step - 0.002},
        {"a step in flight, half a second back", holder.scene.get(), {0.0125, -0.5}, 0.0125 - 0.5 + 38.0 * step},
        {"no layer scene, an age back", idle.get(), {-1e300}, std::fmod(-1e300, step)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three cases share one scene, so each starts again from zero.
        c.scene->accumulator = 0.0;
        // No results are fetched between the frames, so in the third case the first frame's step
        // is still in flight when the clock goes back.
        for (const double delta : c.deltas)
            c.scene->simulate(testsupport::frameTime(delta, delta));
        c.scene->fetchResults();
        EXPECT_NEAR(c.scene->accumulator, c.accumulator, 1e-9);
        // The tolerance above could hide a value a hair below the limit, and the read refuses
        // those, so the limit is checked separately.
        EXPECT_GE(c.scene->accumulator, PhysicsScene::LowestAccumulator);
        const Bytes saved = sceneRecord(*c.scene);
        MemoryStream input;
        refill(input, saved);
        // This is the point of the case: the record a scene writes after such a clock has to be
        // one that the read accepts.
        ASSERT_EQ(target->read(input), static_cast<int>(saved.size()));
        EXPECT_EQ(target->accumulator, c.scene->accumulator);
    }
    idle->release();
    target->release();
}

} // namespace
