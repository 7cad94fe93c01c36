// A physics model's saved record, read and written byte for byte or refused
// whole, the controller's position after its last move, and the relinks
// that hand a restored model its layer objects: refusals by link, element and
// record kind, a controller model made again at its saved place, and a cloth
// drawing again; a restored blocked record that the pose set skips.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/DataStream.h"
#include "physics/ClothRenderData.h"
#include "platform/physics/Actor.h"
#include "platform/physics/Cloth.h"
#include "platform/physics/Controller.h"
#include "platform/physics/Joint.h"
#include "tests/physics/PhysicsModelFixture.h"
#include "tests/render/ShaderFixture.h"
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

// Copies the content, so the bytes outlive the stream they came from.
Bytes bytesOf(const MemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

// The saved record doubles as a fingerprint of a model's state: tests compare two of them to show
// that nothing changed.
Bytes written(PhysicsModel& model)
{
    MemoryStream stream;
    EXPECT_GT(model.write(stream), 0);
    return bytesOf(stream);
}

// Returns what the model's read returns: a positive byte count when the record is taken, a
// negative value when it is refused.
int readInto(PhysicsModel& model, const Bytes& bytes)
{
    MemoryStream stream;
    // An empty vector may have a null data pointer, so nothing is written for it.
    if (!bytes.empty())
        stream.write(bytes.data(), static_cast<int>(bytes.size()));
    // Writing leaves the position at the end; without the rewind the model would find nothing to
    // read.
    stream.setPosition(0);
    return model.read(stream);
}

// Eight upper-case digits with leading zeros, as the relink messages print a link.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::vector<ModelFiles> savedModels()
{
    // One joint description serves both "crate" and "walker". It gives each of them exactly one
    // joint, a count that their saved records have to match.
    packwriter::PhysicsJoint hinge;
    hinge.kind = 4;
    hinge.name = "hinge";
    hinge.maxForce = hinge.maxTorque = 1e30f;
    std::vector<ModelFiles> all;
    all.push_back(
        {"crate", {rigit("lid", 0, {0.5f, 0.1f, 0.5f}), rigit("base", 0, {0.5f, 0.5f, 0.5f}, Static)}, {hinge}});
    // Record 0 is the character controller and record 1 an ordinary dynamic box, so a relink can
    // be tried on both sorts within one model.
    all.push_back(
        {"walker", {rigit("body", 0, {0.3f, 0.9f, 0.3f}, Controller), rigit("bag", 0, {0.2f, 0.2f, 0.2f})}, {hinge}});
    // The cloth stands second, behind a static pole, so its link carries element 1 and a mix-up
    // with element 0 would show.
    all.push_back({"flag", {rigit("pole", 0, {0.1f, 2, 0.1f}, Static), rigit("flag", 5, {})}, {}});
    physicstest::sheet(all.back().rigits[1], 4, true);
    return all;
}

// Tests of saving and relinking over one physics world and a simple owner. The shader fixture is a
// base only for the test that draws a cloth; the others don't start it.
class PhysicsModelSaves : public ::testing::Test, protected shadertest::ShaderFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.packagesReady);
        ASSERT_TRUE(world.initialized);
    }

    PhysicsModel::DataSlot& slot(const char* name) { return world.core.modelData().request(name, false); }
    // A rigit of the model's data, loaded when it is not.
    const Q7PhysicsRigit& rigitOf(const char* name, std::size_t index)
    {
        ResourceEntry<Q7PhysicsModelData>& entry = slot(name).entry;
        // The header is loaded before the data, and each only when it isn't there yet, so the
        // helper works whether or not a model of this data was made earlier in the test.
        if (!entry.has(ResourceEntryBase::headerLoaded))
            EXPECT_TRUE(entry.loadHeader());
        if (!entry.has(ResourceEntryBase::dataLoaded))
            EXPECT_TRUE(entry.loadData());
        // at() throws on a wrong index where [] would read past the list.
        return *entry.data->rigits.at(index);
    }

    // A dynamic box in the layer scene carrying the link, as a snapshot restores one.
    layer::Actor* restoredActor(uint32_t link)
    {
        layer::ActorDesc desc;
        desc.shape.type = layer::ShapeType::Box;
        desc.shape.dimensions = {0.5f, 0.5f, 0.5f};
        desc.shape.group = desc.group = 4;
        desc.hasBody = true;
        desc.density = 1.0f;
        // The height grows with the number of actors present, 20 for the first and 21 for the
        // second, so that restored actors don't all start in the same place.
        desc.globalPose.t = {0, 20.0f + static_cast<float>(world.layer().getNbActors()), 0};
        desc.userData = link;
        return world.layer().createActor(desc);
    }

    // The flag's cloth as the snapshot restores it: carrying the link, without receive buffers.
    layer::Cloth* restoredCloth(uint32_t link)
    {
        ClothRenderData scratch(nullptr);
        layer::Cloth* cloth =
            rigitOf("flag", 1).createCloth(link, &scratch, *world.scene, Matrix43::identity(), {1, 1, 1}, "flag");
        // Emptying the mesh data stops the cloth from writing into scratch, whose arrays end with
        // this function while the cloth lives on in the scene. Clearing the flags then makes
        // scratch forget that it was attached.
        if (cloth)
            cloth->setMeshData({});
        scratch.flags = 0;
        return cloth;
    }

    // The saved form of a model made for the owner, deleted afterwards.
    Bytes savedModel(const char* name, TestOwner& holder)
    {
        PhysicsModel* model = world.scene->createModelForObject(name, holder);
        // The failure is recorded and an empty result returned, since a fatal assertion can't be
        // used in a function with a return value and the next lines need the model.
        EXPECT_NE(model, nullptr);
        if (!model)
            return {};
        // The bytes are taken before the model is deleted; afterwards the owner is free to have
        // the restored model in its place.
        Bytes bytes = written(*model);
        world.scene->deleteModel(model);
        return bytes;
    }

    ModelWorld world{savedModels()};
    TestOwner owner{"barrel", {1, 1, 1}};
};

// Reads a record made by the pack writer and not by the model itself, so an error that reading and
// writing share can't cancel out.
TEST_F(PhysicsModelSaves, TheRecordReadsAndWritesBackByteForByte)
{
    packwriter::PhysicsModelSave save;
    save.scale = {2, 3, 4};
    save.scene = world.scene->handle().value();
    save.owner = owner.handle().value();
    save.flags = PhysicsModel::InitialisedBit | PhysicsModel::ControllerBit | PhysicsModel::HoldGravityBit;
    save.selected = 1;
    // Two records and one joint match the data of "crate". In each pose the first nine numbers are
    // the rotation and the last three the translation, here (5, 6, 7) for the first record.
    save.records = {{0x301, {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7}}, {0x1000102, {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0}}};
    save.joints = 1;
    const Bytes bytes = packwriter::physicsModelSave(save);

    PhysicsModel restored(slot("crate"), nullptr, nullptr);
    ASSERT_EQ(readInto(restored, bytes), static_cast<int>(bytes.size()));
    EXPECT_EQ(written(restored), bytes);
    EXPECT_EQ(restored.scale(), (Vector{2, 3, 4}));
    // ownerHandle() is the scene that holds the physics model. The object it belongs to comes from
    // the other saved handle and shows in the name "barrel".
    EXPECT_EQ(restored.ownerHandle(), world.scene->handle());
    EXPECT_STREQ(restored.name(), "barrel");
    EXPECT_TRUE(restored.initialised());
    EXPECT_TRUE(restored.hasController());
    EXPECT_EQ(restored.selected(), 1);
    ASSERT_EQ(restored.records().size(), 2u);
    EXPECT_EQ(restored.records()[1].flags, 0x1000102u);
    EXPECT_EQ(restored.records()[0].savedPose.translation(), (Vector{5, 6, 7}));
    // Reading restores state but no layer objects: the records stay unlinked and the joint list
    // has one null place per joint until the relinks fill them.
    EXPECT_FALSE(restored.records()[0].linked());
    EXPECT_EQ(restored.joints(), (std::vector<layer::Joint*>{nullptr}));

    // A saved pushed flag does not come back: the scene pushes the model again.
    save.flags |= PhysicsModel::PushedBit;
    // Reads over a model that already holds a record. The result must equal the first bytes, which
    // were made without the pushed flag.
    ASSERT_GT(readInto(restored, packwriter::physicsModelSave(save)), 0);
    EXPECT_FALSE(restored.pushed());
    EXPECT_EQ(written(restored), bytes);
}

// A damaged record has to be refused before anything of it is taken over. The model is given a
// good record first, so that a partly applied one would show in the bytes it writes.
TEST_F(PhysicsModelSaves, ADamagedRecordIsRefusedAndChangesNothing)
{
    packwriter::PhysicsModelSave save;
    save.flags = PhysicsModel::InitialisedBit;
    save.records.resize(2);
    save.joints = 1;
    PhysicsModel restored(slot("crate"), nullptr, nullptr);
    ASSERT_GT(readInto(restored, packwriter::physicsModelSave(save)), 0);
    const Bytes before = written(restored);

    auto withRecords = [](std::size_t records, uint32_t joints) {
        packwriter::PhysicsModelSave damaged;
        // A scale unlike the one already held, so that taking over even the first field would
        // change the written bytes.
        damaged.scale = {9, 9, 9};
        damaged.records.resize(records);
        damaged.joints = joints;
        return packwriter::physicsModelSave(damaged);
    };
    // The record count is at byte 28, the joint count after the records.
    auto patched = [](Bytes bytes, std::size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return bytes;
    };
    const Bytes twoRecords = withRecords(2, 1);
    // The header takes 32 bytes and each record 52: 4 for its flags and 48 for the twelve floats
    // of its pose. With two records the joint count is at 32 + 104 = 136.
    const std::size_t jointCountAt = 32 + 2 * 52;
    // The counts fail in two ways, above the limit of 256 or larger than the remaining bytes can
    // fill. The cuts end inside the scale, which needs 12 bytes and gets 7, inside the first pose,
    // which starts at byte 36 and gets 24 of its 48 bytes, and just before the joint count.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"257 records", withRecords(257, 0)},
        {"a record count past the bytes left", patched(twoRecords, 28, 3)},
        {"257 joints", withRecords(0, 257)},
        {"a joint count past the bytes left", patched(twoRecords, jointCountAt, 2)},
        {"cut in the scale", Bytes(twoRecords.begin(), twoRecords.begin() + 7)},
        {"cut in a pose", Bytes(twoRecords.begin(), twoRecords.begin() + 60)},
        {"no joint count", Bytes(twoRecords.begin(), twoRecords.begin() + jointCountAt)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_LT(readInto(restored, bytes), 0);
        // Checked after each case, so a later case also starts from the untouched state.
        EXPECT_EQ(written(restored), before);
    }
}

// A well-formed record is still refused when its counts differ from the model's data, since
// records and joints are matched to rigits and joints by position.
TEST_F(PhysicsModelSaves, ARecordNeedsOneEntryPerRigitAndJointOfItsData)
{
    // The crate's data has two rigits and one joint; "gone" has no data at all.
    struct Case {
        const char* model;
        std::size_t records;
        uint32_t joints;
        bool taken;
    };
    // Only the exact pair of two records and one joint is taken; one more or one fewer of either
    // is refused. For "gone" even zero and zero fail, because there is no data to compare with.
    const Case cases[] = {
        {"crate", 2, 1, true},  {"crate", 3, 1, false}, {"crate", 1, 1, false},
        {"crate", 2, 0, false}, {"crate", 2, 2, false}, {"gone", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.records) + " " + std::to_string(c.joints));
        packwriter::PhysicsModelSave save;
        save.scene = world.scene->handle().value();
        save.owner = owner.handle().value();
        save.flags = PhysicsModel::InitialisedBit;
        for (std::size_t record = 0; record < c.records; ++record)
            save.records.push_back({PhysicsModelRecord::CreatedBit, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0}});
        save.joints = c.joints;
        PhysicsModel restored(slot(c.model), world.scene.get(), &owner);
        const int read = readInto(restored, packwriter::physicsModelSave(save));
        EXPECT_EQ(read > 0, c.taken);
        // A refused model has no records to hand actors to, so the rest applies only to the case
        // that was taken.
        if (read <= 0)
            continue;
        // Whatever the snapshot hands the model's records goes with the model.
        const uint32_t actors = world.layer().getNbActors();
        // Each record gets a box carrying its own link. Once relinked the boxes belong to the
        // model, and its release brings the actor count back to where it was before.
        for (std::size_t record = 0; record < restored.records().size(); ++record)
            EXPECT_TRUE(restored.relinkActor(restoredActor(restored.linkOf(record)), restored.linkOf(record)));
        EXPECT_TRUE(restored.release());
        EXPECT_EQ(world.layer().getNbActors(), actors);
    }
}

// The saved pose has to come from where the controller's actor stands, because the controller's
// own position lags behind a move until the manager's update.
TEST_F(PhysicsModelSaves, AControllerIsSavedWhereItsLastMoveTookIt)
{
    owner.matrix.translation() = {1, 0, 2};
    PhysicsModel* model = world.scene->createModelForObject("walker", owner);
    ASSERT_NE(model, nullptr);
    layer::Controller* controller = model->records()[0].controller;
    ASSERT_NE(controller, nullptr);
    uint32_t touched = 0;
    controller->move({1.5f, 0, 0}, 0, 0.0f, touched);

    auto savedPose = [&] {
        const Bytes bytes = written(*model);
        float pose[12];
        // Byte 36 is the first record's pose: 32 bytes of header and 4 of record flags come before
        // it.
        std::memcpy(pose, bytes.data() + 36, sizeof pose);
        return std::vector<float>(pose, pose + 12);
    };
    // Identity rotation at the position after the move (0.05 + 0.9 / 2 above
    // the owner), where its actor stands, before and after the scene's update
    // publishes it.
    EXPECT_EQ(controller->getPosition().x, 1.0);
    // The move has taken x from 1 to 1 + 1.5 = 2.5 in the saved pose, although the controller
    // still reports 1 at this point.
    EXPECT_EQ(savedPose(), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 2.5f, 0.5f, 2}));
    // The update publishes the moved position; the saved pose must be the same as before it.
    world.scene->controllerManager()->updateControllers();
    EXPECT_EQ(savedPose(), (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1, 2.5f, 0.5f, 2}));
}

// A blocked record is left out when the whole model is moved, and a record that claims to be
// created but has no layer object gets blocked by the failed attempt.
TEST_F(PhysicsModelSaves, ABlockedRecordIsSkippedByThePoseSet)
{
    // Saved with the lid blocked and the base without a layer object yet.
    packwriter::PhysicsModelSave save;
    save.scene = world.scene->handle().value();
    save.owner = owner.handle().value();
    save.flags = PhysicsModel::InitialisedBit;
    // Both records say they are created, yet only the lid will be given an actor below. The base
    // is the one that makes the first move fail.
    save.records = {{PhysicsModelRecord::CreatedBit | PhysicsModelRecord::BlockedBit, {}},
                    {PhysicsModelRecord::CreatedBit | PhysicsModelRecord::StaticBit, {}}};
    save.joints = 1;
    PhysicsModel restored(slot("crate"), world.scene.get(), &owner);
    ASSERT_GT(readInto(restored, packwriter::physicsModelSave(save)), 0);
    layer::Actor* lid = restoredActor(restored.linkOf(0));
    ASSERT_TRUE(restored.relinkActor(lid, restored.linkOf(0)));
    const layer::Vec3 lidBefore = lid->getGlobalPose().t;
    Matrix43 target = Matrix43::identity();
    target.translation() = {3, 0, 0};
    {
        LogWatch log;
        // The lid is skipped as blocked, then the base fails for want of an actor, so the call as
        // a whole returns false.
        EXPECT_FALSE(restored.moveWorldPose(target));
        EXPECT_TRUE(log.asError(" Can't move actor world pose: Actor not created"));
    }
    EXPECT_EQ(lid->getGlobalPose().t, lidBefore);
    // The failure has set the blocked bit on the base. That is why the same call succeeds the
    // second time and logs nothing.
    EXPECT_TRUE(restored.records()[1].flags & PhysicsModelRecord::BlockedBit);

    // Both blocked now: skipped without a word, and the lid stays.
    LogWatch log;
    EXPECT_TRUE(restored.moveWorldPose(target));
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(lid->getGlobalPose().t, lidBefore);
}

// A relink is checked in steps: the link must name this model, the element must exist, the record
// must be of the right kind, the object must not be null and the place must be free. Each refusal
// has its own message and leaves the record alone.
TEST_F(PhysicsModelSaves, RelinksRefuseOtherLinksElementsOutOfRangeAndTakenSlots)
{
    const Bytes bytes = savedModel("crate", owner);
    PhysicsModel restored(slot("crate"), nullptr, nullptr);
    ASSERT_GT(readInto(restored, bytes), 0);
    const uint32_t index = restored.handle().index();
    // A link holds the model's handle index in its low bits and the element from bit 24 up. Adding
    // 1 therefore names a different model, while 5u << 24 keeps the model and asks for element 5,
    // where "crate" has only 0 and 1.
    const uint32_t otherLink = index + 1;
    const uint32_t outOfRange = index | 5u << 24;
    layer::Actor* lid = restoredActor(restored.linkOf(0));
    // A second actor with the same link, kept for the attempt on a place that is already taken.
    layer::Actor* spare = restoredActor(restored.linkOf(0));
    ASSERT_NE(lid, nullptr);

    // The call is stored and not its result, so that it runs inside the loop while that case's log
    // watch is listening.
    struct Case {
        std::function<bool()> call;
        std::string message;
    };
    // Some cases have two faults and show which is found first: a null joint with a foreign link
    // is reported for the link, and a null cloth for a box record is reported for the kind. Link 1
    // is valid for an actor but not for a joint, because joints are counted by themselves and
    // "crate" has one.
    const std::vector<Case> refused = {
        {[&] { return restored.relinkActor(lid, otherLink); },
         " Can't re-link physics model actor [barrel] with link " + hex(otherLink) + ". Invalid pointers"},
        {[&] { return restored.relinkActor(lid, outOfRange); },
         " Can't relink element 5 for actor [barrel] with link " + hex(outOfRange) + ". Element out of bounds"},
        {[&] { return restored.relinkActor(nullptr, restored.linkOf(0)); },
         " Cannot relink physics actor: Actor link is NULL"},
        {[&] { return restored.relinkJoint(nullptr, otherLink); },
         " Can't re-link physics model joint [barrel] with link " + hex(otherLink) + ". Invalid pointers"},
        {[&] { return restored.relinkJoint(nullptr, restored.linkOf(1)); },
         " Can't relink element 1 for joint [barrel] with link " + hex(restored.linkOf(1)) + ". Element out of bounds"},
        {[&] { return restored.relinkCloth(nullptr, outOfRange); },
         " Can't relink element 5 for cloth [barrel] with link " + hex(outOfRange) + ". Element out of bounds"},
        {[&] { return restored.relinkCloth(nullptr, restored.linkOf(0)); }, " Cannot relink cloth: Requested cloth"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.message);
        LogWatch log;
        EXPECT_FALSE(c.call());
        EXPECT_TRUE(log.saw(c.message));
    }
    // After all the refusals the place is still free, so the relink that follows starts from a
    // clean record.
    EXPECT_FALSE(restored.records()[0].linked());

    EXPECT_TRUE(restored.relinkActor(lid, restored.linkOf(0)));
    EXPECT_EQ(restored.records()[0].actor, lid);
    {
        LogWatch log;
        EXPECT_FALSE(restored.relinkActor(spare, restored.linkOf(0)));
        EXPECT_TRUE(log.saw(" Cannot relink physics actor: Actor already has a link"));
        // The refused spare has not displaced the first actor.
        EXPECT_EQ(restored.records()[0].actor, lid);
    }
    layer::JointDesc desc;
    desc.type = layer::JointType::Fixed;
    desc.actor[0] = lid;
    layer::Joint* joint = world.layer().createJoint(desc);
    ASSERT_NE(joint, nullptr);
    EXPECT_TRUE(restored.relinkJoint(joint, restored.linkOf(0)));
    EXPECT_EQ(restored.joints()[0], joint);
    LogWatch log;
    EXPECT_FALSE(restored.relinkJoint(joint, restored.linkOf(0)));
    EXPECT_TRUE(log.saw(" Cannot relink physics joint: joint already has a link"));

    // The relinked objects go with the model.
    EXPECT_TRUE(restored.release());
    EXPECT_EQ(world.layer().getNbJoints(), 0u);
    // The one actor left is the spare: it was never taken over, so the model's release doesn't
    // touch it.
    EXPECT_EQ(world.layer().getNbActors(), 1u);
}

// A controller can't simply be relinked. Handing the model its controller record's actor makes it
// build all its parts anew at the saved place, and the snapshot's own objects for it are dropped
// as they arrive.
TEST_F(PhysicsModelSaves, AControllerModelIsMadeAgainAtItsSavedPlaceAndItsOtherRestoredObjectsGo)
{
    owner.matrix.translation() = {1, 0, 2};
    PhysicsModel* original = world.scene->createModelForObject("walker", owner);
    ASSERT_NE(original, nullptr);
    uint32_t touched = 0;
    // From x = 1 this goes to x = 3, the place where the restored controller has to stand.
    original->records()[0].controller->move({2, 0, 0}, 0, 0.0f, touched);
    world.scene->controllerManager()->updateControllers();
    const Bytes bytes = written(*original);
    world.scene->deleteModel(original);

    // The owner of the saved record gets its character again.
    owner.controller = -1;
    // Controller kind and flags are cleared so that the values checked after the relink can only
    // come from the relink.
    owner.flags = 0;
    PhysicsModel restored(slot("walker"), nullptr, nullptr);
    ASSERT_GT(readInto(restored, bytes), 0);
    layer::Actor* body = restoredActor(restored.linkOf(0));
    layer::Actor* bag = restoredActor(restored.linkOf(1));
    layer::JointDesc desc;
    desc.type = layer::JointType::Fixed;
    // The joint hangs on the snapshot's bag, so both have to be given up without disturbing the
    // bag and joint that the model makes for itself.
    desc.actor[0] = bag;
    layer::Joint* joint = world.layer().createJoint(desc);
    ASSERT_NE(joint, nullptr);
    ASSERT_EQ(world.layer().getNbActors(), 2u);

    // This single call sets off the rebuild: afterwards the model has a controller, a new bag and
    // a new joint, before the snapshot's bag and joint have been offered.
    EXPECT_TRUE(restored.relinkActor(body, restored.linkOf(0)));
    ASSERT_TRUE(restored.initialised());
    const layer::Controller* controller = restored.records()[0].controller;
    ASSERT_NE(controller, nullptr);
    EXPECT_NEAR(controller->getPosition().x, 3.0, 1e-5);
    EXPECT_NEAR(controller->getPosition().y, 0.5, 1e-5);
    EXPECT_NEAR(controller->getPosition().z, 2.0, 1e-5);
    EXPECT_EQ(owner.controller, 1);
    EXPECT_EQ(owner.flags, PhysicsModelOwner::ControllerFlags);
    const layer::Actor* madeBag = restored.records()[1].actor;
    ASSERT_NE(madeBag, nullptr);
    // A different actor from the snapshot's bag, which shows that the bag was made and not
    // adopted.
    EXPECT_NE(madeBag, bag);
    ASSERT_NE(restored.joints()[0], nullptr);

    // What the snapshot brings back for it afterwards goes.
    const layer::Joint* madeJoint = restored.joints()[0];
    EXPECT_TRUE(restored.relinkJoint(joint, restored.linkOf(0)));
    // Returning true here means that the object was dealt with, not that it was adopted. The
    // records keep the made bag and joint, and the counts below show that the snapshot's body, bag
    // and joint are gone.
    EXPECT_TRUE(restored.relinkActor(bag, restored.linkOf(1)));
    EXPECT_EQ(restored.records()[1].actor, madeBag);
    EXPECT_EQ(restored.joints()[0], madeJoint);
    // The made controller's actor and bag remain.
    EXPECT_EQ(world.layer().getNbActors(), 2u);
    EXPECT_EQ(world.layer().getNbJoints(), 1u);
    EXPECT_TRUE(restored.release());
}

// Takes a restored cloth from its relink through a few steps to an actual draw call, so the new
// render data is shown to be usable and not just present.
TEST_F(PhysicsModelSaves, ARelinkedClothDrawsIntoItsElementAgain)
{
    // Naming the key is enough to give the test owner an empty element "flag"; without it the
    // cloth would have nowhere to draw and the model could not be made.
    owner.elements["flag"];
    const Bytes bytes = savedModel("flag", owner);
    // Deleting the saved model has emptied the element again, so whatever it holds later comes
    // from the relink.
    ASSERT_EQ(owner.elements["flag"], nullptr);

    PhysicsModel restored(slot("flag"), nullptr, nullptr);
    ASSERT_GT(readInto(restored, bytes), 0);
    layer::Cloth* cloth = restoredCloth(restored.linkOf(1));
    ASSERT_NE(cloth, nullptr);
    // An actor carrying the cloth's link, to show that a cloth record refuses it for its kind.
    layer::Actor* actor = restoredActor(restored.linkOf(1));

    {
        LogWatch log;
        EXPECT_FALSE(restored.relinkActor(actor, restored.linkOf(1)));
        EXPECT_TRUE(log.saw(" Cannot relink physics actor: Requested actor"));
        EXPECT_FALSE(restored.relinkCloth(nullptr, restored.linkOf(1)));
        EXPECT_TRUE(log.saw(" Cannot relink physics cloth: Cloth link is NULL"));
    }
    ASSERT_TRUE(restored.relinkCloth(cloth, restored.linkOf(1)));
    ClothRenderData* data = owner.elements["flag"].get();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->cloth, cloth);
    // Equality, not a bit test: after the relink the data is attached and has no other flag set.
    EXPECT_EQ(data->flags, ClothRenderData::AttachedBit);
    EXPECT_EQ(restored.records()[1].cloth, cloth);
    {
        LogWatch log;
        EXPECT_FALSE(restored.relinkCloth(cloth, restored.linkOf(1)));
        EXPECT_TRUE(log.saw(" Cannot relink physics cloth: Actor already has a link"));
    }

    world.step(10);
    ASSERT_EQ(data->numVertices, 16u);
    // The 4 × 4 sheet has 3 × 3 squares of two triangles, which gives 9 × 2 × 3 = 54 indices.
    ASSERT_EQ(data->numIndices, 54u);
    // The model renderer's part: the streams filled from the arrays, then drawn.
    ASSERT_TRUE(start());
    ASSERT_TRUE(render.allocate_device());
    ASSERT_EQ(device().beginScene(), gfx::Result::Ok);
    ASSERT_TRUE(data->vertexStream.allocate(render.streamDevice(), static_cast<int>(data->numVertices), 40, 16, 0));
    ASSERT_TRUE(data->vertexStream.write(data->vertices.data(), 0));
    ASSERT_TRUE(data->indexStream.allocate(render.streamDevice(), static_cast<int>(data->numIndices)));
    ASSERT_TRUE(data->indexStream.write(data->indices, 0));
    // Clears the calls made while the streams were set up, so the count below belongs to the draw
    // alone.
    video.control->clearLog();
    EXPECT_TRUE(data->draw(render));
    EXPECT_EQ(video.control->callCount("DrawIndexedPrimitive"), 1u);
    device().endScene();
    EXPECT_TRUE(restored.release());
    EXPECT_EQ(world.layer().getNbCloths(), 0u);
}

// When the owner lacks the element, the relink fails and the cloth handed in is released as well.
// Otherwise it would stay in the scene with no model to release it.
TEST_F(PhysicsModelSaves, ARestoredClothWithoutItsElementIsRefusedAndReleased)
{
    // The first owner needs the element so that the model can be made and saved at all.
    owner.elements["flag"];
    Bytes bytes = savedModel("flag", owner);
    // The record names another owner, one without the cloth's element.
    TestOwner bare("bare", {1, 1, 1});
    const uint32_t bareHandle = bare.handle().value();
    // The owner's handle is at byte 16 of the record. Overwriting it there leads the read to
    // "bare", whose name then appears in the refusal.
    std::memcpy(bytes.data() + 16, &bareHandle, sizeof bareHandle);
    PhysicsModel restored(slot("flag"), nullptr, nullptr);
    ASSERT_GT(readInto(restored, bytes), 0);
    // This cloth is handed over by the call below and must not be used afterwards, since the
    // refusal releases it.
    layer::Cloth* cloth = restoredCloth(restored.linkOf(1));
    ASSERT_NE(cloth, nullptr);
    LogWatch log;
    EXPECT_FALSE(restored.relinkCloth(cloth, restored.linkOf(1)));
    EXPECT_TRUE(log.saw("Can't map physics models [flag] cloth [flag] to model [bare]"));
    EXPECT_EQ(world.layer().getNbCloths(), 0u);
    EXPECT_FALSE(restored.records()[1].linked());
}

} // namespace
