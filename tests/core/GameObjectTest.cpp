/*
 * Checks how objects gain and lose their handles, how unusable handles are reported, and how a
 * linked object derives its placement from a parent. A TestObject registers with the shared
 * repository when constructed and frees its slot when destroyed, so the order of creation and
 * reset decides the handle values. The Links tests set a parent and then ask for the world matrix
 * with the parent shown, hidden, unable to answer or deleted. A LogWatch reports what is logged
 * after its own creation, so it is placed right before the step it observes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/DataStream.h"
#include "core/GameCore.h"
#include "core/GameObject.h"
#include "core/ObjectRepository.h"
#include "core/Time.h"
#include "sound/SoundCore.h"
#include "tests/core/GameObjectFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/RecordingProgress.h"
#include "tools/packwriter/PackWriter.h"

namespace {

using objecttest::ObjectTest;
using objecttest::TestObject;
using testsupport::LogWatch;

using Handles = ObjectTest;

Matrix43 translation(float x, float y, float z)
{
    Matrix43 m = Matrix43::identity();
    m.translation() = {x, y, z};
    return m;
}

// A handle is the slot index plus one, which leaves 0 free to mean no object.
TEST_F(Handles, FreedIndicesAreReusedMostRecentFirst)
{
    auto a = std::make_unique<TestObject>("a");
    auto b = std::make_unique<TestObject>("b");
    auto c = std::make_unique<TestObject>("c");
    EXPECT_EQ(a->handle().value(), 1u);
    EXPECT_EQ(b->handle().value(), 2u);
    EXPECT_EQ(c->handle().value(), 3u);

    b.reset();
    auto d = std::make_unique<TestObject>("d");
    EXPECT_EQ(d->handle().value(), 2u);

    // Freeing a and then c puts indices 0 and 2 on the free list. The last entry is taken first,
    // so e gets handle 3 and f gets handle 1.
    a.reset();
    c.reset();
    auto e = std::make_unique<TestObject>("e");
    auto f = std::make_unique<TestObject>("f");
    EXPECT_EQ(e->handle().value(), 3u);
    EXPECT_EQ(f->handle().value(), 1u);
    // Reuse filled the old slots, so five further steps of freeing and creating have not grown the
    // table past three.
    EXPECT_EQ(repository().count(), 3);
    EXPECT_TRUE(repository().freeList().empty());
}

TEST_F(Handles, ResolveToTheirObjectsAndANameIsCutToItsField)
{
    const std::string longName(300, 'n');
    auto object = std::make_unique<TestObject>(longName.c_str());
    EXPECT_EQ(std::string(object->nameField()), longName.substr(0, 127));
    EXPECT_EQ(object->handle().get(), object.get());
    EXPECT_EQ(GameObject::handleOf(object.get()), object->handle());

    ObjectHandle handle;
    handle.assign(object.get());
    EXPECT_EQ(handle, object->handle());
    EXPECT_FALSE(handle.differsFrom(object.get()));
    // Masking 0x01000001 to its low 24 bits leaves 1, the handle of the one object here.
    EXPECT_TRUE(ObjectHandle(0x01000001u).get() == object.get()) << "lookups use the low 24 bits";
}

TEST_F(Handles, UnresolvableHandlesYieldNullWithTheirMessages)
{
    {
        LogWatch log;
        EXPECT_EQ(ObjectHandle(5).get(), nullptr);
        EXPECT_TRUE(log.texts().empty()) << "an empty repository answers silently";
    }
    // Two slots are needed so that, once second is gone, its handle still lies inside a table that
    // is not empty.
    auto first = std::make_unique<TestObject>("first");
    auto second = std::make_unique<TestObject>("second");
    const ObjectHandle gone = second->handle();
    second.reset();

    LogWatch log;
    EXPECT_EQ(ObjectHandle(0).get(), nullptr);
    EXPECT_TRUE(log.texts().empty()) << "handle 0 is no object, silently";

    // This value is not 0, so it misses the silent path, yet its low 24 bits are 0 and name no
    // slot.
    EXPECT_EQ(ObjectHandle(0x05000000u).get(), nullptr);
    EXPECT_TRUE(log.asError("OUT OF OBJECT ACCESS index [0]"));
    // One past the two slots in the table.
    EXPECT_EQ(ObjectHandle(3).get(), nullptr);
    EXPECT_TRUE(log.asError("OUT OF OBJECT ACCESS index [3]"));

    // Slot 2 still exists but holds no object, so this is logged as information and not as an
    // error.
    EXPECT_EQ(gone.get(), nullptr);
    const LogRecord dead = log.recordOf("Try to access to dead object pointer [2]. Redirect to null ptr");
    EXPECT_EQ(dead.level, LogLevel::Info);
    EXPECT_TRUE(repository().isDead(gone));
}

TEST_F(Handles, ANullObjectIsReportedAsBrokenMemory)
{
    const std::string message = "Game object error [NULL]: Memory broken in GameObject index access";
    auto object = std::make_unique<TestObject>("object");
    ObjectHandle handle = object->handle();

    LogWatch log;
    handle.assign(nullptr);
    EXPECT_TRUE(handle.empty());
    // Null compares as handle 0, so an empty handle does not differ from it while a live one does.
    EXPECT_FALSE(ObjectHandle(0).differsFrom(nullptr));
    EXPECT_TRUE(object->handle().differsFrom(nullptr));
    EXPECT_TRUE(GameObject::handleOf(nullptr).empty());
    // One message for each of the four calls given null: assign, both differsFrom calls and
    // handleOf.
    EXPECT_EQ(log.texts(), std::vector<std::string>(4, message));
    EXPECT_EQ(log.recordOf(message).level, LogLevel::SysError);
}

TEST_F(Handles, FreeingTwiceOrFreeingNothingChangesNothing)
{
    auto object = std::make_unique<TestObject>("object");
    // Freeing clears the handle in the object as well as the slot. The destructor later finds an
    // empty handle and leaves the list alone; a second entry for index 0 would let two objects
    // share a slot.
    Obj_FREE(object.get(), repository());
    EXPECT_TRUE(object->handle().empty());
    EXPECT_EQ(repository().freeList().items, std::vector<int32_t>{0});

    LogWatch log;
    object.reset();
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(repository().freeList().items, std::vector<int32_t>{0});

    Obj_FREE(nullptr, repository());
    EXPECT_TRUE(log.asError("Obj_FREE(): Try release NULL object"));
}

TEST_F(Handles, AForcedHandleTakesItsSlotOrFailsTheRegistration)
{
    auto a = std::make_unique<TestObject>("a");
    auto b = std::make_unique<TestObject>("b");
    auto c = std::make_unique<TestObject>("c");
    a.reset();
    c.reset();
    ASSERT_EQ(repository().freeList().items, (std::vector<int32_t>{0, 2}));

    // The argument is a handle value, so 1 means index 0. Without it the next object would take
    // index 2 from the end of the free list; here index 0 is removed from the front instead.
    repository().forceHandle(1);
    auto forced = std::make_unique<TestObject>("forced");
    EXPECT_EQ(forced->handle().value(), 1u);
    EXPECT_EQ(repository().freeList().items, std::vector<int32_t>{2});

    // Three ways to fail: a negative handle, one past the three slots, and the handle of b, which
    // is alive.
    for (int32_t outside : {-1, 4, 2}) {
        SCOPED_TRACE(outside);
        repository().forceHandle(outside);
        auto refused = std::make_unique<TestObject>("refused");
        EXPECT_TRUE(refused->handle().empty());
        // Created after the constructor, so messages from the failed registration do not count,
        // just those from destruction.
        LogWatch log;
        refused.reset();
        EXPECT_TRUE(log.texts().empty()) << "an unregistered object frees nothing";
    }
    EXPECT_EQ(b->handle().get(), b.get()) << "a live object keeps its slot";

    // The refused requests were used up as well, so this object takes the free index 2 in the
    // usual way.
    auto next = std::make_unique<TestObject>("next");
    EXPECT_EQ(next->handle().value(), 3u) << "the forced handle is used once";
}

TEST_F(Handles, FreeingAnObjectTheTableDoesNotHoldIsReported)
{
    auto inside = std::make_unique<TestObject>("inside");
    auto outside = std::make_unique<TestObject>("outside");
    // Overwrite the table with one free slot, as a restore into a repository that was
    // not emptied would: the first object's slot is dead, the second's is gone.
    packwriter::ByteWriter body;
    body.u32(1).i32(0).i32(1);
    MemoryStream stream;
    stream.write(body.data().data(), static_cast<int>(body.size()));
    // Writing left the position at the end, so the stream must be rewound before the repository
    // reads its 12 bytes.
    stream.setPosition(0);
    objecttest::TestFactory factory;
    testsupport::RecordingProgress progress;
    ASSERT_EQ(repository().read(stream, factory, progress), 12);

    LogWatch log;
    // This object still carries handle 2, but the table now has a single slot.
    outside.reset();
    EXPECT_TRUE(log.asError("Obj_FREE(): Invalid object index: out of repository"));
    // Handle 1 is inside the table but its slot is empty. The lookup logs the dead pointer first,
    // and the comparison of that null with the object logs the second message.
    inside.reset();
    const auto texts = log.texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], "Try to access to dead object pointer [1]. Redirect to null ptr");
    // A search with rfind at position 0 is a starts-with test. The deleted object's address
    // follows and changes from run to run, so the fixed text on either side is compared
    // separately.
    EXPECT_EQ(texts[2].rfind("Obj_FREE(): Object repository corrupted: deleted object NOT equal to repository "
                             "record: (00000000!=", 0),
              0u)
        << texts[2];
    EXPECT_NE(texts[2].find("). Deleted [inside]"), std::string::npos) << texts[2];
}

TEST_F(Handles, ReleaseAllDeletesEveryLiveObjectUnderTheSoundLock)
{
    std::vector<std::string> deleted;
    bool lockFree = true;
    auto track = [&](TestObject* object) {
        const std::string name = object->nameField();
        // The callback runs inside releaseAll, so what it sees of the lock is the state during the
        // walk.
        object->onDestroy = [&, name] {
            deleted.push_back(name);
            // The attempt is made from another thread, because a try_lock by the thread that holds
            // a mutex cannot show that it is held.
            std::thread probe([&] {
                auto& lock = GameCore::instance().sound().lock();
                if (lock.try_lock()) {
                    lockFree = false;
                    lock.unlock();
                }
            });
            // Joining here finishes the write to lockFree before the walk goes on.
            probe.join();
        };
    };
    // Ownership is given up because releaseAll deletes these objects; a smart pointer would delete
    // them a second time.
    auto* scene = std::make_unique<TestObject>("scene", GameObjectKind::Scene).release();
    auto* model = std::make_unique<TestObject>("model", GameObjectKind::Model).release();
    auto* gone = std::make_unique<TestObject>("gone", GameObjectKind::Sound).release();
    auto* child = std::make_unique<TestObject>("child", GameObjectKind::Light).release();
    track(scene);
    track(model);
    track(child);
    // Leaves a free slot at index 2, which the walk has to pass over.
    std::unique_ptr<GameObject>(gone).reset();
    // The scene deletes its child itself, as owners do.
    auto sceneDestroy = scene->onDestroy;
    // The tracker saved above runs first, so scene is listed before child. The child frees index 3
    // while the walk is still at index 0.
    scene->onDestroy = [sceneDestroy, child] {
        sceneDestroy();
        std::unique_ptr<GameObject>(child).reset();
    };

    LogWatch log;
    repository().releaseAll();
    EXPECT_EQ(deleted, (std::vector<std::string>{"scene", "child", "model"}));
    EXPECT_TRUE(lockFree) << "the walk holds the sound lock";
    // The child has no line of its own: its slot was already empty when the walk got there, so it
    // is not deleted twice.
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Object repository release unreferenced game object [0] [scene] [scene]",
                               "Object repository release unreferenced game object [1] [model] [model]",
                           }));
    EXPECT_EQ(log.records().front().level, LogLevel::SysError);
    EXPECT_EQ(repository().count(), 0);
    EXPECT_TRUE(repository().freeList().empty());

    // The table itself was emptied, not just its slots, so numbering starts again at 1.
    auto fresh = std::make_unique<TestObject>("fresh");
    EXPECT_EQ(fresh->handle().value(), 1u);
}

TEST_F(Handles, ARepositoryDestroyedWithSlotsInUseSaysSo)
{
    auto object = std::make_unique<TestObject>("object");
    // Declared before the repositories because they are built on it and must not outlive it.
    std::recursive_mutex lock;
    LogWatch log;
    {
        // Destroyed with no slot in use, so nothing is logged.
        ObjectRepository standalone(engineLog(), lock);
    }
    EXPECT_TRUE(log.texts().empty());
    {
        ObjectRepository standalone(engineLog(), lock);
        // The destructor of the repository reports the used slot but does not delete the object,
        // which its unique_ptr still owns.
        standalone.add(object.get());
    }
    EXPECT_EQ(log.recordOf(" Not all repository object released before exit. Call developers.").level,
              LogLevel::SysError);
}

TEST_F(Handles, TheBaseReportsPositionsAndBonesItCannotGive)
{
    auto object = std::make_unique<TestObject>("plain");
    Matrix43 m;
    LogWatch log;
    // The qualified calls bypass the TestObject overrides and reach the base versions directly.
    EXPECT_FALSE(object->GameObject::worldMatrix(m));
    EXPECT_FALSE(object->GameObject::boneWorldMatrix(m, 0));
    EXPECT_EQ(object->GameObject::findBone("hand"), -1);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "Game object error [plain]: object [plain] not support world position property",
                               "Game object error [plain]: object [plain] not support world BONE position property",
                               "Game object error [plain]: object [plain] not support BONE link property. Can't "
                               "link to bone [hand]",
                           }));
    EXPECT_FALSE(object->isHidden());
    EXPECT_EQ(object->GameObject::subKind(), 0);
    EXPECT_FALSE(object->GameObject::isShownAndActive());
}

TEST_F(Handles, KindNamesFollowTheKindValues)
{
    // The position in this list is the numeric kind value, so 13 is the first value without a
    // name.
    const std::vector<std::string> names = {"particle", "model",  "physicsModel", "scene", "physicsScene",
                                            "trigger",  "physicsTrigger", "sound", "movie", "light",
                                            "dialog",   "sprite", "grid"};
    for (int32_t kind = 0; kind < GameObjectKindCount; ++kind)
        EXPECT_EQ(gameObjectKindName(kind), names[static_cast<std::size_t>(kind)]);
    EXPECT_EQ(gameObjectKindName(-1), nullptr);
    EXPECT_EQ(gameObjectKindName(13), nullptr);
}

TEST_F(Handles, UpdatePhasesSeeTheFrameAndEachSubStep)
{
    auto object = std::make_unique<TestObject>("updated");
    CurrentTime frame;
    frame.game.time = 10.0;
    frame.game.delta = 0.12;

    object->updateFrame(frame, 1);
    // The sub-steps advance a copy, so frame keeps its full delta of 0.12 for the render call.
    CurrentTime step = frame;
    step.beginSubSteps(0.05, 1.0);
    // The first sub-step is already set up by beginSubSteps, hence the test at the end of the
    // loop.
    do {
        object->updateSubStep(step, 2);
        object->updateSubStepLate(step, 2);
    } while (step.nextSubStep());
    object->updateRender(frame, 8);

    const std::vector<std::string> phases = {"frame",   "subStep",     "subStepLate", "subStep", "subStepLate",
                                             "subStep", "subStepLate", "render"};
    // The frame covers 9.88 to 10.0. Steps of 0.05 end at 9.93 and 9.98, and the remaining 0.02
    // ends at 10.0.
    const std::vector<double> ends = {10.0, 9.93, 9.93, 9.98, 9.98, 10.0, 10.0, 10.0};
    const std::vector<double> deltas = {0.12, 0.05, 0.05, 0.05, 0.05, 0.02, 0.02, 0.12};
    ASSERT_EQ(object->calls.size(), phases.size());
    for (std::size_t i = 0; i < phases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(object->calls[i].phase, phases[i]);
        // The sub-step times come from floating-point sums, so they are compared with a small
        // tolerance.
        EXPECT_NEAR(object->calls[i].gameTime, ends[i], 1e-9);
        EXPECT_NEAR(object->calls[i].gameDelta, deltas[i], 1e-9);
    }
    EXPECT_EQ(object->calls.front().flags, 1);
    EXPECT_EQ(object->calls.back().flags, 8);
}

using Links = ObjectTest;

TEST_F(Links, ALinkedObjectTakesItsPlaceFromItsParent)
{
    auto parent = std::make_unique<TestObject>("parent");
    auto child = std::make_unique<TestObject>("child");
    parent->world = std::make_unique<Matrix43>(translation(10, 0, 0));
    // A quarter turn: the parent's x axis points along world y, and its y axis along negative
    // world x.
    parent->world->axis(0) = {0, 1, 0};
    parent->world->axis(1) = {-1, 0, 0};

    // Starts away from identity so that the reset done by a failed call is visible.
    Matrix43 m = translation(5, 5, 5);
    EXPECT_FALSE(child->link.worldMatrix(m)) << "not linked";
    EXPECT_EQ(m, Matrix43::identity());

    ASSERT_TRUE(child->link.set(parent.get(), nullptr, translation(1, 2, 3)));
    EXPECT_EQ(child->link.target, parent->handle());
    ASSERT_TRUE(child->link.worldMatrix(m));
    Matrix43 expected = *parent->world;
    // Local (1, 2, 3) turns into (-2, 1, 3) under the parent's axes, and adding the parent's (10,
    // 0, 0) gives (8, 1, 3).
    expected.translation() = {10 - 2, 1, 3};
    EXPECT_EQ(m, expected);

    parent->shown = false;
    LogWatch log;
    EXPECT_FALSE(child->link.worldMatrix(m));
    EXPECT_EQ(m, Matrix43::identity());
    EXPECT_EQ(child->link.target, parent->handle()) << "a hidden parent keeps the link";
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(Links, ABoneLinkUsesTheBoneAndFallsBackToTheParent)
{
    auto parent = std::make_unique<TestObject>("parent");
    auto child = std::make_unique<TestObject>("child");
    parent->world = std::make_unique<Matrix43>(translation(100, 0, 0));
    parent->bones = {{"spine", translation(0, 1, 0)}, {"hand", translation(0, 2, 0)}};

    Matrix43 m;
    child->link.set(parent.get(), "hand", translation(1, 0, 0));
    ASSERT_TRUE(child->link.worldMatrix(m));
    // Bone matrices are already in world space, so the parent's 100 is not added: (0, 2, 0) plus
    // (1, 0, 0).
    EXPECT_EQ(m.translation(), (Vector{1, 2, 0}));

    child->link.set(parent.get(), "tail", translation(1, 0, 0));
    // Created after set, so the message checked below shows that the bone name is looked up when
    // the matrix is requested.
    LogWatch log;
    ASSERT_TRUE(child->link.worldMatrix(m));
    EXPECT_EQ(m.translation(), (Vector{101, 0, 0})) << "an unknown bone links to the parent itself";
    EXPECT_TRUE(log.saw("Game object error [parent]: object [parent] not support BONE link property. Can't link to "
                        "bone [tail]"));
}

TEST_F(Links, AParentThatCannotGiveItsMatrixReleasesTheLink)
{
    auto parent = std::make_unique<TestObject>("parent");
    auto child = std::make_unique<TestObject>("child");
    Matrix43 m;

    struct Case {
        const char* bone;
        std::string message;
    };
    // Neither case has a world matrix on the parent. With the bone "tail" the lookup fails first
    // and the fallback to the parent then fails too.
    for (const Case& c : {Case{nullptr, "Can't link [child] to [parent] bone. Remove this link"},
                          Case{"tail", "Can't link [child] to <tail>->[parent]. Remove this link"}}) {
        SCOPED_TRACE(c.message);
        // Set again for each case, because the previous evaluation released the link.
        child->link.set(parent.get(), c.bone, translation(1, 2, 3));
        LogWatch log;
        // A parent that is alive but cannot answer gives true and the local matrix, unlike a
        // deleted or hidden parent, which gives false and identity.
        EXPECT_TRUE(child->link.worldMatrix(m)) << "the local placement still counts";
        EXPECT_EQ(m, translation(1, 2, 3));
        EXPECT_TRUE(log.asError(c.message));
        EXPECT_TRUE(log.saw("Game object error [parent]: object [parent] not support world position property"));
        EXPECT_TRUE(child->link.target.empty());
    }
}

TEST_F(Links, ADeletedParentReleasesTheLinkOnce)
{
    auto parent = std::make_unique<TestObject>("parent");
    auto child = std::make_unique<TestObject>("child");
    parent->world = std::make_unique<Matrix43>(translation(1, 0, 0));
    child->link.set(parent.get(), "spine", translation(0, 1, 0));
    parent.reset();

    Matrix43 m;
    LogWatch log;
    EXPECT_FALSE(child->link.worldMatrix(m));
    EXPECT_EQ(m, Matrix43::identity());
    EXPECT_TRUE(log.asError("Can't evaluate linked object [child] position: Parent object deleted. Release link"));
    // With target and bone cleared, the next call takes the silent path of an object that was
    // never linked.
    EXPECT_TRUE(child->link.target.empty());
    EXPECT_EQ(child->link.bone[0], '\0');

    LogWatch again;
    EXPECT_FALSE(child->link.worldMatrix(m));
    EXPECT_TRUE(again.texts().empty());
}

TEST_F(Links, SetKeepsABoundedBoneAndRefusesANullTarget)
{
    auto parent = std::make_unique<TestObject>("parent");
    auto child = std::make_unique<TestObject>("child");
    const std::string longBone(200, 'b');
    child->link.set(parent.get(), longBone.c_str(), translation(1, 1, 1));
    EXPECT_EQ(std::string(child->link.bone), longBone.substr(0, 127));

    LogWatch log;
    // The call returns true even for a null target; the refusal shows in the log and in the
    // emptied target and bone.
    EXPECT_TRUE(child->link.set(nullptr, "spine", translation(2, 2, 2)));
    EXPECT_TRUE(log.saw("Game object error [NULL]: Memory broken in GameObject index access"));
    EXPECT_TRUE(child->link.target.empty());
    EXPECT_EQ(child->link.bone[0], '\0');
    EXPECT_EQ(child->link.owner, child.get());
}

TEST_F(Links, TheSavedLinkReadsBackAndAnOverlongBoneIsRefused)
{
    auto parent = std::make_unique<TestObject>("parent");
    auto child = std::make_unique<TestObject>("child");
    Matrix43 local = translation(4, 5, 6);
    // Changes an axis as well, so the comparison covers more than the translation.
    local.axis(2) = {0, 0, 2};
    child->link.set(parent.get(), "spine", local);

    MemoryStream stream;
    // The target handle takes 4 bytes, the matrix twelve 32-bit values, the length of the bone
    // name 2 and "spine" 5 without a terminator, 59 in all.
    ASSERT_EQ(child->link.write(stream), 4 + 48 + 2 + 5);
    stream.setPosition(0);
    ObjectLink copy(child.get());
    ASSERT_EQ(copy.read(stream), 59);
    EXPECT_EQ(copy.target, parent->handle());
    EXPECT_EQ(copy.local, local);
    EXPECT_EQ(std::string(copy.bone), "spine");

    packwriter::ByteWriter bytes;
    bytes.u32(1);
    for (int i = 0; i < 12; ++i)
        bytes.u32(0);
    // The same layout built by hand, with a name one character over the 127 that a bone holds.
    bytes.string16(std::string(128, 'x'));
    MemoryStream overlong;
    overlong.write(bytes.data().data(), static_cast<int>(bytes.size()));
    overlong.setPosition(0);
    EXPECT_LT(copy.read(overlong), 0);
    // The earlier "spine" is gone as well, so a failed read does not leave the old bone name
    // behind.
    EXPECT_EQ(copy.bone[0], '\0');
}

} // namespace
